// Operands of an instruction statement: splitting the operand list (both
// syntaxes), recognising registers (both syntaxes), the AT&T operand grammar
// (%reg, $imm, disp(base,index,scale), %seg: and `*`), and the checks both
// syntaxes share for immediates, displacements and base/index registers.
#include "i386_internal.h"

#include <array>
#include <cstring>

namespace tarvo {

namespace {

// Steps over spaces and tabs only; the NUL ends the loop, so a pointer at the end of the text
// comes back unchanged.
char *skip_blanks(char *p) {
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

// The bytes the splitting of an operand list looks at; the others are stepped over.
constexpr std::array<bool, 256> operand_list_bytes = [] {
    // Built at compile time: parentheses track nesting, the comma splits operands, and '#' and '/'
    // can start a comment; every other byte is skipped in one test.
    std::array<bool, 256> looked_at{};
    for (unsigned char c : {'(', ')', ',', '#', '/'})
        looked_at[c] = true;
    return looked_at;
}();

// A number alone, with a sign or none (most displacements and
// immediates): its value as the expression parser computes it. False for
// anything else, which the parser reads.
bool read_plain_constant(const assembly &as, char *text, expr *e) {
    // Example: "-12" sets negative, reads 12, and stores 0-12 computed in unsigned arithmetic, so
    // negating the smallest value cannot overflow a signed int. "12+x" fails, because text is left
    // after the number and blanks.
    char *p = text;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    if (*p < '0' || *p > '9')
        return false;
    int64_t value = expr_wrap(as.expressions, int64_t(read_number(&p)));
    if (*skip_blanks(p))
        return false;
    *e = expr_constant(negative ? expr_wrap(as.expressions, int64_t(0 - uint64_t(value))) : value);
    return true;
}

// Parses an expression that fills the text up to its NUL; the text left
// over, if any, is returned in *rest.
section *parse_whole_expression(assembly &as, char *text, expr *e, char **rest) {
    // The quick path sets *rest at the NUL and reports the absolute section, as a plain number has
    // no other.
    if (read_plain_constant(as, text, e)) {
        *rest = text + std::strlen(text);
        return as.sections.absolute_section;
    }
    char *cursor = text;
    // Otherwise the expression parser advances the cursor; callers treat anything left in *rest,
    // after blanks, as junk.
    section *sec = parse_expression(as, &cursor, e);
    *rest = skip_blanks(cursor);
    return sec;
}

bool is_register_of_size(const reg_entry *r, uint64_t size) {
    // A null entry gives false; the entry must be a register and carry the asked size bit.
    return r && (r->type & OT_REG) && (r->type & size);
}

bool valid_16bit_base_index(const instruction_record &insn) {
    const reg_entry *b = insn.base_reg, *x = insn.index_reg;
    // A 16-bit base must be a word register marked usable as base or index.
    if (b && !(is_register_of_size(b, OT_WORD) && (b->type & OT_BASE_INDEX)))
        return false;
    if (x) {
        // The index needs a word register numbered 6 or 7, a base numbered 3 or 5, and scale 1. An
        // index with no base fails, since bx_or_bp is then false.
        bool si_or_di = is_register_of_size(x, OT_WORD) && (x->number == 6 || x->number == 7);
        bool bx_or_bp = b && (b->number == 3 || b->number == 5);
        if (!si_or_di || !bx_or_bp || insn.log2_scale != 0)
            return false;
    }
    return true;
}

bool valid_base_index_of_size(const instruction_record &insn, uint64_t size) {
    const reg_entry *b = insn.base_reg, *x = insn.index_reg;
    // rip is taken as a base only when 64-bit registers are asked for.
    if (b && !is_register_of_size(b, size) && !(size == OT_QWORD && is_rip(b)))
        return false;
    if (x && !(is_register_of_size(x, size) && (x->type & OT_BASE_INDEX)))
        return false;
    // rip-relative addressing has no SIB byte, so no room for an index.
    return !(x && b && is_rip(b));
}

// The scale factor after the second comma, up to the closing parenthesis
// at `close`; 0 on success.
int parse_scale(assembly &as, instruction_record &insn, char *p, char *close, const char *operand) {
    *close = 0;
    // The caller's closing parenthesis is overwritten with a NUL first, so the expression parser
    // stops there; every return path puts ')' back.
    char *cursor = p;
    int32_t value = parse_absolute_expression(as, &cursor);
    char *rest = skip_blanks(cursor);
    int status = 0;
    // The factor is stored as its base-2 log, e.g. 4 gives 2. Any other value, including one the
    // parser could not read, is an error.
    switch (value) {
    case 1: insn.log2_scale = 0; break;
    case 2: insn.log2_scale = 1; break;
    case 4: insn.log2_scale = 2; break;
    case 8: insn.log2_scale = 3; break;
    default:
        report_error(as, "expecting scale factor of 1, 2, 4 or 8 but got '%s'", p);
        status = 1;
    }
    // Junk is only reported when the factor itself was good, so a bad factor gives one message.
    if (status == 0 && *rest) {
        *close = ')';
        report_error(as, "expecting ')' after scale factor in '%s'", operand);
        return 1;
    }
    *close = ')';
    // Example: "(%ebx,2)" reads no index register, so 2 is taken as the scale; it gives a warning
    // and the scale is reset to 0.
    if (status == 0 && insn.log2_scale != 0 && !insn.index_reg) {
        report_warning(as, "scale factor of %i without an index register", value);
        insn.log2_scale = 0;
    }
    return status;
}

// The part in parentheses after `open`: base, index and scale. `close` is
// the final parenthesis; `base` is the register right after `open` (or null
// when a comma comes first) and `base_end` the text behind it.
int parse_base_index(assembly &as, instruction_record &insn, const reg_entry *base, char *base_end, char *close,
                     const char *operand) {
    uint32_t n = insn.operands;
    // Marks the operand as a memory operand with base/index even when the base is null, as in
    // "(,%esi,4)".
    insn.types[n] |= OT_BASE_INDEX;
    insn.base_reg = base;
    char *p = skip_blanks(base_end);
    // "(%ebx)" ends here with no index or scale.
    if (*p == ')')
        return 0;
    if (*p != ',') {
        report_error(as, "expecting ',' or ')' after base register in '%s'", operand);
        return 1;
    }
    p = skip_blanks(p + 1);
    char *end;
    const reg_entry *index = parse_register(as, p, &end);
    // The unusable register has already been reported by parse_register.
    if (index == &i386_bad_register)
        return 1;
    if (index) {
        insn.index_reg = index;
        p = skip_blanks(end);
        if (*p == ')')
            return 0;
        if (*p != ',') {
            report_error(as, "expecting ',' or ')' after index register in '%s'", operand);
            return 1;
        }
        p = skip_blanks(p + 1);
    } else if (*p == '%') {
        // The message shows the bad name only up to the next comma; the comma is put back before
        // returning.
        char *comma = std::strchr(p, ',');
        char saved = comma ? *comma : 0;
        if (comma)
            *comma = 0;
        report_error(as, "bad register name '%s'", p);
        if (comma)
            *comma = saved;
        return 1;
    } else if (*p == ')') {
        // A comma followed by ')' as in "(%ebx,)" has neither index nor scale.
        report_error(as, "expecting index register or scale factor after ',' but got '%c'", *p);
        return 1;
    }
    return parse_scale(as, insn, p, close, operand);
}

// A memory operand: [disp][(base[,index[,scale]])], after any segment override.
int parse_memory_operand(assembly &as, instruction_record &insn, char *s, const char *operand) {
    uint32_t n = insn.operands;
    // Two memory operands at most; the counters below only grow when an operand succeeds.
    if (insn.mem_operands == 2) {
        report_error(as, "too many memory references for '%s'", insn.group->name);
        return 1;
    }
    char *end = s + std::strlen(s);
    if (end > s && end[-1] == ' ')
        *--end = 0;
    char *disp_end = end;
    // Finds the '(' matching the final ')' by scanning back with a depth count; e.g. "8(%ebp)"
    // stops at the '(' after 8. With no match, open drops below s and the whole text is
    // displacement.
    if (end > s && end[-1] == ')') {
        char *open = end - 2;
        for (int depth = 1; open >= s; open--) {
            if (*open == ')')
                depth++;
            else if (*open == '(' && --depth == 0)
                break;
        }
        if (open >= s) {
            char *after = skip_blanks(open + 1);
            char *base_end = after;
            // A leading comma means an index with no base; otherwise a register is tried right
            // after '('.
            const reg_entry *base = *after == ',' ? nullptr : parse_register(as, after, &base_end);
            if (base == &i386_bad_register)
                return 1;
            // Parentheses holding neither a register nor a leading comma, as in "(4+8)", stay part
            // of the displacement expression.
            if (base || *after == ',') {
                if (parse_base_index(as, insn, base, base_end, end - 1, operand))
                    return 1;
                // The displacement now ends where '(' begins.
                disp_end = open;
            } else if (*after == '%') {
                report_error(as, "bad register name '%s'", after);
                return 1;
            }
        }
    }
    // Checked even with no registers, which always passes.
    if (!base_index_valid(as.machine, insn)) {
        report_error(as, "'%s' is not a valid base/index expression", operand);
        return 1;
    }
    // A displacement is parsed when text precedes '(' or there is no base/index; "(%ebx)" gets
    // none. The end is cut with a NUL and restored before returning.
    if (disp_end != s || !(insn.types[n] & OT_BASE_INDEX)) {
        char saved = *disp_end;
        *disp_end = 0;
        expr *e = new_expression(as, insn);
        char *rest;
        section *sec = parse_whole_expression(as, s, e, &rest);
        int status = 0;
        if (*rest) {
            report_error(as, "junk '%s' after displacement expression", rest);
            status = 1;
        } else {
            status = finish_displacement(as, insn, e, sec, s);
        }
        *disp_end = saved;
        if (status)
            return 1;
    }
    insn.operands++;
    insn.mem_operands++;
    return 0;
}

// Registers and registers refused in the mode ("<bad>") may sit anywhere in
// an expression tree (4+%eax); neither can become a field of an instruction.
struct expression_leaves {
    // Set when a leaf of the tree is a register.
    bool has_register = false;
    // Set when a leaf is a register refused in the current mode.
    bool has_illegal = false;
};

// Records the kind of this node, then follows its add and op symbols. Only symbols that are not in
// the table, belong to the zero-address frag and are marked fake are followed; the depth limit of
// 64 bounds the recursion.
void find_leaves(const assembly &as, const expr &e, expression_leaves &found, int depth = 0) {
    if (e.kind == EXPR_REGISTER)
        found.has_register = true;
    else if (e.kind == EXPR_ILLEGAL)
        found.has_illegal = true;
    if (depth > 64 || e.kind < EXPR_INDEX)
        return; // symbol kinds end the walk; operator trees are shallow
    for (const symbol *s : {e.add_symbol, e.op_symbol})
        if (s && !s->in_table && s->frag == &as.sections.zero_address_frag && s->fake)
            find_leaves(as, s->value, found, depth + 1);
}

} // namespace

int parse_operands(assembly &as, instruction_record &insn, char *text) {
    const machine_settings &settings = as.machine;
    char *p = text;
    if (*p == ' ')
        p++;
    for (;;) {
        char *start = p;
        int depth = 0;
        bool list_ends = false;
        while (*p) {
            // Most bytes leave here.
            if (!operand_list_bytes[uint8_t(*p)]) {
                p++;
                continue;
            }
            // Only AT&T counts parentheses; in Intel syntax depth stays 0 and every comma splits.
            if (!settings.intel_syntax) {
                if (*p == '(')
                    depth++;
                else if (*p == ')')
                    depth--;
            }
            if (depth == 0 && *p == ',')
                break;
            // '#' or "//" starts a comment that ends the whole list.
            if (*p == '#' || (p[0] == '/' && p[1] == '/')) {
                list_ends = true;
                break;
            }
            if (p[0] == '/' && p[1] == '*') {
                char *close = std::strstr(p + 2, "*/");
                p = close ? close + 2 : p + std::strlen(p);
                continue;
            }
            p++;
        }
        // Reaching the end with nesting left open, including more ')' than '(', is an error.
        if (!*p && depth != 0) {
            report_error(as, "unbalanced parentheses in operand %u", insn.operands);
            return 1;
        }
        char *op_start = start, *op_end = p;
        // One blank is trimmed from each end of the operand.
        if (op_start < op_end && *op_start == ' ')
            op_start++;
        if (op_end > op_start && op_end[-1] == ' ')
            op_end--;
        // An empty operand, as in "a,,b", is skipped without error.
        if (op_end > op_start) {
            if (insn.operands == 3) {
                report_error(as, "spurious operands; (%u operands/instruction max)", 3u);
                return 1;
            }
            // The operand is cut with a NUL for the operand parser and the byte restored, so the
            // scan resumes at the comma.
            char saved = *op_end;
            *op_end = 0;
            int status = settings.intel_syntax ? parse_intel_operand(as, insn, op_start)
                                               : parse_att_operand(as, insn, op_start);
            *op_end = saved;
            if (status)
                return 1;
        }
        // The list ends at the NUL or at a comment.
        if (*p != ',' || list_ends)
            return 0;
        p++;
    }
}

const reg_entry *find_register(const machine_settings &settings, char *text, char **end) {
    char *s = text;
    // Without '%' a register is only looked for when naked registers are allowed.
    if (*s == '%')
        s++;
    else if (!settings.naked_registers)
        return nullptr;
    // One blank is allowed after '%'.
    if (*s == ' ')
        s++;
    char name[8];
    size_t length = 0;
    // register_name_char gives the byte to store, zero ending the name; names longer than 7 bytes
    // are rejected.
    for (; register_name_char(*s); s++) {
        if (length == sizeof name - 1)
            return nullptr;
        name[length++] = register_name_char(*s);
    }
    name[length] = 0;
    // With naked registers the name must not run on into further name characters.
    if (settings.naked_registers && is_name_part(uint8_t(*s)))
        return nullptr;
    const reg_entry *r = reg_entry_lookup(std::string_view(name, length));
    if (!r)
        return nullptr;
    // The x87 stack register needs an x87 CPU flag. "st(3)" gives the entry 3 places after st's
    // own; "st" alone gives st itself, and a bad form such as "st(8)" gives null.
    if (r == st_register()) {
        if (!(settings.cpu_flags & (CPU_8087 | CPU_287 | CPU_387)))
            return nullptr;
        char *q = skip_blanks(s);
        if (*q == '(') {
            q = skip_blanks(q + 1);
            if (*q < '0' || *q > '7')
                return nullptr;
            int digit = *q - '0';
            q = skip_blanks(q + 1);
            if (*q != ')')
                return nullptr;
            r += digit;
            s = q + 1;
        }
    }
    *end = s;
    return r;
}

const reg_entry *parse_register(assembly &as, char *text, char **end) {
    const machine_settings &settings = as.machine;
    // Null means no register; &i386_bad_register means a register refused in this mode, already
    // reported, so callers stop without a second message.
    const reg_entry *r = find_register(settings, text, end);
    if (r && !register_usable(settings, r)) {
        // In AT&T syntax "%%" prints the '%' in front of the name.
        report_error(as,
                     settings.intel_syntax ? "register %s cannot be used here" : "register %%%s cannot be used here",
                     r->name);
        return &i386_bad_register;
    }
    return r;
}

int parse_att_operand(assembly &as, instruction_record &insn, char *text) {
    uint32_t n = insn.operands;
    char *s = text;
    // A leading '*' marks an absolute jump or call target.
    if (*s == '*') {
        insn.types[n] |= OT_JUMP_ABSOLUTE;
        s = skip_blanks(s + 1);
    }
    char *end;
    const reg_entry *r = parse_register(as, s, &end);
    if (r == &i386_bad_register)
        return 1;
    if (r) {
        char *q = skip_blanks(end);
        // A segment register followed by ':' becomes the override of the next memory operand, and
        // the rest is parsed as that operand.
        if (*q == ':' && (r->type & (OT_SREG2 | OT_SREG3))) {
            // With two memory operands already, the override is not stored; parse_memory_operand
            // then reports too many references.
            if (insn.mem_operands < 2)
                insn.segments[insn.mem_operands] = r;
            q = skip_blanks(q + 1);
            if (*q == '*') {
                insn.types[n] |= OT_JUMP_ABSOLUTE;
                q = skip_blanks(q + 1);
            }
            return parse_memory_operand(as, insn, q, text);
        }
        if (*q) {
            report_error(as, "junk '%s' after register", q);
            return 1;
        }
        // The base/index bit is dropped from the register's type, since on an operand it marks
        // memory.
        insn.types[n] |= r->type & ~OT_BASE_INDEX;
        insn.regs[n] = r;
        insn.operands++;
        insn.reg_operands++;
        return 0;
    }
    // Text starting with '%' that is no known register.
    if (*s == '%') {
        report_error(as, "bad register name '%s'", s);
        return 1;
    }
    // '$' starts an immediate, which cannot follow '*'.
    if (*s == '$') {
        if (insn.types[n] & OT_JUMP_ABSOLUTE) {
            report_error(as, "immediate operand is not allowed with absolute jump");
            return 1;
        }
        expr *e = new_expression(as, insn);
        char *rest;
        section *sec = parse_whole_expression(as, s + 1, e, &rest);
        if (*rest) {
            report_error(as, "junk '%s' after immediate expression", rest);
            return 1;
        }
        return finish_immediate(as, insn, e, sec, s + 1);
    }
    // Anything else, e.g. "foo" or "8(%ebp)", is memory.
    return parse_memory_operand(as, insn, s, text);
}

bool operand_slot_free(assembly &as, const instruction_record &insn) {
    // Up to three operands; this test is for callers that add an operand without the check in
    // parse_operands.
    if (insn.operands < 3)
        return true;
    // An Intel seg:offset operand takes two slots.
    report_error(as, "spurious operands; (%u operands/instruction max)", 3u);
    return false;
}

int finish_immediate(assembly &as, instruction_record &insn, expr *e, section *sec, const char *text) {
    if (!operand_slot_free(as, insn))
        return 1;
    expression_leaves found;
    find_leaves(as, *e, found);
    // An immediate may not be a register nor hold one anywhere in its tree, as in "$4+%eax".
    if (sec == as.sections.reg_section || found.has_register) {
        report_error(as, "illegal immediate register operand %s", text);
        return 1;
    }
    if (e->kind == EXPR_ABSENT || found.has_illegal) {
        report_error(as, "missing or invalid immediate expression '%s'", text);
        return 1;
    }
    uint32_t n = insn.operands;
    insn.imms[n] = e;
    // A constant gets only the 64-bit immediate type; any other expression gets every immediate
    // size.
    insn.types[n] |= e->kind == EXPR_CONSTANT ? OT_IMM64 : OT_IMM8 | OT_IMM16 | OT_IMM32 | OT_IMM32S | OT_IMM64;
    insn.operands++;
    return 0;
}

int finish_displacement(assembly &as, instruction_record &insn, expr *e, section *sec, const char *text) {
    expression_leaves found;
    find_leaves(as, *e, found);
    // Unlike finish_immediate, this neither checks the slot nor counts the operand;
    // parse_memory_operand counts it after success.
    if (e->kind == EXPR_ABSENT || sec == as.sections.reg_section || found.has_register || found.has_illegal) {
        report_error(as, "missing or invalid displacement expression '%s'", text);
        return 1;
    }
    uint32_t n = insn.operands;
    insn.types[n] |= displacement_type(as.machine, insn, insn.types[n]);
    // A non-constant displacement of a jump-byte group may also take 8 bits.
    if (e->kind != EXPR_CONSTANT && (insn.group->first->opcode_modifier & OM_JUMP_BYTE))
        insn.types[n] |= OT_DISP8;
    insn.disps[n] = e;
    insn.disp_operands++;
    return 0;
}

uint64_t displacement_type(const machine_settings &settings, const instruction_record &insn, uint64_t operand_type) {
    // A direct jump target has no base/index and no '*', in a group marked as a jump.
    bool jump_target = !(operand_type & (OT_BASE_INDEX | OT_JUMP_ABSOLUTE)) &&
                       (insn.group->first->opcode_modifier & (OM_JUMP | OM_JUMP_DWORD));
    if (jump_target)
        return settings.code_mode == 32 ? OT_DISP32 : OT_DISP16;
    if (settings.code_mode == 64)
        return OT_DISP32S | OT_DISP64;
    return effective_address_size(settings, insn) == 32 ? OT_DISP32 : OT_DISP16;
}

// Base and index fit the address size: 64-bit registers (or rip) in 64-bit
// mode, 32-bit ones with a 0x67 prefix there; bx/bp with si/di in 16-bit
// addressing, where 32-bit registers are also taken (a 0x67 prefix is then
// added when the instruction is encoded).
bool base_index_valid(const machine_settings &settings, const instruction_record &insn) {
    // Without base or index there is nothing to check.
    if (!insn.base_reg && !insn.index_reg)
        return true;
    switch (effective_address_size(settings, insn)) {
    case 64: return valid_base_index_of_size(insn, OT_QWORD);
    case 32: return valid_base_index_of_size(insn, OT_DWORD);
    default:
        // In 16-bit addressing, 32-bit registers are also taken in 16-bit code when no
        // address-size prefix has been written.
        return valid_16bit_base_index(insn) || (settings.code_mode == 16 && !insn.prefix[PREFIX_ADDRESS] &&
                                           valid_base_index_of_size(insn, OT_DWORD));
    }
}

bool refine_displacements(assembly &as, instruction_record &insn) {
    const machine_settings &settings = as.machine;
    for (uint32_t i = 0; i < insn.operands; i++) {
        expr *e = insn.disps[i];
        if (!e || !(insn.types[i] & OT_DISP_ANY))
            continue;
        uint64_t &t = insn.types[i];
        // A displacement that is not yet a number cannot take 64 bits.
        if (e->kind != EXPR_CONSTANT) {
            t &= ~OT_DISP64;
            continue;
        }
        // A zero displacement beside base/index is dropped, so "0(%ebx)" encodes like "(%ebx)".
        if (e->number == 0 && (t & OT_BASE_INDEX)) {
            t &= ~OT_DISP_ANY;
            insn.disp_operands--;
            insn.disps[i] = nullptr;
            continue;
        }
        if (t & OT_DISP32)
            t &= ~OT_DISP64;
        // In 64-bit code a displacement is 32 bits, sign-extended (or zero-
        // extended under a 32-bit address size); a value beyond that fits only
        // the 64-bit address of an accumulator move.
        bool fits = e->number == int64_t(int32_t(e->number)) ||
                    ((t & OT_DISP32) && e->number >= 0 && e->number <= int64_t(UINT32_MAX));
        // In 64-bit code a fitting value becomes a sign-extended 32-bit displacement; a larger one
        // keeps only the 64-bit form when it has no base/index, otherwise it is an error.
        if (settings.code_mode == 64 && fits)
            t = (t | OT_DISP32S) & ~OT_DISP64;
        else if (settings.code_mode == 64 && (t & OT_DISP64) && !(t & OT_BASE_INDEX))
            t &= OT_DISP64 | ~OT_DISP_ANY;
        else if (settings.code_mode == 64) {
            report_error(as, "displacement %#llx does not fit in 32 bits", (unsigned long long)e->number);
            return false;
        }
        // Small values such as 100 can also take the 8-bit form.
        if ((t & (OT_DISP16 | OT_DISP32 | OT_DISP32S)) && fits_int8(e->number))
            t |= OT_DISP8;
    }
    return true;
}

} // namespace tarvo
