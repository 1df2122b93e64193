// Conditional assembly: `.if`, `.ifdef`, `.ifndef`, `.else`, `.endif` and
// the stack of open conditionals, which never reaches across a file's end.
#include <cstring>
#include <strings.h>

#include "as.h"

namespace tarvo {

namespace {

// Pushes a frame that records where the directive stands. When the enclosing frame is skipping,
// the new frame starts both skipping and outer-skipping, so neither its own condition nor its
// `.else` can switch assembly back on.
void open_frame(assembly &as) {
    std::vector<cond_frame> &cond_stack = as.conditionals;
    bool outer = !cond_stack.empty() && cond_stack.back().skipping;
    cond_stack.push_back({as.messages.current_file, as.messages.current_line, nullptr, 0, outer, outer, false});
}

// Compares only as many characters as `word` has, ignoring case, so "ifdef" and "ifndef" also
// count as starting with "if".
bool starts_with_word(const char *text, const char *word) {
    return strncasecmp(text, word, std::strlen(word)) == 0;
}

} // namespace

// Conditional directives are never skipped, so that nesting inside a skipped region is still
// counted and the matching `.endif` is still seen. A statement without a dot is checked by name
// only under no_pseudo_dot; otherwise it simply follows the innermost frame.
bool cond_skip_statement(assembly &as, const char *statement) {
    if (as.conditionals.empty())
        return false;
    const char *name = statement;
    if (*name == '.')
        ++name;
    else if (!as.options.no_pseudo_dot)
        return as.conditionals.back().skipping;
    if (starts_with_word(name, "if") || starts_with_word(name, "else") || starts_with_word(name, "endif"))
        return false;
    return as.conditionals.back().skipping;
}

// Only the innermost open frame is reported, with its `if` and, when present, its `else` position.
// The whole stack is then cleared.
void cond_end_of_file(assembly &as) {
    if (as.conditionals.empty())
        return;
    const cond_frame &top = as.conditionals.back();
    report_error(as, "end of file inside conditional");
    report_error_at(as, top.if_file, top.if_line, "here is the start of the unterminated conditional");
    if (top.else_seen)
        report_error_at(as, top.else_file, top.else_line, "here is the \"else\" of the unterminated conditional");
    as.conditionals.clear();
}

// The frame is pushed before anything is parsed, so a later `.endif` always has a frame to pop.
// Inside a skipped region the expression is not parsed at all, so an undefined symbol there raises
// no error.
void handle_if(assembly &as, char **cursor, int) {
    open_frame(as);
    cond_frame &frame = as.conditionals.back();
    if (frame.outer_skipping) {
        skip_to_statement_end(cursor);
        return;
    }
    expr e;
    parse_expression_at_rank(as, cursor, &e, 0, true);
    if (e.kind != EXPR_CONSTANT)
        report_error(as, "non-constant expression in \".if\" statement");
    // Even after the error, the frame's skipping state comes from e.number: zero skips, anything
    // else assembles.
    as.conditionals.back().skipping = e.number == 0;
    require_statement_end(as, cursor);
}

void handle_ifdef(assembly &as, char **cursor, int negated) {
    std::string name;
    if (!read_name(cursor, name)) {
        report_error(as, "invalid identifier for \"%s\"", negated ? ".ifndef" : ".ifdef");
        skip_to_statement_end(cursor);
        return;
    }
    symbol *s = symbol_lookup(as, name);
    open_frame(as);
    cond_frame &frame = as.conditionals.back();
    if (!frame.outer_skipping) {
        // A name that is known only as a symbol in reg_section counts as not defined.
        bool defined = s && !symbol_is_undefined(as, s) && s->section != as.sections.reg_section;
        // `.ifdef` (negated 0) skips when the name is not defined; `.ifndef` skips when it is.
        frame.skipping = negated ? defined : !defined;
    }
    require_statement_end(as, cursor);
}

void handle_else(assembly &as, char **cursor, int) {
    if (as.conditionals.empty()) {
        report_error(as, "\".else\" without matching \".if\"");
    } else if (as.conditionals.back().else_seen) {
        const cond_frame &frame = as.conditionals.back();
        report_error(as, "duplicate \"else\"");
        report_error_at(as, frame.if_file, frame.if_line, "here is the previous \"if\"");
        report_error_at(as, frame.else_file, frame.else_line, "here is the previous \"else\"");
    } else {
        cond_frame &frame = as.conditionals.back();
        frame.else_file = as.messages.current_file;
        frame.else_line = as.messages.current_line;
        // This flips the branch unless the frame is outer-skipping. For example, `.if 0` sets
        // skipping to true, and `.else` makes it false; inside a skipped region it stays true.
        frame.skipping = frame.outer_skipping || !frame.skipping;
        frame.else_seen = true;
    }
    require_statement_end(as, cursor);
}

// Whatever the outcome, the rest of the statement is still checked.
void handle_endif(assembly &as, char **cursor, int) {
    if (as.conditionals.empty())
        report_error(as, "\".endif\" without \".if\"");
    else
        as.conditionals.pop_back();
    require_statement_end(as, cursor);
}

} // namespace tarvo
