// The command line of lumbo: command letters, archive name and file names,
// and the usage text printed when they do not make one command.
#include "lumbo.h"

#include <cstdio>
#include <cstring>

std::string program_name_from(const char *argv0) {
    if (argv0 == nullptr) return "lumbo";
    const char *slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

// Counts the letters of one argument, its leading '-' skipped; false at a
// letter that names no command.
static bool count_letters(const char *argument, command_line &line) {
    if (*argument == '-') argument++;
    for (; *argument; argument++) {
        const char *letter = std::strchr(COMMAND_LETTERS, *argument);
        if (letter == nullptr) return false;
        line.counts[letter - COMMAND_LETTERS]++;
    }
    return true;
}

bool command_line_parse(int argc, char **argv, command_line &line) {
    if (argc < 3) return false;
    if (!count_letters(argv[1], line)) return false;
    int next = 2;
    for (; next < argc && argv[next][0] == '-'; next++)
        if (!count_letters(argv[next], line)) return false;

    int total = 0;
    for (int i = 0; i < COMMAND_LETTER_COUNT; i++) {
        total += line.counts[i];
        if (line.counts[i]) line.command = COMMAND_LETTERS[i];
    }
    // Every argument held command letters: there is no archive to work on.
    if (total != 1 || next == argc) return false;

    line.archive_name = argv[next];
    line.file_names.assign(argv + next + 1, argv + argc);
    return true;
}

void print_usage(const std::string &program_name) {
    std::fprintf(stderr,
                 "Usage: %s command archive-file file...\n"
                 "Commands:\n\n"
                 "    d             delete file(s) from the archive\n"
                 "    q             quick append file(s) to the archive\n"
                 "    r             replace existing or insert new file(s) into the archive\n"
                 "    s             act as ranlib\n"
                 "    t             display contents of the archive\n"
                 "    x             extract file(s) from the archive\n"
                 "\n",
                 program_name.c_str());
}
