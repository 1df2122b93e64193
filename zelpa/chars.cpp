// Characters of the text. Under a UTF-8 locale a character is a valid UTF-8
// sequence, and a byte that starts none is a character of its own, shown as
// an escape and kept as it is; without one every byte is a character. Widths
// come from the C library (wcwidth). The cursor moves by cells: a character
// with the zero-width characters (combining marks) that follow it.
#include "zelpa.h"

#include <clocale>
#include <cstring>
#include <cwchar>
#include <langinfo.h>

namespace zelpa {

namespace {

bool is_continuation(unsigned char c) {
    // A UTF-8 continuation byte has the bit form 10xxxxxx.
    return (c & 0xC0) == 0x80;
}

bool is_zero_width(bool utf8, const char_info &c) {
    // Only a validly decoded non-ASCII code under UTF-8 can be zero-width, so ASCII and stray
    // bytes never join the cell before them.
    return utf8 && c.valid && c.code >= 0x80 && wcwidth(static_cast<wchar_t>(c.code)) == 0;
}

void append_hex(std::string &out, uint32_t value, int digits) {
    // Writes the low `digits` hex digits, most significant first and in upper case; 0xE9 with 2
    // digits gives "E9".
    constexpr char hex[] = "0123456789ABCDEF";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0xF];
}

} // namespace

bool locale_is_utf8() {
    // Sets LC_CTYPE from the environment as a side effect, which wcwidth depends on. The codeset
    // name must then match one of two spellings exactly.
    std::setlocale(LC_CTYPE, "");
    const char *codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

char_info decode_char(bool utf8, const char *text, size_t avail) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    unsigned char c = p[0];
    // The fallback is the lead byte alone with length 1, valid only outside UTF-8 or for ASCII.
    // Lead ranges leave out C0, C1 and F5 and above, which start no sequence.
    char_info byte_itself{1, c, !utf8 || c < 0x80};
    if (!utf8 || c < 0x80) return byte_itself;
    int length;
    uint32_t code, least;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2, code = c & 0x1F, least = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        length = 3, code = c & 0x0F, least = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        length = 4, code = c & 0x07, least = 0x10000;
    else
        return byte_itself;
    // A sequence cut short by `avail`, or broken by a non-continuation byte, yields only its lead
    // byte. The following bytes are decoded on their own later.
    if (avail < static_cast<size_t>(length)) return byte_itself;
    for (int i = 1; i < length; i++) {
        if (!is_continuation(p[i])) return byte_itself;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return byte_itself;
    // For example, C3 A9 gives code 3, then (3 << 6) | 0x29 = 0xE9, which is at least 0x80, so the
    // result is {2, 0xE9, true}.
    return {length, code, true};
}

int utf8_sequence_length(unsigned char lead) {
    // Uses the same lead ranges as decode_char but looks at no following bytes.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// 0xE9 gives C3 A9; 0x20AC gives E2 82 AC.
std::string encode_utf8(uint32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

glyph glyph_of(bool utf8, const char *text, const char_info &c, bool after_base) {
    glyph g;
    // Controls use caret notation: 0x01 becomes "^A" and 0x7F becomes "^?". Stray bytes have codes
    // of 0x80 or above, so they never reach this case.
    if (c.code < 0x20 || c.code == 0x7F) {
        g.text += '^';
        g.text += static_cast<char>(c.code ^ 0x40);
        g.width = 2;
        return g;
    }
    if (!c.valid) { // a byte that starts no UTF-8 sequence
        g.text += '<';
        append_hex(g.text, c.code, 2);
        g.text += '>';
        g.width = 4;
        return g;
    }
    if (!utf8 || c.code < 0x80) {
        g.text.assign(text, 1);
        g.width = 1;
        g.printable = true;
        return g;
    }
    int width = wcwidth(static_cast<wchar_t>(c.code));
    // wcwidth returns -1 for an unprintable code. A zero-width mark is shown as it is only when a
    // base character precedes it.
    if (width > 0 || (width == 0 && after_base)) {
        g.text.assign(text, static_cast<size_t>(c.length));
        g.width = width;
        g.printable = true;
        return g;
    }
    // Not printable, or a combining mark with nothing to combine with.
    g.text += "<U+";
    // An unattached U+0301 shows as "<U+0301>", 8 columns wide; codes above U+FFFF use six digits
    // and take 10 columns.
    append_hex(g.text, c.code, c.code > 0xFFFF ? 6 : 4);
    g.text += '>';
    g.width = static_cast<int>(g.text.size());
    return g;
}

// Gives the same widths and printable results as glyph_of without building the text. The two must
// stay in step, because advance_column computes cursor columns with this function while vttext
// draws with glyph_of.
int glyph_width(bool utf8, const char_info &c, bool after_base, bool &printable) {
    printable = false;
    if (c.code < 0x20 || c.code == 0x7F) return 2;
    if (!c.valid) return 4;
    printable = true;
    if (!utf8 || c.code < 0x80) return 1;
    int width = wcwidth(static_cast<wchar_t>(c.code));
    if (width > 0 || (width == 0 && after_base)) return width;
    printable = false;
    return c.code > 0xFFFF ? 10 : 8; // <U+XXXX> or <U+XXXXXX>
}

int next_cell(bool utf8, const char *text, int used, int offset) {
    if (offset >= used) return used;
    char_info c = decode_char(utf8, text + offset, static_cast<size_t>(used - offset));
    offset += c.length;
    // After the base character, zero-width marks join the cell. A byte below 0x80 ends the cell
    // without decoding. For example, "e" followed by CC 81 (U+0301) moves offset 0 to 3.
    while (utf8 && offset < used && static_cast<unsigned char>(text[offset]) >= 0x80) {
        char_info mark = decode_char(true, text + offset, static_cast<size_t>(used - offset));
        if (!is_zero_width(true, mark)) break;
        offset += mark.length;
    }
    return offset;
}

int previous_char(bool utf8, const char *text, int offset) {
    if (offset <= 0) return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    if (!utf8 || p[offset - 1] < 0x80) return offset - 1;
    // The one lead byte whose sequence ends exactly here, else a single byte.
    for (int k = 2; k <= 4 && offset - k >= 0; k++) {
        unsigned char c = p[offset - k + 1];
        if (!is_continuation(c)) break;
        unsigned char lead = p[offset - k];
        if (is_continuation(lead)) continue;
        char_info ci = decode_char(true, text + offset - k, static_cast<size_t>(k));
        return ci.valid && ci.length == k ? offset - k : offset - 1;
    }
    return offset - 1;
}

int previous_cell(bool utf8, const char *text, int offset) {
    int start = previous_char(utf8, text, offset);
    // Steps back over zero-width marks to their base. For "e" CC 81 at offset 3, previous_char
    // gives 1, the mark there is zero-width, and the result is 0. A mark at offset 0 is a cell of
    // its own.
    while (utf8 && start > 0) {
        char_info c = decode_char(true, text + start, static_cast<size_t>(offset - start));
        if (!is_zero_width(true, c)) break;
        start = previous_char(true, text, start);
    }
    return start;
}

// Returns the column reached after the bytes from `from` to `to`, starting at col. Decoding is
// bounded by `used`, so a character that crosses `to` is still decoded whole.
int advance_column(bool utf8, const char *text, int used, int from, int to, int col) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    bool after_base = false;
    int i = from;
    while (i < to) {
        unsigned char c = p[i];
        if (c >= 0x20 && c < 0x7F) { // a run of printable ASCII, without decoding
            int run = i;
            while (run < to && p[run] >= 0x20 && p[run] < 0x7F)
                run++;
            col += run - i;
            i = run;
            after_base = true;
            continue;
        }
        if (c == '\t') {
            // Moves to the next multiple of 8: column 5 goes to 8, and column 8 goes to 16.
            col = (col | 7) + 1;
            i++;
            after_base = false;
            continue;
        }
        // A byte that starts no sequence shows as <HH>, which takes 4 columns; such a byte, like a
        // tab, gives no base for a following mark.
        if (utf8 && c >= 0x80 && utf8_sequence_length(c) == 1) { // a byte shown as <HH>
            col += 4;
            i++;
            after_base = false;
            continue;
        }
        char_info ci = decode_char(utf8, text + i, static_cast<size_t>(used - i));
        bool printable;
        col += glyph_width(utf8, ci, after_base, printable);
        after_base = printable;
        i += ci.length;
    }
    return col;
}

int text_width(bool utf8, const std::string &text) {
    // Tab stops count from the start of the string.
    return advance_column(utf8, text.data(), static_cast<int>(text.size()), 0,
                          static_cast<int>(text.size()), 0);
}

size_t cut_to_characters(bool utf8, const std::string &text, size_t limit) {
    // Returns the byte count, at most `limit`, that ends on a character boundary. With limit 127
    // and a 3-byte character at bytes 125 to 127, the result is 125.
    if (text.size() <= limit) return text.size();
    size_t end = 0;
    while (end < limit) {
        char_info c = decode_char(utf8, text.data() + end, text.size() - end);
        if (end + static_cast<size_t>(c.length) > limit) break;
        end += static_cast<size_t>(c.length);
    }
    return end;
}

} // namespace zelpa
