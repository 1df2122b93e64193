// Expressions: the operand and operator parser, folding while parsing, the
// section of every result, expression symbols for what cannot be folded,
// and the reduction of absolute expressions with current symbol values.
#include <algorithm>
#include <climits>
#include <limits>
#include <cstring>

#include "as.h"
#include "i386_as.h"

namespace tarvo {

namespace {

// Binding rank of each of the core's operator kinds (higher binds tighter;
// 0: no operator). The back end gives the ranks of its own kinds.
constexpr int core_ranks[EXPR_FIRST_MACHINE] = {
    0, 0, 0, 0, 0, 0,
    1,                   // [
    2,                   // ||
    3,                   // &&
    4, 4, 4, 4, 4, 4,    // == != < <= > >=
    5, 5,                // + -
    7, 7, 7,             // | ^ &
    8, 8, 8, 8, 8,       // * / % << >>
    9, 9, 9,             // ! ~ unary -
};

// Kinds below EXPR_FIRST_MACHINE take their rank from core_ranks. Every higher kind belongs to the
// back end, which ranks it through machine_dependent_operator_rank.
int operator_rank(uint32_t kind) {
    return kind < EXPR_FIRST_MACHINE ? core_ranks[kind] : machine_dependent_operator_rank(kind);
}

} // namespace

expr expr_constant(int64_t value) {
    expr e;
    e.kind = EXPR_CONSTANT;
    e.number = value;
    return e;
}

// Any character that is not a hexadecimal digit gives 99, which is above every base read_number
// uses (at most 16). Its digit loop therefore stops there: for example, 'g' ends a hexadecimal
// number.
int digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

namespace {

// Operands nest through parentheses and unary operators, and reduction
// follows symbol values: both are bounded so that no input exhausts the stack.
constexpr int nesting_limit = 1000;

// Indexed by expression kind, in the same order as core_ranks. The leading null entries are the
// kinds that are not operators, and expr_operator_text prints them as "?". The last three entries
// are the unary operators, so the final "-" is negation.
constexpr const char *operator_texts[] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "[", "||", "&&", "==", "!=", "<", "<=", ">",
    ">=",    "+",     "-",     "|",     "^",     "&",     "*", "/",  "%",  "<<", ">>", "!", "~",  "-",
};

// True for every kind from EXPR_INDEX upward, the back end's own kinds included.
// parse_expression_at_rank uses it to decide which results are worth reducing.
bool is_operator_kind(uint32_t kind) {
    return kind >= EXPR_INDEX;
}

// Operators this parser can compute. `[` and the back end's own kinds mean
// something only to the back end, which walks them even on two constants.
bool is_foldable_operator(uint32_t kind) {
    // The range runs from `||` up to the last core kind. It therefore includes the three unary
    // kinds and leaves out `[`.
    return kind >= EXPR_LOGICAL_OR && kind < EXPR_FIRST_MACHINE;
}

// Operator folding. The three places that compute operators differ only in
// the signedness of comparisons and of division. Values of 32 bits are
// computed as before 64-bit values existed and come back sign-extended;
// shift counts are taken modulo the width.
template <typename S, typename U>
int64_t fold_at_width(uint32_t kind, S left, S right, bool signed_compare, bool signed_divide) {
    // Arithmetic is done on the unsigned copies so that overflow wraps instead of being undefined.
    // count_mask is 31 or 63 for the two widths.
    U ul = U(left), ur = U(right);
    constexpr U count_mask = sizeof(U) * 8 - 1;
    // Comparisons give -1 (all bits set) for true, while `||`, `&&` and `!` give 1.
    auto truth = [](bool b) { return b ? -1 : 0; };
    auto less = [&](bool or_equal) {
        if (signed_compare)
            return or_equal ? left <= right : left < right;
        return or_equal ? ul <= ur : ul < ur;
    };
    switch (kind) {
    case EXPR_LOGICAL_OR: return (left || right) ? 1 : 0;
    case EXPR_LOGICAL_AND: return (left && right) ? 1 : 0;
    case EXPR_EQ: return truth(left == right);
    case EXPR_NE: return truth(left != right);
    case EXPR_LT: return truth(less(false));
    case EXPR_LE: return truth(less(true));
    // Greater-than is computed as not less-or-equal, and greater-or-equal as not less. This keeps
    // the chosen signedness for all four comparisons.
    case EXPR_GT: return truth(!less(true));
    case EXPR_GE: return truth(!less(false));
    case EXPR_ADD: return S(U(ul + ur));
    case EXPR_SUBTRACT: return S(U(ul - ur));
    case EXPR_BIT_OR: return S(U(ul | ur));
    case EXPR_BIT_XOR: return S(U(ul ^ ur));
    case EXPR_BIT_AND: return S(U(ul & ur));
    case EXPR_MULTIPLY: return S(U(ul * ur));
    case EXPR_DIVIDE:
    case EXPR_MODULUS:
        if (signed_divide) {
            // Dividing the minimum value by -1 overflows in C++, so that case is answered
            // directly. For example, at 32 bits -2147483648 / -1 gives -2147483648 and -2147483648
            // % -1 gives 0.
            if (left == std::numeric_limits<S>::min() && right == -1)
                return kind == EXPR_DIVIDE ? left : 0;
            return kind == EXPR_DIVIDE ? left / right : left % right;
        }
        // A zero divisor is never handled here. combine and expr_fold_for_symbol replace it with
        // 1, and reduce refuses to fold it.
        return S(U(kind == EXPR_DIVIDE ? ul / ur : ul % ur));
    // With a 32-bit width, 1 << 33 is computed as 1 << 1 = 2, because the count is masked to 31.
    case EXPR_LEFT_SHIFT: return S(U(ul << (ur & count_mask)));
    case EXPR_RIGHT_SHIFT: return S(U(ul >> (ur & count_mask)));
    case EXPR_LOGICAL_NOT: return left ? 0 : 1;
    case EXPR_BIT_NOT: return S(U(~ul));
    // Negation subtracts from zero in unsigned arithmetic, so negating the minimum value wraps
    // back to itself instead of overflowing.
    case EXPR_NEGATE: return S(U(U(0) - ul));
    }
    return 0;
}

// The width comes from value_bits. At 32 bits both inputs are truncated first and the int32 result
// is sign-extended on return. For example, 0x7FFFFFFF + 1 comes back as -2147483648, and
// 0xFFFFFFFF + 1 comes back as 0.
int64_t fold(const assembly &as, uint32_t kind, int64_t left, int64_t right, bool signed_compare, bool signed_divide) {
    if (as.expressions.value_bits == 64)
        return fold_at_width<int64_t, uint64_t>(kind, left, right, signed_compare, signed_divide);
    return fold_at_width<int32_t, uint32_t>(kind, int32_t(left), int32_t(right), signed_compare, signed_divide);
}

// Constants, absent and illegal operands are absolute, and registers live in reg_section. Symbol
// references take the section of their symbol. Every operator node falls through to expr_section.
section *section_of(assembly &as, const expr &e) {
    switch (e.kind) {
    case EXPR_CONSTANT: return as.sections.absolute_section;
    case EXPR_REGISTER: return as.sections.reg_section;
    case EXPR_SYMBOL:
    case EXPR_SYMBOL_RVA: return e.add_symbol->section;
    case EXPR_ABSENT:
    case EXPR_ILLEGAL: return as.sections.absolute_section;
    }
    return as.sections.expr_section;
}

// Applies a unary operator (`!`, `~`, `-`, `+`) to an operand already read.
section *apply_unary(assembly &as, char op, uint32_t kind, expr *e, section *sec) {
    // A constant operand is folded at once with a zero right side: -5 stays a constant -5, ~0
    // becomes -1 and !3 becomes 0. Unary plus leaves the value as it is.
    if (e->kind == EXPR_CONSTANT) {
        if (op != '+')
            e->number = fold(as, kind, e->number, 0, true, false);
        return as.sections.absolute_section;
    }
    // An absent or illegal operand draws a warning and is kept unchanged, together with the
    // section the caller passed in.
    if (e->kind == EXPR_ABSENT || e->kind == EXPR_ILLEGAL) {
        report_warning(as, "unary operator %c ignored because bad operand follows", op);
        return sec;
    }
    if (op == '+')
        return sec;
    // A non-constant operand is turned into a symbol, and a node of the unary kind refers to it
    // through add_symbol, with offset 0. reduce later reads the operand back from add_symbol.
    expr wrapped;
    wrapped.kind = kind;
    wrapped.add_symbol = symbol_from_expr(as, e);
    *e = wrapped;
    return sec;
}

// `+` maps to EXPR_ABSENT, but apply_unary tests for `+` before it ever uses the kind.
uint32_t unary_kind(char op) {
    switch (op) {
    case '!': return EXPR_LOGICAL_NOT;
    case '~': return EXPR_BIT_NOT;
    case '-': return EXPR_NEGATE;
    }
    return EXPR_ABSENT;
}

// This is the inverse of unary_kind for the back end's named unary operators. name_operand only
// calls it with the three unary kinds, so any kind other than `!` and `~` prints as `-`.
char unary_char(uint32_t kind) {
    switch (kind) {
    case EXPR_LOGICAL_NOT: return '!';
    case EXPR_BIT_NOT: return '~';
    }
    return '-';
}

} // namespace

// A leading 0 picks the base. "0b" is binary only when a binary digit follows, "0x" is
// hexadecimal, and "0" followed by 0-7 is octal, so "017" reads as 15. Any other 0, as in "0b2" or
// a lone "0", gives 0 with the cursor just past the 0. Digits stop at the first one not below the
// base: "019" reads 1 and leaves the cursor on '9'. Unsigned arithmetic wraps values wider than 64
// bits modulo 2^64.
uint64_t read_number(char **cursor) {
    char *p = *cursor;
    uint32_t base = 10;
    if (*p == '0') {
        if ((p[1] == 'b' || p[1] == 'B') && (p[2] == '0' || p[2] == '1')) {
            base = 2;
            p += 2;
        } else if (p[1] == 'x' || p[1] == 'X') {
            base = 16;
            p += 2;
        } else if (p[1] >= '0' && p[1] <= '7') {
            base = 8;
            ++p;
        } else {
            *cursor = p + 1;
            return 0;
        }
    }
    uint64_t value = 0;
    for (int d; (d = digit_value(*p)) < int(base); ++p)
        value = value * base + uint64_t(d);
    *cursor = p;
    return value;
}

namespace {


// The cursor starts just after the opening quote, and the closing quote is consumed only if it is
// present. For example, 'A and '\101 both give 65. An octal escape takes every following octal
// digit and accumulates in 32 bits. An unknown escape gives 0 and leaves the cursor on its
// backslash. A plain NUL or newline gives its value but is not consumed, so the statement end
// stays visible.
int32_t read_character_constant(char **cursor) {
    char *p = *cursor;
    int32_t value;
    if (*p == '\\') {
        ++p;
        char c = *p;
        switch (c) {
        case '"': value = 34; ++p; break;
        case '\'': value = 39; ++p; break;
        case '\\': value = 92; ++p; break;
        case 'a': value = 7; ++p; break;
        case 'b': value = 8; ++p; break;
        case 'e': value = 27; ++p; break;
        case 'f': value = 12; ++p; break;
        case 'n': value = 10; ++p; break;
        case 'r': value = 13; ++p; break;
        case 't': value = 9; ++p; break;
        case 'v': value = 11; ++p; break;
        default:
            if (c >= '0' && c <= '7') {
                uint32_t v = 0;
                for (; *p >= '0' && *p <= '7'; ++p)
                    v = v * 8 + uint32_t(*p - '0');
                value = int32_t(v);
            } else {
                value = 0;
                --p; // the backslash is left unread
            }
        }
    } else {
        value = uint8_t(*p);
        if (*p && *p != '\n')
            ++p;
    }
    if (*p == '\'')
        ++p;
    *cursor = p;
    return value;
}

// operand and the parsing functions below call each other recursively through parentheses, unary
// operators and back-end operators.
section *operand(assembly &as, char **cursor, expr *e, expression_syntax syntax);

// The contents are parsed as a full expression, but they are not reduced. A missing close at the
// statement end stays silent once "nested too deeply" has been reported, because that path has
// already skipped to the statement end. A wrong closing character is reported but not consumed.
section *parse_bracketed(assembly &as, char **cursor, expr *e, char close, expression_syntax syntax) {
    section *sec = parse_expression_at_rank(as, cursor, e, 0, false, syntax);
    char *p = *cursor;
    if (*p == close) {
        *cursor = p + 1;
    } else if (is_statement_end(uint8_t(*p))) {
        if (!as.expressions.nesting_reported)
            report_error(as, "missing '%c'", close);
    } else {
        report_error(as, "found '%c' but expected '%c'", *p, close);
    }
    return sec;
}

// Where the format has relocation operators, a name `x@OP` is the symbol x
// with the operator OP: the operator is returned and `name` cut to x. An
// operator the format does not know is an error, never part of the name.
uint32_t relocation_operator_of(assembly &as, std::string_view &name) {
    // Formats without relocation operators, and names that begin with '@', leave the name
    // untouched. Otherwise the name is cut at its first '@' before the lookup, so even after an
    // unknown-operator error the symbol is looked up by the cut name. Suffixes are compared
    // without regard to ASCII case.
    std::span<const relocation_operator> operators = as.format->relocation_operators;
    if (operators.empty()) return 0;
    size_t at = name.find('@');
    if (at == std::string_view::npos || at == 0) return 0;
    std::string_view suffix = name.substr(at + 1);
    name = name.substr(0, at);
    for (const relocation_operator &op : operators) {
        std::string_view known(op.name);
        if (known.size() == suffix.size() &&
            std::equal(known.begin(), known.end(), suffix.begin(),
                       [](char a, char b) { return ascii_lower(a) == ascii_lower(b); }))
            return op.reloc_type;
    }
    report_error(as, "unknown relocation operator '@%.*s'", int(suffix.size()), suffix.data());
    return 0;
}

// A name in operand position: a back-end operator, a back-end value, or a symbol.
section *name_operand(assembly &as, char **cursor, expr *e, expression_syntax syntax) {
    // The character that ends the name is saved in end_char and written back before the cursor
    // moves past the name. Position argument 1 asks the back end about operand position, while
    // operator_at passes 2.
    char *name = *cursor;
    char *p = name;
    char end_char = cut_name(&p);
    int kind = machine_dependent_operator(as, &p, name, &end_char, 1);
    if (kind >= int(EXPR_LOGICAL_NOT) && kind <= int(EXPR_NEGATE)) {
        *p = end_char;
        *cursor = p;
        section *sec = operand(as, cursor, e, syntax);
        return apply_unary(as, unary_char(uint32_t(kind)), uint32_t(kind), e, sec);
    }
    // Any other kind of 2 or more is a back-end operator applied to the next operand. Reading that
    // operand at rank 9 means any core binary operator ends it, leaving only the operand and its
    // unary prefixes.
    if (kind >= 2) {
        *p = end_char;
        *cursor = p;
        expr inner;
        parse_expression_at_rank(as, cursor, &inner, 9, false, syntax);
        *e = expr();
        e->kind = uint32_t(kind);
        e->add_symbol = symbol_from_expr(as, &inner);
        return as.sections.expr_section;
    }
    // Kind 0 is reported, and parsing goes on to treat the text as a name; kind 1 goes on with no
    // message.
    if (kind == 0)
        report_error(as, "invalid use of operator \"%s\"", name);
    // If the back end recognizes the name, for instance as a register, it fills in e itself and
    // the section follows from its kind.
    if (machine_dependent_parse_name(as, &p, e, name, &end_char)) {
        *p = end_char;
        *cursor = p;
        return section_of(as, *e);
    }
    std::string_view symbol_name(name, size_t(p - name));
    uint32_t reloc = relocation_operator_of(as, symbol_name);
    symbol *s = symbol_lookup_or_create(as, symbol_name);
    *p = end_char;
    *cursor = p;
    *e = expr();
    // A symbol with a relocation operator always stays a symbol reference, even when its value is
    // known, so that the relocation survives. A TLS relocation type marks the symbol as TLS.
    if (reloc) {
        e->kind = EXPR_SYMBOL;
        e->add_symbol = s;
        e->reloc = reloc;
        if (reloc_type_is_tls(reloc)) s->type = SYMBOL_TYPE_TLS;
        return s->section;
    }
    // A symbol with a constant absolute value folds at once into a constant: its value plus its
    // frag's address, wrapped to the value width.
    if (s->section == as.sections.absolute_section && s->value.kind == EXPR_CONSTANT) {
        e->kind = EXPR_CONSTANT;
        e->number = expr_wrap(as.expressions, s->value.number + s->frag->address);
        return as.sections.absolute_section;
    }
    e->kind = EXPR_SYMBOL;
    e->add_symbol = s;
    return s->section;
}

section *operand_body(assembly &as, char **cursor, expr *e, expression_syntax syntax);

// The depth counts every nested operand, whether it comes through unary operators, brackets or
// back-end operators. At the limit the error is given once per top-level expression, since
// nesting_reported is cleared only at depth 0. The rest of the statement is skipped and the
// operand becomes 0.
section *operand(assembly &as, char **cursor, expr *e, expression_syntax syntax) {
    if (as.expressions.operand_depth >= nesting_limit) {
        if (!as.expressions.nesting_reported)
            report_error(as, "expression nested too deeply");
        as.expressions.nesting_reported = true;
        *cursor = find_end_of_statement(*cursor);
        *e = expr_constant(0);
        return as.sections.absolute_section;
    }
    ++as.expressions.operand_depth;
    section *sec = operand_body(as, cursor, e, syntax);
    --as.expressions.operand_depth;
    return sec;
}

section *operand_body(assembly &as, char **cursor, expr *e, expression_syntax syntax) {
    char *p = skip_space(*cursor);
    char c = *p;
    section *sec;
    *e = expr();
    // At a statement end or a comma the operand is absent, and that character is left for the
    // caller.
    if (is_statement_end(uint8_t(c)) || c == ',') {
        e->kind = EXPR_ABSENT;
        *cursor = p;
        return as.sections.absolute_section;
    }
    if (c == '!' || c == '+' || c == '-' || c == '~') {
        *cursor = p + 1;
        // The operand after a unary operator goes back through operand, so the depth limit holds.
        // For example, "--5" reads -5 first and then negates it to 5.
        sec = operand(as, cursor, e, syntax);
        return apply_unary(as, c, unary_kind(c), e, sec);
    }
    if (c == '\'') {
        ++p;
        *e = expr_constant(read_character_constant(&p));
        sec = as.sections.absolute_section;
    } else if (c >= '0' && c <= '9') {
        *e = expr_constant(expr_wrap(as.expressions, int64_t(read_number(&p))));
        sec = as.sections.absolute_section;
    } else if (c == '.' && !is_name_part(uint8_t(p[1]))) {
        ++p;
        e->kind = EXPR_SYMBOL;
        e->add_symbol = symbol_new_here(as);
        sec = as.sections.current_section;
    } else if (c == '(' || (c == '[' && syntax == EXPRESSION_PLAIN)) {
        ++p;
        sec = parse_bracketed(as, &p, e, c == '(' ? ')' : ']', syntax);
    } else if (is_name_start(uint8_t(c))) {
        sec = name_operand(as, &p, e, syntax);
    } else {
        e->kind = EXPR_ABSENT;
        // The back end gets the last chance at the operand. If it leaves the operand absent, the
        // error path skips one character, unless it is the statement end, so parsing still
        // advances, and the operand becomes 0.
        machine_dependent_operand(as, &p, e, syntax);
        if (e->kind == EXPR_ABSENT) {
            report_error(as, "bad expression");
            if (!is_statement_end(uint8_t(*p)))
                ++p;
            *e = expr_constant(0);
            sec = as.sections.absolute_section;
        } else {
            sec = section_of(as, *e);
        }
    }
    *cursor = skip_space(p);
    return e->kind == EXPR_CONSTANT ? as.sections.absolute_section : sec;
}

// The operator at the cursor in operator position: its kind and the text
// after it, or EXPR_ABSENT. Named and back-end operators come from the hook.
uint32_t operator_at(assembly &as, char *p, char **after) {
    // This records where the operator text ends and returns its kind. Paths that return
    // EXPR_ABSENT leave `after` untouched.
    auto one = [&](uint32_t kind, int length) {
        *after = p + length;
        return kind;
    };
    switch (p[0]) {
    case '|': return p[1] == '|' ? one(EXPR_LOGICAL_OR, 2) : one(EXPR_BIT_OR, 1);
    case '&': return p[1] == '&' ? one(EXPR_LOGICAL_AND, 2) : one(EXPR_BIT_AND, 1);
    // A lone '=' or '!' is not a binary operator here, so it ends the expression.
    case '=': return p[1] == '=' ? one(EXPR_EQ, 2) : EXPR_ABSENT;
    case '!': return p[1] == '=' ? one(EXPR_NE, 2) : EXPR_ABSENT;
    case '<':
        if (p[1] == '=') return one(EXPR_LE, 2);
        if (p[1] == '<') return one(EXPR_LEFT_SHIFT, 2);
        // "<>" is the same operator as "!=".
        if (p[1] == '>') return one(EXPR_NE, 2);
        return one(EXPR_LT, 1);
    case '>':
        if (p[1] == '=') return one(EXPR_GE, 2);
        if (p[1] == '>') return one(EXPR_RIGHT_SHIFT, 2);
        return one(EXPR_GT, 1);
    case '+': return one(EXPR_ADD, 1);
    case '-': return one(EXPR_SUBTRACT, 1);
    case '^': return one(EXPR_BIT_XOR, 1);
    case '*': return one(EXPR_MULTIPLY, 1);
    case '/': return one(EXPR_DIVIDE, 1);
    case '%': return one(EXPR_MODULUS, 1);
    }
    if (is_statement_end(uint8_t(p[0])) || p[0] == ',')
        return EXPR_ABSENT;
    char *q = p;
    int kind;
    // In operator position, a name is offered to the back end as a named operator, and the
    // character ending the name is restored whatever the answer. A result below 2 means no
    // operator. Any other character is offered with a null name.
    if (is_name_start(uint8_t(*p))) {
        char *name = p;
        char end_char = cut_name(&q);
        kind = machine_dependent_operator(as, &q, name, &end_char, 2);
        *q = end_char;
        if (kind < 2)
            return EXPR_ABSENT;
    } else {
        char c = *p;
        kind = machine_dependent_operator(as, &q, nullptr, &c, 2);
        if (kind < 2)
            return EXPR_ABSENT;
    }
    *after = q;
    return uint32_t(kind);
}

// Difference of two symbol expressions in one section when it is known now.
bool known_difference(assembly &as, const expr &left, const expr &right, int64_t *result) {
    // If both sides are the same symbol, the symbol offsets cancel and only the two offsets
    // remain. Different symbols need the same real section, both defined, both with constant
    // values, and a frag distance known now. For example, take l at offset 4 in frag A and r at
    // offset 2 in the frag after A, where A is 10 bytes: the distance is 10, so l - r = 4 - 2 - 10
    // = -8.
    symbol *l = left.add_symbol, *r = right.add_symbol;
    bool same = l == r;
    if (!same) {
        if (!section_is_real(as, l->section) || l->section != r->section)
            return false;
        if (symbol_is_undefined(as, l) || symbol_is_undefined(as, r))
            return false;
        if (l->value.kind != EXPR_CONSTANT || r->value.kind != EXPR_CONSTANT)
            return false;
    }
    int32_t distance = 0;
    if (!same && !frag_distance_known(l->frag, r->frag, &distance))
        return false;
    int64_t loff = same ? 0 : l->value.number, roff = same ? 0 : r->value.number;
    *result = expr_wrap(as.expressions, int64_t(uint64_t(loff) + uint64_t(left.number) - uint64_t(roff) -
                                                uint64_t(right.number) - uint64_t(int64_t(distance))));
    return true;
}

// Equal sections pass through. After that the undefined section wins, then an expr or reg section
// on either side, and then an absolute side gives way to the other. For example, text + absolute
// is text, and undefined - text is undefined. Two different real sections are an error except for
// subtraction, and in every such case the left section is kept.
section *result_section(assembly &as, section *left, section *right, uint32_t kind) {
    if (left == right)
        return left;
    if (left == as.sections.undefined_section)
        return as.sections.undefined_section;
    if (right == as.sections.undefined_section || right == as.sections.expr_section || right == as.sections.reg_section)
        return right;
    if (left == as.sections.expr_section || left == as.sections.reg_section)
        return left;
    if (right == as.sections.absolute_section)
        return left;
    if (left == as.sections.absolute_section)
        return right;
    if (kind != EXPR_SUBTRACT)
        report_error(as, "operation combines symbols in different sections");
    return left;
}

// Combines left and right with a binary operator; returns the section.
section *combine(assembly &as, expr *left, section *left_sec, uint32_t kind, expr *right, section *right_sec) {
    // Intel's `x@GOTOFF[ebx]` and `gs:4+x@ntpoff` keep the operator in the
    // tree the back end walks.
    bool machine_tree = kind == EXPR_INDEX || kind >= EXPR_FIRST_MACHINE || left->kind >= EXPR_FIRST_MACHINE;
    // Back-end trees keep their relocation operators for the back end to walk. Otherwise only
    // sym@OP ± constant and constant + sym@OP are allowed. Their offset is computed in 32 bits
    // whatever the value width. Anything else is reported, and the operators are dropped before
    // the general combining below.
    if ((left->reloc || right->reloc) && !machine_tree) {
        // A relocation operator applies to its symbol: only a constant may be added or taken away.
        if (left->reloc && right->kind == EXPR_CONSTANT &&
            (kind == EXPR_ADD || kind == EXPR_SUBTRACT)) {
            left->number =
                int32_t(kind == EXPR_ADD ? uint32_t(left->number) + uint32_t(right->number)
                                         : uint32_t(left->number) - uint32_t(right->number));
            return left_sec;
        }
        if (right->reloc && left->kind == EXPR_CONSTANT && kind == EXPR_ADD) {
            int32_t number = left->number;
            *left = *right;
            left->number = int32_t(uint32_t(left->number) + uint32_t(number));
            return right_sec;
        }
        report_error(
            as, "a symbol with a relocation operator can only have a constant added or subtracted");
        left->reloc = right->reloc = 0;
    }
    section *sec = result_section(as, left_sec, right_sec, kind);
    int64_t difference;
    // A constant added to anything except a register becomes part of the left side's offset,
    // including offsets on operator nodes, which reduce adds back later. For example, x+4 keeps x
    // with offset 4. A register plus a constant becomes an operator node instead.
    if (kind == EXPR_ADD && right->kind == EXPR_CONSTANT && left->kind != EXPR_REGISTER) {
        left->number = fold(as, EXPR_ADD, left->number, right->number, true, false);
    } else if (kind == EXPR_SUBTRACT && left->kind == EXPR_SYMBOL && right->kind == EXPR_SYMBOL &&
               known_difference(as, *left, *right, &difference)) {
        *left = expr_constant(difference);
    } else if (kind == EXPR_SUBTRACT && right->kind == EXPR_CONSTANT && left->kind != EXPR_REGISTER) {
        left->number = fold(as, EXPR_SUBTRACT, left->number, right->number, true, false);
    } else if (left->kind == EXPR_CONSTANT && right->kind == EXPR_CONSTANT && is_foldable_operator(kind)) {
        int64_t divisor = right->number;
        if ((kind == EXPR_DIVIDE || kind == EXPR_MODULUS) && divisor == 0) {
            report_warning(as, "division by zero");
            divisor = 1;
        }
        left->number = fold(as, kind, left->number, divisor, true, false);
    } else if (left->kind == EXPR_SYMBOL && right->kind == EXPR_SYMBOL &&
               (kind == EXPR_ADD || kind == EXPR_SUBTRACT || (left->number == 0 && right->number == 0))) {
        left->kind = kind;
        left->op_symbol = right->add_symbol;
        if (kind == EXPR_ADD)
            left->number = fold(as, EXPR_ADD, left->number, right->number, true, false);
        else if (kind == EXPR_SUBTRACT) {
            left->number = fold(as, EXPR_SUBTRACT, left->number, right->number, true, false);
            symbol *l = left->add_symbol, *r = left->op_symbol;
            if (l->section == r->section && section_is_real(as, l->section) && !symbol_is_undefined(as, l) &&
                !symbol_is_undefined(as, r))
                sec = as.sections.absolute_section;
        }
    } else {
        // In every other case, each side becomes a symbol of its own, and a new operator node with
        // offset 0 refers to them.
        expr wrapped;
        wrapped.kind = kind;
        wrapped.add_symbol = symbol_from_expr(as, left);
        wrapped.op_symbol = symbol_from_expr(as, right);
        *left = wrapped;
    }
    return left->kind == EXPR_CONSTANT ? as.sections.absolute_section : sec;
}

// ----- reduction of absolute expressions

bool reduce(assembly &as, const expr &in, expr &out);

// The value of a symbol as an expression: a constant, a symbol plus offset,
// or the symbol itself when nothing simpler is known.
expr reduce_symbol(assembly &as, symbol *s) {
    // The result is the symbol itself if the symbol is already being resolved, which breaks cycles
    // such as a = b, b = a. The same holds if it is undefined or the depth limit is reached. A
    // constant value is final only in the absolute or expr section. A label stays a symbol,
    // because its address is not yet fixed.
    expr self;
    self.kind = EXPR_SYMBOL;
    self.add_symbol = s;
    if (s->resolving || symbol_is_undefined(as, s) || as.expressions.reduce_depth >= nesting_limit)
        return self;
    switch (s->value.kind) {
    case EXPR_CONSTANT:
        if (s->section == as.sections.absolute_section || s->section == as.sections.expr_section)
            return expr_constant(expr_wrap(as.expressions, s->value.number + s->frag->address));
        return self;
    case EXPR_REGISTER:
        return self;
    default: {
        // The resolving flag and the depth are kept only for the time of the recursive reduction.
        // Results other than a constant or a symbol are discarded.
        s->resolving = true;
        ++as.expressions.reduce_depth;
        expr out;
        bool ok = reduce(as, s->value, out);
        --as.expressions.reduce_depth;
        s->resolving = false;
        if (ok && (out.kind == EXPR_CONSTANT || out.kind == EXPR_SYMBOL))
            return out;
        return self;
    }
    }
}

bool reduce(assembly &as, const expr &in, expr &out) {
    // out starts as a copy of the input, so a failed or partial reduction still leaves the
    // original expression.
    out = in;
    switch (in.kind) {
    case EXPR_CONSTANT:
        return true;
    case EXPR_SYMBOL: {
        // The input's offset is added to whatever the symbol reduces to. For example, x+4 with x =
        // 10 gives 14, and x+4 with x = y+2, where y is unknown, gives y+6.
        expr v = reduce_symbol(as, in.add_symbol);
        if (v.kind == EXPR_CONSTANT || v.kind == EXPR_SYMBOL) {
            out = v;
            out.number = fold(as, EXPR_ADD, v.number, in.number, true, false);
        }
        return true;
    }
    case EXPR_LOGICAL_NOT:
    case EXPR_BIT_NOT:
    case EXPR_NEGATE: {
        // A unary node's operand is found through add_symbol and folded with signed division. Any
        // offset that combine put on the node is added afterwards.
        expr operand_value = reduce_symbol(as, in.add_symbol);
        if (operand_value.kind != EXPR_CONSTANT)
            return false;
        int64_t folded = fold(as, in.kind, operand_value.number, 0, true, true);
        out = expr_constant(fold(as, EXPR_ADD, folded, in.number, true, false));
        return true;
    }
    default:
        break;
    }
    // Only the core binary kinds are reduced. `[` and the back end's kinds fail here.
    if (in.kind < EXPR_LOGICAL_OR || in.kind > EXPR_RIGHT_SHIFT)
        return false;
    expr l = reduce_symbol(as, in.add_symbol), r = reduce_symbol(as, in.op_symbol);
    int64_t value;
    if (l.kind == EXPR_CONSTANT && r.kind == EXPR_CONSTANT) {
        // Unlike combine, a zero divisor is not replaced; the reduction fails and the expression
        // stays unreduced.
        if ((in.kind == EXPR_DIVIDE || in.kind == EXPR_MODULUS) && r.number == 0)
            return false;
        value = fold(as, in.kind, l.number, r.number, true, true);
    } else if (l.kind == EXPR_SYMBOL && r.kind == EXPR_CONSTANT &&
               (in.kind == EXPR_ADD || in.kind == EXPR_SUBTRACT)) {
        out = l;
        uint64_t rn = uint64_t(r.number);
        out.number = expr_wrap(as.expressions, int64_t(uint64_t(l.number) + (in.kind == EXPR_ADD ? rn : 0 - rn) +
                                                       uint64_t(in.number)));
        return true;
    } else if (l.kind == EXPR_CONSTANT && r.kind == EXPR_SYMBOL && in.kind == EXPR_ADD) {
        out = r;
        out.number = expr_wrap(as.expressions, int64_t(uint64_t(r.number) + uint64_t(l.number) + uint64_t(in.number)));
        return true;
    } else if (l.kind == EXPR_SYMBOL && r.kind == EXPR_SYMBOL && in.kind >= EXPR_EQ &&
               in.kind <= EXPR_SUBTRACT && in.kind != EXPR_ADD && known_difference(as, l, r, &value)) {
        // Comparisons of two locations follow from their known distance.
        value = in.kind == EXPR_SUBTRACT ? value : fold(as, in.kind, value, 0, true, true);
    } else {
        return false;
    }
    out = expr_constant(fold(as, EXPR_ADD, value, in.number, true, false));
    return true;
}

} // namespace

const char *expr_operator_text(uint32_t kind) {
    return kind < std::size(operator_texts) && operator_texts[kind] ? operator_texts[kind] : "?";
}

// Comparisons and division are unsigned here. A zero divisor is flagged for the caller and
// replaced by 1, so 7/0 gives 7 and 7%0 gives 0.
int64_t expr_fold_for_symbol(const assembly &as, uint32_t kind, int64_t left, int64_t right, bool *divided_by_zero) {
    *divided_by_zero = (kind == EXPR_DIVIDE || kind == EXPR_MODULUS) && right == 0;
    return fold(as, kind, left, *divided_by_zero ? 1 : right, false, false);
}

namespace {

// A fill of constant size (a large `.space`): its size is known before layout.
bool is_constant_fill(const frag *f) {
    return f->relax_type == RELAX_SPACE && !f->symbol;
}

} // namespace

// Sizes are added from one frag up to, but not including, the other. A walk stops at the end of
// the list or at the first frag with a variable part. For example, with from A (8 bytes) → B (4
// bytes) → to C, the distance is 12. Asked the other way round, the second walk finds the same
// frags and gives -12.
bool frag_distance_known(const frag *from, const frag *to, int32_t *distance) {
    if (from == to) {
        *distance = 0;
        return true;
    }
    // Walk forward from each end in turn; only frags without a variable part
    // have a size that is known before layout.
    for (int direction = 0; direction < 2; ++direction) {
        const frag *start = direction ? to : from, *target = direction ? from : to;
        uint32_t total = 0;
        for (const frag *f = start; f && (f->relax_type == RELAX_NONE || is_constant_fill(f)); f = f->next) {
            total += f->fixed_size + (is_constant_fill(f) ? uint32_t(f->offset) : 0);
            if (f->next == target) {
                *distance = int32_t(direction ? 0u - total : total);
                return true;
            }
        }
    }
    return false;
}

symbol *symbol_from_expr(assembly &as, const expr *e) {
    // A plain symbol reference with no offset and no relocation operator is reused as it is.
    // Anything else becomes a new expression symbol.
    if (e->kind == EXPR_SYMBOL && e->number == 0 && !e->reloc)
        return e->add_symbol;
    section *sec = e->kind == EXPR_CONSTANT ? as.sections.absolute_section
                   : e->kind == EXPR_REGISTER ? as.sections.reg_section
                                              : as.sections.expr_section;
    return symbol_new_expression(as, *e, sec);
}

// This is precedence climbing. After the first operand, each operator ranked above `rank` takes a
// right side parsed at its own rank, so tighter operators bind into that right side, while an
// equal rank stops and groups to the left. For example, 1+2*3 reads 2*3 = 6 as the right side of
// `+` and gives 7. In 1-2-3, the right side stops at the second `-`, giving (1-2)-3 = -4.
section *parse_expression_at_rank(assembly &as, char **cursor, expr *e, int rank, bool resolve,
                                  expression_syntax syntax) {
    // The "reported" flag is cleared only at the outermost call, so one expression reports its
    // nesting error once.
    if (as.expressions.operand_depth == 0)
        as.expressions.nesting_reported = false;
    section *sec = operand(as, cursor, e, syntax);
    for (;;) {
        char *p = *cursor;
        char *after = p;
        uint32_t kind = operator_at(as, p, &after);
        // A back-end kind at or above EXPR_KIND_LIMIT ends the expression, just as a missing
        // operator does.
        if (kind == EXPR_ABSENT || kind >= EXPR_KIND_LIMIT || operator_rank(kind) <= rank)
            break;
        *cursor = after;
        expr right;
        section *right_sec = parse_expression_at_rank(as, cursor, &right, operator_rank(kind), false, syntax);
        // A missing right side, as in "1+", becomes a constant 0, with a warning.
        if (right.kind == EXPR_ABSENT) {
            report_warning(as, "missing operand; zero assumed");
            right = expr_constant(0);
            right_sec = as.sections.absolute_section;
        }
        // The index inside `[` is parsed at the rank of `[`, so every other operator binds within
        // it. The closing ']' is then expected right at the cursor.
        if (kind == EXPR_INDEX) {
            if (**cursor == ']')
                ++*cursor;
            else
                report_error(as, "missing ']'");
        }
        sec = combine(as, e, sec, kind, &right, right_sec);
    }
    // Reduction happens only at the top level, only when asked for, and never for an expression
    // with a relocation operator. Only a constant or a symbol result replaces the expression, and
    // the section is recomputed from it.
    if (rank == 0 && resolve && !e->reloc &&
        (e->kind == EXPR_SYMBOL || is_operator_kind(e->kind))) {
        expr reduced;
        if (reduce(as, *e, reduced) && (reduced.kind == EXPR_CONSTANT || reduced.kind == EXPR_SYMBOL)) {
            *e = reduced;
            sec = section_of(as, *e);
        }
    }
    return sec;
}

section *parse_expression(assembly &as, char **cursor, expr *e, expression_syntax syntax) {
    return parse_expression_at_rank(as, cursor, e, 0, false, syntax);
}

// An absent expression gives 0 with no error, and the caller can tell it apart through `absent`.
// Anything that does not reduce to a constant is reported and also gives 0.
int64_t parse_absolute_expression(assembly &as, char **cursor, bool *absent) {
    expr e;
    parse_expression_at_rank(as, cursor, &e, 0, true);
    if (absent)
        *absent = e.kind == EXPR_ABSENT;
    if (e.kind == EXPR_ABSENT)
        return 0;
    if (e.kind != EXPR_CONSTANT) {
        report_error(as, "bad or irreducible absolute expression");
        return 0;
    }
    return e.number;
}

} // namespace tarvo
