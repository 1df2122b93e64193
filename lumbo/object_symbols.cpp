// Object formats as the archiver reads them: a.out, COFF for i386 and AMD64,
// and ELF32 and ELF64 relocatable objects; from each, the symbols it defines
// for other objects to use. Nothing outside a member's bytes is ever read.
#include "lumbo.h"

#include <cstring>

// ELF header fields the archiver looks at.
inline constexpr uint8_t ELF_MAGIC[] = {0x7F, 'E', 'L', 'F'};
inline constexpr uint8_t ELFCLASS32 = 1, ELFCLASS64 = 2;
inline constexpr uint8_t ELFDATA2LSB = 1;
inline constexpr uint16_t ET_REL = 1;
inline constexpr size_t ELF_IDENT_AND_TYPE = 18; // e_ident and e_type

object_kind object_kind_of(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2) return OBJECT_NONE;
    if (bytes[0] == 0x07 && bytes[1] == 0x01) return OBJECT_AOUT;
    if ((bytes[0] == 0x4C && bytes[1] == 0x01) || (bytes[0] == 0x64 && bytes[1] == 0x86))
        return OBJECT_COFF;
    // A little-endian relocatable ELF object of either class, for any machine.
    if (bytes.size() >= ELF_IDENT_AND_TYPE && std::memcmp(bytes.data(), ELF_MAGIC, 4) == 0 &&
        (bytes[4] == ELFCLASS32 || bytes[4] == ELFCLASS64) && bytes[5] == ELFDATA2LSB &&
        (bytes[16] | bytes[17] << 8) == ET_REL)
        return OBJECT_ELF;
    return OBJECT_NONE;
}

static uint32_t get_u16_le(std::span<const uint8_t> bytes, uint64_t at) {
    return bytes[at] | bytes[at + 1] << 8;
}

static uint32_t get_u32_le(std::span<const uint8_t> bytes, uint64_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<uint32_t>(bytes[at + 3]) << 24;
}

static uint64_t get_u64_le(std::span<const uint8_t> bytes, uint64_t at) {
    return get_u32_le(bytes, at) | static_cast<uint64_t>(get_u32_le(bytes, at + 4)) << 32;
}

// The NUL-terminated string at `at`; false when it does not end inside the
// member.
static bool string_at(std::span<const uint8_t> bytes, uint64_t at, std::string &name) {
    if (at >= bytes.size()) return false;
    const void *end = std::memchr(bytes.data() + at, 0, bytes.size() - at);
    if (end == nullptr) return false;
    name.assign(reinterpret_cast<const char *>(bytes.data() + at),
                static_cast<const uint8_t *>(end) - (bytes.data() + at));
    return true;
}

// a.out symbol types of external symbols defined in text, data and bss.
static bool aout_type_is_defined_external(uint8_t type) {
    return type == 0x05 || type == 0x07 || type == 0x09;
}

static void collect_aout_symbols(std::span<const uint8_t> bytes, uint64_t member_offset,
                                 std::vector<index_entry> &entries) {
    constexpr uint64_t HEADER = 32, ENTRY = 12;
    if (bytes.size() < HEADER) return;
    uint64_t symbols = HEADER + get_u32_le(bytes, 4) + get_u32_le(bytes, 8) +
                       get_u32_le(bytes, 24) + get_u32_le(bytes, 28);
    uint64_t strings = symbols + get_u32_le(bytes, 16);
    for (uint64_t entry = symbols; entry < strings && entry + ENTRY <= bytes.size();
         entry += ENTRY) {
        if (!aout_type_is_defined_external(bytes[entry + 4])) continue;
        index_entry found{{}, member_offset};
        if (string_at(bytes, strings + get_u32_le(bytes, entry), found.name))
            entries.push_back(std::move(found));
    }
}

static void collect_coff_symbols(std::span<const uint8_t> bytes, uint64_t member_offset,
                                 std::vector<index_entry> &entries) {
    constexpr uint64_t HEADER = 20, RECORD = 18;
    constexpr uint8_t STORAGE_CLASS_EXTERNAL = 2;
    if (bytes.size() < HEADER) return;
    uint64_t symbols = get_u32_le(bytes, 8);
    uint64_t count = get_u32_le(bytes, 12);
    uint64_t strings = symbols + RECORD * count;
    for (uint64_t i = 0; i < count;) {
        uint64_t record = symbols + RECORD * i;
        if (record + RECORD > bytes.size()) break;
        auto section = static_cast<int16_t>(get_u16_le(bytes, record + 12));
        uint8_t storage_class = bytes[record + 16];
        i += 1 + bytes[record + 17]; // auxiliary records are not symbols
        if (storage_class != STORAGE_CLASS_EXTERNAL || section == 0) continue;
        index_entry found{{}, member_offset};
        if (bytes[record] != 0) {
            const auto *name = reinterpret_cast<const char *>(bytes.data() + record);
            found.name.assign(name, strnlen(name, 8));
        } else if (!string_at(bytes, strings + get_u32_le(bytes, record + 4), found.name)) {
            continue;
        }
        entries.push_back(std::move(found));
    }
}

// Where the fields the archiver reads sit in the two ELF classes.
struct elf_layout {
    uint64_t header_size;
    uint64_t e_shoff, e_shentsize, e_shnum;
    uint64_t section_header_size;
    uint64_t sh_offset, sh_size, sh_link, sh_entsize; // sh_type is at 4 in both
    uint64_t symbol_size;
    uint64_t st_info, st_shndx; // st_name is at 0 in both
    bool wide;                  // addresses and sizes are 64-bit
};

inline constexpr elf_layout ELF32_LAYOUT = {52, 32, 46, 48, 40, 16, 20, 24, 36, 16, 12, 14, false};
inline constexpr elf_layout ELF64_LAYOUT = {64, 40, 58, 60, 64, 24, 32, 40, 56, 24, 4, 6, true};

inline constexpr uint32_t SHT_SYMTAB = 2, SHT_STRTAB = 3;
inline constexpr uint16_t SHN_UNDEF = 0;
inline constexpr uint8_t STB_GLOBAL = 1, STB_WEAK = 2, STB_UNIQUE = 10;
inline constexpr uint8_t STT_SECTION = 3, STT_FILE = 4;

// One section header, with the fields the walk uses.
struct elf_section {
    uint32_t type;
    uint64_t offset, size, entsize;
    uint32_t link;
};

static elf_section elf_section_at(std::span<const uint8_t> bytes, const elf_layout &layout,
                                  uint64_t at) {
    auto word = [&](uint64_t field) {
        return layout.wide ? get_u64_le(bytes, at + field) : get_u32_le(bytes, at + field);
    };
    return {get_u32_le(bytes, at + 4), word(layout.sh_offset), word(layout.sh_size),
            word(layout.sh_entsize), get_u32_le(bytes, at + layout.sh_link)};
}

// True when `size` bytes at `offset` lie inside the member.
static bool inside(std::span<const uint8_t> bytes, uint64_t offset, uint64_t size) {
    return offset <= bytes.size() && size <= bytes.size() - offset;
}

// A symbol other objects can be linked against: global or weak, defined
// (commons and absolute symbols count), and not a section or file name.
static bool elf_symbol_is_defined_global(uint8_t info, uint16_t section) {
    uint8_t binding = info >> 4, type = info & 0xF;
    return (binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_UNIQUE) &&
           type != STT_SECTION && type != STT_FILE && section != SHN_UNDEF;
}

// Walks the section headers to the symbol table and its string table, every
// offset and size checked against the member before it is used. The member
// adds all its symbols or, when a field points outside it, none.
static const char *collect_elf_symbols(std::span<const uint8_t> bytes, uint64_t member_offset,
                                       std::vector<index_entry> &entries) {
    const elf_layout &layout = bytes[4] == ELFCLASS64 ? ELF64_LAYOUT : ELF32_LAYOUT;
    if (bytes.size() < layout.header_size) return "its ELF header is cut short";
    uint64_t table =
        layout.wide ? get_u64_le(bytes, layout.e_shoff) : get_u32_le(bytes, layout.e_shoff);
    uint64_t stride = get_u16_le(bytes, layout.e_shentsize);
    uint64_t count = get_u16_le(bytes, layout.e_shnum);
    if (table == 0) return nullptr; // no sections, so no symbols
    if (stride < layout.section_header_size) return "its section header size is wrong";
    if (!inside(bytes, table, layout.section_header_size))
        return "its section headers lie outside it";
    // Past 65279 sections the count is kept in the first section header.
    if (count == 0) count = elf_section_at(bytes, layout, table).size;
    if (count > (bytes.size() - table) / stride) return "its section headers lie outside it";

    uint64_t symtab_at = 0;
    for (uint64_t i = 0; i < count && !symtab_at; i++)
        if (get_u32_le(bytes, table + i * stride + 4) == SHT_SYMTAB) symtab_at = table + i * stride;
    if (!symtab_at) return nullptr;
    elf_section symtab = elf_section_at(bytes, layout, symtab_at);
    if (!inside(bytes, symtab.offset, symtab.size)) return "its symbol table lies outside it";
    if (symtab.entsize < layout.symbol_size || symtab.size % symtab.entsize != 0)
        return "its symbol table entry size is wrong";
    if (symtab.link >= count) return "its symbol table names no string table";
    elf_section strtab = elf_section_at(bytes, layout, table + symtab.link * stride);
    if (strtab.type != SHT_STRTAB) return "its symbol table names no string table";
    if (!inside(bytes, strtab.offset, strtab.size)) return "its string table lies outside it";

    std::span<const uint8_t> strings = bytes.subspan(strtab.offset, strtab.size);
    size_t added_from = entries.size();
    for (uint64_t at = symtab.offset; at < symtab.offset + symtab.size; at += symtab.entsize) {
        if (!elf_symbol_is_defined_global(
                bytes[at + layout.st_info],
                static_cast<uint16_t>(get_u16_le(bytes, at + layout.st_shndx))))
            continue;
        index_entry found{{}, member_offset};
        if (!string_at(strings, get_u32_le(bytes, at), found.name)) {
            entries.resize(added_from);
            return "a symbol name lies outside its string table";
        }
        if (!found.name.empty()) entries.push_back(std::move(found));
    }
    return nullptr;
}

const char *collect_symbols(std::span<const uint8_t> bytes, uint64_t member_offset,
                            std::vector<index_entry> &entries) {
    switch (object_kind_of(bytes)) {
    case OBJECT_AOUT: collect_aout_symbols(bytes, member_offset, entries); break;
    case OBJECT_COFF: collect_coff_symbols(bytes, member_offset, entries); break;
    case OBJECT_ELF: return collect_elf_symbols(bytes, member_offset, entries);
    case OBJECT_NONE: break;
    }
    return nullptr;
}
