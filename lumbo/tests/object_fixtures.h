// Test-side writers of small a.out, COFF and ELF objects, laid out as the
// assemblers write them, to feed the archiver's readers.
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

struct elf_symbol {
    std::string name;
    uint8_t binding;  // 0 local, 1 global, 2 weak, 10 unique
    uint8_t type;     // 0 none, 1 object, 2 function, 3 section, 4 file
    uint16_t section; // 0 undefined, 1 .text, 0xFFF1 absolute, 0xFFF2 common
    uint8_t other = 0; // visibility
};

// An ELF relocatable object (ELF64 when `wide`, else ELF32) with the sections
// null, .text, .symtab and .strtab, laid out as header, text, string table,
// symbol table (a null symbol first) and section headers last.
std::vector<uint8_t> elf_object(bool wide, const std::vector<elf_symbol> &symbols);
