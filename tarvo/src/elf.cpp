// The ELF32 writer: one relocatable i386 object with REL relocations, built
// in one zero-filled buffer and written with a single write; also the ELF
// pseudo-ops `.section`, `.local`, `.ident`, `.bss`, `.size`, `.type`.
#include <algorithm>
#include <deque>

#include "as.h"

namespace {

enum : uint32_t {
    SHT_PROGBITS = 1,
    SHT_SYMTAB = 2,
    SHT_STRTAB = 3,
    SHT_NOBITS = 8,
    SHT_REL = 9,
    SHF_WRITE = 0x1,
    SHF_ALLOC = 0x2,
    SHF_EXECINSTR = 0x4,
    SHF_MERGE = 0x10,
    SHF_STRINGS = 0x20,
    SHF_TLS = 0x400,
    SHF_EXCLUDE = 0x80000000,
    R_386_32 = 1,
    R_386_PC32 = 2,
    R_386_RELATIVE = 8,
    SHN_ABS = 0xfff1,
    SHN_COMMON = 0xfff2,
};

constexpr uint32_t elf_header_size = 52;
constexpr uint32_t section_header_size = 40;
constexpr uint32_t symbol_entry_size = 16;
constexpr uint32_t relocation_entry_size = 8;
constexpr uint32_t section_index_limit = 0xff00;
constexpr char fixed_shstrtab[] = "\0.symtab\0.strtab\0.shstrtab"; // 27 bytes with the final NUL
constexpr uint32_t fixed_shstrtab_size = sizeof fixed_shstrtab;

// What `.section` said about a section; the first `.section` sets it.
struct elf_section_data {
    uint32_t flags = 0;       // SHF_ bits given with the flags string
    bool flags_given = false; // a flags string was given, even an empty one
    uint32_t type = 0;        // SHT_ type given with @type (0: none)
    uint32_t entity_size = 0; // entity size of a merge section
};

std::deque<elf_section_data> section_records;
std::deque<uint32_t> common_alignments;

elf_section_data *section_data(const section *sec) {
    return static_cast<elf_section_data *>(sec->writer_data);
}

// The header's type and flags: what the first `.section` gave, else the defaults.
uint32_t section_type(const section *sec) {
    const elf_section_data *given = section_data(sec);
    if (given && given->type)
        return given->type;
    return sec == bss_section ? SHT_NOBITS : SHT_PROGBITS;
}

uint32_t section_flags(const section *sec) {
    const elf_section_data *given = section_data(sec);
    if (given && given->flags_given)
        return given->flags;
    if (sec == text_section)
        return SHF_ALLOC | SHF_EXECINSTR;
    return sec->name == ".comment" ? 0 : SHF_WRITE | SHF_ALLOC;
}

void handle_local(char **cursor, int) {
    symbol_list_mark(cursor, [](symbol *s) { s->flags = (s->flags & ~uint32_t(SYMBOL_GLOBAL)) | SYMBOL_LOCAL; });
}

void handle_ident(char **cursor, int) {
    section *saved_section = current_section;
    int32_t saved_number = current_subsection->number;
    section_switch(".comment");
    emit_string(cursor, true);
    subsection_set(saved_section, saved_number);
}

void handle_unsupported(char **cursor, int which) {
    report_warning(which ? "ELF .type is not yet supported" : "ELF .size is not yet supported");
    skip_to_statement_end(cursor);
}

void ignore_rest(char **cursor, char c) {
    report_warning("rest of line ignored; first ignored character is '%c'", c);
    skip_to_statement_end(cursor);
}

uint32_t section_flag_letters(char **cursor) {
    uint32_t flags = 0;
    char *p = *cursor + 1;
    for (; *p && *p != '"' && *p != '\n'; ++p) {
        switch (*p) {
        case 'a': flags |= SHF_ALLOC; break;
        case 'w': flags |= SHF_WRITE; break;
        case 'x': flags |= SHF_EXECINSTR; break;
        case 'M': flags |= SHF_MERGE; break;
        case 'S': flags |= SHF_STRINGS; break;
        case 'T': flags |= SHF_TLS; break;
        case 'e': flags |= SHF_EXCLUDE; break;
        default: report_warning("unknown section attribute '%c'", *p); break;
        }
    }
    if (*p == '"')
        ++p;
    *cursor = p;
    return flags;
}

void handle_section(char **cursor, int) {
    char *p = skip_space(*cursor);
    char *name_start = p;
    while (*p != ',' && *p != ' ' && !is_statement_end(uint8_t(*p)))
        ++p;
    std::string name(name_start, p);
    if (name.empty()) {
        report_error("expected section name");
        skip_to_statement_end(&p);
        *cursor = p;
        return;
    }
    section *sec = section_get_or_create(name);
    subsection_set(sec, 0);

    elf_section_data given;
    bool type_given = false, size_given = false;
    p = skip_space(p);
    if (*p == ',') {
        p = skip_space(p + 1);
        if (*p != '"') {
            report_warning("character following name is not '\"'");
            ignore_rest(&p, *p);
            *cursor = p;
            return;
        }
        given.flags = section_flag_letters(&p);
        given.flags_given = true;
        p = skip_space(p);
        if (*p == ',') {
            p = skip_space(p + 1);
            // '%' is accepted as well, as in sources written for other targets.
            if (*p == '@' || *p == '%') {
                ++p;
                std::string type;
                read_name(&p, type);
                type_given = true;
                if (type == "progbits")
                    given.type = SHT_PROGBITS;
                else if (type == "nobits")
                    given.type = SHT_NOBITS;
                else
                    report_warning("unrecognized section type");
                p = skip_space(p);
                if (*p == ',') {
                    ++p;
                    int32_t size = parse_absolute_expression(&p);
                    size_given = true;
                    if (size < 0) {
                        report_warning("invalid merge entity size");
                        size = 0;
                        given.flags &= ~uint32_t(SHF_MERGE);
                    }
                    given.entity_size = uint32_t(size);
                }
            } else if (!is_statement_end(uint8_t(*p))) {
                ignore_rest(&p, *p);
                *cursor = p;
                return;
            }
        }
    }
    if ((given.flags & SHF_MERGE) && !size_given) {
        report_warning("entity size for SHF_MERGE not specified; removed SHF_MERGE");
        given.flags &= ~uint32_t(SHF_MERGE);
    }

    // Returning to a section by its name alone changes nothing and says
    // nothing; what is given is compared with what the header will say.
    if (elf_section_data *old = section_data(sec)) {
        if (given.flags_given && section_flags(sec) != given.flags)
            report_warning("ignoring changed section attributes for %s", sec->name.c_str());
        if (type_given && section_type(sec) != given.type)
            report_warning("ignoring changed section type for %s", sec->name.c_str());
        if (size_given && old->entity_size != given.entity_size)
            report_warning("ignoring changed entity size for %s", sec->name.c_str());
    } else {
        sec->writer_data = &section_records.emplace_back(given);
        if (given.flags & SHF_STRINGS)
            sec->align_power = 0;
        // An executable section is padded with no-ops by `.align`.
        if (given.flags & SHF_EXECINSTR)
            sec->flags |= SECTION_CODE;
    }
    *cursor = p;
    require_statement_end(cursor);
}

constexpr pseudo_op elf_pseudo_ops[] = {
    {"bss", handle_bss, 0},       {"ident", handle_ident, 0}, {"local", handle_local, 0},
    {"section", handle_section, 0}, {"size", handle_unsupported, 0}, {"type", handle_unsupported, 1},
};

// ----- writing

uint32_t align_up(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

struct elf_section_layout {
    section *sec;
    uint32_t index;             // header index of the section
    uint32_t rel_index;         // header index of its relocation section (0: none)
    uint32_t offset;            // file offset of the contents
    uint32_t size;              // sum of the fixed sizes
    uint32_t rel_offset;
    uint32_t relocation_count;
    uint32_t alignment;
    uint32_t name_offset;       // in .shstrtab
};

bool is_common(const symbol *s) {
    return symbol_is_undefined(s) && s->value.kind == EXPR_CONSTANT && s->value.number != 0;
}

bool is_global_entry(const symbol *s) {
    return symbol_is_global(s) || symbol_is_undefined(s);
}

struct buffer_writer {
    std::vector<uint8_t> &bytes;
    void u8(uint32_t at, uint32_t v) { put_byte(&bytes[at], v); }
    void u16(uint32_t at, uint32_t v) { put_u16(&bytes[at], v, 1); }
    void u32(uint32_t at, uint32_t v) { put_u32(&bytes[at], v, 1); }
};

} // namespace

const std::span<const pseudo_op> elf_pseudo_table = elf_pseudo_ops;

void elf_set_common_alignment(symbol *s, int32_t power) {
    s->writer_data = &common_alignments.emplace_back(uint32_t(1) << (power & 31));
}

int elf_write_object() {
    object_output file;
    if (!object_output_open(file, "cannot open '%s' for writing"))
        return 1;

    // Section numbers and the layout of the contents.
    std::vector<elf_section_layout> layouts;
    uint32_t index = 1;
    uint32_t offset = elf_header_size;
    uint32_t shstrtab_size = fixed_shstrtab_size;
    for (section *sec = section_list_first; sec; sec = sec->next) {
        elf_section_layout l{};
        l.sec = sec;
        l.index = index++;
        for (const fixup *fx = section_fixups(sec); fx; fx = fx->next) {
            if (fx->done)
                continue;
            if (fx->size != 4)
                report_fatal_at(nullptr, 0,
                                "unsupported relocation size %u bytes (only relocations with size 4 bytes are "
                                "supported by ELF32)",
                                fx->size);
            ++l.relocation_count;
        }
        if (l.relocation_count)
            l.rel_index = index++;
        sec->index = int32_t(l.index);
        int32_t power = sec->align_power < 0 ? 2 : sec->align_power;
        l.alignment = uint32_t(1) << (power & 31);
        offset = align_up(offset, l.alignment);
        l.offset = offset;
        l.size = section_size(sec);
        if (section_type(sec) != SHT_NOBITS)
            offset += l.size;
        if (l.relocation_count) {
            offset = align_up(offset, 4);
            l.rel_offset = offset;
            offset += relocation_entry_size * l.relocation_count;
        }
        l.name_offset = shstrtab_size + (l.relocation_count ? 4 : 0);
        shstrtab_size += uint32_t(sec->name.size()) + 1 + (l.relocation_count ? 4 : 0);
        layouts.push_back(l);
    }
    const uint32_t shstrtab_index = index++, symtab_index = index++, strtab_index = index++;
    // Indexes from 0xFF00 on are reserved (absolute, common, ...): a section
    // there could not be named by its symbols.
    if (index > section_index_limit) {
        report_error_at(nullptr, 0, "too many sections for an ELF object (%lu section headers, at most %lu)",
                        (unsigned long)index, (unsigned long)section_index_limit);
        return 1;
    }

    // Symbols: locals first, then globals and undefined ones, each in table order.
    std::vector<symbol *> entries;
    for (symbol *s = symbol_table_first; s; s = s->next)
        if (!is_global_entry(s))
            entries.push_back(s);
    const uint32_t first_global = uint32_t(entries.size()) + 1;
    for (symbol *s = symbol_table_first; s; s = s->next)
        if (is_global_entry(s))
            entries.push_back(s);
    uint32_t strtab_size = 1;
    for (size_t k = 0; k < entries.size(); ++k) {
        entries[k]->output_index = int32_t(k + 1);
        strtab_size += uint32_t(entries[k]->name.size()) + 1;
    }
    const uint32_t symbol_count = uint32_t(entries.size()) + 1;

    const uint32_t sections_end = offset;
    uint32_t header_offset = align_up(align_up(sections_end + shstrtab_size, 4) + symbol_entry_size * symbol_count +
                                          strtab_size,
                                      section_header_size);
    const uint32_t symtab_offset = align_up(sections_end, 4);
    const uint32_t strtab_offset = symtab_offset + symbol_entry_size * symbol_count;
    const uint32_t shstrtab_offset = strtab_offset + strtab_size;
    // The header table must not overlap the name table that precedes it.
    if (shstrtab_offset + shstrtab_size > header_offset)
        header_offset = align_up(shstrtab_offset + shstrtab_size, section_header_size);
    const uint32_t section_header_count = index;

    std::vector<uint8_t> bytes(size_t(header_offset) + section_header_size * section_header_count, 0);
    buffer_writer out{bytes};

    // Contents and relocations.
    for (const elf_section_layout &l : layouts) {
        if (section_type(l.sec) != SHT_NOBITS) {
            uint32_t at = l.offset;
            for (const frag *f = l.sec->subsections ? l.sec->subsections->first_frag : nullptr; f; f = f->next) {
                std::copy_n(f->buf.data(), f->fixed_size, bytes.data() + at);
                at += f->fixed_size;
            }
        }
        uint32_t at = l.rel_offset;
        for (const fixup *fx = section_fixups(l.sec); fx; fx = fx->next) {
            if (fx->done)
                continue;
            const symbol *target = fx->add_symbol;
            uint32_t symbol_index = 0;
            if (target && target->in_table)
                symbol_index = uint32_t(target->output_index);
            else if (target && target != absolute_section->symbol)
                report_error_at(nullptr, 0, "relocation against an expression that is not a symbol");
            uint32_t type = 0;
            if (fx->reloc_type == RELOC_TYPE_DEFAULT)
                type = fx->pcrel ? R_386_PC32 : R_386_32;
            else if (fx->reloc_type == RELOC_TYPE_RVA)
                type = R_386_RELATIVE;
            out.u32(at, fx->frag->address + fx->where);
            out.u32(at + 4, symbol_index * 256 + type);
            at += relocation_entry_size;
        }
    }

    // Symbol table and its names.
    uint32_t name_at = 1;
    for (size_t k = 0; k < entries.size(); ++k) {
        symbol *s = entries[k];
        uint32_t at = symtab_offset + symbol_entry_size * uint32_t(k + 1);
        uint32_t value = symbol_resolve_value(s), size = 0, shndx;
        if (is_common(s)) {
            size = value;
            value = s->writer_data ? *static_cast<uint32_t *>(s->writer_data) : 0;
            shndx = SHN_COMMON;
        } else if (symbol_is_undefined(s)) {
            shndx = 0;
        } else if (s->section == absolute_section) {
            shndx = SHN_ABS;
        } else {
            shndx = section_is_real(s->section) ? uint32_t(s->section->index) : 0;
        }
        uint32_t binding = is_global_entry(s) ? 1 : 0;
        uint32_t type = symbol_is_section_symbol(s) ? 3 : 0;
        out.u32(at, name_at);
        out.u32(at + 4, value);
        out.u32(at + 8, size);
        out.u8(at + 12, binding * 16 + type);
        out.u16(at + 14, shndx);
        std::copy_n(s->name.c_str(), s->name.size() + 1, bytes.data() + strtab_offset + name_at);
        name_at += uint32_t(s->name.size()) + 1;
    }

    // Section names.
    std::copy_n(fixed_shstrtab, fixed_shstrtab_size, bytes.data() + shstrtab_offset);
    for (const elf_section_layout &l : layouts) {
        uint32_t at = shstrtab_offset + l.name_offset;
        if (l.relocation_count)
            std::copy_n(".rel", 4, bytes.data() + at - 4);
        std::copy_n(l.sec->name.c_str(), l.sec->name.size() + 1, bytes.data() + at);
    }

    // Section headers.
    auto header = [&](uint32_t index_of, uint32_t name_offset, uint32_t type, uint32_t flags, uint32_t file_offset,
                      uint32_t size, uint32_t link, uint32_t info, uint32_t alignment, uint32_t entity_size) {
        uint32_t at = header_offset + section_header_size * index_of;
        const uint32_t fields[10] = {name_offset, type, flags, 0, file_offset, size, link, info, alignment, entity_size};
        for (int i = 0; i < 10; ++i)
            out.u32(at + 4 * uint32_t(i), fields[i]);
    };
    for (const elf_section_layout &l : layouts) {
        const elf_section_data *given = section_data(l.sec);
        header(l.index, l.name_offset, section_type(l.sec), section_flags(l.sec), l.offset, l.size, 0, 0,
               l.alignment, given ? given->entity_size : 0);
        if (l.relocation_count)
            header(l.rel_index, l.name_offset - 4, SHT_REL, 0, l.rel_offset,
                   relocation_entry_size * l.relocation_count, symtab_index, l.index, 4, relocation_entry_size);
    }
    header(shstrtab_index, 17, SHT_STRTAB, 0, shstrtab_offset, shstrtab_size, 0, 0, 1, 0);
    header(symtab_index, 1, SHT_SYMTAB, 0, symtab_offset, symbol_entry_size * symbol_count, strtab_index,
           first_global, 4, symbol_entry_size);
    header(strtab_index, 9, SHT_STRTAB, 0, strtab_offset, strtab_size, 0, 0, 1, 0);

    // ELF header.
    const uint8_t ident[16] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
    std::copy_n(ident, 16, bytes.data());
    out.u16(16, 1);                       // relocatable
    out.u16(18, 3);                       // i386
    out.u32(20, 1);                       // version
    out.u32(32, header_offset);
    out.u16(40, elf_header_size);
    out.u16(46, section_header_size);
    out.u16(48, section_header_count);
    out.u16(50, shstrtab_index);

    // One message whether the write or the close (flushing it) fails.
    const char *name = options.output_file.c_str();
    if (!object_output_write(file, bytes.data(), bytes.size(), "writing '%s' file failed", name) ||
        !object_output_close(file, "writing '%s' file failed", name))
        return 1;
    return 0;
}
