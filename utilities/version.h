// --version for the utilities: "NAME VERSION" on standard output. It is
// recognised only as the sole argument, where it could otherwise be taken
// for a file name or a number.
#pragma once

#include <cstdio>
#include <cstring>

inline bool version_asked(int argc, char **argv) {
    return argc == 2 && std::strcmp(argv[1], "--version") == 0;
}

inline int print_version(const char *program) {
    std::printf("%s %s\n", program, TOOLCHAIN_VERSION);
    return 0;
}
