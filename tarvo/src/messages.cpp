// Diagnostics: the one layout of every message (position, kind word, text),
// the error count that decides the exit status, and the end of a run after
// a fatal or internal error.
#include <cstdlib>
#include <deque>
#include <new>
#include <sys/stat.h>

#include "as.h"

const char *current_file = nullptr;
uint32_t current_line = 0;
int32_t error_count = 0;
FILE *message_stream = stderr;

namespace {

// File name, then the line number, each followed by what separates it.
std::string position_prefix(const char *file, uint32_t line) {
    std::string prefix;
    if (file) {
        prefix += file;
        prefix += line ? ":" : ": ";
    }
    if (line) {
        prefix += std::to_string(line);
        prefix += ": ";
    }
    return prefix;
}

std::string format_text(const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return {};
    std::string text(size_t(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

void write_message(const std::string &message) {
    std::fwrite(message.data(), 1, message.size(), message_stream);
    std::fflush(message_stream);
}

void report(const char *file, uint32_t line, const char *kind, const char *format, va_list args) {
    std::string body = std::string(kind) + ": " + format_text(format, args);
    write_message(position_prefix(file, line) + body + "\n");
    if (options.listing && file)
        listing_attach_message(file, line, body);
}

} // namespace

void report_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    report(current_file, current_line, "error", format, args);
    va_end(args);
    ++error_count;
}

void report_error_at(const char *file, uint32_t line, const char *format, ...) {
    va_list args;
    va_start(args, format);
    report(file, line, "error", format, args);
    va_end(args);
    ++error_count;
}

void report_warning(const char *format, ...) {
    va_list args;
    va_start(args, format);
    report(current_file, current_line, "warning", format, args);
    va_end(args);
}

void report_warning_at(const char *file, uint32_t line, const char *format, ...) {
    va_list args;
    va_start(args, format);
    report(file, line, "warning", format, args);
    va_end(args);
}

void object_file_remove() {
    // Only an object that is an ordinary file (or a link to one) goes: the
    // output may be a device or a link to one, such as /dev/stdout.
    const char *name = options.output_file.c_str();
    struct stat status;
    if (*name && stat(name, &status) == 0 && S_ISREG(status.st_mode)) std::remove(name);
}

bool same_ordinary_file(const char *name, const std::string &output) {
    struct stat written, other;
    return !output.empty() && stat(output.c_str(), &written) == 0 && S_ISREG(written.st_mode) &&
           stat(name, &other) == 0 && written.st_dev == other.st_dev && written.st_ino == other.st_ino;
}

void tarvo_exit_failure() {
    object_file_remove();
    std::exit(1);
}

void report_fatal_at(const char *file, uint32_t line, const char *format, ...) {
    va_list args;
    va_start(args, format);
    write_message(position_prefix(file, line) + "fatal error: " + format_text(format, args) + "\n");
    va_end(args);
    tarvo_exit_failure();
}

namespace {

[[noreturn]] void internal_error(const char *source, unsigned long source_line, const char *file, uint32_t line,
                                 const char *format, va_list args) {
    std::string message = position_prefix(file, line) + "internal error: " + format_text(format, args) + "\n";
    message += "(Source code file: " + std::string(source ? source : "(not provided)") +
               " line: " + std::to_string(source_line) + ")\n";
    write_message(message);
    tarvo_exit_failure();
}

} // namespace

void report_internal_error(const char *source, unsigned long source_line, const char *format, ...) {
    va_list args;
    va_start(args, format);
    internal_error(source, source_line, current_file, current_line, format, args);
}

void report_internal_error_at(const char *source, unsigned long source_line, const char *file, uint32_t line,
                              const char *format, ...) {
    va_list args;
    va_start(args, format);
    internal_error(source, source_line, file, line, format, args);
}

void report_option_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = program_name ? std::string(program_name) + ": " : std::string();
    write_message(message + "error: " + format_text(format, args) + "\n");
    va_end(args);
    std::exit(1);
}

const char *intern_file_name(std::string_view name) {
    static std::deque<std::string> names;
    if (!names.empty() && names.back() == name)
        return names.back().c_str();
    return names.emplace_back(name).c_str();
}

namespace {

// Runs when an allocation fails: no further allocation is attempted here.
void memory_full() {
    if (program_name) {
        std::fputs(program_name, message_stream);
        std::fputs(": ", message_stream);
    }
    std::fputs("error: memory full (malloc)\n\n", message_stream);
    std::exit(1);
}

} // namespace

void install_memory_handler() {
    std::set_new_handler(memory_full);
}
