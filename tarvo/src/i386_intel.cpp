// Intel-syntax operands (in progress).
#include "i386_internal.h"

int parse_intel_operand(char *) {
    report_error("Intel syntax operands are not supported yet");
    return 1;
}

int intel_operator(char **, const char *, char *, int) {
    return 1;
}

int intel_parse_name(char **, expr *, const char *) {
    return 0;
}

void intel_bracket_operand(char **, expr *e) {
    e->kind = EXPR_ABSENT;
}

section *intel_data_expression(char **cursor, expr *e) {
    return parse_expression(cursor, e);
}
