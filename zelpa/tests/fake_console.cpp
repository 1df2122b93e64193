// The test console and the small terminal emulator behind it.
#include "fake_console.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <sstream>

namespace zelpa_test {

using namespace zelpa;

// The one emulated terminal and editor that every helper works on; fake_start resets both.
fake_terminal fake;
editor ed;

namespace {

// One character on the emulated screen at the cursor: width 0 joins the
// cell before, width 2 leaves an empty continuation cell.
void put(const std::string &glyph, int width) {
    int row = fake.cursor_row, col = fake.cursor_col;
    // Rows off the screen are dropped; cells past the right edge are cut, and the cursor stops on
    // the last column instead of wrapping, so a width-2 glyph at column 79 fills only that cell.
    if (row < 0 || row >= fake.rows) return;
    std::vector<std::string> &cells = fake.screen[row];
    if (width == 0) {
        int at = col - 1;
        // A combining mark walks back over empty continuation cells to join the wide character
        // owning them; at column 0 it is dropped.
        while (at > 0 && cells[at].empty())
            at--;
        if (at >= 0) cells[at] += glyph;
        return;
    }
    for (int k = 0; k < width && col + k < fake.columns; k++) {
        cells[col + k] = k == 0 ? glyph : "";
        fake.reverse[row][col + k] = fake.reverse_on;
    }
    fake.cursor_col = std::min(col + width, fake.columns - 1);
}

// Blanks the row from the given column to the right edge, leaving the reverse flags as they were.
void erase(int row, int from) {
    for (int col = from; col < fake.columns; col++)
        fake.screen[row][col] = " ";
}

void emulate(const char *data, size_t n) {
    // Only CSI sequences with digit and semicolon parameters and a final H, K, J or m are known,
    // any other ending fails the test; an ESC without [ is drawn as a plain byte.
    size_t i = 0;
    while (i < n) {
        char c = data[i++];
        if (c == '\x1b' && i < n && data[i] == '[') {
            i++;
            std::string params;
            while (i < n && ((data[i] >= '0' && data[i] <= '9') || data[i] == ';'))
                params += data[i++];
            // A sequence cut off by the end of the data gets final 0 and fails, so each sequence
            // must arrive in one write.
            char final = i < n ? data[i++] : 0;
            if (final == 'H') {
                size_t semi = params.find(';');
                // The sequence's row and column count from 1, the emulator's cursor from 0.
                fake.cursor_row = std::stoi(params.substr(0, semi)) - 1;
                fake.cursor_col = std::stoi(params.substr(semi + 1)) - 1;
            } else if (final == 'K') {
                erase(fake.cursor_row, fake.cursor_col);
            } else if (final == 'J') {
                // J erases the rest of the cursor's row and every row below it.
                erase(fake.cursor_row, fake.cursor_col);
                for (int r = fake.cursor_row + 1; r < fake.rows; r++)
                    erase(r, 0);
            } else if (final == 'm') {
                // Only parameter 7 turns reverse on; any other m, including one with no parameter,
                // turns it off.
                fake.reverse_on = params == "7";
            } else {
                ADD_FAILURE() << "unexpected escape sequence ending in " << final;
            }
        } else if (c == '\r') {
            fake.cursor_col = 0;
        } else if (c == '\b') {
            if (fake.cursor_col > 0) fake.cursor_col--;
        } else if (c == '\x07') {
        } else if (fake.utf8 && static_cast<unsigned char>(c) >= 0x80) {
            // A UTF-8 terminal: whole characters with their widths; the editor
            // must never send a byte that is not part of one.
            char_info ci = decode_char(true, data + i - 1, n - i + 1);
            if (!ci.valid) {
                ADD_FAILURE() << "a byte that is no character was sent: " << std::hex
                              << (static_cast<unsigned char>(c) + 0);
                // Only the bad byte is skipped, and decoding resumes at the next one.
                continue;
            }
            // i is already past the first byte, so the character starts at i - 1 and its remaining
            // length - 1 bytes are skipped after it is drawn.
            put(std::string(data + i - 1, static_cast<size_t>(ci.length)),
                wcwidth(static_cast<wchar_t>(ci.code)));
            i += static_cast<size_t>(ci.length) - 1;
        } else {
            // Without UTF-8 every other byte, high ones included, fills one cell.
            put(std::string(1, c), 1);
        }
    }
}

} // namespace

// Declared here because fake_read_byte, defined before it, records the message line.
std::string message_line();

namespace {

int fake_read_byte(terminal &) {
    if (fake.input_pos < fake.input.size())
        return static_cast<unsigned char>(fake.input[fake.input_pos++]);
    // The message line is saved only when input first runs out, so the test can see what the
    // command was asking.
    if (!fake.input_exhausted) fake.message_when_exhausted = message_line();
    fake.input_exhausted = true;
    return 0x07; // ^G unwinds whatever asked for more
}

void fake_write(terminal &, const char *data, size_t n) {
    fake.output.append(data, n);
    // The count of write calls lets tests check how many writes one update takes.
    fake.writes++;
    emulate(data, n);
}

void fake_size(terminal &, int &rows, int &columns) {
    rows = fake.rows;
    columns = fake.columns;
}

const console fake_console = {fake_read_byte, fake_write, fake_size};

} // namespace

void fake_start(int rows, int columns) {
    // The emulator is reset and sized before the editor, and the console must be in place before
    // editor_init; a failed ASSERT here returns only from fake_start, not from the test.
    fake = fake_terminal{};
    fake_resize(rows, columns);
    ed = editor{};
    ed.term.con = &fake_console;
    ASSERT_TRUE(editor_init(ed, rows, columns));
    // This first redisplay draws the screen whose bytes a test's first take_output returns.
    redisplay(ed);
}

void fake_stop() {
    editor_release(ed);
}

void type(const std::string &keys) {
    // Keys are appended, so any left from an earlier call run too; the loop ends once all are read
    // or a command asks to quit.
    fake.input += keys;
    while (fake.input_pos < fake.input.size() && !ed.quit_requested)
        command_loop_step(ed);
    // Set when a command read past the typed keys and so received the ^G.
    EXPECT_FALSE(fake.input_exhausted) << "a command asked for more keys than were typed";
    redisplay(ed);
}

std::string take_output() {
    std::string out;
    // Swapping hands back the bytes and leaves the output empty.
    out.swap(fake.output);
    return out;
}

void fake_resize(int rows, int columns) {
    fake.rows = rows;
    fake.columns = columns;
    // Resizing discards whatever the emulated screen showed.
    fake.screen.assign(rows, std::vector<std::string>(columns, " "));
    fake.reverse.assign(rows, std::vector<bool>(columns, false));
}

void utf8_start() {
    // wcwidth in the emulator follows the locale, so it is set before the editor starts.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    fake_start();
    ed.utf8 = true;
    fake.utf8 = true;
}

std::string screen_row(int row) {
    std::string text;
    for (const std::string &cell : fake.screen[row])
        text += cell;
    return text;
}

std::string message_line() {
    std::string s = screen_row(fake.rows - 1);
    // An all-blank row gives "", since find_last_not_of returns npos and npos + 1 is 0.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string buffer_text(buffer *bp) {
    if (!bp) bp = ed.cur_buffer;
    std::string text;
    // The header line is the sentinel of the circular line list; each line gets a line feed, so an
    // empty buffer yields "".
    for (line *lp = bp->header_line->next(); lp != bp->header_line; lp = lp->next()) {
        text.append(lp->text(), lp->used());
        text += '\n';
    }
    return text;
}

void load_text(const std::string &text) {
    buffer *bp = ed.cur_buffer;
    bp->buffer_flags &= ~BUFFER_CHANGED;
    while (bp->header_line->next() != bp->header_line)
        line_free(ed, bp->header_line->next());
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        // A last line without a line feed still becomes a line, and an empty text makes none.
        line_link_text(ed, bp->header_line, text.data() + start, nl - start);
        start = nl + 1;
    }
    undo_reset(bp); // the loaded text is where history starts
    for (window *wp = ed.window_list; wp; wp = wp->next) {
        if (wp->bufp != bp) continue;
        // Each window on this buffer restarts at the first line with no mark and is marked for a
        // full redraw.
        wp->top_line = wp->dot_line = bp->header_line->next();
        wp->dot_offset = 0;
        wp->mark_line = nullptr;
        wp->update_flags |= WINDOW_HARD | WINDOW_MODE;
    }
    redisplay(ed);
}

line *line_at(int n) {
    return line_forward(ed.cur_buffer->header_line->next(), ed.cur_buffer, n);
}

void dot_to(int n, int offset) {
    ed.cur_window->dot_line = line_at(n);
    ed.cur_window->dot_offset = offset;
}

temp_dir::temp_dir() {
    char templ[] = "/tmp/zelpa-test-XXXXXX";
    // mkdtemp fills in the X's; on failure path stays empty and the destructor removes nothing.
    if (mkdtemp(templ)) path = templ;
    EXPECT_FALSE(path.empty()) << "no temporary directory";
}

temp_dir::~temp_dir() {
    if (path.empty()) return;
    // The path is quoted for the shell, and the command's exit status is checked.
    std::string cmd = "rm -rf '" + path + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

void temp_dir::write(const std::string &name, const std::string &bytes) const {
    std::ofstream(file(name), std::ios::binary) << bytes;
}

std::string temp_dir::read(const std::string &name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace zelpa_test
