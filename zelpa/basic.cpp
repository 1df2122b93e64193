// Movement and insertion: characters, lines with the goal column, pages,
// marks, tabs, indentation, C-mode braces and the small line operations.
#include "zelpa.h"

#include <algorithm>

namespace zelpa {

namespace {

// Buffers in view mode refuse every editing command below.
bool view_mode(const editor &ed) {
    return ed.cur_buffer->modes & MODE_VIEW;
}

// The first cell of the line that would end beyond column goal, or its end.
int goal_offset(const editor &ed, const line *lp, int goal) {
    int col = 0, i = 0;
    // Takes a cell only while the column after it stays at or below goal, so the dot stops on the
    // cell that would cross the goal column. On a shorter line the walk runs out and the dot ends
    // at used().
    while (i < lp->used()) {
        int next = next_cell(ed.utf8, lp->text(), lp->used(), i);
        int next_col = advance_column(ed.utf8, lp->text(), lp->used(), i, next, col);
        if (next_col > goal) break;
        col = next_col;
        i = next;
    }
    return i;
}

// Cells in the first `end` bytes of a line.
long count_cells(const editor &ed, const line *lp, int end) {
    const unsigned char *text = reinterpret_cast<const unsigned char *>(lp->text());
    long n = 0;
    // Fast path: an ASCII byte followed by another ASCII byte or by the line end is one cell one
    // byte long. Anything else goes to next_cell, which also looks at the bytes that follow.
    for (int i = 0; i < end; n++) {
        if (text[i] < 0x80 && (i + 1 >= lp->used() || text[i + 1] < 0x80))
            i++;
        else
            i = next_cell(ed.utf8, lp->text(), lp->used(), i);
    }
    return n;
}

bool only_blanks_before_dot(const editor &ed) {
    const line *lp = ed.cur_window->dot_line;
    // Also true when the dot is at offset 0; callers test that case separately.
    for (int i = 0; i < ed.cur_window->dot_offset; i++)
        if (lp->text()[i] != ' ' && lp->text()[i] != '\t') return false;
    return true;
}

// Deletes the blanks before the dot (there are only blanks) back to the
// last place at or left of the column, at once: a long run of blanks costs
// its length once.
void delete_blanks_to_column(editor &ed, int target) {
    const line *lp = ed.cur_window->dot_line;
    int d = ed.cur_window->dot_offset;
    int keep = 0;
    for (int col = 0; keep < d; keep++) {
        // Tab stops are every 8 columns here. Example: dot after "\t\t  " (d=4) with target 8: the
        // first tab reaches column 8 and is kept, the second would reach 16, so keep=1 and three
        // blanks are deleted.
        int next = lp->text()[keep] == '\t' ? (col | 7) + 1 : col + 1;
        if (next > target) break;
        col = next;
    }
    if (keep < d) delete_previous_character(ed, false, d - keep);
}

int insert_newlines(editor &ed, int n) {
    // Stops at the first newline that fails and returns its status; the newlines already inserted
    // stay.
    while (n-- > 0) {
        int s = insert_newline(ed);
        if (s != STATUS_OK) return s;
    }
    return STATUS_OK;
}

int insert_c_newline(editor &ed) {
    line *lp = ed.cur_window->dot_line;
    int d = ed.cur_window->dot_offset;
    // The leading blanks are gathered before insert_newline splits the line, at most 255 of them.
    // After a '{' the new line gets one more tab step from handle_tab, as a tab or as soft-tab
    // spaces.
    bool brace = d > 0 && lp->text()[d - 1] == '{';
    std::string blanks;
    for (int i = 0; i < d - 1 && i < lp->used() && blanks.size() < 255; i++) {
        char c = lp->text()[i];
        if (c != ' ' && c != '\t') break;
        blanks += c;
    }
    if (insert_newline(ed) != STATUS_OK) return STATUS_FAIL;
    for (char c : blanks)
        if (linsert(ed, 1, c) != STATUS_OK) return STATUS_FAIL;
    if (brace) handle_tab(ed, false, 1);
    return STATUS_OK;
}

long page_count(bool f, int n, const window *wp) {
    // Without an argument a page is the window height less two lines, at least one (24 rows give
    // 22); with one it is n whole windows.
    if (!f) return std::max(wp->rows - 2, 1);
    return static_cast<long>(n) * wp->rows;
}

} // namespace

// A negative count runs backward. Passing a line end moves to the start of the next line. The
// header line is the position after the last line, so the move fails there, leaving the dot where
// the steps so far have put it.
int forward_character(editor &ed, bool f, int n) {
    if (n < 0) return backward_character(ed, f, -n);
    window *wp = ed.cur_window;
    while (n-- > 0) {
        if (wp->dot_offset == wp->dot_line->used()) {
            if (wp->dot_line == ed.cur_buffer->header_line) return STATUS_FAIL;
            wp->dot_line = wp->dot_line->next();
            wp->dot_offset = 0;
            wp->update_flags |= WINDOW_MOVE;
        } else {
            wp->dot_offset =
                next_cell(ed.utf8, wp->dot_line->text(), wp->dot_line->used(), wp->dot_offset);
        }
    }
    return STATUS_OK;
}

int backward_character(editor &ed, bool f, int n) {
    if (n < 0) return forward_character(ed, f, -n);
    window *wp = ed.cur_window;
    while (n-- > 0) {
        if (wp->dot_offset == 0) {
            line *prev = wp->dot_line->prev();
            // Fails at the start of the first line, because the line before it is the header.
            if (prev == ed.cur_buffer->header_line) return STATUS_FAIL;
            wp->dot_line = prev;
            wp->dot_offset = prev->used();
            wp->update_flags |= WINDOW_MOVE;
        } else {
            wp->dot_offset = previous_cell(ed.utf8, wp->dot_line->text(), wp->dot_offset);
        }
    }
    return STATUS_OK;
}

int beginning_of_line(editor &ed, bool, int) {
    ed.cur_window->dot_offset = 0;
    return STATUS_OK;
}

int end_of_line(editor &ed, bool, int) {
    ed.cur_window->dot_offset = ed.cur_window->dot_line->used();
    return STATUS_OK;
}

int next_line(editor &ed, bool f, int n) {
    if (n < 0) return previous_line(ed, f, -n);
    window *wp = ed.cur_window;
    // The goal column is taken afresh only when the previous command was not a line move, and this
    // command is flagged as one. A run of line moves from column 20 through a 5-character line
    // therefore returns to column 20 on the next long line.
    if (!(ed.last_command_flags & CMD_LINE_MOVE))
        ed.goal_column = display_column(ed, wp->dot_line, wp->dot_offset);
    ed.this_command_flags |= CMD_LINE_MOVE;
    wp->dot_line = line_forward(wp->dot_line, ed.cur_buffer, n);
    wp->dot_offset = goal_offset(ed, wp->dot_line, ed.goal_column);
    wp->update_flags |= WINDOW_MOVE;
    return STATUS_OK;
}

int previous_line(editor &ed, bool f, int n) {
    // Mirrors next_line, sharing the same goal column and command flag.
    if (n < 0) return next_line(ed, f, -n);
    window *wp = ed.cur_window;
    if (!(ed.last_command_flags & CMD_LINE_MOVE))
        ed.goal_column = display_column(ed, wp->dot_line, wp->dot_offset);
    ed.this_command_flags |= CMD_LINE_MOVE;
    wp->dot_line = line_backward(wp->dot_line, ed.cur_buffer, n);
    wp->dot_offset = goal_offset(ed, wp->dot_line, ed.goal_column);
    wp->update_flags |= WINDOW_MOVE;
    return STATUS_OK;
}

int next_page(editor &ed, bool f, int n) {
    // A negative count reverses direction only when an argument was given; without one, n is
    // ignored and page_count uses the window height.
    if (f && n < 0) return previous_page(ed, f, -n);
    window *wp = ed.cur_window;
    wp->top_line = line_forward(wp->top_line, ed.cur_buffer, page_count(f, n, wp));
    wp->dot_line = wp->top_line;
    wp->dot_offset = 0;
    // The top line changed, so the whole window needs redrawing, not just the cursor.
    wp->update_flags |= WINDOW_HARD;
    return STATUS_OK;
}

int previous_page(editor &ed, bool f, int n) {
    if (f && n < 0) return next_page(ed, f, -n);
    window *wp = ed.cur_window;
    wp->top_line = line_backward(wp->top_line, ed.cur_buffer, page_count(f, n, wp));
    wp->dot_line = wp->top_line;
    wp->dot_offset = 0;
    wp->update_flags |= WINDOW_HARD;
    return STATUS_OK;
}

int beginning_of_file(editor &ed, bool, int) {
    // The first text line is the one after the header line.
    ed.cur_window->dot_line = ed.cur_buffer->header_line->next();
    ed.cur_window->dot_offset = 0;
    ed.cur_window->update_flags |= WINDOW_HARD;
    return STATUS_OK;
}

int end_of_file(editor &ed, bool, int) {
    // The dot goes to the header line, which stands for the position after the last line.
    ed.cur_window->dot_line = ed.cur_buffer->header_line;
    ed.cur_window->dot_offset = 0;
    ed.cur_window->update_flags |= WINDOW_HARD;
    return STATUS_OK;
}

int goto_line(editor &ed, bool f, int n) {
    if (!f) {
        std::string text;
        if (reply(ed, "Goto line: ", text, 20) != STATUS_OK) return STATUS_FAIL;
        // Parses an optional '-' and the leading digits, stopping at the first other character, so
        // "12x" means 12. The value stops growing once it reaches 100000000, which keeps it from
        // overflowing.
        n = 0;
        size_t i = 0;
        bool negative = !text.empty() && text[0] == '-';
        if (negative) i++;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++)
            if (n < 100000000) n = 10 * n + (text[i] - '0');
        if (negative) n = -n;
    }
    if (n <= 0) return STATUS_FAIL;
    ed.cur_window->dot_line = ed.cur_buffer->header_line->next();
    ed.cur_window->dot_offset = 0;
    return next_line(ed, f, n - 1);
}

int set_mark(editor &ed, bool, int) {
    ed.cur_window->mark_line = ed.cur_window->dot_line;
    ed.cur_window->mark_offset = ed.cur_window->dot_offset;
    message(ed, "[Mark set]");
    return STATUS_OK;
}

int exchange_point_and_mark(editor &ed, bool, int) {
    window *wp = ed.cur_window;
    // A window that has never had a mark set cannot swap.
    if (!wp->mark_line) {
        message(ed, "No mark in this window");
        return STATUS_FAIL;
    }
    std::swap(wp->dot_line, wp->mark_line);
    std::swap(wp->dot_offset, wp->mark_offset);
    wp->update_flags |= WINDOW_MOVE;
    return STATUS_OK;
}

int buffer_position(editor &ed, bool, int) {
    // Characters as the cursor counts them, each line end one.
    long total = 0, before = 0;
    window *wp = ed.cur_window;
    for (line *lp = ed.cur_buffer->header_line->next(); lp != ed.cur_buffer->header_line;
         lp = lp->next()) {
        if (lp == wp->dot_line) before = total + count_cells(ed, lp, wp->dot_offset);
        total += count_cells(ed, lp, lp->used()) + 1;
    }
    if (wp->dot_line == ed.cur_buffer->header_line) before = total;
    line *dl = wp->dot_line;
    // CH shows 0x0a at a line end, and otherwise the code of the character at the dot.
    int ch = wp->dot_offset == dl->used()
                 ? '\n'
                 : static_cast<int>(decode_char(ed.utf8, dl->text() + wp->dot_offset,
                                                static_cast<size_t>(dl->used() - wp->dot_offset))
                                        .code);
    // Integer percent, e.g. 50 of 200 gives 25. An empty buffer shows 0 instead of dividing by
    // zero.
    int percent = total ? static_cast<int>(before * 100 / total) : 0;
    message(ed, "X=%d Y=%d CH=0x%x .=%D (%d%% of %D)",
            display_column(ed, wp->dot_line, wp->dot_offset) + 1, ed.screen.cursor_row + 1, ch,
            before, percent, total);
    return STATUS_OK;
}

int set_fill_column(editor &ed, bool f, int n) {
    // Without an argument the fill column becomes 1.
    ed.fill_column = f ? n : 1;
    message(ed, "[Fill column is %d]", ed.fill_column);
    return STATUS_OK;
}

int insert_space(editor &ed, bool f, int n) {
    if (view_mode(ed)) return rdonly_refusal(ed);
    if (n < 0) return STATUS_FAIL;
    // The spaces are inserted before the dot and the dot then steps back over them, leaving them
    // after it.
    linsert(ed, n, ' ');
    return backward_character(ed, f, n);
}

int quote_character(editor &ed, bool, int n) {
    if (view_mode(ed)) return rdonly_refusal(ed);
    // The quoted key is read before the count is checked, so it is consumed even when the command
    // then fails. A paste is inserted once whatever n is; a newline inserts n line breaks.
    int c = get_char(ed);
    std::string pasted = c == KEY_PASTE ? read_paste(ed) : std::string();
    if (n < 0) return STATUS_FAIL;
    if (n == 0) return STATUS_OK;
    if (c == KEY_PASTE) return insert_text(ed, pasted.data(), pasted.size());
    if (c == '\n') return insert_newlines(ed, n);
    return insert_repeated(ed, read_character(ed, c & 0xFF), n);
}

int handle_tab(editor &ed, bool, int n) {
    if (n < 0) return STATUS_FAIL;
    // Any count other than 1, zero included, sets the soft-tab size, and 0 means real tabs. With
    // size 4 at column 6, one tab inserts 4-2=2 spaces and reaches column 8.
    if (n != 1) {
        ed.soft_tab_size = n;
        return STATUS_OK;
    }
    if (ed.soft_tab_size == 0) return linsert(ed, 1, '\t');
    int col = display_column(ed, ed.cur_window->dot_line, ed.cur_window->dot_offset);
    return linsert(ed, ed.soft_tab_size - col % ed.soft_tab_size, ' ');
}

int open_line(editor &ed, bool f, int n) {
    if (view_mode(ed)) return rdonly_refusal(ed);
    if (n < 0) return STATUS_FAIL;
    if (n == 0) return STATUS_OK;
    // Inserts the newlines and steps back over them, so the dot stays at the end of the text
    // before them.
    int s = insert_newlines(ed, n);
    if (s != STATUS_OK) return s;
    return backward_character(ed, f, n);
}

int newline_command(editor &ed, bool, int n) {
    if (view_mode(ed)) return rdonly_refusal(ed);
    if (n < 0) return STATUS_FAIL;
    // C-mode indentation applies only to a single newline off the header line; counts and the end
    // position take plain newlines.
    if (n == 1 && (ed.cur_buffer->modes & MODE_CMODE) &&
        ed.cur_window->dot_line != ed.cur_buffer->header_line)
        return insert_c_newline(ed);
    return insert_newlines(ed, n);
}

int newline_and_indent(editor &ed, bool, int n) {
    if (view_mode(ed)) return rdonly_refusal(ed);
    if (n < 0) return STATUS_FAIL;
    // With the dot inside the leading blanks, each step's new line keeps the
    // blanks after the dot and gains the whole indentation again: the text a
    // repeat count asks for grows with the square of the count, so it is bounded.
    long added = 0;
    while (n-- > 0) {
        const line *lp = ed.cur_window->dot_line;
        int width = 0;
        // Measures the leading blanks as a column. "\t   x" gives 8 then 11, so the new line gets
        // one tab and three spaces, and five characters are added to the total.
        for (int i = 0; i < lp->used(); i++) {
            char c = lp->text()[i];
            if (c == '\t')
                width = (width | 7) + 1;
            else if (c == ' ')
                width++;
            else
                break;
        }
        added += 1 + width / 8 + width % 8;
        if (added > REPEAT_TEXT_LIMIT) {
            message(ed, "Too much indentation for one command");
            return STATUS_FAIL;
        }
        if (insert_newline(ed) != STATUS_OK || linsert(ed, width / 8, '\t') != STATUS_OK ||
            linsert(ed, width % 8, ' ') != STATUS_OK)
            return STATUS_FAIL;
    }
    return STATUS_OK;
}

int insert_close_brace(editor &ed, int n) {
    // The brace is outdented only when it would be the first thing on the line. The target is one
    // column left of the dot, rounded down to a tab stop: dot at column 8 with soft tabs of 4
    // gives 7, which rounds to 4; with real tabs it gives 0.
    if (ed.cur_window->dot_offset == 0 || !only_blanks_before_dot(ed)) return linsert(ed, n, '}');
    int target = display_column(ed, ed.cur_window->dot_line, ed.cur_window->dot_offset) - 1;
    if (ed.soft_tab_size != 0)
        target -= target % ed.soft_tab_size;
    else
        target = (target / 8) * 8;
    delete_blanks_to_column(ed, target);
    return linsert(ed, n, '}');
}

int insert_hash(editor &ed) {
    if (ed.cur_window->dot_offset == 0 || !only_blanks_before_dot(ed)) return linsert(ed, 1, '#');
    // Deletes the blanks back to column 1. A leading tab goes entirely; with "  " before the dot,
    // one space stays.
    delete_blanks_to_column(ed, 1);
    return linsert(ed, 1, '#');
}

int delete_blank_lines(editor &ed, bool, int) {
    if (view_mode(ed)) return rdonly_refusal(ed);
    line *header = ed.cur_buffer->header_line;
    line *lp = ed.cur_window->dot_line;
    // At the end position the last line is used; an empty buffer has nothing to delete.
    if (lp == header) {
        if (header->prev() == header) return STATUS_OK;
        lp = header->prev();
    }
    // Inside a run of empty lines, go back to its first line. Each following empty line is one
    // line end, so deleting count characters from the start of the next line removes all but that
    // first line. Three empty lines leave one.
    if (lp->used() == 0)
        while (lp->prev() != header && lp->prev()->used() == 0)
            lp = lp->prev();
    long count = 0;
    for (line *p = lp->next(); p != header && p->used() == 0; p = p->next())
        count++;
    if (count == 0) return STATUS_OK;
    ed.cur_window->dot_line = lp->next();
    ed.cur_window->dot_offset = 0;
    return delete_chars(ed, count, false);
}

int transpose_characters(editor &ed, bool, int) {
    if (view_mode(ed)) return rdonly_refusal(ed);
    line *lp = ed.cur_window->dot_line;
    int d = ed.cur_window->dot_offset;
    // At the line end the last two cells are swapped. Dot at 0, or a line of one cell with the dot
    // at its end, fails.
    if (d == lp->used()) d = previous_cell(ed.utf8, lp->text(), d);
    if (d == 0) return STATUS_FAIL;
    // The cells before and at d change places.
    int start = previous_cell(ed.utf8, lp->text(), d);
    int end = next_cell(ed.utf8, lp->text(), lp->used(), d);
    // "abc" with the dot on 'b' gives start 0 and end 2, and is rewritten as "bac"; with the dot
    // at the end it becomes "acb".
    std::string swapped(lp->text() + d, static_cast<size_t>(end - d));
    swapped.append(lp->text() + start, static_cast<size_t>(d - start));
    return overwrite_text(ed, lp, start, swapped, WINDOW_EDIT);
}

// The editor starts no other program: the shell commands only say so.
int i_shell(editor &ed, bool, int) {
    message(ed, "[No shell in this editor]");
    return STATUS_FAIL;
}

int shell_command(editor &ed, bool, int) {
    message(ed, "[No shell in this editor]");
    return STATUS_FAIL;
}

} // namespace zelpa
