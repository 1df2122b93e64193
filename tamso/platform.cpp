// The temporary files: created in the working directory under names no
// other run holds, closed and removed at the end of a file, on a fatal error
// or when a signal stops the run; the standard streams kept open; and the
// removal of an object that failed.

#include "tamso.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamso {

namespace {

// The working files that exist now, and their names, for the signal handler.
constexpr size_t TEMP_NAME_SIZE = 16; // "asc00000.tmp" and its terminator
volatile std::sig_atomic_t temp_file_made[TEMP_COUNT];
char temp_file_name[TEMP_COUNT][TEMP_NAME_SIZE];

extern "C" void remove_temp_files_and_stop(int signal_number)
{
    for (size_t i = 0; i < TEMP_COUNT; i++)
        if (temp_file_made[i]) unlink(temp_file_name[i]);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Makes working file `index` under `name` unless something has that name.
// Returns the file, or nullptr with errno set (EEXIST: the name is taken).
FILE *temp_file_create(size_t index, const char *name)
{
    // O_EXCL: never a file of another run, nor one a symbolic link points to.
    int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::snprintf(temp_file_name[index], TEMP_NAME_SIZE, "%s", name);
    temp_file_made[index] = 1;
    FILE *f = fdopen(fd, "w+b");
    if (!f) {
        int error = errno;
        close(fd);
        unlink(name);
        temp_file_made[index] = 0;
        errno = error;
    }
    return f;
}

} // namespace

void standard_streams_keep()
{
    // A descriptor closed by the caller would be taken by the first file
    // opened, and the diagnostics written to it: into the code file made
    // after a closed standard output. A closed standard input is opened for
    // writing only, so that reading `-` fails as it would have.
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void signals_catch()
{
    // A signal the caller has us ignore stays ignored.
    for (int s : {SIGHUP, SIGINT, SIGPIPE, SIGTERM}) {
        struct sigaction old;
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            std::signal(s, remove_temp_files_and_stop);
    }
}

bool temp_files_create(assembler &as, std::string &failed)
{
    // The first number whose three names are all free: a run alone in its
    // directory gets asc00000.tmp and its companions, a concurrent run or
    // one beside files kept by -d the next number free.
    for (unsigned number = 0; number < TEMP_FILE_NUMBERS; number++) {
        bool taken = false;
        for (size_t i = 0; i < TEMP_COUNT && !taken; i++) {
            char name[TEMP_NAME_SIZE];
            std::snprintf(name, sizeof name, "%s%05u.tmp", TEMP_FILE_PREFIXES[i], number);
            as.temp_names[i] = name;
            as.temp_files[i] = temp_file_create(i, name);
            if (as.temp_files[i]) continue;
            if (errno != EEXIST) {
                failed = name;
                temp_files_close(as, true);
                return false;
            }
            taken = true;
        }
        if (!taken) return true;
        temp_files_close(as, true);
    }
    failed = as.temp_names[TEMP_CODE];
    return false;
}

bool is_same_file(FILE *f, const char *name)
{
    struct stat open_file, named;
    return fstat(fileno(f), &open_file) == 0 && S_ISREG(open_file.st_mode) && stat(name, &named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

void temp_files_close(assembler &as, bool remove)
{
    for (size_t i = 0; i < TEMP_COUNT; i++) {
        if (!as.temp_files[i]) continue;
        std::fclose(as.temp_files[i]);
        as.temp_files[i] = nullptr;
        temp_file_made[i] = 0;
        if (remove) std::remove(as.temp_names[i].c_str());
    }
}

void object_remove(const std::string &name)
{
    // `-o /dev/null` must not remove the device, whoever runs the assembler;
    // a link to an object goes, so that the name no longer finds the object.
    struct stat st;
    if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(name.c_str());
}

} // namespace tamso
