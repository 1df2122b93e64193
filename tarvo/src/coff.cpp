// The COFF writer: one relocatable i386 (or AMD64) object in the PE/COFF
// object layout, and the COFF pseudo-ops `.section`, `.def`/`.scl`/
// `.type`/`.endef`, `.ident`, `.bss` and the ignored `.seh_` directives.
#include <algorithm>
#include <array>
#include <deque>
#include <strings.h>

#include "as.h"

namespace {

constexpr uint32_t file_header_size = 20;
constexpr uint32_t section_header_size = 40;
constexpr uint32_t symbol_entry_size = 18;
constexpr uint32_t relocation_entry_size = 10;
constexpr uint32_t section_number_limit = 0x7fff;
constexpr uint16_t machine_i386 = 0x014c;
constexpr uint16_t machine_amd64 = 0x8664;
constexpr int32_t class_external = 2, class_static = 3, class_label = 6, class_file = 103;

uint16_t coff_machine = machine_i386;

// A `.def` description: what `.scl` and `.type` said about one symbol.
struct coff_symbol_data {
    int32_t section_number = 0; // 0: filled from the symbol's section
    int32_t type = 0;
    int32_t storage_class = 0;
};

std::deque<coff_symbol_data> descriptions;
symbol *open_definition = nullptr; // symbol of the open .def, not yet on the list

coff_symbol_data *description(const symbol *s) {
    return static_cast<coff_symbol_data *>(s->writer_data);
}

// Characteristics bits of the core's section flags, without the alignment.
uint32_t flag_characteristics(uint32_t flags) {
    uint32_t bits = 0;
    if (!(flags & SECTION_READONLY))
        bits |= 0x80000000;
    if (flags & SECTION_CODE)
        bits |= 0x20000020;
    if (flags & SECTION_DATA)
        bits |= 0x00000040;
    if (flags & SECTION_NOLOAD)
        bits |= 0x00000002;
    if (flags & SECTION_INFO)
        bits |= 0x00000200;
    if (flags & SECTION_EXCLUDE)
        bits |= 0x00000800;
    if (!(flags & SECTION_NOREAD))
        bits |= 0x40000000;
    if (flags & SECTION_SHARED)
        bits |= 0x10000000;
    if ((flags & SECTION_ALLOC) && !(flags & SECTION_LOAD))
        bits |= 0x00000080;
    if (flags & SECTION_LINK_ONCE)
        bits |= 0x00001000;
    return bits;
}

// ----- pseudo-ops

void handle_coff_bss(char **cursor, int) {
    if (!is_statement_end(uint8_t(**cursor))) {
        handle_comm(cursor, 1);
        return;
    }
    subsection_set(bss_section, 0);
    require_statement_end(cursor);
}

void handle_coff_ident(char **cursor, int) {
    section *saved_section = current_section;
    int32_t saved_number = current_subsection->number;
    bool is_new = !section_find(".comment");
    section *comment = section_get_or_create(".comment");
    if (is_new)
        comment->flags = SECTION_NOREAD | SECTION_EXCLUDE | SECTION_INFO | SECTION_READONLY;
    subsection_set(comment, 0);
    emit_string(cursor, true);
    subsection_set(saved_section, saved_number);
}

// Section flags from an attribute string such as "dr" or "x2".
uint32_t attribute_flags(char **cursor, int32_t *align_power) {
    uint32_t flags = 0;
    bool load_removed = false, readonly_removed = false;
    char *p = *cursor + 1;
    for (; *p && *p != '"' && *p != '\n'; ++p) {
        char c = *p;
        switch (c) {
        case 'a':
            break;
        case 'b':
            flags = (flags | SECTION_ALLOC) & ~uint32_t(SECTION_LOAD);
            break;
        case 'n':
            flags = (flags | SECTION_NOLOAD) & ~uint32_t(SECTION_LOAD);
            load_removed = true;
            break;
        case 'e':
            flags |= SECTION_EXCLUDE;
            break;
        case 'i':
            flags |= SECTION_INFO;
            break;
        case 's':
            flags |= SECTION_SHARED;
            [[fallthrough]];
        case 'd':
            flags |= SECTION_DATA;
            if (!load_removed)
                flags |= SECTION_LOAD;
            flags &= ~uint32_t(SECTION_READONLY);
            break;
        case 'w':
            flags &= ~uint32_t(SECTION_READONLY);
            readonly_removed = true;
            break;
        case 'r':
            readonly_removed = false;
            flags |= (flags & SECTION_CODE) ? SECTION_CODE : SECTION_DATA;
            if (!load_removed)
                flags |= SECTION_LOAD;
            flags |= SECTION_READONLY;
            break;
        case 'x':
            flags |= SECTION_CODE;
            if (!load_removed)
                flags |= SECTION_LOAD;
            if (!readonly_removed)
                flags |= SECTION_READONLY;
            break;
        case 'y':
            flags |= SECTION_READONLY | SECTION_NOREAD;
            break;
        default:
            if (c >= '0' && c <= '9')
                *align_power = c - '0';
            else
                report_warning("unknown section attribute '%c'", c);
            break;
        }
    }
    if (*p == '"')
        ++p;
    *cursor = p;
    return flags;
}

void handle_coff_section(char **cursor, int) {
    char *p = skip_space(*cursor);
    char *name_start = p;
    while (*p != ',' && *p != ' ' && !is_statement_end(uint8_t(*p)))
        ++p;
    if (p == name_start) {
        report_error("expected section name");
        skip_to_statement_end(&p);
        *cursor = p;
        return;
    }
    std::string name(name_start, p);
    bool is_new = !section_find(name);
    section *sec = section_get_or_create(name);
    int32_t subsection_number = 0;
    bool attributes_given = false;
    uint32_t flags = 0;
    int32_t align_power = -1;
    p = skip_space(p);
    if (*p == ',') {
        p = skip_space(p + 1);
        if (*p == '"') {
            attributes_given = true;
            flags = attribute_flags(&p, &align_power);
        } else {
            subsection_number = parse_absolute_expression(&p);
        }
    }
    if (flags == 0)
        flags = SECTION_DATA | SECTION_LOAD;
    if (is_new) {
        sec->flags = flags;
    } else if (attributes_given && flag_characteristics(sec->flags) != flag_characteristics(flags)) {
        // Flags that write the same characteristics (".section .text,\"x\"") are no change.
        report_warning("Ignoring changed section attributes for %s", sec->name.c_str());
    }
    if (align_power >= 0)
        section_raise_align_power(sec, align_power);
    subsection_set(sec, subsection_number);
    *cursor = p;
    require_statement_end(cursor);
}

void handle_def(char **cursor, int) {
    if (open_definition) {
        report_warning(".def pseudo-op used inside of .def/.endef, ignored");
        skip_to_statement_end(cursor);
        return;
    }
    std::string name;
    if (!read_symbol_name(cursor, name))
        return;
    open_definition = symbol_create(name, undefined_section, expr_constant(0), &zero_address_frag);
    open_definition->writer_data = &descriptions.emplace_back();
    require_statement_end(cursor);
}

void handle_scl_type(char **cursor, int is_type) {
    if (!open_definition) {
        report_warning(is_type ? ".type pseudo-op used outside of .def/.endef, ignored"
                               : ".scl pseudo-op used outside of .def/.endef, ignored");
        skip_to_statement_end(cursor);
        return;
    }
    int32_t value = parse_absolute_expression(cursor);
    if (is_type)
        description(open_definition)->type = value;
    else
        description(open_definition)->storage_class = value;
    require_statement_end(cursor);
}

void handle_endef(char **cursor, int) {
    if (!open_definition) {
        report_warning(".endef pseudo-op used outside of .def/.endef, ignored");
        skip_to_statement_end(cursor);
        return;
    }
    coff_symbol_data *d = description(open_definition);
    if (d->storage_class == class_file)
        d->section_number = -2;
    else if (d->storage_class < 2 || d->storage_class > 3)
        report_warning("unexpected storage class %i", int(d->storage_class));
    if (symbol *existing = symbol_lookup(open_definition->name))
        existing->writer_data = d;
    else
        symbol_append(open_definition);
    open_definition = nullptr;
    require_statement_end(cursor);
}

constexpr pseudo_op coff_pseudo_ops[] = {
    {"bss", handle_coff_bss, 0},
    {"def", handle_def, 0},
    {"endef", handle_endef, 0},
    {"ident", handle_coff_ident, 0},
    {"scl", handle_scl_type, 0},
    {"section", handle_coff_section, 0},
    {"type", handle_scl_type, 1},
    {"seh_proc", ignore_rest_of_statement, 0},
    {"seh_endproc", ignore_rest_of_statement, 0},
    {"seh_pushframe", ignore_rest_of_statement, 0},
    {"seh_endprologue", ignore_rest_of_statement, 0},
    {"seh_setframe", ignore_rest_of_statement, 0},
    {"seh_stackalloc", ignore_rest_of_statement, 0},
    {"seh_pushreg", ignore_rest_of_statement, 0},
    {"seh_savereg", ignore_rest_of_statement, 0},
    {"seh_savexmm", ignore_rest_of_statement, 0},
};

// ----- writing

uint32_t characteristics(const section *sec) {
    uint32_t bits = flag_characteristics(sec->flags);
    if (sec->align_power >= 0) {
        if (sec->align_power > 9)
            report_internal_error("src/coff", __LINE__, "+++Unsupported section alignment power %i",
                                  int(sec->align_power));
        bits |= uint32_t(sec->align_power + 1) * 0x100000;
    }
    return bits;
}

uint32_t link_once_selection(uint32_t flags) {
    if (flags & SECTION_LINK_ONE_ONLY)
        return 1;
    if (flags & SECTION_LINK_SAME_SIZE)
        return 3;
    if (flags & SECTION_LINK_SAME_CONTENTS)
        return 4;
    if (flags & SECTION_LINK_DISCARD)
        return 2;
    return 0;
}

uint32_t relocation_count(const section *sec) {
    uint32_t count = 0;
    for (const fixup *fx = section_fixups(sec); fx; fx = fx->next)
        count += fx->done ? 0 : 1;
    return count;
}

bool has_auxiliary_entry(const symbol *s) {
    return symbol_is_section_symbol(s) && section_is_real(s->section) && (s->section->flags & SECTION_LINK_ONCE);
}

int32_t default_class(const symbol *s) {
    if (symbol_is_global(s) || symbol_is_undefined(s))
        return class_external;
    if (symbol_is_section_symbol(s))
        return class_static;
    if (s->section == text_section)
        return class_label;
    return class_static;
}

uint16_t relocation_type(const fixup *fx) {
    bool amd64 = coff_machine == machine_amd64;
    if (fx->reloc_type == RELOC_TYPE_DEFAULT) {
        if (!amd64 && fx->size == 2)
            return fx->pcrel ? 2 : 1;
        if (fx->size == 4)
            return amd64 ? (fx->pcrel ? 4 : 2) : (fx->pcrel ? 20 : 6);
        if (amd64 && fx->size == 8)
            return 1;
        report_internal_error("src/coff", __LINE__, "unsupported COFF relocation size %i for reloc_type RELOC_TYPE_DEFAULT",
                              int(fx->size));
    }
    if (fx->reloc_type == RELOC_TYPE_RVA) {
        if (fx->size == 4)
            return amd64 ? 3 : 7;
        report_internal_error("src/coff", __LINE__, "unsupported COFF relocation size %i for reloc_type RELOC_TYPE_RVA",
                              int(fx->size));
    }
    report_internal_error("src/coff", __LINE__, "output_relocation invalid reloc_type");
}

// An 8-byte name field: the name itself, or a string-table reference.
void put_name(uint8_t *field, const std::string &name, uint32_t string_offset, bool section_header) {
    if (name.size() <= 8) {
        std::copy_n(name.data(), name.size(), field);
        return;
    }
    if (section_header) {
        std::string reference = "/" + std::to_string(string_offset);
        std::copy_n(reference.data(), std::min<size_t>(reference.size(), 8), field);
    } else {
        put_u32(field + 4, string_offset, 1);
    }
}

} // namespace

const std::span<const pseudo_op> coff_pseudo_table = coff_pseudo_ops;

void coff_set_machine(int code_mode) {
    coff_machine = code_mode == 64 ? machine_amd64 : machine_i386;
}

int coff_write_object() {
    // Section symbols first: each later one is moved to the front in turn,
    // so they end up in reverse order ahead of the first symbol and the rest.
    std::vector<symbol *> order, rest;
    for (symbol *s = symbol_table_first; s; s = s->next) {
        if (s != symbol_table_first && symbol_is_section_symbol(s))
            order.push_back(s);
        else
            rest.push_back(s);
    }
    std::reverse(order.begin(), order.end());
    order.insert(order.end(), rest.begin(), rest.end());
    uint32_t section_count = uint32_t(sections_number(1) - 1);

    // Symbols hold their section's number in a signed 16-bit field.
    if (section_count > section_number_limit) {
        report_error_at(nullptr, 0, "too many sections for a COFF object (%lu, at most %lu)",
                        (unsigned long)section_count, (unsigned long)section_number_limit);
        return 1;
    }
    const uint16_t section_total = uint16_t(section_count);

    object_output out;
    uint32_t position = file_header_size + section_header_size * section_total;
    if (!object_output_open(out, "Failed to open '%s' as output file") ||
        !object_output_seek(out, position, "Failed to fseek"))
        return 1;

    std::string strings;
    auto string_offset = [&](const std::string &text) {
        uint32_t offset = 4 + uint32_t(strings.size());
        strings += text;
        strings += '\0';
        return offset;
    };

    std::vector<std::array<uint8_t, section_header_size>> headers;
    for (section *sec = section_list_first; sec; sec = sec->next) {
        std::array<uint8_t, section_header_size> h{};
        put_name(h.data(), sec->name, sec->name.size() > 8 ? string_offset(sec->name) : 0, true);
        uint32_t size = section_size(sec);
        put_u32(h.data() + 16, size, 1);
        if (sec != bss_section && size > 0) {
            put_u32(h.data() + 20, position, 1);
            for (const frag *f = sec->subsections ? sec->subsections->first_frag : nullptr; f; f = f->next)
                if (!object_output_write(out, f->buf.data(), f->fixed_size, "Failed whilst writing secton '%s'!",
                                         sec->name.c_str()))
                    return 1;
            position += size;
        }
        uint32_t bits = characteristics(sec);
        if (relocation_count(sec) > 0xffff)
            bits |= 0x01000000; // the relocation count is in the first relocation
        put_u32(h.data() + 36, bits, 1);
        headers.push_back(h);
    }

    const uint32_t symbol_table_offset = position;
    uint32_t entry_count = 0;
    for (symbol *s : order) {
        s->output_index = int32_t(entry_count);
        uint8_t entry[symbol_entry_size] = {};
        put_name(entry, s->name, s->name.size() > 8 ? string_offset(s->name) : 0, false);
        // An undefined symbol with a value is a common; an alias of an
        // undefined symbol (".set a, ext + 4") must not read as one.
        uint32_t value = symbol_resolve_value(s);
        if (symbol_is_undefined(s) && s->value.kind != EXPR_CONSTANT)
            value = 0;
        put_u32(entry + 8, value, 1);
        // Absolute symbols are -1: with 0 and a value they would read as commons.
        int32_t section_number = section_is_real(s->section)     ? s->section->index
                                 : s->section == absolute_section ? -1
                                                                  : 0;
        int32_t type = 0, storage_class = default_class(s);
        if (const coff_symbol_data *d = description(s)) {
            type = d->type;
            if (d->section_number)
                section_number = d->section_number;
            storage_class = d->storage_class;
            if (symbol_is_undefined(s))
                storage_class = class_external;
            else if (storage_class == class_static && symbol_is_global(s))
                storage_class = class_external;
            else if (storage_class == 0)
                storage_class = default_class(s);
        }
        bool auxiliary = has_auxiliary_entry(s);
        put_u16(entry + 12, uint32_t(section_number), 1);
        put_u16(entry + 14, uint32_t(type), 1);
        put_byte(entry + 16, uint32_t(storage_class));
        put_byte(entry + 17, auxiliary ? 1 : 0);
        if (!object_output_write(out, entry, sizeof entry, "Error writing symbol table!"))
            return 1;
        ++entry_count;
        if (auxiliary) {
            const section *sec = s->section;
            uint8_t aux[symbol_entry_size] = {};
            put_u32(aux, section_size(sec), 1);
            put_u16(aux + 4, std::min<uint32_t>(relocation_count(sec), 0xffff), 1);
            put_byte(aux + 14, link_once_selection(sec->flags));
            if (!object_output_write(out, aux, sizeof aux, "Error writing symbol table!"))
                return 1;
            ++entry_count;
        }
    }
    position += symbol_entry_size * entry_count;

    uint8_t size_word[4];
    put_u32(size_word, 4 + uint32_t(strings.size()), 1);
    if (!object_output_write(out, size_word, 4, "Failed to write string table!") ||
        !object_output_write(out, strings.data(), strings.size(), "Failed to write string table!"))
        return 1;
    position += 4 + uint32_t(strings.size());

    size_t header_index = 0;
    for (section *sec = section_list_first; sec; sec = sec->next, ++header_index) {
        uint32_t count = relocation_count(sec);
        // More than the header's 16-bit count can hold: the count is 0xFFFF
        // and a first entry holds the real number of entries, itself included.
        bool extended = count > 0xffff;
        if (extended) {
            uint8_t entry[relocation_entry_size] = {};
            put_u32(entry, count + 1, 1);
            if (!object_output_write(out, entry, sizeof entry, "Failed to write relocation!"))
                return 1;
        }
        for (const fixup *fx = section_fixups(sec); fx; fx = fx->next) {
            if (fx->done)
                continue;
            const symbol *target = fx->add_symbol;
            if (!target)
                report_internal_error("src/coff", __LINE__, "+++output relocation fixup->add_symbol is NULL");
            uint32_t index = uint32_t(target->output_index);
            if (symbol_is_section_symbol(target) && !section_is_real(target->section))
                index = 0xffffffff;
            else if (!target->in_table)
                report_error_at(nullptr, 0, "relocation against an expression that is not a symbol");
            uint8_t entry[relocation_entry_size];
            put_u32(entry, fx->frag->address + fx->where, 1);
            put_u32(entry + 4, index, 1);
            put_u16(entry + 8, relocation_type(fx), 1);
            if (!object_output_write(out, entry, sizeof entry, "Failed to write relocation!"))
                return 1;
        }
        if (count) {
            put_u32(headers[header_index].data() + 24, position, 1);
            put_u16(headers[header_index].data() + 32, extended ? 0xffff : count, 1);
            position += relocation_entry_size * (count + (extended ? 1 : 0));
        }
    }

    uint8_t header[file_header_size] = {};
    put_u16(header, coff_machine, 1);
    put_u16(header + 2, section_total, 1);
    put_u32(header + 8, symbol_table_offset, 1);
    put_u32(header + 12, entry_count, 1);
    put_u16(header + 18, coff_machine == machine_amd64 ? 0x0004 : 0x0104, 1);
    if (!object_output_seek(out, 0, "Failed to write header!") ||
        !object_output_write(out, header, sizeof header, "Failed to write header!"))
        return 1;
    for (const auto &h : headers)
        if (!object_output_write(out, h.data(), h.size(), "Failed to write section header!"))
            return 1;
    return object_output_close(out, "Failed to close file!") ? 0 : 1;
}
