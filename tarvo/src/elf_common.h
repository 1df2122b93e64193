// What the ELF pseudo-ops record and every ELF writer (whatever its word
// size) reads: section types and flags with the defaults of the standard
// names, section groups, and the type, binding, visibility and size of
// symbols. elf_directives.cpp owns them.
#pragma once

#include "as.h"

namespace tarvo {

enum : uint32_t {
    SHT_PROGBITS = 1,
    SHT_SYMTAB = 2,
    SHT_STRTAB = 3,
    SHT_NOTE = 7,
    SHT_NOBITS = 8,
    SHT_RELA = 4,
    SHT_REL = 9,
    SHT_INIT_ARRAY = 14,
    SHT_FINI_ARRAY = 15,
    SHT_PREINIT_ARRAY = 16,
    SHT_GROUP = 17,
    SHF_WRITE = 0x1,
    SHF_ALLOC = 0x2,
    SHF_EXECINSTR = 0x4,
    SHF_MERGE = 0x10,
    SHF_STRINGS = 0x20,
    SHF_GROUP = 0x200,
    SHF_TLS = 0x400,
    SHF_EXCLUDE = 0x80000000,
    GRP_COMDAT = 1,
    STB_LOCAL = 0,
    STB_GLOBAL = 1,
    STB_WEAK = 2,
    STT_NOTYPE = 0,
    STT_OBJECT = 1,
    STT_FUNC = 2,
    STT_SECTION = 3,
    STT_FILE = 4,
    STT_TLS = 6,
    STT_IFUNC = 10, // an indirect function: its value is a resolver
};

// A section group (`.section name,"G",@type,signature[,comdat]`): the
// linker keeps or drops its sections together.
struct elf_group {
    symbol *signature = nullptr;    // names the group
    bool comdat = false;            // one copy of the group is kept across the objects
    std::vector<section *> members; // in the order they joined
};

// What `.section` said about a section; the first `.section` sets it.
struct elf_section_data {
    uint32_t flags = 0;         // SHF_ bits given with the flags string
    bool flags_given = false;   // a flags string was given, even an empty one
    uint32_t type = 0;          // SHT_ type given with @type (0: none)
    uint32_t entity_size = 0;   // entity size of a merge section
    elf_group *group = nullptr; // the group it belongs to (flag G)
};

// The records of the ELF pseudo-ops, kept for the writer.
struct elf_state {
    std::deque<elf_section_data> sections;
    std::deque<elf_group> groups; // in the order they were named
    std::vector<std::pair<section *, int32_t>>
        pushed;                  // `.pushsection`: the section and subsection to return to
    symbol *source_file = nullptr; // `.file "name"`: the first local symbol
    section *previous = nullptr;   // `.previous`: the section before the last switch
    int32_t previous_subsection = 0;
};

extern const std::span<const pseudo_op> elf_pseudo_table;

// The state the ELF pseudo-ops left (an empty one when none was used).
elf_state &elf_of(assembly &as);
const elf_section_data *elf_section_given(const section *sec);
// The header's type, flags and entity size: what the first `.section` gave,
// else the defaults of the section's name.
uint32_t elf_section_type(const assembly &as, const section *sec);
uint32_t elf_section_flags(const assembly &as, const section *sec);
uint32_t elf_section_entity_size(const section *sec);
// Whether a symbol has an entry in the symbol table: assembler-local
// labels (`.L...`) have none unless a relocation must name them.
bool elf_symbol_listed(const assembly &as, const symbol *s);
// An entry among the globals (after the locals): global, weak, undefined.
bool elf_symbol_is_global_entry(const assembly &as, const symbol *s);
// st_info, st_other and st_size of a symbol's entry.
uint8_t elf_symbol_info(const assembly &as, const symbol *s);
uint8_t elf_symbol_other(const symbol *s);
uint64_t elf_symbol_size(assembly &as, const symbol *s);

} // namespace tarvo
