// Platform layer of lumbo: files by descriptor, positioned reads, and the
// replacement of a file through a temporary file in its own directory.
#include "lumbo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int file_open(const std::string &path, file_mode mode) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case FILE_READ: flags |= O_RDONLY; break;
    case FILE_UPDATE: flags |= O_RDWR; break;
    case FILE_CREATE_NEW: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    case FILE_OUTPUT: flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
    }
    int fd;
    do fd = open(path.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

void file_close(int fd) {
    if (fd >= 0) close(fd);
}

int64_t file_read_at(int fd, int64_t offset, void *buffer, int64_t length) {
    auto *into = static_cast<char *>(buffer);
    int64_t done = 0;
    while (done < length) {
        ssize_t got = pread(fd, into + done, static_cast<size_t>(length - done), offset + done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += got;
    }
    return done;
}

bool file_write_all(int fd, const void *buffer, int64_t length) {
    const auto *from = static_cast<const char *>(buffer);
    while (length > 0) {
        ssize_t put = write(fd, from, static_cast<size_t>(length));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        from += put;
        length -= put;
    }
    return true;
}

int64_t file_seek_end(int fd) { return lseek(fd, 0, SEEK_END); }

bool file_truncate(int fd, int64_t length) {
    return ftruncate(fd, length) == 0 && lseek(fd, length, SEEK_SET) == length;
}

bool file_remove(const std::string &path) { return unlink(path.c_str()) == 0; }

bool file_is_open_as(const std::string &path, int fd) {
    struct stat named, open;
    return stat(path.c_str(), &named) == 0 && fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// The replacement in progress, so that a failed run can remove its file.
static replacement *pending = nullptr;

static std::string directory_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool replacement_begin(const std::string &path, replacement &r) {
    // A symbolic link stays a link: the file it points to is replaced.
    r.target_path = path;
    struct stat link_status;
    if (lstat(path.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode)) {
        if (char *resolved = realpath(path.c_str(), nullptr)) {
            r.target_path = resolved;
            std::free(resolved);
        }
    }
    // rename() replaces atomically only within one file system: the new file
    // is made in the target's own directory.
    std::string name = directory_of(r.target_path) + "/lumbo.XXXXXX";
    r.fd = mkostemp(name.data(), O_CLOEXEC);
    if (r.fd < 0) return false;
    r.temp_path = name;
    pending = &r;
    return true;
}

replacement_result replacement_commit(replacement &r, int original_fd) {
    struct stat original;
    if (fstat(original_fd, &original) == 0) {
        // Keeping the owner needs privileges a user may not have: without
        // them the new file stays the user's own.
        [[maybe_unused]] int owner_kept = fchown(r.fd, original.st_uid, original.st_gid);
        fchmod(r.fd, original.st_mode & 07777);
    }
    bool written = fsync(r.fd) == 0;
    written = close(r.fd) == 0 && written;
    r.fd = -1;
    if (!written) {
        replacement_discard(r);
        return REPLACEMENT_WRITE_FAILED;
    }
    if (rename(r.temp_path.c_str(), r.target_path.c_str()) != 0) {
        replacement_discard(r);
        return REPLACEMENT_RENAME_FAILED;
    }
    r.temp_path.clear();
    if (pending == &r) pending = nullptr;
    return REPLACEMENT_DONE;
}

void replacement_discard(replacement &r) {
    if (r.fd >= 0) close(r.fd);
    r.fd = -1;
    if (!r.temp_path.empty()) unlink(r.temp_path.c_str());
    r.temp_path.clear();
    if (pending == &r) pending = nullptr;
}

void replacement_discard_pending() {
    if (pending) replacement_discard(*pending);
}
