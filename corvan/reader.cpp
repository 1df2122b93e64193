// Token reader: blank-separated words, ';' always a token of its own, line
// and block comments, and the 16-bit decimal-style hash every name becomes.

#include "corvan.h"

namespace corvan {

namespace {

constexpr uint16_t two_chars(char a, char b) {
    return static_cast<uint16_t>(static_cast<unsigned char>(a) << 8 | static_cast<unsigned char>(b));
}

constexpr int BLANK = ' ';

uint16_t hash_step(uint16_t hash, int code) {
    return static_cast<uint16_t>(hash * 10 + code - '0');
}

// The next character's code, or EOF.
int read_code(reader &r) {
    int c = getc(r.source);
    if (c == EOF) return EOF;
    if (c == '\n') r.line++;
    return character_code(static_cast<unsigned char>(c));
}

// Reads one token with no comment handling. False at the end of the source.
bool read_raw_token(reader &r, token &t, bool &ended_line) {
    int c;
    if (r.semicolon_pending) {
        r.semicolon_pending = false;
        c = ';';
    } else {
        do {
            c = read_code(r);
            if (c == EOF) return false;
        } while (c <= BLANK);
    }
    t.line = r.line;
    t.text.clear();
    t.hash = 0;
    t.last_two = 0;
    t.number = c >= '0' && c <= '9';
    ended_line = false;
    while (true) {
        if (t.text.size() < TOKEN_TEXT_LIMIT) t.text += static_cast<char>(c);
        else if (t.text.size() == TOKEN_TEXT_LIMIT) t.text += "...";
        if (r.trace) std::putc(c, r.trace);
        t.hash = hash_step(t.hash, c);
        t.last_two = static_cast<uint16_t>(t.last_two << 8 | c);
        if (c == ';') break; // a ';' is a whole token
        c = read_code(r);
        if (c == ';') {
            r.semicolon_pending = true;
            break;
        }
        if (c <= BLANK) { // also at EOF: the last token needs no blank after it
            ended_line = c == '\n';
            break;
        }
    }
    t.call = t.last_two == two_chars('(', ')');
    if (r.trace) std::fprintf(r.trace, " is hash %x\n", t.hash);
    return true;
}

void skip_line(reader &r) {
    r.semicolon_pending = false; // a ';' right after the comment token is part of it
    int c;
    do c = read_code(r);
    while (c != EOF && c != '\n');
}

} // namespace

int character_code(unsigned char c) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r') return c;
    if (c < ' ' || c == 0x7F) return 0;
    return c;
}

uint16_t hash_text(std::string_view text) {
    uint16_t hash = 0;
    for (char c : text) hash = hash_step(hash, character_code(static_cast<unsigned char>(c)));
    return hash;
}

bool reader_next_token(reader &r, token &t) {
    bool ended_line = false;
    token read;
    while (read_raw_token(r, read, ended_line)) {
        if (read.last_two == two_chars('/', '/')) {
            // The line feed that ended the comment token ends the comment too.
            if (!ended_line) skip_line(r);
            continue;
        }
        if (read.last_two == two_chars('/', '*')) {
            token opener = read;
            do
                if (!read_raw_token(r, read, ended_line)) {
                    t = std::move(opener); // the comment is never closed
                    return false;
                }
            while (read.hash != HASH_COMMENT_END);
            continue;
        }
        t = std::move(read);
        return true;
    }
    return false;
}

} // namespace corvan
