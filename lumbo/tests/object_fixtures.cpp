// Test-side writers of small a.out and COFF objects.
#include "object_fixtures.h"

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
    put_u32(out, 0x00640107);
    put_u32(out, text_size);
    put_u32(out, 0); // data
    put_u32(out, 0); // bss
    put_u32(out, static_cast<uint32_t>(12 * symbols.size()));
    put_u32(out, 0); // entry
    put_u32(out, text_relocations);
    put_u32(out, data_relocations);
    out.resize(out.size() + text_size + text_relocations + data_relocations, 0x90);
    std::string strings;
    for (const aout_symbol &s : symbols) {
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
    for (const coff_symbol &s : symbols) records += s.aux_name.empty() ? 1 : 2;
    std::vector<uint8_t> out;
    put_u16(out, machine);
    put_u16(out, 0);  // sections
    put_u32(out, 0);  // time stamp
    put_u32(out, 20); // symbol table right after the header
    put_u32(out, records);
    put_u16(out, 0);
    put_u16(out, 0);
    std::string strings;
    for (const coff_symbol &s : symbols) {
        put_coff_record(out, s.name, s.section, s.storage_class, s.aux_name.empty() ? 0 : 1, strings);
        if (!s.aux_name.empty()) put_coff_record(out, s.aux_name, 1, 2, 0, strings);
    }
    put_u32(out, static_cast<uint32_t>(4 + strings.size()));
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}
