// Source reading and statements: the line reader that cleans one logical
// line at a time, the statement loop (labels, pseudo-ops, instructions),
// the pseudo-op table, the cursor routines every handler uses, `.include`.
#include <cctype>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "as.h"
#include "i386_as.h"

namespace tarvo {

constexpr std::array<uint8_t, 256> char_classes = [] {
    std::array<uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter || c == '$' || c == '.' || c == '@' || c == '_')
            classes[c] |= CLASS_NAME_START | CLASS_NAME_PART;
        if (c >= '0' && c <= '9')
            classes[c] |= CLASS_NAME_PART;
    }
    classes[0] |= CLASS_STATEMENT_END;
    classes['\n'] |= CLASS_STATEMENT_END;
    for (const char *p = machine_dependent_line_separators; *p; ++p)
        classes[uint8_t(*p)] |= CLASS_STATEMENT_END;
    for (const char *p = machine_dependent_comment_chars; *p; ++p)
        classes[uint8_t(*p)] |= CLASS_STATEMENT_COMMENT;
    return classes;
}();

namespace {

// Each nested `.include` holds an open file and its reader; a source that
// includes itself is stopped here instead of exhausting the descriptors.
// Going deeper ends the run: a file that includes itself twice would
// otherwise go on through 2^64 inclusions, each failing at the limit.
constexpr int include_depth_limit = 64;

constexpr size_t read_chunk = 64 * 1024;

// Bytes one logical line may take: generous for any real source (a line of
// data made by a program), yet a file without newlines (a device, a binary
// named by mistake) cannot take all the memory.
constexpr size_t line_length_limit = size_t(64) << 20;

} // namespace

// ----- line reader

namespace {

// Makes room for more raw bytes: the consumed text is dropped from the front
// only here, so each byte is moved at most a few times over the whole file.
void reader_fill(line_reader &reader, size_t &start, size_t &i) {
    if (reader.at_end)
        return;
    if (start > 0) {
        std::memmove(reader.raw.data(), reader.raw.data() + start, reader.raw_length - start);
        reader.raw_length -= start;
        i -= start;
        start = 0;
    }
    if (reader.raw.size() < reader.raw_length + read_chunk + 1)
        reader.raw.resize(std::max(reader.raw.size() * 2, reader.raw_length + read_chunk + 1));
    size_t room = reader.raw.size() - reader.raw_length - 1;
    size_t got;
    if (reader.file) {
        got = std::fread(reader.raw.data() + reader.raw_length, 1, room, reader.file);
    } else {
        got = std::min(room, reader.memory.size() - reader.memory_taken);
        std::memcpy(reader.raw.data() + reader.raw_length, reader.memory.data() + reader.memory_taken, got);
        reader.memory_taken += got;
    }
    if (got == 0)
        reader.at_end = true; // a read error ends the file like its end
    reader.raw_length += got;
    reader.raw[reader.raw_length] = '\0';
}

// Room in `cleaned` for the line being read: one byte out for each byte
// in, and a closing quote, the newline and the NUL at the end of the file.
char *cleaned_room(line_reader &reader, size_t start) {
    size_t needed = reader.raw_length - start + 4;
    if (reader.cleaned.size() < needed)
        reader.cleaned.resize(std::max(needed, reader.cleaned.size() * 2));
    return reader.cleaned.data();
}

// Bytes copied as they are outside strings and comments: all but blanks,
// comment openers, quotes, the newline and NUL (the end of the buffer).
constexpr std::array<bool, 256> plain_bytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0; c < 256; ++c)
        plain[c] = true;
    for (unsigned char c : {' ', '\t', '#', '"', '/', '*', '\n', '\0'})
        plain[c] = false;
    return plain;
}();

// A logical line past the limit: reported at its first line, and skipped
// up to the next newline (at or after `i`) without being kept. It stands in
// the source as an empty line.
bool skip_long_line(assembly &as, line_reader &reader, size_t i, uint32_t swallowed, logical_line &line) {
    report_error_at(as, as.messages.current_file, reader.line_counter ? *reader.line_counter : 0,
                    "line longer than %lu bytes; skipped", (unsigned long)line_length_limit);
    for (;;) {
        const void *newline = std::memchr(reader.raw.data() + i, '\n', reader.raw_length - i);
        if (newline) {
            i = size_t(static_cast<const char *>(newline) - reader.raw.data()) + 1;
            break;
        }
        size_t start = i = reader.raw_length;
        reader_fill(reader, start, i);
        if (i >= reader.raw_length)
            break;
    }
    reader.consumed = i;
    if (reader.cleaned.size() < 2)
        reader.cleaned.resize(256);
    reader.cleaned[0] = '\n';
    reader.cleaned[1] = '\0';
    line.text = reader.cleaned.data();
    line.length = 1;
    line.raw = "\n";
    line.extra_lines = swallowed;
    return true;
}

} // namespace

bool read_logical_line(assembly &as, line_reader &reader, logical_line &line) {
    size_t start = reader.consumed;
    size_t i = start;
    size_t o = 0;
    bool in_string = false, escape = false, block_comment = false, hash_comment = false;
    bool collapsing = false, previous_slash = false, previous_star = false;
    uint32_t swallowed = 0;
    const char *raw = reader.raw.data();
    char *out = cleaned_room(reader, start);

    for (;;) {
        if (i >= reader.raw_length) {
            if (i - start > line_length_limit)
                return skip_long_line(as, reader, i, swallowed, line);
            reader_fill(reader, start, i);
            raw = reader.raw.data();
            out = cleaned_room(reader, start);
            if (i >= reader.raw_length)
                break;
        }
        char c = raw[i];
        if (block_comment) {
            ++i;
            if (c == '\n')
                ++swallowed;
            if (previous_star && c == '/') {
                block_comment = false;
                collapsing = o > 0 && out[o - 1] == ' ';
            }
            previous_star = c == '*';
            continue;
        }
        if (hash_comment) {
            if (c != '\n') {
                const void *newline = std::memchr(raw + i, '\n', reader.raw_length - i);
                i = newline ? size_t(static_cast<const char *>(newline) - raw) : reader.raw_length;
                continue;
            }
            hash_comment = false;
        }
        if (collapsing && (c == ' ' || c == '\t')) {
            ++i;
            continue;
        }
        collapsing = false;
        ++i;
        if (in_string) {
            out[o++] = c;
            if (c == '\n')
                ++swallowed;
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '*' && previous_slash) {
            // The slash already copied opens the comment: it becomes the
            // blank that separates what stands around the comment.
            previous_slash = false;
            --o;
            if (o > 0 && out[o - 1] == ' ')
                collapsing = true;
            else
                out[o++] = ' ';
            block_comment = true;
            previous_star = false;
            continue;
        }
        previous_slash = false;
        switch (c) {
        case ' ':
        case '\t':
            out[o++] = ' ';
            collapsing = true;
            break;
        case '#':
            hash_comment = true;
            break;
        case '"':
            out[o++] = c;
            in_string = true;
            break;
        case '/':
            out[o++] = c;
            previous_slash = true;
            break;
        case '\n':
            if (i - start > line_length_limit + 1)
                return skip_long_line(as, reader, i - 1, swallowed, line);
            if (o > 0 && out[o - 1] == '\r')
                --o;
            out[o++] = '\n';
            out[o] = '\0';
            reader.consumed = i;
            line.text = out;
            line.length = o;
            line.raw = std::string_view(raw + start, i - start);
            line.extra_lines = swallowed;
            return true;
        default:
            out[o++] = c;
            break;
        }
        // The common case: runs of bytes copied as they are and blanks
        // collapsed, up to the next byte that needs a look (the NUL after
        // the buffer's bytes stops it too).
        if (in_string || previous_slash || hash_comment || c == '\n')
            continue;
        for (;;) {
            if (plain_bytes[uint8_t(raw[i])]) {
                collapsing = false;
                do
                    out[o++] = raw[i++];
                while (plain_bytes[uint8_t(raw[i])]);
            }
            if (raw[i] != ' ' && raw[i] != '\t')
                break;
            if (!collapsing)
                out[o++] = ' ';
            do
                ++i;
            while (raw[i] == ' ' || raw[i] == '\t');
            // Blanks that run to the end of the buffer may go on after it.
            collapsing = true;
        }
    }

    // End of the file.
    if (i == start) {
        reader.consumed = i;
        return false;
    }
    uint32_t line_number = reader.line_counter ? *reader.line_counter : 0;
    if (in_string) {
        out[o++] = '"';
        report_warning_at(as, as.messages.current_file, line_number, "end of file in string; '\"' inserted");
    } else if (block_comment) {
        report_warning_at(as, as.messages.current_file, line_number, "end of file in comment");
    } else {
        report_warning_at(as, as.messages.current_file, line_number,
                          "end of file not at end of line; newline inserted");
    }
    out[o++] = '\n';
    out[o] = '\0';
    reader.pending_raw.assign(raw + start, i - start);
    reader.pending_raw += "...\n";
    reader.consumed = reader.raw_length = 0;
    line.text = out;
    line.length = o;
    line.raw = reader.pending_raw;
    line.extra_lines = swallowed;
    return true;
}

// ----- cursor routines

char *skip_space(char *p) {
    return *p == ' ' ? p + 1 : p;
}

char cut_name(char **cursor) {
    char *p = *cursor;
    if (is_name_start(uint8_t(*p)))
        while (is_name_part(uint8_t(*p)))
            ++p;
    char c = *p;
    *p = '\0';
    *cursor = p;
    return c;
}

namespace {

// What the search for a statement's end stops at: its end, or a string.
constexpr std::array<bool, 256> statement_stop_bytes = [] {
    std::array<bool, 256> stop{};
    for (int c = 0; c < 256; ++c)
        stop[c] = (char_classes[c] & CLASS_STATEMENT_END) || c == '"';
    return stop;
}();

} // namespace

char *find_end_of_statement(char *p) {
    for (;;) {
        while (!statement_stop_bytes[uint8_t(*p)])
            ++p;
        if (*p != '"')
            return p;
        ++p;
        while (*p && *p != '"') {
            if (*p == '\\' && p[1])
                ++p;
            ++p;
        }
        if (*p == '"')
            ++p;
    }
}

void skip_to_statement_end(char **cursor) {
    *cursor = find_end_of_statement(*cursor) + 1;
}

void ignore_rest_of_statement(assembly &, char **cursor, int) {
    skip_to_statement_end(cursor);
}

void require_statement_end(assembly &as, char **cursor) {
    char *p = skip_space(*cursor);
    unsigned char c = uint8_t(*p);
    if (is_statement_end(c)) {
        *cursor = p + 1;
        return;
    }
    if (c >= 0x20 && c <= 0x7e)
        report_error(as, "junk at the end of line, first unrecognized character is '%c'", c);
    else
        report_error(as, "junk at the end of line, first unrecognized character valued 0x%x", c);
    skip_to_statement_end(&p);
    *cursor = p;
}

bool read_name(char **cursor, std::string &name) {
    char *start = *cursor;
    char *p = start;
    char saved = cut_name(&p);
    *p = saved;
    if (p == start)
        return false;
    name.assign(start, p);
    *cursor = p;
    return true;
}

bool read_plain_string(assembly &as, char **cursor, std::string &text) {
    char *p = skip_space(*cursor);
    if (*p != '"') {
        report_error(as, "missing string");
        skip_to_statement_end(&p);
        *cursor = p;
        return false;
    }
    char *close = p + 1;
    while (*close && *close != '"' && *close != '\n')
        ++close;
    if (*close != '"') {
        report_error(as, "unterminated string");
        skip_to_statement_end(&p);
        *cursor = p;
        return false;
    }
    text.assign(p + 1, close);
    *cursor = close + 1;
    return true;
}

bool read_symbol_name(assembly &as, char **cursor, std::string &name) {
    char *p = skip_space(*cursor);
    if (!read_name(&p, name)) {
        report_error(as, "expected symbol name");
        skip_to_statement_end(&p);
        *cursor = p;
        return false;
    }
    *cursor = p;
    return true;
}

// ----- pseudo-op table

namespace {

void handle_include(assembly &as, char **cursor, int) {
    const char *saved_file = as.messages.current_file;
    uint32_t saved_line = as.messages.current_line;
    std::string name;
    if (!read_plain_string(as, cursor, name))
        return;
    require_statement_end(as, cursor);
    if (as.source.include_depth >= include_depth_limit)
        report_fatal_at(as, as.messages.current_file, as.messages.current_line,
                        "can't include '%s': includes nested more than %d deep", name.c_str(), include_depth_limit);
    ++as.source.include_depth;
    std::string path = name;
    int status = process_source(as, path.c_str());
    for (size_t k = 0; status == 1 && k < as.options.include_dirs.size(); ++k) {
        path = as.options.include_dirs[k] + name;
        status = process_source(as, path.c_str());
    }
    if (status == 0)
        as.source.dependencies.push_back(path);
    --as.source.include_depth;
    as.messages.current_file = saved_file;
    as.messages.current_line = saved_line;
    if (status == 1)
        report_error(as, "can't open '%s' for reading", name.c_str());
    else if (status == 2)
        report_error(as, "can't include '%s': not a regular file", name.c_str());
}

constexpr pseudo_op process_pseudo_ops[] = {
    {"file", ignore_rest_of_statement, 0},
    {"include", handle_include, 0},
};

void register_list(assembly &as, std::span<const pseudo_op> list) {
    for (const pseudo_op &entry : list) {
        const pseudo_op *left = hashtab_insert(*as.source.pseudo_ops, &entry);
        if (left && !hashtab_find(*as.source.pseudo_ops, &entry))
            report_internal_error(as, "src/process", __LINE__, "error constructing pseudo-op table");
    }
}

} // namespace

void pseudo_op_table_build(assembly &as) {
    as.source.pseudo_ops =
        hashtab_create<const pseudo_op>(0, hashtab_hash_name<pseudo_op>, hashtab_equal_name<pseudo_op>);
    if (!as.source.pseudo_ops)
        report_internal_error(as, "src/process", __LINE__, "error creating pseudo_op_hashtab");
    register_list(as, machine_dependent_pseudo_table);
    register_list(as, as.format->pseudo_ops);
    register_list(as, process_pseudo_ops);
    register_list(as, core_pseudo_table);
    register_list(as, cfi_pseudo_table);
}

const pseudo_op *pseudo_op_lookup(assembly &as, const char *name) {
    if (!as.source.pseudo_ops)
        return nullptr;
    pseudo_op key{name, nullptr, 0};
    return hashtab_find(*as.source.pseudo_ops, &key);
}

// ----- statements

namespace {

// Processes the statements of one cleaned logical line.
void process_line(assembly &as, char *text, size_t length) {
    char *end = text + length;
    char *p = text;
    while (p < end) {
        p = skip_space(p);
        unsigned char c = uint8_t(*p);
        if (is_name_start(c)) {
            if (cond_skip_statement(as, p))
                return;
            char *name = p;
            char after = cut_name(&p);
            if (after == ':' || (after == ' ' && p[1] == ':')) {
                symbol_define_label(as, std::string_view(name, size_t(p - name)));
                if (as.lines.mark_labels)
                    line_mark_label(as);
                *p = after;
                p += after == ':' ? 1 : 2;
                p = skip_space(p);
                continue;
            }
            for (char *q = name; q < p; ++q)
                *q = ascii_lower(*q);
            const pseudo_op *op = as.options.no_pseudo_dot ? pseudo_op_lookup(as, name) : nullptr;
            if (!op && name[0] == '.') {
                op = pseudo_op_lookup(as, name + 1);
                if (!op) {
                    report_error(as, "unknown pseudo-op '%s'", name);
                    *p = after;
                    skip_to_statement_end(&p);
                    continue;
                }
            }
            *p = after;
            if (op) {
                p = skip_space(p);
                op->handler(as, &p, op->argument);
                continue;
            }
            char *statement_end = find_end_of_statement(name);
            char saved = *statement_end;
            *statement_end = '\0';
            if (as.lines.pending)
                line_emit_pending(as);
            machine_dependent_assemble(as, name);
            *statement_end = saved;
            p = statement_end + 1;
        } else if (is_statement_end(c)) {
            ++p;
        } else if (is_statement_comment(c)) {
            return;
        } else {
            if (cond_skip_statement(as, p))
                return;
            require_statement_end(as, &p);
        }
    }
}

struct open_file {
    FILE *file;
    bool close;
    ~open_file() {
        if (file && close)
            std::fclose(file);
    }
};

} // namespace

int process_source(assembly &as, const char *name, const std::string *text) {
    as.messages.current_file = intern_file_name(as, name);
    // "-" is the standard input, as with every tool that reads one source.
    bool standard_input = !text && std::strcmp(name, "-") == 0;
    // An included file must be an ordinary one: a device or a pipe may never
    // end (the main input may be a pipe), and opening a pipe waits for a writer.
    if (!text && as.source.include_depth > 0) {
        struct stat status;
        if (stat(name, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
            return 2;
    }
    open_file source{text ? nullptr : standard_input ? stdin : std::fopen(name, "rb"), !standard_input};
    if (!text) {
        // A directory opens on this system but has no bytes to read: it is no source.
        struct stat status;
        if (!source.file || (fstat(fileno(source.file), &status) == 0 && S_ISDIR(status.st_mode)))
            return 1;
    }
    as.messages.current_line = 0;
    uint32_t next_line = 1;

    line_reader reader;
    reader.file = source.file;
    if (text)
        reader.memory = *text;
    reader.line_counter = &next_line;
    logical_line line{};
    // Each logical line takes the next place in the reading order, before
    // it is read: the reader may warn about it.
    while ((++as.messages.current_order, read_logical_line(as, reader, line))) {
        as.messages.current_line = next_line;
        next_line += line.extra_lines + 1;
        if (as.options.listing) {
            listing_close_line(as);
            listing_record_lines(as, line.raw, as.messages.current_file, as.messages.current_line);
        }
        process_line(as, line.text, line.length);
    }
    cond_end_of_file(as);
    if (as.options.listing)
        listing_close_line(as);
    return 0;
}

} // namespace tarvo
