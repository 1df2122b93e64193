// Keyboard codes and the screen: key decoding, the two-screen redisplay with
// mode lines, and the message line with its questions and keyboard replies.
// Output goes through the terminal operations of terminal.cpp.
#include "zelpa.h"

#include <algorithm>
#include <cstdarg>

namespace zelpa {

namespace {

// ---- virtual screen ----

void vtmove(screen_state &s, int row, int col) {
    s.vtrow = row;
    s.vtcol = col;
}

void vtputc(editor &ed, int c) {
    screen_state &s = ed.screen;
    int columns = ed.term.columns;
    std::string &row = s.vscreen[static_cast<size_t>(s.vtrow)].text;
    if (s.vtcol >= columns) {
        row[static_cast<size_t>(columns - 1)] = '$';
        s.vtcol = (s.vtcol + 8) & ~7;
    } else if (c == '\t') {
        do
            vtputc(ed, ' ');
        while (((s.vtcol + s.tab_shift) & 7) != 0 && s.vtcol < columns);
    } else if (c < 0x20 || c == 0x7F) {
        vtputc(ed, '^');
        vtputc(ed, c ^ 0x40);
    } else {
        if (s.vtcol >= 0) row[static_cast<size_t>(s.vtcol)] = static_cast<char>(c);
        s.vtcol++;
    }
}

void vteeol(editor &ed) {
    screen_state &s = ed.screen;
    std::string &row = s.vscreen[static_cast<size_t>(s.vtrow)].text;
    for (int col = std::max(s.vtcol, 0); col < ed.term.columns; col++)
        row[static_cast<size_t>(col)] = ' ';
    s.vtcol = std::max(s.vtcol, ed.term.columns);
}

// The text of a line from the virtual cursor on, then blanks to the end of the row.
void vtline(editor &ed, const line *lp) {
    screen_state &s = ed.screen;
    const unsigned char *text = reinterpret_cast<const unsigned char *>(lp->text());
    for (int i = 0; i < lp->used; i++) {
        if (s.vtcol >= ed.term.columns) {
            s.vscreen[static_cast<size_t>(s.vtrow)].text[static_cast<size_t>(ed.term.columns - 1)] =
                '$';
            break;
        }
        vtputc(ed, text[i]);
    }
    vteeol(ed);
}

void vtputs(editor &ed, const std::string &text) {
    for (unsigned char c : text)
        vtputc(ed, c);
}

void build_mode_line(editor &ed, window *wp) {
    screen_state &s = ed.screen;
    int row = wp->top_row + wp->rows;
    s.vscreen[static_cast<size_t>(row)].flags |= ROW_CHANGED;
    char fill = wp == ed.cur_window ? '=' : ' ';
    buffer *bp = wp->bufp;
    vtmove(s, row, 0);
    s.tab_shift = 0;
    vtputc(ed, fill);
    vtputc(ed, (bp->buffer_flags & BUFFER_CHANGED) ? '*' : fill);
    std::string modes;
    for (int i = 0; i < MODE_COUNT; i++) {
        if (!(bp->modes & (1u << i))) continue;
        if (!modes.empty()) modes += ' ';
        modes += mode_names[i];
    }
    vtputs(ed, " Drovin 3.6 (" + modes + ") ");
    vtputc(ed, fill);
    vtputc(ed, fill);
    vtputs(ed, " " + bp->buffer_name + " ");
    vtputc(ed, fill);
    vtputc(ed, fill);
    if (!bp->file_name.empty()) vtputs(ed, " File: " + bp->file_name + " ");
    while (s.vtcol < ed.term.columns)
        vtputc(ed, fill);
}

int lines_between(const line *from, const line *to) {
    int n = 0;
    for (const line *lp = from; lp != to; lp = lp->next)
        n++;
    return n;
}

void reframe(window *wp) {
    int i;
    if (wp->force_row > 0)
        i = std::min(wp->force_row - 1, wp->rows - 1);
    else if (wp->force_row < 0)
        i = std::max(wp->rows + wp->force_row, 0);
    else
        i = wp->rows / 2;
    line *lp = wp->dot_line;
    for (int k = 0; k < i && lp->prev != wp->bufp->header_line; k++)
        lp = lp->prev;
    wp->top_line = lp;
    wp->update_flags |= WINDOW_HARD;
}

void build_text_row(editor &ed, window *wp, int row, const line *lp) {
    ed.screen.vscreen[static_cast<size_t>(row)].flags |= ROW_CHANGED;
    vtmove(ed.screen, row, 0);
    ed.screen.tab_shift = 0;
    if (lp != wp->bufp->header_line)
        vtline(ed, lp);
    else
        vteeol(ed);
}

void update_window(editor &ed, window *wp) {
    if ((wp->update_flags & WINDOW_FORCE) || !dot_visible(wp)) reframe(wp);
    unsigned flags = wp->update_flags & ~WINDOW_MODE;
    if (flags == WINDOW_EDIT) {
        build_text_row(ed, wp, wp->top_row + lines_between(wp->top_line, wp->dot_line),
                       wp->dot_line);
    } else if (flags & (WINDOW_EDIT | WINDOW_HARD)) {
        line *lp = wp->top_line;
        for (int i = 0; i < wp->rows; i++) {
            build_text_row(ed, wp, wp->top_row + i, lp);
            if (lp != wp->bufp->header_line) lp = lp->next;
        }
    }
    if (wp->update_flags & WINDOW_MODE) build_mode_line(ed, wp);
    wp->update_flags = 0;
    wp->force_row = 0;
}

void update_row(editor &ed, int r) {
    terminal &t = ed.term;
    video_row &v = ed.screen.vscreen[static_cast<size_t>(r)];
    video_row &p = ed.screen.pscreen[static_cast<size_t>(r)];
    int columns = t.columns;
    if ((v.flags & ROW_WANT_REVERSE) || (p.flags & ROW_REVERSE)) {
        bool want = v.flags & ROW_WANT_REVERSE;
        term_move(t, r, 0);
        term_set_reverse(t, want);
        for (int i = 0; i < columns; i++)
            term_put_char(t, static_cast<unsigned char>(v.text[static_cast<size_t>(i)]));
        p.text = v.text;
        term_set_reverse(t, false);
        v.flags &= ~ROW_CHANGED;
        if (want)
            p.flags |= ROW_REVERSE;
        else
            p.flags &= ~ROW_REVERSE;
        return;
    }
    v.flags &= ~ROW_CHANGED;
    int first = 0;
    while (first < columns &&
           v.text[static_cast<size_t>(first)] == p.text[static_cast<size_t>(first)])
        first++;
    if (first == columns) return;
    int end = columns;
    bool nonblank = false;
    while (end > first &&
           v.text[static_cast<size_t>(end - 1)] == p.text[static_cast<size_t>(end - 1)]) {
        if (v.text[static_cast<size_t>(end - 1)] != ' ') nonblank = true;
        end--;
    }
    int written_end = end;
    if (!nonblank) {
        int k = end;
        while (k > first && v.text[static_cast<size_t>(k - 1)] == ' ')
            k--;
        if (end - k > 3) written_end = k;
    }
    term_move(t, r, first);
    for (int i = first; i < written_end; i++) {
        term_put_char(t, static_cast<unsigned char>(v.text[static_cast<size_t>(i)]));
        p.text[static_cast<size_t>(i)] = v.text[static_cast<size_t>(i)];
    }
    if (written_end < end) {
        term_erase_to_end_of_line(t);
        for (int i = written_end; i < end; i++)
            p.text[static_cast<size_t>(i)] = v.text[static_cast<size_t>(i)];
    }
}

// The next byte of the keyboard stream; a resize repaints and reads on, and
// a terminal that closed ends the editor.
int read_stream(editor &ed) {
    terminal &t = ed.term;
    for (;;) {
        int c = t.con->read_byte(t);
        if (c == CONSOLE_EOF) editor_hang_up(ed);
        if (c != CONSOLE_RESIZED) return c;
        int rows, columns;
        t.con->size(t, rows, columns);
        int old_last = t.last_row, saved_row = t.row, saved_col = t.col;
        std::string shown = t.message_mirror;
        screen_resize(ed, rows, columns);
        redisplay(ed);
        if (!shown.empty()) {
            term_move(t, t.last_row, 0);
            term_put_text(t, shown);
            ed.screen.message_present = true;
        }
        if (saved_row == old_last) term_move(t, t.last_row, saved_col);
        term_flush(t);
    }
}

void show_message(editor &ed, const std::string &text) {
    terminal &t = ed.term;
    term_move(t, t.last_row, 0);
    term_put_text(t, text);
    term_erase_to_end_of_line(t);
    term_flush(t);
    ed.screen.message_present = true;
}

void append_number(std::string &out, long value, unsigned base) {
    constexpr char digits[] = "0123456789ABCDEF";
    unsigned long magnitude =
        value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    if (value < 0) out += '-';
    char buf[32];
    int n = 0;
    do {
        buf[n++] = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude);
    while (n)
        out += buf[--n];
}

// Erases the echo of one reply character: control characters take two
// columns, a line feed four (<NL>).
void rubout(terminal &t, char c) {
    term_put_text(t, "\b \b");
    if (c == '\n')
        term_put_text(t, "\b \b\b\b  \b\b");
    else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        term_put_text(t, "\b \b");
}

void echo_reply_char(terminal &t, char c) {
    if (c == '\n') {
        term_put_text(t, "<NL>");
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        term_put_char(t, '^');
        term_put_char(t, c ^ 0x40);
    } else {
        term_put_char(t, static_cast<unsigned char>(c));
    }
}

} // namespace

// ---- key codes ----

int get_char(editor &ed) {
    int c = read_stream(ed);
    if (c != 0x1B) return c;
    int c2 = read_stream(ed);
    if (c2 == 0x1B) return 0x1B;
    if (c2 != '[') return c2;
    int c3 = read_stream(ed);
    if (c3 >= 'A' && c3 <= 'D') return KEY_SPEC | c3;
    return c3;
}

int get_key(editor &ed) {
    int c = get_char(ed);
    if (c == 0x1B) return get_prefixed_key(ed) | KEY_META;
    int low = c & 0xFF;
    if (low < 0x20 || low == 0x7F) return (c + 0x40) | KEY_CTRL;
    return c;
}

int get_prefixed_key(editor &ed) {
    int c = get_char(ed) & 0xFF;
    if (c < 0x20 || c == 0x7F) return (c + 0x40) | KEY_CTRL;
    if (c >= 'a' && c <= 'z') c -= 0x20;
    return c;
}

// ---- screens and redisplay ----

bool screen_init(editor &ed, int rows, int columns) {
    terminal &t = ed.term;
    screen_state &s = ed.screen;
    rows = std::max(rows, 3);
    columns = std::max(columns, 16);
    t.last_row = rows - 1;
    t.columns = columns;
    video_row blank;
    blank.text.assign(static_cast<size_t>(columns), ' ');
    s.vscreen.assign(static_cast<size_t>(t.last_row), blank);
    s.pscreen.assign(static_cast<size_t>(t.last_row), blank);
    s.garbled = true;
    s.message_present = false;
    t.message_mirror.clear();
    t.out.clear();
    term_reset_tracking(t);
    return true;
}

void screen_resize(editor &ed, int rows, int columns) {
    screen_init(ed, rows, columns);
    windows_fit_screen(ed);
    for (window *wp = ed.window_list; wp; wp = wp->next)
        wp->update_flags |= WINDOW_HARD | WINDOW_MODE;
}

bool dot_visible(const window *wp) {
    const line *lp = wp->top_line;
    for (int i = 0; i < wp->rows; i++) {
        if (lp == wp->dot_line) return true;
        if (lp == wp->bufp->header_line) return false;
        lp = lp->next;
    }
    return false;
}

const std::string &physical_row(const editor &ed, int row) {
    return ed.screen.pscreen[static_cast<size_t>(row)].text;
}

int display_column(const line *lp, int offset) {
    int col = 0;
    const unsigned char *text = reinterpret_cast<const unsigned char *>(lp->text());
    for (int i = 0; i < offset; i++) {
        unsigned char c = text[i];
        if (c == '\t')
            col |= 7, col++;
        else if (c < 0x20 || c == 0x7F)
            col += 2;
        else
            col++;
    }
    return col;
}

void redisplay(editor &ed) {
    terminal &t = ed.term;
    screen_state &s = ed.screen;
    for (video_row &row : s.vscreen)
        row.flags &= ~ROW_WANT_REVERSE;
    for (window *wp = ed.window_list; wp; wp = wp->next)
        s.vscreen[static_cast<size_t>(wp->top_row + wp->rows)].flags |= ROW_WANT_REVERSE;
    for (window *wp = ed.window_list; wp; wp = wp->next)
        if (wp->update_flags || (wp == ed.cur_window && !dot_visible(wp))) update_window(ed, wp);

    window *cw = ed.cur_window;
    s.cursor_row = cw->top_row + lines_between(cw->top_line, cw->dot_line);
    s.cursor_col = display_column(cw->dot_line, cw->dot_offset);
    bool shifted = s.cursor_col >= t.columns - 1;
    s.line_shift = 0;
    if (shifted) {
        int col = s.cursor_col;
        s.line_shift = col - (((col - t.columns) % t.scroll_step) + t.margin) + 1;
        video_row &row = s.vscreen[static_cast<size_t>(s.cursor_row)];
        row.flags |= ROW_EXTENDED | ROW_CHANGED;
        vtmove(s, s.cursor_row, -s.line_shift);
        s.tab_shift = s.line_shift;
        if (cw->dot_line != cw->bufp->header_line)
            vtline(ed, cw->dot_line);
        else
            vteeol(ed);
        s.tab_shift = 0;
        row.text[0] = '$';
    }
    for (window *wp = ed.window_list; wp; wp = wp->next) {
        line *lp = wp->top_line;
        for (int i = 0; i < wp->rows; i++) {
            int r = wp->top_row + i;
            video_row &row = s.vscreen[static_cast<size_t>(r)];
            if (row.flags & ROW_EXTENDED) {
                row.flags |= ROW_CHANGED;
                if (!(wp == cw && r == s.cursor_row && shifted)) {
                    build_text_row(ed, wp, r, lp);
                    row.flags &= ~ROW_EXTENDED;
                }
            }
            if (lp != wp->bufp->header_line) lp = lp->next;
        }
    }
    if (s.garbled) {
        for (size_t r = 0; r < s.vscreen.size(); r++) {
            s.vscreen[r].flags |= ROW_CHANGED;
            s.pscreen[r].text.assign(static_cast<size_t>(t.columns), ' ');
            s.pscreen[r].flags &= ~ROW_REVERSE;
        }
        term_move(t, 0, 0);
        term_erase_to_end_of_page(t);
        s.garbled = false;
        s.message_present = false;
    }
    for (int r = 0; r < t.last_row; r++) {
        video_row &v = s.vscreen[static_cast<size_t>(r)];
        bool want = v.flags & ROW_WANT_REVERSE,
             is = s.pscreen[static_cast<size_t>(r)].flags & ROW_REVERSE;
        if ((v.flags & ROW_CHANGED) || want != is) update_row(ed, r);
    }
    term_move(t, s.cursor_row, s.cursor_col - s.line_shift);
    term_flush(t);
}

void mark_all_mode_lines(editor &ed) {
    for (window *wp = ed.window_list; wp; wp = wp->next)
        wp->update_flags |= WINDOW_MODE;
}

void mark_buffer_mode_lines(editor &ed, const buffer *bp) {
    for (window *wp = ed.window_list; wp; wp = wp->next)
        if (wp->bufp == bp) wp->update_flags |= WINDOW_MODE;
}

// ---- message line ----

void message(editor &ed, const char *format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    for (const char *p = format; *p; p++) {
        if (*p != '%') {
            text += *p;
            continue;
        }
        char conv = *++p;
        if (conv == 0) break;
        switch (conv) {
        case 'd': append_number(text, va_arg(args, int), 10); break;
        case 'o': append_number(text, va_arg(args, int), 8); break;
        case 'x': append_number(text, va_arg(args, int), 16); break;
        case 'D': append_number(text, va_arg(args, long), 10); break;
        case 's': text += va_arg(args, const char *); break;
        default: text += conv; break;
        }
    }
    va_end(args);
    show_message(ed, text);
}

void erase_message(editor &ed) {
    terminal &t = ed.term;
    term_move(t, t.last_row, 0);
    term_erase_to_end_of_line(t);
    term_flush(t);
    ed.screen.message_present = false;
}

int ask_yes_no(editor &ed, const std::string &prompt) {
    std::string text = (prompt + " [y/n]? ").substr(0, 79);
    for (;;) {
        show_message(ed, text);
        int c = get_char(ed);
        if (c == 0x07) return STATUS_ABORT;
        if (c == 'y' || c == 'Y') return STATUS_OK;
        if (c == 'n' || c == 'N') return STATUS_FAIL;
    }
}

int reply_until(editor &ed, const std::string &prompt, std::string &out, size_t size, int end) {
    terminal &t = ed.term;
    out.clear();
    message(ed, prompt.c_str());
    for (;;) {
        int c = get_char(ed);
        if (c == '\r') c = '\n';
        if (c == end) {
            term_put_char(t, '\r');
            term_flush(t);
            return out.empty() ? STATUS_FAIL : STATUS_OK;
        }
        if (c == 0x07) {
            term_put_text(t, "^G");
            abort_command(ed, false, 0);
            term_flush(t);
            return STATUS_ABORT;
        }
        if (c == 0x7F || c == '\b') {
            if (!out.empty()) {
                rubout(t, out.back());
                out.pop_back();
            }
        } else if (c == 0x15) {
            while (!out.empty()) {
                rubout(t, out.back());
                out.pop_back();
            }
        } else if (c > 0 && c <= 0xFF && out.size() + 1 < size) {
            out += static_cast<char>(c);
            echo_reply_char(t, static_cast<char>(c));
        }
        term_flush(t);
    }
}

} // namespace zelpa
