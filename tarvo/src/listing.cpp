// The listing file: every physical source line with the bytes it produced
// and their address, the messages raised on it, and the defined and
// undefined symbols. Lines are recorded while reading and printed after
// layout, when addresses and padding are final.
#include "as.h"

namespace tarvo {

namespace {

std::string index_key(const char *file, uint32_t line) {
    std::string key(file);
    key += '\0';
    key += std::to_string(line);
    return key;
}

} // namespace

void listing_record_lines(assembly &as, std::string_view raw, const char *file, uint32_t first_line) {
    listing_state &listing = as.listing;
    frag *current_frag = as.sections.current_frag;
    uint32_t number = first_line;
    while (!raw.empty()) {
        size_t end = raw.find('\n');
        std::string_view piece = raw.substr(0, end);
        if (!piece.empty() && piece.back() == '\r')
            piece.remove_suffix(1);
        listing_line &l = listing.lines.emplace_back();
        l.text.assign(piece);
        l.file = file;
        l.line = number++;
        l.frag = current_frag;
        l.offset = current_frag->fixed_size;
        std::string key = index_key(file, l.line);
        if (!listing.early_messages.empty()) {
            auto early = listing.early_messages.find(key);
            if (early != listing.early_messages.end()) {
                l.messages = std::move(early->second);
                listing.early_messages.erase(early);
            }
        }
        listing.first_line_index.emplace(std::move(key), &l);
        listing.last_recorded = &l;
        if (end == std::string_view::npos)
            break;
        raw.remove_prefix(end + 1);
    }
}

void listing_close_line(assembly &as) {
    listing_line *l = as.listing.last_recorded;
    if (!l)
        return;
    frag *current_frag = as.sections.current_frag;
    // Frags after the line's own were started by the line itself.
    const frag *f = l->frag->next;
    while (f && f != current_frag)
        f = f->next;
    if (f) {
        l->end_frag = current_frag;
        l->end_offset = current_frag->fixed_size;
    } else {
        l->size = l->frag->fixed_size - l->offset;
    }
    as.listing.last_recorded = nullptr;
}

void listing_attach_message(assembly &as, const char *file, uint32_t line, const std::string &message) {
    listing_state &listing = as.listing;
    std::string key = index_key(file, line);
    auto found = listing.first_line_index.find(key);
    if (found != listing.first_line_index.end())
        found->second->messages.push_back(message);
    else
        listing.early_messages[key].push_back(message);
}

namespace {

void append_format(std::string &out, const char *format, ...) TARVO_PRINTF(2, 3);

void append_format(std::string &out, const char *format, ...) {
    char buffer[64];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    out.append(buffer, size_t(length));
}

} // namespace

namespace {

// A run of a line's bytes: stored bytes, or a fill (copies of one byte).
struct byte_run {
    const uint8_t *bytes; // null for a fill
    uint32_t count;
    uint8_t fill;
};

// A fill longer than this is listed by its first row and the count of the rest.
constexpr uint32_t listed_fill_limit = 16;

// The byte rows of one line: four bytes to a row, each row after the first
// starting with the line number again.
struct byte_rows {
    std::string &out;
    unsigned long number;
    uint32_t column = 0; // bytes in the current row

    void put(uint8_t byte) {
        if (column == 4) {
            append_format(out, "\n%05lu    ", number);
            column = 0;
        }
        append_format(out, "%02X", byte);
        ++column;
    }
    void put_fill(uint8_t byte, uint32_t count) {
        if (count <= listed_fill_limit) {
            for (uint32_t k = 0; k < count; ++k)
                put(byte);
            return;
        }
        // The first row of the fill, completed, then one row for the rest.
        uint32_t shown = 4 + (4 - column % 4) % 4;
        for (uint32_t k = 0; k < shown; ++k)
            put(byte);
        append_format(out, "\n%05lu    ... %lu more bytes of %02X", number, (unsigned long)(count - shown), byte);
        column = 4;
    }
};

// The bytes a line produced: from its offset in its frag to its end, through
// the frags it started, with the fills layout gave them.
std::vector<byte_run> line_bytes(const listing_line &l) {
    std::vector<byte_run> runs;
    if (l.frag && l.end_frag) {
        uint32_t from = l.offset;
        for (const frag *f = l.frag; f; f = f->next, from = 0) {
            uint32_t to = f == l.end_frag ? l.end_offset : f->fixed_size;
            if (to > from)
                runs.push_back({f->buf + from, to - from, 0});
            if (f == l.end_frag)
                break;
            if (f->fill_size)
                runs.push_back({nullptr, f->fill_size, f->buf[f->fixed_size]});
        }
    } else if (l.frag && l.size) {
        runs.push_back({l.frag->buf + l.offset, l.size, 0});
    }
    return runs;
}

} // namespace

std::string listing_make(assembly &as) {
    std::string out;
    // A failed run lists only the lines its messages are about.
    bool failed = as.messages.error_count > 0;
    for (const listing_line &l : as.listing.lines) {
        if (failed && l.messages.empty())
            continue;
        unsigned long number = l.line;
        append_format(out, "%05lu    ", number);
        byte_rows rows{out, number};
        for (const byte_run &run : line_bytes(l)) {
            if (run.bytes)
                for (uint32_t k = 0; k < run.count; ++k)
                    rows.put(run.bytes[k]);
            else
                rows.put_fill(run.fill, run.count);
        }
        if (rows.column == 4) {
            append_format(out, "\n%05lu    ", number);
            rows.column = 0;
        }
        for (uint32_t k = 0; k < 8 - rows.column; ++k)
            out += "  ";
        if (l.frag)
            append_format(out, "%04lx", (unsigned long)(l.frag->address + l.offset));
        else
            out += "     ";
        out += "    ";
        out += l.text.c_str(); // as printed with %s: up to a NUL byte
        out += '\n';
        for (const std::string &message : l.messages) {
            out += "*****  ";
            out += message.c_str();
            out += '\n';
        }
    }
    if (failed)
        return out;
    symbol *first = as.symbols.first;
    if (first) {
        int defined = 0, undefined = 0;
        for (symbol *s = first; s; s = s->next)
            if (!symbol_is_section_symbol(s))
                ++(symbol_is_undefined(as, s) ? undefined : defined);
        for (int pass = 0; pass < 2; ++pass) {
            bool want_undefined = pass == 1;
            int count = want_undefined ? undefined : defined;
            const char *title = want_undefined ? "UNDEFINED SYMBOLS" : "DEFINED SYMBOLS";
            if (count == 0) {
                append_format(out, "\nNO %s\n", title);
                continue;
            }
            append_format(out, "\n%s:\n\n", title);
            for (symbol *s = first; s; s = s->next)
                if (!symbol_is_section_symbol(s) && symbol_is_undefined(as, s) == want_undefined) {
                    append_format(out, "    %08lx    ", (unsigned long)symbol_resolve_value(as, s));
                    out += s->name;
                    out += '\n';
                }
        }
    }
    return out;
}

} // namespace tarvo
