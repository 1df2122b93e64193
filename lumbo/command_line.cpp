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

// Letters given, in any order: one command, and modifiers before or after it.
struct letter_counts {
    int commands = 0; // command letters other than 's'
    char command = 0;
    int s = 0;
    bool c = false, v = false;
};

// Counts the letters of one argument, its leading '-' skipped; false at a
// letter that names nothing.
static bool count_letters(const char *argument, letter_counts &letters) {
    if (*argument == '-') argument++;
    for (; *argument; argument++) {
        char letter = *argument;
        if (letter == 's') letters.s++;
        else if (letter == 'c') letters.c = true;
        else if (letter == 'v') letters.v = true;
        else if (std::strchr(COMMAND_LETTERS, letter)) {
            letters.commands++;
            letters.command = letter;
        } else {
            return false;
        }
    }
    return true;
}

command_line_status command_line_parse(int argc, char **argv, command_line &line) {
    if (argc < 2) return COMMAND_LINE_USAGE;
    if (std::strcmp(argv[1], "--help") == 0) return COMMAND_LINE_HELP;
    if (std::strcmp(argv[1], "--version") == 0) return COMMAND_LINE_VERSION;
    letter_counts letters;
    int next = 1;
    // The first argument holds letters with or without '-'; later ones with.
    for (; next < argc && (next == 1 || argv[next][0] == '-'); next++)
        if (!count_letters(argv[next], letters)) return COMMAND_LINE_USAGE;

    // 's' is the command when no other is given, else a modifier.
    if (letters.commands > 1 || (letters.commands == 0 && letters.s == 0))
        return COMMAND_LINE_USAGE;
    line.command = letters.commands ? letters.command : 's';
    line.write_index = letters.commands && letters.s;
    line.create_quietly = letters.c;
    line.verbose = letters.v;
    // Every argument held letters: there is no archive to work on.
    if (next == argc) return COMMAND_LINE_USAGE;

    line.archive_name = argv[next];
    line.file_names.assign(argv + next + 1, argv + argc);
    return COMMAND_LINE_ACCEPTED;
}

void print_usage(const std::string &program_name, std::FILE *to) {
    std::fprintf(to,
                 "Usage: %s command archive-file file...\n"
                 "Commands:\n\n"
                 "    d             delete file(s) from the archive\n"
                 "    q             quick append file(s) to the archive\n"
                 "    r             replace existing or insert new file(s) into the archive\n"
                 "    s             act as ranlib\n"
                 "    t             display contents of the archive\n"
                 "    x             extract file(s) from the archive\n"
                 "\n"
                 "Modifiers, after or before the command letter:\n\n"
                 "    c             create the archive without telling\n"
                 "    s             write the symbol index after the command\n"
                 "    v             tell of each member acted on\n"
                 "\n",
                 program_name.c_str());
}
