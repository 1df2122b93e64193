// Test-side readers of the objects tarvo writes (a.out, ELF32, COFF), and a
// helper that assembles a source text in-process with the options of a
// command line, so that tests state facts about headers, contents,
// relocations and symbols.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "as.h"

namespace tarvo_test {

// Little-endian: bytes 01 02 03 04 give 0x04030201. at() throws on a short object. The top byte is
// widened before its shift into bit 31.
inline uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | uint32_t(b.at(at + 3)) << 24;
}

inline uint16_t le16(const std::vector<uint8_t> &b, size_t at) {
    return uint16_t(b.at(at) | b.at(at + 1) << 8);
}

// `size` bytes at `at`; a range past the end of the object throws, so that
// a wrong size or offset written by the assembler fails the test cleanly.
inline std::vector<uint8_t> bytes_at(const std::vector<uint8_t> &b, size_t at, size_t size) {
    // Written as size > b.size() - at, so a huge size from a header cannot wrap at + size.
    // Example: a 10-byte object with at 8 and size 4 gives 4 > 2, which throws.
    if (at > b.size() || size > b.size() - at)
        throw std::out_of_range("object range past its end");
    return std::vector<uint8_t>(b.begin() + long(at), b.begin() + long(at + size));
}

// The NUL-terminated string at `at`; one without its NUL throws.
inline std::string string_at(const std::vector<uint8_t> &b, size_t at) {
    // The memchr search runs only over the bytes left, so the string built from the pointer stops
    // inside the object.
    if (at >= b.size() || !std::memchr(b.data() + at, 0, b.size() - at))
        throw std::out_of_range("string past the end of the object");
    return reinterpret_cast<const char *>(b.data() + at);
}

// When the command line does not ask for a run, all fields keep these defaults and status stays
// -1.
struct run_result {
    int status = -1;             // the program's exit status for the same run
    std::string errors;          // its standard error
    std::vector<uint8_t> object; // empty when no object file would remain
    bool object_exists = false;
};

// Assembles `source` as the file in.s with the options of the command-line
// `arguments` (words separated by blanks), through the library's entry.
inline run_result assemble(const std::string &source, const std::string &arguments = "") {
    // argv[0] is "tarvo". The arguments are split on whitespace only, so no single argument can
    // hold a blank.
    std::vector<std::string> words = {"tarvo"};
    std::istringstream in(arguments);
    for (std::string word; in >> word;)
        words.push_back(word);
    // The pointers point into the strings of words, which outlive the parse.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    tarvo::command_line line;
    run_result result;
    // Any outcome other than COMMAND_LINE_RUN, such as help or an option error, returns the
    // untouched result.
    if (tarvo::command_line_parse(int(argv.size()), argv.data(), line, stdout, stderr) != tarvo::COMMAND_LINE_RUN)
        return result;
    tarvo::assembly_result r = tarvo::assemble("in.s", source, line.options);
    // The status is only ever 0 or 1 after a run.
    result.status = r.ok() ? 0 : 1;
    for (const tarvo::diagnostic &d : r.diagnostics)
        result.errors += d.display;
    // A failed run leaves no object file behind.
    result.object_exists = r.ok() && !r.object.empty();
    if (result.object_exists)
        result.object = r.object;
    return result;
}

// ----- a.out

struct aout_relocation {
    uint32_t address;
    uint32_t symbol; // symbol number or section type
    bool pcrel;
    uint32_t length; // log2 of the field size
    bool external;
};

struct aout_symbol {
    std::string name;
    uint32_t type;
    uint32_t value;
};

// The header words in file order, at offsets 0 through 28. Tests can compare string_table_end with
// file_size.
struct aout_object {
    uint32_t magic = 0, text_size = 0, data_size = 0, bss_size = 0, syms_size = 0, entry = 0;
    uint32_t trsize = 0, drsize = 0;
    std::vector<uint8_t> text, data;
    std::vector<aout_relocation> text_relocations, data_relocations;
    std::vector<aout_symbol> symbols;
    uint32_t string_table_size = 0;
    size_t string_table_end = 0; // where the string table's size word says it ends
    size_t file_size = 0;

    const aout_symbol *find(const std::string &name) const {
        for (const auto &s : symbols)
            if (s.name == name)
                return &s;
        return nullptr;
    }
};

// The layout is a 32-byte header, then text, data, text relocations, data relocations and symbols.
// The string table follows, and its first word is its own size. Symbol name offsets count from the
// start of that table, including the size word.
inline aout_object read_aout(const std::vector<uint8_t> &b) {
    aout_object o;
    o.file_size = b.size();
    o.magic = le32(b, 0);
    o.text_size = le32(b, 4);
    o.data_size = le32(b, 8);
    o.bss_size = le32(b, 12);
    o.syms_size = le32(b, 16);
    o.entry = le32(b, 20);
    o.trsize = le32(b, 24);
    o.drsize = le32(b, 28);
    size_t at = 32;
    o.text = bytes_at(b, at, o.text_size);
    at += o.text_size;
    o.data = bytes_at(b, at, o.data_size);
    at += o.data_size;
    // Each entry is 8 bytes: an address, then an info word. Example: info 0x0d000005 gives symbol
    // 5, pcrel from bit 24 = 1, length from bits 25-26 = 2 and external from bit 27 = 1.
    auto relocations = [&](uint32_t size, std::vector<aout_relocation> &out) {
        // size / 8 drops any leftover bytes. at advances, so the data relocations and symbols
        // follow on.
        for (uint32_t k = 0; k < size / 8; ++k, at += 8) {
            uint32_t info = le32(b, at + 4);
            out.push_back({le32(b, at), info & 0xffffff, bool(info >> 24 & 1), info >> 25 & 3, bool(info >> 27 & 1)});
        }
    };
    relocations(o.trsize, o.text_relocations);
    relocations(o.drsize, o.data_relocations);
    // strings is computed before the symbol loop moves at, so it marks the byte after the last
    // symbol entry.
    size_t strings = at + o.syms_size;
    o.string_table_size = le32(b, strings);
    // Entries are 12 bytes: a name offset at 0, a type byte at 4 and a value at 8. Bytes 5 to 7
    // are not read.
    for (uint32_t k = 0; k < o.syms_size / 12; ++k, at += 12) {
        std::string name = string_at(b, strings + le32(b, at));
        o.symbols.push_back({name, b.at(at + 4), le32(b, at + 8)});
    }
    o.string_table_end = strings + o.string_table_size;
    return o;
}

// ----- ELF32

struct elf_section {
    std::string name;
    uint32_t type, flags, offset, size, link, info, alignment, entity_size;
    std::vector<uint8_t> bytes;
};

struct elf_symbol {
    std::string name;
    uint32_t value, size;
    uint8_t info, other;
    uint16_t shndx;
};

struct elf_relocation {
    uint32_t offset;
    uint32_t symbol;
    uint32_t type;
};

// Lookups by name return the first match. section() throws through at() when index_of gives -1.
struct elf_object {
    std::vector<elf_section> sections;
    std::vector<elf_symbol> symbols;

    int index_of(const std::string &name) const {
        for (size_t k = 0; k < sections.size(); ++k)
            if (sections[k].name == name)
                return int(k);
        return -1;
    }
    const elf_section &section(const std::string &name) const { return sections.at(size_t(index_of(name))); }
    const elf_symbol *find(const std::string &name) const {
        for (const auto &s : symbols)
            if (s.name == name)
                return &s;
        return nullptr;
    }
    // The named section is read as 8-byte entries without addends. Example: info 0x00000502 gives
    // symbol 5 and type 2. A trailing partial entry is ignored.
    std::vector<elf_relocation> relocations(const std::string &name) const {
        std::vector<elf_relocation> out;
        const elf_section &rel = section(name);
        for (size_t at = 0; at + 8 <= rel.bytes.size(); at += 8) {
            uint32_t info = le32(rel.bytes, at + 4);
            out.push_back({le32(rel.bytes, at), info >> 8, info & 0xff});
        }
        return out;
    }
};

// The section header table lies at the offset word at 32, its count at 48 and the name-table index
// at 50. Each header is 40 bytes. Magic and class are not checked.
inline elf_object read_elf(const std::vector<uint8_t> &b) {
    elf_object o;
    uint32_t shoff = le32(b, 32);
    uint16_t shnum = le16(b, 48), shstrndx = le16(b, 50);
    for (uint16_t k = 0; k < shnum; ++k) {
        size_t at = shoff + 40 * size_t(k);
        elf_section s{};
        // The name offset is parked as decimal text, because the name table can be a section not
        // read yet.
        s.name = std::to_string(le32(b, at));
        s.type = le32(b, at + 4);
        s.flags = le32(b, at + 8);
        s.offset = le32(b, at + 16);
        s.size = le32(b, at + 20);
        s.link = le32(b, at + 24);
        s.info = le32(b, at + 28);
        s.alignment = le32(b, at + 32);
        s.entity_size = le32(b, at + 36);
        // Type 8 is SHT_NOBITS, which has a size but no bytes in the file.
        if (s.type != 8)
            s.bytes = bytes_at(b, s.offset, s.size);
        o.sections.push_back(s);
    }
    const auto &names = o.sections.at(shstrndx).bytes;
    for (auto &s : o.sections)
        s.name = string_at(names, std::stoul(s.name));
    // Only .symtab is read. Its link field indexes its string table, and its entries are 16 bytes
    // each.
    int symtab = o.index_of(".symtab");
    if (symtab >= 0) {
        const auto &table = o.sections[size_t(symtab)];
        const auto &strings = o.sections.at(table.link).bytes;
        for (size_t at = 0; at + 16 <= table.bytes.size(); at += 16) {
            elf_symbol s;
            s.name = string_at(strings, le32(table.bytes, at));
            s.value = le32(table.bytes, at + 4);
            s.size = le32(table.bytes, at + 8);
            s.info = table.bytes[at + 12];
            s.other = table.bytes[at + 13];
            s.shndx = le16(table.bytes, at + 14);
            o.symbols.push_back(s);
        }
    }
    return o;
}

// ----- COFF

struct coff_section {
    std::string name;       // as in the header ("/4" for a long name)
    uint32_t size, contents_offset, relocations_offset;
    uint16_t relocation_count;
    uint32_t characteristics;
    std::vector<uint8_t> bytes;
};

struct coff_symbol {
    std::string name;
    uint32_t value;
    int16_t section_number;
    uint16_t type;
    uint8_t storage_class, auxiliary_count;
    std::vector<uint8_t> auxiliary; // the auxiliary entry, when there is one
    uint32_t index;                 // table index, auxiliary entries counted
};

struct coff_relocation {
    uint32_t address, symbol_index;
    uint16_t type;
};

// relocations[k] belongs to sections[k].
struct coff_object {
    uint16_t machine = 0, flags = 0;
    uint32_t symbol_entries = 0;
    std::vector<coff_section> sections;
    std::vector<coff_symbol> symbols;
    std::vector<std::vector<coff_relocation>> relocations; // per section

    const coff_symbol *find(const std::string &name) const {
        for (const auto &s : symbols)
            if (s.name == name)
                return &s;
        return nullptr;
    }
    // Matches the raw table position, so a relocation's symbol_index can be looked up directly. An
    // index that falls on an auxiliary entry finds nothing.
    const coff_symbol *at_index(uint32_t index) const {
        for (const auto &s : symbols)
            if (s.index == index)
                return &s;
        return nullptr;
    }
};

// The file header is 20 bytes, and section headers are read from offset 20 on. Symbols are 18
// bytes each, and the string table starts right after them.
inline coff_object read_coff(const std::vector<uint8_t> &b) {
    coff_object o;
    o.machine = le16(b, 0);
    uint16_t section_count = le16(b, 2);
    uint32_t symtab = le32(b, 8);
    o.symbol_entries = le32(b, 12);
    o.flags = le16(b, 18);
    size_t strings = symtab + 18 * size_t(o.symbol_entries);
    // A name field of four zero bytes followed by a nonzero word is an offset into the string
    // table: 00 00 00 00 04 00 00 00 reads the string at strings + 4. Otherwise the name is
    // inline, up to 8 characters or the first NUL, and an all-zero field gives "".
    auto name_of = [&](size_t at) {
        if (le32(b, at) == 0 && b.at(at + 4) | b.at(at + 5) | b.at(at + 6) | b.at(at + 7))
            return string_at(b, strings + le32(b, at + 4));
        std::vector<uint8_t> field = bytes_at(b, at, 8);
        std::string name(field.begin(), field.end());
        return name.substr(0, name.find('\0'));
    };
    for (uint16_t k = 0; k < section_count; ++k) {
        size_t at = 20 + 40 * size_t(k);
        coff_section s;
        std::vector<uint8_t> field = bytes_at(b, at, 8);
        std::string name(field.begin(), field.end());
        s.name = name.substr(0, name.find('\0'));
        s.size = le32(b, at + 16);
        s.contents_offset = le32(b, at + 20);
        s.relocations_offset = le32(b, at + 24);
        s.relocation_count = le16(b, at + 32);
        s.characteristics = le32(b, at + 36);
        // A zero contents offset leaves bytes empty, whatever the size.
        if (s.contents_offset)
            s.bytes = bytes_at(b, s.contents_offset, s.size);
        std::vector<coff_relocation> relocations;
        for (uint16_t r = 0; r < s.relocation_count; ++r) {
            // Relocation entries are 10 bytes: an address, a symbol index and a type.
            size_t rat = s.relocations_offset + 10 * size_t(r);
            relocations.push_back({le32(b, rat), le32(b, rat + 4), le16(b, rat + 8)});
        }
        o.relocations.push_back(relocations);
        o.sections.push_back(s);
    }
    for (uint32_t k = 0; k < o.symbol_entries; ++k) {
        size_t at = symtab + 18 * size_t(k);
        coff_symbol s;
        s.name = name_of(at);
        s.value = le32(b, at + 8);
        s.section_number = int16_t(le16(b, at + 12));
        s.type = le16(b, at + 14);
        s.storage_class = b.at(at + 16);
        s.auxiliary_count = b.at(at + 17);
        s.index = k;
        // Only the first auxiliary entry is kept. Advancing k by the count stops the auxiliary
        // entries from being read as symbols, while index keeps the raw position.
        if (s.auxiliary_count) {
            s.auxiliary = bytes_at(b, at + 18, 18);
            k += s.auxiliary_count;
        }
        o.symbols.push_back(s);
    }
    return o;
}

} // namespace tarvo_test
