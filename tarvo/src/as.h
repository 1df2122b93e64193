// The map of the tarvo core: every record the core owns and the functions
// each core module offers, under a heading naming the file that owns them.
// The back end (i386_as.h) and the object writers build on these.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct section;
struct subsection;
struct symbol;
struct frag;
struct fixup;

#define TARVO_PRINTF(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))

// ===== driver.cpp: command line and the run =====

enum output_format_kind : uint32_t {
    OUTPUT_AOUT = 0,
    OUTPUT_COFF = 1,
    OUTPUT_ELF = 2,
};

struct options_record {
    std::vector<std::string> input_files;  // input file names in command-line order
    std::vector<std::string> include_dirs; // -I directories, in order
    std::string output_file;               // object file name ("a.out" by default)
    uint32_t output_format = OUTPUT_AOUT;  // OUTPUT_AOUT, OUTPUT_COFF or OUTPUT_ELF
    bool listing = false;                  // -a was given
    std::string listing_file;              // listing destination; empty means standard output
    bool no_pseudo_dot = false;            // --no-pseudo-dot: pseudo-ops without their dot
};

enum option_argument_kind : uint32_t {
    OPTION_NO_ARGUMENT,
    OPTION_REQUIRED_ARGUMENT,
    OPTION_OPTIONAL_ARGUMENT,
};

// One row of an option table; `name` is matched after the first dash.
struct option_entry {
    const char *name;              // option text after its first dash ("-defsym", "o")
    int code;                      // handed to the table's parser
    option_argument_kind argument; // how the argument is taken
};

// Result of matching one command-line argument against an option table.
struct option_match {
    const option_entry *entry = nullptr; // matching row, null when none matched
    std::string argument;                // the option's argument ("" when none)
    bool consumed_next = false;          // the argument was the next command-line word
    bool missing_argument = false;       // a required argument was absent
};

extern options_record options;
extern const char *program_name; // argv[0] after its last '/', or null

// Matches `text` (the argument after its first dash) against `table`;
// `next` is the following command-line argument or null.
option_match option_table_match(std::span<const option_entry> table, const char *text, const char *next);
int tarvo_main(int argc, char **argv);

// ===== messages.cpp: diagnostics and allocation =====

extern const char *current_file; // diagnostic position: file being read (null: none)
extern uint32_t current_line;    // diagnostic position: line (0: none)
extern int32_t error_count;      // errors reported in this run
extern FILE *message_stream;     // where messages go (standard error)

void report_error(const char *format, ...) TARVO_PRINTF(1, 2);
void report_error_at(const char *file, uint32_t line, const char *format, ...) TARVO_PRINTF(3, 4);
void report_warning(const char *format, ...) TARVO_PRINTF(1, 2);
void report_warning_at(const char *file, uint32_t line, const char *format, ...) TARVO_PRINTF(3, 4);
[[noreturn]] void report_fatal_at(const char *file, uint32_t line, const char *format, ...) TARVO_PRINTF(3, 4);
[[noreturn]] void report_internal_error(const char *source, unsigned long source_line, const char *format, ...)
    TARVO_PRINTF(3, 4);
[[noreturn]] void report_internal_error_at(const char *source, unsigned long source_line, const char *file,
                                           uint32_t line, const char *format, ...) TARVO_PRINTF(5, 6);
[[noreturn]] void report_option_error(const char *format, ...) TARVO_PRINTF(1, 2);
// Ends the run after a fatal or internal error: deletes the object file, status 1.
[[noreturn]] void tarvo_exit_failure();
// Deletes the object file of a failed run; a device or directory named
// with -o (-o /dev/null) is left alone.
void object_file_remove();
// Whether `name` is the ordinary file `output` (the object or the listing,
// written or deleted at the end of the run).
bool same_ordinary_file(const char *name, const std::string &output);
// Keeps a file name for the whole run (symbols and frags point at it).
const char *intern_file_name(std::string_view name);
// Installs the "memory full" handler for allocation failures.
void install_memory_handler();

// ===== process.cpp: line reader, statements and the pseudo-op table =====

using pseudo_op_handler = void (*)(char **cursor, int argument);

struct pseudo_op {
    const char *name;          // name without the dot, lower case
    pseudo_op_handler handler; // called with the cursor at the first operand
    int argument;              // passed to the handler (a size, a flag)
};

// One logical line handed out by the line reader.
struct logical_line {
    char *text;             // cleaned line, ended by "\n" and NUL
    size_t length;          // bytes of text up to and including the "\n"
    std::string_view raw;   // raw bytes of the line as read (for the listing)
    uint32_t extra_lines;   // newlines swallowed inside comments and strings
};

struct line_reader {
    FILE *file = nullptr;
    std::vector<char> cleaned;   // output of the cleaning step
    std::vector<char> raw;       // bytes read from the file, NUL-terminated
    size_t raw_length = 0;       // valid bytes in `raw`
    size_t consumed = 0;         // where the next logical line starts in `raw`
    bool at_end = false;         // the file has no more bytes
    uint32_t *line_counter = nullptr; // caller's next-line number (end-of-file warnings)
    std::string pending_raw;     // raw text returned with the last line
};

bool is_name_start(unsigned char c);
bool is_name_part(unsigned char c);
bool is_statement_end(unsigned char c);
bool is_statement_comment(unsigned char c);

// Reads one logical line; false at the end of the file.
bool read_logical_line(line_reader &reader, logical_line &line);
int process_file(const char *name);
void pseudo_op_table_build();
void pseudo_op_table_release();
const pseudo_op *pseudo_op_lookup(const char *name);

char *skip_space(char *p);
char cut_name(char **cursor);
char *find_end_of_statement(char *p);
void skip_to_statement_end(char **cursor);
void require_statement_end(char **cursor);
// Reads a double-quoted file name or similar operand without escapes;
// reports "missing string" / "unterminated string" and returns false.
bool read_plain_string(char **cursor, std::string &text);
// Reads a name at the cursor into `name`; false (cursor unmoved) when none.
bool read_name(char **cursor, std::string &name);
// Reads the name of a pseudo-op's symbol operand after a space; without
// one, reports "expected symbol name", skips the statement, returns false.
bool read_symbol_name(char **cursor, std::string &name);
void ignore_rest_of_statement(char **cursor, int argument);

// ===== listing.cpp: the listing file (-a) =====

// Records the physical lines of one logical line, numbered from `first_line`.
void listing_record_lines(std::string_view raw, const char *file, uint32_t first_line);
// Closes the last recorded line: where its bytes end (frags it started included).
void listing_close_line();
// Attaches a message (kind word and text) to the first line with that file and number.
void listing_attach_message(const char *file, uint32_t line, const std::string &message);
void listing_write();
void listing_release();

// ===== cfi.cpp: call-frame information =====

extern const std::span<const pseudo_op> cfi_pseudo_table;
// After the last input file: writes .eh_frame from the recorded procedures.
void cfi_emit_frames();
void emit_uleb128(uint32_t value);
void emit_sleb128(int32_t value);
// Layout of RELAX_CFI_ADVANCE frags (first pass, each pass, final bytes).
int32_t cfi_estimate_size_before_relax(frag *f);
int32_t cfi_relax_frag(frag *f);
int32_t cfi_convert_frag(frag *f);

// ===== cond.cpp: conditional assembly =====

// Asked for every statement that is not empty or a comment: true when it is
// skipped (the conditional pseudo-ops themselves never are).
bool cond_skip_statement(const char *statement);
void cond_end_of_file();
void handle_if(char **cursor, int argument);
void handle_ifdef(char **cursor, int negated);
void handle_else(char **cursor, int argument);
void handle_endif(char **cursor, int argument);

// ===== expr.cpp: expressions =====

enum expr_kind : uint32_t {
    EXPR_ILLEGAL = 0,
    EXPR_ABSENT = 1,
    EXPR_CONSTANT = 2,
    EXPR_SYMBOL = 3,
    EXPR_SYMBOL_RVA = 4,
    EXPR_REGISTER = 5,
    EXPR_INDEX = 6,
    EXPR_LOGICAL_OR = 7,
    EXPR_LOGICAL_AND = 8,
    EXPR_EQ = 9,
    EXPR_NE = 10,
    EXPR_LT = 11,
    EXPR_LE = 12,
    EXPR_GT = 13,
    EXPR_GE = 14,
    EXPR_ADD = 15,
    EXPR_SUBTRACT = 16,
    EXPR_BIT_OR = 17,
    EXPR_BIT_XOR = 18,
    EXPR_BIT_AND = 19,
    EXPR_MULTIPLY = 20,
    EXPR_DIVIDE = 21,
    EXPR_MODULUS = 22,
    EXPR_LEFT_SHIFT = 23,
    EXPR_RIGHT_SHIFT = 24,
    EXPR_LOGICAL_NOT = 25,
    EXPR_BIT_NOT = 26,
    EXPR_NEGATE = 27,
    EXPR_FIRST_MACHINE = 28, // kinds from here on belong to the back end
    EXPR_KIND_LIMIT = 48,    // size of the rank table
};

struct expr {
    uint32_t kind = EXPR_ABSENT;   // expr_kind
    symbol *add_symbol = nullptr;  // symbol of a symbol kind; left operand of an operator kind
    symbol *op_symbol = nullptr;   // right operand of a binary operator kind
    int32_t number = 0;            // constant, or offset added to add_symbol
};

// Binding rank of each operator kind (higher binds tighter; 0: no operator).
// The back end sets the ranks of its own kinds.
extern int expr_rank[EXPR_KIND_LIMIT];

// Value of a digit of a base up to 16 (0-9, a-f, A-F); 99 for any other
// character, so `digit_value(c) < base` tells whether c is a digit of it.
int digit_value(char c);
expr expr_constant(int32_t value);
section *parse_expression(char **cursor, expr *e);
section *parse_expression_at_rank(char **cursor, expr *e, int rank, bool resolve);
// `absent`, when given, tells whether there was no expression at all.
int32_t parse_absolute_expression(char **cursor, bool *absent = nullptr);
symbol *symbol_from_expr(const expr *e);
const char *expr_operator_text(uint32_t kind);
// Computes a binary or unary operator on constants as symbol values do
// (unsigned comparisons and division); `divided_by_zero` reports a zero divisor.
int32_t expr_fold_for_symbol(uint32_t kind, int32_t left, int32_t right, bool *divided_by_zero);
// Distance between the start of frag `from` and frag `to` when only frags
// without a variable part lie between them; false when it is not known yet.
bool frag_distance_known(const frag *from, const frag *to, int32_t *distance);

// ===== symbols.cpp: symbols and the symbol table =====

enum symbol_flag : uint32_t {
    SYMBOL_LOCAL = 0x1,
    SYMBOL_GLOBAL = 0x2,
    SYMBOL_SECTION = 0x4,
};

struct symbol {
    std::string name;              // "FAKE_TARVO_SYMBOL" for expression and location symbols
    expr value;                    // a label: EXPR_CONSTANT with its offset in `frag`
    struct section *section;       // real section or *UND*, *ABS*, *EXPR*, *REG*
    struct frag *frag;             // frag the value is relative to
    uint32_t flags = 0;            // SYMBOL_LOCAL, SYMBOL_GLOBAL, SYMBOL_SECTION
    symbol *next = nullptr;        // next symbol of the symbol table
    int32_t output_index = 0;      // index given by the object writer
    int32_t writer_mark = 0;       // free for the object writers
    bool resolving = false;        // symbol_resolve_value is working on it
    bool resolved = false;         // the value is final
    bool in_table = false;         // appended to the symbol table
    void *writer_data = nullptr;   // record of the format pseudo-ops and writers (they own it)
    const char *expr_file = nullptr; // where an expression symbol was written
    uint32_t expr_line = 0;
};

extern const char *const fake_symbol_name; // "FAKE_TARVO_SYMBOL"
extern symbol *symbol_table_first;         // the symbol table, in creation order
extern bool symbols_finalized;             // set by layout before the final symbol pass

symbol *symbol_lookup(std::string_view name);
symbol *symbol_lookup_or_create(std::string_view name);
void symbol_define_label(std::string_view name);
symbol *symbol_create(std::string_view name, section *sec, const expr &value, frag *f);
void symbol_append(symbol *s);
symbol *symbol_new_here();
// An expression symbol (not in the table) holding `value`, with the current position.
symbol *symbol_new_expression(const expr &value, section *sec);
void symbol_set_value(symbol *s, int32_t value);
void symbol_set_expr(symbol *s, const expr &value);
void symbol_mark_global(symbol *s);
bool symbol_is_undefined(const symbol *s);
bool symbol_is_global(const symbol *s);
bool symbol_is_section_symbol(const symbol *s);
uint32_t symbol_resolve_value(symbol *s);
void report_op_error(symbol *s, symbol *left, uint32_t kind, symbol *right);
void symbols_release();
// Reads the comma-separated names of `.globl` or `.local` and hands each
// symbol, created when new, to `mark`; a missing name ends the statement
// with "expected symbol name".
void symbol_list_mark(char **cursor, void (*mark)(symbol *s));
void handle_set(char **cursor, int argument);
void handle_globl(char **cursor, int argument);

// ===== sections.cpp: sections, subsections and frags =====

enum section_flag : uint32_t {
    SECTION_ALLOC = 0x1,
    SECTION_LOAD = 0x2,
    SECTION_READONLY = 0x4,
    SECTION_CODE = 0x8,
    SECTION_DATA = 0x10,
    SECTION_NOLOAD = 0x20,
    SECTION_INFO = 0x40,
    SECTION_EXCLUDE = 0x80,
    SECTION_NOREAD = 0x100,
    SECTION_SHARED = 0x200,
    SECTION_LINK_ONCE = 0x400,
    SECTION_LINK_DISCARD = 0x800,
    SECTION_LINK_ONE_ONLY = 0x1000,
    SECTION_LINK_SAME_SIZE = 0x2000,
    SECTION_LINK_SAME_CONTENTS = 0x4000,
};

enum relax_kind : uint32_t {
    RELAX_NONE = 0,
    RELAX_ALIGN = 1,
    RELAX_ALIGN_CODE = 2,
    RELAX_ORG = 3,
    RELAX_SPACE = 4,
    RELAX_CFI_ADVANCE = 5,
    RELAX_MACHINE = 6,
};

struct section {
    std::string name;                  // section name
    struct symbol *symbol = nullptr;   // the section symbol
    subsection *subsections = nullptr; // sorted by number, ascending
    section *next = nullptr;           // next section in creation order
    uint32_t flags = 0;                // SECTION_ bits
    int32_t align_power = -1;          // log2 of the alignment; -1 until something aligns
    void *writer_data = nullptr;       // record of the COFF or ELF .section handlers (they own it)
    int32_t index = 0;                 // number given by the object writers
};

struct subsection {
    frag *first_frag = nullptr;   // the frag chain
    frag *last_frag = nullptr;    // the frag being filled
    fixup *first_fixup = nullptr; // fix-ups made while this subsection was current
    fixup *last_fixup = nullptr;
    void *cfi_frame = nullptr;    // the open call-frame entry
    int32_t number = 0;           // subsection number
    subsection *next = nullptr;   // next higher-numbered subsection
};

struct frag {
    uint32_t address = 0;            // offset in its section; 0 until layout
    uint32_t fixed_size = 0;         // bytes of buf in use
    std::vector<uint8_t> buf;        // contents; buf[fixed_size] holds the fill byte of a variable part
    uint32_t relax_type = RELAX_NONE; // kind of the variable part
    uint32_t subtype = 0;            // alignment: maximum skip (0: none); machine: relax state
    struct symbol *symbol = nullptr; // .org target, .space count, jump target
    int32_t offset = 0;              // alignment power; .org offset; after layout: variable size
    int32_t opcode_offset = 0;       // machine frags: index in buf of the opcode to rewrite
    const char *file = nullptr;      // position when the variable part was attached
    uint32_t line = 0;
    bool relax_marker = false;       // flipped on every relaxation pass
    frag *next = nullptr;            // next frag of the chain
    section *owner = nullptr;        // section whose chain holds the frag
};

extern section *undefined_section; // *UND*
extern section *absolute_section;  // *ABS*
extern section *expr_section;      // *EXPR*
extern section *reg_section;       // *REG*
extern section *text_section;
extern section *data_section;
extern section *bss_section;
extern section *section_list_first; // real sections in creation order
extern frag zero_address_frag;      // frag of every symbol that is not a label

extern section *current_section;
extern subsection *current_subsection;
extern frag *current_frag;
extern bool subsections_chained;

void sections_init();
void sections_release();
section *section_get_or_create(std::string_view name);
section *section_find(std::string_view name);
void subsection_set(section *sec, int32_t number);
void section_switch(std::string_view name);
void section_raise_align_power(section *sec, int32_t power);
int32_t sections_number(int32_t first);
uint32_t section_count();
bool section_is_real(const section *sec);

uint8_t *frag_make_room(uint32_t n);
uint8_t *frag_extend(uint32_t n);
// Counts n more bytes for the frags of the run (contents while reading,
// variable parts at layout); past 1 GiB the run ends with a fatal error.
void frag_bytes_reserve(uint64_t n, const char *file, uint32_t line);
void frag_append_char(uint8_t c);
void frag_close_variable(uint32_t relax_type, uint32_t subtype, symbol *sym, int32_t offset,
                         int32_t opcode_offset);
void frag_start_next();
void frag_add_alignment(int32_t power, uint8_t fill, uint32_t max);
void frag_add_code_alignment(int32_t power, uint32_t max);
void subsections_chain();
// Sum of the fixed sizes of a section's frags (subsection 0 after chaining).
uint32_t section_size(const section *sec);
void handle_text(char **cursor, int argument);
void handle_data(char **cursor, int argument);
void handle_bss(char **cursor, int argument);

// ===== data.cpp: data and layout pseudo-ops =====

void emit_integer_data(char **cursor, int size, bool rva);
// A double-quoted string with its escapes (and a 0 byte when asked), as `.ascii`/`.asciz`.
void emit_string(char **cursor, bool zero_terminated);
void handle_org_expression(char **cursor);
// `.comm` (local 0) and `.lcomm` (local 1).
void handle_comm(char **cursor, int local);
extern const std::span<const pseudo_op> core_pseudo_table;

// ===== write.cpp: fix-ups, layout, the object writers' hand-over and their file =====

enum reloc_type_kind : uint32_t {
    RELOC_TYPE_DEFAULT = 0,
    RELOC_TYPE_RVA = 1,
};

struct fixup {
    struct frag *frag = nullptr;   // frag holding the field
    uint32_t where = 0;            // offset of the field in the frag
    uint32_t size = 0;             // 1, 2, 4 or 8 bytes
    symbol *add_symbol = nullptr;  // value added
    symbol *sub_symbol = nullptr;  // value subtracted
    int32_t add_number = 0;        // constant addend
    bool pcrel = false;            // relative to the end of the field
    bool done = false;             // resolved; no relocation needed
    bool is_signed = false;        // range-checked as signed
    uint32_t reloc_type = RELOC_TYPE_DEFAULT;
    fixup *next = nullptr;         // next fix-up of the subsection
    section *owner = nullptr;      // section whose list holds the fix-up
};

fixup *fixup_new(frag *f, uint32_t where, uint32_t size, symbol *add_symbol, int32_t add_number, bool pcrel,
                 uint32_t reloc_type);
fixup *fixup_new_from_expr(frag *f, uint32_t where, uint32_t size, const expr *e, bool pcrel, uint32_t reloc_type);
void finish_object_file();
void fixup_section(section *sec);
// Fix-ups of a section in list order (subsection 0 after chaining).
fixup *section_fixups(const section *sec);
void fixups_release();

// The object file a writer fills. A writer that stops at a failure just
// returns: the file still open is then closed without a further message.
struct object_output {
    FILE *file = nullptr; // the object file; null until opened and once closed
    bool failed = false;  // a failure was reported: later writes do nothing
    object_output() = default;
    object_output(const object_output &) = delete;
    object_output &operator=(const object_output &) = delete;
    ~object_output();
};

// The first failure is reported once, as an error with the writer's own
// `failure` text whose %s becomes `argument`; every later call then fails.
// Opening names the object file (-o) in the text.
bool object_output_open(object_output &out, const char *failure);
bool object_output_write(object_output &out, const void *data, size_t size, const char *failure,
                         const char *argument = nullptr);
bool object_output_seek(object_output &out, uint32_t offset, const char *failure);
bool object_output_close(object_output &out, const char *failure, const char *argument = nullptr);

// ===== a_out.cpp: a.out writer =====

void put_byte(uint8_t *buffer, uint32_t value);
void put_u16(uint8_t *buffer, uint32_t value, int little_endian);
void put_u32(uint8_t *buffer, uint32_t value, int little_endian);
int aout_write_object();
extern const std::span<const pseudo_op> aout_pseudo_table;

// ===== elf.cpp: ELF32 writer =====

int elf_write_object();
void elf_set_common_alignment(symbol *s, int32_t power);
extern const std::span<const pseudo_op> elf_pseudo_table;

// ===== coff.cpp: COFF writer =====

// Called by the back end at start-up: AMD64 objects for 64-bit code.
void coff_set_machine(int code_mode);
int coff_write_object();
extern const std::span<const pseudo_op> coff_pseudo_table;
