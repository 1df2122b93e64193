// Instruction encoding: the mnemonic table, operand kinds and one encoder per
// operand pattern, all emitting through emit.cpp.

#include "tamso.h"

#include <algorithm>

namespace tamso {

namespace {

// Turns one parsed line into machine code bytes. `encode_instruction` finds the mnemonic by binary
// search in a name-sorted table and dispatches on the entry's family to one encoder. Most encoders
// turn each operand text into an `operand` with `classify`, have `check_operands` report
// unreadable or extra operands, and then pick opcode bytes from the entry. A ModRM byte, with any
// displacement or address, comes from `emit_rm`. Each failure path reports through `line_error`
// and returns its result. A prefix mnemonic emits its byte and then parses and encodes the rest of
// its line recursively.
enum family {
    FAMILY_SINGLE,       // one opcode byte, no operand
    FAMILY_PREFIX,       // rep, repz, repnz, lock: may take an instruction
    FAMILY_RETURN,       // ret, ret n
    FAMILY_FIXED,        // aam: two fixed bytes
    FAMILY_TWO_OPERAND,  // add ... xchg
    FAMILY_LOAD_ADDRESS, // lea
    FAMILY_GROUP,        // inc ... idiv
    FAMILY_SHIFT,        // rol ... sar
    FAMILY_PUSH,
    FAMILY_POP,
    FAMILY_INTERRUPT,
    FAMILY_NEAR_BRANCH,  // call, jmp
    FAMILY_SHORT_BRANCH, // conditional jumps, loops
};

// The meaning of `opcode` and `second` depends on `kind`. For push and pop, `opcode` is the base
// that a word register's number is added to, and `second` is the base for a segment register. For
// ret, `opcode` is the form without an operand and `second` is the form that takes a word.
struct mnemonic_entry {
    std::string_view name;
    family kind;
    uint8_t opcode;       // register-form or relative opcode, or the only byte
    uint8_t second = 0;   // immediate opcode; short opcode of jmp; second byte of aam
    uint8_t field = 0;    // ModRM reg field of the immediate or indirect form
};

// Sorted by name for the binary search in `mnemonic_find`.
constexpr mnemonic_entry mnemonic_table[] = {
    {"aam", FAMILY_FIXED, 0xD4, 0x0A},
    {"aas", FAMILY_SINGLE, 0x3F},
    {"adc", FAMILY_TWO_OPERAND, 0x10, 0x80, 2},
    {"add", FAMILY_TWO_OPERAND, 0x00, 0x80, 0},
    {"and", FAMILY_TWO_OPERAND, 0x20, 0x80, 4},
    {"call", FAMILY_NEAR_BRANCH, 0xE8, 0, 2},
    {"cbw", FAMILY_SINGLE, 0x98},
    {"clc", FAMILY_SINGLE, 0xF8},
    {"cld", FAMILY_SINGLE, 0xFC},
    {"cli", FAMILY_SINGLE, 0xFA},
    {"cmc", FAMILY_SINGLE, 0xF5},
    {"cmp", FAMILY_TWO_OPERAND, 0x38, 0x80, 7},
    {"cmpsb", FAMILY_SINGLE, 0xA6},
    {"cmpsw", FAMILY_SINGLE, 0xA7},
    {"cwd", FAMILY_SINGLE, 0x99},
    {"daa", FAMILY_SINGLE, 0x27},
    {"das", FAMILY_SINGLE, 0x2F},
    {"dec", FAMILY_GROUP, 0xFE, 0, 1},
    {"div", FAMILY_GROUP, 0xF6, 0, 6},
    {"hlt", FAMILY_SINGLE, 0xF4},
    {"idiv", FAMILY_GROUP, 0xF6, 0, 7},
    {"imul", FAMILY_GROUP, 0xF6, 0, 5},
    {"inc", FAMILY_GROUP, 0xFE, 0, 0},
    {"int", FAMILY_INTERRUPT, 0xCD},
    {"into", FAMILY_SINGLE, 0xCE},
    {"iret", FAMILY_SINGLE, 0xCF},
    {"ja", FAMILY_SHORT_BRANCH, 0x77},
    {"jae", FAMILY_SHORT_BRANCH, 0x73},
    {"jb", FAMILY_SHORT_BRANCH, 0x72},
    {"jbe", FAMILY_SHORT_BRANCH, 0x76},
    {"jc", FAMILY_SHORT_BRANCH, 0x72},
    {"jcxz", FAMILY_SHORT_BRANCH, 0xE3},
    {"je", FAMILY_SHORT_BRANCH, 0x74},
    {"jg", FAMILY_SHORT_BRANCH, 0x7F},
    {"jge", FAMILY_SHORT_BRANCH, 0x7D},
    {"jl", FAMILY_SHORT_BRANCH, 0x7C},
    {"jle", FAMILY_SHORT_BRANCH, 0x7E},
    {"jmp", FAMILY_NEAR_BRANCH, 0xE9, 0xEB, 4},
    {"jmps", FAMILY_SHORT_BRANCH, 0xEB},
    {"jnc", FAMILY_SHORT_BRANCH, 0x73},
    {"jne", FAMILY_SHORT_BRANCH, 0x75},
    {"jno", FAMILY_SHORT_BRANCH, 0x71},
    {"jnp", FAMILY_SHORT_BRANCH, 0x7B},
    {"jns", FAMILY_SHORT_BRANCH, 0x79},
    {"jnz", FAMILY_SHORT_BRANCH, 0x75},
    {"jo", FAMILY_SHORT_BRANCH, 0x70},
    {"jp", FAMILY_SHORT_BRANCH, 0x7A},
    {"js", FAMILY_SHORT_BRANCH, 0x78},
    {"jz", FAMILY_SHORT_BRANCH, 0x74},
    {"lahf", FAMILY_SINGLE, 0x9F},
    {"lea", FAMILY_LOAD_ADDRESS, 0x8D},
    {"lock", FAMILY_PREFIX, 0xF0},
    {"lodsb", FAMILY_SINGLE, 0xAC},
    {"lodsw", FAMILY_SINGLE, 0xAD},
    {"loop", FAMILY_SHORT_BRANCH, 0xE2},
    {"loopnz", FAMILY_SHORT_BRANCH, 0xE0},
    {"loopz", FAMILY_SHORT_BRANCH, 0xE1},
    {"mov", FAMILY_TWO_OPERAND, 0x88, 0xC6, 0},
    {"movsb", FAMILY_SINGLE, 0xA4},
    {"movsw", FAMILY_SINGLE, 0xA5},
    {"mul", FAMILY_GROUP, 0xF6, 0, 4},
    {"neg", FAMILY_GROUP, 0xF6, 0, 3},
    {"nop", FAMILY_SINGLE, 0x90},
    {"not", FAMILY_GROUP, 0xF6, 0, 2},
    {"or", FAMILY_TWO_OPERAND, 0x08, 0x80, 1},
    {"pop", FAMILY_POP, 0x58, 0x07},
    {"popf", FAMILY_SINGLE, 0x9D},
    {"push", FAMILY_PUSH, 0x50, 0x06},
    {"pushf", FAMILY_SINGLE, 0x9C},
    {"rcl", FAMILY_SHIFT, 0, 0, 2},
    {"rcr", FAMILY_SHIFT, 0, 0, 3},
    {"rep", FAMILY_PREFIX, 0xF3},
    {"repnz", FAMILY_PREFIX, 0xF2},
    {"repz", FAMILY_PREFIX, 0xF3},
    {"ret", FAMILY_RETURN, 0xC3, 0xC2},
    {"rol", FAMILY_SHIFT, 0, 0, 0},
    {"ror", FAMILY_SHIFT, 0, 0, 1},
    {"sahf", FAMILY_SINGLE, 0x9E},
    {"sal", FAMILY_SHIFT, 0, 0, 4},
    {"sar", FAMILY_SHIFT, 0, 0, 7},
    {"sbb", FAMILY_TWO_OPERAND, 0x18, 0x80, 3},
    {"scasb", FAMILY_SINGLE, 0xAE},
    {"scasw", FAMILY_SINGLE, 0xAF},
    {"shl", FAMILY_SHIFT, 0, 0, 4},
    {"shr", FAMILY_SHIFT, 0, 0, 5},
    {"stc", FAMILY_SINGLE, 0xF9},
    {"std", FAMILY_SINGLE, 0xFD},
    {"sti", FAMILY_SINGLE, 0xFB},
    {"stosb", FAMILY_SINGLE, 0xAA},
    {"stosw", FAMILY_SINGLE, 0xAB},
    {"sub", FAMILY_TWO_OPERAND, 0x28, 0x80, 5},
    {"test", FAMILY_TWO_OPERAND, 0x84, 0xF6, 0},
    {"wait", FAMILY_SINGLE, 0x9B},
    {"xchg", FAMILY_TWO_OPERAND, 0x86, 0, 0},
    {"xlat", FAMILY_SINGLE, 0xD7},
    {"xor", FAMILY_TWO_OPERAND, 0x30, 0x80, 6},
};

// Checked at compile time, so an entry added out of order stops the build instead of making
// `mnemonic_find` miss names that sort after it.
static_assert(std::is_sorted(std::begin(mnemonic_table), std::end(mnemonic_table),
                             [](const mnemonic_entry &a, const mnemonic_entry &b) {
                                 return a.name < b.name;
                             }));

// Returns nullptr for an unknown name. The match is byte for byte, so "MOV" is not found.
const mnemonic_entry *mnemonic_find(std::string_view name)
{
    auto it = std::lower_bound(
        std::begin(mnemonic_table), std::end(mnemonic_table), name,
        [](const mnemonic_entry &e, std::string_view n) { return e.name < n; });
    // `lower_bound` only gives the first entry not less than the name, so an exact compare is
    // still needed. For example, "jm" lands on "jmp" and must be rejected.
    return it != std::end(mnemonic_table) && it->name == name ? it : nullptr;
}

enum operand_kind {
    OPERAND_NONE,
    OPERAND_REGISTER,         // general register, mod 11
    OPERAND_SEGMENT_REGISTER,
    OPERAND_MEMORY,           // [bx], [bp+di], [si+4] ...
    OPERAND_SYMBOL,           // direct address
    OPERAND_IMMEDIATE,
    OPERAND_DGROUP,           // the data segment's paragraph, fixed up at load time
    OPERAND_OFFSET,           // `offset name[+n]`
    OPERAND_INVALID,
};

// `classify` sets only the fields its kind uses and leaves the rest at their defaults. A register,
// for example, leaves `mod`, `rm` and `value` at 0, so `emit_rm` must switch on `kind` before
// reading them.
struct operand {
    operand_kind kind = OPERAND_NONE;
    uint8_t reg = 0;       // register number
    bool word = false;     // 16-bit register
    uint8_t mod = 0;       // memory: 0, or 1/2 with an 8/16-bit displacement
    uint8_t rm = 0;
    int32_t value = 0;     // immediate, memory displacement, or added to a symbol's address
    std::string_view name; // symbol
    const char *problem = "bad operand(s)"; // why an operand is OPERAND_INVALID
};

struct register_entry {
    std::string_view name;
    uint8_t number;
    bool word;
};

// `number` is the 3-bit encoding used in the ModRM reg and rm fields and added to opcodes such as
// 0x50 or 0xB8. al and ax share 0, and only `word` tells them apart.
constexpr register_entry general_registers[] = {
    {"ax", 0, true},  {"cx", 1, true},  {"dx", 2, true},  {"bx", 3, true},
    {"sp", 4, true},  {"bp", 5, true},  {"si", 6, true},  {"di", 7, true},
    {"al", 0, false}, {"cl", 1, false}, {"dl", 2, false}, {"bl", 3, false},
    {"ah", 4, false}, {"ch", 5, false}, {"dh", 6, false}, {"bh", 7, false},
};

// The number goes into the ModRM reg field for 0x8C and 0x8E, and times 8 into push and pop. For
// example, push ds is 0x06 + 8*3 = 0x1E.
constexpr register_entry segment_registers[] = {
    {"es", 0, true}, {"cs", 1, true}, {"ss", 2, true}, {"ds", 3, true}};

struct memory_entry {
    std::string_view text;
    uint8_t rm;
};

// Memory operands without displacement (mod 00).
constexpr memory_entry simple_memory[] = {{"[si]", 4},    {"[di]", 5},    {"[bx]", 7},
                                          {"[bx+si]", 0}, {"[bx+di]", 1}, {"[bp+si]", 2},
                                          {"[bp+di]", 3}};

// Base or index registers that take a displacement.
constexpr memory_entry based_memory[] = {{"[bx", 7}, {"[bp", 6}, {"[di", 5}, {"[si", 4}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Linear, exact, case-sensitive search over [begin, end). Returns nullptr when no name matches.
const register_entry *register_find(std::string_view text,
                                    const register_entry *begin, const register_entry *end)
{
    const register_entry *it =
        std::find_if(begin, end, [&](const register_entry &r) { return r.name == text; });
    return it == end ? nullptr : it;
}

// The message travels with the operand until `check_operands`, or an encoder, reports it.
operand invalid(const char *problem)
{
    operand op;
    op.kind = OPERAND_INVALID;
    op.problem = problem;
    return op;
}

// `offset name`, `offset name+4` or `offset name - 4`.
operand classify_offset(std::string_view text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // The name ends at the first sign or blank. For example, "buf + 4" splits into "buf" and "+
    // 4", the blanks are dropped to give "+4", and the value is 4.
    size_t end = text.find_first_of("+- \t");
    std::string_view name = text.substr(0, end);
    int32_t value = 0;
    if (end != std::string_view::npos) {
        std::string_view rest = text.substr(end);
        while (rest.front() == ' ' || rest.front() == '\t') rest.remove_prefix(1);
        std::string number_text;
        for (char c : rest)
            if (c != ' ' && c != '\t') number_text += c;
        // An explicit sign is required, so "buf 4" is rejected rather than read as buf+4.
        if (number_text.empty() || (number_text[0] != '+' && number_text[0] != '-') ||
            !number(number_text, value))
            return invalid("bad operand(s)");
        // Accepts anything that fits 16 bits, whether read as signed or unsigned.
        if (value < -32768 || value > 65535) return invalid("value too big");
    }
    // `name_problem` decides whether the name is acceptable; its message, if any, becomes the
    // operand's problem.
    if (const char *problem = name_problem(name, "bad operand(s)")) return invalid(problem);
    operand op;
    op.kind = OPERAND_OFFSET;
    op.name = name;
    op.value = value;
    return op;
}

// What kind of operand a text is, in the order the encoders test them.
operand classify(const parsed_line &line, size_t index)
{
    // The order of tests matters. Register names are tried before the name test at the end, so
    // "ax" never becomes a symbol.
    std::string_view text = line.operands[index];
    operand op;
    // An empty operand stays OPERAND_NONE with no error; the encoders decide whether an operand is
    // missing.
    if (text.empty()) return op;
    if (const register_entry *r =
            register_find(text, std::begin(general_registers), std::end(general_registers))) {
        op.kind = OPERAND_REGISTER;
        op.reg = r->number;
        op.word = r->word;
        return op;
    }
    if (const register_entry *r =
            register_find(text, std::begin(segment_registers), std::end(segment_registers))) {
        op.kind = OPERAND_SEGMENT_REGISTER;
        op.reg = r->number;
        op.word = true;
        return op;
    }
    for (const memory_entry &m : simple_memory) {
        if (m.text == text) {
            op.kind = OPERAND_MEMORY;
            op.rm = m.rm;
            return op;
        }
    }
    // mod 00 with rm 110 means a direct address, so [bp] is written as mod 01 with a zero byte
    // displacement.
    if (text == "[bp]") { // no mod 00 form: [bp+0]
        op.kind = OPERAND_MEMORY;
        op.mod = 1;
        op.rm = 6;
        return op;
    }
    for (const memory_entry &m : based_memory) {
        // "[bx+4]" is the shortest accepted form, at 6 characters, and text[3] must hold the sign.
        // "[bx+si+4]" passes this test but then fails in `number`.
        if (text.size() < 6 || !text.starts_with(m.text) || (text[3] != '+' && text[3] != '-'))
            continue;
        // The displacement runs to the closing bracket; a trailing `h` there
        // makes it hexadecimal.
        if (text.back() != ']' || !number(text.substr(3, text.size() - 4), op.value))
            return invalid("bad operand(s)");
        if (op.value < -32768 || op.value > 65535) return invalid("value too big");
        // Folding into 16 bits lets a large unsigned value use the short form. For example,
        // "[bx+65535]" becomes -1, so mod is 1 with the single byte 0xFF. "[bx+200]" stays 200 and
        // gets mod 2.
        op.value = static_cast<int16_t>(op.value);
        op.kind = OPERAND_MEMORY;
        op.rm = m.rm;
        op.mod = op.value >= -128 && op.value <= 127 ? 1 : 2;
        return op;
    }
    if (text == "DGROUP") {
        op.kind = OPERAND_DGROUP;
        return op;
    }
    // `offset` is only accepted as the second operand, and its name is in operands[2]. Anywhere
    // else it is invalid.
    if (text == "offset") return index == 1 ? classify_offset(line.operands[2]) : invalid("bad operand(s)");
    if (is_name_start(text[0])) {
        if (const char *problem = name_problem(text, "bad operand(s)")) return invalid(problem);
        op.kind = OPERAND_SYMBOL;
        op.name = text;
        // A displacement such as +2 on a symbol was split off earlier into `line.displacements`,
        // and it is added to the address.
        op.value = line.displacements[index];
        return op;
    }
    // A digit, a quote for a character literal, or a minus sign sends the text to `number`.
    // Anything else is invalid.
    if (is_digit(text[0]) || text[0] == '\'' || text[0] == '-') {
        if (!number(text, op.value)) return invalid("bad operand(s)");
        op.kind = OPERAND_IMMEDIATE;
        return op;
    }
    return invalid("bad operand(s)");
}

bool bad_operands(assembler &as) { return line_error(as, "bad operand(s)"); }

// Reports the first operand that could not be read, and refuses operands
// beyond what the instruction takes (an `offset` uses operand 3).
bool check_operands(assembler &as, const parsed_line &line, const operand *ops, size_t count)
{
    // Only the first invalid operand is reported.
    for (size_t i = 0; i < count; i++)
        if (ops[i].kind == OPERAND_INVALID) return line_error(as, ops[i].problem);
    // `offset name` occupies operands[1] and operands[2], so the third slot is allowed only in
    // that case.
    bool uses_third = count == 2 && ops[1].kind == OPERAND_OFFSET;
    // Any text beyond `count` operands is an error. For example, "inc ax, bx" classifies one
    // operand and then rejects "bx".
    for (size_t i = count; i < 3; i++)
        if (!line.operands[i].empty() && !(i == 2 && uses_third)) return bad_operands(as);
    return true;
}

// A symbol operand counts as memory because it is encoded as a direct address.
bool is_memory(const operand &op) { return op.kind == OPERAND_MEMORY || op.kind == OPERAND_SYMBOL; }

// A register whose size is not the one `word` or `byte` asks for: the
// register would decide the size and silently override what was written.
bool size_conflicts(const parsed_line &line, const operand &op)
{
    // Only registers can conflict. Memory and immediates take their size from `word`, or default
    // to byte. `word` is tested first, so with it set any byte register conflicts; otherwise
    // `byte` with a word register conflicts.
    return op.kind == OPERAND_REGISTER && (line.word ? !op.word : line.byte && op.word);
}

// For example, 255 fits a byte and 256 does not; -127 fits a byte and -128 does not. Callers
// report a misfit as "value too big".
bool immediate_fits(int32_t value, bool word)
{
    // A byte immediate takes -127..255, as the dialect always has.
    return word ? value >= -32768 && value <= 65535 : value >= -127 && value <= 255;
}

// The ModRM byte with `field` in its reg bits, and what follows it, for a
// register, memory or direct-address operand.
bool emit_rm(assembler &as, uint8_t field, const operand &op)
{
    // `field` is either an opcode extension or a register number, and it lands in bits 5..3.
    uint8_t reg_bits = static_cast<uint8_t>(field << 3);
    switch (op.kind) {
    case OPERAND_REGISTER:
    // mod 11 with the register in rm. For example, field 2 with cx gives 0xC0|0x10|1 = 0xD1.
    case OPERAND_SEGMENT_REGISTER: return emit_byte(as, static_cast<uint8_t>(0xC0 | reg_bits | op.reg));
    case OPERAND_MEMORY:
        if (!emit_byte(as, static_cast<uint8_t>(op.mod << 6 | reg_bits | op.rm))) return false;
        // The displacement width follows mod: one byte for mod 1, a word for mod 2, none for mod
        // 0.
        if (op.mod == 1) return emit_byte(as, static_cast<uint8_t>(op.value));
        if (op.mod == 2) return emit_word(as, static_cast<uint16_t>(op.value));
        return true;
    case OPERAND_SYMBOL:
        // mod 00 with rm 110 is the direct-address form, followed by the 16-bit address that
        // `emit_address` writes for the symbol.
        if (!emit_byte(as, static_cast<uint8_t>(reg_bits | 6))) return false;
        return emit_address(as, op.name, SEGMENT_DATA, op.value);
    default: return bad_operands(as);
    }
}

bool emit_opcode_rm(assembler &as, uint8_t opcode, uint8_t field, const operand &op)
{
    // Short-circuits, so no ModRM byte is written if the opcode byte fails.
    return emit_byte(as, opcode) && emit_rm(as, field, op);
}

// `mov ax, DGROUP` and the like: a zero word that the loader fills in.
bool emit_dgroup(assembler &as)
{
    if (!emit_word(as, 0)) return false;
    // The relocation points at the word just written, because `code_counter` has already moved
    // past its two bytes.
    dos_relocation_add(as, static_cast<uint16_t>(as.code_counter - 2));
    return true;
}

bool encode_two_operand(assembler &as, const parsed_line &line, const mnemonic_entry &m)
{
    operand ops[2] = {classify(line, 0), classify(line, 1)};
    if (!check_operands(as, line, ops, 2)) return false;
    const operand &dst = ops[0], &src = ops[1];
    if (size_conflicts(line, dst) || size_conflicts(line, src)) return bad_operands(as);
    bool is_mov = m.name == "mov", is_test = m.name == "test", is_xchg = m.name == "xchg";
    // A register operand fixes the width, with the destination checked first. Only register-free
    // forms fall back to `line.word`.
    uint8_t w = dst.kind == OPERAND_REGISTER ? dst.word : src.kind == OPERAND_REGISTER ? src.word : line.word;
    // TEST and XCHG have no reversed form: the register is in the reg field
    // whichever operand it is.
    uint8_t from_memory = static_cast<uint8_t>((is_test || is_xchg ? m.opcode : m.opcode + 2) + w);
    uint8_t to_memory = static_cast<uint8_t>(m.opcode + w);

    if (dst.kind == OPERAND_REGISTER) {
        switch (src.kind) {
        case OPERAND_SEGMENT_REGISTER:
            if (!is_mov || !dst.word) return bad_operands(as);
            // 0x8C stores a segment register. The segment's number goes in reg and the word
            // register in rm.
            return emit_byte(as, 0x8C) && emit_rm(as, src.reg, dst);
        case OPERAND_REGISTER:
            if (src.word != dst.word) return bad_operands(as);
            // Register to register uses the store form with the source in reg. For example, "mov
            // ax, bx" is 0x89 followed by 0xC0|3<<3|0 = 0xD8.
            return emit_byte(as, to_memory) && emit_rm(as, src.reg, dst);
        case OPERAND_DGROUP:
            if (is_xchg || !dst.word) return bad_operands(as);
            // The loader relocation is refused while assembling into the data segment.
            if (as.segment == SEGMENT_DATA) return line_error(as, "relocatable field in data segment");
            if (is_mov) return emit_byte(as, static_cast<uint8_t>(0xB8 + dst.reg)) && emit_dgroup(as);
            // For example, "add ax, DGROUP" is 0x81 with ModRM 0xC0 (field 0, register 0), then
            // the zero word that is filled in at load.
            return emit_opcode_rm(as, static_cast<uint8_t>(m.second + 1), m.field, dst) && emit_dgroup(as);
        case OPERAND_OFFSET:
            if (is_xchg || !dst.word) return bad_operands(as);
            if (is_mov) {
                if (!emit_byte(as, static_cast<uint8_t>(0xB8 + dst.reg))) return false;
            } else if (!emit_opcode_rm(as, static_cast<uint8_t>(m.second + 1), m.field, dst)) {
                return false;
            }
            {
                const symbol *sym = symbol_find(as, src.name);
                // The address's segment comes from the symbol if it is already known, and is
                // SEGMENT_NONE otherwise.
                return emit_address(as, src.name, sym ? sym->segment : SEGMENT_NONE, src.value);
            }
        case OPERAND_SYMBOL:
        // A memory source uses the load form with the destination register in reg.
        case OPERAND_MEMORY: return emit_opcode_rm(as, from_memory, dst.reg, src);
        case OPERAND_IMMEDIATE:
            if (is_xchg) return bad_operands(as);
            if (!immediate_fits(src.value, w)) return line_error(as, "value too big");
            if (is_mov) {
                // For example, "mov cl, 5" is 0xB1 05 and "mov cx, 5" is 0xB9 05 00.
                if (!emit_byte(as, static_cast<uint8_t>(0xB0 + 8 * w + dst.reg))) return false;
            } else if (!emit_opcode_rm(as, static_cast<uint8_t>(m.second + w), m.field, dst)) {
                return false;
            }
            // Passing `w` keeps the immediate's width matched to the w bit in the opcode.
            return emit_value(as, src.value, w);
        default: return bad_operands(as);
        }
    }
    if (dst.kind == OPERAND_SEGMENT_REGISTER) {
        if (!is_mov || src.kind != OPERAND_REGISTER || !src.word) return bad_operands(as);
        // 0x8E loads a segment register, and only from a word register.
        return emit_byte(as, 0x8E) && emit_rm(as, dst.reg, src);
    }
    if (dst.kind == OPERAND_DGROUP) return line_error(as, "DGROUP must not be an lvalue!");
    if (is_memory(dst)) {
        if (src.kind == OPERAND_REGISTER) return emit_opcode_rm(as, to_memory, src.reg, dst);
        // With no register, `w` comes from `word` alone. So "mov [bx], 300" without `word` is
        // checked as a byte and fails with "value too big".
        if (src.kind == OPERAND_IMMEDIATE && !is_xchg) {
            if (!immediate_fits(src.value, w)) return line_error(as, "value too big");
            return emit_opcode_rm(as, static_cast<uint8_t>(m.second + w), m.field, dst) &&
                   emit_value(as, src.value, w);
        }
    }
    // Reached for memory-to-memory and every other pair not handled above.
    return bad_operands(as);
}

bool encode_load_address(assembler &as, const parsed_line &line, const mnemonic_entry &m)
{
    operand ops[2] = {classify(line, 0), classify(line, 1)};
    if (!check_operands(as, line, ops, 2)) return false;
    // lea needs a word register destination and a memory or direct-address source. The register
    // goes in reg under the single opcode 0x8D.
    if (ops[0].kind != OPERAND_REGISTER || !ops[0].word || !is_memory(ops[1]))
        return bad_operands(as);
    return emit_opcode_rm(as, m.opcode, ops[0].reg, ops[1]);
}

// inc, dec, not, neg, mul, imul, div, idiv and, with their own opcode, the
// shifts: a register takes its size, memory the size `word` gives.
bool encode_group_operand(assembler &as, const parsed_line &line, uint8_t opcode, uint8_t field,
                          const operand &op)
{
    if (size_conflicts(line, op)) return bad_operands(as);
    // The register's size sets the w bit. For example, "inc cx" is 0xFF with ModRM 0xC1.
    if (op.kind == OPERAND_REGISTER) return emit_opcode_rm(as, static_cast<uint8_t>(opcode + op.word), field, op);
    // With `word` set, the opcode is 0xF7 or 0xFF; without it, the byte form 0xF6 or 0xFE.
    if (is_memory(op)) return emit_opcode_rm(as, static_cast<uint8_t>(opcode + line.word), field, op);
    return bad_operands(as);
}

bool encode_group(assembler &as, const parsed_line &line, const mnemonic_entry &m)
{
    operand op = classify(line, 0);
    if (!check_operands(as, line, &op, 1)) return false;
    return encode_group_operand(as, line, m.opcode, m.field, op);
}

bool encode_shift(assembler &as, const parsed_line &line, const mnemonic_entry &m)
{
    operand op = classify(line, 0);
    // `check_operands` is not used here because operand 2 is a shift count, not an operand
    // `classify` understands. The invalid and third-operand checks are done by hand instead.
    if (op.kind == OPERAND_INVALID) return line_error(as, op.problem);
    if (!line.operands[2].empty()) return bad_operands(as);
    std::string_view count = line.operands[1];
    // Only the literal text "1" or "cl" is accepted, so "shl ax, 2" is rejected.
    if (count != "1" && count != "cl") return bad_operands(as);
    // For example, "shr bx, cl" is 0xD3 with ModRM 0xC0|5<<3|3 = 0xEB.
    return encode_group_operand(as, line, count == "1" ? 0xD0 : 0xD2, m.field, op);
}

bool encode_stack(assembler &as, const parsed_line &line, const mnemonic_entry &m)
{
    operand op = classify(line, 0);
    if (!check_operands(as, line, &op, 1)) return false;
    // Only word registers have the short form. For example, push cx is 0x51, and push cl is
    // rejected.
    if (op.kind == OPERAND_REGISTER && op.word) return emit_byte(as, static_cast<uint8_t>(m.opcode + op.reg));
    // For example, pop ds is 0x07 + 24 = 0x1F.
    if (op.kind == OPERAND_SEGMENT_REGISTER) return emit_byte(as, static_cast<uint8_t>(m.second + 8 * op.reg));
    return bad_operands(as);
}

bool encode_interrupt(assembler &as, const parsed_line &line)
{
    operand op = classify(line, 0);
    if (!check_operands(as, line, &op, 1)) return false;
    // Only the exact text "3" gets the one-byte 0xCC form. "03" parses to the same value but is
    // encoded as 0xCD 03.
    if (line.operands[0] == "3") return emit_byte(as, 0xCC);
    // The digit test rejects character literals and negative values, so only the upper bound needs
    // checking below.
    if (op.kind != OPERAND_IMMEDIATE || !is_digit(line.operands[0][0])) return bad_operands(as);
    if (op.value > 255) return line_error(as, "value too big");
    return emit_byte(as, 0xCD) && emit_byte(as, static_cast<uint8_t>(op.value));
}

bool encode_branch(assembler &as, const parsed_line &line, const mnemonic_entry &m)
{
    std::string_view target = line.operands[0];
    operand op = classify(line, 0);
    if (!check_operands(as, line, &op, 1)) return false;
    // Short-branch mnemonics are always short. Of the near ones, only an entry with a short opcode
    // in `second` (jmp) can be made short with `line.is_short`; call has 0 there.
    bool is_short = m.kind == FAMILY_SHORT_BRANCH || (m.second && line.is_short);
    // `jmp word ptr table` jumps through the word at `table`.
    bool through_memory = op.kind == OPERAND_SYMBOL && line.word;
    // Anything that is not a plain label goes the indirect way: a register, a memory form, a
    // non-name, or a symbol read as a word.
    if (target.empty() || !is_name_start(target[0]) || is_register_name(target) || through_memory) {
        if (is_short) return line_error(as, "invalid indirect branch");
        if ((op.kind == OPERAND_REGISTER && op.word) || is_memory(op))
            return emit_opcode_rm(as, 0xFF, m.field, op);
        return bad_operands(as);
    }
    // Names that classify as something other than a symbol, such as DGROUP, cannot be branch
    // targets.
    if (op.kind != OPERAND_SYMBOL) return bad_operands(as);

    if (!emit_byte(as, is_short && m.second ? m.second : m.opcode)) return false;
    // This is the address of the displacement field, just after the opcode byte.
    uint16_t field = current_location(as);
    uint8_t flags = static_cast<uint8_t>(MARK_RELATIVE | (is_short ? MARK_SHORT : 0));
    auto v = symbol_reference(as, op.name, SEGMENT_CODE, flags, false, op.value);
    if (!v) return false;
    int size = is_short ? 1 : 2;
    // The distance is relative to the end of the instruction. For example, a near field at 0x102
    // branching to 0x200 gives 0x200-2-0x102 = 0xFC. A short field at 0x101 branching to 0x110
    // gives 0x0E.
    auto distance = static_cast<int16_t>(v->value + op.value - size - field);
    if (!is_short) return emit_word(as, static_cast<uint16_t>(distance));
    // Range is only checked when the target's value is known; an unknown target is written as is,
    // with the MARK flags recorded by `symbol_reference`.
    if (v->known && (distance < -128 || distance > 127))
        return line_error(as, "short branch out of range");
    return emit_byte(as, static_cast<uint8_t>(distance));
}

} // namespace

// Covers general and segment registers. `encode_branch` uses it to send "jmp ax" down the indirect
// path.
bool is_register_name(std::string_view text)
{
    return register_find(text, std::begin(general_registers), std::end(general_registers)) ||
           register_find(text, std::begin(segment_registers), std::end(segment_registers));
}

bool encode_instruction(assembler &as, parsed_line &line)
{
    const mnemonic_entry *m = mnemonic_find(line.mnemonic);
    // Unknown mnemonics, including ones in the wrong letter case, end here.
    if (!m) return line_error(as, "illegal instruction");
    switch (m->kind) {
    case FAMILY_SINGLE:
        if (!line.operands[0].empty()) return bad_operands(as);
        return emit_byte(as, m->opcode);
    case FAMILY_PREFIX: {
        if (!emit_byte(as, m->opcode)) return false;
        // For example, "rep movsb" emits 0xF3 and then encodes movsb from `line.prefixed` as 0xA4.
        // Recursion also lets one prefix follow another.
        if (line.prefixed.empty()) return true;
        parsed_line next;
        return parse_instruction(as, line.prefixed, next) && split_displacements(as, next) &&
               encode_instruction(as, next);
    }
    case FAMILY_RETURN: {
        // Plain ret is 0xC3. "ret 4" is 0xC2 04 00.
        if (line.operands[0].empty()) return emit_byte(as, m->opcode);
        operand op = classify(line, 0);
        if (!check_operands(as, line, &op, 1)) return false;
        if (op.kind != OPERAND_IMMEDIATE) return bad_operands(as);
        if (!immediate_fits(op.value, true)) return line_error(as, "value too big");
        return emit_byte(as, m->second) && emit_word(as, static_cast<uint16_t>(op.value));
    }
    case FAMILY_FIXED:
        if (!line.operands[0].empty()) return bad_operands(as);
        // aam emits 0xD4 0x0A and takes no operand.
        return emit_byte(as, m->opcode) && emit_byte(as, m->second);
    case FAMILY_TWO_OPERAND: return encode_two_operand(as, line, *m);
    case FAMILY_LOAD_ADDRESS: return encode_load_address(as, line, *m);
    case FAMILY_GROUP: return encode_group(as, line, *m);
    case FAMILY_SHIFT: return encode_shift(as, line, *m);
    case FAMILY_PUSH:
    case FAMILY_POP: return encode_stack(as, line, *m);
    case FAMILY_INTERRUPT: return encode_interrupt(as, line);
    case FAMILY_NEAR_BRANCH:
    case FAMILY_SHORT_BRANCH: return encode_branch(as, line, *m);
    }
    // Every family returns inside the switch, so this is reached only if `kind` holds a value
    // outside the enum.
    return line_error(as, "illegal instruction");
}

} // namespace tamso
