// Symbols: the symbol table in creation order (with a name index so that
// lookups stay fast), labels, `.set`/`.equ`, `.globl`/`.global`, and
// symbol_resolve_value, which computes values, finds definition loops and
// freezes every value at the end of assembly.
#include <deque>
#include <unordered_map>

#include "as.h"
#include "i386_as.h"

const char *const fake_symbol_name = "FAKE_TARVO_SYMBOL";
symbol *symbol_table_first = nullptr;
bool symbols_finalized = false;

namespace {

std::deque<symbol> all_symbols;     // every symbol of the run
symbol *symbol_table_last = nullptr;
// First symbol of the table with each name: lookups return the earliest.
std::unordered_map<std::string_view, symbol *> symbol_index;

symbol *new_symbol(std::string_view name, section *sec, const expr &value, frag *f) {
    symbol &s = all_symbols.emplace_back();
    s.name.assign(name);
    s.section = sec;
    s.value = value;
    s.frag = f;
    return &s;
}

} // namespace

symbol *symbol_create(std::string_view name, section *sec, const expr &value, frag *f) {
    return new_symbol(name, sec, value, f);
}

void symbol_append(symbol *s) {
    s->in_table = true;
    if (symbol_table_last)
        symbol_table_last->next = s;
    else
        symbol_table_first = s;
    symbol_table_last = s;
    symbol_index.emplace(std::string_view(s->name), s);
}

symbol *symbol_lookup(std::string_view name) {
    auto found = symbol_index.find(name);
    return found == symbol_index.end() ? nullptr : found->second;
}

symbol *symbol_lookup_or_create(std::string_view name) {
    if (symbol *s = symbol_lookup(name))
        return s;
    symbol *s = new_symbol(name, undefined_section, expr_constant(0), &zero_address_frag);
    symbol_append(s);
    return s;
}

void symbol_define_label(std::string_view name) {
    symbol *s = symbol_lookup(name);
    if (s && !symbol_is_undefined(s)) {
        report_error("symbol '%s' is already defined", s->name.c_str());
        return;
    }
    if (!s) {
        s = new_symbol(name, current_section, expr_constant(0), current_frag);
        symbol_append(s);
    }
    s->section = current_section;
    s->frag = current_frag;
    s->value = expr_constant(int32_t(current_frag->fixed_size));
}

symbol *symbol_new_here() {
    return new_symbol(fake_symbol_name, current_section, expr_constant(int32_t(current_frag->fixed_size)),
                      current_frag);
}

symbol *symbol_new_expression(const expr &value, section *sec) {
    symbol *s = new_symbol(fake_symbol_name, sec, value, &zero_address_frag);
    s->expr_file = current_file;
    s->expr_line = current_line;
    return s;
}

void symbol_set_value(symbol *s, int32_t value) {
    s->value = expr_constant(value);
}

void symbol_set_expr(symbol *s, const expr &value) {
    s->value = value;
}

void symbol_mark_global(symbol *s) {
    s->flags |= SYMBOL_GLOBAL;
}

bool symbol_is_undefined(const symbol *s) {
    return s->section == undefined_section;
}

bool symbol_is_global(const symbol *s) {
    return s->flags & SYMBOL_GLOBAL;
}

bool symbol_is_section_symbol(const symbol *s) {
    return s->flags & SYMBOL_SECTION;
}

void symbols_release() {
    symbol_index.clear();
    all_symbols.clear();
    symbol_table_first = symbol_table_last = nullptr;
    symbols_finalized = false;
}

// ----- values

void report_op_error(symbol *s, symbol *left, uint32_t kind, symbol *right) {
    if (kind < EXPR_LOGICAL_OR || kind > EXPR_NEGATE)
        report_internal_error("src/symbols", __LINE__, "report_op_error invalid case %i", int(kind));
    const char *op = expr_operator_text(kind);
    bool unary = kind >= EXPR_LOGICAL_NOT;
    const char *left_name = left->section->name.c_str();
    const char *right_name = right ? right->section->name.c_str() : "";
    if (s->expr_file) {
        if (unary)
            report_error_at(s->expr_file, s->expr_line, "invalid operand (%s section) for `%s'", left_name, op);
        else
            report_error_at(s->expr_file, s->expr_line, "invalid operands (%s and %s sections) for `%s'", left_name,
                            right_name, op);
    } else if (unary) {
        report_error_at(nullptr, 0, "invalid operand (%s section) for `%s' when setting `%s'", left_name, op,
                        s->name.c_str());
    } else {
        report_error_at(nullptr, 0, "invalid operands (%s and %s sections) for `%s' when setting `%s'", left_name,
                        right_name, op, s->name.c_str());
    }
}

namespace {

bool moves_to_operand_section(const symbol *s) {
    return s->section == expr_section || s->section == undefined_section;
}

uint32_t resolve(symbol *s, bool *final_out);

// The symbol form: S is `add_symbol` plus `number`, perhaps an alias.
uint32_t resolve_symbol_form(symbol *s, symbol *a, int32_t number, bool *final_out, bool *aliased) {
    bool a_final;
    uint32_t va = resolve(a, &a_final);
    uint32_t value = uint32_t(number) + va + s->frag->address;
    bool alias = symbol_is_undefined(a) ||
                 (symbols_finalized && s->section == expr_section && section_is_real(a->section));
    if (alias) {
        s->section = a->section;
        if (symbols_finalized) {
            // The value stays a reference to the target so that relocations name it.
            s->value.kind = s->value.kind == EXPR_SYMBOL_RVA ? EXPR_SYMBOL_RVA : EXPR_SYMBOL;
            s->value.add_symbol = a;
            s->value.op_symbol = nullptr;
            s->value.number = number;
            s->resolved = a_final;
            *aliased = true;
        }
        *final_out = false;
        return value;
    }
    if (moves_to_operand_section(s))
        s->section = a->section;
    *final_out = a_final;
    return value;
}

uint32_t resolve_binary(symbol *s, bool *final_out, bool *aliased) {
    symbol *l = s->value.add_symbol, *r = s->value.op_symbol;
    uint32_t kind = s->value.kind;
    bool l_final, r_final;
    uint32_t vl = resolve(l, &l_final);
    uint32_t vr = resolve(r, &r_final);
    int32_t number = s->value.number;
    if (kind == EXPR_ADD && r->section == absolute_section)
        return resolve_symbol_form(s, l, int32_t(uint32_t(number) + vr), final_out, aliased);
    if (kind == EXPR_ADD && l->section == absolute_section)
        return resolve_symbol_form(s, r, int32_t(uint32_t(number) + vl), final_out, aliased);
    if (kind == EXPR_SUBTRACT && r->section == absolute_section)
        return resolve_symbol_form(s, l, int32_t(uint32_t(number) - vr), final_out, aliased);

    bool allowed = (l->section == absolute_section && r->section == absolute_section) || kind == EXPR_EQ ||
                   kind == EXPR_NE;
    if (!allowed && (kind == EXPR_SUBTRACT || (kind >= EXPR_LT && kind <= EXPR_GE)) && l->section == r->section &&
        (l->section != undefined_section || l == r))
        allowed = true;
    if (!allowed && symbols_finalized) {
        report_op_error(s, l, kind, r);
        allowed = true;
    }
    if (moves_to_operand_section(s)) {
        if (allowed)
            s->section = absolute_section;
        else if (l->section == undefined_section ||
                 (r->section != undefined_section && l->section != absolute_section))
            s->section = l->section;
        else
            s->section = r->section;
    }
    bool divided_by_zero;
    int32_t result = expr_fold_for_symbol(kind, int32_t(vl), int32_t(vr), &divided_by_zero);
    if (divided_by_zero && symbols_finalized) {
        if (s->expr_file)
            report_error_at(s->expr_file, s->expr_line, "division by zero");
        else
            report_error_at(nullptr, 0, "division by zero when setting '%s'", s->name.c_str());
    }
    *final_out = l_final && r_final;
    return uint32_t(number) + uint32_t(result) + s->frag->address;
}

// Values that refer to values: bounded so that no input exhausts the stack.
constexpr int resolve_depth_limit = 2000;
int resolve_depth = 0;
bool resolve_depth_reported = false;

uint32_t resolve_body(symbol *s, bool *final_out);

uint32_t resolve(symbol *s, bool *final_out) {
    if (resolve_depth >= resolve_depth_limit) {
        if (!resolve_depth_reported)
            report_error_at(nullptr, 0, "symbol definitions nested too deeply at '%s'", s->name.c_str());
        resolve_depth_reported = true;
        *final_out = true;
        return 0;
    }
    ++resolve_depth;
    uint32_t value = resolve_body(s, final_out);
    --resolve_depth;
    return value;
}

uint32_t resolve_body(symbol *s, bool *final_out) {
    if (s->resolved) {
        *final_out = true;
        if (s->value.kind == EXPR_CONSTANT)
            return uint32_t(s->value.number);
        // A frozen alias of a defined symbol: its value is the target's plus
        // the offset. An alias of an undefined symbol keeps 0, since an
        // undefined symbol with a value is a common symbol to the linker.
        if ((s->value.kind == EXPR_SYMBOL || s->value.kind == EXPR_SYMBOL_RVA) &&
            !symbol_is_undefined(s->value.add_symbol)) {
            bool ignored;
            return uint32_t(s->value.number) + resolve(s->value.add_symbol, &ignored);
        }
        return 0;
    }
    if (s->resolving) {
        // Reported by the final pass only: layout passes meet the loop again and again.
        if (symbols_finalized)
            report_error_at(nullptr, 0, "symbol definition loop encountered at '%s'", s->name.c_str());
        *final_out = true;
        return 0;
    }
    s->resolving = true;
    bool is_final = true;
    bool aliased = false;
    uint32_t value = 0;
    switch (s->value.kind) {
    case EXPR_ABSENT:
        value = s->frag->address;
        break;
    case EXPR_CONSTANT:
        value = uint32_t(s->value.number) + s->frag->address;
        if (s->section == expr_section)
            s->section = absolute_section;
        break;
    case EXPR_REGISTER:
        value = uint32_t(s->value.number);
        break;
    case EXPR_SYMBOL:
    case EXPR_SYMBOL_RVA:
        value = resolve_symbol_form(s, s->value.add_symbol, s->value.number, &is_final, &aliased);
        break;
    case EXPR_LOGICAL_NOT:
    case EXPR_BIT_NOT:
    case EXPR_NEGATE: {
        symbol *operand = s->value.add_symbol;
        bool operand_final;
        uint32_t v = resolve(operand, &operand_final);
        if (symbols_finalized && s->value.kind != EXPR_LOGICAL_NOT && operand->section != absolute_section)
            report_op_error(s, operand, s->value.kind, nullptr);
        if (moves_to_operand_section(s))
            s->section = absolute_section;
        bool ignored;
        value = uint32_t(s->value.number) + uint32_t(expr_fold_for_symbol(s->value.kind, int32_t(v), 0, &ignored)) +
                s->frag->address;
        is_final = operand_final;
        break;
    }
    default:
        if (s->value.kind >= EXPR_LOGICAL_OR && s->value.kind <= EXPR_RIGHT_SHIFT) {
            value = resolve_binary(s, &is_final, &aliased);
            break;
        }
        s->resolving = false;
        report_internal_error("src/symbols", __LINE__, "symbol_resolve_value invalid case %i", int(s->value.kind));
    }
    s->resolving = false;
    if (symbols_finalized && !aliased) {
        s->value = expr_constant(int32_t(value));
        s->frag = &zero_address_frag;
        s->resolved = is_final;
        // A frozen value is a plain number, even when it came from a loop.
        if (s->section == expr_section)
            s->section = absolute_section;
    }
    *final_out = is_final;
    return value;
}

} // namespace

uint32_t symbol_resolve_value(symbol *s) {
    bool ignored;
    return resolve(s, &ignored);
}

// ----- pseudo-ops

void handle_set(char **cursor, int) {
    std::string name;
    if (!read_symbol_name(cursor, name))
        return;
    char *p = skip_space(*cursor);
    if (*p != ',') {
        report_error("expected comma after \"%s\"", name.c_str());
        skip_to_statement_end(&p);
        *cursor = p;
        return;
    }
    ++p;
    if (name == ".") {
        *cursor = p;
        handle_org_expression(cursor);
        return;
    }
    symbol *s = symbol_lookup_or_create(name);
    expr e;
    machine_dependent_expression(&p, &e);
    if (e.kind == EXPR_ILLEGAL)
        report_error("invalid expression");
    else if (e.kind == EXPR_ABSENT)
        report_error("missing expression");
    if (symbol_is_section_symbol(s)) {
        report_error("attempt to set value of section symbol");
    } else if (e.kind == EXPR_ILLEGAL || e.kind == EXPR_ABSENT || e.kind == EXPR_CONSTANT) {
        s->section = absolute_section;
        s->frag = &zero_address_frag;
        s->value = expr_constant(e.kind == EXPR_CONSTANT ? e.number : 0);
    } else {
        s->section = expr_section;
        s->frag = &zero_address_frag;
        s->value = e;
    }
    *cursor = p;
    require_statement_end(cursor);
}

void symbol_list_mark(char **cursor, void (*mark)(symbol *s)) {
    for (;;) {
        std::string name;
        if (!read_symbol_name(cursor, name))
            return;
        mark(symbol_lookup_or_create(name));
        *cursor = skip_space(*cursor);
        if (**cursor != ',')
            break;
        ++*cursor;
    }
    require_statement_end(cursor);
}

void handle_globl(char **cursor, int) {
    symbol_list_mark(cursor, symbol_mark_global);
}
