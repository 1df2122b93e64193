// The hooks through which the core drives the i386 back end: the start of a
// run, instruction statements, expression hooks, layout hooks, fix-up hooks,
// frame conventions, options, pseudo-ops and the statement characters.
#pragma once

#include "as.h"

namespace tarvo {

// --- start of a run
// Called once, after the pseudo-op table is built and before any source:
// the back end's settings from the options (code size, -march, -msyntax).
void machine_dependent_begin(assembly &as);

// --- statements
// One instruction statement: the text from the lower-cased mnemonic to the
// end of the statement (NUL-terminated). Reports its own errors.
void machine_dependent_assemble(assembly &as, char *statement);
inline constexpr char machine_dependent_line_separators[] = ";"; // extra statement ends
inline constexpr char machine_dependent_comment_chars[] = "#/";  // open a comment as first character
// Registered before every other pseudo-op list; the first list naming a pseudo-op wins.
extern const std::span<const pseudo_op> machine_dependent_pseudo_table;

// --- command line
// Matched by the driver after its own table; names are the text after the first dash.
extern const std::span<const option_entry> machine_dependent_long_options;
// Records the option of a row (its code and argument, "" when none) in
// `options`. False when the argument cannot be used: *problem holds the
// message, and *fatal tells whether it ends the run as a fatal error does
// (else as a driver error).
bool machine_dependent_parse_option(assembly_options &options, int code, const char *argument,
                                    std::string *problem, bool *fatal);
// Prints the back end's usage lines after the core's.
void machine_dependent_show_usage(FILE *out);

// --- expression hooks
// Is the text at the cursor a back-end operator? mode 1: `name` was read in
// operand position; mode 2: operator position (`name` may be null, then the
// character at *cursor is looked at and consumed when it is one). With a name,
// the name has been cut: *cursor points at the NUL written in its place and
// *end_char holds the character that was there; on return the same shape
// must hold (the hook may move past further words such as "ptr").
// Returns the operator's kind, 0 when an operator is not allowed there, 1 when
// the text is no operator.
int machine_dependent_operator(assembly &as, char **cursor, const char *name, char *end_char, int mode);
// The binding rank of a back-end operator kind met in operator position
// (higher binds tighter; 0: it ends the expression there).
int machine_dependent_operator_rank(uint32_t kind);
// May turn a name (cut as above) into a value; non-zero when it did.
int machine_dependent_parse_name(assembly &as, char **cursor, expr *e, const char *name, char *end_char);
// An operand that is no number, name or parenthesis (`%reg`, and `[` with
// EXPRESSION_BRACKETS). Leaves e->kind EXPR_ABSENT when the text is nothing it knows.
void machine_dependent_operand(assembly &as, char **cursor, expr *e, expression_syntax syntax);
// The expression entry of the data pseudo-ops.
section *machine_dependent_expression(assembly &as, char **cursor, expr *e);

// --- layout hooks (RELAX_MACHINE frags)
// First layout pass: the initial size of the frag's variable part.
int32_t machine_dependent_estimate_size_before_relax(assembly &as, frag *f, section *sec);
// One relaxation pass: the growth of the frag's variable part; `stretch` is
// the growth of the frags before it in this pass.
int32_t machine_dependent_relax_frag(assembly &as, frag *f, section *sec, int32_t stretch);
// After relaxation: writes the final bytes (growing fixed_size) and returns
// the size of the variable part.
int32_t machine_dependent_convert_frag(assembly &as, frag *f);

// --- fix-up hooks
// The address from which a pc-relative field is measured (end of the field).
uint32_t machine_dependent_pcrel_from(const fixup *fix);
// Stores `value` into the field; sets `done` when no relocation is needed.
void machine_dependent_apply_fix(assembly &as, fixup *fix, int64_t value);
// True when a fix-up against a symbol of its own section stays a relocation.
bool machine_dependent_keep_relocation(const fixup *fix);
// Fills `size` bytes of code padding with the fewest multi-byte nops (64-bit code).
void machine_dependent_fill_nops(uint8_t *to, uint32_t size);
// Stores the low `size` bytes of `value`, least significant first.
void machine_dependent_number_to_chars(uint8_t *buffer, int64_t value, uint32_t size);

// --- call-frame information
// What the frames of the target's procedures assume.
struct frame_conventions {
    int32_t data_alignment;   // factor of the offsets of saved registers
    uint32_t return_column;   // number of the return address's column
    uint32_t stack_pointer;   // register of the CFA at a procedure's entry
    int32_t entry_cfa_offset; // CFA offset at entry: the return address's size
    int32_t entry_alignment;  // CIEs and FDEs are padded to 2^this bytes (the address size)
};
const frame_conventions &machine_dependent_frame_conventions(assembly &as);
// The frame-information number of register row `row` (the number of an
// EXPR_REGISTER value) in the numbering of the object (i386 or x86-64); -1
// when the register has none.
int32_t machine_dependent_dwarf_register(const assembly &as, int32_t row);

} // namespace tarvo
