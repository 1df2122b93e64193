// The map of the tarvo core: every record of a run and the functions each
// core module offers, under a heading naming the file that owns them; the
// run record `assembly` that holds them all comes last. The back end
// (i386_as.h) and the object writers build on these.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "hashtab.h"
#include "i386_settings.h"
#include "tarvo.h"

namespace tarvo {

struct assembly;
struct section;
struct subsection;
struct symbol;
struct frag;
struct fixup;
struct object_format;

#define TARVO_PRINTF(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))

// ===== driver.cpp: the stages of a run, the entry, the command line =====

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

// What the command line asks of the program: the options of the run and the files.
struct command_line {
    assembly_options options;             // everything the run itself is told
    std::vector<std::string> input_files; // in command-line order ("-": standard input)
    std::string output_file = "a.out";    // the object file (-o)
    std::string listing_file;             // -a=FILE; empty: the listing goes to standard output
    std::string dependency_file;          // --MD FILE: the make rule of the sources (empty: none)
    bool output_given = false;            // -o was given (a second one is an error)
};

enum command_line_status {
    COMMAND_LINE_RUN,    // the run may start
    COMMAND_LINE_DONE,   // the usage was printed: the program ends with status 0
    COMMAND_LINE_FAILED, // a message was printed: status 1
};

// Matches `text` (the argument after its first dash) against `table`;
// `next` is the following command-line argument or null.
option_match option_table_match(std::span<const option_entry> table, const char *text, const char *next);
// Reads the arguments after argv[0]; messages go to `err`, the usage to `out`.
command_line_status command_line_parse(int argc, char **argv, command_line &line, FILE *out, FILE *err);
// The first stages of a run, up to the first statement: the format the
// options name (unless the record has one already), sections, pseudo-op
// table, back end, --defsym.
void assembly_start(assembly &as);
// Every stage of a run on a fresh record; a fatal, internal or driver error
// ends it by unwinding to the entry (see run_stopped).
void assembly_run(assembly &as, std::span<const source_input> inputs);

// ===== messages.cpp: diagnostics =====

struct message_state {
    const char *current_file = nullptr; // diagnostic position: file being read (null: none)
    uint32_t current_line = 0;          // diagnostic position: line (0: none)
    uint64_t current_order = 0;         // logical lines read so far: the place of the statement being read
    int32_t error_count = 0;            // errors reported in this run
    std::vector<diagnostic> list;       // every message of the run, in the order raised
    std::vector<uint64_t> list_order;   // for each message, the place of its statement in the reading order
    message_handler on_message;         // told of each message as it is raised
    std::deque<std::string> file_names; // file names kept for the whole run (symbols and frags point at them)
};

// Where a statement stands: its file and line, and its place in the order
// the run read its statements. Messages found after a statement was read
// (at layout, by the writers) are given its place, and the run's messages
// are put in source order by it.
struct statement_place {
    const char *file = nullptr;
    uint32_t line = 0;
    uint64_t order = 0;
};

// What the functions that end a run throw after their message: only the
// run's entry catches it. Nothing else in tarvo throws.
struct run_stopped {};

void report_error(assembly &as, const char *format, ...) TARVO_PRINTF(2, 3);
void report_error_at(assembly &as, const char *file, uint32_t line, const char *format, ...) TARVO_PRINTF(4, 5);
void report_warning(assembly &as, const char *format, ...) TARVO_PRINTF(2, 3);
void report_warning_at(assembly &as, const char *file, uint32_t line, const char *format, ...) TARVO_PRINTF(4, 5);
[[noreturn]] void report_fatal_at(assembly &as, const char *file, uint32_t line, const char *format, ...)
    TARVO_PRINTF(4, 5);
[[noreturn]] void report_internal_error(assembly &as, const char *source, unsigned long source_line,
                                        const char *format, ...) TARVO_PRINTF(4, 5);
[[noreturn]] void report_internal_error_at(assembly &as, const char *source, unsigned long source_line,
                                           const char *file, uint32_t line, const char *format, ...)
    TARVO_PRINTF(6, 7);
// The place of the statement being read now.
statement_place statement_place_now(const assembly &as);
// Errors, warnings and fatal errors about a statement read earlier.
void report_error_in(assembly &as, const statement_place &place, const char *format, ...) TARVO_PRINTF(3, 4);
void report_warning_in(assembly &as, const statement_place &place, const char *format, ...) TARVO_PRINTF(3, 4);
[[noreturn]] void report_fatal_in(assembly &as, const statement_place &place, const char *format, ...)
    TARVO_PRINTF(3, 4);
// The messages in source order: by the place of their statements, those of
// one statement in the order raised.
std::vector<diagnostic> messages_in_source_order(message_state &messages);
// An error about one input of the run: counted, without a position, after
// the program's name.
void report_input_error(assembly &as, const char *format, ...) TARVO_PRINTF(2, 3);
// A driver error: the options or inputs cannot be used.
[[noreturn]] void report_option_error(assembly &as, const char *format, ...) TARVO_PRINTF(2, 3);
// A message without a position that begins with the program's name (when
// it has one): prefix, "error: ", text. `text` is used as it is, not as a
// format.
diagnostic driver_diagnostic(diagnostic_kind kind, const std::string &program_name, const std::string &text);
// The message of a warning, error or fatal error at a position, as the
// program prints it.
diagnostic position_diagnostic(diagnostic_kind kind, const char *file, uint32_t line, const std::string &text);
// Keeps a file name for the whole run (symbols and frags point at it).
const char *intern_file_name(assembly &as, std::string_view name);

// ===== process.cpp: line reader, statements and the pseudo-op table =====

using pseudo_op_handler = void (*)(assembly &as, char **cursor, int argument);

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
    FILE *file = nullptr;        // the source file; null when reading `memory`
    std::string_view memory;     // the source text when it was given in memory
    size_t memory_taken = 0;     // bytes of `memory` moved into `raw`
    std::vector<char> cleaned;   // output of the cleaning step
    std::vector<char> raw;       // bytes read, NUL-terminated
    size_t raw_length = 0;       // valid bytes in `raw`
    size_t consumed = 0;         // where the next logical line starts in `raw`
    bool at_end = false;         // the source has no more bytes
    uint32_t *line_counter = nullptr; // caller's next-line number (end-of-file warnings)
    std::string pending_raw;     // raw text returned with the last line
};

struct source_state {
    std::unique_ptr<hashtab<const pseudo_op>> pseudo_ops; // pseudo_op_hashtab: every list, first name wins
    int include_depth = 0;                                // `.include` files open now
    std::vector<std::string> dependencies;                // files `.include`/`.incbin` read (--MD)
};

// Character classes of the source language (the back end's statement
// separators and comment characters included).
enum char_class : uint8_t {
    CLASS_NAME_START = 0x1,
    CLASS_NAME_PART = 0x2,
    CLASS_STATEMENT_END = 0x4,
    CLASS_STATEMENT_COMMENT = 0x8,
};
extern const std::array<uint8_t, 256> char_classes;

inline bool is_name_start(unsigned char c) {
    return char_classes[c] & CLASS_NAME_START;
}
inline bool is_name_part(unsigned char c) {
    return char_classes[c] & CLASS_NAME_PART;
}
inline bool is_statement_end(unsigned char c) {
    return char_classes[c] & CLASS_STATEMENT_END;
}
inline bool is_statement_comment(unsigned char c) {
    return char_classes[c] & CLASS_STATEMENT_COMMENT;
}
// The lower case of a letter A-Z (as in the C locale); any other byte as it is.
inline char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Reads one logical line; false at the end of the source.
bool read_logical_line(assembly &as, line_reader &reader, logical_line &line);
// Assembles the statements of one source: the file `name`, or `text` when
// given. 1 when the file cannot be read, 2 when an included file is not an
// ordinary file (a device, a pipe), 0 otherwise.
int process_source(assembly &as, const char *name, const std::string *text = nullptr);
void pseudo_op_table_build(assembly &as);
const pseudo_op *pseudo_op_lookup(assembly &as, const char *name);

char *skip_space(char *p);
char cut_name(char **cursor);
char *find_end_of_statement(char *p);
void skip_to_statement_end(char **cursor);
void require_statement_end(assembly &as, char **cursor);
// Reads a double-quoted file name or similar operand without escapes;
// reports "missing string" / "unterminated string" and returns false.
bool read_plain_string(assembly &as, char **cursor, std::string &text);
// Reads a name at the cursor into `name`; false (cursor unmoved) when none.
bool read_name(char **cursor, std::string &name);
// Reads the name of a pseudo-op's symbol operand after a space; without
// one, reports "expected symbol name", skips the statement, returns false.
bool read_symbol_name(assembly &as, char **cursor, std::string &name);
void ignore_rest_of_statement(assembly &as, char **cursor, int argument);

// ===== listing.cpp: the listing (-a) =====

struct listing_line {
    std::string text;                  // the physical line, without its line end
    const char *file;                  // source file name
    uint32_t line;                     // line number
    struct frag *frag;                 // current frag when the line was recorded
    uint32_t offset;                   // the frag's fixed size then (first byte of the line)
    uint32_t size = 0;                 // bytes the line produced in that frag
    // When the line started new frags (a relaxable jump, an alignment, several
    // statements): the frag current at its end and that frag's fixed size then.
    // Its bytes run from `offset` through the frags between, with the
    // variable parts that layout adds to them.
    struct frag *end_frag = nullptr;
    uint32_t end_offset = 0;
    std::vector<std::string> messages; // messages raised on the line
};

struct listing_state {
    std::deque<listing_line> lines;          // every physical line read
    listing_line *last_recorded = nullptr;   // the line whose bytes are still being made
    // First line recorded for each file name and number, for attaching messages.
    std::unordered_map<std::string, listing_line *> first_line_index;
    // Messages raised on a line before it is recorded: the reader warns about
    // a line (an unterminated string, a missing final newline) while reading it.
    std::unordered_map<std::string, std::vector<std::string>> early_messages;
};

// Records the physical lines of one logical line, numbered from `first_line`.
void listing_record_lines(assembly &as, std::string_view raw, const char *file, uint32_t first_line);
// Closes the last recorded line: where its bytes end (frags it started included).
void listing_close_line(assembly &as);
// Attaches a message (kind word and text) to the first line with that file and number.
void listing_attach_message(assembly &as, const char *file, uint32_t line, const std::string &message);
// The listing's text, once addresses and padding are final.
std::string listing_make(assembly &as);

// ===== cfi.cpp: call-frame information =====

// An advance's ends are places in frags, not symbols: only an advance
// across frags, whose size layout decides, makes symbols of them.
struct cfi_insn {
    uint32_t code;             // DW_CFA code (cfi.cpp)
    int32_t first = 0;         // register, or offset of 0x0E
    int32_t second = 0;        // offset
    uint32_t from_offset = 0;  // advance: from this offset in frag `from`
    uint32_t to_offset = 0;    // advance: to this offset in frag `to`
    struct frag *from = nullptr;
    struct frag *to = nullptr;
};

// What a procedure's CIE says besides its instructions; procedures share a
// CIE only when these agree.
struct cfi_attributes {
    symbol *personality = nullptr;       // .cfi_personality: the routine, in the encoding below
    uint8_t personality_encoding = 0xff; // DW_EH_PE_ encoding; 0xff: none
    uint8_t lsda_encoding = 0xff;        // how the FDE holds its LSDA (.cfi_lsda); 0xff: none
    bool signal_frame = false;           // .cfi_signal_frame
    int32_t return_column = -1;          // .cfi_return_column; -1: the back end's
    bool operator==(const cfi_attributes &) const = default;
};

struct cfi_fde {
    statement_place opened_at;    // the .cfi_startproc statement
    symbol *start = nullptr;      // location of .cfi_startproc
    symbol *end = nullptr;        // location of .cfi_endproc; null while open
    std::vector<cfi_insn> insns;  // instructions in order
    cfi_attributes attributes;    // of its CIE
    symbol *lsda = nullptr;       // .cfi_lsda: the language-specific data area
};

// The open procedure of a subsection.
struct cfi_frame {
    cfi_fde *fde;
    struct frag *last_frag;          // where the last instruction applies: this frag...
    uint32_t last_offset;            // ...at this offset
    int32_t cfa_offset = 0;
    std::vector<int32_t> remembered; // saved CFA offsets
};

struct cfi_cie {
    symbol *start;                // location of its length field
    std::vector<cfi_insn> insns;  // its initial instructions
    cfi_attributes attributes;
};

struct cfi_state {
    std::deque<cfi_fde> fdes;     // every procedure, in order
    std::deque<cfi_frame> frames; // the frames opened
    std::vector<cfi_cie> cies;    // CIEs emitted so far
    bool disabled = false;        // an unsupported pseudo-op discarded all frames
    bool eh_frame = true;         // `.cfi_sections`: frames go to .eh_frame
    bool debug_frame = false;     // ... and/or to .debug_frame
    // Bytes of each .cfi_escape (the `first` of its instruction is the index).
    std::deque<std::vector<uint8_t>> escapes;
    // The distinct CIE attributes met; 0: those of a plain CIE.
    std::vector<cfi_attributes> attribute_sets{cfi_attributes{}};
    // The emitted CIEs' instruction lists as a tree, so that an FDE finds the
    // CIEs that begin it in one walk down its leading instructions rather than
    // by comparing it with every CIE: (node, code, first, second) to child.
    std::map<std::tuple<uint32_t, uint32_t, int32_t, int32_t>, uint32_t> cie_tree_children;
    std::vector<int32_t> cie_tree_nodes{-1}; // index in `cies` ending at each node (-1: none); node 0 is the root
};

extern const std::span<const pseudo_op> cfi_pseudo_table;
// After the last input: writes .eh_frame from the recorded procedures.
void cfi_emit_frames(assembly &as);
void emit_uleb128(assembly &as, uint32_t value);
void emit_sleb128(assembly &as, int32_t value);
// Layout of RELAX_CFI_ADVANCE frags (first pass, each pass, final bytes).
int32_t cfi_estimate_size_before_relax(assembly &as, frag *f);
int32_t cfi_relax_frag(assembly &as, frag *f);
int32_t cfi_convert_frag(assembly &as, frag *f);

// ===== dwarf_line.cpp: source line numbers (`.file N`, `.loc`) and .debug_line =====

enum line_flag : uint8_t {
    LINE_IS_STMT = 0x1,        // a recommended breakpoint place
    LINE_BASIC_BLOCK = 0x2,
    LINE_PROLOGUE_END = 0x4,
    LINE_EPILOGUE_BEGIN = 0x8,
};

// A row of a line-number table: an address (a place in a frag) and the
// source position that begins there.
struct line_row {
    struct frag *frag = nullptr;  // the row's address: this frag...
    uint32_t offset = 0;          // ...and this offset in it
    uint32_t file = 1;
    uint32_t line = 1;
    uint32_t column = 0;
    uint32_t discriminator = 0;
    uint32_t isa = 0;
    uint8_t flags = LINE_IS_STMT; // line_flag bits
};

// The rows of one section: one sequence of the table.
struct line_sequence {
    section *sec = nullptr;
    std::vector<line_row> rows;
    // The view number of the last row: a constant, or (when layout decides
    // whether it shares its address with the row before) a symbol.
    int64_t last_view = 0;
    symbol *last_view_symbol = nullptr;
};

// A file named by `.file N`.
struct line_file {
    std::string name;              // without its directory
    uint32_t directory = 0;        // index in line_state::directories
    bool declared = false;
    bool md5_given = false;
    std::array<uint8_t, 16> md5{}; // the MD5 digest of its contents, as given
};

struct line_state {
    std::vector<line_file> files;         // by number; 0 is the primary source (`.file 0`)
    std::vector<std::string> directories; // 0: the compilation directory; the others as met
    std::vector<line_sequence> sequences; // in the order their first row came
    std::unordered_map<const section *, uint32_t> sequence_of; // index in `sequences`
    line_row loc;                         // the last `.loc`
    bool loc_seen = false;                // a `.loc` was read
    bool pending = false;                 // `loc` waits for the next instruction
    bool used = false;                    // a numbered `.file` or a `.loc`: .debug_line is written
    bool version5 = false;                // `.file 0` or an MD5 was given
    bool mark_labels = false;             // `.loc_mark_labels 1`: labels in code begin rows
};

// `.loc` and `.loc_mark_labels`, for the ELF pseudo-op list.
void handle_loc(assembly &as, char **cursor, int argument);
void handle_loc_mark_labels(assembly &as, char **cursor, int argument);
// `.file N "name"`, `.file N "directory" "name" [md5 0x...]`, the cursor at the number.
void line_file_directive(assembly &as, char **cursor);
// Before an instruction: a `.loc` without a view begins its row there.
void line_emit_pending(assembly &as);
// After a label in code while `.loc_mark_labels` is on.
void line_mark_label(assembly &as);
// After the last input: .debug_line from the rows recorded.
void line_emit_tables(assembly &as);
// Layout of RELAX_LINE_ADVANCE frags (first pass, each pass, final bytes).
int32_t line_estimate_size(assembly &as, frag *f);
int32_t line_relax_frag(assembly &as, frag *f);
void line_convert_frag(assembly &as, frag *f);

// ===== cond.cpp: conditional assembly =====

struct cond_frame {
    const char *if_file;   // position of the .if, .ifdef or .ifndef
    uint32_t if_line;
    const char *else_file; // position of the .else
    uint32_t else_line;
    bool skipping;         // statements are skipped now
    bool outer_skipping;   // the enclosing frame was skipping when this one opened
    bool else_seen;        // .else has been met
};

// Asked for every statement that is not empty or a comment: true when it is
// skipped (the conditional pseudo-ops themselves never are).
bool cond_skip_statement(assembly &as, const char *statement);
void cond_end_of_file(assembly &as);
void handle_if(assembly &as, char **cursor, int argument);
void handle_ifdef(assembly &as, char **cursor, int negated);
void handle_else(assembly &as, char **cursor, int argument);
void handle_endif(assembly &as, char **cursor, int argument);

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
    EXPR_KIND_LIMIT = 48,    // no kind reaches this
};

struct expr {
    uint32_t kind = EXPR_ABSENT;   // expr_kind
    uint32_t reloc = 0;            // reloc_type_kind of an operator after the symbol (x@GOT); 0: none
    symbol *add_symbol = nullptr;  // symbol of a symbol kind; left operand of an operator kind
    symbol *op_symbol = nullptr;   // right operand of a binary operator kind
    int64_t number = 0;            // constant, or offset added to add_symbol (see expr_wrap)
};

// How the operands of an expression are read: `[` groups like `(` in the
// core's grammar; the back end's operand syntax (Intel memory references)
// makes it an operand of its own. Passed down through one parse.
enum expression_syntax : uint32_t {
    EXPRESSION_PLAIN,    // `[` groups like `(`
    EXPRESSION_BRACKETS, // `[` opens an operand of the back end (machine_dependent_operand)
};

struct expr_state {
    // Width of the values computed now: 64 in 64-bit code, in `.quad`
    // operands and while a 64-bit object is laid out, else 32.
    int value_bits = 32;
    int operand_depth = 0;         // operands nested now (parentheses, unary operators)
    int reduce_depth = 0;          // symbol values followed now by the reduction
    bool nesting_reported = false; // "nested too deeply" said for this expression
};

// Value of a digit of a base up to 16 (0-9, a-f, A-F); 99 for any other
// character, so `digit_value(c) < base` tells whether c is a digit of it.
int digit_value(char c);
// A value at the current width: 32-bit values are kept sign-extended from
// bit 31, so that they compute and compare as they always did.
inline int64_t expr_wrap(const expr_state &state, int64_t value) {
    return state.value_bits == 64 ? value : int64_t(int32_t(uint32_t(uint64_t(value))));
}
expr expr_constant(int64_t value);
// Reads the number at *cursor as an operand of an expression (0x hex, 0b
// binary, octal after a 0, else decimal) and leaves *cursor behind it; the
// value wraps at 64 bits.
uint64_t read_number(char **cursor);
section *parse_expression(assembly &as, char **cursor, expr *e, expression_syntax syntax = EXPRESSION_PLAIN);
section *parse_expression_at_rank(assembly &as, char **cursor, expr *e, int rank, bool resolve,
                                  expression_syntax syntax = EXPRESSION_PLAIN);
// `absent`, when given, tells whether there was no expression at all. The
// value has the current width (64 bits in 64-bit code): a caller that
// keeps fewer bits checks the range itself.
int64_t parse_absolute_expression(assembly &as, char **cursor, bool *absent = nullptr);
symbol *symbol_from_expr(assembly &as, const expr *e);
const char *expr_operator_text(uint32_t kind);
// Computes a binary or unary operator on constants as symbol values do
// (unsigned comparisons and division) at the current width;
// `divided_by_zero` reports a zero divisor.
int64_t expr_fold_for_symbol(const assembly &as, uint32_t kind, int64_t left, int64_t right, bool *divided_by_zero);
// Distance between the start of frag `from` and frag `to` when only frags
// without a variable part (or with a fill of constant size) lie between
// them; false when it is not known yet.
bool frag_distance_known(const frag *from, const frag *to, int32_t *distance);

// ===== symbols.cpp: symbols and the symbol table =====

enum symbol_flag : uint32_t {
    SYMBOL_LOCAL = 0x1,
    SYMBOL_GLOBAL = 0x2,
    SYMBOL_SECTION = 0x4,
    SYMBOL_WEAK = 0x8,       // with SYMBOL_GLOBAL: may be overridden, or stay undefined
    SYMBOL_RELOCATED = 0x10, // a relocation of the object names it (set by the writer)
    SYMBOL_WEAKREF = 0x20,   // `.weakref` alias (no entry of its own), or a target named only so
};

// What a symbol names, as `.type` says (or its use with a thread-local operator).
enum symbol_type : uint8_t {
    SYMBOL_TYPE_NONE,
    SYMBOL_TYPE_OBJECT,
    SYMBOL_TYPE_FUNCTION,
    SYMBOL_TYPE_TLS,
    SYMBOL_TYPE_IFUNC, // a function whose address a resolver chooses at load time
    SYMBOL_TYPE_FILE,  // the source file the object came from (`.file "name"`)
};

// Who outside the object may see a global symbol (`.hidden`, `.internal`, `.protected`).
enum symbol_visibility : uint8_t {
    VISIBILITY_DEFAULT,
    VISIBILITY_INTERNAL,
    VISIBILITY_HIDDEN,
    VISIBILITY_PROTECTED,
};

struct symbol {
    // In the run's name store, followed by a NUL (so name.data() is a C
    // string); fake_symbol_name for expression and location symbols.
    std::string_view name;
    expr value;                    // a label: EXPR_CONSTANT with its offset in `frag`
    struct section *section;       // real section or *UND*, *ABS*, *EXPR*, *REG*
    struct frag *frag;             // frag the value is relative to
    symbol *size = nullptr;        // `.size`: an expression symbol of the size (null: none given)
    symbol *next = nullptr;        // next symbol of the symbol table
    void *writer_data = nullptr;   // record of the format's pseudo-ops for its writer (in format_state)
    statement_place defined_at;    // the statement that gave the value (an expression, `.set`)
    uint32_t flags = 0;            // SYMBOL_LOCAL, SYMBOL_GLOBAL, SYMBOL_SECTION, SYMBOL_WEAK
    int32_t output_index = 0;      // index given by the object writer
    uint32_t common_alignment = 0; // a common symbol's alignment in bytes, where the format keeps one (0: none)
    uint8_t type = SYMBOL_TYPE_NONE;         // symbol_type
    uint8_t visibility = VISIBILITY_DEFAULT; // symbol_visibility
    bool resolving = false;        // symbol_resolve_value is working on it
    bool resolved = false;         // the value is final
    bool in_table = false;         // appended to the symbol table
    bool fake = false;             // named fake_symbol_name: an expression or location symbol
    bool expression = false;       // an expression symbol: `defined_at` is where it was written
};

// ----- memory.cpp: the arenas' blocks

// Blocks of the arenas take this much; a larger piece has a block of its own.
constexpr size_t memory_block_bytes = size_t(2) << 20;
// A zeroed block of `size` bytes from the system; `large`: worth large
// pages. An arena asks them from its third block on: large pages spare a
// large run most of its page faults, and would round a small run's memory
// up to 2 MiB per arena.
uint8_t *memory_block_new(size_t size, bool large);
// The block made `new_size` bytes long, its contents kept, the added bytes zeroed.
uint8_t *memory_block_grow(uint8_t *block, size_t size, size_t new_size);
void memory_block_free(uint8_t *block, size_t size);

// Records made one at a time for the whole run, in blocks that never move:
// pointers to them stay valid, making one is mostly the bump of a count,
// and the blocks are returned whole.
template <typename T> struct record_arena {
    static constexpr size_t block_size = memory_block_bytes / sizeof(T);
    std::vector<T *> blocks;
    size_t count = 0;

    record_arena() = default;
    record_arena(const record_arena &) = delete; // records point at records
    record_arena &operator=(const record_arena &) = delete;
    ~record_arena() {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (size_t k = 0; k < count; ++k)
                std::destroy_at(&(*this)[k]);
        for (T *block : blocks)
            memory_block_free(reinterpret_cast<uint8_t *>(block), memory_block_bytes);
    }

    // A default-made record after the others.
    T &emplace_back() {
        if (count == blocks.size() * block_size)
            blocks.push_back(reinterpret_cast<T *>(memory_block_new(memory_block_bytes, blocks.size() >= 2)));
        return *std::construct_at(blocks.back() + count++ % block_size);
    }
    T &operator[](size_t k) { return blocks[k / block_size][k % block_size]; }
    const T &operator[](size_t k) const { return blocks[k / block_size][k % block_size]; }
    size_t size() const { return count; }

    // The records in the order made.
    template <typename A, typename R> struct walker {
        A *arena;
        size_t k;
        R &operator*() const { return (*arena)[k]; }
        walker &operator++() {
            ++k;
            return *this;
        }
        bool operator==(const walker &other) const { return k == other.k; }
    };
    walker<record_arena, T> begin() { return {this, 0}; }
    walker<record_arena, T> end() { return {this, count}; }
    walker<const record_arena, const T> begin() const { return {this, 0}; }
    walker<const record_arena, const T> end() const { return {this, count}; }
};

// The names of a run's symbols, each once, followed by a NUL, in blocks
// that never move: symbols point into it, and it is freed block by block.
struct name_store {
    std::vector<std::unique_ptr<char[]>> blocks;
    char *top = nullptr; // where the next name goes in the last block
    size_t left = 0;     // bytes free after `top`
};

struct symbol_state {
    record_arena<symbol> all;          // every symbol of the run, then released scratch symbols
    size_t used = 0;                   // symbols of `all` in use; those after it are reused by new ones
    symbol *first = nullptr;           // the symbol table, in creation order
    symbol *last = nullptr;
    name_store names;                  // the names of the symbols that have one of their own
    // First symbol of the table with each name: lookups return the earliest.
    hashtab<symbol> index;              // set up by the first symbol_append
    std::vector<symbol *> index_overflow; // those the index could not place (too many names of one hash)
    bool finalized = false;            // set by layout before the final symbol pass
    int resolve_depth = 0;             // values followed now by symbol_resolve_value
    bool resolve_depth_reported = false;
};

extern const char *const fake_symbol_name; // "FAKE_TARVO_SYMBOL"
extern const char *const global_offset_table_name; // "_GLOBAL_OFFSET_TABLE_", the GOT base

// Keeps a copy of `name`, followed by a NUL, for the whole run.
std::string_view name_store_add(name_store &store, std::string_view name);
symbol *symbol_lookup(assembly &as, std::string_view name);
symbol *symbol_lookup_or_create(assembly &as, std::string_view name);
void symbol_define_label(assembly &as, std::string_view name);
symbol *symbol_create(assembly &as, std::string_view name, section *sec, const expr &value, frag *f);
void symbol_append(assembly &as, symbol *s);
symbol *symbol_new_here(assembly &as);
// A location symbol (not in the table) `offset` bytes into frag `f` of the current section.
symbol *symbol_new_at(assembly &as, frag *f, uint32_t offset);
// An expression symbol (not in the table) holding `value`, with the current position.
symbol *symbol_new_expression(assembly &as, const expr &value, section *sec);
void symbol_set_value(symbol *s, int64_t value);
void symbol_set_expr(symbol *s, const expr &value);
void symbol_mark_global(symbol *s);
bool symbol_is_undefined(const assembly &as, const symbol *s);
bool symbol_is_global(const symbol *s);
bool symbol_is_section_symbol(const symbol *s);
// A global of default visibility where the format lets another definition
// take its place at link time: references to it keep their relocation.
bool symbol_is_interposable(const assembly &as, const symbol *s);
// The value at the current width (see expr_wrap); addresses are its low 32 bits.
uint64_t symbol_resolve_value(assembly &as, symbol *s);
// The final pass: every value of the table frozen, then the values only
// layout used (.org targets, .space counts).
void symbols_finalize(assembly &as);
void report_op_error(assembly &as, symbol *s, symbol *left, uint32_t kind, symbol *right);
// Reads the comma-separated names of `.globl` or `.local` and hands each
// symbol, created when new, to `mark`; a missing name ends the statement
// with "expected symbol name".
void symbol_list_mark(assembly &as, char **cursor, void (*mark)(symbol *s));
void handle_set(assembly &as, char **cursor, int argument);
void handle_globl(assembly &as, char **cursor, int argument);
// How many symbols, fix-ups and frags the run holds: what a statement
// makes lies past the marks taken before it.
struct record_marks {
    size_t symbols, fixups, frags;
    const frag *current_frag; // may get a variable part pointing at a symbol
};
record_marks record_marks_now(const assembly &as);
// Releases the symbols made since `marks` when they are all scratch: none
// in the table, none pointed at by a fix-up or frag made since (or by the
// frag that was current then).
void symbols_release_scratch(assembly &as, const record_marks &marks);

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
    SECTION_MERGE = 0x8000, // the linker may merge equal entries: addresses in it are named by symbol
};

enum relax_kind : uint32_t {
    RELAX_NONE = 0,
    RELAX_ALIGN = 1,
    RELAX_ALIGN_CODE = 2,
    RELAX_ORG = 3,
    RELAX_SPACE = 4,
    RELAX_CFI_ADVANCE = 5,
    RELAX_MACHINE = 6,
    RELAX_LEB128 = 7, // a LEB128 number of a value known at layout; subtype: bytes, offset: 1 when signed
    RELAX_LINE_ADVANCE = 8, // a line-number table's address advance (dwarf_line.cpp); subtype: bytes
};

struct section {
    std::string name;                  // section name
    struct symbol *symbol = nullptr;   // the section symbol
    subsection *subsections = nullptr; // sorted by number, ascending
    section *next = nullptr;           // next section in creation order
    uint32_t flags = 0;                // SECTION_ bits
    int32_t align_power = -1;          // log2 of the alignment; -1 until something aligns
    void *writer_data = nullptr;       // record of the format's `.section` for its writer (in format_state)
    int32_t index = 0;                 // number given by the object writers
};

struct subsection {
    frag *first_frag = nullptr;   // the frag chain
    frag *last_frag = nullptr;    // the frag being filled
    fixup *first_fixup = nullptr; // fix-ups made while this subsection was current
    fixup *last_fixup = nullptr;
    cfi_frame *frame = nullptr;   // the open call-frame entry
    int32_t number = 0;           // subsection number
    subsection *next = nullptr;   // next higher-numbered subsection
};

struct frag {
    uint32_t address = 0;            // offset in its section; 0 until layout
    uint32_t fixed_size = 0;         // bytes of buf in use
    uint32_t fill_size = 0;          // after layout: copies of the fill byte that follow, not stored
    uint8_t *buf = nullptr;          // contents, in the run's byte store; buf[fixed_size] holds the fill byte of a variable part
    uint32_t capacity = 0;           // bytes `buf` has room for
    uint32_t relax_type = RELAX_NONE; // kind of the variable part
    uint32_t subtype = 0;            // alignment: maximum skip (0: none); machine: relax state
    struct symbol *symbol = nullptr; // .org target, .space count, jump target
    int32_t offset = 0;              // alignment power; .org offset; after layout: variable size
    int32_t opcode_offset = 0;       // machine frags: index in buf of the opcode to rewrite
    const char *file = nullptr;      // position when the variable part was attached
    uint32_t line = 0;
    uint64_t order = 0;              // that statement's place in the reading order
    bool relax_marker = false;       // flipped on every relaxation pass
    bool long_nops = false;          // code alignment padded with multi-byte nops (64-bit code)
    frag *next = nullptr;            // next frag of the chain
    section *owner = nullptr;        // section whose chain holds the frag
};

// The bytes of the run's frags: blocks that never move, taken in turn; a
// frag that outgrows its room moves to more room, in place when its bytes
// are the last taken. A frag too large for a shared block has a block of
// its own, which grows without copying. Freed block by block.
struct byte_store {
    std::vector<std::span<uint8_t>> blocks; // from memory_block_new
    uint8_t *top = nullptr; // where the next bytes go in the last block
    size_t left = 0;        // bytes free after `top`

    byte_store() = default;
    byte_store(const byte_store &) = delete; // frags point into it
    byte_store &operator=(const byte_store &) = delete;
    ~byte_store() {
        for (std::span<uint8_t> block : blocks)
            memory_block_free(block.data(), block.size());
    }
};

struct section_state {
    std::deque<section> all;          // every real section
    std::deque<subsection> subsections;
    record_arena<frag> frags;         // every frag of the run
    byte_store bytes;                 // their contents
    section pseudo[4] = {{"*UND*"}, {"*ABS*"}, {"*EXPR*"}, {"*REG*"}};
    section *undefined_section = &pseudo[0];
    section *absolute_section = &pseudo[1];
    section *expr_section = &pseudo[2];
    section *reg_section = &pseudo[3];
    section *text_section = nullptr;
    section *data_section = nullptr;
    section *bss_section = nullptr;
    section *first = nullptr;         // real sections in creation order
    section *last = nullptr;
    frag zero_address_frag;           // frag of every symbol that is not a label
    section *current_section = nullptr;
    subsection *current_subsection = nullptr;
    frag *current_frag = nullptr;
    bool subsections_chained = false; // layout has begun: one subsection per section
    uint64_t frag_bytes = 0;          // bytes the frags hold together (frag_bytes_reserve)
    // Indexes over the lists, so that thousands of sections or subsections
    // (one section per function is common) cost no walk per switch.
    std::unordered_map<std::string_view, section *> index;
    std::unordered_map<const section *, std::map<int32_t, subsection *>> subsection_index;
};

void sections_init(assembly &as);
section *section_get_or_create(assembly &as, std::string_view name);
section *section_find(assembly &as, std::string_view name);
void subsection_set(assembly &as, section *sec, int32_t number);
void section_switch(assembly &as, std::string_view name);
void section_raise_align_power(section *sec, int32_t power);
int32_t sections_number(assembly &as, int32_t first);
bool section_is_real(const assembly &as, const section *sec);
// The statement that attached a frag's variable part.
statement_place frag_place(const frag *f);

// Room for n bytes after the fixed part of frag `f` and for the fill byte
// after them; returns where the n bytes go (the contents may have moved).
uint8_t *frag_room(assembly &as, frag *f, uint32_t n);
// The same for the current frag.
uint8_t *frag_make_room(assembly &as, uint32_t n);
// Appends n bytes of `fill`: a few are stored, more become a variable part
// of that constant size (RELAX_SPACE without a symbol), which layout and
// the writers count and produce and nothing stores.
void frag_add_fill(assembly &as, uint32_t n, uint8_t fill);
// The bytes of a frag after layout: its fixed part, then its fill.
void frag_append_contents(const frag *f, std::vector<uint8_t> &out);
uint8_t *frag_copy_contents(const frag *f, uint8_t *to);
uint8_t *frag_extend(assembly &as, uint32_t n);
// Counts n more bytes for the frags of the run (contents while reading,
// variable parts at layout); past 1 GiB the run ends with a fatal error.
void frag_bytes_reserve(assembly &as, uint64_t n, const char *file, uint32_t line);
void frag_append_char(assembly &as, uint8_t c);
void frag_close_variable(assembly &as, uint32_t relax_type, uint32_t subtype, symbol *sym, int32_t offset,
                         int32_t opcode_offset);
void frag_start_next(assembly &as);
void frag_add_alignment(assembly &as, int32_t power, uint8_t fill, uint32_t max);
void frag_add_code_alignment(assembly &as, int32_t power, uint32_t max);
void subsections_chain(assembly &as);
// The frags of a section (subsection 0 after chaining); null when it has none.
frag *section_frags(const section *sec);
// Sum of the sizes of a section's frags, fills included (subsection 0 after chaining).
uint32_t section_size(const assembly &as, const section *sec);
void handle_text(assembly &as, char **cursor, int argument);
void handle_data(assembly &as, char **cursor, int argument);
void handle_bss(assembly &as, char **cursor, int argument);
// The name operand of `.section`: up to a comma, a blank or the end of the
// statement. Without one, reports "expected section name", skips the
// statement and returns false.
bool read_section_name(assembly &as, char **cursor, std::string &name);
// Walks the letters of a `.section` flags string, the cursor at its opening
// quote: hands each letter to `letter` and leaves the cursor after the
// closing quote.
template <typename F> void scan_section_flags(char **cursor, F letter) {
    char *p = *cursor + 1;
    for (; *p && *p != '"' && *p != '\n'; ++p)
        letter(*p);
    if (*p == '"')
        ++p;
    *cursor = p;
}

// ===== data.cpp: data and layout pseudo-ops =====

void emit_integer_data(assembly &as, char **cursor, int size, bool rva);
// A double-quoted string with its escapes (and a 0 byte when asked), as `.ascii`/`.asciz`.
void emit_string(assembly &as, char **cursor, bool zero_terminated);
void handle_org_expression(assembly &as, char **cursor);
// `.comm` (local 0) and `.lcomm` (local 1).
void handle_comm(assembly &as, char **cursor, int local);
// Layout of RELAX_LEB128 frags (first pass, each pass, final bytes); a
// number never shrinks once grown, so that layout settles.
int32_t leb128_estimate_size(assembly &as, frag *f);
int32_t leb128_relax_frag(assembly &as, frag *f);
void leb128_convert_frag(assembly &as, frag *f);
extern const std::span<const pseudo_op> core_pseudo_table;

// ===== write.cpp: fix-ups, layout, and the object formats =====

// What a relocation computes; each format names its own type for it.
enum reloc_type_kind : uint32_t {
    RELOC_TYPE_DEFAULT = 0,       // the address (pc-relative when the fix-up is)
    RELOC_TYPE_RVA = 1,           // the address relative to the image base
    RELOC_TYPE_GOT = 2,           // offset of the symbol's GOT entry (@GOT)
    RELOC_TYPE_GOT_RELAXABLE = 3, // the same where the linker may rewrite the instruction
    RELOC_TYPE_PLT = 4,           // pc-relative, to the symbol's PLT entry (@PLT)
    RELOC_TYPE_GOTOFF = 5,        // offset from the GOT (@GOTOFF)
    RELOC_TYPE_GOTPC = 6,         // the GOT from the field, plus the field's offset in its instruction
    RELOC_TYPE_TLS_GD = 7,        // thread-local, general dynamic (@tlsgd)
    RELOC_TYPE_TLS_LDM = 8,       // thread-local, local dynamic module (@tlsldm)
    RELOC_TYPE_TLS_LDO = 9,       // offset in the module's block (@dtpoff)
    RELOC_TYPE_TLS_LE = 10,       // negative offset from the thread pointer (@ntpoff)
    RELOC_TYPE_TLS_LE_32 = 11,    // positive offset below the thread pointer (@tpoff)
    RELOC_TYPE_TLS_IE = 12,       // address of the GOT entry of the offset (@indntpoff)
    RELOC_TYPE_TLS_GOTIE = 13,    // GOT offset of the negative offset's entry (@gotntpoff)
    RELOC_TYPE_TLS_IE_32 = 14,    // GOT offset of the positive offset's entry (@gottpoff)
    RELOC_TYPE_GOTPCREL = 15,     // the symbol's GOT entry, pc-relative (x86-64 @GOTPCREL)
    RELOC_TYPE_TLS_LD = 16,       // thread-local, local dynamic module, pc-relative (x86-64 @tlsld)
    RELOC_TYPE_GOTPCREL_RELAXABLE = 17,     // @GOTPCREL where the linker may rewrite the instruction
    RELOC_TYPE_GOTPCREL_REX_RELAXABLE = 18, // the same in an instruction with a REX prefix
    RELOC_TYPE_PLTOFF = 19,       // offset of the symbol's PLT entry from the GOT (x86-64 @PLTOFF)
};

// A relocation operator written after a symbol: `x@GOT`.
struct relocation_operator {
    const char *name;    // after the `@`, matched in any case
    uint32_t reloc_type; // reloc_type_kind
};

// The operators of the thread-local models: their symbol is a thread-local one.
inline bool reloc_type_is_tls(uint32_t kind) {
    return (kind >= RELOC_TYPE_TLS_GD && kind <= RELOC_TYPE_TLS_IE_32) || kind == RELOC_TYPE_TLS_LD;
}

struct fixup {
    struct frag *frag = nullptr;   // frag holding the field
    uint32_t where = 0;            // offset of the field in the frag
    uint32_t size = 0;             // 1, 2, 4 or 8 bytes
    symbol *add_symbol = nullptr;  // value added
    symbol *sub_symbol = nullptr;  // value subtracted
    int64_t add_number = 0;        // constant addend; after resolution, a relocation's addend
    bool pcrel = false;            // relative to the end of the field
    bool done = false;             // resolved; no relocation needed
    bool is_signed = false;        // range-checked as signed
    bool branch = false;           // the target of a direct call or jump, a symbol without offset
    uint32_t reloc_type = RELOC_TYPE_DEFAULT; // what the relocation computes; the format names its type
    fixup *next = nullptr;         // next fix-up of the subsection
    section *owner = nullptr;      // section whose list holds the fix-up
    statement_place place;         // the statement that asked for the field
};

// Where the format measures the addend of a pc-relative relocation from:
// the field is given the addend less (end of the field - origin).
enum pcrel_origin : uint32_t {
    PCREL_FROM_OBJECT_START, // a.out: the field keeps the addend less the address of its end
    PCREL_FROM_FIELD,        // ELF: from the field itself (S + A - P)
    PCREL_FROM_FIELD_END,    // COFF: from the end of the field
};

// An object format as data: its name, pseudo-ops and writer, and the traits
// the core and the back end consult instead of asking which format it is.
struct object_format {
    const char *name;                      // as --oformat names it
    std::span<const pseudo_op> pseudo_ops; // registered after the back end's: the first list naming a pseudo-op wins
    void (*write)(assembly &as);           // builds as.object from the laid-out sections, once
    pcrel_origin pcrel_addend;             // where a pc-relative relocation's addend is measured from
    bool relocation_addends;               // relocations carry their addends, the fields stay 0 (RELA)
    bool one_address_space;                // data and bss follow text in one address space
    bool common_alignment;                 // `.comm` takes an alignment
    bool frames;                           // `.eh_frame` can be written
    bool link_once;                        // sections may be link-once (`.linkonce`)
    bool byte_pcrel_relocations;           // a forced short jump may reach into another section
    // Relocations name global symbols, not their sections, and keep those of
    // default visibility even in their own section (symbol_is_interposable).
    bool global_relocations;
    std::span<const relocation_operator> relocation_operators; // `x@OP`; none: `@` is part of names
    const char *open_failure;              // when the object file cannot be opened (%s: its name)
    const char *close_failure;             // when closing (flushing) it fails (%s: its name)
    const object_format *for_64bit_code;   // written instead when the run starts in 64-bit code (null: this one)
};

extern const object_format aout_format;
extern const object_format coff_format;
extern const object_format elf_format;   // ELF32 for the i386
extern const object_format elf64_format; // ELF64 for x86-64: elf_format for a run in 64-bit code
// The format --oformat names, compared in lower case; null when none.
const object_format *object_format_find(std::string_view name);

// The object as the writer leaves it: its bytes and how the program writes them.
struct object_image {
    std::vector<uint8_t> bytes;
    std::vector<object_write> writes; // in the program's order
    bool made = false;                // the writer made an object (it refuses after some errors)
};

fixup *fixup_new(assembly &as, frag *f, uint32_t where, uint32_t size, symbol *add_symbol, int64_t add_number,
                 bool pcrel, uint32_t reloc_type);
fixup *fixup_new_from_expr(assembly &as, frag *f, uint32_t where, uint32_t size, const expr *e, bool pcrel,
                           uint32_t reloc_type);
// Fix-ups of a section in list order (subsection 0 after chaining).
fixup *section_fixups(const section *sec);

// The layout stages, in the order of a run (each on every section):
void relax_sections(assembly &as);   // sizes of the variable parts, pass after pass until they settle
void finish_frags(assembly &as);     // variable parts become bytes
void place_sections(assembly &as);   // one address space: data and bss follow text
void fixups_adjust(assembly &as);    // fix-ups follow aliases and move to section symbols
void fixups_resolve(assembly &as);   // known values go into the fields; the rest stays for relocations
void fixup_section(assembly &as, section *sec);
// A field the object format has no relocation for (its size, pc-relative
// or not): an error at the statement that asked for it.
void report_relocation_unsupported(assembly &as, const fixup *fx, const char *format_name);

// ===== a_out.cpp, coff.cpp, elf.cpp: the writers and their pseudo-ops =====
// Each offers only its object_format record (above).

// ===== the run record =====

// Everything one run owns, from the options to the object: created by the
// entry, handed to every function, released at the end of the run.
struct assembly {
    assembly_options options;        // what the run was asked to do
    const object_format *format = nullptr; // the output format (--oformat)
    int object_code_size = 32;       // the code mode when the run started: 64 makes AMD64 COFF and ELF64 objects
    message_state messages;          // messages.cpp
    source_state source;             // process.cpp
    section_state sections;          // sections.cpp
    symbol_state symbols;            // symbols.cpp
    expr_state expressions;          // expr.cpp
    record_arena<fixup> fixups;      // write.cpp: every fix-up of the run
    std::vector<cond_frame> conditionals; // cond.cpp: the open conditionals of the current file
    listing_state listing;           // listing.cpp
    cfi_state frames;                // cfi.cpp
    line_state lines;                // dwarf_line.cpp
    machine_settings machine;        // the back end's settings (i386_settings.h)
    std::shared_ptr<void> format_state; // the format's own records (its pseudo-ops keep them for its writer)
    object_image object;             // the writer's object
    std::string listing_text;        // the listing, made after the writer

    assembly() = default;
    assembly(const assembly &) = delete; // sections and symbols point into the record
    assembly &operator=(const assembly &) = delete;
};

} // namespace tarvo
