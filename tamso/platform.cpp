// The temporary files: created in the working directory under fixed names,
// closed and removed at the end of a file or on a fatal error.

#include "tamso.h"

#include <fcntl.h>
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

void temp_files_close(assembler &as, bool remove)
{
    for (size_t i = 0; i < TEMP_COUNT; i++) {
        if (!as.temp_files[i]) continue;
        std::fclose(as.temp_files[i]);
        as.temp_files[i] = nullptr;
        if (remove) std::remove(TEMP_FILE_NAMES[i]);
    }
}

} // namespace tamso
