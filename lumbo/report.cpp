// Messages of lumbo on standard error, and the way out of a failed run.
#include "lumbo.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Starts as "lumbo" so messages written before main supplies the name, such as the memory-full
// one, still carry a prefix.
static std::string program_name = "lumbo";
static int error_count = 0; // errors reported by a run that went on

void report_set_program_name(const std::string &name) { program_name = name; }

// Each message is one line on standard error: the optional "name: " prefix, the kind, then the
// formatted text.
static void write_message(bool with_program_name, const char *kind, const char *format,
                          va_list arguments) {
    if (with_program_name) std::fprintf(stderr, "%s: ", program_name.c_str());
    std::fputs(kind, stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
}

// Counts only report_error and report_error_bare calls; warnings leave it alone, and the fail_
// functions exit without counting.
int report_error_count() { return error_count; }

void report_error(const char *format, ...) {
    error_count++;
    va_list arguments;
    va_start(arguments, format);
    write_message(true, "error: ", format, arguments);
    va_end(arguments);
}

void report_warning(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    write_message(true, "warning: ", format, arguments);
    va_end(arguments);
}

void report_error_bare(const char *format, ...) {
    error_count++;
    va_list arguments;
    va_start(arguments, format);
    write_message(false, "error: ", format, arguments);
    va_end(arguments);
}

void report_creating(const std::string &archive_name) {
    std::fprintf(stderr, "%s: creating %s\n", program_name.c_str(), archive_name.c_str());
}

// The only message here written to standard output; for example 'a' and "x.o" print "a - x.o".
void report_action(char letter, const std::string &name) {
    std::printf("%c - %s\n", letter, name.c_str());
}

// Every fail_ function and the new handler end here, so replacement_discard_pending runs before
// each exit with status 1.
void fail_after_report() {
    replacement_discard_pending();
    std::exit(1);
}

void fail_error(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    write_message(true, "error: ", format, arguments);
    va_end(arguments);
    fail_after_report();
}

// Same as fail_error but without the program name prefix.
void fail_error_bare(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    write_message(false, "error: ", format, arguments);
    va_end(arguments);
    fail_after_report();
}

void fail_memory_full() {
    // Formatting could itself need memory: the message is written as it stands.
    std::fputs(program_name.c_str(), stderr);
    std::fputs(": error: memory full (malloc)\n", stderr);
    fail_after_report();
}
