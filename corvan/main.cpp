// corvan's command line: corvan [-d] <source> <COM>. Opens the files, runs
// the one pass and writes the image once _start is complete, or removes the
// output when it is not.

#include "corvan.h"

#include <cstring>
#include <sys/stat.h>

namespace {

constexpr const char *USAGE = "corvan [-d] <source> <COM>\n"
                              "builds a 8086 COM file from source code in the\n"
                              "subset of C90 originally defined by Tessel C\n";

int usage() {
    std::fputs(USAGE, stdout);
    return 1;
}

// A directory opens for reading here but yields no text; refuse it as the
// open failure it is, before the output is created.
bool is_directory(FILE *source) {
    struct stat source_stat;
    return fstat(fileno(source), &source_stat) == 0 && S_ISDIR(source_stat.st_mode);
}

bool is_regular(FILE *f) {
    struct stat f_stat;
    return fstat(fileno(f), &f_stat) == 0 && S_ISREG(f_stat.st_mode);
}

// Creating the output would truncate the source before it is read.
bool same_file(FILE *source, const char *output_name) {
    struct stat source_stat, output_stat;
    return fstat(fileno(source), &source_stat) == 0 && stat(output_name, &output_stat) == 0 &&
           source_stat.st_dev == output_stat.st_dev && source_stat.st_ino == output_stat.st_ino;
}

} // namespace

int main(int argc, char **argv) {
    // Only as the sole argument: beside others --help could name a source.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("corvan %s\n", TOOLCHAIN_VERSION);
        return 0;
    }
    if (argc < 3) return usage();
    bool trace = std::strcmp(argv[1], "-d") == 0;
    if (argc != (trace ? 4 : 3)) return usage();
    const char *source_name = argv[trace ? 2 : 1];
    const char *output_name = argv[trace ? 3 : 2];

    corvan::compiler c;
    if (!corvan::compiler_allocate(c)) return 1;
    FILE *source = std::fopen(source_name, "r");
    if (source && is_directory(source)) {
        std::fclose(source);
        source = nullptr;
    }
    if (!source) {
        std::printf("failed to open %s for reading\n", source_name);
        return 1;
    }
    if (same_file(source, output_name)) {
        std::printf("%s is both the source and the output\n", source_name);
        std::fclose(source);
        return 1;
    }
    FILE *output = std::fopen(output_name, "wb");
    if (!output) {
        std::printf("failed to open %s for writing\n", output_name);
        std::fclose(source);
        return 1;
    }
    // Only a regular file is removed after a failure, never a device such
    // as /dev/null named as the output.
    bool removable = is_regular(output);

    c.in.source = source;
    c.in.name = source_name;
    c.in.trace = trace ? stdout : nullptr;
    int status = corvan::compile_program(c);
    std::fclose(source);
    bool written = status == 0 && std::fwrite(c.image.get(), 1, c.length, output) == c.length;
    if (std::fclose(output) != 0) written = false;
    if (status == 0 && !written) {
        std::printf("failed to write %s\n", output_name);
        status = 1;
    }
    // A failed compile leaves no output, so that no empty or stale image is
    // there for the runner.
    if (status != 0 && removable) std::remove(output_name);
    return status;
}
