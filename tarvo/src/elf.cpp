// The ELF formats: one relocatable object, ELF32 for the i386 with REL
// relocations or ELF64 for x86-64 with RELA relocations, laid out first
// (section numbers, offsets, symbol order) and then filled one table at a
// time into one zero-filled buffer, written with a single write; and the
// relocation operators. The two classes share every step: only the sizes of
// their records and the names of their relocations differ (elf_class). Their
// pseudo-ops are elf_directives.cpp's.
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
    R_386_16 = 20,
    R_386_PC16 = 21,
    R_386_8 = 22,
    R_386_PC8 = 23,
    R_X86_64_64 = 1,
    R_X86_64_PC32 = 2,
    R_X86_64_GOT32 = 3,
    R_X86_64_PLT32 = 4,
    R_X86_64_GOTPCREL = 9,
    R_X86_64_DTPOFF64 = 17,
    R_X86_64_TPOFF64 = 18,
    R_X86_64_TLSGD = 19,
    R_X86_64_TLSLD = 20,
    R_X86_64_DTPOFF32 = 21,
    R_X86_64_GOTTPOFF = 22,
    R_X86_64_TPOFF32 = 23,
    R_X86_64_RELATIVE = 8,
    R_X86_64_32 = 10,
    R_X86_64_32S = 11,
    R_X86_64_16 = 12,
    R_X86_64_PC16 = 13,
    R_X86_64_8 = 14,
    R_X86_64_PC8 = 15,
    R_X86_64_PC64 = 24,
    R_X86_64_GOTOFF64 = 25,
    R_X86_64_GOTPC32 = 26,
    R_X86_64_GOT64 = 27,
    R_X86_64_GOTPC64 = 29,
    R_X86_64_PLTOFF64 = 31,
    R_X86_64_GOTPCRELX = 41,
    R_X86_64_REX_GOTPCRELX = 42,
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

// x86-64 has its own set: the GOT and the thread-local forms are reached
// pc-relative; @GOT, @GOTOFF and @PLTOFF are the large code model's
// 64-bit offsets from the GOT.
constexpr relocation_operator elf64_relocation_operators[] = {
    {"PLT", RELOC_TYPE_PLT},           {"GOTPCREL", RELOC_TYPE_GOTPCREL}, {"tlsgd", RELOC_TYPE_TLS_GD},
    {"tlsld", RELOC_TYPE_TLS_LD},      {"dtpoff", RELOC_TYPE_TLS_LDO},    {"tpoff", RELOC_TYPE_TLS_LE_32},
    {"gottpoff", RELOC_TYPE_TLS_IE_32}, {"GOT", RELOC_TYPE_GOT},          {"GOTOFF", RELOC_TYPE_GOTOFF},
    {"PLTOFF", RELOC_TYPE_PLTOFF},
};

constexpr uint32_t section_index_limit = 0xff00;

// The relocation type of a fix-up left for the linker; 0 when the class has
// none. 16-bit code needs the 1- and 2-byte forms.
uint32_t i386_relocation_type(const fixup &fx) {
    if (fx.reloc_type == RELOC_TYPE_DEFAULT) {
        switch (fx.size) {
        case 1: return fx.pcrel ? R_386_PC8 : R_386_8;
        case 2: return fx.pcrel ? R_386_PC16 : R_386_16;
        case 4: return fx.pcrel ? R_386_PC32 : R_386_32;
        }
        return 0;
    }
    return fx.size == 4 && fx.reloc_type < std::size(i386_relocation_types) ? i386_relocation_types[fx.reloc_type]
                                                                            : 0;
}

// A signed field of 4 bytes is a displacement or an immediate that the
// processor sign-extends to 64 bits. The operators' relocations that are
// pc-relative exist only for a rip-relative (or branch) field of 4 bytes.
// A direct call or jump to a symbol goes through the symbol's PLT entry
// (the linker resolves it in place when the symbol is local), and a
// pc-relative reference to the GOT base is one to the GOT.
uint32_t x86_64_relocation_type(const fixup &fx) {
    bool pcrel32 = fx.size == 4 && fx.pcrel;
    auto four_or_eight = [&](uint32_t four, uint32_t eight) {
        return fx.pcrel ? 0 : fx.size == 4 ? four : fx.size == 8 ? eight : 0;
    };
    switch (fx.reloc_type) {
    case RELOC_TYPE_DEFAULT: break;
    case RELOC_TYPE_RVA: return R_X86_64_RELATIVE;
    case RELOC_TYPE_PLT: return pcrel32 ? uint32_t(R_X86_64_PLT32) : 0;
    case RELOC_TYPE_GOTPCREL: return fx.size == 4 ? uint32_t(R_X86_64_GOTPCREL) : 0; // measured from the field in any field
    case RELOC_TYPE_GOTPCREL_RELAXABLE: return pcrel32 ? uint32_t(R_X86_64_GOTPCRELX) : 0;
    case RELOC_TYPE_GOTPCREL_REX_RELAXABLE: return pcrel32 ? uint32_t(R_X86_64_REX_GOTPCRELX) : 0;
    case RELOC_TYPE_GOTPC: return four_or_eight(R_X86_64_GOTPC32, R_X86_64_GOTPC64);
    case RELOC_TYPE_GOT: return four_or_eight(R_X86_64_GOT32, R_X86_64_GOT64);
    case RELOC_TYPE_GOTOFF: return four_or_eight(0, R_X86_64_GOTOFF64);
    case RELOC_TYPE_PLTOFF: return four_or_eight(0, R_X86_64_PLTOFF64);
    case RELOC_TYPE_TLS_GD: return pcrel32 ? uint32_t(R_X86_64_TLSGD) : 0;
    case RELOC_TYPE_TLS_LD: return pcrel32 ? uint32_t(R_X86_64_TLSLD) : 0;
    case RELOC_TYPE_TLS_IE_32: return pcrel32 ? uint32_t(R_X86_64_GOTTPOFF) : 0;
    case RELOC_TYPE_TLS_LDO: return four_or_eight(R_X86_64_DTPOFF32, R_X86_64_DTPOFF64);
    case RELOC_TYPE_TLS_LE_32: return four_or_eight(R_X86_64_TPOFF32, R_X86_64_TPOFF64);
    default: return 0;
    }
    if (fx.pcrel && fx.add_symbol && fx.add_symbol->name == global_offset_table_name)
        return fx.size == 4 ? uint32_t(R_X86_64_GOTPC32) : fx.size == 8 ? uint32_t(R_X86_64_GOTPC64) : 0;
    switch (fx.size) {
    case 1: return fx.pcrel ? R_X86_64_PC8 : R_X86_64_8;
    case 2: return fx.pcrel ? R_X86_64_PC16 : R_X86_64_16;
    case 4: return fx.pcrel ? fx.branch ? R_X86_64_PLT32 : R_X86_64_PC32 : fx.is_signed ? R_X86_64_32S : R_X86_64_32;
    case 8: return fx.pcrel ? R_X86_64_PC64 : R_X86_64_64;
    }
    return 0;
}

// What differs between the two classes of ELF object.
struct elf_class {
    uint8_t ident_class;                 // EI_CLASS: 1 (32-bit) or 2 (64-bit)
    uint16_t machine;                    // 3 (i386) or 62 (x86-64)
    uint32_t word_size;                  // addresses, offsets and sizes in headers and entries: 4 or 8
    uint32_t header_size;                // of the ELF header
    uint32_t section_header_size;
    uint32_t header_table_alignment;     // where the section header table starts
    uint32_t symbol_entry_size;
    uint32_t relocation_entry_size;
    bool rela;                           // relocations carry their addends (SHT_RELA)
    uint32_t (*relocation_type)(const fixup &fx);
    const char *name;                    // in messages: "ELF32 i386"
};

constexpr elf_class elf32_class = {1, 3, 4, 52, 40, 40, 16, 8, false, i386_relocation_type, "ELF32 i386"};
constexpr elf_class elf64_class = {2, 62, 8, 64, 64, 8, 24, 24, true, x86_64_relocation_type, "ELF64 x86-64"};

// A field of the class's word size (4 or 8 bytes).
void put_word(const elf_class &c, uint8_t *p, uint64_t value) {
    put_le(p, value, c.word_size);
}

// The name of a section's relocation section is its own after this prefix.
uint32_t relocation_prefix_size(const elf_class &c) {
    return c.rela ? 5 : 4;
}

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
    elf_class c{};                        // the object's class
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
    const elf_class &c = l.c;
    uint32_t index = 1;
    uint32_t offset = c.header_size;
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
            if (fx->add_symbol) fx->add_symbol->flags |= SYMBOL_RELOCATED;
            ++s.relocation_count;
        }
        if (s.relocation_count)
            s.rel_index = index++;
        sec->index = int32_t(s.index);
        // Debugging sections are concatenated unit after unit by the
        // linker: padding between two objects' parts would break the chain.
        int32_t power = sec->align_power >= 0 ? sec->align_power : sec->name.starts_with(".debug_") ? 0 : 2;
        s.alignment = uint32_t(1) << (power & 31);
        offset = align_up(offset, s.alignment);
        s.offset = offset;
        s.size = section_size(as, sec);
        if (elf_section_type(as, sec) != SHT_NOBITS) offset += s.size;
        uint32_t prefix = s.relocation_count ? relocation_prefix_size(c) : 0;
        if (s.relocation_count) {
            offset = align_up(offset, c.word_size);
            s.rel_offset = offset;
            offset += c.relocation_entry_size * s.relocation_count;
        }
        s.name_offset = l.shstrtab_size + prefix;
        l.shstrtab_size += uint32_t(sec->name.size()) + 1 + prefix;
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
    const elf_class &c = l.c;
    uint32_t symtab_size = c.symbol_entry_size * (uint32_t(l.symbols.size()) + 1);
    l.header_offset = align_up(align_up(sections_end + l.shstrtab_size, c.word_size) + symtab_size + l.strtab_size,
                               c.header_table_alignment);
    l.symtab_offset = align_up(sections_end, c.word_size);
    l.strtab_offset = l.symtab_offset + symtab_size;
    l.shstrtab_offset = l.strtab_offset + l.strtab_size;
    // The header table must not overlap the name table that precedes it.
    if (l.shstrtab_offset + l.shstrtab_size > l.header_offset)
        l.header_offset = align_up(l.shstrtab_offset + l.shstrtab_size, c.header_table_alignment);
    l.file_size = l.header_offset + c.section_header_size * l.section_header_count;
}

// ----- filling

void fill_contents(const assembly &as, const elf_layout &l, std::vector<uint8_t> &bytes) {
    for (const elf_section_layout &s : l.sections) {
        if (elf_section_type(as, s.sec) == SHT_NOBITS) continue;
        uint32_t at = s.offset;
        for (const frag *f = section_frags(s.sec); f; f = f->next)
            at = uint32_t(frag_copy_contents(f, bytes.data() + at) - bytes.data());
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

// A section's relocations in the order of their fields: fix-ups made at
// layout (jumps grown to reach another section) join the list last.
std::vector<const fixup *> relocations_in_order(const section *sec) {
    std::vector<const fixup *> list;
    for (const fixup *fx = section_fixups(sec); fx; fx = fx->next)
        if (!fx->done) list.push_back(fx);
    auto before = [](const fixup *a, const fixup *b) {
        return a->frag->address + a->where < b->frag->address + b->where;
    };
    if (!std::is_sorted(list.begin(), list.end(), before))
        std::stable_sort(list.begin(), list.end(), before);
    return list;
}

void fill_relocations(assembly &as, const elf_layout &l, std::vector<uint8_t> &bytes) {
    const elf_class &c = l.c;
    for (const elf_section_layout &s : l.sections) {
        uint32_t at = s.rel_offset;
        if (!s.relocation_count) continue;
        for (const fixup *fx : relocations_in_order(s.sec)) {
            const symbol *target = fx->add_symbol;
            uint32_t symbol_index = 0;
            if (target && target->in_table)
                symbol_index = uint32_t(target->output_index);
            else if (target && target != as.sections.absolute_section->symbol)
                report_error_in(as, fx->place, "relocation against an expression that is not a symbol");
            // A size the class has no relocation for is an error at the
            // statement (type 0 is written, but the object is not kept).
            uint32_t type = c.relocation_type(*fx);
            if (type == 0)
                report_relocation_unsupported(as, fx, c.name);
            uint8_t *entry = &bytes[at];
            put_word(c, entry, fx->frag->address + fx->where);
            if (c.rela) {
                put_le64(entry + 8, uint64_t(symbol_index) << 32 | type);
                put_le64(entry + 16, uint64_t(fx->add_number));
            } else {
                put_le32(entry + 4, symbol_index * 256 + type);
            }
            at += c.relocation_entry_size;
        }
    }
}

// One symbol table entry: the fields are the same in both classes, their
// order and widths are not.
void put_symbol_entry(const elf_class &c, uint8_t *entry, uint32_t name, uint64_t value, uint64_t size, uint8_t info,
                      uint8_t other, uint32_t shndx) {
    put_le32(entry, name);
    if (c.word_size == 8) {
        entry[4] = info;
        entry[5] = other;
        put_le16(entry + 6, shndx);
        put_le64(entry + 8, value);
        put_le64(entry + 16, size);
    } else {
        put_le32(entry + 4, uint32_t(value));
        put_le32(entry + 8, uint32_t(size));
        entry[12] = info;
        entry[13] = other;
        put_le16(entry + 14, shndx);
    }
}

void fill_symbols(assembly &as, const elf_layout &l, std::vector<uint8_t> &bytes) {
    const elf_class &c = l.c;
    uint32_t name_at = 1;
    for (size_t k = 0; k < l.symbols.size(); ++k) {
        symbol *s = l.symbols[k];
        uint8_t *entry = &bytes[l.symtab_offset + c.symbol_entry_size * uint32_t(k + 1)];
        // An address is 32 bits in an ELF32 object.
        uint64_t value = symbol_resolve_value(as, s);
        if (!c.rela)
            value = uint32_t(value);
        uint32_t shndx;
        uint64_t size = elf_symbol_size(as, s);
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
        put_symbol_entry(c, entry, name_at, value, size, info, elf_symbol_other(s), shndx);
        std::copy_n(s->name.data(), s->name.size() + 1, bytes.data() + l.strtab_offset + name_at);
        name_at += uint32_t(s->name.size()) + 1;
    }
}

void fill_section_names(const elf_layout &l, std::vector<uint8_t> &bytes) {
    std::copy_n(fixed_shstrtab, fixed_shstrtab_size, bytes.data() + l.shstrtab_offset);
    uint32_t prefix = relocation_prefix_size(l.c);
    for (const elf_section_layout &s : l.sections) {
        uint32_t at = l.shstrtab_offset + s.name_offset;
        if (s.relocation_count)
            std::copy_n(l.c.rela ? ".rela" : ".rel", prefix, bytes.data() + at - prefix);
        std::copy_n(s.sec->name.c_str(), s.sec->name.size() + 1, bytes.data() + at);
    }
}

void fill_section_headers(const assembly &as, const elf_layout &l, std::vector<uint8_t> &bytes) {
    const elf_class &c = l.c;
    auto header = [&](uint32_t index_of, uint32_t name_offset, uint32_t type, uint32_t flags, uint32_t file_offset,
                      uint32_t size, uint32_t link, uint32_t info, uint32_t alignment, uint32_t entity_size) {
        // name and type are 4 bytes; flags, address, offset and size a word;
        // link and info 4 bytes; alignment and entity size a word.
        uint8_t *at = &bytes[l.header_offset + c.section_header_size * index_of];
        uint32_t w = c.word_size;
        put_le32(at, name_offset);
        put_le32(at + 4, type);
        put_word(c, at + 8, flags);
        put_word(c, at + 8 + w, 0);
        put_word(c, at + 8 + 2 * w, file_offset);
        put_word(c, at + 8 + 3 * w, size);
        put_le32(at + 8 + 4 * w, link);
        put_le32(at + 12 + 4 * w, info);
        put_word(c, at + 16 + 4 * w, alignment);
        put_word(c, at + 16 + 5 * w, entity_size);
    };
    for (const elf_group_layout &g : l.groups)
        header(g.index, group_name_offset, SHT_GROUP, 0, g.offset, g.size, l.symtab_index,
               uint32_t(g.group->signature->output_index), 4, 4);
    for (const elf_section_layout &s : l.sections) {
        uint32_t flags = elf_section_flags(as, s.sec);
        header(s.index, s.name_offset, elf_section_type(as, s.sec), flags, s.offset, s.size, 0, 0,
               s.alignment, elf_section_entity_size(s.sec));
        if (s.relocation_count)
            header(s.rel_index, s.name_offset - relocation_prefix_size(c), c.rela ? SHT_RELA : SHT_REL,
                   flags & SHF_GROUP, s.rel_offset, c.relocation_entry_size * s.relocation_count, l.symtab_index,
                   s.index, c.word_size, c.relocation_entry_size);
    }
    header(l.shstrtab_index, 17, SHT_STRTAB, 0, l.shstrtab_offset, l.shstrtab_size, 0, 0, 1, 0);
    header(l.symtab_index, 1, SHT_SYMTAB, 0, l.symtab_offset,
           c.symbol_entry_size * (uint32_t(l.symbols.size()) + 1), l.strtab_index, l.first_global, c.word_size,
           c.symbol_entry_size);
    header(l.strtab_index, 9, SHT_STRTAB, 0, l.strtab_offset, l.strtab_size, 0, 0, 1, 0);
}

void fill_header(const elf_layout &l, std::vector<uint8_t> &bytes) {
    const elf_class &c = l.c;
    const uint8_t ident[16] = {0x7f, 'E', 'L', 'F', c.ident_class, 1, 1};
    std::copy_n(ident, 16, bytes.data());
    put_le16(&bytes[16], 1); // relocatable
    put_le16(&bytes[18], c.machine);
    put_le32(&bytes[20], 1); // version
    // entry and program header offset (0), then the section header offset
    uint8_t *at = &bytes[24 + 2 * c.word_size];
    put_word(c, at, l.header_offset);
    at += c.word_size + 4; // flags 0
    put_le16(at, uint16_t(c.header_size));
    put_le16(at + 6, uint16_t(c.section_header_size));
    put_le16(at + 8, uint16_t(l.section_header_count));
    put_le16(at + 10, uint16_t(l.shstrtab_index));
}

void elf_write_class(assembly &as, const elf_class &c) {
    elf_layout l;
    l.c = c;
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

void elf32_write(assembly &as) {
    elf_write_class(as, elf32_class);
}

void elf64_write(assembly &as) {
    elf_write_class(as, elf64_class);
}

} // namespace

const object_format elf64_format = {
    .name = "elf",
    .pseudo_ops = elf_pseudo_table,
    .write = elf64_write,
    .pcrel_addend = PCREL_FROM_FIELD,
    .relocation_addends = true,
    .one_address_space = false,
    .common_alignment = true,
    .frames = true,
    .link_once = false,
    .byte_pcrel_relocations = true,
    .global_relocations = true,
    .relocation_operators = elf64_relocation_operators,
    .open_failure = "cannot open '%s' for writing",
    .close_failure = "writing '%s' file failed",
    .for_64bit_code = nullptr,
};

const object_format elf_format = {
    .name = "elf",
    .pseudo_ops = elf_pseudo_table,
    .write = elf32_write,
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
    .for_64bit_code = &elf64_format,
};

} // namespace tarvo
