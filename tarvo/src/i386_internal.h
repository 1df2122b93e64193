// The i386 back end's own records and the functions its files share: the
// lookup tables, the record of one instruction and what its encoder makes
// of it, and under one heading per file the functions that file offers the
// others (the settings of a run are in i386_settings.h). An instruction
// goes parse -> match -> encode -> emit, each a function of the record and
// the settings.
#pragma once

#include "as.h"
#include "i386_tables.h"

#include <array>

namespace tarvo {

// ===== i386_as.cpp: tables and the instruction statement =====

// The templates of one mnemonic: a run of consecutive table rows.
struct template_group {
    const char *name;                   // the mnemonic (first field: the hash table key)
    const instruction_template *first;  // first template of the run
    const instruction_template *end;    // one past its last
};

const template_group *template_group_lookup(std::string_view mnemonic);
const reg_entry *reg_entry_lookup(std::string_view name);
const reg_entry *st_register();   // `st`; st(i) is i rows further on
const reg_entry *esp_register();  // cannot be an index
const reg_entry *ss_register();
const reg_entry *ds_register();
// Maps a byte of a register name: digits and lower-case letters to
// themselves, upper-case letters to lower case, anything else to 0.
inline constexpr auto register_name_chars = [] {
    std::array<char, 256> map{};
    for (int c = '0'; c <= '9'; c++)
        map[c] = char(c);
    for (int c = 'a'; c <= 'z'; c++)
        map[c] = map[c - 'a' + 'A'] = char(c);
    return map;
}();
inline char register_name_char(char c) {
    return register_name_chars[uint8_t(c)];
}
// Row of a register in the register table (the number of EXPR_REGISTER).
int32_t register_row(const reg_entry *r);
// The value of a register inside an expression: EXPR_REGISTER, or
// EXPR_ILLEGAL for a register that may not be used here.
void register_expression(const reg_entry *r, expr *e);

inline bool is_rip(const reg_entry *r) {
    return r->number == -1 && (r->type & OT_REG_REX64);
}

inline bool fits_int8(int64_t v) {
    return v >= -128 && v <= 127;
}

bool operand_type_check(assembly &as, uint64_t type, operand_group group);
// Bit 1: the template fits the code mode; bit 0: the CPU has what it needs.
int cpu_flags_check(const machine_settings &settings, const instruction_template *t);
bool register_usable(const machine_settings &settings, const reg_entry *r);
const char *arch_name_for_messages(const machine_settings &settings); // the -march CPU, or "ALL"

// Suffix letters; the extended size of Intel keywords (far pointer, 80 bits) is 'x'.
inline constexpr char SUFFIX_EXTENDED = 'x';

inline constexpr uint32_t OPERAND_PCREL = 1; // per-operand flag: rip-relative displacement

// Prefix slots in emission order.
enum prefix_slot { PREFIX_WAIT, PREFIX_SEGMENT, PREFIX_ADDRESS, PREFIX_OPERAND, PREFIX_REPEAT, PREFIX_LOCK,
                   PREFIX_REX, PREFIX_SLOTS };

inline constexpr uint32_t REX_B = 1, REX_X = 2, REX_R = 4, REX_W = 8, REX_NEEDED = 0x40;

// One instruction statement, from its parse to its encoding.
struct instruction_record {
    const template_group *group = nullptr; // templates of the mnemonic
    instruction_template tm{};             // copy of the chosen template, adjusted for this instruction
    char suffix = 0;                       // 0, 'b', 'w', 'l', 's', 'q' or SUFFIX_EXTENDED

    uint32_t operands = 0;       // operands parsed so far (0-3)
    uint32_t reg_operands = 0;   // how many are registers
    uint32_t disp_operands = 0;  // how many carry a displacement
    uint32_t mem_operands = 0;   // how many are memory references (0-2)
    uint64_t types[3] = {};      // operand type of each operand
    const reg_entry *regs[3] = {};  // register of each register operand
    expr *imms[3] = {};          // expression of each immediate operand
    expr *disps[3] = {};         // expression of each displacement
    uint32_t flags[3] = {};      // OPERAND_PCREL

    const reg_entry *base_reg = nullptr;
    const reg_entry *index_reg = nullptr;
    uint32_t log2_scale = 0;
    const reg_entry *segments[2] = {}; // override of the first and second memory operand

    uint8_t prefix[PREFIX_SLOTS] = {}; // one byte per slot, 0 when empty
    uint32_t prefixes = 0;             // number of prefixes added
    uint32_t rex = 0;                  // REX_ bits gathered while encoding
    const char *repeat_prefix = nullptr; // mnemonic of a repeat prefix, for one message
    bool operand_prefix_written = false; // the 0x66 of the slot was written (data16) before the mnemonic
    uint32_t extra_operand_prefixes = 0; // further 0x66 bytes of a padding nop, emitted first

    struct { uint32_t mode, reg, rm; } modrm{};
    struct { uint32_t base, index, scale; } sib{};

    expr expression_pool[6];     // slots for immediates and displacements (two per operand at most)
    uint32_t expressions_used = 0;

    bool forced_short = false;   // Intel `short`: the jump never grows
    bool far_jump_immediates = false; // Intel `seg:offset` jump target split into two immediates
};

// A field of an encoded instruction whose value is not known yet.
struct instruction_fixup {
    uint32_t offset = 0;          // in the instruction's bytes
    uint32_t size = 0;
    const expr *value = nullptr;  // the operand's expression (in the instruction record)
    bool pcrel = false;
    bool is_signed = false;       // range-checked as signed
    bool jump_target = false;     // a direct target: a constant counts from the field itself
    uint32_t reloc = 0;           // the relocation the field needs; 0: the one its expression names
};

// What the encoder makes of an instruction: its bytes and the fix-ups of
// their unknown fields; a jump that may grow ends its bytes with the opcode
// and leaves the rest to a variable part of the frag (relaxed at layout).
struct encoded_instruction {
    uint8_t bytes[32] = {};
    uint32_t size = 0;
    instruction_fixup fixups[3];
    uint32_t fixup_count = 0;
    bool relaxable = false;       // a variable part follows the opcode (the last byte)
    uint32_t relax_state = 0;     // its first relax state
    const expr *target = nullptr; // its target
};

// The next free expression slot of the instruction (cleared).
expr *new_expression(assembly &as, instruction_record &insn);
// 16 or 32: the address size after a 0x67 prefix; 64 in 64-bit mode.
int effective_address_size(const machine_settings &settings, const instruction_record &insn);
// 16 or 32 (or 64 in 64-bit mode): the operand size after a 0x66 prefix.
int effective_operand_size(const machine_settings &settings, const instruction_record &insn);
// x87 class of a mnemonic: 0 not x87, 1 floating, 2 integer, 3 control.
int x87_class(const char *mnemonic);

// ===== i386_operands.cpp: operand splitting, registers, AT&T operands =====

// Splits the operand text and parses every operand; 0 on success, 1 after an error.
int parse_operands(assembly &as, instruction_record &insn, char *text);
// A register at `text` (with `%`, or without when naked registers are
// allowed): the entry, &i386_bad_register after its error, or null; *end is
// set behind the register.
const reg_entry *parse_register(assembly &as, char *text, char **end);
// The register named at `text` as parse_register reads it, before the check
// that the mode allows it (register_usable) and without a message; null
// when none is named there.
const reg_entry *find_register(const machine_settings &settings, char *text, char **end);
int parse_att_operand(assembly &as, instruction_record &insn, char *text);
// False, after the message, when three operands are there already.
bool operand_slot_free(assembly &as, const instruction_record &insn);
// Shared by both syntaxes: an immediate operand from a parsed expression; the
// text is the one after `$` (or the whole Intel operand) for messages.
int finish_immediate(assembly &as, instruction_record &insn, expr *e, section *sec, const char *text);
// Shared by both syntaxes: the displacement of the current memory operand.
int finish_displacement(assembly &as, instruction_record &insn, expr *e, section *sec, const char *text);
// Checks base and index against the address size; false when invalid.
bool base_index_valid(const machine_settings &settings, const instruction_record &insn);
// Displacement type of the current operand before matching.
uint64_t displacement_type(const machine_settings &settings, const instruction_record &insn, uint64_t operand_type);
// False (with a message) when a constant displacement of 64-bit code fits
// neither 32 bits nor the 64-bit address of an accumulator move.
bool refine_displacements(assembly &as, instruction_record &insn);

// ===== i386_match.cpp: mnemonic, template matching and suffix =====

// Reads prefixes and the mnemonic; the text after the mnemonic, or null.
char *parse_mnemonic(assembly &as, instruction_record &insn, char *text);
void refine_immediates(const machine_settings &settings, instruction_record &insn);
int match_template(assembly &as, instruction_record &insn);
int process_suffix(assembly &as, instruction_record &insn);
int finalize_imm(assembly &as, instruction_record &insn);

// ===== i386_encode.cpp: prefixes, ModRM and the bytes of an instruction =====

// 0 on failure (message given), 1, or 2 for a repeat prefix.
int add_prefix(assembly &as, instruction_record &insn, uint8_t byte);
// The matched instruction's bytes and fix-ups; false after an error.
bool encode_instruction(assembly &as, instruction_record &insn, encoded_instruction &out);
// Appends the encoded instruction to the current frag with its fix-ups,
// closing the frag with a variable part for a relaxable jump.
void emit_instruction(assembly &as, const encoded_instruction &encoded);
int64_t convert_number_to_size(assembly &as, int64_t value, uint32_t size);

// ===== i386_jumps.cpp: jumps and branch relaxation =====

// The encodings of jumps: relaxable short/near jumps, calls and
// byte-displacement jumps with a full field, far jumps with immediates.
void encode_branch(assembly &as, const instruction_record &insn, encoded_instruction &out);
void encode_jump(assembly &as, const instruction_record &insn, encoded_instruction &out);
void encode_far_jump(assembly &as, const instruction_record &insn, encoded_instruction &out);

// ===== i386_intel.cpp: Intel-syntax operands =====

int parse_intel_operand(assembly &as, instruction_record &insn, char *text);
// Expression hooks while Intel syntax is on (see i386_as.h for their contracts).
int intel_operator(char **cursor, const char *name, char *end_char, int mode);
int intel_parse_name(assembly &as, char **cursor, expr *e, const char *name);
void intel_bracket_operand(assembly &as, char **cursor, expr *e);
section *intel_data_expression(assembly &as, char **cursor, expr *e);

} // namespace tarvo
