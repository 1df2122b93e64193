// Test-side writers of small a.out, COFF and ELF objects.
#include "object_fixtures.h"

// Little-endian writers; each wider one puts two of the next narrower, low half first, matching
// the get_*_le readers.
static void put_u16(std::vector<uint8_t> &out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

static void put_u32(std::vector<uint8_t> &out, uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

std::vector<uint8_t> aout_object(const std::vector<aout_symbol> &symbols, uint32_t text_size,
                                 uint32_t text_relocations, uint32_t data_relocations) {
    std::vector<uint8_t> out;
    // Stored little-endian, this puts 0x07 then 0x01 in the first two bytes, which object_kind_of
    // takes as a.out.
    put_u32(out, 0x00640107);
    put_u32(out, text_size);
    put_u32(out, 0); // data
    put_u32(out, 0); // bss
    // Symbol table size in bytes: 12 per symbol, the stride the collector walks.
    put_u32(out, static_cast<uint32_t>(12 * symbols.size()));
    put_u32(out, 0); // entry
    put_u32(out, text_relocations);
    put_u32(out, data_relocations);
    // The filler puts the symbols at 32 + text_size + text_relocations + data_relocations, the sum
    // the reader computes; text_size 4 with no relocations gives 36.
    out.resize(out.size() + text_size + text_relocations + data_relocations, 0x90);
    std::string strings;
    for (const aout_symbol &s : symbols) {
        // Name offsets count from the start of the string table, whose first 4 bytes hold its
        // size, so the first name sits at offset 4.
        put_u32(out, static_cast<uint32_t>(4 + strings.size()));
        out.push_back(s.type);
        out.push_back(0);
        put_u16(out, 0);
        put_u32(out, 0);
        strings += s.name;
        strings += '\0';
    }
    put_u32(out, static_cast<uint32_t>(4 + strings.size()));
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

// Writes one 18-byte record; a name of up to 8 bytes is stored inline and NUL-padded, exactly 8
// with no NUL, and a longer one becomes four zero bytes plus a string table offset.
static void put_coff_record(std::vector<uint8_t> &out, const std::string &name, int16_t section,
                            uint8_t storage_class, uint8_t aux_count, std::string &strings) {
    if (name.size() > 8) {
        put_u32(out, 0);
        put_u32(out, static_cast<uint32_t>(4 + strings.size()));
        strings += name;
        strings += '\0';
    } else {
        out.insert(out.end(), name.begin(), name.end());
        out.resize(out.size() + 8 - name.size(), 0);
    }
    put_u32(out, 0); // value
    put_u16(out, static_cast<uint16_t>(section));
    put_u16(out, 0); // type
    out.push_back(storage_class);
    out.push_back(aux_count);
}

std::vector<uint8_t> coff_object(uint16_t machine, const std::vector<coff_symbol> &symbols) {
    uint32_t records = 0;
    for (const coff_symbol &s : symbols)
        records += s.aux_name.empty() ? 1 : 2;
    std::vector<uint8_t> out;
    put_u16(out, machine);
    put_u16(out, 0);  // sections
    put_u32(out, 0);  // time stamp
    put_u32(out, 20); // symbol table right after the header
    // The count includes auxiliary records, so the reader puts the string table at 20 + 18 ×
    // records; two symbols, one with an auxiliary name, give 3 records and strings at 74.
    put_u32(out, records);
    put_u16(out, 0);
    put_u16(out, 0);
    std::string strings;
    for (const coff_symbol &s : symbols) {
        put_coff_record(out, s.name, s.section, s.storage_class, s.aux_name.empty() ? 0 : 1,
                        strings);
        // The auxiliary record is shaped as a defined external symbol in section 1, so only the
        // auxiliary count of the record before it keeps aux_name out of the index.
        if (!s.aux_name.empty()) put_coff_record(out, s.aux_name, 1, 2, 0, strings);
    }
    put_u32(out, static_cast<uint32_t>(4 + strings.size()));
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

static void put_u64(std::vector<uint8_t> &out, uint64_t value) {
    put_u32(out, static_cast<uint32_t>(value));
    put_u32(out, static_cast<uint32_t>(value >> 32));
}

std::vector<uint8_t> elf_object(bool wide, const std::vector<elf_symbol> &symbols) {
    auto put_word = [wide](std::vector<uint8_t> &out, uint64_t value) {
        if (wide)
            put_u64(out, value);
        else
            put_u32(out, static_cast<uint32_t>(value));
    };
    const uint32_t header_size = wide ? 64 : 52, section_header_size = wide ? 64 : 40;
    const uint32_t symbol_size = wide ? 24 : 16;
    const std::vector<uint8_t> text = {0xC3, 0x90, 0x90, 0x90};

    // The leading NUL makes offset 0 the empty name, which the all-zero first symbol uses.
    std::string strings(1, '\0');
    std::vector<uint8_t> symtab(symbol_size, 0);
    for (const elf_symbol &s : symbols) {
        put_u32(symtab, static_cast<uint32_t>(strings.size()));
        strings += s.name;
        strings += '\0';
        // Binding goes in the high nibble and type in the low one, as the reader splits them with
        // >> 4 and & 0xF.
        uint8_t info = static_cast<uint8_t>(s.binding << 4 | s.type);
        // Field order differs by class: ELF64 puts info at 4 and the section at 6, ELF32 at 12 and
        // 14, the offsets in the reader's layouts.
        if (wide) {
            symtab.insert(symtab.end(), {info, s.other});
            put_u16(symtab, s.section);
            put_u64(symtab, 0); // value
            put_u64(symtab, 0); // size
        } else {
            put_u32(symtab, 0); // value
            put_u32(symtab, 0); // size
            symtab.insert(symtab.end(), {info, s.other});
            put_u16(symtab, s.section);
        }
    }
    // Parts follow each other with no alignment: for ELF32 with one symbol "f", text is at 52, the
    // 3 bytes of strings at 56, the 32 bytes of symbols at 59, and section headers at 91.
    uint64_t text_at = header_size, strtab_at = text_at + text.size();
    uint64_t symtab_at = strtab_at + strings.size();
    uint64_t sections_at = symtab_at + symtab.size();

    // Class 2 or 1 at byte 4 and data encoding 1 at byte 5 are what object_kind_of requires; bytes
    // 7 to 15 are zero.
    std::vector<uint8_t> out = {0x7F, 'E', 'L', 'F', static_cast<uint8_t>(wide ? 2 : 1), 1, 1};
    out.resize(16, 0);
    put_u16(out, 1);                  // relocatable
    put_u16(out, wide ? 0x3E : 0x03); // x86-64 or i386
    put_u32(out, 1);                  // version
    put_word(out, 0);                 // entry
    put_word(out, 0);                 // program headers
    put_word(out, sections_at);
    put_u32(out, 0); // flags
    put_u16(out, static_cast<uint16_t>(header_size));
    put_u16(out, 0); // program header size
    put_u16(out, 0); // program header count
    put_u16(out, static_cast<uint16_t>(section_header_size));
    put_u16(out, 4); // section count
    put_u16(out, 0); // no section name table
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), strings.begin(), strings.end());
    out.insert(out.end(), symtab.begin(), symtab.end());

    auto section = [&](uint32_t type, uint64_t offset, uint64_t size, uint32_t link,
                       uint64_t entsize) {
        put_u32(out, 0); // name
        put_u32(out, type);
        put_word(out, 0); // flags
        put_word(out, 0); // address
        put_word(out, offset);
        put_word(out, size);
        put_u32(out, link);
        put_u32(out, 1);  // info: the first global symbol
        put_word(out, 1); // alignment
        put_word(out, entsize);
    };
    section(0, 0, 0, 0, 0);
    section(1, text_at, text.size(), 0, 0);               // .text
    // Link 3 names the string table header, whose type 3 the reader checks before reading names.
    section(2, symtab_at, symtab.size(), 3, symbol_size); // .symtab
    section(3, strtab_at, strings.size(), 0, 0);          // .strtab
    return out;
}
