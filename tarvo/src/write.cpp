// Layout and fix-ups: making fix-ups, relaxing every section until sizes
// settle, turning variable parts into bytes, placing sections, resolving
// fix-ups (what stays becomes a relocation); and the table of the object
// formats the writers describe.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "as.h"
#include "i386_as.h"

namespace tarvo {

namespace {

// Bytes one variable part may become; see the same limit for `.space`.
constexpr uint32_t padding_limit = 256u << 20;

uint32_t alignment_padding(uint32_t address, int32_t power, uint32_t max_skip) {
    uint32_t mask = power >= 32 ? ~0u : (1u << power) - 1;
    uint32_t padding = (0u - address) & mask;
    if (max_skip && max_skip < padding)
        return 0;
    return padding;
}

// What a relaxation pass may change in a frag. Passes are deterministic, so
// a layout that comes back after some passes would come back for ever.
struct frag_layout {
    uint32_t address, fixed_size, relax_type, subtype;
    int32_t offset;
    const symbol *target;
    bool operator==(const frag_layout &) const = default;
};

frag_layout layout_of(const frag *f) {
    return {f->address, f->fixed_size, f->relax_type, f->subtype, f->offset, f->symbol};
}

bool layout_is(const section *sec, const std::vector<frag_layout> &saved) {
    size_t k = 0;
    for (const frag *f = section_frags(sec); f; f = f->next, ++k)
        if (k == saved.size() || !(layout_of(f) == saved[k]))
            return false;
    return k == saved.size();
}

[[noreturn]] void report_relaxation_loop(assembly &as, const section *sec) {
    report_fatal_at(as, nullptr, 0,
                    "Infinite loop encountered whilst attempting to compute the addresses in section %s",
                    sec->name.c_str());
}

void relax_section(assembly &as, section *sec) {
    uint32_t frag_count = 0;
    uint32_t address = 0;
    for (frag *f = section_frags(sec); f; f = f->next) {
        ++frag_count;
        f->address = address;
        f->relax_marker = false;
        uint32_t fixed = f->fixed_size;
        uint32_t variable = 0;
        switch (f->relax_type) {
        case RELAX_NONE:
        case RELAX_ORG:
            break;
        case RELAX_SPACE: // a constant count (no symbol) is known at once
            variable = f->symbol ? 0 : uint32_t(f->offset);
            break;
        case RELAX_ALIGN:
        case RELAX_ALIGN_CODE:
            variable = alignment_padding(address + fixed, f->offset, f->subtype);
            break;
        case RELAX_CFI_ADVANCE:
            variable = uint32_t(cfi_estimate_size_before_relax(as, f));
            break;
        case RELAX_LEB128:
            variable = uint32_t(leb128_estimate_size(as, f));
            break;
        case RELAX_LINE_ADVANCE:
            variable = uint32_t(line_estimate_size(as, f));
            break;
        case RELAX_MACHINE:
            variable = uint32_t(machine_dependent_estimate_size_before_relax(as, f, sec));
            break;
        default:
            report_internal_error_at(as, "src/write", __LINE__, f->file, f->line, "invalid relax type");
        }
        address += fixed + variable;
    }

    // At most n * n passes for n frags, but no more than 2n + 64: layouts
    // settle in a few passes, and a section of many frags whose layout
    // never settles would otherwise keep the assembler busy for hours.
    uint64_t bound = std::min(uint64_t(frag_count) * frag_count, 2 * uint64_t(frag_count) + 64);
    // A layout that repeats is caught at once (Brent's cycle detection: the
    // layout saved after pass 2^k is compared with those of later passes).
    std::vector<frag_layout> saved;
    for (uint64_t pass = 0;; ++pass) {
        if (pass >= bound)
            report_relaxation_loop(as, sec);
        int32_t stretch = 0;
        bool changed = false;
        for (frag *f = section_frags(sec); f; f = f->next) {
            f->relax_marker = !f->relax_marker;
            uint32_t old_address = f->address;
            f->address += uint32_t(stretch);
            int32_t growth = 0;
            switch (f->relax_type) {
            case RELAX_NONE:
                break;
            case RELAX_ORG: {
                uint32_t target = uint32_t(f->offset) + (f->symbol ? symbol_resolve_value(as, f->symbol) : 0);
                if (target < f->address + f->fixed_size) {
                    report_error_in(as, frag_place(f), "attempt to move .org backwards");
                    // The padding reached so far stays, as a fill of constant
                    // size, so that the frag no longer moves; one beyond the
                    // limit of every variable part is dropped (the run has
                    // failed already).
                    uint32_t extent = f->next ? f->next->address - old_address : f->fixed_size;
                    uint32_t padding = extent > f->fixed_size ? extent - f->fixed_size : 0;
                    f->relax_type = RELAX_SPACE;
                    f->symbol = nullptr;
                    f->offset = padding <= padding_limit ? int32_t(padding) : 0;
                    f->subtype = 0;
                } else if (f->next) {
                    growth = int32_t(target - uint32_t(stretch) - f->next->address);
                }
                break;
            }
            case RELAX_SPACE:
                if (!f->symbol && f->next) {
                    growth = int32_t(old_address + f->fixed_size + uint32_t(f->offset) - f->next->address);
                } else if (f->symbol && f->next) {
                    int32_t count = int32_t(symbol_resolve_value(as, f->symbol));
                    if (f->symbol->section != as.sections.absolute_section || symbol_is_undefined(as, f->symbol)) {
                        report_error_in(as, frag_place(f), ".space specifies non-absolute value");
                        f->symbol = nullptr;
                    } else if (count < 0) {
                        report_warning_in(as, frag_place(f), ".space with negative value, ignoring");
                        f->symbol = nullptr;
                    } else if (uint32_t(count) > padding_limit) {
                        report_error_in(as, frag_place(f), ".space repeat count %ld exceeds the limit of %lu bytes",
                                        long(count), (unsigned long)padding_limit);
                        f->symbol = nullptr;
                    } else {
                        growth = int32_t(old_address + f->fixed_size + uint32_t(count) - f->next->address);
                    }
                }
                break;
            case RELAX_CFI_ADVANCE:
                growth = cfi_relax_frag(as, f);
                break;
            case RELAX_LEB128:
                growth = leb128_relax_frag(as, f);
                break;
            case RELAX_LINE_ADVANCE:
                growth = line_relax_frag(as, f);
                break;
            case RELAX_MACHINE:
                growth = machine_dependent_relax_frag(as, f, sec, stretch);
                break;
            default: {
                uint32_t fixed = f->fixed_size;
                growth = int32_t(alignment_padding(f->address + fixed, f->offset, f->subtype) -
                                 alignment_padding(old_address + fixed, f->offset, f->subtype));
                break;
            }
            }
            if (growth) {
                stretch = int32_t(uint32_t(stretch) + uint32_t(growth));
                changed = true;
            }
        }
        if (!changed)
            break;
        uint64_t done = pass + 1;
        if (!saved.empty() && layout_is(sec, saved))
            report_relaxation_loop(as, sec);
        if (done >= 4 && (done & pass) == 0) {
            saved.clear();
            for (const frag *f = section_frags(sec); f; f = f->next)
                saved.push_back(layout_of(f));
        }
    }
    // The variable parts become bytes when the frags are finished: they
    // count against the run's limit before any of them is allocated. A part
    // past the padding limit is reported and left empty there.
    uint64_t variable = 0;
    for (const frag *f = section_frags(sec); f; f = f->next) {
        int64_t size = f->next ? int64_t(f->next->address) - int64_t(f->address) - int64_t(f->fixed_size) : 0;
        if (size > 0 && size <= int64_t(padding_limit))
            variable += uint64_t(size);
    }
    frag_bytes_reserve(as, variable, nullptr, 0);
}

void finish_section_frags(assembly &as, section *sec) {
    for (frag *f = section_frags(sec); f; f = f->next) {
        switch (f->relax_type) {
        case RELAX_NONE:
            break;
        case RELAX_CFI_ADVANCE:
            cfi_convert_frag(as, f);
            break;
        case RELAX_LEB128:
            leb128_convert_frag(as, f);
            break;
        case RELAX_LINE_ADVANCE:
            line_convert_frag(as, f);
            break;
        case RELAX_MACHINE:
            machine_dependent_convert_frag(as, f);
            break;
        default: {
            uint32_t end = f->next ? f->next->address : f->address + f->fixed_size;
            int64_t size = int64_t(end) - int64_t(f->address) - int64_t(f->fixed_size);
            if (size < 0) {
                report_error_in(as, frag_place(f), "attempt to .org/.space backward (li)");
                size = 0;
            } else if (size > padding_limit) {
                report_error_in(as, frag_place(f), "padding of %lu bytes exceeds the limit of %lu bytes",
                                (unsigned long)size, (unsigned long)padding_limit);
                size = 0;
            }
            f->offset = int32_t(size);
            if (f->long_nops && size) { // the padding becomes as few instructions as can be
                machine_dependent_fill_nops(frag_room(as, f, uint32_t(size)), uint32_t(size));
                f->fixed_size += uint32_t(size);
                break;
            }
            f->fill_size = uint32_t(size);
            break;
        }
        }
    }
}

// The end of a section's image: the address of its last frag plus its size.
uint32_t section_end(const section *sec) {
    uint32_t end = 0;
    for (const frag *f = section_frags(sec); f; f = f->next)
        end = f->address + f->fixed_size + f->fill_size;
    return end;
}

void move_section(section *sec, uint32_t start) {
    for (frag *f = section_frags(sec); f; f = f->next)
        f->address += start;
}

void adjust_section_fixups(assembly &as, section *sec) {
    for (fixup *fx = section_fixups(sec); fx; fx = fx->next) {
        if (fx->done || !fx->add_symbol)
            continue;
        symbol_resolve_value(as, fx->add_symbol);
        if (fx->sub_symbol)
            symbol_resolve_value(as, fx->sub_symbol);
        // Follow aliases so that the relocation names the real target.
        for (int depth = 0; depth < 1000; ++depth) {
            symbol *a = fx->add_symbol;
            bool alias = (a->value.kind == EXPR_SYMBOL || a->value.kind == EXPR_SYMBOL_RVA) && a->value.add_symbol &&
                         a->value.add_symbol != a;
            if (!alias)
                break;
            fx->add_number = int64_t(uint64_t(fx->add_number) + uint64_t(a->value.number));
            fx->add_symbol = a->value.add_symbol;
            if (a->value.number) fx->branch = false; // a PLT entry has no offsets
            symbol_resolve_value(as, fx->add_symbol);
        }
        symbol *a = fx->add_symbol;
        if (symbol_is_undefined(as, a) || a->section == as.sections.absolute_section)
            continue;
        // A GOT, PLT or thread-local relocation is about the symbol itself,
        // not an address its section's symbol and an addend could name.
        if (fx->reloc_type >= RELOC_TYPE_GOT && fx->reloc_type != RELOC_TYPE_GOTOFF) continue;
        if (as.format->global_relocations && symbol_is_global(a)) continue;
        if ((a->section->flags & SECTION_LINK_ONCE) && a->section != sec)
            continue;
        // Entries of a merged section move when the linker merges them; an
        // addend carried in the relocation (-4 for a rip-relative field) could
        // point outside the entry, so the relocation names the label itself.
        // A plain reference (a debugging string) names the section.
        if ((a->section->flags & SECTION_MERGE) && as.format->relocation_addends &&
            (fx->pcrel || fx->add_number < 0)) {
            a->flags |= SYMBOL_RELOCATED;
            continue;
        }
        if (!section_is_real(as, a->section))
            continue;
        fx->add_number = int64_t(uint64_t(fx->add_number) + symbol_resolve_value(as, a));
        fx->add_symbol = a->section->symbol;
    }
}

// A field of 8 bytes takes any value; a smaller one a value that fits it
// signed, or (unless the field is signed) unsigned.
void check_range(assembly &as, const fixup *fx, int64_t value) {
    if (fx->size >= 8)
        return;
    uint64_t v = uint64_t(value);
    uint64_t mask = ~0ull << (8 * fx->size - (fx->is_signed ? 1 : 0));
    if ((v & mask) == 0)
        return;
    if (fx->is_signed ? (v & mask) == mask : ((0 - v) & mask) == 0)
        return;
    // 32-bit values are shown as the 32 bits they are.
    unsigned long long shown = as.expressions.value_bits == 64 ? v : uint32_t(v);
    unsigned long address = fx->frag->address + fx->where;
    const char *plural = fx->size == 1 ? "" : "s";
    if (shown > 1000)
        report_error_in(as, fx->place, "value of %#llx too large for field of %u byte%s at %#lx", shown, fx->size,
                        plural, address);
    else
        report_error_in(as, fx->place, "value of %llu too large for field of %u byte%s at %#lx", shown, fx->size,
                        plural, address);
}

// A relocation operator fits only the fields its relocation can fill:
// 4 bytes (8 too where relocations carry their addends: x86-64 has 64-bit
// forms), pc-relative for @PLT and, on x86-64, for the GOT and thread-local
// forms reached rip-relative. Which sizes a kind has is the writer's word.
bool relocation_field_valid(assembly &as, uint32_t size, bool pcrel, uint32_t reloc_type) {
    if (reloc_type == RELOC_TYPE_PLT && !pcrel) {
        report_error(as, "@PLT can only be used on the target of a call or jump");
        return false;
    }
    bool rip_relative_form = as.format->relocation_addends &&
                             (reloc_type == RELOC_TYPE_GOTPCREL || reloc_type == RELOC_TYPE_GOTPCREL_RELAXABLE ||
                              reloc_type == RELOC_TYPE_GOTPCREL_REX_RELAXABLE || reloc_type == RELOC_TYPE_TLS_GD ||
                              reloc_type == RELOC_TYPE_TLS_LD || reloc_type == RELOC_TYPE_TLS_IE_32);
    if (reloc_type != RELOC_TYPE_PLT && reloc_type != RELOC_TYPE_GOTPC && !rip_relative_form && pcrel) {
        report_error(as, "this relocation operator cannot be used on the target of a call or jump");
        return false;
    }
    if (as.format->relocation_addends ? size != 4 && size != 8 : size != 4) {
        report_error(as, "a relocation operator needs a %s field, not %u bytes",
                     as.format->relocation_addends ? "4- or 8-byte" : "4-byte", size);
        return false;
    }
    return true;
}

} // namespace

fixup *section_fixups(const section *sec) {
    return sec->subsections ? sec->subsections->first_fixup : nullptr;
}

fixup *fixup_new(assembly &as, frag *f, uint32_t where, uint32_t size, symbol *add_symbol, int64_t add_number,
                 bool pcrel, uint32_t reloc_type) {
    if (reloc_type >= RELOC_TYPE_GOT && !relocation_field_valid(as, size, pcrel, reloc_type))
        reloc_type = RELOC_TYPE_DEFAULT;
    fixup &fx = as.fixups.emplace_back();
    fx.frag = f;
    fx.where = where;
    fx.size = size;
    fx.add_symbol = add_symbol;
    fx.add_number = add_number;
    fx.pcrel = pcrel;
    fx.reloc_type = reloc_type;
    fx.owner = f->owner;
    // After chaining, fix-ups made by frag conversion join the combined list;
    // they belong to the statement that attached the frag's variable part.
    bool layout = as.sections.subsections_chained;
    fx.place = layout ? frag_place(f) : statement_place_now(as);
    subsection *list = layout ? f->owner->subsections : as.sections.current_subsection;
    if (list->last_fixup)
        list->last_fixup->next = &fx;
    else
        list->first_fixup = &fx;
    list->last_fixup = &fx;
    return &fx;
}

fixup *fixup_new_from_expr(assembly &as, frag *f, uint32_t where, uint32_t size, const expr *e, bool pcrel,
                           uint32_t reloc_type) {
    switch (e->kind) {
    case EXPR_ABSENT:
        return fixup_new(as, f, where, size, nullptr, 0, pcrel, reloc_type);
    case EXPR_CONSTANT:
        return fixup_new(as, f, where, size, nullptr, e->number, pcrel, reloc_type);
    case EXPR_SYMBOL:
        return fixup_new(as, f, where, size, e->add_symbol, e->number, pcrel,
                         reloc_type != RELOC_TYPE_DEFAULT ? reloc_type : e->reloc);
    case EXPR_SYMBOL_RVA:
        return fixup_new(as, f, where, size, e->add_symbol, e->number, pcrel, RELOC_TYPE_RVA);
    case EXPR_SUBTRACT: {
        fixup *fx = fixup_new(as, f, where, size, e->add_symbol, e->number, pcrel, reloc_type);
        fx->sub_symbol = e->op_symbol;
        return fx;
    }
    }
    return fixup_new(as, f, where, size, symbol_from_expr(as, e), 0, pcrel, reloc_type);
}

void fixup_section(assembly &as, section *sec) {
    for (fixup *fx = section_fixups(sec); fx; fx = fx->next) {
        int64_t v = fx->add_number;
        if (symbol *s = fx->sub_symbol) {
            uint64_t vs = symbol_resolve_value(as, s);
            symbol *a = fx->add_symbol;
            if (a)
                symbol_resolve_value(as, a);
            if (a && !symbol_is_undefined(as, a) && a->section == s->section) {
                v = int64_t(uint64_t(v) + symbol_resolve_value(as, a) - vs);
                fx->add_number = v;
                fx->add_symbol = fx->sub_symbol = nullptr;
            } else {
                if (s->section != sec)
                    report_internal_error(as, "src/write", __LINE__, "+++fixup_section sub_symbol");
                v = int64_t(uint64_t(v) - vs);
                if (!fx->pcrel)
                    v = int64_t(uint64_t(v) + machine_dependent_pcrel_from(fx));
                fx->sub_symbol = nullptr;
                fx->pcrel = true;
            }
        }
        if (symbol *a = fx->add_symbol;
            a && a->section == sec && !machine_dependent_keep_relocation(fx) &&
            fx->reloc_type == RELOC_TYPE_DEFAULT && !symbol_is_interposable(as, a)) {
            v = int64_t(uint64_t(v) + symbol_resolve_value(as, a));
            fx->add_number = v;
            if (fx->pcrel) {
                v = int64_t(uint64_t(v) - machine_dependent_pcrel_from(fx));
                fx->pcrel = false;
            }
            fx->add_symbol = nullptr;
        }
        if (symbol *a = fx->add_symbol; a && a->section == as.sections.absolute_section) {
            v = int64_t(uint64_t(v) + symbol_resolve_value(as, a));
            fx->add_number = v;
            fx->add_symbol = nullptr;
        }
        if (fx->pcrel) {
            v = int64_t(uint64_t(v) - machine_dependent_pcrel_from(fx));
            if (!fx->add_symbol && !fx->done)
                fx->add_symbol = as.sections.absolute_section->symbol;
            // A format measuring from the field itself (ELF's REL) keeps the
            // addend relative to the field's own address.
            if (fx->add_symbol && as.format->pcrel_addend == PCREL_FROM_FIELD)
                v = int64_t(uint64_t(v) + fx->frag->address + fx->where);
        }
        v = expr_wrap(as.expressions, v);
        machine_dependent_apply_fix(as, fx, v);
        check_range(as, fx, v);
    }
}

void report_relocation_unsupported(assembly &as, const fixup *fx, const char *format_name) {
    const char *kind = fx->reloc_type == RELOC_TYPE_RVA ? " image-relative" : fx->pcrel ? " pc-relative" : "";
    report_error_in(as, fx->place, "%s objects have no %u-byte%s relocation", format_name, fx->size, kind);
}

namespace {

void each_section(assembly &as, void (*stage)(assembly &, section *)) {
    for (section *sec = as.sections.first; sec; sec = sec->next)
        stage(as, sec);
}

} // namespace

void relax_sections(assembly &as) {
    each_section(as, relax_section);
}

void finish_frags(assembly &as) {
    each_section(as, finish_section_frags);
}

void place_sections(assembly &as) {
    if (!as.format->one_address_space)
        return;
    section_state &s = as.sections;
    move_section(s.data_section, section_end(s.text_section));
    move_section(s.bss_section, section_end(s.data_section));
}

void fixups_adjust(assembly &as) {
    each_section(as, adjust_section_fixups);
}

void fixups_resolve(assembly &as) {
    each_section(as, fixup_section);
}

// ----- the object formats

namespace {

const object_format *const object_formats[] = {&aout_format, &coff_format, &elf_format};

} // namespace

const object_format *object_format_find(std::string_view name) {
    std::string lower(name);
    for (char &c : lower)
        c = char(std::tolower(uint8_t(c)));
    for (const object_format *format : object_formats)
        if (lower == format->name)
            return format;
    return nullptr;
}

} // namespace tarvo
