// Diagnostics: the one layout of every message (position, kind word, text),
// the error count that decides the outcome, and the end of a run after a
// fatal, internal or driver error.
#include <algorithm>

#include "as.h"

namespace tarvo {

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

// A va_list can be walked only once, so a copy measures the text and the original writes it. The
// write is given size + 1 so its NUL lands on the string's own terminator. A length of zero, or a
// negative one from a formatting failure, gives an empty text.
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

// The list and list_order grow together, so an index means the same message in both. The callback
// is handed the stored copy, after it is in the list.
void record(assembly &as, diagnostic &&d, uint64_t order) {
    as.messages.list.push_back(std::move(d));
    as.messages.list_order.push_back(order);
    if (as.messages.on_message)
        as.messages.on_message(as.messages.list.back());
}

// The kind words of the messages made by position_diagnostic, by diagnostic_kind.
const char *const kind_words[] = {"warning", "error", "fatal error"};

// The listing gets the kind word and text only when a file is known, because lines are looked up
// by file and line.
void report(assembly &as, diagnostic_kind kind, const statement_place &place, const char *format, va_list args) {
    diagnostic d = position_diagnostic(kind, place.file, place.line, format_text(format, args));
    if (as.options.listing && place.file)
        listing_attach_message(as, place.file, place.line, std::string(kind_words[kind]) + ": " + d.text);
    record(as, std::move(d), place.order);
}

void report(assembly &as, diagnostic_kind kind, const char *file, uint32_t line, const char *format, va_list args) {
    report(as, kind, statement_place{file, line, as.messages.current_order}, format, args);
}

// The message is stored before the throw, so it is in the list wherever run_stopped is caught.
[[noreturn]] void stop(assembly &as, diagnostic &&d, uint64_t order) {
    record(as, std::move(d), order);
    throw run_stopped{};
}

[[noreturn]] void stop(assembly &as, diagnostic &&d) {
    stop(as, std::move(d), as.messages.current_order);
}

// Builds the display by hand, since kind_words has no word for this kind. A second line names the
// source and line given by the caller, or "(not provided)" when source is null.
[[noreturn]] void internal_error(assembly &as, const char *source, unsigned long source_line, const char *file,
                                 uint32_t line, std::string &&text) {
    diagnostic d;
    d.kind = DIAGNOSTIC_INTERNAL;
    d.file = file ? file : "";
    d.line = line;
    d.text = std::move(text);
    d.display = position_prefix(file, line) + "internal error: " + d.text + "\n";
    d.display += "(Source code file: " + std::string(source ? source : "(not provided)") +
                 " line: " + std::to_string(source_line) + ")\n";
    stop(as, std::move(d));
}

} // namespace

// The kind indexes kind_words, which holds three words, so only the first three kinds may be
// passed here.
diagnostic position_diagnostic(diagnostic_kind kind, const char *file, uint32_t line, const std::string &text) {
    diagnostic d;
    d.kind = kind;
    d.file = file ? file : "";
    d.line = line;
    d.text = text;
    d.display = position_prefix(file, line) + kind_words[kind] + ": " + text + "\n";
    return d;
}

// The display says "error:" whatever the kind, and leaves the file and line unset. With program
// name "prog" and text "x" it reads "prog: error: x".
diagnostic driver_diagnostic(diagnostic_kind kind, const std::string &program_name, const std::string &text) {
    diagnostic d;
    d.kind = kind;
    d.text = text;
    d.display = (program_name.empty() ? "" : program_name + ": ") + "error: " + text + "\n";
    return d;
}

// Only errors add to error_count; the warning routines leave it alone.
void report_error(assembly &as, const char *format, ...) {
    va_list args;
    va_start(args, format);
    report(as, DIAGNOSTIC_ERROR, as.messages.current_file, as.messages.current_line, format, args);
    va_end(args);
    ++as.messages.error_count;
}

void report_error_at(assembly &as, const char *file, uint32_t line, const char *format, ...) {
    va_list args;
    va_start(args, format);
    report(as, DIAGNOSTIC_ERROR, file, line, format, args);
    va_end(args);
    ++as.messages.error_count;
}

void report_warning(assembly &as, const char *format, ...) {
    va_list args;
    va_start(args, format);
    report(as, DIAGNOSTIC_WARNING, as.messages.current_file, as.messages.current_line, format, args);
    va_end(args);
}

void report_warning_at(assembly &as, const char *file, uint32_t line, const char *format, ...) {
    va_list args;
    va_start(args, format);
    report(as, DIAGNOSTIC_WARNING, file, line, format, args);
    va_end(args);
}

// The text is formatted and va_end runs before stop, because stop never returns.
void report_fatal_at(assembly &as, const char *file, uint32_t line, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_text(format, args);
    va_end(args);
    stop(as, position_diagnostic(DIAGNOSTIC_FATAL, file, line, text));
}

// Capturing the place lets a later report_*_in call show this statement's file and line and sort
// with its order.
statement_place statement_place_now(const assembly &as) {
    return {as.messages.current_file, as.messages.current_line, as.messages.current_order};
}

void report_error_in(assembly &as, const statement_place &place, const char *format, ...) {
    va_list args;
    va_start(args, format);
    report(as, DIAGNOSTIC_ERROR, place, format, args);
    va_end(args);
    ++as.messages.error_count;
}

void report_warning_in(assembly &as, const statement_place &place, const char *format, ...) {
    va_list args;
    va_start(args, format);
    report(as, DIAGNOSTIC_WARNING, place, format, args);
    va_end(args);
}

void report_fatal_in(assembly &as, const statement_place &place, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_text(format, args);
    va_end(args);
    stop(as, position_diagnostic(DIAGNOSTIC_FATAL, place.file, place.line, text), place.order);
}

// A stable sort on order keeps messages raised at the same order in the sequence they were raised.
// Orders [5, 3, 5] give indices [1, 0, 2]. The messages are moved out and both lists cleared, so a
// second call returns nothing.
std::vector<diagnostic> messages_in_source_order(message_state &messages) {
    std::vector<size_t> index(messages.list.size());
    for (size_t k = 0; k < index.size(); ++k)
        index[k] = k;
    std::stable_sort(index.begin(), index.end(),
                     [&](size_t a, size_t b) { return messages.list_order[a] < messages.list_order[b]; });
    std::vector<diagnostic> sorted;
    sorted.reserve(index.size());
    for (size_t k : index)
        sorted.push_back(std::move(messages.list[k]));
    messages.list.clear();
    messages.list_order.clear();
    return sorted;
}

void report_internal_error(assembly &as, const char *source, unsigned long source_line, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_text(format, args);
    va_end(args);
    internal_error(as, source, source_line, as.messages.current_file, as.messages.current_line, std::move(text));
}

void report_internal_error_at(assembly &as, const char *source, unsigned long source_line, const char *file,
                              uint32_t line, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_text(format, args);
    va_end(args);
    internal_error(as, source, source_line, file, line, std::move(text));
}

// An option error ends the run at once, with the driver kind and no file position.
void report_option_error(assembly &as, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_text(format, args);
    va_end(args);
    stop(as, driver_diagnostic(DIAGNOSTIC_DRIVER, as.options.program_name, text));
}

// Unlike an option error, a bad input is counted and kept without stopping the run, and it is
// never attached to the listing.
void report_input_error(assembly &as, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_text(format, args);
    va_end(args);
    record(as, driver_diagnostic(DIAGNOSTIC_ERROR, as.options.program_name, text), as.messages.current_order);
    ++as.messages.error_count;
}

// Only the most recent name is reused, so reading "a", "b", "a" stores three entries. Because the
// deque only grows at its end, earlier c_str pointers stay valid.
const char *intern_file_name(assembly &as, std::string_view name) {
    std::deque<std::string> &names = as.messages.file_names;
    if (!names.empty() && names.back() == name)
        return names.back().c_str();
    return names.emplace_back(name).c_str();
}

} // namespace tarvo
