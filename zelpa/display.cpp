// Screen output and keyboard codes: the terminal operations, key decoding,
// the two-screen redisplay with mode lines, and the message line with its
// questions and replies. Every update is gathered and sent with one write.
#include "zelpa.h"

#include <algorithm>
#include <cstdarg>
#include <vector>

namespace zelpa {

terminal_geometry term;
const console *active_console = nullptr;
bool screen_garbled = true;
bool message_present = false;
int cursor_target_row = 0;
int cursor_target_col = 0;

namespace {

constexpr int TRACK_UNKNOWN = 1000;

struct video_row {
    unsigned flags = 0;
    std::string text;
};

std::vector<video_row> vscreen; // what the screen should show
std::vector<video_row> pscreen; // what the terminal shows
int vtrow = 0, vtcol = 0;       // virtual cursor while a row is built
int tab_shift = 0;              // columns hidden left of the row being built
int line_shift = 0;
int trow = TRACK_UNKNOWN, tcol = TRACK_UNKNOWN; // tracked terminal cursor
std::string out_buf;                            // bytes of the update in progress
std::string message_mirror;                     // text shown on the message line

// ---- virtual screen ----

void vtmove(int row, int col) {
    vtrow = row;
    vtcol = col;
}

void vtputc(int c) {
    std::string &row = vscreen[static_cast<size_t>(vtrow)].text;
    if (vtcol >= term.columns) {
        row[static_cast<size_t>(term.columns - 1)] = '$';
        vtcol = (vtcol + 8) & ~7;
    } else if (c == '\t') {
        do vtputc(' ');
        while (((vtcol + tab_shift) & 7) != 0 && vtcol < term.columns);
    } else if (c < 0x20 || c == 0x7F) {
        vtputc('^');
        vtputc(c ^ 0x40);
    } else {
        if (vtcol >= 0) row[static_cast<size_t>(vtcol)] = static_cast<char>(c);
        vtcol++;
    }
}

void vteeol() {
    std::string &row = vscreen[static_cast<size_t>(vtrow)].text;
    for (int col = std::max(vtcol, 0); col < term.columns; col++) row[static_cast<size_t>(col)] = ' ';
    vtcol = std::max(vtcol, term.columns);
}

// The text of a line from the virtual cursor on, then blanks to the end of the row.
void vtline(const line *lp) {
    const unsigned char *text = reinterpret_cast<const unsigned char *>(lp->text());
    for (int i = 0; i < lp->used; i++) {
        if (vtcol >= term.columns) {
            vscreen[static_cast<size_t>(vtrow)].text[static_cast<size_t>(term.columns - 1)] = '$';
            break;
        }
        vtputc(text[i]);
    }
    vteeol();
}

void vtputs(const std::string &s) {
    for (unsigned char c : s) vtputc(c);
}

void build_mode_line(window *wp) {
    int row = wp->top_row + wp->rows;
    vscreen[static_cast<size_t>(row)].flags |= ROW_CHANGED;
    char fill = wp == cur_window ? '=' : ' ';
    buffer *bp = wp->bufp;
    vtmove(row, 0);
    tab_shift = 0;
    vtputc(fill);
    vtputc((bp->buffer_flags & BUFFER_CHANGED) ? '*' : fill);
    std::string modes;
    for (int i = 0; i < MODE_COUNT; i++) {
        if (!(bp->modes & (1u << i))) continue;
        if (!modes.empty()) modes += ' ';
        modes += mode_names[i];
    }
    vtputs(" Drovin 3.6 (" + modes + ") ");
    vtputc(fill);
    vtputc(fill);
    vtputs(" " + bp->buffer_name + " ");
    vtputc(fill);
    vtputc(fill);
    if (!bp->file_name.empty()) vtputs(" File: " + bp->file_name + " ");
    while (vtcol < term.columns) vtputc(fill);
}

int lines_between(const line *from, const line *to) {
    int n = 0;
    for (const line *lp = from; lp != to; lp = lp->next) n++;
    return n;
}

void reframe(window *wp) {
    int i;
    if (wp->force_row > 0) i = std::min(wp->force_row - 1, wp->rows - 1);
    else if (wp->force_row < 0) i = std::max(wp->rows + wp->force_row, 0);
    else i = wp->rows / 2;
    line *lp = wp->dot_line;
    for (int k = 0; k < i && lp->prev != wp->bufp->header_line; k++) lp = lp->prev;
    wp->top_line = lp;
    wp->update_flags |= WINDOW_HARD;
}

void build_text_row(window *wp, int row, const line *lp) {
    vscreen[static_cast<size_t>(row)].flags |= ROW_CHANGED;
    vtmove(row, 0);
    tab_shift = 0;
    if (lp != wp->bufp->header_line) vtline(lp);
    else vteeol();
}

void update_window(window *wp) {
    if ((wp->update_flags & WINDOW_FORCE) || !dot_visible(wp)) reframe(wp);
    unsigned flags = wp->update_flags & ~WINDOW_MODE;
    if (flags == WINDOW_EDIT) {
        build_text_row(wp, wp->top_row + lines_between(wp->top_line, wp->dot_line), wp->dot_line);
    } else if (flags & (WINDOW_EDIT | WINDOW_HARD)) {
        line *lp = wp->top_line;
        for (int i = 0; i < wp->rows; i++) {
            build_text_row(wp, wp->top_row + i, lp);
            if (lp != wp->bufp->header_line) lp = lp->next;
        }
    }
    if (wp->update_flags & WINDOW_MODE) build_mode_line(wp);
    wp->update_flags = 0;
    wp->force_row = 0;
}

void update_row(int r) {
    video_row &v = vscreen[static_cast<size_t>(r)];
    video_row &p = pscreen[static_cast<size_t>(r)];
    int columns = term.columns;
    if ((v.flags & ROW_WANT_REVERSE) || (p.flags & ROW_REVERSE)) {
        bool want = v.flags & ROW_WANT_REVERSE;
        term_move(r, 0);
        term_set_reverse(want);
        for (int i = 0; i < columns; i++) term_put_char(static_cast<unsigned char>(v.text[static_cast<size_t>(i)]));
        p.text = v.text;
        term_set_reverse(false);
        v.flags &= ~ROW_CHANGED;
        if (want) p.flags |= ROW_REVERSE;
        else p.flags &= ~ROW_REVERSE;
        return;
    }
    v.flags &= ~ROW_CHANGED;
    int first = 0;
    while (first < columns && v.text[static_cast<size_t>(first)] == p.text[static_cast<size_t>(first)]) first++;
    if (first == columns) return;
    int end = columns;
    bool nonblank = false;
    while (end > first && v.text[static_cast<size_t>(end - 1)] == p.text[static_cast<size_t>(end - 1)]) {
        if (v.text[static_cast<size_t>(end - 1)] != ' ') nonblank = true;
        end--;
    }
    int written_end = end;
    if (!nonblank) {
        int k = end;
        while (k > first && v.text[static_cast<size_t>(k - 1)] == ' ') k--;
        if (end - k > 3) written_end = k;
    }
    term_move(r, first);
    for (int i = first; i < written_end; i++) {
        term_put_char(static_cast<unsigned char>(v.text[static_cast<size_t>(i)]));
        p.text[static_cast<size_t>(i)] = v.text[static_cast<size_t>(i)];
    }
    if (written_end < end) {
        term_erase_to_end_of_line();
        for (int i = written_end; i < end; i++) p.text[static_cast<size_t>(i)] = v.text[static_cast<size_t>(i)];
    }
}

// The next byte of the keyboard stream; a resize repaints and reads on, and
// a terminal that closed ends the editor.
int read_stream() {
    for (;;) {
        int c = active_console->read_byte();
        if (c == CONSOLE_EOF) editor_hang_up();
        if (c != CONSOLE_RESIZED) return c;
        int rows, columns;
        active_console->size(rows, columns);
        int old_last = term.last_row, saved_row = trow, saved_col = tcol;
        std::string shown = message_mirror;
        screen_resize(rows, columns);
        redisplay();
        if (!shown.empty()) {
            term_move(term.last_row, 0);
            term_put_text(shown);
            message_present = true;
        }
        if (saved_row == old_last) term_move(term.last_row, saved_col);
        term_flush();
    }
}

void show_message(const std::string &text) {
    term_move(term.last_row, 0);
    term_put_text(text);
    term_erase_to_end_of_line();
    term_flush();
    message_present = true;
}

void append_number(std::string &out, long value, unsigned base) {
    static const char digits[] = "0123456789ABCDEF";
    unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    if (value < 0) out += '-';
    char buf[32];
    int n = 0;
    do {
        buf[n++] = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude);
    while (n) out += buf[--n];
}

// Erases the echo of one reply character: control characters take two
// columns, a line feed four (<NL>).
void rubout(char c) {
    term_put_text("\b \b");
    if (c == '\n') term_put_text("\b \b\b\b  \b\b");
    else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) term_put_text("\b \b");
}

void echo_reply_char(char c) {
    if (c == '\n') {
        term_put_text("<NL>");
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        term_put_char('^');
        term_put_char(c ^ 0x40);
    } else {
        term_put_char(static_cast<unsigned char>(c));
    }
}

} // namespace

// ---- terminal operations ----

void term_put_char(int c) {
    char byte = static_cast<char>(c);
    if (trow != term.last_row) {
        out_buf += byte;
        if (c == '\r') tcol = 0;
        else if (c == '\b') tcol--;
        else if (c != 0x07) tcol++;
        return;
    }
    // The message line never writes into its last column, so that the
    // terminal cannot scroll; text beyond it is counted but not sent.
    int limit = term.columns - 1;
    if (c == '\r') {
        out_buf += byte;
        tcol = 0;
    } else if (c == '\b') {
        if (tcol <= limit) out_buf += byte;
        tcol--;
    } else if (c == 0x07) {
        out_buf += byte;
    } else {
        if (tcol >= 0 && tcol < limit) {
            out_buf += byte;
            if (message_mirror.size() < static_cast<size_t>(tcol) + 1) message_mirror.resize(static_cast<size_t>(tcol) + 1, ' ');
            message_mirror[static_cast<size_t>(tcol)] = byte;
        }
        tcol++;
    }
}

void term_put_text(const std::string &s) {
    for (unsigned char c : s) term_put_char(c);
}

void term_move(int row, int col) {
    if (row == trow && col == tcol) return;
    trow = row;
    tcol = col;
    out_buf += "\x1b[";
    append_number(out_buf, row + 1, 10);
    out_buf += ';';
    append_number(out_buf, col + 1, 10);
    out_buf += 'H';
}

void term_erase_to_end_of_line() {
    out_buf += "\x1b[K";
    if (trow == term.last_row && tcol >= 0 && message_mirror.size() > static_cast<size_t>(tcol))
        message_mirror.resize(static_cast<size_t>(tcol));
}

void term_erase_to_end_of_page() {
    out_buf += "\x1b[J";
    message_mirror.clear();
}

void term_beep() {
    out_buf += '\x07';
    term_flush();
}

void term_set_reverse(bool on) { out_buf += on ? "\x1b[7m" : "\x1b[0m"; }

void term_flush() {
    if (out_buf.empty() || !active_console) return;
    active_console->write(out_buf.data(), out_buf.size());
    out_buf.clear();
}

void term_reset_tracking() {
    trow = tcol = TRACK_UNKNOWN;
}

// ---- key codes ----

int get_char() {
    int c = read_stream();
    if (c != 0x1B) return c;
    int c2 = read_stream();
    if (c2 == 0x1B) return 0x1B;
    if (c2 != '[') return c2;
    int c3 = read_stream();
    if (c3 >= 'A' && c3 <= 'D') return KEY_SPEC | c3;
    return c3;
}

int get_key() {
    int c = get_char();
    if (c == 0x1B) return get_prefixed_key() | KEY_META;
    int low = c & 0xFF;
    if (low < 0x20 || low == 0x7F) return (c + 0x40) | KEY_CTRL;
    return c;
}

int get_prefixed_key() {
    int c = get_char() & 0xFF;
    if (c < 0x20 || c == 0x7F) return (c + 0x40) | KEY_CTRL;
    if (c >= 'a' && c <= 'z') c -= 0x20;
    return c;
}

// ---- screens and redisplay ----

bool screen_init(int rows, int columns) {
    rows = std::max(rows, 3);
    columns = std::max(columns, 16);
    term.last_row = rows - 1;
    term.columns = columns;
    video_row blank;
    blank.text.assign(static_cast<size_t>(columns), ' ');
    vscreen.assign(static_cast<size_t>(term.last_row), blank);
    pscreen.assign(static_cast<size_t>(term.last_row), blank);
    screen_garbled = true;
    message_present = false;
    message_mirror.clear();
    out_buf.clear();
    term_reset_tracking();
    return true;
}

void screen_resize(int rows, int columns) {
    screen_init(rows, columns);
    windows_fit_screen();
    for (window *wp = window_list; wp; wp = wp->next) wp->update_flags |= WINDOW_HARD | WINDOW_MODE;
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

const std::string &physical_row(int row) { return pscreen[static_cast<size_t>(row)].text; }

int display_column(const line *lp, int offset) {
    int col = 0;
    const unsigned char *text = reinterpret_cast<const unsigned char *>(lp->text());
    for (int i = 0; i < offset; i++) {
        unsigned char c = text[i];
        if (c == '\t') col |= 7, col++;
        else if (c < 0x20 || c == 0x7F) col += 2;
        else col++;
    }
    return col;
}

void redisplay() {
    for (video_row &row : vscreen) row.flags &= ~ROW_WANT_REVERSE;
    for (window *wp = window_list; wp; wp = wp->next)
        vscreen[static_cast<size_t>(wp->top_row + wp->rows)].flags |= ROW_WANT_REVERSE;
    for (window *wp = window_list; wp; wp = wp->next)
        if (wp->update_flags || (wp == cur_window && !dot_visible(wp))) update_window(wp);

    window *cw = cur_window;
    cursor_target_row = cw->top_row + lines_between(cw->top_line, cw->dot_line);
    cursor_target_col = display_column(cw->dot_line, cw->dot_offset);
    bool shifted = cursor_target_col >= term.columns - 1;
    line_shift = 0;
    if (shifted) {
        int col = cursor_target_col;
        line_shift = col - (((col - term.columns) % term.scroll_step) + term.margin) + 1;
        video_row &row = vscreen[static_cast<size_t>(cursor_target_row)];
        row.flags |= ROW_EXTENDED | ROW_CHANGED;
        vtmove(cursor_target_row, -line_shift);
        tab_shift = line_shift;
        if (cw->dot_line != cw->bufp->header_line) vtline(cw->dot_line);
        else vteeol();
        tab_shift = 0;
        row.text[0] = '$';
    }
    for (window *wp = window_list; wp; wp = wp->next) {
        line *lp = wp->top_line;
        for (int i = 0; i < wp->rows; i++) {
            int r = wp->top_row + i;
            video_row &row = vscreen[static_cast<size_t>(r)];
            if (row.flags & ROW_EXTENDED) {
                row.flags |= ROW_CHANGED;
                if (!(wp == cw && r == cursor_target_row && shifted)) {
                    build_text_row(wp, r, lp);
                    row.flags &= ~ROW_EXTENDED;
                }
            }
            if (lp != wp->bufp->header_line) lp = lp->next;
        }
    }
    if (screen_garbled) {
        for (size_t r = 0; r < vscreen.size(); r++) {
            vscreen[r].flags |= ROW_CHANGED;
            pscreen[r].text.assign(static_cast<size_t>(term.columns), ' ');
            pscreen[r].flags &= ~ROW_REVERSE;
        }
        term_move(0, 0);
        term_erase_to_end_of_page();
        screen_garbled = false;
        message_present = false;
    }
    for (int r = 0; r < term.last_row; r++) {
        video_row &v = vscreen[static_cast<size_t>(r)];
        bool want = v.flags & ROW_WANT_REVERSE, is = pscreen[static_cast<size_t>(r)].flags & ROW_REVERSE;
        if ((v.flags & ROW_CHANGED) || want != is) update_row(r);
    }
    term_move(cursor_target_row, cursor_target_col - line_shift);
    term_flush();
}

void mark_all_mode_lines() {
    for (window *wp = window_list; wp; wp = wp->next) wp->update_flags |= WINDOW_MODE;
}

void mark_buffer_mode_lines(const buffer *bp) {
    for (window *wp = window_list; wp; wp = wp->next)
        if (wp->bufp == bp) wp->update_flags |= WINDOW_MODE;
}

// ---- message line ----

void message(const char *format, ...) {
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
    show_message(text);
}

void erase_message() {
    term_move(term.last_row, 0);
    term_erase_to_end_of_line();
    term_flush();
    message_present = false;
}

int ask_yes_no(const std::string &prompt) {
    std::string text = (prompt + " [y/n]? ").substr(0, 79);
    for (;;) {
        show_message(text);
        int c = get_char();
        if (c == 0x07) return STATUS_ABORT;
        if (c == 'y' || c == 'Y') return STATUS_OK;
        if (c == 'n' || c == 'N') return STATUS_FAIL;
    }
}

int reply(const std::string &prompt, std::string &out, size_t size) { return reply_until(prompt, out, size, '\n'); }

int reply_until(const std::string &prompt, std::string &out, size_t size, int end) {
    out.clear();
    // A command line run by a macro takes its replies from its own words;
    // a macro played from a command line clears running_command_line.
    if (running_command_line) {
        if (!next_command_arg(out)) return STATUS_FAIL;
        if (out.size() + 1 > size) out.resize(size - 1);
        return STATUS_OK;
    }
    if (macro_play_pos >= 0) {
        while (macro_play_pos < MACRO_SIZE && macro_keys[macro_play_pos] != 0) {
            if (out.size() + 1 < size) out += static_cast<char>(macro_keys[macro_play_pos]);
            macro_play_pos++;
        }
        macro_play_pos++; // past the closing 0
        return out.empty() ? STATUS_FAIL : STATUS_OK;
    }
    message(prompt.c_str());
    for (;;) {
        int c = get_char();
        if (c == '\r') c = '\n';
        if (c == end) {
            if (macro_record_pos >= 0) {
                if (macro_record_pos + static_cast<int>(out.size()) + 1 > 253) {
                    abort_command(false, 0);
                    term_flush();
                    return STATUS_ABORT;
                }
                for (unsigned char ch : out) macro_keys[macro_record_pos++] = static_cast<int16_t>(ch);
                macro_keys[macro_record_pos++] = 0;
            }
            term_put_char('\r');
            term_flush();
            return out.empty() ? STATUS_FAIL : STATUS_OK;
        }
        if (c == 0x07) {
            term_put_text("^G");
            abort_command(false, 0);
            term_flush();
            return STATUS_ABORT;
        }
        if (c == 0x7F || c == '\b') {
            if (!out.empty()) {
                rubout(out.back());
                out.pop_back();
            }
        } else if (c == 0x15) {
            while (!out.empty()) {
                rubout(out.back());
                out.pop_back();
            }
        } else if (c > 0 && c <= 0xFF && out.size() + 1 < size) {
            out += static_cast<char>(c);
            echo_reply_char(static_cast<char>(c));
        }
        term_flush();
    }
}

} // namespace zelpa
