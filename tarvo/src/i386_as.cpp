// The i386 back end's hooks: the start of a run (settings from the
// options), the lookup tables of mnemonics and registers, the settings
// changed by directives, the instruction statement from mnemonic to bytes,
// the expression hooks of AT&T syntax, and the fix-up, number and frame hooks.
#include "i386_as.h"

#include "byte_order.h"
#include "i386_internal.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

namespace tarvo {

namespace {

constexpr const char *this_source = "src/i386_as";

// The mnemonic and register lookups: built once, before main, from the
// constant tables, then only read (by any number of runs at once).
// Names to records for the lookups of every instruction: open addressing
// over a power of two, keyed by the name's bytes packed into two words (no
// mnemonic or register name is longer), so that a lookup costs a few
// multiplications and, mostly, one comparison of two words.
constexpr size_t name_key_limit = 16;

struct name_key {
    uint64_t low = 0, high = 0; // bytes 0-7 and 8-15, zero after the name

    bool operator==(const name_key &) const = default;
};

name_key make_name_key(std::string_view name) {
    name_key key;
    for (size_t i = 0; i < name.size(); ++i)
        (i < 8 ? key.low : key.high) |= uint64_t(uint8_t(name[i])) << (8 * (i & 7));
    return key;
}

template <typename T> struct name_index {
    struct slot {
        name_key key;           // all zero: empty
        const T *item = nullptr;
    };
    std::vector<slot> slots;
    uint32_t shift = 0; // 64 less the bits of a slot number
};

template <typename T> uint32_t name_slot(const name_index<T> &index, const name_key &key) {
    return uint32_t(((key.low ^ (key.high * 0xC2B2AE3D27D4EB4Fu)) * 0x9E3779B97F4A7C15u) >> index.shift);
}

// False when the name is there already, or is empty or too long for a key.
template <typename T> bool name_index_insert(name_index<T> &index, const char *name, const T *item) {
    std::string_view text(name);
    if (text.empty() || text.size() > name_key_limit)
        return false;
    name_key key = make_name_key(text);
    uint32_t mask = uint32_t(index.slots.size() - 1);
    for (uint32_t i = name_slot(index, key);; i = (i + 1) & mask) {
        auto &s = index.slots[i];
        if (!s.item) {
            s = {key, item};
            return true;
        }
        if (s.key == key)
            return false;
    }
}

template <typename T> void name_index_size(name_index<T> &index, size_t count) {
    uint32_t bits = 6;
    while ((size_t(1) << bits) < 2 * count)
        bits++;
    index.slots.assign(size_t(1) << bits, {});
    index.shift = 64 - bits;
}

template <typename T> const T *name_index_find(const name_index<T> &index, std::string_view name) {
    if (name.empty() || name.size() > name_key_limit)
        return nullptr;
    name_key key = make_name_key(name);
    uint32_t mask = uint32_t(index.slots.size() - 1);
    for (uint32_t i = name_slot(index, key);; i = (i + 1) & mask) {
        const auto &s = index.slots[i];
        if (s.key == key)
            return s.item;
        if (!s.item)
            return nullptr;
    }
}

struct lookup_tables {
    std::vector<template_group> template_groups;
    name_index<template_group> templates_index;
    name_index<reg_entry> registers_index;
    const reg_entry *st_entry = nullptr, *esp_entry = nullptr, *ss_entry = nullptr, *ds_entry = nullptr;
    const char *failure = nullptr; // what could not be built (reported by machine_dependent_begin)
    int failure_line = 0;
};

lookup_tables build_lookup_tables() {
    lookup_tables t;
    t.template_groups.reserve(i386_template_rows.size());
    const instruction_template *row = i386_templates;
    while (row->name[0]) {
        const instruction_template *first = row;
        while (row->name[0] && std::strcmp(row->name, first->name) == 0)
            row++;
        t.template_groups.push_back({first->name, first, row});
    }
    name_index_size(t.templates_index, t.template_groups.size());
    for (const template_group &g : t.template_groups)
        if (!name_index_insert(t.templates_index, g.name, &g) && !t.failure) {
            t.failure = "error inserting into templates_hashtab";
            t.failure_line = __LINE__;
        }
    size_t registers = 0;
    for (const reg_entry *r = i386_registers; r->name[0]; r++)
        registers++;
    name_index_size(t.registers_index, registers);
    for (const reg_entry *r = i386_registers; r->name[0]; r++) {
        if ((r->type & OT_FLOAT_REG) && !(r->type & OT_FLOAT_ACC))
            continue;
        if (r->type & OT_FLOAT_REG)
            t.st_entry = r;
        if ((r->type & OT_DWORD) && r->number == 4 && !(r->type & OT_REG_REX))
            t.esp_entry = r;
        if ((r->type & OT_SREG2) && r->number == 2)
            t.ss_entry = r;
        if ((r->type & OT_SREG2) && r->number == 3)
            t.ds_entry = r;
        if (!name_index_insert(t.registers_index, r->name, r) && !t.failure) {
            t.failure = "error inserting into reg_entry_hashtab";
            t.failure_line = __LINE__;
        }
    }
    return t;
}

const lookup_tables tables = build_lookup_tables();


void handle_syntax(assembly &as, char **cursor, int intel);
void handle_code(assembly &as, char **cursor, int bits);

constexpr pseudo_op pseudo_ops[] = {
    {"att_syntax", handle_syntax, 0}, {"intel_syntax", handle_syntax, 1}, {"code16", handle_code, 16},
    {"code32", handle_code, 32},      {"code64", handle_code, 64},
};

enum option_code { OPTION_16 = 1, OPTION_32, OPTION_64, OPTION_MARCH, OPTION_MSYNTAX };

constexpr option_entry long_options[] = {
    {"-16", OPTION_16, OPTION_NO_ARGUMENT},         {"-32", OPTION_32, OPTION_NO_ARGUMENT},
    {"-64", OPTION_64, OPTION_NO_ARGUMENT},         {"march", OPTION_MARCH, OPTION_REQUIRED_ARGUMENT},
    {"msyntax", OPTION_MSYNTAX, OPTION_REQUIRED_ARGUMENT},
};

// i386 frames: the CFA is %esp + 4 at entry, the return address below it
// in column 8, saved registers at multiples of -4.
constexpr frame_conventions i386_frames = {-4, 8, 4, 4, 2};
// x86-64: slots of 8 bytes, the return address in column 16 (rip), rsp 7.
constexpr frame_conventions x86_64_frames = {-8, 16, 7, 8, 3};

// Chooses the code mode; `fatal` at start-up, where a mode the CPU lacks ends the run.
void set_code_mode(assembly &as, int bits, bool fatal) {
    machine_settings &settings = as.machine;
    uint32_t needed = bits == 64 ? CPU_LONG_MODE : bits == 32 ? CPU_386 : 0;
    if ((settings.cpu_flags & needed) != needed) {
        const char *format = bits == 64 ? "64bit mode not supported on '%s'" : "32bit mode not supported on '%s'";
        if (fatal)
            report_fatal_at(as, nullptr, 0, format, arch_name_for_messages(settings));
        report_error(as, format, arch_name_for_messages(settings));
        return;
    }
    settings.code_mode = bits;
    // Values are as wide as the addresses of 64-bit code.
    as.expressions.value_bits = bits == 64 ? 64 : 32;
    if (bits == 64)
        settings.cpu_flags = (settings.cpu_flags | CPU_64) & ~CPU_NO64;
    else
        settings.cpu_flags = (settings.cpu_flags | CPU_NO64) & ~CPU_64;
}

enum syntax_word { SYNTAX_NO_WORD, SYNTAX_PREFIX, SYNTAX_NOPREFIX };

void apply_syntax(machine_settings &settings, bool intel, syntax_word word) {
    settings.intel_syntax = intel;
    settings.naked_registers = intel ? word != SYNTAX_PREFIX : word == SYNTAX_NOPREFIX;
}

// .att_syntax and .intel_syntax with an optional "prefix" or "noprefix".
void handle_syntax(assembly &as, char **cursor, int intel) {
    syntax_word word = SYNTAX_NO_WORD;
    char *p = skip_space(*cursor);
    char *start = p;
    char saved = cut_name(&p);
    if (p != start) {
        if (strcasecmp(start, "prefix") == 0)
            word = SYNTAX_PREFIX;
        else if (strcasecmp(start, "noprefix") == 0)
            word = SYNTAX_NOPREFIX;
        else
            report_error(as, "bad argument to syntax directive");
    }
    *p = saved;
    *cursor = p;
    require_statement_end(as, cursor);
    apply_syntax(as.machine, intel != 0, word);
}

void handle_code(assembly &as, char **cursor, int bits) {
    set_code_mode(as, bits, false);
    require_statement_end(as, cursor);
}

// -march=CPU[+EXTENSION...]: every part is a CPU, an extension or a
// negative extension. False for a part that is none.
bool apply_march(machine_settings &settings, const std::string &text) {
    size_t start = 0;
    for (;;) {
        size_t plus = text.find('+', start);
        std::string part = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        if (!(start == 0 && part.empty())) {
            bool found = false;
            for (const cpu_arch_entry &e : cpu_arch_table)
                if (part == e.name) {
                    settings.cpu_flags = e.flags;
                    settings.arch_name = e.name;
                    settings.extension_text.clear();
                    found = true;
                    break;
                }
            for (const cpu_arch_entry &e : cpu_extension_table)
                if (!found && part == e.name) {
                    settings.cpu_flags |= e.flags;
                    settings.extension_text += std::string(".") + e.name;
                    found = true;
                }
            for (const cpu_arch_entry &e : cpu_negative_extension_table)
                if (!found && part == e.name) {
                    settings.cpu_flags &= ~e.flags;
                    settings.extension_text += std::string(".") + e.name;
                    found = true;
                }
            if (!found)
                return false;
        }
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    return true;
}

// The -march arguments of a run are kept as one: each given argument's
// parts after the ones before, which applies them in the same order.
void append_march(std::string &march, const char *argument) {
    if (*argument == '+')
        ++argument;
    if (!*argument)
        return;
    if (!march.empty())
        march += '+';
    march += argument;
}

// One line of names for the usage text, wrapped before a name that would
// take the names of the line past 51 characters.
void show_names(FILE *out, std::span<const cpu_arch_entry> first, std::span<const cpu_arch_entry> second,
                bool comma_after_first) {
    const char *indent = "                          ";
    std::fputs(indent, out);
    size_t used = 0;
    auto show = [&](const char *name, bool comma) {
        size_t length = std::strlen(name);
        if (used > 0 && used + length > 51) {
            std::fprintf(out, "\n%s", indent);
            used = 0;
        }
        std::fprintf(out, " %s%s", name, comma ? "," : "");
        used += 1 + length + (comma ? 1 : 0);
    };
    for (size_t i = 0; i < first.size(); i++)
        show(first[i].name, comma_after_first || i + 1 < first.size());
    for (size_t i = 0; i < second.size(); i++)
        show(second[i].name, i + 1 < second.size());
    std::fputs("\n", out);
}

// Intel syntax names the x87 subtractions and divisions with st(i) as
// destination as the processor manuals do; the templates follow the AT&T
// naming, where fsub and fsubr (fdiv and fdivr) trade places in these forms.
void intel_x87_reverse_forms(instruction_record &insn) {
    uint32_t form = insn.tm.base_opcode & 0xFFF0;
    if (form == 0xDCE0 || form == 0xDCF0 || form == 0xDEE0 || form == 0xDEF0)
        insn.tm.base_opcode ^= 8;
}

// Intel operands come in destination-first order; templates are written
// source first. Two leading immediates (far pointers) keep their order.
void reverse_intel_operands(assembly &as, instruction_record &insn) {
    if (insn.operands < 2 || std::strcmp(insn.group->name, "bound") == 0)
        return;
    if (operand_type_check(as, insn.types[0], OPERAND_IMMEDIATE) &&
        operand_type_check(as, insn.types[1], OPERAND_IMMEDIATE))
        return;
    uint32_t last = insn.operands - 1;
    std::swap(insn.types[0], insn.types[last]);
    std::swap(insn.regs[0], insn.regs[last]);
    std::swap(insn.imms[0], insn.imms[last]);
    std::swap(insn.disps[0], insn.disps[last]);
    std::swap(insn.flags[0], insn.flags[last]);
    if (insn.mem_operands == 2)
        std::swap(insn.segments[0], insn.segments[1]);
}

} // namespace

const std::span<const pseudo_op> machine_dependent_pseudo_table = pseudo_ops;
const std::span<const option_entry> machine_dependent_long_options = long_options;

const template_group *template_group_lookup(std::string_view mnemonic) {
    return name_index_find(tables.templates_index, mnemonic);
}

const reg_entry *reg_entry_lookup(std::string_view name) {
    return name_index_find(tables.registers_index, name);
}

const reg_entry *st_register() { return tables.st_entry; }
const reg_entry *esp_register() { return tables.esp_entry; }
const reg_entry *ss_register() { return tables.ss_entry; }
const reg_entry *ds_register() { return tables.ds_entry; }

int32_t register_row(const reg_entry *r) {
    return int32_t(r - i386_registers);
}

void register_expression(const reg_entry *r, expr *e) {
    *e = expr();
    if (r == &i386_bad_register) {
        e->kind = EXPR_ILLEGAL;
    } else {
        e->kind = EXPR_REGISTER;
        e->number = register_row(r);
    }
}

bool operand_type_check(assembly &as, uint64_t type, operand_group group) {
    switch (group) {
    case OPERAND_REGISTER: return (type & OT_GROUP_REGISTER) != 0;
    case OPERAND_IMMEDIATE: return (type & OT_IMM_ANY) != 0;
    case OPERAND_DISPLACEMENT: return (type & OT_DISP_ANY) != 0;
    case OPERAND_ANY_MEMORY: return (type & OT_GROUP_ANY_MEMORY) != 0;
    }
    report_internal_error(as, this_source, __LINE__, "operand_type_check invalid case");
}

int cpu_flags_check(const machine_settings &settings, const instruction_template *t) {
    int result = 0;
    if (settings.code_mode == 64 ? !(t->cpu_flags & CPU_NO64) : !(t->cpu_flags & CPU_64))
        result |= 2;
    uint32_t needed = t->cpu_flags & ~(CPU_NO64 | CPU_64);
    if (needed == 0 || (needed & settings.cpu_flags))
        result |= 1;
    return result;
}

bool register_usable(const machine_settings &settings, const reg_entry *r) {
    bool has_386 = settings.cpu_flags & CPU_386;
    if (!has_386 && (r->type & (OT_SREG3 | OT_CONTROL | OT_DEBUG | OT_DWORD)))
        return false;
    if ((r->type & OT_TEST) && (settings.code_mode == 64 || !has_386))
        return false;
    if ((r->type & OT_REG_XMM) && !(settings.cpu_flags & CPU_SSE))
        return false;
    if ((r->type & (OT_REG_REX | OT_REG_REX64 | OT_QWORD)) && settings.code_mode != 64)
        return false;
    if (r->number == -1 && (r->type & OT_SREG2) && !settings.intel_syntax)
        return false;
    return true;
}

const char *arch_name_for_messages(const machine_settings &settings) {
    return settings.arch_name.empty() ? "ALL" : settings.arch_name.c_str();
}

expr *new_expression(assembly &as, instruction_record &insn) {
    if (insn.expressions_used == std::size(insn.expression_pool))
        report_internal_error(as, this_source, __LINE__, "no expression slot left");
    expr *e = &insn.expression_pool[insn.expressions_used++];
    *e = expr();
    return e;
}

int effective_address_size(const machine_settings &settings, const instruction_record &insn) {
    if (settings.code_mode == 64)
        return insn.prefix[PREFIX_ADDRESS] ? 32 : 64;
    return (settings.code_mode == 16) != (insn.prefix[PREFIX_ADDRESS] != 0) ? 16 : 32;
}

int effective_operand_size(const machine_settings &settings, const instruction_record &insn) {
    if (settings.code_mode == 16)
        return insn.prefix[PREFIX_OPERAND] ? 32 : 16;
    return insn.prefix[PREFIX_OPERAND] ? 16 : 32;
}

int x87_class(const char *m) {
    if (m[0] != 'f')
        return 0;
    switch (m[1]) {
    case 'i': return 2;
    case 'l': return m[2] == 'd' && (m[3] == 'c' || m[3] == 'e') ? 3 : 1;
    case 'n': return m[2] == 'o' ? 1 : 3;
    case 'r': return m[2] == 's' ? 3 : 1;
    case 's':
        if (m[2] == 'a')
            return 3;
        if (m[2] == 't' && (m[3] == 'e' || m[3] == 'c' || m[3] == 's'))
            return 3;
        return 1;
    default: return 1;
    }
}

void machine_dependent_begin(assembly &as) {
    if (tables.failure)
        report_internal_error(as, this_source, tables.failure_line, "%s", tables.failure);
    machine_settings &settings = as.machine;
    const assembly_options &options = as.options;
    if (options.code_size != 0 && options.code_size != 16 && options.code_size != 32 && options.code_size != 64)
        report_option_error(as, "invalid code size %d (16, 32 or 64)", options.code_size);
    settings.code_mode = options.code_size;
    if (!apply_march(settings, options.march))
        report_fatal_at(as, nullptr, 0, "invalid -march= option: '%s'", options.march.c_str());
    if (!options.syntax.empty()) {
        if (strcasecmp(options.syntax.c_str(), "att") == 0)
            apply_syntax(settings, false, SYNTAX_PREFIX);
        else if (strcasecmp(options.syntax.c_str(), "intel") == 0)
            apply_syntax(settings, true, SYNTAX_PREFIX);
        else
            report_option_error(as, "invalid -msyntax= option '%s'", options.syntax.c_str());
    }
    if (settings.code_mode == 0)
        settings.code_mode = (settings.cpu_flags & CPU_386) ? 32 : 16;
    set_code_mode(as, settings.code_mode, true);
    as.object_code_size = settings.code_mode;
}

namespace {

void assemble_instruction(assembly &as, char *statement) {
    const machine_settings &settings = as.machine;
    instruction_record insn;
    // parse
    char *operands = parse_mnemonic(as, insn, statement);
    if (!operands || parse_operands(as, insn, operands))
        return;
    if (settings.intel_syntax)
        reverse_intel_operands(as, insn);
    // match
    refine_immediates(settings, insn);
    if (insn.disp_operands && !(settings.code_mode == 64 && std::strcmp(insn.group->name, "movabs") == 0) &&
        !refine_displacements(as, insn))
        return;
    if (!match_template(as, insn) || !process_suffix(as, insn) || !finalize_imm(as, insn))
        return;
    if (settings.intel_syntax)
        intel_x87_reverse_forms(insn);
    // encode and emit
    encoded_instruction encoded;
    if (encode_instruction(as, insn, encoded))
        emit_instruction(as, encoded);
}

} // namespace

void machine_dependent_assemble(assembly &as, char *statement) {
    // The symbols that hold the parts of an operand's expression tree (every
    // Intel memory operand makes some) are released with the statement, so
    // that memory does not grow with the number of lines.
    const record_marks marks = record_marks_now(as);
    assemble_instruction(as, statement);
    symbols_release_scratch(as, marks);
}

bool machine_dependent_parse_option(assembly_options &options, int code, const char *argument, std::string *problem,
                                    bool *fatal) {
    switch (code) {
    case OPTION_16: options.code_size = 16; break;
    case OPTION_32: options.code_size = 32; break;
    case OPTION_64: options.code_size = 64; break;
    case OPTION_MARCH: {
        const char *text = argument[0] == '=' ? argument + 1 : argument;
        machine_settings scratch;
        if (!apply_march(scratch, text)) {
            *problem = "invalid -march= option: '" + std::string(text) + "'";
            *fatal = true;
            return false;
        }
        append_march(options.march, text);
        break;
    }
    case OPTION_MSYNTAX: {
        const char *value = argument[0] == '=' ? argument + 1 : argument;
        if (strcasecmp(value, "att") != 0 && strcasecmp(value, "intel") != 0) {
            *problem = "invalid -msyntax= option '" + std::string(argument) + "'";
            *fatal = false;
            return false;
        }
        options.syntax = value;
        break;
    }
    }
    return true;
}

void machine_dependent_show_usage(FILE *out) {
    std::fprintf(out, "    -march=CPU[+EXTENSION]\n");
    std::fprintf(out, "                          Generate code for CPU and EXTENSION. CPU is one of:\n");
    show_names(out, cpu_arch_table, {}, false);
    std::fprintf(out, "                          EXTENSION is combination of:\n");
    show_names(out, cpu_extension_table, cpu_negative_extension_table, true);
    std::fprintf(out, "    -msyntax=[att|intel]  Use AT&T/Intel syntax (default: att)\n");
    std::fprintf(out, "    --16/--32/--64        Generate 16-bit/32-bit/64-bit object\n");
}

// Names in Intel expressions are operator words and size keywords; AT&T has none.
int machine_dependent_operator(assembly &as, char **cursor, const char *name, char *end_char, int mode) {
    if (!as.machine.intel_syntax)
        return 1;
    return intel_operator(cursor, name, end_char, mode);
}

// A register written where the expression parser found a name (registers
// without `%`); in Intel syntax also `$` and the size keywords.
int machine_dependent_parse_name(assembly &as, char **cursor, expr *e, const char *name, char *end_char) {
    char *start = const_cast<char *>(name); // the name was cut in place in the statement text
    **cursor = *end_char;
    char *end;
    const reg_entry *r = parse_register(as, start, &end);
    if (!r) {
        **cursor = 0;
        return as.machine.intel_syntax ? intel_parse_name(as, cursor, e, name) : 0;
    }
    register_expression(r, e);
    *end_char = *end;
    *end = 0;
    *cursor = end;
    return 1;
}

// `%reg` inside an expression; `[` as the back end's operand in Intel syntax.
void machine_dependent_operand(assembly &as, char **cursor, expr *e, expression_syntax syntax) {
    e->kind = EXPR_ABSENT;
    if (**cursor == '%') {
        char *end;
        const reg_entry *r = parse_register(as, *cursor, &end);
        if (!r)
            return;
        register_expression(r, e);
        *cursor = end;
        return;
    }
    if (**cursor == '[' && syntax == EXPRESSION_BRACKETS)
        intel_bracket_operand(as, cursor, e);
}

section *machine_dependent_expression(assembly &as, char **cursor, expr *e) {
    if (!as.machine.intel_syntax)
        return parse_expression(as, cursor, e);
    return intel_data_expression(as, cursor, e);
}

uint32_t machine_dependent_pcrel_from(const fixup *fix) {
    return fix->frag->address + fix->where + fix->size;
}

void machine_dependent_apply_fix(assembly &as, fixup *fix, int64_t value) {
    if (!fix->add_symbol)
        fix->done = true;
    // A format measuring from the end of the field (COFF) keeps a
    // pc-relative relocation's addend without the pc subtracted.
    if (as.format->pcrel_addend == PCREL_FROM_FIELD_END && fix->pcrel && fix->add_symbol &&
        fix->add_symbol->section != fix->owner)
        value = expr_wrap(as.expressions, int64_t(uint64_t(value) + machine_dependent_pcrel_from(fix)));
    // A format whose relocations carry their addends keeps it in the fix-up
    // and leaves the field 0.
    if (as.format->relocation_addends && fix->add_symbol) {
        fix->add_number = value;
        value = 0;
    }
    machine_dependent_number_to_chars(fix->frag->buf + fix->where, value, fix->size);
}

bool machine_dependent_keep_relocation(const fixup *fix) {
    return !fix->pcrel;
}

void machine_dependent_number_to_chars(uint8_t *buffer, int64_t value, uint32_t size) {
    put_le(buffer, uint64_t(value), size);
}

const frame_conventions &machine_dependent_frame_conventions(assembly &as) {
    return as.object_code_size == 64 ? x86_64_frames : i386_frames;
}

// x86-64 DWARF numbering: rax, rdx, rcx, rbx, rsi, rdi, rbp, rsp, then r8-r15
// (the 64-bit registers only), rip 16, xmm0-15 from 17, st(i) from 33,
// segment registers from 50. -1 for any other register.
int32_t x86_64_dwarf_register(const reg_entry &r) {
    static constexpr int32_t general[8] = {0, 2, 1, 3, 7, 6, 4, 5}; // by encoding: ax cx dx bx sp bp si di
    if (is_rip(&r))
        return 16;
    if (r.number < 0)
        return -1;
    int32_t number = r.number + ((r.type & OT_REG_REX) ? 8 : 0);
    if ((r.type & OT_REG) && (r.type & OT_QWORD))
        return number < 8 ? general[number] : number;
    if (r.type & OT_REG_XMM)
        return 17 + number;
    if (r.type & OT_FLOAT_REG)
        return 33 + r.number;
    if (r.type & (OT_SREG2 | OT_SREG3))
        return 50 + r.number;
    return -1;
}

// i386 DWARF numbering: the 32-bit registers (and the 64-bit ones that
// extend them) by their encoding, then st(i) from 11, xmm0-xmm7 from 21,
// segment registers from 40. -1 for a register with no number there (byte,
// word, control, debug and test registers, those needing REX, rip, flat).
int32_t machine_dependent_dwarf_register(const assembly &as, int32_t row) {
    const reg_entry &r = i386_registers[row];
    if (as.object_code_size == 64)
        return x86_64_dwarf_register(r);
    if (r.number < 0 || (r.type & (OT_REG_REX | OT_REG_REX64)))
        return -1;
    if ((r.type & OT_REG) && (r.type & (OT_DWORD | OT_QWORD)))
        return r.number;
    if (r.type & OT_FLOAT_REG)
        return 11 + r.number;
    if (r.type & OT_REG_XMM)
        return 21 + r.number;
    if (r.type & (OT_SREG2 | OT_SREG3))
        return 40 + r.number;
    return -1;
}

} // namespace tarvo
