// The temporary files: created in the working directory under fixed names,
// closed and removed at the end of a file or on a fatal error; and the
// removal of an object that failed.

#include "tamso.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamso {

FILE *temp_file_create(const char *name)
{
    int fd = open(name, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "w+b");
    if (!f) close(fd);
    return f;
}

bool is_same_file(FILE *f, const char *name)
{
    struct stat open_file, named;
    return fstat(fileno(f), &open_file) == 0 && stat(name, &named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

void temp_files_close(assembler &as, bool remove)
{
    for (size_t i = 0; i < TEMP_COUNT; i++) {
        if (!as.temp_files[i]) continue;
        std::fclose(as.temp_files[i]);
        as.temp_files[i] = nullptr;
        if (remove) std::remove(TEMP_FILE_NAMES[i]);
    }
}

void object_remove(const std::string &name)
{
    // `-o /dev/null` must not remove the device, whoever runs the assembler.
    struct stat st;
    if (lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(name.c_str());
}

} // namespace tamso
