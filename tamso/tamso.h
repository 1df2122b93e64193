// tamso, a one-pass assembler for small-model 8086 sources: the records of a
// run and the few functions each source file offers the others. Read top to
// bottom, this header is the whole data model.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tamso {

// ---- Fixed sizes and codes -------------------------------------------------

// Segment codes, kept in symbols, relocation records and the object file.
constexpr char SEGMENT_CODE = 'C';
constexpr char SEGMENT_DATA = 'D';
constexpr char SEGMENT_NONE = 'X';

// Symbol classes.
constexpr char CLASS_LABEL = 'L';     // defined in this file
constexpr char CLASS_PUBLIC = 'P';    // declared public
constexpr char CLASS_EXTERNAL = 'E';  // declared extrn, or used and never defined
constexpr char CLASS_UNDEFINED = 'U'; // used, not yet defined

constexpr uint16_t VALUE_UNDEFINED = 0xFFFF;
constexpr uint16_t CHAIN_END = 0xFFFF;

constexpr size_t LINE_BUFFER_SIZE = 128;            // a line holds 127 characters
constexpr size_t SYMBOL_NAME_MAX = 14;              // characters an entry keeps
constexpr size_t SYMBOL_ENTRY_SIZE = 21;
constexpr size_t SYMBOL_TABLE_SIZE = 32760;
constexpr size_t SYMBOL_TABLE_ENTRIES = (SYMBOL_TABLE_SIZE - 1) / SYMBOL_ENTRY_SIZE; // 1559
constexpr size_t MARK_ENTRY_SIZE = 6;
constexpr size_t MARK_TABLE_SIZE = 12280;
constexpr size_t MARK_TABLE_ENTRIES = MARK_TABLE_SIZE / MARK_ENTRY_SIZE; // 2046 whole entries
constexpr size_t MACRO_POOL_SIZE = 2048;
constexpr size_t CODE_BUFFER_SIZE = 1024;
constexpr size_t DOS_RELOCATION_TABLE_SIZE = 100;   // bytes, 2 per entry
constexpr unsigned SEGMENT_LIMIT = 60000;
constexpr size_t OBJECT_HEADER_SIZE = 16;

// Mark flags.
constexpr uint8_t MARK_SHORT = 1;    // 1-byte field
constexpr uint8_t MARK_RELATIVE = 2; // distance from the field's end

// Temporary files, in the working directory: a prefix, a five-digit number
// and ".tmp", the first number for which the run could make all three
// (asc00000.tmp, asd00000.tmp and asr00000.tmp when none is left over).
enum temp_index { TEMP_CODE, TEMP_DATA, TEMP_RELOCATIONS, TEMP_COUNT };
constexpr std::array<const char *, TEMP_COUNT> TEMP_FILE_PREFIXES = {"asc", "asd", "asr"};
constexpr unsigned TEMP_FILE_NUMBERS = 100000;

// ---- syntax.cpp: symbols, macros and the parsed line -----------------------

// Hash maps keyed by name that can be searched with a string_view.
struct name_hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <typename T>
using name_map = std::unordered_map<std::string, T, name_hash, std::equal_to<>>;

// One symbol table entry; written unchanged (as 21 bytes) into the object.
struct symbol {
    std::array<char, SYMBOL_NAME_MAX + 1> name{}; // NUL-padded
    char segment = SEGMENT_NONE;                  // C, D or X
    char symbol_class = CLASS_UNDEFINED;          // L, P, E or U
    uint16_t value = VALUE_UNDEFINED;             // offset in its segment
    uint16_t chain = CHAIN_END;                   // mark-table offset of the first pending mark
};

// A source line split into its parts; the texts point into the line or into
// macro texts and live until the line is done.
struct parsed_line {
    std::string_view label;
    std::string_view mnemonic;
    std::array<std::string_view, 3> operands;
    std::array<int32_t, 2> displacements{}; // split off operands 1 and 2
    bool word = false;                      // 16-bit operation (`word`)
    bool byte = false;                      // `byte` given: an 8-bit operation
    bool is_short = false;                  // `short` given
    int prefixes = 0;                       // segment-override bytes emitted for the line
    std::string_view prefixed;              // the instruction after rep/repz/repnz/lock
};

// What a reference to a symbol gives the field about to be emitted.
struct symbol_value {
    uint16_t value = 0;
    bool known = false; // an address: the field needs a relocation record
    char segment = SEGMENT_NONE;
};

// ---- emit.cpp: marks -------------------------------------------------------

// A field waiting for a symbol. The first three fields are the 6 bytes the
// object file holds; `addend` and `in_use` stay in memory.
struct mark {
    uint8_t flags = 0;          // MARK_SHORT, MARK_RELATIVE; 0 for an absolute word
    uint16_t field = 0;         // code offset of the field
    uint16_t next = CHAIN_END;  // mark-table offset of the symbol's next mark
    int32_t addend = 0;         // displacement added to a relative target
    bool in_use = false;        // not `field != 0`: a field may sit at offset 0
};

// ---- driver.cpp: the run ---------------------------------------------------

struct options {
    bool debug = false;   // -d: traces, keep the temporary files
    bool verbose = false; // -v: print each input's name
    std::optional<std::string> output; // -o
};

// Everything one run keeps; the per-file part is reset by `file_state_reset`.
struct assembler {
    options opts;
    FILE *out = stdout; // diagnostics, traces and messages
    FILE *err = stderr; // file errors

    int line_number = 0;
    int error_count = 0;
    char segment = SEGMENT_NONE; // current segment
    uint16_t code_counter = 0;
    uint16_t data_counter = 0;

    std::vector<symbol> symbols;        // in creation order
    name_map<size_t> symbol_index;      // name -> index in symbols
    name_map<std::string> macros;       // name -> text
    size_t macro_pool_used = 0;         // bytes the pool entries take

    std::vector<mark> marks;    // MARK_TABLE_ENTRIES entries
    size_t mark_free_from = 0;  // no free entry below this index

    std::array<uint8_t, CODE_BUFFER_SIZE> code_buffer{}; // the latest code bytes
    size_t code_buffered = 0;
    uint16_t code_flushed = 0; // code bytes already in the code temporary file

    std::vector<uint16_t> dos_relocations; // fields that receive DGROUP
    uint32_t relocation_count = 0;         // records in the relocation file

    std::array<FILE *, TEMP_COUNT> temp_files{};
    std::array<std::string, TEMP_COUNT> temp_names; // their names
};

// Diagnostics, all on `out`. A line error is counted and returns false, so
// callers abandon the line by returning it; a fatal error ends the program
// after removing the temporary files.
[[noreturn]] void fatal_error(assembler &as, const char *text);
bool line_error(assembler &as, const char *text);
void warning(assembler &as, const char *text);
void trace(assembler &as, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The whole program: options, then every input file. Returns the exit status.
int tamso_main(int argc, char **argv, FILE *out, FILE *err);

// Name of the object for an input when no -o is given.
std::string default_object_name(std::string_view input);

// The line loop of one input, from an open stream.
void assemble_lines(assembler &as, FILE *input);

// The comment-free text of a raw line.
std::string_view cut_comment(std::string_view line);

// ---- syntax.cpp ------------------------------------------------------------

// Reads a number: 'c, or [+-]digits with a trailing `h` for hexadecimal.
// Fails unless the whole text is the number; the value saturates far outside
// 16 bits, so range checks see an out-of-range value as such.
bool number(std::string_view text, int32_t &value);

bool is_name_start(char c);
// End of a character constant 'c or 'c' whose quote is at `quote`.
size_t quoted_character_end(std::string_view text, size_t quote);
// Why a text cannot be a symbol name (`bad_text`, or "name too long"), or
// nullptr when it can.
const char *name_problem(std::string_view name, const char *bad_text);

// The three steps of a line. Parsing emits segment-override prefixes at
// once; `parse_instruction` reads a line that has no label (after `rep`).
bool parse_line(assembler &as, std::string_view text, parsed_line &line);
bool parse_instruction(assembler &as, std::string_view text, parsed_line &line);
bool split_displacements(assembler &as, parsed_line &line);
bool execute_statement(assembler &as, parsed_line &line);

// Checks a name before it enters the symbol table.
bool check_name(assembler &as, std::string_view name);
symbol *symbol_find(assembler &as, std::string_view name);
bool symbol_define(assembler &as, std::string_view name, char segment, char symbol_class,
                   uint16_t value);
// The value for a field about to be emitted at the code location counter; an
// unknown symbol leaves a mark. `addend` is what the caller adds to a
// relative target. Fails (line error) outside the code segment.
std::optional<symbol_value> symbol_reference(assembler &as, std::string_view name,
                                             char expected_segment, uint8_t mark_flags,
                                             bool zero_if_unknown, int32_t addend = 0);
bool macro_define(assembler &as, std::string_view name, std::string_view text);
std::string_view macro_substitute(assembler &as, std::string_view token);

// ---- encode.cpp ------------------------------------------------------------

bool encode_instruction(assembler &as, parsed_line &line);
// A general or segment register's name.
bool is_register_name(std::string_view text);

// ---- emit.cpp --------------------------------------------------------------

void file_state_reset(assembler &as);
bool emit_byte(assembler &as, uint8_t value, unsigned count = 1);
bool emit_word(assembler &as, uint16_t value, unsigned count = 1);
// A byte, or a word when `word` is set (the low bits of `value`).
bool emit_value(assembler &as, int32_t value, bool word);
// The code location a field emitted now would get.
uint16_t current_location(const assembler &as);
// A 16-bit field holding a symbol's address plus `displacement`, followed by
// a relocation record when the address is known (a mark patches it later
// otherwise).
bool emit_address(assembler &as, std::string_view name, char expected_segment, int32_t displacement);
void mark_add(assembler &as, symbol &sym, uint16_t field, uint8_t flags, int32_t addend);
void marks_resolve(assembler &as, symbol &sym, uint16_t value);
void relocation_add(assembler &as, uint16_t field, char segment);
void dos_relocation_add(assembler &as, uint16_t field);
// Writes the object and closes the temporary files (removing them without
// -d). An object that cannot be created or written ends the program.
void object_write(assembler &as, const std::string &object_name);

// ---- platform.cpp: temporary files, standard streams, signals, removal -----

// Opens /dev/null in place of a standard stream the caller closed, so that
// no file of the run takes its descriptor.
void standard_streams_keep();
// Has a hang-up, interrupt, broken pipe or termination remove the working
// files that exist, as a fatal error does, before the signal ends the run.
void signals_catch();
// Creates the three working files of an input for binary reading and
// writing, each one new (never a file, link or directory already there, so
// that concurrent runs in one directory each have their own). False when
// one cannot be made, with its name in `failed`.
bool temp_files_create(assembler &as, std::string &failed);
// Whether `name` is the regular file open as `f`, however either was named.
bool is_same_file(FILE *f, const char *name);
// Closes the temporary files this input created, removing them if asked.
void temp_files_close(assembler &as, bool remove);
// Removes an object that must not stay; only a regular file is removed.
void object_remove(const std::string &name);

} // namespace tamso
