// Test support: a reader of tamso's object format that checks its layout,
// a way to assemble a source in a scratch directory, and objdump.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamso_test {

struct object_symbol {
    std::string name;
    char segment = 0;
    char symbol_class = 0;
    uint16_t value = 0;
    uint16_t chain = 0;
};

struct object_mark {
    uint8_t flags = 0;
    uint16_t field = 0;
    uint16_t next = 0;
};

struct object_external {
    object_symbol sym;
    std::vector<object_mark> marks;
};

struct object_relocation {
    char segment = 0;
    uint16_t field = 0;
    bool operator==(const object_relocation &) const = default;
};

struct object_file {
    std::vector<uint16_t> offsets; // publics, externals, DOS table, relocations, code, data
    std::vector<object_symbol> publics;
    std::vector<object_external> externals;
    std::vector<uint16_t> dos_relocations;
    std::vector<object_relocation> relocations;
    std::vector<uint8_t> code, data;

    const object_symbol *find_public(const std::string &name) const;
    const object_external *find_external(const std::string &name) const;
};

// Reads an object, checking every offset and entry; `error` says what is wrong.
std::optional<object_file> read_object(const std::vector<uint8_t> &bytes, std::string &error);

struct assembly {
    int status = -1;
    std::string out, err;
    bool has_object = false;
    std::vector<uint8_t> object;
    std::vector<std::string> files_left; // what the run left in its directory
};

// Assembles `source` as "t.asm" in a fresh directory (the run must not end
// in a fatal error, which would end the test too).
assembly assemble_source(const std::string &source, const std::vector<std::string> &options = {});

// The object of a run that must succeed, read and checked.
object_file assemble_object(const std::string &source);

struct disassembled {
    uint16_t address;
    std::string bytes; // "89 d8"
    std::string text;  // "mov ax,bx", blanks folded
};

// Disassembles 8086 code with objdump; empty when objdump cannot be run.
std::vector<disassembled> objdump_8086(const std::vector<uint8_t> &code);

std::string read_text_file(const std::string &path);
std::string hex(const std::vector<uint8_t> &bytes);

} // namespace tamso_test
