// Intel-syntax operands: each operand is read as one expression with the
// Intel operator words, size keywords, `[ ]` and `:`, then the expression
// tree is walked to pull out registers, base, index, scale, segment and the
// size, and what remains becomes an immediate, a displacement or a jump target.
#include "i386_internal.h"

#include <cstring>
#include <strings.h>

namespace tarvo {

namespace {

// Operator kinds of the Intel expression words, after the core's kinds.
enum intel_kind : uint32_t {
    INTEL_SHORT = 28,
    INTEL_OFFSET = 29,
    INTEL_SEGMENT = 30, // `:`
    INTEL_NEAR = 31,
    INTEL_FAR = 32,
    INTEL_BYTE = 33,
    INTEL_WORD,
    INTEL_DWORD,
    INTEL_FWORD,
    INTEL_QWORD,
    INTEL_TBYTE,
    INTEL_XMMWORD,
};

struct size_keyword {
    const char *name;
    uint32_t kind;
    int32_t value16; // value of the bare keyword in 16-bit code
    int32_t value;   // in 32- and 64-bit code
};

constexpr size_keyword size_keywords[] = {
    {"byte", INTEL_BYTE, 1, 1},       {"word", INTEL_WORD, 2, 2},       {"dword", INTEL_DWORD, 4, 4},
    {"fword", INTEL_FWORD, 6, 6},     {"qword", INTEL_QWORD, 8, 8},     {"tbyte", INTEL_TBYTE, 10, 10},
    {"xmmword", INTEL_XMMWORD, 16, 16}, {"near", INTEL_NEAR, 0xFF02, 0xFF04}, {"far", INTEL_FAR, 0xFF05, 0xFF06},
};

struct operator_word {
    const char *name;
    uint32_t kind;
    int operands;
};

constexpr operator_word operator_words[] = {
    {"and", EXPR_BIT_AND, 2},    {"eq", EXPR_EQ, 2},         {"ge", EXPR_GE, 2},      {"gt", EXPR_GT, 2},
    {"le", EXPR_LE, 2},          {"lt", EXPR_LT, 2},         {"mod", EXPR_MODULUS, 2}, {"ne", EXPR_NE, 2},
    {"not", EXPR_BIT_NOT, 1},    {"offset", INTEL_OFFSET, 1}, {"or", EXPR_BIT_OR, 2},  {"shl", EXPR_LEFT_SHIFT, 2},
    {"shr", EXPR_RIGHT_SHIFT, 2}, {"short", INTEL_SHORT, 1}, {"xor", EXPR_BIT_XOR, 2},
};

// Every name of an operand is tried against the keywords (all of two
// letters or more): the first two letters rule out most of them before
// the comparison.
bool same_word(const char *name, const char *word) {
    return ascii_lower(name[0]) == word[0] && ascii_lower(name[1]) == word[1] && strcasecmp(name, word) == 0;
}

const size_keyword *find_size_keyword(const char *name) {
    for (const size_keyword &k : size_keywords)
        if (same_word(name, k.name))
            return &k;
    return nullptr;
}

// What the walk of one operand has found.
struct intel_state {
    uint32_t size_operator = 0;      // first size keyword, near or far (kind), 0 for none
    uint32_t memory_flags = 0;       // 1: symbol outside brackets or jump target; 2: symbol inside brackets
    bool has_brackets = false;       // a bracket stands in the operand, outside `offset`
    bool offset_used = false;
    int offset_depth = 0;
    int bracket_depth = 0;
    int scale_depth = 0;
    int arithmetic_depth = 0;        // operands of arithmetic operators being walked
    int32_t scale_value = 1;
    const reg_entry *base = nullptr;
    const reg_entry *index = nullptr;
    const reg_entry *operand_register = nullptr;
    bool has_segment = false;
    expr segment;                    // segment expression(s), chained with `:`
    bool data_expression = false;    // no operand position: every register is wrong
    bool forced_short = false;       // `short`: the jump never grows
    bool scale_given = false;        // a product inside brackets gave the scale
    uint32_t log2_scale = 0;         // that scale
};

expr symbol_expr(symbol *s) {
    expr e;
    e.kind = EXPR_SYMBOL;
    e.add_symbol = s;
    return e;
}

// Symbols the expression parser made to hold a part of a tree.
bool is_expression_symbol(const assembly &as, const symbol *s) {
    const section_state &sections = as.sections;
    return !s->in_table && s->frag == &sections.zero_address_frag && s->fake &&
           (s->section == sections.expr_section || s->section == sections.reg_section ||
            s->section == sections.absolute_section);
}

// The expression behind a child of an operator node.
expr child(const assembly &as, symbol *s) {
    if (s && is_expression_symbol(as, s))
        return s->value;
    return s ? symbol_expr(s) : expr_constant(0);
}

bool is_register(const expr &e) {
    return e.kind == EXPR_REGISTER;
}

// Combines two walked sides; what cannot be folded is rebuilt as a tree.
expr combine(assembly &as, uint32_t kind, const expr &l, const expr &r) {
    if (l.kind == EXPR_CONSTANT && r.kind == EXPR_CONSTANT) {
        bool divided_by_zero;
        int64_t value = expr_fold_for_symbol(as, kind, l.number, r.number, &divided_by_zero);
        if (divided_by_zero)
            report_warning(as, "division by zero");
        return expr_constant(value);
    }
    if (kind == EXPR_ADD && l.kind == EXPR_CONSTANT && l.number == 0)
        return r;
    if ((kind == EXPR_ADD || kind == EXPR_SUBTRACT) && r.kind == EXPR_CONSTANT && l.kind == EXPR_SYMBOL) {
        expr e = l;
        uint64_t right = uint64_t(r.number);
        e.number = expr_wrap(as.expressions, int64_t(uint64_t(e.number) + (kind == EXPR_ADD ? right : 0 - right)));
        return e;
    }
    if (kind == EXPR_ADD && l.kind == EXPR_CONSTANT && r.kind == EXPR_SYMBOL) {
        expr e = r;
        e.number = expr_wrap(as.expressions, int64_t(uint64_t(e.number) + uint64_t(l.number)));
        return e;
    }
    expr e;
    e.kind = kind;
    e.add_symbol = symbol_from_expr(as, &l);
    e.op_symbol = symbol_from_expr(as, &r);
    return e;
}

expr plus_number(const assembly &as, expr e, int64_t number) {
    if (number != 0 && e.kind != EXPR_ABSENT && e.kind != EXPR_ILLEGAL)
        e.number = expr_wrap(as.expressions, int64_t(uint64_t(e.number) + uint64_t(number)));
    return e;
}

bool walk(assembly &as, intel_state &state, const expr &in, expr &out);

bool walk_register(assembly &as, intel_state &state, const expr &in, expr &out) {
    const reg_entry *r = &i386_registers[in.number];
    if (state.data_expression) {
        report_error(as, "invalid use of register");
        return false;
    }
    if (state.bracket_depth > 0) {
        if (!state.base && state.scale_depth == 0)
            state.base = r;
        else if (!state.index)
            state.index = r;
        else
            state.index = esp_register(); // a third register: no valid base/index
    } else if (state.offset_depth == 0 && !state.operand_register) {
        if (r->number == -1 && (r->type & OT_SREG2)) {
            report_error(as, "invalid use of pseudo-register");
            return false;
        }
        state.operand_register = r;
    } else {
        report_error(as, "invalid use of register");
        return false;
    }
    out = expr_constant(0);
    return true;
}

// A product inside brackets: the register side is the index, the constant
// sides multiply the scale.
bool walk_scale(assembly &as, intel_state &state, const expr &in, expr &out) {
    expr l = child(as, in.add_symbol), r = child(as, in.op_symbol);
    expr wl, wr;
    state.scale_depth++;
    state.arithmetic_depth++;
    bool ok = walk(as, state, l, wl) && walk(as, state, r, wr);
    state.arithmetic_depth--;
    state.scale_depth--;
    if (!ok)
        return false;
    // A product too large for a scale is no scale at all (0 is refused below).
    auto multiply = [&state](int64_t factor) {
        int64_t product;
        bool overflow = __builtin_mul_overflow(int64_t(state.scale_value), factor, &product);
        state.scale_value = !overflow && product >= INT32_MIN && product <= INT32_MAX ? int32_t(product) : 0;
    };
    if (l.kind == EXPR_CONSTANT)
        multiply(l.number);
    if (r.kind == EXPR_CONSTANT)
        multiply(r.number);
    if (state.scale_depth == 0) {
        switch (state.scale_value) {
        case 1: state.log2_scale = 0, state.scale_given = true; break;
        case 2: state.log2_scale = 1, state.scale_given = true; break;
        case 4: state.log2_scale = 2, state.scale_given = true; break;
        case 8: state.log2_scale = 3, state.scale_given = true; break;
        default: state.index = esp_register(); break;
        }
        state.scale_value = 1;
    }
    out = plus_number(as, combine(as, EXPR_MULTIPLY, wl, wr), in.number);
    return true;
}

bool walk(assembly &as, intel_state &state, const expr &in, expr &out) {
    switch (in.kind) {
    case EXPR_REGISTER:
        return walk_register(as, state, in, out);
    case EXPR_SYMBOL:
    case EXPR_SYMBOL_RVA: {
        symbol *s = in.add_symbol;
        if (is_expression_symbol(as, s)) {
            expr inner;
            if (!walk(as, state, s->value, inner))
                return false;
            out = plus_number(as, inner, in.number);
            return true;
        }
        const section_state &sections = as.sections;
        bool plain = s->section != sections.absolute_section && s->section != sections.expr_section &&
                     s->section != sections.reg_section;
        if (state.offset_depth == 0 && plain)
            state.memory_flags |= state.bracket_depth > 0 ? 2 : 1;
        out = in;
        return true;
    }
    case EXPR_INDEX: {
        expr outside = expr_constant(0), inside;
        if (in.add_symbol && !walk(as, state, child(as, in.add_symbol), outside))
            return false;
        bool raise = state.offset_depth == 0;
        state.has_brackets |= raise;
        state.bracket_depth += raise;
        bool ok = walk(as, state, child(as, in.op_symbol), inside);
        state.bracket_depth -= raise;
        if (!ok)
            return false;
        out = plus_number(as, in.add_symbol ? combine(as, EXPR_ADD, outside, inside) : inside, in.number);
        return true;
    }
    case INTEL_SHORT:
        state.forced_short = true;
        [[fallthrough]];
    case INTEL_NEAR:
    case INTEL_FAR:
    case INTEL_BYTE:
    case INTEL_WORD:
    case INTEL_DWORD:
    case INTEL_FWORD:
    case INTEL_QWORD:
    case INTEL_TBYTE:
    case INTEL_XMMWORD: {
        if (!state.size_operator)
            state.size_operator = in.kind;
        expr operand = child(as, in.add_symbol);
        if (is_register(operand)) {
            report_error(as, "invalid use of register");
            return false;
        }
        expr walked;
        if (!walk(as, state, operand, walked))
            return false;
        out = plus_number(as, walked, in.number);
        return true;
    }
    case INTEL_OFFSET: {
        state.offset_depth++;
        state.offset_used = true;
        expr walked;
        bool ok = walk(as, state, child(as, in.add_symbol), walked);
        state.offset_depth--;
        if (!ok)
            return false;
        out = plus_number(as, walked, in.number);
        return true;
    }
    case INTEL_SEGMENT: {
        // Data has no segment part to put a segment in: dropping it would
        // store the offset alone.
        if (state.data_expression && state.offset_depth == 0)
            return false;
        // Inside arithmetic, `:` binds tighter than the operator around it:
        // 2*8:0x20 is 2*(8:0x20). Only a segment register can be meant
        // there; a far pointer is segment:offset standing alone.
        if (state.arithmetic_depth > 0 && state.offset_depth == 0 && !is_register(child(as, in.add_symbol))) {
            report_error(as, "segment register name expected");
            return false;
        }
        expr right = child(as, in.op_symbol);
        if (is_register(right)) {
            report_error(as, "invalid use of register");
            return false;
        }
        expr walked;
        if (!walk(as, state, right, walked))
            return false;
        if (state.offset_depth == 0) {
            expr left = child(as, in.add_symbol);
            if (state.has_segment) {
                expr chained;
                chained.kind = INTEL_SEGMENT;
                chained.add_symbol = symbol_from_expr(as, &state.segment);
                chained.op_symbol = symbol_from_expr(as, &left);
                left = chained;
            }
            state.segment = left;
            state.has_segment = true;
        }
        out = plus_number(as, walked, in.number);
        return true;
    }
    case EXPR_MULTIPLY:
        if (state.bracket_depth > 0)
            return walk_scale(as, state, in, out);
        break;
    case EXPR_LOGICAL_NOT:
    case EXPR_BIT_NOT:
    case EXPR_NEGATE: {
        expr walked;
        state.arithmetic_depth++;
        bool ok = walk(as, state, child(as, in.add_symbol), walked);
        state.arithmetic_depth--;
        if (!ok)
            return false;
        if (walked.kind == EXPR_CONSTANT) {
            bool divided_by_zero;
            out = expr_constant(expr_wrap(
                as.expressions, int64_t(uint64_t(expr_fold_for_symbol(as, in.kind, walked.number, 0, &divided_by_zero)) +
                                        uint64_t(in.number))));
        } else {
            out = in;
            out.add_symbol = symbol_from_expr(as, &walked);
        }
        return true;
    }
    case EXPR_ILLEGAL:
        return false; // a register that may not be used, already reported
    default:
        break;
    }
    if (in.kind >= EXPR_LOGICAL_OR && in.kind <= EXPR_RIGHT_SHIFT) {
        expr l, r;
        state.arithmetic_depth++;
        bool ok = walk(as, state, child(as, in.add_symbol), l) && walk(as, state, child(as, in.op_symbol), r);
        state.arithmetic_depth--;
        if (!ok)
            return false;
        out = plus_number(as, combine(as, in.kind, l, r), in.number);
        return true;
    }
    out = in;
    return true;
}

section *section_of_result(const assembly &as, const expr &e) {
    switch (e.kind) {
    case EXPR_CONSTANT:
    case EXPR_ABSENT:
    case EXPR_ILLEGAL: return as.sections.absolute_section;
    case EXPR_SYMBOL: return e.add_symbol->section;
    }
    return as.sections.expr_section;
}

// The suffix a size keyword implies for the instruction; 0 for none.
char keyword_suffix(assembly &as, instruction_record &insn, uint32_t kind) {
    const machine_settings &settings = as.machine;
    const char *name = insn.group->name;
    const instruction_template *first = insn.group->first;
    int x87 = x87_class(name);
    bool lds_type = std::strlen(name) == 3 && name[0] == 'l' && name[2] == 's';
    bool bound = first->base_opcode == 0x62;
    bool jump = first->opcode_modifier & (OM_JUMP | OM_JUMP_DWORD);
    switch (kind) {
    case INTEL_BYTE: return 'b';
    case INTEL_WORD: return x87 == 2 ? 's' : 'w';
    case INTEL_DWORD:
        if (lds_type || bound)
            return 'w';
        if (jump && settings.code_mode != 32)
            return settings.code_mode == 16 ? SUFFIX_EXTENDED : 'w';
        return x87 == 1 ? 's' : 'l';
    case INTEL_FWORD:
        if (first->base_opcode == 0xF01 && first->extension_opcode <= 3)
            return 0;
        if (lds_type)
            return 'l';
        if (x87)
            return 0;
        if (settings.code_mode == 16)
            add_prefix(as, insn, 0x66);
        return SUFFIX_EXTENDED;
    case INTEL_QWORD: return bound || x87 == 1 ? 'l' : 'q';
    case INTEL_TBYTE: return x87 == 1 ? SUFFIX_EXTENDED : 0;
    case INTEL_FAR: return SUFFIX_EXTENDED;
    }
    return 0;
}

uint64_t keyword_size_bit(uint32_t kind) {
    switch (kind) {
    case INTEL_BYTE: return OT_BYTE;
    case INTEL_WORD: return OT_WORD;
    case INTEL_DWORD: return OT_DWORD;
    case INTEL_FWORD: return OT_FWORD;
    case INTEL_QWORD: return OT_QWORD;
    case INTEL_TBYTE: return OT_TBYTE;
    case INTEL_XMMWORD: return OT_XMMWORD;
    }
    return 0;
}

// Parses `text` as one expression with the Intel hooks active; *rest is
// what follows it.
void parse_intel_expression(assembly &as, char *text, expr *e, char **rest) {
    char *cursor = text;
    parse_expression(as, &cursor, e, EXPRESSION_BRACKETS);
    while (*cursor == ' ')
        cursor++;
    *rest = cursor;
}

bool is_direct_jump_target(uint64_t type) {
    return (type & OT_DISP_ANY) && !(type & (OT_BASE_INDEX | OT_JUMP_ABSOLUTE));
}

// A second operand of a jump or call whose first is a direct target: the
// two are the segment and the offset of a far jump.
int far_pointer_from_two_operands(assembly &as, instruction_record &insn, expr *offset, const char *text) {
    expr *segment = insn.disps[0];
    insn.types[0] = 0;
    insn.disps[0] = nullptr;
    insn.disp_operands--;
    insn.mem_operands--;
    insn.operands = 0;
    if (finish_immediate(as, insn, segment, section_of_result(as, *segment), text))
        return 1;
    return finish_immediate(as, insn, offset, section_of_result(as, *offset), text);
}

int finish_memory_operand(assembly &as, intel_state &state, instruction_record &insn, uint32_t n,
                          expr *displacement, const char *text) {
    if (state.has_segment) {
        expr segment = state.segment;
        while (segment.kind == INTEL_SEGMENT) {
            report_warning(as, "redundant segment overrides");
            segment = child(as, segment.op_symbol);
        }
        if (!is_register(segment)) {
            report_error(as, "segment register name expected");
            return 1;
        }
        const reg_entry *r = &i386_registers[segment.number];
        if (!(r->type & (OT_SREG2 | OT_SREG3))) {
            report_error(as, "invalid use of register");
            return 1;
        }
        if (r->number >= 0 && insn.mem_operands < 2)
            insn.segments[insn.mem_operands] = r;
    }
    const reg_entry *base = state.base, *index = state.index;
    if (base && index && (base->type & OT_WORD) && (index->type & OT_WORD) && base->number > 5 && index->number <= 5)
        std::swap(base, index); // [si+bx] is [bx+si]
    insn.base_reg = base;
    insn.index_reg = index;
    if (base || index)
        insn.types[n] |= OT_BASE_INDEX;
    if (!base_index_valid(as.machine, insn)) {
        report_error(as, "'%s' is not a valid base/index expression", text);
        return 1;
    }
    // A zero displacement beside a base or index register is dropped.
    bool zero = displacement->kind == EXPR_CONSTANT && displacement->number == 0;
    if (!(zero && (base || index)) &&
        finish_displacement(as, insn, displacement, section_of_result(as, *displacement), text))
        return 1;
    insn.operands++;
    insn.mem_operands++;
    return 0;
}

// The operand's size bit and the suffix its size keyword implies.
bool apply_size_keyword(assembly &as, const intel_state &state, instruction_record &insn, uint32_t n) {
    uint32_t first_opcode = insn.group->first->base_opcode;
    if (!state.size_operator || first_opcode == 0x8D) // lea: the size says nothing
        return true;
    insn.types[n] |= keyword_size_bit(state.size_operator);
    // The memory size of lar and lsl is no operand size either.
    char suffix = first_opcode == 0xF02 || first_opcode == 0xF03 ? 0 : keyword_suffix(as, insn, state.size_operator);
    if (!suffix || insn.suffix == suffix)
        return true;
    if (insn.suffix) {
        report_error(as, "conflicting operand size modifiers");
        return false;
    }
    insn.suffix = suffix;
    return true;
}

// The operand of a jump or call: indirect (through a register or memory),
// a direct target, or seg:offset of a far jump. Returns -1 when the operand
// is to be finished as any other operand, else the operand's status.
int classify_jump_operand(assembly &as, intel_state &state, instruction_record &insn, uint32_t n, expr *e,
                          const char *text) {
    bool indirect = state.operand_register || state.base || state.index || (state.memory_flags & 2);
    if (!indirect) {
        switch (state.size_operator) {
        case INTEL_NEAR:
            indirect = state.has_segment;
            break;
        case 0:
        case INTEL_SHORT: // a forced short jump has a direct target
        case INTEL_FAR:
            if (state.has_segment && is_register(state.segment)) {
                indirect = true;
            } else if (state.has_segment) {
                expr *segment = new_expression(as, insn);
                *segment = state.segment;
                if (finish_immediate(as, insn, segment, section_of_result(as, *segment), text))
                    return 1;
                if (insn.suffix == SUFFIX_EXTENDED)
                    insn.suffix = 0;
                return finish_immediate(as, insn, e, section_of_result(as, *e), text);
            } else if (state.has_brackets) {
                indirect = true;
            } else if (state.size_operator == INTEL_FAR) {
                report_error(as, "cannot infer the segment part of the operand");
                return 1;
            }
            break;
        default:
            indirect = true;
            break;
        }
    }
    if (indirect)
        insn.types[n] |= OT_JUMP_ABSOLUTE;
    state.memory_flags |= 1; // a direct target is a displacement as well
    return -1;
}

// ----- the common forms, read straight from the text

// A number, wrapped to the current width as the expression parser reads
// it; false when a name character follows (8h, 1.5), which it reads otherwise.
bool read_plain_number(const assembly &as, char *&p, int64_t &value) {
    value = expr_wrap(as.expressions, int64_t(read_number(&p)));
    return !is_name_part(uint8_t(*p));
}

// A register the mode allows at p; null for anything else (a register the
// mode refuses is left to the expression parser, which says so).
const reg_entry *read_plain_register(const assembly &as, char *&p) {
    if (!is_name_start(uint8_t(*p)) && *p != '%')
        return nullptr;
    char *end;
    const reg_entry *r = find_register(as.machine, p, &end);
    if (!r || !register_usable(as.machine, r))
        return nullptr;
    p = end;
    return r;
}

// The bracket at p, when its terms are registers, numbers and products of
// a register and a number joined by `+` (`-` only before a number, a sign
// only before the first number): base, index and scale as the walk would
// place them, and the sum of the numbers.
bool read_plain_brackets(const assembly &as, char *&p, intel_state &state, int64_t &displacement) {
    uint64_t sum = 0;
    auto place = [&state](const reg_entry *r, bool scaled) {
        if (!state.base && !scaled)
            state.base = r;
        else if (!state.index)
            state.index = r;
        else
            state.index = esp_register();
    };
    auto scale = [&state](int64_t factor) {
        switch (factor) {
        case 1: state.log2_scale = 0, state.scale_given = true; break;
        case 2: state.log2_scale = 1, state.scale_given = true; break;
        case 4: state.log2_scale = 2, state.scale_given = true; break;
        case 8: state.log2_scale = 3, state.scale_given = true; break;
        default: state.index = esp_register(); break;
        }
    };
    ++p;
    for (bool first = true, subtract = false;; first = false) {
        p = skip_space(p);
        bool sign = first && (*p == '-' || *p == '+');
        bool negative = subtract || (sign && *p == '-');
        if (sign)
            p = skip_space(p + 1);
        int64_t number;
        if (*p >= '0' && *p <= '9') {
            if (!read_plain_number(as, p, number))
                return false;
            p = skip_space(p);
            if (*p == '*') {
                if (sign || subtract)
                    return false;
                p = skip_space(p + 1);
                const reg_entry *r = read_plain_register(as, p);
                if (!r)
                    return false;
                place(r, true);
                scale(number);
                p = skip_space(p);
            } else {
                sum += negative ? 0 - uint64_t(number) : uint64_t(number);
            }
        } else {
            const reg_entry *r = sign || subtract ? nullptr : read_plain_register(as, p);
            if (!r)
                return false;
            p = skip_space(p);
            if (*p == '*') {
                p = skip_space(p + 1);
                if (*p < '0' || *p > '9' || !read_plain_number(as, p, number))
                    return false;
                place(r, true);
                scale(number);
                p = skip_space(p);
            } else {
                place(r, false);
            }
        }
        if (*p == ']')
            break;
        if (*p != '+' && *p != '-')
            return false;
        subtract = *p == '-';
        ++p;
    }
    ++p;
    state.has_brackets = true;
    displacement = expr_wrap(as.expressions, int64_t(sum));
    return true;
}

// The forms most operands take: a register, a number, and
// [size ptr] [...] of read_plain_brackets. They are read here with the
// results the expression parser and the walk give them, without the tree
// those build; false for anything else, leaving the text as it was.
bool read_plain_operand(const assembly &as, char *text, intel_state &state, expr &e, bool &bare_register) {
    char *p = text;
    int64_t number = 0;
    if ((*p >= '0' && *p <= '9') || ((*p == '-' || *p == '+') && p[1] >= '0' && p[1] <= '9')) {
        bool negative = *p == '-';
        p += *p == '-' || *p == '+';
        if (!read_plain_number(as, p, number))
            return false;
        if (negative)
            number = expr_wrap(as.expressions, int64_t(0 - uint64_t(number)));
    } else if (const reg_entry *r = read_plain_register(as, p)) {
        if (r->number == -1 && (r->type & OT_SREG2))
            return false; // a pseudo-register, refused by the walk
        state.operand_register = r;
        bare_register = true;
    } else {
        if (is_name_start(uint8_t(*p))) {
            char *name_end = p;
            while (is_name_part(uint8_t(*name_end)))
                ++name_end;
            for (const size_keyword &k : size_keywords) {
                const char *q = p, *word = k.name;
                while (q != name_end && ascii_lower(*q) == *word)
                    ++q, ++word;
                if (q == name_end && !*word)
                    state.size_operator = k.kind;
            }
            auto lower = [](char c) { return ascii_lower(c); };
            if (!state.size_operator || *name_end != ' ' || lower(name_end[1]) != 'p' || lower(name_end[2]) != 't' ||
                lower(name_end[3]) != 'r' || is_name_part(uint8_t(name_end[4])))
                return false;
            p = skip_space(name_end + 4);
        }
        if (*p != '[' || !read_plain_brackets(as, p, state, number))
            return false;
    }
    while (*p == ' ')
        p++;
    if (*p)
        return false;
    e = expr_constant(number);
    return true;
}

} // namespace

int parse_intel_operand(assembly &as, instruction_record &insn, char *text) {
    intel_state state;
    uint32_t n = insn.operands;
    expr *e = new_expression(as, insn);
    bool bare_register = false;
    bool walked = read_plain_operand(as, text, state, *e, bare_register);
    if (!walked) {
        state = intel_state(); // what the reading above found so far
        char *rest;
        parse_intel_expression(as, text, e, &rest);
        if (*rest) {
            report_error(as, "junk '%s' after expression", rest);
            return 1;
        }
        bare_register = e->kind == EXPR_REGISTER;
        expr remaining;
        walked = walk(as, state, *e, remaining);
        *e = remaining;
    }
    if (state.forced_short)
        insn.forced_short = true;
    if (state.scale_given)
        insn.log2_scale = state.log2_scale;
    // Brackets make a memory reference wherever they stand: [8]+1 is
    // memory at 9, not the number 9.
    if (!state.offset_used && state.has_brackets)
        state.memory_flags |= 1;
    if (!walked || !apply_size_keyword(as, state, insn, n))
        return 1;

    uint32_t first_modifier = insn.group->first->opcode_modifier;
    bool jump = first_modifier & (OM_JUMP | OM_JUMP_DWORD | OM_JUMP_INTERSEGMENT);
    if (jump) {
        int status = classify_jump_operand(as, state, insn, n, e, text);
        if (status >= 0)
            return status;
    }

    if (state.operand_register) {
        // Only a register standing alone is a register operand: the walk
        // leaves 0 for it, so -eax or ebx*1 would otherwise become eax, ebx.
        if (!bare_register) {
            report_error(as, "invalid use of register");
            return 1;
        }
        const reg_entry *r = state.operand_register;
        insn.types[n] |= r->type & ~OT_BASE_INDEX;
        insn.regs[n] = r;
        insn.operands++;
        insn.reg_operands++;
        return 0;
    }
    if (state.base || state.index || state.has_segment || state.memory_flags) {
        if (jump && insn.mem_operands == 1 && n == 1 && is_direct_jump_target(insn.types[0]) &&
            !state.size_operator && !state.has_segment)
            return far_pointer_from_two_operands(as, insn, e, text);
        if (insn.mem_operands > 0) {
            report_error(as, "too many memory references for '%s'", insn.group->name);
            return 1;
        }
        return finish_memory_operand(as, state, insn, n, e, text);
    }
    return finish_immediate(as, insn, e, section_of_result(as, *e), text);
}

int intel_operator(char **cursor, const char *name, char *end_char, int mode) {
    if (name) {
        if (const size_keyword *k = find_size_keyword(name)) {
            char *p = *cursor; // the NUL written over the character after the name
            if (*end_char == ' ' && strncasecmp(p + 1, "ptr", 3) == 0 && !is_name_part(uint8_t(p[4]))) {
                *p = *end_char;
                p += 4;
                *end_char = *p;
                *p = 0;
                *cursor = p;
                return int(k->kind);
            }
            return 1;
        }
        for (const operator_word &w : operator_words)
            if (same_word(name, w.name))
                return w.operands == mode ? int(w.kind) : 0;
        return 1;
    }
    if (mode == 2 && (**cursor == ':' || **cursor == '[')) {
        char c = **cursor;
        ++*cursor;
        return c == ':' ? int(INTEL_SEGMENT) : int(EXPR_INDEX);
    }
    return 0;
}

int intel_parse_name(assembly &as, char **, expr *e, const char *name) {
    if (std::strcmp(name, "$") == 0) {
        *e = symbol_expr(symbol_new_here(as));
        return 1;
    }
    if (const size_keyword *k = find_size_keyword(name)) {
        *e = expr_constant(as.machine.code_mode == 16 ? k->value16 : k->value);
        return 1;
    }
    return 0;
}

void intel_bracket_operand(assembly &as, char **cursor, expr *e) {
    char *p = *cursor + 1;
    expr inner;
    int32_t errors_before = as.messages.error_count;
    parse_expression(as, &p, &inner, EXPRESSION_BRACKETS);
    if (*p != ']' || inner.kind == EXPR_ILLEGAL) {
        // The rest of the statement is given up: read again from `[`, every
        // bracket inside would be read once more for each bracket around
        // it, and the time would double with each unclosed `[`. A bracket
        // inside that failed has said so already.
        if (as.messages.error_count == errors_before) {
            if (is_statement_end(uint8_t(*p)))
                report_error(as, "missing ']'");
            else
                report_error(as, "found '%c' but expected ']'", *p);
        }
        *e = expr();
        e->kind = EXPR_ILLEGAL;
        *cursor = find_end_of_statement(p);
        return;
    }
    *e = expr();
    e->kind = EXPR_INDEX;
    const section_state &sections = as.sections;
    e->op_symbol = symbol_new_expression(as, inner, inner.kind == EXPR_CONSTANT   ? sections.absolute_section
                                                    : inner.kind == EXPR_REGISTER ? sections.reg_section
                                                                                  : sections.expr_section);
    *cursor = p + 1;
}

section *intel_data_expression(assembly &as, char **cursor, expr *e) {
    parse_expression(as, cursor, e, EXPRESSION_BRACKETS);
    intel_state state;
    state.data_expression = true;
    expr walked;
    if (!walk(as, state, *e, walked)) {
        report_error(as, "bad machine-dependent expression");
        *e = expr();
        e->kind = EXPR_ILLEGAL;
        return as.sections.absolute_section;
    }
    *e = walked;
    return section_of_result(as, *e);
}

int machine_dependent_operator_rank(uint32_t kind) {
    return kind == INTEL_SEGMENT ? 10 : 0; // `:` binds tighter than any operator of the core
}

} // namespace tarvo
