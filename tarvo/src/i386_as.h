// The hooks through which the core drives the i386 back end: start and end,
// instruction statements, expression hooks, layout hooks, fix-up hooks,
// options, pseudo-ops and the statement characters.
#pragma once

#include "as.h"

// --- start and end of the run
// Called once after the command line is read and before any source.
void machine_dependent_begin();
// Called at the end of the run; releases the back end's tables.
void machine_dependent_end();

// --- statements
// One instruction statement: the text from the lower-cased mnemonic to the
// end of the statement (NUL-terminated). Reports its own errors.
void machine_dependent_assemble(char *statement);
extern const char *const machine_dependent_line_separators; // extra statement ends
extern const char *const machine_dependent_comment_chars;   // open a comment as first character
// Registered before every other pseudo-op list; the first list naming a pseudo-op wins.
extern const std::span<const pseudo_op> machine_dependent_pseudo_table;

// --- command line
// Matched by the driver after its own table; names are the text after the first dash.
extern const std::span<const option_entry> machine_dependent_long_options;
// Called with the row's code and its argument ("" when none).
void machine_dependent_parse_option(int code, const char *argument);
// Prints the back end's usage lines to standard output after the core's.
void machine_dependent_show_usage();

// --- expression hooks
// Is the text at the cursor a back-end operator? mode 1: `name` was read in
// operand position; mode 2: operator position (`name` may be null, then the
// character at *cursor is looked at and consumed when it is one). With a name,
// the name has been cut: *cursor points at the NUL written in its place and
// *end_char holds the character that was there; on return the same shape
// must hold (the hook may move past further words such as "ptr").
// Returns the operator's kind, 0 when an operator is not allowed there, 1 when
// the text is no operator.
int machine_dependent_operator(char **cursor, const char *name, char *end_char, int mode);
// May turn a name (cut as above) into a value; non-zero when it did.
int machine_dependent_parse_name(char **cursor, expr *e, const char *name, char *end_char);
// An operand that is no number, name or parenthesis (`%reg`, Intel `[`).
// Leaves e->kind EXPR_ABSENT when the text is nothing it knows.
void machine_dependent_operand(char **cursor, expr *e);
// True while `[` belongs to the back end (Intel expressions).
bool machine_dependent_in_intel_expression();
// The expression entry of the data pseudo-ops.
section *machine_dependent_expression(char **cursor, expr *e);

// --- layout hooks (RELAX_MACHINE frags)
// First layout pass: the initial size of the frag's variable part.
int32_t machine_dependent_estimate_size_before_relax(frag *f, section *sec);
// One relaxation pass: the growth of the frag's variable part; `stretch` is
// the growth of the frags before it in this pass.
int32_t machine_dependent_relax_frag(frag *f, section *sec, int32_t stretch);
// After relaxation: writes the final bytes (growing fixed_size) and returns
// the size of the variable part.
int32_t machine_dependent_convert_frag(frag *f);

// --- fix-up hooks
// The address from which a pc-relative field is measured (end of the field).
uint32_t machine_dependent_pcrel_from(const fixup *fix);
// Stores `value` into the field; sets `done` when no relocation is needed.
void machine_dependent_apply_fix(fixup *fix, int32_t value);
// True when a fix-up against a symbol of its own section stays a relocation.
bool machine_dependent_keep_relocation(const fixup *fix);
// Stores the low `size` bytes of `value`, least significant first.
void machine_dependent_number_to_chars(uint8_t *buffer, int64_t value, uint32_t size);
