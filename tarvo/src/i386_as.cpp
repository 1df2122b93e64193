// The i386 back end's hooks: start and end of the run with the mnemonic and
// register hash tables, the settings changed by options and directives, the
// instruction statement from mnemonic to bytes, the expression hooks of AT&T
// syntax, and the fix-up and number hooks.
#include "i386_as.h"

#include "hashtab.h"
#include "i386_internal.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr const char *this_source = "src/i386_as";

std::unique_ptr<hashtab<const template_group>> templates_hashtab;
std::unique_ptr<hashtab<const reg_entry>> reg_entry_hashtab;
std::vector<template_group> template_groups;
char name_char_map[256];
const reg_entry *st_entry, *esp_entry, *ss_entry, *ds_entry;

void handle_syntax(char **cursor, int intel);
void handle_code(char **cursor, int bits);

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

// Chooses the code mode; `fatal` at start-up, where a mode the CPU lacks ends the run.
void set_code_mode(int bits, bool fatal) {
    uint32_t needed = bits == 64 ? CPU_LONG_MODE : bits == 32 ? CPU_386 : 0;
    if ((i386.cpu_flags & needed) != needed) {
        const char *format = bits == 64 ? "64bit mode not supported on '%s'" : "32bit mode not supported on '%s'";
        if (fatal)
            report_fatal_at(nullptr, 0, format, arch_name_for_messages());
        report_error(format, arch_name_for_messages());
        return;
    }
    i386.code_mode = bits;
    if (bits == 64)
        i386.cpu_flags = (i386.cpu_flags | CPU_64) & ~CPU_NO64;
    else
        i386.cpu_flags = (i386.cpu_flags | CPU_NO64) & ~CPU_64;
}

enum syntax_word { SYNTAX_NO_WORD, SYNTAX_PREFIX, SYNTAX_NOPREFIX };

void apply_syntax(bool intel, syntax_word word) {
    i386.intel_syntax = intel;
    i386.naked_registers = intel ? word != SYNTAX_PREFIX : word == SYNTAX_NOPREFIX;
    expr_rank[30] = intel ? 10 : 0; // the Intel `:` segment operator
}

// .att_syntax and .intel_syntax with an optional "prefix" or "noprefix".
void handle_syntax(char **cursor, int intel) {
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
            report_error("bad argument to syntax directive");
    }
    *p = saved;
    *cursor = p;
    require_statement_end(cursor);
    apply_syntax(intel != 0, word);
}

void handle_code(char **cursor, int bits) {
    set_code_mode(bits, false);
    require_statement_end(cursor);
}

// -march=CPU[+EXTENSION...]: every part is a CPU, an extension or a negative extension.
void parse_march(const char *argument) {
    std::string text = argument;
    size_t start = 0;
    for (;;) {
        size_t plus = text.find('+', start);
        std::string part = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        if (!(start == 0 && part.empty())) {
            bool found = false;
            for (const cpu_arch_entry &e : cpu_arch_table)
                if (part == e.name) {
                    i386.cpu_flags = e.flags;
                    i386.arch_name = e.name;
                    i386.extension_text.clear();
                    found = true;
                    break;
                }
            for (const cpu_arch_entry &e : cpu_extension_table)
                if (!found && part == e.name) {
                    i386.cpu_flags |= e.flags;
                    i386.extension_text += std::string(".") + e.name;
                    found = true;
                }
            for (const cpu_arch_entry &e : cpu_negative_extension_table)
                if (!found && part == e.name) {
                    i386.cpu_flags &= ~e.flags;
                    i386.extension_text += std::string(".") + e.name;
                    found = true;
                }
            if (!found)
                report_fatal_at(nullptr, 0, "invalid -march= option: '%s'", argument);
        }
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
}

// One line of names for the usage text, wrapped before a name that would
// take the names of the line past 51 characters.
void show_names(std::span<const cpu_arch_entry> first, std::span<const cpu_arch_entry> second,
                bool comma_after_first) {
    const char *indent = "                          ";
    std::fputs(indent, stdout);
    size_t used = 0;
    auto show = [&](const char *name, bool comma) {
        size_t length = std::strlen(name);
        if (used > 0 && used + length > 51) {
            std::printf("\n%s", indent);
            used = 0;
        }
        std::printf(" %s%s", name, comma ? "," : "");
        used += 1 + length + (comma ? 1 : 0);
    };
    for (size_t i = 0; i < first.size(); i++)
        show(first[i].name, comma_after_first || i + 1 < first.size());
    for (size_t i = 0; i < second.size(); i++)
        show(second[i].name, i + 1 < second.size());
    std::fputs("\n", stdout);
}

void build_templates_hashtab() {
    templates_hashtab = hashtab_create<const template_group>(0, hashtab_hash_name<const template_group>,
                                                             hashtab_equal_name<const template_group>);
    if (!templates_hashtab)
        report_internal_error(this_source, __LINE__, "error creating templates_hashtab");
    template_groups.clear();
    template_groups.reserve(i386_template_rows.size());
    const instruction_template *t = i386_templates;
    while (t->name[0]) {
        const instruction_template *first = t;
        while (t->name[0] && std::strcmp(t->name, first->name) == 0)
            t++;
        template_groups.push_back({first->name, first, t});
    }
    for (const template_group &g : template_groups)
        if (hashtab_insert(*templates_hashtab, &g))
            report_internal_error(this_source, __LINE__, "error inserting '%s' into templates_hashtab", g.name);
}

void build_reg_entry_hashtab() {
    reg_entry_hashtab = hashtab_create<const reg_entry>(0, hashtab_hash_name<const reg_entry>,
                                                       hashtab_equal_name<const reg_entry>);
    if (!reg_entry_hashtab)
        report_internal_error(this_source, __LINE__, "error creating reg_entry_hashtab");
    for (const reg_entry *r = i386_registers; r->name[0]; r++) {
        if ((r->type & OT_FLOAT_REG) && !(r->type & OT_FLOAT_ACC))
            continue;
        if (r->type & OT_FLOAT_REG)
            st_entry = r;
        if ((r->type & OT_DWORD) && r->number == 4 && !(r->type & OT_REG_REX))
            esp_entry = r;
        if ((r->type & OT_SREG2) && r->number == 2)
            ss_entry = r;
        if ((r->type & OT_SREG2) && r->number == 3)
            ds_entry = r;
        if (hashtab_insert(*reg_entry_hashtab, r))
            report_internal_error(this_source, __LINE__, "error inserting into reg_entry_hashtab");
    }
}

// Intel syntax names the x87 subtractions and divisions with st(i) as
// destination as the processor manuals do; the templates follow the AT&T
// naming, where fsub and fsubr (fdiv and fdivr) trade places in these forms.
void intel_x87_reverse_forms() {
    uint32_t form = insn.tm.base_opcode & 0xFFF0;
    if (form == 0xDCE0 || form == 0xDCF0 || form == 0xDEE0 || form == 0xDEF0)
        insn.tm.base_opcode ^= 8;
}

// The checks between matching and output, then the output itself.
void encode_instruction() {
    if (i386.intel_syntax)
        intel_x87_reverse_forms();
    if ((insn.tm.opcode_modifier & OM_FWAIT) && !add_prefix(0x9B))
        return;
    if (insn.repeat_prefix && !(insn.tm.opcode_modifier & OM_IS_STRING)) {
        report_error("invalid instruction '%s' after '%s'", insn.group->name, insn.repeat_prefix);
        return;
    }
    // Implicit accumulator and shift-count operands are not encoded in ModRM.
    if (insn.tm.operand_types[0] & (OT_ACC | OT_SHIFT_COUNT))
        insn.reg_operands--;
    if ((insn.tm.operand_types[0] & OT_ACC) || (insn.tm.operand_types[1] & OT_SHIFT_COUNT))
        insn.reg_operands--;
    if (insn.operands && !process_operands())
        return;
    if (insn.tm.base_opcode == 0xCD && insn.imms[0] && insn.imms[0]->kind == EXPR_CONSTANT &&
        insn.imms[0]->number == 3) {
        insn.tm.base_opcode = 0xCC;
        insn.operands = 0;
    }
    // Byte registers under a REX prefix: al..bl stay, ah..bh cannot be encoded.
    if (insn.rex == 0)
        for (uint32_t i = 0; i < insn.operands; i++)
            if ((insn.types[i] & OT_REG) && (insn.types[i] & OT_BYTE) && (insn.regs[i]->type & OT_REG_REX64))
                insn.rex = REX_NEEDED;
    if (insn.rex != 0) {
        for (uint32_t i = 0; i < insn.operands; i++) {
            if (!(insn.types[i] & OT_REG) || !(insn.types[i] & OT_BYTE) || (insn.regs[i]->type & OT_REG_REX64))
                continue;
            if (insn.regs[i]->number >= 4)
                report_error("cannot encode register %%%s in an instruction requiring REX prefix",
                             insn.regs[i]->name);
            insn.regs[i] += 8;
        }
        if (!add_prefix(uint8_t(0x40 | insn.rex)))
            return;
    }
    uint32_t modifier = insn.tm.opcode_modifier;
    if (modifier & OM_JUMP)
        emit_branch();
    else if (modifier & (OM_JUMP_DWORD | OM_JUMP_BYTE))
        emit_jump();
    else if (modifier & OM_JUMP_INTERSEGMENT)
        emit_far_jump();
    else
        output_instruction();
}

// Intel operands come in destination-first order; templates are written
// source first. Two leading immediates (far pointers) keep their order.
void reverse_intel_operands() {
    if (insn.operands < 2 || std::strcmp(insn.group->name, "bound") == 0)
        return;
    if (operand_type_check(insn.types[0], OPERAND_IMMEDIATE) && operand_type_check(insn.types[1], OPERAND_IMMEDIATE))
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

i386_settings i386;
instruction_record insn;

const char *const machine_dependent_line_separators = ";";
const char *const machine_dependent_comment_chars = "#/";
const std::span<const pseudo_op> machine_dependent_pseudo_table = pseudo_ops;
const std::span<const option_entry> machine_dependent_long_options = long_options;

const template_group *template_group_lookup(const char *mnemonic) {
    template_group key{mnemonic, nullptr, nullptr};
    return hashtab_find(*templates_hashtab, &key);
}

const reg_entry *reg_entry_lookup(const char *name) {
    reg_entry key{name, 0, 0};
    return hashtab_find(*reg_entry_hashtab, &key);
}

const reg_entry *st_register() { return st_entry; }
const reg_entry *esp_register() { return esp_entry; }
const reg_entry *ss_register() { return ss_entry; }
const reg_entry *ds_register() { return ds_entry; }

char register_name_char(char c) {
    return name_char_map[uint8_t(c)];
}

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

bool operand_type_check(uint64_t type, operand_group group) {
    switch (group) {
    case OPERAND_REGISTER: return (type & OT_GROUP_REGISTER) != 0;
    case OPERAND_IMMEDIATE: return (type & OT_IMM_ANY) != 0;
    case OPERAND_DISPLACEMENT: return (type & OT_DISP_ANY) != 0;
    case OPERAND_ANY_MEMORY: return (type & OT_GROUP_ANY_MEMORY) != 0;
    }
    report_internal_error(this_source, __LINE__, "operand_type_check invalid case");
}

int cpu_flags_check(const instruction_template *t) {
    int result = 0;
    if (i386.code_mode == 64 ? !(t->cpu_flags & CPU_NO64) : !(t->cpu_flags & CPU_64))
        result |= 2;
    uint32_t needed = t->cpu_flags & ~(CPU_NO64 | CPU_64);
    if (needed == 0 || (needed & i386.cpu_flags))
        result |= 1;
    return result;
}

bool register_usable(const reg_entry *r) {
    bool has_386 = i386.cpu_flags & CPU_386;
    if (!has_386 && (r->type & (OT_SREG3 | OT_CONTROL | OT_DEBUG | OT_DWORD)))
        return false;
    if ((r->type & OT_TEST) && (i386.code_mode == 64 || !has_386))
        return false;
    if ((r->type & OT_REG_XMM) && !(i386.cpu_flags & CPU_SSE))
        return false;
    if ((r->type & (OT_REG_REX | OT_REG_REX64 | OT_QWORD)) && i386.code_mode != 64)
        return false;
    if (r->number == -1 && (r->type & OT_SREG2) && !i386.intel_syntax)
        return false;
    return true;
}

const char *arch_name_for_messages() {
    return i386.arch_name.empty() ? "ALL" : i386.arch_name.c_str();
}

expr *new_expression() {
    if (insn.expressions_used == std::size(insn.expression_pool))
        report_internal_error(this_source, __LINE__, "no expression slot left");
    expr *e = &insn.expression_pool[insn.expressions_used++];
    *e = expr();
    return e;
}

int effective_address_size() {
    if (i386.code_mode == 64)
        return insn.prefix[PREFIX_ADDRESS] ? 32 : 64;
    return (i386.code_mode == 16) != (insn.prefix[PREFIX_ADDRESS] != 0) ? 16 : 32;
}

int effective_operand_size() {
    if (i386.code_mode == 16)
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

void machine_dependent_begin() {
    for (int c = 0; c < 256; c++)
        name_char_map[c] = std::isdigit(c) || std::islower(c) ? char(c) : std::isupper(c) ? char(std::tolower(c)) : 0;
    build_templates_hashtab();
    build_reg_entry_hashtab();
    if (i386.code_mode == 0)
        i386.code_mode = (i386.cpu_flags & CPU_386) ? 32 : 16;
    set_code_mode(i386.code_mode, true);
    if (options.output_format == OUTPUT_COFF)
        coff_set_machine(i386.code_mode);
}

void machine_dependent_end() {
    templates_hashtab.reset();
    reg_entry_hashtab.reset();
    template_groups.clear();
    template_groups.shrink_to_fit();
}

void machine_dependent_assemble(char *statement) {
    insn = instruction_record();
    char *operands = parse_mnemonic(statement);
    if (!operands || parse_operands(operands))
        return;
    if (i386.intel_syntax)
        reverse_intel_operands();
    refine_immediates();
    if (insn.disp_operands && !(i386.code_mode == 64 && std::strcmp(insn.group->name, "movabs") == 0))
        refine_displacements();
    if (!match_template() || !process_suffix() || !finalize_imm())
        return;
    encode_instruction();
}

void machine_dependent_parse_option(int code, const char *argument) {
    switch (code) {
    case OPTION_16: i386.code_mode = 16; break;
    case OPTION_32: i386.code_mode = 32; break;
    case OPTION_64: i386.code_mode = 64; break;
    case OPTION_MARCH: parse_march(argument[0] == '=' ? argument + 1 : argument); break;
    case OPTION_MSYNTAX: {
        const char *value = argument[0] == '=' ? argument + 1 : argument;
        if (strcasecmp(value, "att") == 0)
            apply_syntax(false, SYNTAX_PREFIX);
        else if (strcasecmp(value, "intel") == 0)
            apply_syntax(true, SYNTAX_PREFIX);
        else
            report_option_error("invalid -msyntax= option '%s'", argument);
        break;
    }
    }
}

void machine_dependent_show_usage() {
    std::printf("    -march=CPU[+EXTENSION]\n");
    std::printf("                          Generate code for CPU and EXTENSION. CPU is one of:\n");
    show_names(cpu_arch_table, {}, false);
    std::printf("                          EXTENSION is combination of:\n");
    show_names(cpu_extension_table, cpu_negative_extension_table, true);
    std::printf("    -msyntax=[att|intel]  Use AT&T/Intel syntax (default: att)\n");
    std::printf("    --16/--32/--64        Generate 16-bit/32-bit/64-bit object\n");
}

// Names in Intel expressions are operator words and size keywords; AT&T has none.
int machine_dependent_operator(char **cursor, const char *name, char *end_char, int mode) {
    if (!i386.intel_syntax)
        return 1;
    return intel_operator(cursor, name, end_char, mode);
}

// A register written where the expression parser found a name (registers
// without `%`); in Intel syntax also `$` and the size keywords.
int machine_dependent_parse_name(char **cursor, expr *e, const char *name, char *end_char) {
    char *start = const_cast<char *>(name); // the name was cut in place in the statement text
    **cursor = *end_char;
    char *end;
    const reg_entry *r = parse_register(start, &end);
    if (!r) {
        **cursor = 0;
        return i386.intel_syntax ? intel_parse_name(cursor, e, name) : 0;
    }
    register_expression(r, e);
    *end_char = *end;
    *end = 0;
    *cursor = end;
    return 1;
}

// `%reg` inside an expression; `[` in Intel syntax.
void machine_dependent_operand(char **cursor, expr *e) {
    e->kind = EXPR_ABSENT;
    if (**cursor == '%') {
        char *end;
        const reg_entry *r = parse_register(*cursor, &end);
        if (!r)
            return;
        register_expression(r, e);
        *cursor = end;
        return;
    }
    if (**cursor == '[' && i386.in_intel_expression)
        intel_bracket_operand(cursor, e);
}

bool machine_dependent_in_intel_expression() {
    return i386.in_intel_expression;
}

section *machine_dependent_expression(char **cursor, expr *e) {
    if (!i386.intel_syntax)
        return parse_expression(cursor, e);
    return intel_data_expression(cursor, e);
}

uint32_t machine_dependent_pcrel_from(const fixup *fix) {
    return fix->frag->address + fix->where + fix->size;
}

void machine_dependent_apply_fix(fixup *fix, int32_t value) {
    if (!fix->add_symbol)
        fix->done = true;
    // COFF pc-relative relocations keep the addend without the pc subtracted.
    if (options.output_format == OUTPUT_COFF && fix->pcrel && fix->add_symbol &&
        fix->add_symbol->section != fix->owner)
        value = int32_t(uint32_t(value) + machine_dependent_pcrel_from(fix));
    machine_dependent_number_to_chars(fix->frag->buf.data() + fix->where, value, fix->size);
}

bool machine_dependent_keep_relocation(const fixup *fix) {
    return !fix->pcrel;
}

void machine_dependent_number_to_chars(uint8_t *buffer, int64_t value, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i)
        buffer[i] = uint8_t(uint64_t(value) >> (8 * i));
}
