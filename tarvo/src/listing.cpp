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

std::string listing_make(assembly &as) {
    std::string out;
    std::vector<uint8_t> bytes;
    for (const listing_line &l : as.listing.lines) {
        bytes.clear();
        if (l.frag && l.end_frag) {
            uint32_t from = l.offset;
            for (const frag *f = l.frag; f; f = f->next, from = 0) {
                uint32_t to = f == l.end_frag ? l.end_offset : f->fixed_size;
                bytes.insert(bytes.end(), f->buf.begin() + from, f->buf.begin() + to);
                if (f == l.end_frag)
                    break;
            }
        } else if (l.frag) {
            bytes.assign(l.frag->buf.begin() + l.offset, l.frag->buf.begin() + l.offset + l.size);
        }
        uint32_t n = uint32_t(bytes.size());
        unsigned long number = l.line;
        append_format(out, "%05lu    ", number);
        for (uint32_t i = 0; i < n; ++i) {
            if (i > 0 && i % 4 == 0)
                append_format(out, "\n%05lu    ", number);
            append_format(out, "%02X", bytes[i]);
        }
        if (n > 0 && n % 4 == 0)
            append_format(out, "\n%05lu    ", number);
        for (uint32_t k = 0; k < 8 - n % 4; ++k)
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
                    out += s->name.c_str();
                    out += '\n';
                }
        }
    }
    return out;
}

} // namespace tarvo
