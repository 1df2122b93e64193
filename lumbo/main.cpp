// lumbo: maintains ar archives of a.out, COFF and ELF objects.
#include "lumbo.h"

#include <cstdio>
#include <new>

int main(int argc, char **argv) {
    // Any failed allocation from here on ends in fail_memory_full, which writes a fixed message
    // and exits with status 1.
    std::set_new_handler(fail_memory_full);
    std::string program_name = program_name_from(argc > 0 ? argv[0] : nullptr);
    report_set_program_name(program_name);
    command_line line;
    switch (command_line_parse(argc, argv, line)) {
    case COMMAND_LINE_ACCEPTED: return archive_run(line);
    case COMMAND_LINE_USAGE: print_usage(program_name, stderr); return 1;
    case COMMAND_LINE_HELP: print_usage(program_name, stdout); break;
    case COMMAND_LINE_VERSION: std::printf("lumbo %s\n", TOOLCHAIN_VERSION); break;
    }
    // Help and version output count as success only if standard output flushes without error.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
