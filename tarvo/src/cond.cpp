// Conditional assembly: `.if`, `.ifdef`, `.ifndef`, `.else`, `.endif` and
// the stack of open conditionals, which never reaches across a file's end.
#include <cstring>
#include <strings.h>
#include <vector>

#include "as.h"

namespace {

struct cond_frame {
    const char *if_file;   // position of the .if, .ifdef or .ifndef
    uint32_t if_line;
    const char *else_file; // position of the .else
    uint32_t else_line;
    bool skipping;         // statements are skipped now
    bool outer_skipping;   // the enclosing frame was skipping when this one opened
    bool else_seen;        // .else has been met
};

std::vector<cond_frame> cond_stack;

void open_frame() {
    bool outer = !cond_stack.empty() && cond_stack.back().skipping;
    cond_stack.push_back({current_file, current_line, nullptr, 0, outer, outer, false});
}

bool starts_with_word(const char *text, const char *word) {
    return strncasecmp(text, word, std::strlen(word)) == 0;
}

} // namespace

bool cond_skip_statement(const char *statement) {
    if (cond_stack.empty())
        return false;
    const char *name = statement;
    if (*name == '.')
        ++name;
    else if (!options.no_pseudo_dot)
        return cond_stack.back().skipping;
    if (starts_with_word(name, "if") || starts_with_word(name, "else") || starts_with_word(name, "endif"))
        return false;
    return cond_stack.back().skipping;
}

void cond_end_of_file() {
    if (cond_stack.empty())
        return;
    const cond_frame &top = cond_stack.back();
    report_error("end of file inside conditional");
    report_error_at(top.if_file, top.if_line, "here is the start of the unterminated conditional");
    if (top.else_seen)
        report_error_at(top.else_file, top.else_line, "here is the \"else\" of the unterminated conditional");
    cond_stack.clear();
}

void handle_if(char **cursor, int) {
    open_frame();
    cond_frame &frame = cond_stack.back();
    if (frame.outer_skipping) {
        skip_to_statement_end(cursor);
        return;
    }
    expr e;
    parse_expression_at_rank(cursor, &e, 0, true);
    if (e.kind != EXPR_CONSTANT)
        report_error("non-constant expression in \".if\" statement");
    cond_stack.back().skipping = e.number == 0;
    require_statement_end(cursor);
}

void handle_ifdef(char **cursor, int negated) {
    std::string name;
    if (!read_name(cursor, name)) {
        report_error("invalid identifier for \"%s\"", negated ? ".ifndef" : ".ifdef");
        skip_to_statement_end(cursor);
        return;
    }
    symbol *s = symbol_lookup(name);
    open_frame();
    cond_frame &frame = cond_stack.back();
    if (!frame.outer_skipping) {
        bool defined = s && !symbol_is_undefined(s) && s->section != reg_section;
        frame.skipping = negated ? defined : !defined;
    }
    require_statement_end(cursor);
}

void handle_else(char **cursor, int) {
    if (cond_stack.empty()) {
        report_error("\".else\" without matching \".if\"");
    } else if (cond_stack.back().else_seen) {
        const cond_frame &frame = cond_stack.back();
        report_error("duplicate \"else\"");
        report_error_at(frame.if_file, frame.if_line, "here is the previous \"if\"");
        report_error_at(frame.else_file, frame.else_line, "here is the previous \"else\"");
    } else {
        cond_frame &frame = cond_stack.back();
        frame.else_file = current_file;
        frame.else_line = current_line;
        frame.skipping = frame.outer_skipping || !frame.skipping;
        frame.else_seen = true;
    }
    require_statement_end(cursor);
}

void handle_endif(char **cursor, int) {
    if (cond_stack.empty())
        report_error("\".endif\" without \".if\"");
    else
        cond_stack.pop_back();
    require_statement_end(cursor);
}
