// Test-side writers of small a.out and COFF objects, laid out as the
// assembler writes them, to feed the archiver's readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct aout_symbol {
    std::string name;
    uint8_t type; // 1 undefined, 2 absolute, 4 text, 6 data, 8 bss; +1 external
};

// An a.out object with `text_size` bytes of text and the given relocation
// table sizes (filled with zero bytes) ahead of the symbols.
std::vector<uint8_t> aout_object(const std::vector<aout_symbol> &symbols, uint32_t text_size = 4,
                                 uint32_t text_relocations = 0, uint32_t data_relocations = 0);

struct coff_symbol {
    std::string name;           // longer than 8 bytes: kept in the string table
    int16_t section;            // 0 undefined, -1 absolute, -2 debugging
    uint8_t storage_class;      // 2 external, 3 static
    std::string aux_name = {};  // when set, one auxiliary record follows,
                                // shaped like an external symbol of this name
};

std::vector<uint8_t> coff_object(uint16_t machine, const std::vector<coff_symbol> &symbols);
