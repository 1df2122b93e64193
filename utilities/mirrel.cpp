// mirrel: copies lines from standard input into a file until a line holding
// only a dot.
#include "version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    if (version_asked(argc, argv)) return print_version("mirrel");
    if (argc < 2) {
        std::printf("usage: mirrel <output file>\n");
        std::printf("copies from stdin (console/keyboard) until you enter a '.'\n");
        return 1;
    }
    std::FILE *out = std::fopen(argv[1], "w");
    if (!out) {
        std::printf("failed to open %s for writing\n", argv[1]);
        return 1;
    }
    // Whole lines, of any length: only a complete line "." ends the copy.
    // A carriage return before the line feed counts as the line end, as the
    // console's text mode reads it.
    char *line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, stdin)) > 0) {
        if (std::strcmp(line, ".\n") == 0 || std::strcmp(line, ".\r\n") == 0) break;
        std::fwrite(line, 1, static_cast<size_t>(length), out);
    }
    std::free(line);
    std::fclose(out);
    return 0;
}
