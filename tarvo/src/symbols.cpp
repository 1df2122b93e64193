// Symbols: the symbol table in creation order (with a name index so that
// lookups stay fast), labels, `.set`/`.equ`, `.globl`/`.global`, and
// symbol_resolve_value, which computes values, finds definition loops and
// freezes every value at the end of assembly.
#include <algorithm>

#include "as.h"
#include "i386_as.h"

namespace tarvo {

// Symbols made with this name are unnamed scratch symbols: new_symbol marks them fake and points
// their name at this string instead of copying it.
const char *const fake_symbol_name = "FAKE_TARVO_SYMBOL";
const char *const global_offset_table_name = "_GLOBAL_OFFSET_TABLE_";

namespace {

// The index's hash of a name (FNV-1a): the compilers' numbered labels
// (.LVL1, .LVL2, ...) would take runs of neighbouring slots under
// string_hash, and names that share its value are easy to make.
uint32_t name_hash(std::string_view name) {
    uint32_t h = 2166136261u;
    for (unsigned char c : name)
        h = (h ^ c) * 16777619u;
    return h;
}

// The index's hash callback. Insertion and symbol_lookup both hash with name_hash, so a name
// reaches the same slots either way.
uint32_t symbol_hash(const symbol *s) {
    return name_hash(s->name);
}

// A linear search, used only for names the index could not place.
symbol *overflow_lookup(const std::vector<symbol *> &overflow, std::string_view name) {
    auto found = std::find_if(overflow.begin(), overflow.end(), [&](const symbol *s) { return s->name == name; });
    return found == overflow.end() ? nullptr : *found;
}

// Names take blocks of this size; a longer one gets a block of its own.
constexpr size_t name_block_size = 64 * 1024;

// The symbol is not put in the table; callers that want it found by name call symbol_append.
symbol *new_symbol(assembly &as, std::string_view name, section *sec, const expr &value, frag *f) {
    symbol_state &symbols = as.symbols;
    symbol *made;
    // Slots below used are live. A slot at used exists only if symbols_release_scratch gave it
    // back, and it is reset to a default symbol before it is reused.
    if (symbols.used == symbols.all.size()) {
        made = &symbols.all.emplace_back();
    } else {
        // A released scratch symbol is made new again.
        made = &symbols.all[symbols.used];
        *made = symbol{};
    }
    ++symbols.used;
    symbol &s = *made;
    s.fake = name == fake_symbol_name;
    // Names are copied into the name store, so the view outlives the caller's string.
    s.name = s.fake ? std::string_view(fake_symbol_name) : name_store_add(symbols.names, name);
    s.section = sec;
    s.value = value;
    s.frag = f;
    return &s;
}

} // namespace

std::string_view name_store_add(name_store &store, std::string_view name) {
    // Each name is kept with a terminating zero, so name.data() can be passed to %s in messages.
    // Example: a 100000-byte name needs 100001 bytes, more than a 64 KiB block, so it gets a block
    // of exactly that size; the rest of the old block stays unused.
    size_t needed = name.size() + 1;
    if (needed > store.left) {
        size_t size = std::max(needed, name_block_size);
        store.blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
        store.top = store.blocks.back().get();
        store.left = size;
    }
    char *kept = store.top;
    std::copy(name.begin(), name.end(), kept);
    kept[name.size()] = 0;
    store.top += needed;
    store.left -= needed;
    return {kept, name.size()};
}

symbol *symbol_create(assembly &as, std::string_view name, section *sec, const expr &value, frag *f) {
    return new_symbol(as, name, sec, value, f);
}

void symbol_append(assembly &as, symbol *s) {
    symbol_state &table = as.symbols;
    // in_table marks the symbol as kept, which symbols_release_scratch checks. The list keeps
    // creation order, and symbols_finalize walks it in that order.
    s->in_table = true;
    if (table.last)
        table.last->next = s;
    else
        table.first = s;
    table.last = s;
    // The index is set up on the first append, with 1024 slots.
    if (table.index.size == 0) {
        // Filled further than the assembler's small tables: the slots of
        // a large table cost more than its few longer probes.
        table.index.load_factor = 0.75;
        table.index.hash = symbol_hash;
        table.index.equal = hashtab_equal_name<symbol>;
        hashtab_resize(table.index, 1024);
    }
    // A symbol the index cannot place (too many names of one hash) is
    // looked for in the overflow list; a later one of its name stays out
    // of both.
    std::vector<symbol *> &overflow = table.index_overflow;
    // The symbol stays in the list even when it is left out of the index.
    if (!overflow.empty() && overflow_lookup(overflow, s->name))
        return;
    // hashtab_insert may hand back a symbol. That symbol moves to the overflow list only if the
    // index can no longer find it.
    if (symbol *left = hashtab_insert(table.index, s); left && !hashtab_find(table.index, left))
        overflow.push_back(left);
}

symbol *symbol_lookup(assembly &as, std::string_view name) {
    const hashtab<symbol> &index = as.symbols.index;
    // Before the first append the index has no slots, so nothing can be found.
    if (index.size == 0)
        return nullptr;
    symbol *found = hashtab_find_hashed(index, name_hash(name), [&](const symbol *s) { return s->name == name; });
    if (!found && !as.symbols.index_overflow.empty())
        found = overflow_lookup(as.symbols.index_overflow, name);
    return found;
}

symbol *symbol_lookup_or_create(assembly &as, std::string_view name) {
    if (symbol *s = symbol_lookup(as, name))
        return s;
    // An unknown name becomes an undefined symbol with value 0. It is entered in the table so that
    // later definitions and references find the same symbol.
    symbol *s = new_symbol(as, name, as.sections.undefined_section, expr_constant(0), &as.sections.zero_address_frag);
    symbol_append(as, s);
    return s;
}

void symbol_define_label(assembly &as, std::string_view name) {
    symbol *s = symbol_lookup(as, name);
    // Any section other than undefined counts as defined, including the absolute section that .set
    // gives.
    if (s && !symbol_is_undefined(as, s)) {
        report_error(as, "symbol '%s' is already defined", s->name.data());
        return;
    }
    section_state &here = as.sections;
    // A symbol first met as a reference, such as a forward jump target, is defined in place, so
    // every earlier use already points to it.
    if (!s) {
        s = new_symbol(as, name, here.current_section, expr_constant(0), here.current_frag);
        symbol_append(as, s);
    }
    s->section = here.current_section;
    s->frag = here.current_frag;
    // The value is the offset within the current frag, and resolve adds the frag's address.
    // Example: a label placed after 7 bytes in a frag later put at 0x100 resolves to 0x107.
    s->value = expr_constant(int32_t(here.current_frag->fixed_size));
}

// An unnamed symbol outside the table, placed at the current end of the current frag.
symbol *symbol_new_here(assembly &as) {
    return symbol_new_at(as, as.sections.current_frag, as.sections.current_frag->fixed_size);
}

// The symbol's section is always the current one, whichever frag is given.
symbol *symbol_new_at(assembly &as, frag *f, uint32_t offset) {
    return new_symbol(as, fake_symbol_name, as.sections.current_section, expr_constant(int32_t(offset)), f);
}

// Expression symbols record their statement's place, so that resolve can report errors there.
symbol *symbol_new_expression(assembly &as, const expr &value, section *sec) {
    symbol *s = new_symbol(as, fake_symbol_name, sec, value, &as.sections.zero_address_frag);
    s->expression = true;
    s->defined_at = statement_place_now(as);
    return s;
}

// Counts taken before a statement, for symbols_release_scratch to compare with afterwards.
record_marks record_marks_now(const assembly &as) {
    return {as.symbols.used, as.fixups.size(), as.sections.frags.size(), as.sections.current_frag};
}

// All or nothing: the symbols made since the marks are released only if none entered the table and
// none is named by a fix-up or frag made since. The frag that was current at the marks is checked
// too, since it may have been closed with one. Releasing lowers used, and new_symbol then reuses
// those slots.
void symbols_release_scratch(assembly &as, const record_marks &marks) {
    record_arena<symbol> &all = as.symbols.all;
    size_t used = as.symbols.used;
    if (used <= marks.symbols)
        return;
    for (size_t k = marks.symbols; k < used; ++k)
        if (all[k].in_table)
            return;
    // A statement makes a few fix-ups and frags: each is compared with the
    // symbols it made.
    auto is_made = [&](const symbol *s) {
        if (!s || s->in_table)
            return false;
        for (size_t k = marks.symbols; k < used; ++k)
            if (&all[k] == s)
                return true;
        return false;
    };
    for (size_t k = marks.fixups; k < as.fixups.size(); ++k)
        if (is_made(as.fixups[k].add_symbol) || is_made(as.fixups[k].sub_symbol))
            return;
    if (marks.current_frag && is_made(marks.current_frag->symbol))
        return;
    for (size_t k = marks.frags; k < as.sections.frags.size(); ++k)
        if (is_made(as.sections.frags[k].symbol))
            return;
    as.symbols.used = marks.symbols;
}

void symbol_set_value(symbol *s, int64_t value) {
    s->value = expr_constant(value);
}

void symbol_set_expr(symbol *s, const expr &value) {
    s->value = value;
}

void symbol_mark_global(symbol *s) {
    s->flags |= SYMBOL_GLOBAL;
}

bool symbol_is_undefined(const assembly &as, const symbol *s) {
    return s->section == as.sections.undefined_section;
}

bool symbol_is_global(const symbol *s) {
    return s->flags & SYMBOL_GLOBAL;
}

bool symbol_is_section_symbol(const symbol *s) {
    return s->flags & SYMBOL_SECTION;
}

// Only formats with global_relocations make a global symbol with default visibility interposable.
bool symbol_is_interposable(const assembly &as, const symbol *s) {
    return as.format->global_relocations && (s->flags & SYMBOL_GLOBAL) &&
           s->visibility == VISIBILITY_DEFAULT;
}

// ----- values

void report_op_error(assembly &as, symbol *s, symbol *left, uint32_t kind, symbol *right) {
    // Only operator kinds are accepted. Kinds from EXPR_LOGICAL_NOT onward are treated as unary,
    // so right may be null for them.
    if (kind < EXPR_LOGICAL_OR || kind > EXPR_NEGATE)
        report_internal_error(as, "src/symbols", __LINE__, "report_op_error invalid case %i", int(kind));
    const char *op = expr_operator_text(kind);
    bool unary = kind >= EXPR_LOGICAL_NOT;
    const char *left_name = left->section->name.c_str();
    const char *right_name = right ? right->section->name.c_str() : "";
    // An expression symbol has no name of its own, so its messages leave out the symbol being set.
    if (s->expression) {
        if (unary)
            report_error_in(as, s->defined_at, "invalid operand (%s section) for `%s'", left_name, op);
        else
            report_error_in(as, s->defined_at, "invalid operands (%s and %s sections) for `%s'", left_name,
                            right_name, op);
    } else if (unary) {
        report_error_in(as, s->defined_at, "invalid operand (%s section) for `%s' when setting `%s'", left_name, op,
                        s->name.data());
    } else {
        report_error_in(as, s->defined_at, "invalid operands (%s and %s sections) for `%s' when setting `%s'",
                        left_name, right_name, op, s->name.data());
    }
}

namespace {

// Symbols still in the expression or undefined section take their section from their operands;
// others keep the one they have.
bool moves_to_operand_section(const assembly &as, const symbol *s) {
    return s->section == as.sections.expr_section || s->section == as.sections.undefined_section;
}

uint64_t resolve(assembly &as, symbol *s, bool *final_out);

// The symbol form: S is `add_symbol` plus `number`, perhaps an alias.
uint64_t resolve_symbol_form(assembly &as, symbol *s, symbol *a, int64_t number, bool *final_out, bool *aliased) {
    bool a_final;
    uint64_t va = resolve(as, a, &a_final);
    uint64_t value = uint64_t(number) + va + s->frag->address;
    // An alias follows its target in two cases: always when the target is undefined, and in the
    // final pass when an expression-section symbol's target lies in a real section. An alias
    // reports its value as not final.
    bool alias = symbol_is_undefined(as, a) ||
                 (as.symbols.finalized && s->section == as.sections.expr_section && section_is_real(as, a->section));
    if (alias) {
        s->section = a->section;
        if (as.symbols.finalized) {
            // The value stays a reference to the target so that relocations name it.
            s->value.kind = s->value.kind == EXPR_SYMBOL_RVA ? EXPR_SYMBOL_RVA : EXPR_SYMBOL;
            s->value.add_symbol = a;
            s->value.op_symbol = nullptr;
            s->value.number = expr_wrap(as.expressions, number);
            s->resolved = a_final;
            *aliased = true;
        }
        *final_out = false;
        return value;
    }
    if (moves_to_operand_section(as, s))
        s->section = a->section;
    *final_out = a_final;
    return value;
}

// Both operands are resolved first, and the operation is then folded on their values.
uint64_t resolve_binary(assembly &as, symbol *s, bool *final_out, bool *aliased) {
    symbol *l = s->value.add_symbol, *r = s->value.op_symbol;
    uint32_t kind = s->value.kind;
    bool l_final, r_final;
    uint64_t vl = resolve(as, l, &l_final);
    uint64_t vr = resolve(as, r, &r_final);
    int64_t number = s->value.number;
    // Adding an absolute operand, or subtracting one, reduces to the symbol form, so the result
    // stays relative to the other operand. Example: number 2 minus an absolute operand of 8
    // becomes the symbol form with number -6.
    if (kind == EXPR_ADD && r->section == as.sections.absolute_section)
        return resolve_symbol_form(as, s, l, int64_t(uint64_t(number) + vr), final_out, aliased);
    if (kind == EXPR_ADD && l->section == as.sections.absolute_section)
        return resolve_symbol_form(as, s, r, int64_t(uint64_t(number) + vl), final_out, aliased);
    if (kind == EXPR_SUBTRACT && r->section == as.sections.absolute_section)
        return resolve_symbol_form(as, s, l, int64_t(uint64_t(number) - vr), final_out, aliased);

    const section *absolute = as.sections.absolute_section;
    // An operation is allowed when both operands are absolute, for == and !=, or for subtraction
    // and comparisons within one section. The undefined section only counts when both operands are
    // the same symbol.
    bool allowed = (l->section == absolute && r->section == absolute) || kind == EXPR_EQ ||
                   kind == EXPR_NE;
    if (!allowed && (kind == EXPR_SUBTRACT || (kind >= EXPR_LT && kind <= EXPR_GE)) && l->section == r->section &&
        (l->section != as.sections.undefined_section || l == r))
        allowed = true;
    // In the final pass a disallowed operation is reported and then treated as allowed, so the
    // symbol ends up absolute.
    if (!allowed && as.symbols.finalized) {
        report_op_error(as, s, l, kind, r);
        allowed = true;
    }
    // An allowed result is absolute. Otherwise the result takes the left operand's section when
    // that section is undefined, or when the right one is defined and the left one is not
    // absolute; else it takes the right one's. Example: .text times an absolute symbol stays in
    // .text, and absolute times undefined is undefined.
    if (moves_to_operand_section(as, s)) {
        if (allowed)
            s->section = as.sections.absolute_section;
        else if (l->section == as.sections.undefined_section ||
                 (r->section != as.sections.undefined_section && l->section != as.sections.absolute_section))
            s->section = l->section;
        else
            s->section = r->section;
    }
    bool divided_by_zero;
    int64_t result = expr_fold_for_symbol(as, kind, int64_t(vl), int64_t(vr), &divided_by_zero);
    // Division by zero is folded during layout too, but it is reported only in the final pass.
    if (divided_by_zero && as.symbols.finalized) {
        if (s->expression)
            report_error_in(as, s->defined_at, "division by zero");
        else
            report_error_in(as, s->defined_at, "division by zero when setting '%s'", s->name.data());
    }
    *final_out = l_final && r_final;
    return uint64_t(number) + uint64_t(result) + s->frag->address;
}

// Values that refer to values: bounded so that no input exhausts the stack.
constexpr int resolve_depth_limit = 2000;

uint64_t resolve_body(assembly &as, symbol *s, bool *final_out);

// Past the depth limit the error is reported once per assembly, and the symbol reads as 0 and
// final. The counter is restored after each nested call, so it measures only the current chain.
uint64_t resolve(assembly &as, symbol *s, bool *final_out) {
    if (as.symbols.resolve_depth >= resolve_depth_limit) {
        if (!as.symbols.resolve_depth_reported)
            report_error_in(as, s->defined_at, "symbol definitions nested too deeply at '%s'", s->name.data());
        as.symbols.resolve_depth_reported = true;
        *final_out = true;
        return 0;
    }
    ++as.symbols.resolve_depth;
    uint64_t value = resolve_body(as, s, final_out);
    --as.symbols.resolve_depth;
    return uint64_t(expr_wrap(as.expressions, int64_t(value)));
}

uint64_t resolve_body(assembly &as, symbol *s, bool *final_out) {
    // A resolved symbol returns its frozen value without resolving its operands again.
    if (s->resolved) {
        *final_out = true;
        if (s->value.kind == EXPR_CONSTANT)
            return uint64_t(s->value.number);
        // A frozen alias of a defined symbol: its value is the target's plus
        // the offset. An alias of an undefined symbol keeps 0, since an
        // undefined symbol with a value is a common symbol to the linker.
        if ((s->value.kind == EXPR_SYMBOL || s->value.kind == EXPR_SYMBOL_RVA) &&
            !symbol_is_undefined(as, s->value.add_symbol)) {
            bool ignored;
            return uint64_t(s->value.number) + resolve(as, s->value.add_symbol, &ignored);
        }
        return 0;
    }
    if (s->resolving) {
        // Reported by the final pass only: layout passes meet the loop again and again.
        if (as.symbols.finalized)
            report_error_in(as, s->defined_at, "symbol definition loop encountered at '%s'", s->name.data());
        *final_out = true;
        return 0;
    }
    // resolving stays set while the operands are computed, so meeting s again among them is a
    // loop, and that inner visit gives 0.
    s->resolving = true;
    bool is_final = true;
    bool aliased = false;
    uint64_t value = 0;
    switch (s->value.kind) {
    // Without a value, the symbol is just its frag's address.
    case EXPR_ABSENT:
        value = s->frag->address;
        break;
    case EXPR_CONSTANT:
        value = uint64_t(s->value.number) + s->frag->address;
        // A constant left in the expression section becomes absolute.
        if (s->section == as.sections.expr_section)
            s->section = as.sections.absolute_section;
        break;
    // A register number is taken as it is, without a frag address.
    case EXPR_REGISTER:
        value = uint64_t(s->value.number);
        break;
    case EXPR_SYMBOL:
    case EXPR_SYMBOL_RVA:
        value = resolve_symbol_form(as, s, s->value.add_symbol, s->value.number, &is_final, &aliased);
        break;
    case EXPR_LOGICAL_NOT:
    case EXPR_BIT_NOT:
    case EXPR_NEGATE: {
        symbol *operand = s->value.add_symbol;
        bool operand_final;
        uint64_t v = resolve(as, operand, &operand_final);
        // Logical not is accepted on any section. Negation and bitwise not need an absolute
        // operand, and this is checked in the final pass.
        if (as.symbols.finalized && s->value.kind != EXPR_LOGICAL_NOT &&
            operand->section != as.sections.absolute_section)
            report_op_error(as, s, operand, s->value.kind, nullptr);
        if (moves_to_operand_section(as, s))
            s->section = as.sections.absolute_section;
        bool ignored;
        value = uint64_t(s->value.number) + uint64_t(expr_fold_for_symbol(as, s->value.kind, int64_t(v), 0, &ignored)) +
                s->frag->address;
        is_final = operand_final;
        break;
    }
    default:
        // Binary operators fill the range from EXPR_LOGICAL_OR to EXPR_RIGHT_SHIFT. Any other kind
        // is an internal error, reported after resolving is cleared.
        if (s->value.kind >= EXPR_LOGICAL_OR && s->value.kind <= EXPR_RIGHT_SHIFT) {
            value = resolve_binary(as, s, &is_final, &aliased);
            break;
        }
        s->resolving = false;
        report_internal_error(as, "src/symbols", __LINE__, "symbol_resolve_value invalid case %i", int(s->value.kind));
    }
    s->resolving = false;
    value = uint64_t(expr_wrap(as.expressions, int64_t(value)));
    // In the final pass the value is frozen as a constant at the zero-address frag, unless the
    // symbol became an alias. It counts as resolved only when every operand was final, so a
    // non-final symbol is computed again from that constant on its next use.
    if (as.symbols.finalized && !aliased) {
        s->value = expr_constant(int64_t(value));
        s->frag = &as.sections.zero_address_frag;
        s->resolved = is_final;
        // A frozen value is a plain number, even when it came from a loop.
        if (s->section == as.sections.expr_section)
            s->section = as.sections.absolute_section;
    }
    *final_out = is_final;
    return value;
}

} // namespace

// The public entry point; whether the value is final is dropped.
uint64_t symbol_resolve_value(assembly &as, symbol *s) {
    bool ignored;
    return resolve(as, s, &ignored);
}

void symbols_finalize(assembly &as) {
    // finalized is set before the walk, so every value is checked, reported and frozen as it is
    // resolved, in table order. The frag walk below reaches every frag of a section only after
    // subsections_chain.
    as.symbols.finalized = true;
    for (symbol *s = as.symbols.first; s; s = s->next)
        symbol_resolve_value(as, s);
    // Values that only layout used (.org targets, .space counts) get their
    // final pass too: a division by zero in them is reported here, once.
    for (section *sec = as.sections.first; sec; sec = sec->next)
        for (frag *f = section_frags(sec); f; f = f->next)
            if (f->symbol && (f->relax_type == RELAX_ORG || f->relax_type == RELAX_SPACE))
                symbol_resolve_value(as, f->symbol);
}

// ----- pseudo-ops

void handle_set(assembly &as, char **cursor, int) {
    // `.set name, expr` and its aliases. The name `.` hands the expression to the .org handling
    // instead.
    std::string name;
    if (!read_symbol_name(as, cursor, name))
        return;
    char *p = skip_space(*cursor);
    if (*p != ',') {
        report_error(as, "expected comma after \"%s\"", name.c_str());
        skip_to_statement_end(&p);
        *cursor = p;
        return;
    }
    ++p;
    // The cursor is already past the comma here, so handle_org_expression reads only the
    // expression.
    if (name == ".") {
        *cursor = p;
        handle_org_expression(as, cursor);
        return;
    }
    // The symbol is found or created before its expression is read. A self-reference such as x = x
    // + 1 therefore meets the same symbol and shows up as a definition loop when resolved.
    symbol *s = symbol_lookup_or_create(as, name);
    expr e;
    machine_dependent_expression(as, &p, &e);
    s->defined_at = statement_place_now(as);
    if (e.kind == EXPR_ILLEGAL)
        report_error(as, "invalid expression");
    else if (e.kind == EXPR_ABSENT)
        report_error(as, "missing expression");
    if (symbol_is_section_symbol(s)) {
        report_error(as, "attempt to set value of section symbol");
    } else if (e.kind == EXPR_ILLEGAL || e.kind == EXPR_ABSENT || e.kind == EXPR_CONSTANT) {
        s->section = as.sections.absolute_section;
        s->frag = &as.sections.zero_address_frag;
        s->value = expr_constant(e.kind == EXPR_CONSTANT ? e.number : 0);
    } else {
        // Any other expression is kept whole in the expression section, and resolve later picks
        // its section from its operands.
        s->section = as.sections.expr_section;
        s->frag = &as.sections.zero_address_frag;
        s->value = e;
    }
    *cursor = p;
    require_statement_end(as, cursor);
}

// Names are separated by commas, and each is found or created before it is marked. If a name
// cannot be read, the function returns at once without checking for the statement end.
void symbol_list_mark(assembly &as, char **cursor, void (*mark)(symbol *s)) {
    for (;;) {
        std::string name;
        if (!read_symbol_name(as, cursor, name))
            return;
        mark(symbol_lookup_or_create(as, name));
        *cursor = skip_space(*cursor);
        if (**cursor != ',')
            break;
        ++*cursor;
    }
    require_statement_end(as, cursor);
}

void handle_globl(assembly &as, char **cursor, int) {
    symbol_list_mark(as, cursor, symbol_mark_global);
}

} // namespace tarvo
