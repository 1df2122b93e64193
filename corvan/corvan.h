// corvan: one-pass compiler of a tiny C subset into DOS .COM images.
// The records of each stage, grouped under the file that owns them, and that
// file's public functions. Names are never kept as text: a token is its hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvan {

// ---- reader.cpp: characters, tokens and the name hash ----------------------

// Hashes of the keywords and operators. Any token with one of these hashes
// acts as the keyword, whatever its spelling.
enum : uint16_t {
    HASH_INT = 0x18F4,         // int
    HASH_ASM = 0x15FF,         // asm
    HASH_WHILE = 0xDA02,       // while(
    HASH_IF = 0x1858,          // if(
    HASH_DEREF = 0xFC8D,       // *(int*)
    HASH_START = 0x50D9,       // _start()
    HASH_COMMENT_END = 0xFFC3, // */
    HASH_COMMA = 0xFFFC,       // ,
    HASH_RET = 0x1C1E,         // ret, whose low byte is the exit code
    HASH_OPEN_PAREN = 0xFFF8,  // (
    HASH_CLOSE_PAREN = 0xFFF9, // )
    HASH_OPEN_BRACE = 0x004B,  // {
    HASH_CLOSE_BRACE = 0x004D, // }
    HASH_SEMICOLON = 0x000B,   // ;
    HASH_ASSIGN = 0x000D,      // =
    HASH_AMPERSAND = 0xFFF6,   // & (address of, and bitwise and)
    HASH_PLUS = 0xFFFB,        // +
    HASH_MINUS = 0xFFFD,       // -
    HASH_STAR = 0xFFFA,        // *
    HASH_CARET = 0x002E,       // ^
    HASH_SHIFT_LEFT = 0x0084,  // <<
    HASH_SHIFT_RIGHT = 0x009A, // >>
    HASH_EQUAL = 0x008F,       // ==
    HASH_NOT_EQUAL = 0xFF77,   // !=
    HASH_LESS = 0x000C,        // <
    HASH_GREATER = 0x000E,     // >
    HASH_LESS_EQUAL = 0x0085,  // <=
    HASH_GREATER_EQUAL = 0x0099, // >=
    HASH_BAR = 0x004C,         // |
};

// Tokens may be of any length; messages show this much of one, then "...".
constexpr size_t TOKEN_TEXT_LIMIT = 256;

// The current token.
struct token {
    uint16_t hash = 0;     // decimal-style hash of all its characters
    uint16_t last_two = 0; // its last two characters, the next-to-last in the high byte
    bool number = false;   // its first character is a decimal digit
    bool call = false;     // it ends in "()"
    int line = 0;          // source line it starts on
    std::string text;      // its first TOKEN_TEXT_LIMIT characters, for messages
};

// The source being read, one character at a time through stdio's buffer.
struct reader {
    FILE *source = nullptr;
    std::string name;               // the source's name, for messages
    FILE *trace = nullptr;          // where the -d token trace goes; null: no trace
    bool semicolon_pending = false; // a ';' ended the last token and comes next
    int line = 1;                   // line of the next character
};

// The code a character counts with: control characters other than tab, line
// feed, form feed and carriage return count as 0 (and so separate tokens).
int character_code(unsigned char c);
uint16_t hash_text(std::string_view text);

// Reads the next token, skipping comments. False at the end of the source,
// with `t` left on the last token read or, inside a block comment, on the
// token that opened it.
bool reader_next_token(reader &r, token &t);

// ---- compiler.cpp: name table, code image, statements and expressions ------

// The largest .COM program: a 64 KB segment less the 256 bytes below 0x100.
constexpr size_t COM_IMAGE_LIMIT = 0x10000 - 0x100;
constexpr size_t NAME_SLOTS = 0x8000;
constexpr size_t START_UP_SIZE = 21;
// Nesting of bodies and parentheses; deeper sources are refused rather than
// exhausting the compiler's stack.
constexpr int NESTING_LIMIT = 1000;

// Values a name slot holds; any other value is a function's code offset.
enum : uint16_t {
    SLOT_FREE = 0,
    SLOT_RESERVED = 0xFFFF, // keyword or operator
    SLOT_VARIABLE = 0x18F4, // declared with int
};

struct free_deleter {
    void operator()(void *p) const { std::free(p); }
};

// A call compiled before its function was defined; its distance is filled in
// when the definition comes.
struct forward_call {
    uint16_t slot;    // name slot of the called function
    uint16_t site;    // image offset of the call's 16-bit distance
    int line;         // source line of the call, for the message
    int32_t next;     // next unresolved call of the same slot, or -1
    std::string name; // the call token as written, for the message
};

struct compiler {
    reader in;
    FILE *messages = stdout;                          // diagnostics
    std::unique_ptr<uint16_t[], free_deleter> names;  // NAME_SLOTS slots
    std::unique_ptr<uint8_t[], free_deleter> image;   // the .COM file from its first byte
    size_t length = 0;                                // bytes of image in use
    token current;                                    // the token being compiled
    int depth = 0;                                    // current nesting of bodies and parentheses
    std::vector<bool> function_defined;               // per slot: holds a function's offset
    std::vector<int32_t> first_forward_call;          // per slot: head of its unresolved calls
    std::vector<forward_call> forward_calls;          // every call compiled before its function
};

// Allocates the name table and the code image; prints the message and
// returns false when memory is short.
bool compiler_allocate(compiler &c);

// Compiles the source up to the end of _start. Returns 0 with the finished
// image in c.image[0, c.length), or 1 after printing why not, as
// "FILE:LINE: at 'TOKEN': text".
int compile_program(compiler &c);

} // namespace corvan
