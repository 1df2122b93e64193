// Window commands: split, delete others, cycle, resize, scroll, the redraw
// commands, the pop-up window used by the buffer list, and refitting the
// windows when the terminal changes size.
#include "zelpa.h"

#include <algorithm>

namespace zelpa {

namespace {

window *previous_of(const editor &ed, window *wp) {
    window *prev = nullptr;
    for (window *w = ed.window_list; w != wp; w = w->next)
        prev = w;
    return prev;
}

window *last_window(const editor &ed) {
    window *wp = ed.window_list;
    while (wp->next)
        wp = wp->next;
    return wp;
}

void select_window(editor &ed, window *wp) {
    ed.cur_window = wp;
    ed.cur_buffer = wp->bufp;
    mark_all_mode_lines(ed);
}

void release_window(editor &ed, window *wp) {
    buffer *bp = wp->bufp;
    if (--bp->window_count == 0) {
        bp->dot_line = wp->dot_line;
        bp->dot_offset = wp->dot_offset;
        bp->mark_line = wp->mark_line;
        bp->mark_offset = wp->mark_offset;
    }
    window_destroy(ed, wp);
}

// The window next to ed.cur_window that gives or takes rows: below, or above for the last.
window *adjacent_window(const editor &ed) {
    return ed.cur_window->next ? ed.cur_window->next : previous_of(ed, ed.cur_window);
}

} // namespace

// Splitting needs at least 3 rows: the rows-1 text rows left after one row becomes the upper
// window's new mode line are shared as upper=(rows-1)/2 and lower=rest. For example, 10 rows give
// 4 above, a mode line, and 5 below.
int split_current_window(editor &ed, bool, int) {
    window *wp = ed.cur_window;
    if (wp->rows < 3) {
        message(ed, "Cannot split a %d line window", wp->rows);
        return STATUS_FAIL;
    }
    window *nw = window_create(ed);
    if (!nw) {
        message(ed, "Cannot allocate WINDOW block");
        return STATUS_FAIL;
    }
    buffer *bp = wp->bufp;
    bp->window_count++;
    nw->bufp = bp;
    nw->dot_line = wp->dot_line;
    nw->dot_offset = wp->dot_offset;
    nw->mark_line = wp->mark_line;
    nw->mark_offset = wp->mark_offset;
    int upper = (wp->rows - 1) / 2;
    int lower = wp->rows - 1 - upper;
    int d = 0;
    // d counts lines from the top line to the dot, capped at rows+1. Reaching the header line
    // first means the dot is not below the top, and it counts as far.
    for (line *lp = wp->top_line; lp != wp->dot_line && d <= wp->rows; lp = lp->next()) {
        if (lp == bp->header_line) {
            d = wp->rows + 1;
            break;
        }
        d++;
    }
    line *top = wp->top_line;
    // When the dot lies in the upper part, the current window stays on top and the new one goes
    // below. Otherwise the new one takes the upper part and wp moves down, so the dot stays in the
    // current window either way.
    if (d <= upper) {
        nw->next = wp->next;
        wp->next = nw;
        nw->top_row = wp->top_row + upper + 1;
        nw->rows = lower;
        wp->rows = upper;
        // A dot at d == upper would fall on the new mode line's row, so the shared top moves one
        // line on.
        if (d == upper) top = line_forward(top, bp, 1);
    } else {
        window *prev = previous_of(ed, wp);
        nw->next = wp;
        if (prev)
            prev->next = nw;
        else
            ed.window_list = nw;
        nw->top_row = wp->top_row;
        nw->rows = upper;
        wp->top_row += upper + 1;
        wp->rows = lower;
        // The lower window keeps the text that was on its screen rows: its top moves past the
        // upper+1 rows it lost.
        top = line_forward(top, bp, upper + 1);
    }
    wp->top_line = nw->top_line = top;
    wp->update_flags |= WINDOW_MODE | WINDOW_HARD;
    nw->update_flags |= WINDOW_MODE | WINDOW_HARD;
    return STATUS_OK;
}

int delete_other_windows(editor &ed, bool, int) {
    // next is taken before release_window, which destroys wp.
    window *wp = ed.window_list;
    while (wp) {
        window *next = wp->next;
        if (wp != ed.cur_window) release_window(ed, wp);
        wp = next;
    }
    window *cw = ed.cur_window;
    ed.window_list = cw;
    cw->next = nullptr;
    // Moving the top back by top_row lines keeps each shown line on the screen row it had. The one
    // window then fills every row above the message line at last_row, less its own mode line.
    cw->top_line = line_backward(cw->top_line, cw->bufp, cw->top_row);
    cw->top_row = 0;
    cw->rows = ed.term.last_row - 1;
    cw->update_flags |= WINDOW_MODE | WINDOW_HARD;
    return STATUS_OK;
}

int next_window(editor &ed, bool, int) {
    select_window(ed, ed.cur_window->next ? ed.cur_window->next : ed.window_list);
    return STATUS_OK;
}

int previous_window(editor &ed, bool, int) {
    window *prev = previous_of(ed, ed.cur_window);
    select_window(ed, prev ? prev : last_window(ed));
    return STATUS_OK;
}

// Rows come from adjacent_window, which must keep at least one. Below the current window, its top
// line moves on by n so its remaining text keeps its screen rows. Above it, the current window
// extends upward instead.
int grow_window(editor &ed, bool f, int n) {
    if (n < 0) return shrink_window(ed, f, -n);
    if (!ed.window_list->next) {
        message(ed, "Only one window");
        return STATUS_FAIL;
    }
    window *wp = ed.cur_window, *adj = adjacent_window(ed);
    if (adj->rows <= n) {
        message(ed, "Impossible change");
        return STATUS_FAIL;
    }
    if (adj == wp->next) {
        adj->top_line = line_forward(adj->top_line, adj->bufp, n);
        adj->top_row += n;
    } else {
        wp->top_line = line_backward(wp->top_line, wp->bufp, n);
        wp->top_row -= n;
    }
    wp->rows += n;
    adj->rows -= n;
    wp->update_flags |= WINDOW_MODE | WINDOW_HARD;
    adj->update_flags |= WINDOW_MODE | WINDOW_HARD;
    return STATUS_OK;
}

// The reverse of grow_window: the current window must keep at least one row, and the window that
// gains extends toward it.
int shrink_window(editor &ed, bool f, int n) {
    if (n < 0) return grow_window(ed, f, -n);
    if (!ed.window_list->next) {
        message(ed, "Only one window");
        return STATUS_FAIL;
    }
    window *wp = ed.cur_window, *adj = adjacent_window(ed);
    if (wp->rows <= n) {
        message(ed, "Impossible change");
        return STATUS_FAIL;
    }
    if (adj == wp->next) {
        adj->top_line = line_backward(adj->top_line, adj->bufp, n);
        adj->top_row -= n;
    } else {
        wp->top_line = line_forward(wp->top_line, wp->bufp, n);
        wp->top_row += n;
    }
    wp->rows -= n;
    adj->rows += n;
    wp->update_flags |= WINDOW_MODE | WINDOW_HARD;
    adj->update_flags |= WINDOW_MODE | WINDOW_HARD;
    return STATUS_OK;
}

// A positive n moves the top line back. If the dot leaves the window, it goes to the line about
// mid-window, at offset 0.
int move_window_up(editor &ed, bool, int n) {
    window *wp = ed.cur_window;
    if (n > 0)
        wp->top_line = line_backward(wp->top_line, wp->bufp, n);
    else
        wp->top_line = line_forward(wp->top_line, wp->bufp, -static_cast<long>(n));
    wp->update_flags |= WINDOW_HARD;
    if (!dot_visible(wp)) {
        wp->dot_line = line_forward(wp->top_line, wp->bufp, wp->rows / 2);
        wp->dot_offset = 0;
    }
    return STATUS_OK;
}

int move_window_down(editor &ed, bool f, int n) {
    return move_window_up(ed, f, -n);
}

// With one window the next window is the current one, so it scrolls itself. previous_page's status
// is not returned, only that of moving back.
int scroll_next_up(editor &ed, bool f, int n) {
    next_window(ed, false, 1);
    previous_page(ed, f, n);
    return previous_window(ed, false, 1);
}

int scroll_next_down(editor &ed, bool f, int n) {
    next_window(ed, false, 1);
    next_page(ed, f, n);
    return previous_window(ed, false, 1);
}

int redraw_display(editor &ed, bool f, int n) {
    // force_row is the reframe hint: the row when an argument is given, else 0 (middle).
    ed.cur_window->force_row = f ? n : 0;
    ed.cur_window->update_flags |= WINDOW_FORCE;
    return STATUS_OK;
}

int clear_and_redraw(editor &ed, bool f, int) {
    // With an argument it only reframes; without one the whole screen is cleared and repainted.
    if (f) {
        ed.cur_window->force_row = 0;
        ed.cur_window->update_flags |= WINDOW_FORCE;
    } else {
        ed.screen.garbled = true;
    }
    return STATUS_OK;
}

window *popup_window(editor &ed) {
    // With one window, it is split first (split_current_window places the new window by where the
    // dot lies). It returns the first window other than the current one.
    if (!ed.window_list->next && split_current_window(ed, false, 0) != STATUS_OK) return nullptr;
    for (window *wp = ed.window_list; wp; wp = wp->next)
        if (wp != ed.cur_window) return wp;
    return nullptr;
}

void windows_fit_screen(editor &ed) {
    if (!ed.window_list) return;
    int available = ed.term.last_row;
    int count = 0, used = 0;
    for (window *wp = ed.window_list; wp; wp = wp->next) {
        count++;
        used += wp->rows + 1;
    }
    // Each window needs one text row plus its mode line. When 2*count exceeds the rows, no fit
    // exists and one window is kept. Otherwise shrinking each window to one row always frees
    // enough.
    if (2 * count > available) {
        delete_other_windows(ed, false, 1);
        return;
    }
    int delta = available - used;
    if (delta > 0) {
        // Growing: for example, 3 windows of 10, 5 and 5 rows use 23 rows. If last_row is 24, the
        // last window gains the spare one.
        last_window(ed)->rows += delta;
    } else {
        // Rows are taken from the bottom windows first, each keeping one.
        for (int i = count - 1; i >= 0 && delta < 0; i--) {
            // The list links only forward, so each window from the bottom is found by walking from
            // the head. Example: used 24 and available 20 give delta -4, all taken from a last
            // window of 5 rows.
            window *wp = ed.window_list;
            for (int k = 0; k < i; k++)
                wp = wp->next;
            int take = std::min(-delta, wp->rows - 1);
            wp->rows -= take;
            delta += take;
        }
    }
    int row = 0;
    // Top rows are recomputed top to bottom from the new row counts, each window followed by its
    // mode line.
    for (window *wp = ed.window_list; wp; wp = wp->next) {
        wp->top_row = row;
        row += wp->rows + 1;
        wp->update_flags |= WINDOW_MODE | WINDOW_HARD;
    }
}

} // namespace zelpa
