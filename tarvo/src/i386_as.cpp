// The i386 back end's hooks. Provisional: instructions are not encoded yet
// and are reported as errors; the fix-up and number hooks are complete.
#include "i386_as.h"

namespace {

void handle_ignored(char **cursor, int) {
    skip_to_statement_end(cursor);
}

constexpr pseudo_op pseudo_ops[] = {
    {"att_syntax", handle_ignored, 0}, {"intel_syntax", handle_ignored, 1}, {"code16", handle_ignored, 16},
    {"code32", handle_ignored, 32},    {"code64", handle_ignored, 64},
};

constexpr option_entry long_options[] = {
    {"-16", 1, OPTION_NO_ARGUMENT},         {"-32", 2, OPTION_NO_ARGUMENT},
    {"-64", 3, OPTION_NO_ARGUMENT},         {"march", 4, OPTION_REQUIRED_ARGUMENT},
    {"msyntax", 5, OPTION_REQUIRED_ARGUMENT},
};

} // namespace

const char *const machine_dependent_line_separators = ";";
const char *const machine_dependent_comment_chars = "#/";
const std::span<const pseudo_op> machine_dependent_pseudo_table = pseudo_ops;
const std::span<const option_entry> machine_dependent_long_options = long_options;

void machine_dependent_begin() {}
void machine_dependent_end() {}

void machine_dependent_assemble(char *statement) {
    report_error("no such instruction: '%s'", statement);
}

void machine_dependent_parse_option(int, const char *) {}
void machine_dependent_show_usage() {}

int machine_dependent_operator(char **, const char *, char *, int) {
    return 1;
}

int machine_dependent_parse_name(char **, expr *, const char *, char *) {
    return 0;
}

void machine_dependent_operand(char **, expr *e) {
    e->kind = EXPR_ABSENT;
}

bool machine_dependent_in_intel_expression() {
    return false;
}

section *machine_dependent_expression(char **cursor, expr *e) {
    return parse_expression(cursor, e);
}

int32_t machine_dependent_estimate_size_before_relax(frag *, section *) {
    return 0;
}

int32_t machine_dependent_relax_frag(frag *, section *, int32_t) {
    return 0;
}

int32_t machine_dependent_convert_frag(frag *) {
    return 0;
}

uint32_t machine_dependent_pcrel_from(const fixup *fix) {
    return fix->frag->address + fix->where + fix->size;
}

void machine_dependent_apply_fix(fixup *fix, int32_t value) {
    if (!fix->add_symbol)
        fix->done = true;
    if (options.output_format == OUTPUT_COFF && fix->pcrel && fix->add_symbol &&
        fix->add_symbol->section != fix->owner)
        value += int32_t(machine_dependent_pcrel_from(fix));
    machine_dependent_number_to_chars(fix->frag->buf.data() + fix->where, value, fix->size);
}

bool machine_dependent_keep_relocation(const fixup *fix) {
    return !fix->pcrel;
}

void machine_dependent_number_to_chars(uint8_t *buffer, int64_t value, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i)
        buffer[i] = uint8_t(uint64_t(value) >> (8 * i));
}
