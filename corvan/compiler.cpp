// The one pass: name table, code image, declarations, functions, statements,
// conditions, expressions and operands, straight into 16-bit i386 code.
// Every value lives in AX; binary operators keep their first operand on the stack.

#include "corvan.h"

#include <initializer_list>
#include <string>

namespace corvan {

namespace {

// Keywords and operators whose slots no declaration may take.
constexpr uint16_t reserved_hashes[] = {
    HASH_INT,       HASH_ASM,         HASH_WHILE,       HASH_IF,          HASH_DEREF,
    HASH_COMMA,     HASH_OPEN_PAREN,  HASH_CLOSE_PAREN, HASH_OPEN_BRACE,  HASH_CLOSE_BRACE,
    HASH_SEMICOLON, HASH_ASSIGN,      HASH_AMPERSAND,   HASH_PLUS,        HASH_MINUS,
    HASH_STAR,      HASH_CARET,       HASH_SHIFT_LEFT,  HASH_SHIFT_RIGHT, HASH_EQUAL,
    HASH_NOT_EQUAL, HASH_LESS,        HASH_GREATER,     HASH_LESS_EQUAL,  HASH_GREATER_EQUAL,
    HASH_BAR,       5,
};

// Code run after both operands, the first in AX and the second in CX.
struct operator_entry {
    uint16_t hash;
    uint8_t size;
    uint8_t bytes[8];
};

// cmp ax, cx; mov ax, 0; setCC al
#define COMPARE(cc) 8, {0x39, 0xC8, 0xB8, 0x00, 0x00, 0x0F, cc, 0xC0}

constexpr operator_entry operator_table[] = {
    {HASH_PLUS, 2, {0x03, 0xC1}},        // add ax, cx
    {HASH_MINUS, 2, {0x2B, 0xC1}},       // sub ax, cx
    {HASH_STAR, 2, {0xF7, 0xE1}},        // mul cx
    {HASH_AMPERSAND, 2, {0x23, 0xC1}},   // and ax, cx
    {HASH_BAR, 2, {0x0B, 0xC1}},         // or ax, cx
    {HASH_CARET, 2, {0x33, 0xC1}},       // xor ax, cx
    {HASH_SHIFT_LEFT, 2, {0xD3, 0xE0}},  // shl ax, cl
    {HASH_SHIFT_RIGHT, 2, {0xD3, 0xF8}}, // sar ax, cl
    {HASH_EQUAL, COMPARE(0x94)},         // sete
    {HASH_NOT_EQUAL, COMPARE(0x95)},     // setne
    {HASH_LESS, COMPARE(0x9C)},          // setl
    {HASH_GREATER, COMPARE(0x9F)},       // setg
    {HASH_LESS_EQUAL, COMPARE(0x9E)},    // setle
    {HASH_GREATER_EQUAL, COMPARE(0x9D)}, // setge
};

#undef COMPARE

const operator_entry *find_operator(uint16_t hash) {
    for (const operator_entry &op : operator_table)
        if (op.hash == hash) return &op;
    return nullptr;
}

constexpr size_t START_CALL_FIELD = 10; // distance of the start-up code's call to _start

uint16_t slot_of(uint16_t hash) { return hash & (NAME_SLOTS - 1); }
uint16_t address_of(uint16_t hash) { return static_cast<uint16_t>(hash * 2); }

// Reports an error found at a token: "FILE:LINE: at 'TOKEN': text".
void report_at(compiler &c, const std::string &token_text, int line, const std::string &text) {
    std::fprintf(c.messages, "%s:%d: at '%s': %s\n", c.in.name.c_str(), line, token_text.c_str(),
                 text.c_str());
}

void report(compiler &c, const std::string &text) {
    report_at(c, c.current.text, c.current.line, text);
}

bool next(compiler &c) {
    if (reader_next_token(c.in, c.current)) return true;
    // The end of a source is named after the last token read, where the
    // unfinished construct shows.
    if (c.current.text.empty())
        std::fprintf(c.messages, "%s:1: at end of file: not supposed to reach EOF\n", c.in.name.c_str());
    else
        std::fprintf(c.messages, "%s:%d: at end of file after '%s': not supposed to reach EOF\n",
                     c.in.name.c_str(), c.current.line, c.current.text.c_str());
    return false;
}

bool emit(compiler &c, std::initializer_list<uint8_t> bytes) {
    if (c.length + bytes.size() > COM_IMAGE_LIMIT) {
        report(c, "program too large: a COM file holds at most " + std::to_string(COM_IMAGE_LIMIT) +
                      " bytes");
        return false;
    }
    for (uint8_t b : bytes) c.image[c.length++] = b;
    return true;
}

bool emit_word(compiler &c, uint16_t word) {
    return emit(c, {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
}

// Opcode bytes followed by a little-endian word.
bool emit_with_word(compiler &c, std::initializer_list<uint8_t> opcode, uint16_t word) {
    return emit(c, opcode) && emit_word(c, word);
}

void patch_word(compiler &c, size_t at, uint16_t word) {
    c.image[at] = static_cast<uint8_t>(word);
    c.image[at + 1] = static_cast<uint8_t>(word >> 8);
}

// Fills a 16-bit relative field so that the jump or call lands on target.
void patch_distance(compiler &c, size_t field, size_t target) {
    patch_word(c, field, static_cast<uint16_t>(target - (field + 2)));
}

bool enter_nesting(compiler &c) {
    if (++c.depth <= NESTING_LIMIT) return true;
    report(c, "nesting deeper than " + std::to_string(NESTING_LIMIT) + " levels");
    return false;
}

// Claims the slot of a name being declared; a slot already in use is fatal.
bool claim_slot(compiler &c, uint16_t slot, uint16_t value) {
    if (c.names[slot] != SLOT_FREE) {
        report(c, "duplicate name (or at least, hash clash)");
        std::fputs("variables and functions now share the same namespace\n"
                   "run with debug on to figure out which names hashed\n"
                   "to the same value\n",
                   c.messages);
        return false;
    }
    c.names[slot] = value;
    return true;
}

bool expression(compiler &c);

// Compiles the operand on the current token and reads the token after it.
bool operand(compiler &c) {
    uint16_t hash = c.current.hash;
    if (hash == HASH_DEREF) { // mov si, [name]; mov ax, [si]
        if (!next(c) || !emit_with_word(c, {0x8B, 0x36}, address_of(c.current.hash)) ||
            !emit(c, {0x8B, 0x04}))
            return false;
    } else if (hash == HASH_OPEN_PAREN) {
        if (!enter_nesting(c) || !expression(c)) return false;
        c.depth--; // the token after the inner expression, the ')', is skipped below
    } else if (hash == HASH_AMPERSAND) { // lea ax, [name]
        if (!next(c) || !emit_with_word(c, {0x8D, 0x06}, address_of(c.current.hash)))
            return false;
    } else if (c.current.number) { // mov ax, value
        if (!emit_with_word(c, {0xB8}, hash)) return false;
    } else if (!emit_with_word(c, {0x8B, 0x06}, address_of(hash))) { // mov ax, [name]
        return false;
    }
    return next(c);
}

// Reads and compiles an expression; the token after it stays current.
bool expression(compiler &c) {
    if (!next(c) || !operand(c)) return false;
    const operator_entry *op = find_operator(c.current.hash);
    if (!op) return true;
    if (!emit(c, {0x50}) || !next(c) || !operand(c)) return false; // push ax
    if (!emit(c, {0x59, 0x91})) return false;                       // pop cx; xchg cx, ax
    for (uint8_t i = 0; i < op->size; i++)
        if (!emit(c, {op->bytes[i]})) return false;
    return true;
}

bool statement_list(compiler &c, int pending);

// The condition of if( and while( and the body it guards. Leaves in
// jump_field the distance field of the jump taken when the condition is 0.
bool condition(compiler &c, size_t &jump_field) {
    // The token ending the expression opens the body, whatever it is.
    if (!expression(c)) return false;
    if (!emit(c, {0x85, 0xC0, 0x0F, 0x84, 0x00, 0x00})) return false; // test ax, ax; je
    jump_field = c.length - 2;
    if (!enter_nesting(c) || !statement_list(c, 1)) return false;
    c.depth--;
    return true;
}

bool call(compiler &c) {
    uint16_t slot = slot_of(c.current.hash);
    if (!emit(c, {0xE8, 0x00, 0x00})) return false;
    size_t field = c.length - 2;
    if (c.function_defined[slot]) {
        patch_distance(c, field, c.names[slot]);
        return true;
    }
    // Only a function's first unresolved call is named in the message.
    bool first = c.first_forward_call[slot] < 0;
    c.forward_calls.push_back({slot, static_cast<uint16_t>(field), c.current.line,
                               c.first_forward_call[slot], first ? c.current.text : ""});
    c.first_forward_call[slot] = static_cast<int32_t>(c.forward_calls.size() - 1);
    return true;
}

// name = expression ; or *(int*) name = expression ;
bool assignment(compiler &c) {
    bool through_pointer = c.current.hash == HASH_DEREF;
    if (through_pointer && !next(c)) return false;
    uint16_t address = address_of(c.current.hash);
    if (!next(c) || !expression(c)) return false; // the '=' is not looked at
    if (through_pointer) // mov si, [pointer]; mov [si], ax
        return emit_with_word(c, {0x8B, 0x36}, address) && emit(c, {0x89, 0x04});
    return emit_with_word(c, {0x89, 0x06}, address); // mov [name], ax
}

// Compiles statements up to the closing '}'. pending tells how many of the
// two tokens read at the top of a statement (the separator that ended the
// previous construct, then the statement's first token) are already read.
bool statement_list(compiler &c, int pending) {
    while (true) {
        size_t start = c.length;
        for (; pending < 2; pending++)
            if (!next(c)) return false;
        uint16_t hash = c.current.hash;
        if (hash == HASH_CLOSE_BRACE) return true;
        if (c.current.call) {
            if (!call(c)) return false;
            pending = 0;
        } else if (hash == HASH_ASM) { // the number's low byte, as it stands
            if (!next(c) || !emit(c, {static_cast<uint8_t>(c.current.hash)})) return false;
            pending = 0;
        } else if (hash == HASH_IF) {
            size_t jump_field;
            if (!condition(c, jump_field)) return false;
            patch_distance(c, jump_field, c.length);
            pending = 1;
        } else if (hash == HASH_WHILE) {
            size_t jump_field;
            if (!condition(c, jump_field) || !emit(c, {0xE9, 0x00, 0x00})) return false;
            patch_distance(c, c.length - 2, start); // jmp back to the test
            patch_distance(c, jump_field, c.length);
            pending = 1;
        } else {
            if (!assignment(c) || !next(c)) return false;
            pending = 2;
        }
    }
}

void define_function(compiler &c, uint16_t slot) {
    c.function_defined[slot] = true;
    for (int32_t i = c.first_forward_call[slot]; i >= 0; i = c.forward_calls[i].next)
        patch_distance(c, c.forward_calls[i].site, c.length);
    c.first_forward_call[slot] = -1;
}

// Reports every function called but never defined, once each.
bool check_forward_calls(compiler &c) {
    bool complete = true;
    for (const forward_call &call : c.forward_calls) {
        if (c.first_forward_call[call.slot] < 0) continue;
        report_at(c, call.name, call.line, "function is never defined");
        c.first_forward_call[call.slot] = -1; // reported
        complete = false;
    }
    return complete;
}

void lay_down_start_up_code(compiler &c) {
    const uint16_t exit_code = address_of(HASH_RET);
    const uint8_t start_up[START_UP_SIZE] = {
        0x90,                                             // nop
        0x8C, 0xDA,                                       // mov dx, ds
        0x81, 0xC2, 0x00, 0x10,                           // add dx, 1000h
        0x8E, 0xDA,                                       // mov ds, dx
        0xE8, 0x00, 0x00,                                 // call _start
        0xB8, 0x03, 0x4C,                                 // mov ax, 4C03h
        0xA0, static_cast<uint8_t>(exit_code), static_cast<uint8_t>(exit_code >> 8), // mov al, [ret]
        0xCD, 0x21,                                       // int 21h
        0xC3,                                             // ret
    };
    for (size_t i = 0; i < START_UP_SIZE; i++) c.image[i] = start_up[i];
    c.length = START_UP_SIZE;
}

} // namespace

bool compiler_allocate(compiler &c) {
    c.names.reset(static_cast<uint16_t *>(std::calloc(NAME_SLOTS, sizeof(uint16_t))));
    c.image.reset(static_cast<uint8_t *>(std::calloc(0x10000, 1)));
    if (!c.names || !c.image) {
        std::fputs("insufficient memory\n", c.messages);
        return false;
    }
    c.function_defined.assign(NAME_SLOTS, false);
    c.first_forward_call.assign(NAME_SLOTS, -1);
    return true;
}

int compile_program(compiler &c) {
    for (uint16_t hash : reserved_hashes) c.names[slot_of(hash)] = SLOT_RESERVED;
    lay_down_start_up_code(c);
    while (true) {
        if (!next(c)) return 1;
        if (c.current.hash == HASH_INT) {
            // int name ; -- the ';' is read and not looked at
            if (!next(c) || !claim_slot(c, slot_of(c.current.hash), SLOT_VARIABLE) || !next(c))
                return 1;
            continue;
        }
        // The word before the name, normally void, is not looked at.
        if (!next(c)) return 1;
        uint16_t name = c.current.hash;
        uint16_t slot = slot_of(name);
        if (!claim_slot(c, slot, static_cast<uint16_t>(c.length))) return 1;
        define_function(c, slot);
        if (!statement_list(c, 0) || !emit(c, {0xC3})) return 1; // ret
        if (name == HASH_START) {
            patch_distance(c, START_CALL_FIELD, c.names[slot]);
            return check_forward_calls(c) ? 0 : 1;
        }
    }
}

} // namespace corvan
