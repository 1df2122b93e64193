// The ELF32 format: one relocatable i386 object with REL relocations, laid
// out first (section numbers, offsets, symbol order) and then filled one
// table at a time into one zero-filled buffer, written with a single write;
// and the i386 relocation operators. Its pseudo-ops are elf_directives.cpp's.
#include <algorithm>

#include "byte_order.h"
#include "elf_common.h"

namespace tarvo {

namespace {

enum : uint32_t {
    R_386_32 = 1,
    R_386_PC32 = 2,
    R_386_GOT32 = 3,
    R_386_PLT32 = 4,
    R_386_RELATIVE = 8,
    R_386_GOTOFF = 9,
    R_386_GOTPC = 10,
    R_386_TLS_IE = 15,
    R_386_TLS_GOTIE = 16,
    R_386_TLS_LE = 17,
    R_386_TLS_GD = 18,
    R_386_TLS_LDM = 19,
    R_386_TLS_LDO_32 = 32,
    R_386_TLS_IE_32 = 33,
    R_386_TLS_LE_32 = 34,
    R_386_GOT32X = 43,
    SHN_ABS = 0xfff1,
    SHN_COMMON = 0xfff2,
};

// The i386 relocation of each reloc_type_kind other than the default.
constexpr uint32_t i386_relocation_types[] = {
    0,
    R_386_RELATIVE,
    R_386_GOT32,
    R_386_GOT32X,
    R_386_PLT32,
    R_386_GOTOFF,
    R_386_GOTPC,
    R_386_TLS_GD,
    R_386_TLS_LDM,
    R_386_TLS_LDO_32,
    R_386_TLS_LE,
    R_386_TLS_LE_32,
    R_386_TLS_IE,
    R_386_TLS_GOTIE,
    R_386_TLS_IE_32,
};
static_assert(std::size(i386_relocation_types) == RELOC_TYPE_TLS_IE_32 + 1);

constexpr relocation_operator elf_relocation_operators[] = {
    {"GOT", RELOC_TYPE_GOT},
    {"PLT", RELOC_TYPE_PLT},
    {"GOTOFF", RELOC_TYPE_GOTOFF},
    {"tlsgd", RELOC_TYPE_TLS_GD},
    {"tlsldm", RELOC_TYPE_TLS_LDM},
    {"dtpoff", RELOC_TYPE_TLS_LDO},
    {"ntpoff", RELOC_TYPE_TLS_LE},
    {"tpoff", RELOC_TYPE_TLS_LE_32},
    {"indntpoff", RELOC_TYPE_TLS_IE},
    {"gotntpoff", RELOC_TYPE_TLS_GOTIE},
    {"gottpoff", RELOC_TYPE_TLS_IE_32},
};

constexpr uint32_t elf_header_size = 52;
constexpr uint32_t section_header_size = 40;
constexpr uint32_t symbol_entry_size = 16;
constexpr uint32_t relocation_entry_size = 8;
constexpr uint32_t section_index_limit = 0xff00;
constexpr char fixed_shstrtab[] =
    "\0.symtab\0.strtab\0.shstrtab\0.group"; // 34 bytes with the final NUL
constexpr uint32_t fixed_shstrtab_size = sizeof fixed_shstrtab;
constexpr uint32_t group_name_offset = 27;

// ----- layout

uint32_t align_up(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Where one section of the assembly goes, with its relocation section.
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

// A section group's `.group` section, which lists its members.
struct elf_group_layout {
    const elf_group *group;
    std::vector<uint32_t> members; // header indexes of its sections and their relocation sections
    uint32_t index;                // header index of the `.group` section
    uint32_t offset;               // file offset of its contents
    uint32_t size;                 // flag word and member indexes
};

// The whole file: every table's place, decided before any byte is written.
struct elf_layout {
    std::vector<elf_group_layout> groups; // header indexes 1 on, before their members
    std::vector<elf_section_layout> sections;
    std::vector<symbol *> symbols;  // symbol table entries 1 on: locals, then globals and undefined ones
    // Group signatures that name no symbol of their own: local entries in their `.group` section.
    std::unordered_map<const symbol *, uint32_t> signature_sections;
    uint32_t first_global = 0;      // index of the first global entry
    uint32_t shstrtab_index = 0, symtab_index = 0, strtab_index = 0;
    uint32_t section_header_count = 0;
    uint32_t shstrtab_size = fixed_shstrtab_size;
    uint32_t strtab_size = 1;
    uint32_t symtab_offset = 0, strtab_offset = 0, shstrtab_offset = 0;
    uint32_t header_offset = 0;     // of the section header table
    uint32_t file_size = 0;
};

bool is_common(const assembly &as, const symbol *s) {
    return symbol_is_undefined(as, s) && s->value.kind == EXPR_CONSTANT && s->value.number != 0;
}

bool is_global_entry(const assembly &as, const elf_layout &l, const symbol *s) {
    return elf_symbol_is_global_entry(as, s) && !l.signature_sections.contains(s);
}

// Section numbers and the places of the contents and relocations, which
// follow the ELF header in section order; the groups' lists come after them.
uint32_t lay_out_sections(assembly &as, elf_layout &l) {
    uint32_t index = 1;
    uint32_t offset = elf_header_size;
    if (as.format_state)
        for (const elf_group &g : elf_of(as).groups)
            if (!g.members.empty()) l.groups.push_back({&g, {}, index++, 0, 0});
    for (section *sec = as.sections.first; sec; sec = sec->next) {
        elf_section_layout s{};
        s.sec = sec;
        s.index = index++;
        for (const fixup *fx = section_fixups(sec); fx; fx = fx->next) {
            if (fx->done)
                continue;
            if (fx->size != 4)
                report_fatal_at(as, nullptr, 0,
                                "unsupported relocation size %u bytes (only relocations with size 4 bytes are "
                                "supported by ELF32)",
                                fx->size);
            if (fx->add_symbol) fx->add_symbol->flags |= SYMBOL_RELOCATED;
            ++s.relocation_count;
        }
        if (s.relocation_count)
            s.rel_index = index++;
        sec->index = int32_t(s.index);
        int32_t power = sec->align_power < 0 ? 2 : sec->align_power;
        s.alignment = uint32_t(1) << (power & 31);
        offset = align_up(offset, s.alignment);
        s.offset = offset;
        s.size = section_size(as, sec);
        if (elf_section_type(as, sec) != SHT_NOBITS) offset += s.size;
        if (s.relocation_count) {
            offset = align_up(offset, 4);
            s.rel_offset = offset;
            offset += relocation_entry_size * s.relocation_count;
        }
        s.name_offset = l.shstrtab_size + (s.relocation_count ? 4 : 0);
        l.shstrtab_size += uint32_t(sec->name.size()) + 1 + (s.relocation_count ? 4 : 0);
        l.sections.push_back(s);
    }
    std::unordered_map<const section *, const elf_section_layout *> layout_of;
    for (const elf_section_layout &s : l.sections)
        layout_of.emplace(s.sec, &s);
    for (elf_group_layout &g : l.groups) {
        for (const section *member : g.group->members) {
            const elf_section_layout *s = layout_of.at(member);
            g.members.push_back(s->index);
            if (s->rel_index) g.members.push_back(s->rel_index);
        }
        offset = align_up(offset, 4);
        g.offset = offset;
        g.size = 4 * (uint32_t(g.members.size()) + 1);
        offset += g.size;
        const symbol *signature = g.group->signature;
        if (symbol_is_undefined(as, signature) && !symbol_is_global(signature))
            l.signature_sections.emplace(signature, g.index);
        g.group->signature->flags |= SYMBOL_RELOCATED; // listed in the symbol table
    }
    l.shstrtab_index = index++;
    l.symtab_index = index++;
    l.strtab_index = index++;
    l.section_header_count = index;
    return offset;
}

// Symbols: locals first, then globals and undefined ones, each in table order.
void order_symbols(assembly &as, elf_layout &l) {
    if (as.format_state && elf_of(as).source_file)
        l.symbols.push_back(elf_of(as).source_file);
    for (symbol *s = as.symbols.first; s; s = s->next)
        if (elf_symbol_listed(as, s) && !is_global_entry(as, l, s)) l.symbols.push_back(s);
    l.first_global = uint32_t(l.symbols.size()) + 1;
    for (symbol *s = as.symbols.first; s; s = s->next)
        if (elf_symbol_listed(as, s) && is_global_entry(as, l, s)) l.symbols.push_back(s);
    for (size_t k = 0; k < l.symbols.size(); ++k) {
        l.symbols[k]->output_index = int32_t(k + 1);
        l.strtab_size += uint32_t(l.symbols[k]->name.size()) + 1;
    }
}

// The symbol and string tables after the sections' contents, then the
// section names and the header table.
void lay_out_tables(elf_layout &l, uint32_t sections_end) {
    uint32_t symtab_size = symbol_entry_size * (uint32_t(l.symbols.size()) + 1);
    l.header_offset =
        align_up(align_up(sections_end + l.shstrtab_size, 4) + symtab_size + l.strtab_size, section_header_size);
    l.symtab_offset = align_up(sections_end, 4);
    l.strtab_offset = l.symtab_offset + symtab_size;
    l.shstrtab_offset = l.strtab_offset + l.strtab_size;
    // The header table must not overlap the name table that precedes it.
    if (l.shstrtab_offset + l.shstrtab_size > l.header_offset)
        l.header_offset = align_up(l.shstrtab_offset + l.shstrtab_size, section_header_size);
    l.file_size = l.header_offset + section_header_size * l.section_header_count;
}

// ----- filling

void fill_contents(const assembly &as, const elf_layout &l, std::vector<uint8_t> &bytes) {
    for (const elf_section_layout &s : l.sections) {
        if (elf_section_type(as, s.sec) == SHT_NOBITS) continue;
        uint32_t at = s.offset;
        for (const frag *f = section_frags(s.sec); f; f = f->next) {
            std::copy_n(f->buf.data(), f->fixed_size, bytes.data() + at);
            at += f->fixed_size;
        }
    }
}

void fill_groups(const elf_layout &l, std::vector<uint8_t> &bytes) {
    for (const elf_group_layout &g : l.groups) {
        uint8_t *at = &bytes[g.offset];
        put_le32(at, g.group->comdat ? uint32_t(GRP_COMDAT) : 0);
        for (uint32_t index : g.members)
            put_le32(at += 4, index);
    }
}

void fill_relocations(assembly &as, const elf_layout &l, std::vector<uint8_t> &bytes) {
    for (const elf_section_layout &s : l.sections) {
        uint32_t at = s.rel_offset;
        for (const fixup *fx = section_fixups(s.sec); fx; fx = fx->next) {
            if (fx->done)
                continue;
            const symbol *target = fx->add_symbol;
            uint32_t symbol_index = 0;
            if (target && target->in_table)
                symbol_index = uint32_t(target->output_index);
            else if (target && target != as.sections.absolute_section->symbol)
                report_error_at(as, nullptr, 0, "relocation against an expression that is not a symbol");
            uint32_t type = fx->reloc_type == RELOC_TYPE_DEFAULT
                                ? (fx->pcrel ? R_386_PC32 : R_386_32)
                                : i386_relocation_types[fx->reloc_type];
            put_le32(&bytes[at], fx->frag->address + fx->where);
            put_le32(&bytes[at + 4], symbol_index * 256 + type);
            at += relocation_entry_size;
        }
    }
}

void fill_symbols(assembly &as, const elf_layout &l, std::vector<uint8_t> &bytes) {
    uint32_t name_at = 1;
    for (size_t k = 0; k < l.symbols.size(); ++k) {
        symbol *s = l.symbols[k];
        uint8_t *entry = &bytes[l.symtab_offset + symbol_entry_size * uint32_t(k + 1)];
        uint32_t value = symbol_resolve_value(as, s), shndx;
        uint32_t size = uint32_t(elf_symbol_size(as, s));
        uint8_t info = elf_symbol_info(as, s);
        if (auto signature = l.signature_sections.find(s);
            signature != l.signature_sections.end()) {
            value = 0;
            shndx = signature->second;
            info = STB_LOCAL << 4 | STT_NOTYPE;
        } else if (is_common(as, s)) {
            size = value;
            value = s->common_alignment;
            shndx = SHN_COMMON;
            if ((info & 0xf) == STT_NOTYPE) info = uint8_t((info & 0xf0) | STT_OBJECT);
        } else if (symbol_is_undefined(as, s)) {
            shndx = 0;
        } else if (s->section == as.sections.absolute_section) {
            shndx = SHN_ABS;
        } else {
            shndx = section_is_real(as, s->section) ? uint32_t(s->section->index) : 0;
        }
        put_le32(entry, name_at);
        put_le32(entry + 4, value);
        put_le32(entry + 8, size);
        entry[12] = info;
        entry[13] = elf_symbol_other(s);
        put_le16(entry + 14, shndx);
        std::copy_n(s->name.c_str(), s->name.size() + 1, bytes.data() + l.strtab_offset + name_at);
        name_at += uint32_t(s->name.size()) + 1;
    }
}

void fill_section_names(const elf_layout &l, std::vector<uint8_t> &bytes) {
    std::copy_n(fixed_shstrtab, fixed_shstrtab_size, bytes.data() + l.shstrtab_offset);
    for (const elf_section_layout &s : l.sections) {
        uint32_t at = l.shstrtab_offset + s.name_offset;
        if (s.relocation_count)
            std::copy_n(".rel", 4, bytes.data() + at - 4);
        std::copy_n(s.sec->name.c_str(), s.sec->name.size() + 1, bytes.data() + at);
    }
}

void fill_section_headers(const assembly &as, const elf_layout &l, std::vector<uint8_t> &bytes) {
    auto header = [&](uint32_t index_of, uint32_t name_offset, uint32_t type, uint32_t flags, uint32_t file_offset,
                      uint32_t size, uint32_t link, uint32_t info, uint32_t alignment, uint32_t entity_size) {
        uint8_t *at = &bytes[l.header_offset + section_header_size * index_of];
        const uint32_t fields[10] = {name_offset, type,  flags, 0,         file_offset,
                                     size,        link,  info,  alignment, entity_size};
        for (int i = 0; i < 10; ++i)
            put_le32(at + 4 * i, fields[i]);
    };
    for (const elf_group_layout &g : l.groups)
        header(g.index, group_name_offset, SHT_GROUP, 0, g.offset, g.size, l.symtab_index,
               uint32_t(g.group->signature->output_index), 4, 4);
    for (const elf_section_layout &s : l.sections) {
        uint32_t flags = elf_section_flags(as, s.sec);
        header(s.index, s.name_offset, elf_section_type(as, s.sec), flags, s.offset, s.size, 0, 0,
               s.alignment, elf_section_entity_size(s.sec));
        if (s.relocation_count)
            header(s.rel_index, s.name_offset - 4, SHT_REL, flags & SHF_GROUP, s.rel_offset,
                   relocation_entry_size * s.relocation_count, l.symtab_index, s.index, 4,
                   relocation_entry_size);
    }
    header(l.shstrtab_index, 17, SHT_STRTAB, 0, l.shstrtab_offset, l.shstrtab_size, 0, 0, 1, 0);
    header(l.symtab_index, 1, SHT_SYMTAB, 0, l.symtab_offset,
           symbol_entry_size * (uint32_t(l.symbols.size()) + 1), l.strtab_index, l.first_global, 4,
           symbol_entry_size);
    header(l.strtab_index, 9, SHT_STRTAB, 0, l.strtab_offset, l.strtab_size, 0, 0, 1, 0);
}

void fill_header(const elf_layout &l, std::vector<uint8_t> &bytes) {
    const uint8_t ident[16] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
    std::copy_n(ident, 16, bytes.data());
    put_le16(&bytes[16], 1); // relocatable
    put_le16(&bytes[18], 3); // i386
    put_le32(&bytes[20], 1); // version
    put_le32(&bytes[32], l.header_offset);
    put_le16(&bytes[40], elf_header_size);
    put_le16(&bytes[46], section_header_size);
    put_le16(&bytes[48], l.section_header_count);
    put_le16(&bytes[50], l.shstrtab_index);
}

void elf_write(assembly &as) {
    elf_layout l;
    uint32_t sections_end = lay_out_sections(as, l);
    // Indexes from 0xFF00 on are reserved (absolute, common, ...): a section
    // there could not be named by its symbols.
    if (l.section_header_count > section_index_limit) {
        report_error_at(as, nullptr, 0, "too many sections for an ELF object (%lu section headers, at most %lu)",
                        (unsigned long)l.section_header_count, (unsigned long)section_index_limit);
        return;
    }
    order_symbols(as, l);
    lay_out_tables(l, sections_end);

    std::vector<uint8_t> &bytes = as.object.bytes;
    bytes.assign(l.file_size, 0);
    fill_contents(as, l, bytes);
    fill_groups(l, bytes);
    fill_relocations(as, l, bytes);
    fill_symbols(as, l, bytes);
    fill_section_names(l, bytes);
    fill_section_headers(as, l, bytes);
    fill_header(l, bytes);
    // Front to back in one write, which a pipe takes as well as a file.
    as.object.writes.push_back({0, l.file_size, "writing '%s' file failed", {}, nullptr});
    as.object.made = true;
}

} // namespace

const object_format elf_format = {
    .name = "elf",
    .pseudo_ops = elf_pseudo_table,
    .write = elf_write,
    .pcrel_addend = PCREL_FROM_FIELD,
    .relocation_addends = false,
    .one_address_space = false,
    .common_alignment = true,
    .frames = true,
    .link_once = false,
    .byte_pcrel_relocations = true,
    .global_relocations = true,
    .relocation_operators = elf_relocation_operators,
    .open_failure = "cannot open '%s' for writing",
    .close_failure = "writing '%s' file failed",
};

} // namespace tarvo
