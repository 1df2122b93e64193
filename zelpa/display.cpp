// Keyboard codes and the screen: key decoding, the two-screen redisplay with
// mode lines, and the message line with its questions and keyboard replies.
// Output goes through the terminal operations of terminal.cpp.
#include "zelpa.h"

#include <algorithm>
#include <cstdarg>
#include <new>

namespace zelpa {

namespace {

// ---- virtual screen ----

void vtmove(screen_state &s, int row, int col) {
    s.vtrow = row;
    s.vtcol = col;
}

// Puts one cell's worth of text at the virtual cursor: a glyph of width 1 or
// 2 (a wide character fills the next cell with an empty continuation), or of
// width 0, which joins the cell before it.
void vtput(editor &ed, const std::string &g, int width) {
    screen_state &s = ed.screen;
    int columns = ed.term.columns;
    std::vector<std::string> &row = s.vscreen[static_cast<size_t>(s.vtrow)].cells;
    if (width == 0) {
        int at = std::min(s.vtcol, columns) - 1;
        while (at >= 0 && row[static_cast<size_t>(at)].empty())
            at--;
        if (at >= 0) row[static_cast<size_t>(at)] += g;
        return;
    }
    if (s.vtcol >= columns || s.vtcol + width > columns) {
        // The line goes on past the row (or a wide character does not fit).
        row[static_cast<size_t>(columns - 1)] = "$";
        s.vtcol = s.vtcol >= columns ? (s.vtcol + 8) & ~7 : s.vtcol + width;
        return;
    }
    for (int k = 0; k < width; k++) {
        int col = s.vtcol + k;
        if (col < 0) continue;
        // The right half of a wide character whose left half is hidden shows blank.
        if (k == 0)
            row[static_cast<size_t>(col)] = g;
        else
            row[static_cast<size_t>(col)] = s.vtcol < 0 ? " " : "";
    }
    s.vtcol += width;
}

void vtputc(editor &ed, int c) {
    screen_state &s = ed.screen;
    if (c == '\t') {
        do
            vtputc(ed, ' ');
        while (((s.vtcol + s.tab_shift) & 7) != 0 && s.vtcol < ed.term.columns);
    } else if (c < 0x20 || c == 0x7F) {
        vtputc(ed, '^');
        vtputc(ed, c ^ 0x40);
    } else {
        vtput(ed, std::string(1, static_cast<char>(c)), 1);
    }
}

void vteeol(editor &ed) {
    screen_state &s = ed.screen;
    std::vector<std::string> &row = s.vscreen[static_cast<size_t>(s.vtrow)].cells;
    for (int col = std::max(s.vtcol, 0); col < ed.term.columns; col++)
        row[static_cast<size_t>(col)] = " ";
    s.vtcol = std::max(s.vtcol, ed.term.columns);
}

// Text from the virtual cursor on, character by character; escapes such as
// ^A and <E9> take one cell per byte of the escape.
void vttext(editor &ed, const char *text, int used) {
    screen_state &s = ed.screen;
    int columns = ed.term.columns;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    bool after_base = false;
    for (int i = 0; i < used;) {
        if (s.vtcol >= columns) {
            s.vscreen[static_cast<size_t>(s.vtrow)].cells[static_cast<size_t>(columns - 1)] = "$";
            break;
        }
        unsigned char c = p[i];
        if (s.vtcol < 0 && c >= 0x20 && c < 0x7F) {
            // Printable ASCII left of the row (a line scrolled sideways) is only counted.
            int skip = std::min(-s.vtcol, used - i);
            int run = 0;
            while (run < skip && p[i + run] >= 0x20 && p[i + run] < 0x7F)
                run++;
            s.vtcol += run;
            i += run;
            after_base = true;
            continue;
        }
        if (s.vtcol < 0) {
            // A character wholly left of the row is only counted: a long
            // line scrolled far sideways costs a few steps per character.
            int width, length = 1;
            bool printable;
            if (c < 0x80 || !ed.utf8) {
                printable = c >= 0x20 && c != 0x7F;
                width = c == '\t' ? 8 - ((s.vtcol + s.tab_shift) & 7) : printable ? 1 : 2;
            } else {
                char_info ci = decode_char(true, text + i, static_cast<size_t>(used - i));
                width = glyph_width(true, ci, after_base, printable);
                length = ci.length;
            }
            if (s.vtcol + width <= 0) {
                s.vtcol += width;
                i += length;
                after_base = printable;
                continue;
            }
        }
        if (c < 0x80 || !ed.utf8) {
            vtputc(ed, c);
            after_base = c >= 0x20 && c != 0x7F;
            i++;
            continue;
        }
        char_info ci = decode_char(true, text + i, static_cast<size_t>(used - i));
        glyph g = glyph_of(true, text + i, ci, after_base);
        if (g.printable)
            vtput(ed, g.text, g.width);
        else
            for (char e : g.text)
                vtputc(ed, static_cast<unsigned char>(e));
        after_base = g.printable;
        i += ci.length;
    }
}

// The text of a line from the virtual cursor on, then blanks to the end of the row.
void vtline(editor &ed, const line *lp) {
    vttext(ed, lp->text(), lp->used());
    vteeol(ed);
}

void vtputs(editor &ed, const std::string &text) {
    vttext(ed, text.data(), static_cast<int>(text.size()));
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
    for (const line *lp = from; lp != to; lp = lp->next())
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
    for (int k = 0; k < i && lp->prev() != wp->bufp->header_line; k++)
        lp = lp->prev();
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
            if (lp != wp->bufp->header_line) lp = lp->next();
        }
    }
    if (wp->update_flags & WINDOW_MODE) build_mode_line(ed, wp);
    wp->update_flags = 0;
    wp->force_row = 0;
}

// Columns the cell at i takes: 2 when a continuation follows it.
int cell_width(const std::vector<std::string> &cells, size_t i) {
    return i + 1 < cells.size() && cells[i + 1].empty() ? 2 : 1;
}

void write_cells(terminal &t, const std::vector<std::string> &cells, int from, int to) {
    for (int i = from; i < to; i++) {
        const std::string &c = cells[static_cast<size_t>(i)];
        if (!c.empty()) term_put_glyph(t, c, cell_width(cells, static_cast<size_t>(i)));
    }
}

void update_row(editor &ed, int r) {
    terminal &t = ed.term;
    video_row &v = ed.screen.vscreen[static_cast<size_t>(r)];
    video_row &p = ed.screen.pscreen[static_cast<size_t>(r)];
    const std::vector<std::string> &vc = v.cells;
    std::vector<std::string> &pc = p.cells;
    int columns = t.columns;
    if ((v.flags & ROW_WANT_REVERSE) || (p.flags & ROW_REVERSE)) {
        bool want = v.flags & ROW_WANT_REVERSE;
        term_move(t, r, 0);
        term_set_reverse(t, want);
        write_cells(t, vc, 0, columns);
        pc = vc;
        term_set_reverse(t, false);
        v.flags &= ~ROW_CHANGED;
        if (want)
            p.flags |= ROW_REVERSE;
        else
            p.flags &= ~ROW_REVERSE;
        return;
    }
    v.flags &= ~ROW_CHANGED;
    auto at = [](const std::vector<std::string> &cells, int i) -> const std::string & {
        return cells[static_cast<size_t>(i)];
    };
    int first = 0;
    while (first < columns && at(vc, first) == at(pc, first))
        first++;
    if (first == columns) return;
    // A change never starts or ends inside a wide character.
    while (first > 0 && (at(vc, first).empty() || at(pc, first).empty()))
        first--;
    int end = columns;
    bool nonblank = false;
    while (end > first && at(vc, end - 1) == at(pc, end - 1)) {
        if (at(vc, end - 1) != " ") nonblank = true;
        end--;
    }
    while (end < columns && at(vc, end).empty())
        end++;
    int written_end = end;
    if (!nonblank) {
        int k = end;
        while (k > first && at(vc, k - 1) == " ")
            k--;
        if (end - k > 3) written_end = k;
    }
    term_move(t, r, first);
    write_cells(t, vc, first, written_end);
    for (int i = first; i < written_end; i++)
        pc[static_cast<size_t>(i)] = at(vc, i);
    if (written_end < end) {
        term_erase_to_end_of_line(t);
        for (int i = written_end; i < end; i++)
            pc[static_cast<size_t>(i)] = at(vc, i);
    }
}

// The next byte of the keyboard stream; a resize repaints and reads on, and
// a terminal that closed ends the editor.
int read_stream(editor &ed) {
    terminal &t = ed.term;
    if (!t.unread.empty()) {
        int c = static_cast<unsigned char>(t.unread[0]);
        t.unread.erase(0, 1);
        return c;
    }
    for (;;) {
        int c = t.con->read_byte(t);
        if (c == CONSOLE_EOF) editor_hang_up(ed);
        if (c != CONSOLE_RESIZED) return c;
        int rows, columns;
        t.con->size(t, rows, columns);
        int old_last = t.last_row, saved_row = t.row, saved_col = t.col;
        std::vector<std::string> shown = t.message_mirror;
        bool fitted = screen_resize(ed, rows, columns);
        redisplay(ed);
        // A prompt or message on the line stays; on a free line the
        // editor says what it could not give the new size.
        if (!shown.empty()) {
            term_move(t, t.last_row, 0);
            write_cells(t, shown, 0, static_cast<int>(shown.size()));
            ed.screen.message_present = true;
        } else if (!fitted) {
            message(ed, "[Insufficient memory: the screen keeps its size]");
        } else {
            screen_size_message(ed);
        }
        if (saved_row == old_last) term_move(t, t.last_row, saved_col);
        term_flush(t);
    }
}

// Text on the terminal at its cursor, each character as it shows on the
// screen (control characters as ^X); only the bell goes out as it is.
void put_text(editor &ed, const std::string &text) {
    terminal &t = ed.term;
    bool after_base = false;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == 0x07) {
            term_put_char(t, 0x07);
            i++;
            continue;
        }
        char_info c = decode_char(ed.utf8, text.data() + i, text.size() - i);
        glyph g = glyph_of(ed.utf8, text.data() + i, c, after_base);
        if (g.printable)
            term_put_glyph(t, g.text, g.width);
        else
            term_put_text(t, g.text);
        after_base = g.printable;
        i += static_cast<size_t>(c.length);
    }
}

void show_message(editor &ed, const std::string &text) {
    terminal &t = ed.term;
    term_move(t, t.last_row, 0);
    put_text(ed, text);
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

// Erases the echo of a reply character `width` columns wide.
void rubout(terminal &t, int width) {
    for (int i = 0; i < width; i++)
        term_put_text(t, "\b \b");
}

// The columns the echo of a reply character takes: a line feed shows as <NL>.
int echo_width(const editor &ed, const std::string &c) {
    return c == "\n" ? 4 : text_width(ed.utf8, c);
}

void echo_reply_char(editor &ed, const std::string &c) {
    if (c == "\n")
        term_put_text(ed.term, "<NL>");
    else
        put_text(ed, c);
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
    if (c3 == '<') return KEY_PASTE;
    if (c3 == '^') return KEY_SPEC | KEY_CTRL | read_stream(ed); // with Ctrl
    if ((c3 >= 'A' && c3 <= 'D') || c3 == 'H' || c3 == 'F' || c3 == '2' || c3 == '3' || c3 == '5' ||
        c3 == '6' || (c3 >= 'P' && c3 <= 'S'))
        return KEY_SPEC | c3;
    return c3;
}

std::string read_paste(editor &ed) {
    std::string text;
    for (;;) {
        int c = read_stream(ed);
        if (c != 0x1B) {
            text += static_cast<char>(c);
            continue;
        }
        int c2 = read_stream(ed);
        if (c2 == 0x1B) { // an ESC of the text
            text += '\x1b';
            continue;
        }
        int c3 = read_stream(ed);
        if (c2 == '[' && c3 == '>') return text;
        text += '\x1b';
        text += static_cast<char>(c2);
        text += static_cast<char>(c3);
    }
}

std::string read_character(editor &ed, int first) {
    std::string ch(1, static_cast<char>(first));
    int length = ed.utf8 ? utf8_sequence_length(static_cast<unsigned char>(first)) : 1;
    while (static_cast<int>(ch.size()) < length) {
        int c = read_stream(ed);
        if ((c & 0xC0) != 0x80) { // not a continuation byte: it is the next key
            ed.term.unread.insert(ed.term.unread.begin(), static_cast<char>(c));
            break;
        }
        ch += static_cast<char>(c);
    }
    // Bytes that do not form a character arrive one by one.
    if (ch.size() > 1 && !decode_char(true, ch.data(), ch.size()).valid) {
        ed.term.unread.insert(0, ch, 1);
        ch.resize(1);
    }
    return ch;
}

namespace {

// The key code of a typed character beyond ASCII: a byte that is no
// character stands for itself.
int character_key(editor &ed, int first) {
    std::string ch = read_character(ed, first);
    char_info c = decode_char(ed.utf8, ch.data(), ch.size());
    return c.length > 1 ? key_of_character(c.code) : first;
}

bool starts_character(const editor &ed, int c) {
    return ed.utf8 && c >= 0xC2 && c <= 0xF4;
}

} // namespace

// DEL (what the Backspace key sends) keeps its own code, so that both it and
// ^H reach their bindings.
int get_key(editor &ed) {
    int c = get_char(ed);
    if (c == 0x1B) return get_prefixed_key(ed) | KEY_META;
    if (c & KEY_SPEC) return c;
    if (starts_character(ed, c)) return character_key(ed, c);
    if (c < 0x20) return (c + 0x40) | KEY_CTRL;
    return c;
}

// A keypad key after ESC or ^X stays a keypad key: Alt with an arrow, as a
// terminal sends it, is not ESC and a letter.
int get_prefixed_key(editor &ed) {
    int c = get_char(ed);
    if (c & KEY_SPEC) return c;
    if (starts_character(ed, c)) return character_key(ed, c);
    if (c < 0x20) return (c + 0x40) | KEY_CTRL;
    if (c >= 'a' && c <= 'z') c -= 0x20;
    return c;
}

// ---- screens and redisplay ----

bool screen_init(editor &ed, int rows, int columns) {
    terminal &t = ed.term;
    screen_state &s = ed.screen;
    int reported_rows = rows, reported_columns = columns;
    // A terminal may report any size: the screens are kept within the
    // largest one that real terminals reach.
    rows = std::clamp(rows, 3, SCREEN_ROWS_MAX);
    columns = std::clamp(columns, 16, SCREEN_COLUMNS_MAX);
    try {
        video_row blank;
        blank.cells.assign(static_cast<size_t>(columns), " ");
        std::vector<video_row> vscreen(static_cast<size_t>(rows - 1), blank);
        std::vector<video_row> pscreen(static_cast<size_t>(rows - 1), blank);
        s.vscreen.swap(vscreen);
        s.pscreen.swap(pscreen);
    } catch (const std::bad_alloc &) {
        return false;
    }
    s.reported_rows = reported_rows;
    s.reported_columns = reported_columns;
    s.size_capped = rows < reported_rows || columns < reported_columns;
    t.last_row = rows - 1;
    t.columns = columns;
    s.garbled = true;
    s.message_present = false;
    t.message_mirror.clear();
    t.out.clear();
    term_reset_tracking(t);
    return true;
}

bool screen_resize(editor &ed, int rows, int columns) {
    // Without memory for the new size the screens keep the old one.
    bool fitted = screen_init(ed, rows, columns);
    ed.screen.garbled = true;
    windows_fit_screen(ed);
    for (window *wp = ed.window_list; wp; wp = wp->next)
        wp->update_flags |= WINDOW_HARD | WINDOW_MODE;
    return fitted;
}

void screen_size_message(editor &ed) {
    const screen_state &s = ed.screen;
    if (s.size_capped)
        message(ed, "[Terminal of %d x %d: using %d x %d, the largest screen]", s.reported_rows,
                s.reported_columns, ed.term.last_row + 1, ed.term.columns);
}

bool dot_visible(const window *wp) {
    const line *lp = wp->top_line;
    for (int i = 0; i < wp->rows; i++) {
        if (lp == wp->dot_line) return true;
        if (lp == wp->bufp->header_line) return false;
        lp = lp->next();
    }
    return false;
}

int display_column(const editor &ed, const line *lp, int offset) {
    return advance_column(ed.utf8, lp->text(), lp->used(), 0, offset, 0);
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
    s.cursor_col = display_column(ed, cw->dot_line, cw->dot_offset);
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
        row.cells[0] = "$";
        if (row.cells.size() > 1 && row.cells[1].empty()) row.cells[1] = " ";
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
            if (lp != wp->bufp->header_line) lp = lp->next();
        }
    }
    if (s.garbled) {
        for (size_t r = 0; r < s.vscreen.size(); r++) {
            s.vscreen[r].flags |= ROW_CHANGED;
            s.pscreen[r].cells.assign(static_cast<size_t>(t.columns), " ");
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
        if (c == KEY_PASTE) read_paste(ed); // pasted text answers nothing
        if (c == 0x07) return STATUS_ABORT;
        if (c == 'y' || c == 'Y') return STATUS_OK;
        if (c == 'n' || c == 'N') return STATUS_FAIL;
    }
}

int reply_until(editor &ed, const std::string &prompt, std::string &out, size_t size, int end) {
    terminal &t = ed.term;
    out.clear();
    message(ed, prompt.c_str());
    auto erase_last = [&] {
        size_t start =
            static_cast<size_t>(previous_char(ed.utf8, out.data(), static_cast<int>(out.size())));
        rubout(t, echo_width(ed, out.substr(start)));
        out.resize(start);
    };
    for (;;) {
        int c = get_char(ed);
        if (c == '\r') c = '\n';
        // Enter ends every reply; ^Q takes the next character as it is, so
        // that a line feed can go into a search pattern (^Q ^J).
        bool quoted = c == 0x11;
        if (quoted) c = get_char(ed);
        if (c == KEY_PASTE) { // pasted text goes in as it is, as far as it fits
            std::string text = read_paste(ed);
            for (size_t i = 0; i < text.size();) {
                size_t length = static_cast<size_t>(
                    decode_char(ed.utf8, text.data() + i, text.size() - i).length);
                if (out.size() + length >= size) break;
                std::string ch = text.substr(i, length);
                out += ch;
                echo_reply_char(ed, ch);
                i += length;
            }
            term_flush(t);
            continue;
        }
        if (!quoted && (c == end || c == '\n')) {
            term_put_char(t, '\r');
            term_flush(t);
            return out.empty() ? STATUS_FAIL : STATUS_OK;
        }
        if (c == 0x07 && !quoted) {
            term_put_text(t, "^G");
            abort_command(ed, false, 0);
            term_flush(t);
            return STATUS_ABORT;
        }
        if (!quoted && (c == 0x7F || c == '\b')) {
            if (!out.empty()) erase_last();
        } else if (!quoted && c == 0x15) {
            while (!out.empty())
                erase_last();
        } else if (c >= (quoted ? 0 : 1) && c <= 0xFF) {
            std::string ch = read_character(ed, c);
            if (out.size() + ch.size() < size) {
                out += ch;
                echo_reply_char(ed, ch);
            }
        }
        term_flush(t);
    }
}

} // namespace zelpa
