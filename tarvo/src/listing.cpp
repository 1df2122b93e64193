// The listing file: every physical source line with the bytes it produced
// and their address, the messages raised on it, and the defined and
// undefined symbols. Lines are recorded while reading and printed after
// layout, when addresses and padding are final.
#include <deque>
#include <unordered_map>

#include "as.h"

namespace {

struct listing_line {
    std::string text;                  // the physical line, without its line end
    const char *file;                  // source file name
    uint32_t line;                     // line number
    struct frag *frag;                 // current frag when the line was recorded
    uint32_t offset;                   // the frag's fixed size then (first byte of the line)
    uint32_t size = 0;                 // bytes the line produced in that frag
    // When the line started new frags (a relaxable jump, an alignment, several
    // statements): the frag current at its end and that frag's fixed size then.
    // Its bytes run from `offset` through the frags between, with the
    // variable parts that layout adds to them.
    struct frag *end_frag = nullptr;
    uint32_t end_offset = 0;
    std::vector<std::string> messages; // messages raised on the line
};

std::deque<listing_line> lines;
listing_line *last_recorded = nullptr;
// First line recorded for each file name and number, for attaching messages.
std::unordered_map<std::string, listing_line *> first_line_index;
// Messages raised on a line before it is recorded: the reader warns about a
// line (an unterminated string, a missing final newline) while reading it.
std::unordered_map<std::string, std::vector<std::string>> early_messages;

std::string index_key(const char *file, uint32_t line) {
    std::string key(file);
    key += '\0';
    key += std::to_string(line);
    return key;
}

} // namespace

void listing_record_lines(std::string_view raw, const char *file, uint32_t first_line) {
    uint32_t number = first_line;
    while (!raw.empty()) {
        size_t end = raw.find('\n');
        std::string_view piece = raw.substr(0, end);
        if (!piece.empty() && piece.back() == '\r')
            piece.remove_suffix(1);
        listing_line &l = lines.emplace_back();
        l.text.assign(piece);
        l.file = file;
        l.line = number++;
        l.frag = current_frag;
        l.offset = current_frag->fixed_size;
        std::string key = index_key(file, l.line);
        if (!early_messages.empty()) {
            auto early = early_messages.find(key);
            if (early != early_messages.end()) {
                l.messages = std::move(early->second);
                early_messages.erase(early);
            }
        }
        first_line_index.emplace(std::move(key), &l);
        last_recorded = &l;
        if (end == std::string_view::npos)
            break;
        raw.remove_prefix(end + 1);
    }
}

void listing_close_line() {
    listing_line *l = last_recorded;
    if (!l)
        return;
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
    last_recorded = nullptr;
}

void listing_attach_message(const char *file, uint32_t line, const std::string &message) {
    std::string key = index_key(file, line);
    auto found = first_line_index.find(key);
    if (found != first_line_index.end())
        found->second->messages.push_back(message);
    else
        early_messages[key].push_back(message);
}

void listing_write() {
    FILE *out = stdout;
    if (!options.listing_file.empty()) {
        out = std::fopen(options.listing_file.c_str(), "w");
        if (!out) {
            report_error_at(nullptr, 0, "Unable to open '%s' as listing file", options.listing_file.c_str());
            return;
        }
    }
    std::vector<uint8_t> bytes;
    for (const listing_line &l : lines) {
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
        std::fprintf(out, "%05lu    ", number);
        for (uint32_t i = 0; i < n; ++i) {
            if (i > 0 && i % 4 == 0)
                std::fprintf(out, "\n%05lu    ", number);
            std::fprintf(out, "%02X", bytes[i]);
        }
        if (n > 0 && n % 4 == 0)
            std::fprintf(out, "\n%05lu    ", number);
        for (uint32_t k = 0; k < 8 - n % 4; ++k)
            std::fputs("  ", out);
        if (l.frag)
            std::fprintf(out, "%04lx", (unsigned long)(l.frag->address + l.offset));
        else
            std::fputs("     ", out);
        std::fprintf(out, "    %s\n", l.text.c_str());
        for (const std::string &message : l.messages)
            std::fprintf(out, "*****  %s\n", message.c_str());
    }
    if (symbol_table_first) {
        int defined = 0, undefined = 0;
        for (symbol *s = symbol_table_first; s; s = s->next)
            if (!symbol_is_section_symbol(s))
                ++(symbol_is_undefined(s) ? undefined : defined);
        for (int pass = 0; pass < 2; ++pass) {
            bool want_undefined = pass == 1;
            int count = want_undefined ? undefined : defined;
            const char *title = want_undefined ? "UNDEFINED SYMBOLS" : "DEFINED SYMBOLS";
            if (count == 0) {
                std::fprintf(out, "\nNO %s\n", title);
                continue;
            }
            std::fprintf(out, "\n%s:\n\n", title);
            for (symbol *s = symbol_table_first; s; s = s->next)
                if (!symbol_is_section_symbol(s) && symbol_is_undefined(s) == want_undefined)
                    std::fprintf(out, "    %08lx    %s\n", (unsigned long)symbol_resolve_value(s), s->name.c_str());
        }
    }
    if (out != stdout)
        std::fclose(out);
    else
        std::fflush(stdout);
}

void listing_release() {
    lines.clear();
    first_line_index.clear();
    early_messages.clear();
    last_recorded = nullptr;
}
