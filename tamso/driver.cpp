// The driver: command line, the run over every input file (temporary files,
// the line loop, the object and its removal after errors), diagnostics and
// the exit status.

#include "tamso.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace tamso {

namespace {

constexpr const char *USAGE = "usage: tamso [-dv] [-o file] { file | - } ...\n";
constexpr char DOS_END_OF_FILE = 0x1A; // Ctrl-Z

int usage(assembler &as)
{
    std::fputs(USAGE, as.out);
    return 1;
}

// Reads an input in large blocks and hands out one line at a time, without
// its line feed. Of a line longer than the line buffer only the first
// LINE_BUFFER_SIZE characters are kept, and `too_long` is set. A Ctrl-Z
// ends the input, as DOS text mode reads a file that editors closed so.
struct line_reader {
    FILE *file;
    std::vector<char> block = std::vector<char>(65536);
    size_t pos = 0, end = 0;
    bool eof = false;

    bool next(std::string &line, bool &too_long)
    {
        line.clear();
        too_long = false;
        bool any = false;
        while (true) {
            if (pos == end) {
                if (eof) return any;
                end = std::fread(block.data(), 1, block.size(), file);
                pos = 0;
                if (const void *z = std::memchr(block.data(), DOS_END_OF_FILE, end)) {
                    end = static_cast<size_t>(static_cast<const char *>(z) - block.data());
                    eof = true;
                }
                if (end == 0) {
                    eof = true;
                    return any;
                }
            }
            any = true;
            const char *start = block.data() + pos;
            const char *nl = static_cast<const char *>(std::memchr(start, '\n', end - pos));
            size_t n = nl ? static_cast<size_t>(nl - start) : end - pos;
            size_t room = LINE_BUFFER_SIZE - std::min(line.size(), LINE_BUFFER_SIZE);
            line.append(start, std::min(n, room));
            if (n > room) too_long = true;
            pos += n;
            if (nl) {
                pos++;
                return true;
            }
        }
    }
};

void process_line(assembler &as, std::string &text, bool too_long)
{
    // Sources written on DOS end their lines with CR LF.
    if (!text.empty() && text.back() == '\r' && !too_long) text.pop_back();
    if (too_long || text.size() >= LINE_BUFFER_SIZE) {
        line_error(as, "line too long");
        return;
    }
    std::string_view line(text.data(), std::strlen(text.c_str()));
    parsed_line parsed;
    if (!parse_line(as, cut_comment(line), parsed)) return;
    if (!split_displacements(as, parsed)) return;
    execute_statement(as, parsed);
}

bool is_directory(FILE *f)
{
    struct stat st;
    return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
}

// Ends the run when an input's files cannot be made, after closing the
// input and removing the temporary files made for it.
[[noreturn]] void file_failure(assembler &as, FILE *input, const char *format, const char *name)
{
    if (input != stdin) std::fclose(input);
    temp_files_close(as, true);
    std::fprintf(as.err, format, name);
    std::fflush(as.out);
    std::exit(1);
}

// Assembles one input; returns false when it failed.
bool assemble_file(assembler &as, const char *name)
{
    bool from_stdin = std::strcmp(name, "-") == 0;
    FILE *input = from_stdin ? stdin : std::fopen(name, "r");
    if (input && !from_stdin && is_directory(input)) {
        std::fclose(input);
        input = nullptr;
    }
    if (!input) {
        std::fprintf(as.err, "no such file: %s\n", name);
        return false;
    }
    if (as.opts.verbose) std::fprintf(as.out, "%s\n", from_stdin ? "(stdin)" : name);
    // `tamso prog.o` or `-o prog.asm prog.asm` would write the object over
    // its own source.
    std::string object_name = as.opts.output ? *as.opts.output : default_object_name(name);
    if (is_same_file(input, object_name.c_str()))
        file_failure(as, input, "cannot create output file: %s\n", object_name.c_str());

    std::string failed;
    if (!temp_files_create(as, failed))
        file_failure(as, input, "could not create tmp file: %s\n", failed.c_str());
    trace(as, "tmp files: %s %s %s\n", as.temp_names[TEMP_CODE].c_str(), as.temp_names[TEMP_DATA].c_str(),
          as.temp_names[TEMP_RELOCATIONS].c_str());
    file_state_reset(as);
    assemble_lines(as, input);
    if (std::ferror(input)) fatal_error(as, "cannot read input");

    object_write(as, object_name);
    bool ok = as.error_count == 0;
    if (!ok) {
        std::fprintf(as.out, "%d error(s)\n", as.error_count);
        object_remove(object_name);
    }
    if (!from_stdin) std::fclose(input);
    return ok;
}

} // namespace

void fatal_error(assembler &as, const char *text)
{
    std::fprintf(as.out, "tamso: %d: fatal error: %s\n", as.line_number, text);
    temp_files_close(as, true);
    std::fflush(as.out);
    std::exit(1);
}

bool line_error(assembler &as, const char *text)
{
    std::fprintf(as.out, "tamso: %d: %s\n", as.line_number, text);
    as.error_count++;
    return false;
}

void warning(assembler &as, const char *text)
{
    std::fprintf(as.out, "tamso: %d: *Warning* %s\n", as.line_number, text);
}

void trace(assembler &as, const char *format, ...)
{
    if (!as.opts.debug) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(as.out, format, args);
    va_end(args);
}

std::string default_object_name(std::string_view input)
{
    if (input == "-") return "-.o";
    // Cut at the first dot of the file's own name, never of a directory.
    size_t base = input.rfind('/');
    base = base == std::string_view::npos ? 0 : base + 1;
    return std::string(input.substr(0, input.find('.', base))) + ".o";
}

std::string_view cut_comment(std::string_view line)
{
    // The dialect has no quoting for the comment sign: a ';' inside a string
    // or character constant starts the comment too.
    return line.substr(0, line.find(';'));
}

void assemble_lines(assembler &as, FILE *input)
{
    line_reader reader{input};
    std::string text;
    text.reserve(LINE_BUFFER_SIZE + 1);
    bool too_long;
    while (reader.next(text, too_long)) {
        as.line_number++;
        process_line(as, text, too_long);
    }
}

int tamso_main(int argc, char **argv, FILE *out, FILE *err)
{
    standard_streams_keep();
    signals_catch();
    assembler as;
    as.out = out;
    as.err = err;
    int i = 1;
    for (; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0') break;
        if (std::strcmp(arg, "--help") == 0) {
            std::fputs(USAGE, as.out);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::fprintf(as.out, "tamso %s\n", TOOLCHAIN_VERSION);
            return 0;
        }
        for (const char *p = arg + 1; *p; p++) {
            if (*p == 'd') {
                as.opts.debug = true;
            } else if (*p == 'v') {
                as.opts.verbose = true;
            } else if (*p == 'o') {
                if (p[1] != '\0')
                    as.opts.output = p + 1;
                else if (i + 1 < argc)
                    as.opts.output = argv[++i];
                else
                    return usage(as);
                break;
            } else {
                return usage(as);
            }
        }
    }
    if (i == argc) return usage(as);

    int status = 0;
    for (; i < argc; i++)
        if (!assemble_file(as, argv[i])) status = 1;
    return status;
}

} // namespace tamso
