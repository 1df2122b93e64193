// Characters under a UTF-8 locale: widths, cells, the cursor, deletion,
// words and filling over mixed text, bytes that are not characters, and
// files that come back byte for byte; and the 8-bit behaviour without one.
#include "fake_console.h"
#include "keys.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zelpa;
using namespace zelpa_test;

namespace {

// Byte strings for sample characters. The byte counts and widths noted on them are what the cases
// below rely on; for example, SUN and BOOK are each three bytes and two columns.
const std::string E_ACUTE = "\xc3\xa9";         // é, two bytes
const std::string SUN = "\xe6\x97\xa5";         // 日, three bytes, two columns
const std::string BOOK = "\xe6\x9c\xac";        // 本
const std::string COMBINING_ACUTE = "\xcc\x81"; // U+0301, no columns
const std::string GRIN = "\xf0\x9f\x98\x80";    // U+1F600, four bytes, two columns
const std::string EM_DASH = "\xe2\x80\x94";     // —
const std::string U_UMLAUT = "\xc3\xbc";        // ü
const std::string I_DIAERESIS = "\xc3\xaf";     // ï

class ZelpaText : public ::testing::Test {
  protected:
    // utf8_start brings the fake console up under a UTF-8 locale; teardown uses the same fake_stop
    // as the 8-bit fixtures.
    void SetUp() override { utf8_start(); }
    void TearDown() override { fake_stop(); }
};

// The offsets where cells start, walking forward and walking back.
std::vector<int> cells_forward(bool utf8, const std::string &text) {
    std::vector<int> starts;
    // next_cell is bounded by used and returns the start of the following cell, so the loop
    // collects every cell start below the end of the text.
    int used = static_cast<int>(text.size());
    for (int i = 0; i < used; i = next_cell(utf8, text.data(), used, i))
        starts.push_back(i);
    return starts;
}

std::vector<int> cells_backward(bool utf8, const std::string &text) {
    std::vector<int> starts;
    // Walks back from the end with previous_cell and prepends each result. Both helpers therefore
    // return ascending offsets and can be compared with the same expected list.
    for (int i = static_cast<int>(text.size()); i > 0;) {
        i = previous_cell(utf8, text.data(), i);
        starts.insert(starts.begin(), i);
    }
    return starts;
}

// Each case must agree three ways: forward cells, backward cells and text_width. A combining mark
// joins the cell before it, but a mark with nothing before it is its own cell, drawn as "<U+0301>"
// (8 columns) plus "a" for width 9. Invalid, cut, overlong, surrogate and lone continuation bytes
// are one cell per byte, four columns each, as "<E9>". So "a\xe9z" is 1+4+1 = 6. In "\x01\tx", ^A
// takes 2 columns, the tab runs to column 8, and x makes 9.
TEST_F(ZelpaText, CellsAndWidthsOfMixedText) {
    struct {
        const char *what;
        std::string text;
        std::vector<int> cells;
        int width;
    } cases[] = {
        {"ASCII", "ab", {0, 1}, 2},
        {"two-byte", E_ACUTE + "x", {0, 2}, 2},
        {"three-byte, wide", SUN + BOOK, {0, 3}, 4},
        {"four-byte, wide", GRIN + "a", {0, 4}, 3},
        {"combining mark joins its base", "e" + COMBINING_ACUTE + "x", {0, 3}, 2},
        {"two marks", "a" + COMBINING_ACUTE + COMBINING_ACUTE, {0}, 1},
        {"mark with nothing before it", COMBINING_ACUTE + "a", {0, 2}, 9},
        {"invalid byte", "a\xe9z", {0, 1, 2}, 6},
        {"cut sequence",
         "\xe6\x97"
         "a",
         {0, 1, 2},
         9},
        {"overlong", "\xc0\xaf", {0, 1}, 8},
        {"surrogate", "\xed\xa0\x80", {0, 1, 2}, 12},
        {"control and tab", "\x01\tx", {0, 1, 2}, 9},
        {"continuation bytes alone", "\x80\xbf", {0, 1}, 8},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cells_forward(true, c.text), c.cells) << c.what;
        EXPECT_EQ(cells_backward(true, c.text), c.cells) << c.what;
        EXPECT_EQ(text_width(true, c.text), c.width) << c.what;
    }
}

// Without UTF-8, each byte is its own cell of one column. The six bytes of "a", é and 日 give six
// cells and width 6.
TEST_F(ZelpaText, WithoutAUtf8LocaleEveryByteIsACharacter) {
    std::string text = "a" + E_ACUTE + SUN;
    EXPECT_EQ(cells_forward(false, text), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(cells_backward(false, text), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(text_width(false, text), 6);
}

TEST_F(ZelpaText, CursorMovesByCharacterAndColumnsFollowWidths) {
    std::string text = "a" + E_ACUTE + SUN + "e" + COMBINING_ACUTE + "\xe9" + "z";
    load_text(text + "\n");
    struct {
        int offset, column;
    } steps[] = {{0, 0}, {1, 1}, {3, 2}, {6, 4}, {9, 5}, {10, 9}, {11, 10}};
    for (const auto &step : steps) {
        redisplay(ed);
        EXPECT_EQ(ed.cur_window->dot_offset, step.offset);
        EXPECT_EQ(fake.cursor_col, step.column) << step.offset;
        type(RIGHT);
    }
    // The last RIGHT moves past the only text line onto the buffer's header_line. LEFT then
    // returns to the line end, and C-a followed by C-e lands the cursor at column 10 again.
    EXPECT_EQ(ed.cur_window->dot_line, ed.cur_buffer->header_line);
    type(LEFT + ctrl('A') + ctrl('E'));
    EXPECT_EQ(fake.cursor_col, 10);
    // C-b must stop at the same offsets in reverse, so backward motion agrees with forward motion.
    for (int i = static_cast<int>(std::size(steps)) - 1; i >= 0; i--) {
        EXPECT_EQ(ed.cur_window->dot_offset, steps[i].offset);
        type(ctrl('B'));
    }
    // The invalid byte is drawn as "<E9>", three characters longer than its one byte, which is why
    // the compared length is text.size() + 3.
    EXPECT_EQ(screen_row(0).substr(0, text.size() + 3),
              "a" + E_ACUTE + SUN + "e" + COMBINING_ACUTE + "<E9>z");
}

TEST_F(ZelpaText, TypingAfterAMultiByteCharacterKeepsItWhole) {
    load_text("na" + I_DIAERESIS + "ve\n");
    // Three RIGHTs land after ï at offset 4, so X goes in after both of its bytes, not between
    // them.
    type(RIGHT + RIGHT + RIGHT + "X");
    EXPECT_EQ(buffer_text(), "na" + I_DIAERESIS + "Xve\n");
    // Typed characters beyond ASCII go in whole, bytes 0x80-0x9F included.
    load_text("\n");
    type(U_UMLAUT + SUN + EM_DASH);
    EXPECT_EQ(buffer_text(), U_UMLAUT + SUN + EM_DASH + "\n");
    // C-u 3 repeats the whole two-byte é three times.
    type(ctrl('U') + "3" + E_ACUTE);
    EXPECT_EQ(buffer_text(), U_UMLAUT + SUN + EM_DASH + E_ACUTE + E_ACUTE + E_ACUTE + "\n");
    // A byte that starts no character, as a Latin-1 terminal sends it, stays a byte.
    load_text("\n");
    // \xe9 followed by a space cannot start a UTF-8 character, so it is stored as the single byte
    // it was and drawn as "<E9>".
    type("caf\xe9 ok");
    EXPECT_EQ(buffer_text(), "caf\xe9 ok\n");
    EXPECT_EQ(screen_row(0).substr(0, 10), "caf<E9> ok");
}

TEST_F(ZelpaText, DeletionAndTranspositionTakeWholeCharacters) {
    struct {
        const char *what;
        std::string text;
        int offset;
        std::string keys, result;
    } cases[] = {
        {"C-d on a wide character", SUN + BOOK, 0, ctrl('D'), BOOK},
        {"Backspace after a two-byte one", "x" + E_ACUTE + "y", 3, "\b", "xy"},
        {"C-d takes a base and its mark", "e" + COMBINING_ACUTE + "x", 0, ctrl('D'), "x"},
        {"C-d on an invalid byte", "\xe9" + SUN, 0, ctrl('D'), SUN},
        {"three characters forward", "a" + E_ACUTE + SUN + "z", 0, ctrl('U') + "3" + ctrl('D'),
         "z"},
        {"M-Backspace over a word", "x na" + I_DIAERESIS + "ve", 8, meta("\b"), "x "},
        {"C-t at the end", "a" + SUN, 4, ctrl('T'), SUN + "a"},
        {"C-t in the middle", E_ACUTE + "x" + SUN, 3, ctrl('T'), E_ACUTE + SUN + "x"},
        {"C-t with a mark", "e" + COMBINING_ACUTE + "x", 3, ctrl('T'), "xe" + COMBINING_ACUTE},
    };
    // Offsets are in bytes: 3 is after "x" and é, 8 is after "x naïve", and 4 is after "a" and 日.
    // Each case reloads the text, so cases do not affect one another.
    for (const auto &c : cases) {
        load_text(c.text + "\n");
        dot_to(0, c.offset);
        type(c.keys);
        EXPECT_EQ(buffer_text(), c.result + "\n") << c.what;
    }
}

TEST_F(ZelpaText, WordsAndCasesOfLettersBeyondAscii) {
    load_text("na" + I_DIAERESIS + "ve caf" + E_ACUTE + " " + SUN + BOOK + "\n");
    // M-f stops after the space following each word, counting ï and é as letters: "naïve " is 7
    // bytes, and "café " brings the offset to 13.
    type(meta("f"));
    EXPECT_EQ(ed.cur_window->dot_offset, 7); // after "naïve "
    type(meta("f"));
    EXPECT_EQ(ed.cur_window->dot_offset, 13); // after "café "
    type(meta("b") + meta("b"));
    EXPECT_EQ(ed.cur_window->dot_offset, 0);
    // M-u upcases naïve, ï included, and M-c capitalizes café, leaving é lower case after the
    // first letter.
    type(meta("u") + meta("c"));
    EXPECT_EQ(buffer_text(), "NA\xc3\x8fVE Caf" + E_ACUTE + " " + SUN + BOOK + "\n");
    // Marks the whole line and lowercases it as a region with C-x C-l. The text comes back as
    // first loaded, and the wide characters are untouched.
    type(meta("<") + meta(" ") + ctrl('E') + ctlx(ctrl('L')));
    EXPECT_EQ(buffer_text(), "na" + I_DIAERESIS + "ve caf" + E_ACUTE + " " + SUN + BOOK + "\n");
}

TEST_F(ZelpaText, FillAndGoalColumnsCountColumns) {
    std::string word = SUN + BOOK + SUN; // six columns
    load_text(word + " " + word + " " + word + "\n");
    // Each word is six columns but nine bytes. Two words and a space take 13 columns, within fill
    // column 14. A third would reach 20, so it goes to the next line; counting bytes instead would
    // break after the first word.
    ed.fill_column = 14;
    type(meta("q"));
    EXPECT_EQ(buffer_text(), word + " " + word + "\n" + word + "\n");
    load_text(SUN + BOOK + SUN + "\nabcdef\n");
    dot_to(0, 6); // column 4
    type(ctrl('N'));
    // Offset 6 is after 日本, at column 4. C-n keeps column 4, which is offset 4 in "abcdef".
    EXPECT_EQ(ed.cur_window->dot_offset, 4);
    dot_to(1, 3); // column 3: the wide character there would end beyond it
    ed.last_command_flags = 0;
    type(ctrl('P'));
    // Column 3 falls inside 本, which spans columns 2–3. The dot therefore stops before 本 at offset
    // 3 instead of splitting or passing it.
    EXPECT_EQ(ed.cur_window->dot_offset, 3);
    type(ctlx("="));
    EXPECT_EQ(message_line(), "X=3 Y=1 CH=0x672C .=1 (9% of 11)");
}

TEST_F(ZelpaText, WideCharactersAtTheRightEdge) {
    // 79 columns of ASCII, then a wide character that does not fit.
    load_text(std::string(79, 'a') + SUN + "\n" + std::string(40, 'b') + "\n");
    // 79 ASCII columns leave one free column, too narrow for 日, so the row ends with "$" instead.
    // The next row is padded with spaces to the full 80 columns.
    EXPECT_EQ(screen_row(0), std::string(79, 'a') + "$");
    EXPECT_EQ(screen_row(1), std::string(40, 'b') + std::string(40, ' '));
    // The line scrolls sideways by columns: the dot after the wide character.
    ed.cur_window->dot_offset = 82;
    redisplay(ed);
    EXPECT_EQ(screen_row(0).substr(0, 1), "$");
    EXPECT_NE(screen_row(0).find(SUN), std::string::npos);
}

// The part of a long line left of the row is counted, not drawn: every kind
// of character must still leave the visible part in its columns.
TEST_F(ZelpaText, ALineScrolledFarSidewaysShowsItsVisibleCells) {
    // unit packs every kind of cell the hidden-part counting must handle: a Latin-1 byte, wide
    // characters, a tab, a control character, a base with a mark, surrogate bytes, an orphan mark,
    // DEL and é. Repeating it 2000 times makes the line far wider than the screen.
    std::string unit = "a\xe8" + SUN + "\t\x01" + "e" + COMBINING_ACUTE + GRIN + "\xed\xa0\x80" +
                       COMBINING_ACUTE + "b\x7f" + E_ACUTE;
    std::string text;
    for (int i = 0; i < 2000; i++)
        text += unit;
    load_text(text + "END\n");
    // Rows as the editor drew them when it built every hidden cell.
    std::string tail = "<ED><A0><80><U+0301>b^?" + E_ACUTE;
    std::string start = "a<E8>" + SUN + "    ^Ae" + COMBINING_ACUTE + GRIN;
    int size = static_cast<int>(text.size()), unit_size = static_cast<int>(unit.size());
    struct {
        int offset, cursor_col;
        std::string row;
    } cases[] = {
        {size + 3, 55, "$U+0301>b^?" + E_ACUTE + start + tail + "END" + std::string(25, ' ')},
        {size - 7 * unit_size + 5, 35,
         "$e" + COMBINING_ACUTE + GRIN + tail + start + tail + "a<E8>" + SUN + "    $"},
        {size / 2 + 1, 53, "$U+0301>b^?" + E_ACUTE + start + tail + start + "<ED><A0><80$"},
    };
    for (const auto &c : cases) {
        dot_to(0, c.offset);
        redisplay(ed);
        EXPECT_EQ(screen_row(0), c.row) << c.offset;
        EXPECT_EQ(fake.cursor_col, c.cursor_col) << c.offset;
    }
}

TEST_F(ZelpaText, RepliesAndMessagesTakeWholeCharacters) {
    load_text("un caf" + E_ACUTE + " noir\n");
    // DEL erases the typed 日 as one whole three-byte character, so the pattern ends with é. The
    // search leaves the dot at offset 8, after "un " (3), "caf" (3) and é (2).
    type(ctrl('S') + "caf" + E_ACUTE + SUN + "\x7f" + ESC);
    EXPECT_EQ(ed.search_pattern, "caf" + E_ACUTE);
    EXPECT_EQ(ed.cur_window->dot_offset, 8);
    fake.input = ctrl('S');
    fake.input_pos = 0;
    // command_loop_step runs one command from the fake input. When input runs out at the prompt,
    // the fake records the prompt, which shows the previous pattern in brackets.
    command_loop_step(ed);
    EXPECT_EQ(fake.message_when_exhausted, "Search [caf" + E_ACUTE + "]<ESC>:");
    // A message of wide characters stops before the last column.
    std::string wide;
    for (int i = 0; i < 50; i++)
        wide += SUN;
    message(ed, "%s", wide.c_str());
    // Fifty wide characters would need 100 columns. The message line keeps 39 of them (78 columns,
    // 117 bytes) rather than split a character at the edge.
    EXPECT_EQ(message_line(), wide.substr(0, 39 * 3));
    // Control characters in a message show as ^X; only the bell goes out.
    message(ed, "%s", "a\x1b[2Jb");
    // ESC is shown as ^[, so the rest of the clear-screen sequence prints as harmless text.
    EXPECT_EQ(message_line(), "a^[[2Jb");
}

TEST_F(ZelpaText, KeyNamesAndBindingsOfCharactersBeyondAscii) {
    // key_of_character gives a key code whose name is the character's UTF-8 bytes, with or without
    // "M-". bind-to-key accepts that character, and typing 日 then runs end-of-line instead of
    // inserting, moving the dot to 3.
    int key = key_of_character(0x65E5);
    EXPECT_EQ(key_name(key), SUN);
    EXPECT_EQ(key_name(key | KEY_META), "M-" + SUN);
    EXPECT_EQ(run_command_line(ed, "bind-to-key end-of-line " + SUN), STATUS_OK);
    load_text("abc\n");
    type(SUN);
    EXPECT_EQ(ed.cur_window->dot_offset, 3);
    EXPECT_EQ(buffer_text(), "abc\n");
}

class ZelpaTextFiles : public ZelpaText {
  protected:
    // Each test gets a temp_dir; path, write and read all refer to its one file, f.txt.
    temp_dir dir;
    std::string path() { return dir.file("f.txt"); }
    void write(const std::string &bytes) { dir.write("f.txt", bytes); }
    std::string read() { return dir.read("f.txt"); }
};

TEST_F(ZelpaTextFiles, EveryKindOfCharacterComesBackExactlyWhereItWasNotEdited) {
    // A marker typed after every character: the saved file has it between
    // whole characters and every other byte as it was.
    std::vector<std::string> chars = {"a",       E_ACUTE, SUN,  GRIN,   "e" + COMBINING_ACUTE,
                                      "\xe9",    "\xc0",  "\t", "\x01", EM_DASH,
                                      "\xe6\x97"};
    std::string line, marked;
    for (const std::string &c : chars)
        line += c;
    for (const std::string &c : chars) {
        // The cut sequence "\xe6\x97" is two cells, so the marker falls between its bytes; every
        // other entry is one cell. That makes 12 cells for 11 entries, which is why the loop below
        // types chars.size() + 1 markers.
        if (c == "\xe6\x97")
            marked += "\xe6|\x97|"; // a cut sequence is two bytes
        else
            marked += c + "|";
    }
    // The second line is Latin-1 and never edited. It must be saved back byte for byte with C-x
    // C-s.
    write(line + "\nlatin-1: cr\xe8me br\xfbl\xe9"
                 "e\n");
    ASSERT_EQ(read_file_into_buffer(ed, path()), STATUS_OK);
    for (size_t i = 0; i < chars.size() + 1; i++)
        type(RIGHT + "|");
    EXPECT_EQ(buffer_text().substr(0, marked.size()), marked);
    type(ctlx(ctrl('S')));
    EXPECT_EQ(read(), marked + "\nlatin-1: cr\xe8me br\xfbl\xe9"
                               "e\n");
}

template <size_t N> std::string bytes(const char (&text)[N]) {
    // Takes the array length minus the terminator, so embedded NUL bytes such as the "\x00" below
    // are kept. Building the string from a plain char pointer would stop at the first NUL.
    return std::string(text, N - 1);
}

TEST_F(ZelpaTextFiles, InvalidBytesSurviveEditsAround) {
    write(bytes("\xff\xfe\x00\x01 binary data \x80\x81\n") + "caf\xe9 " + SUN + "\n");
    ASSERT_EQ(read_file_into_buffer(ed, path()), STATUS_OK);
    // C-n C-e appends "!" to the UTF-8 line. M-< M-f M-d then deletes the word "binary" from the
    // first line. The NUL, 0xFF and other bytes around both edits must reach the saved file
    // unchanged.
    type(ctrl('N') + ctrl('E') + "!" + meta("<") + meta("f") + meta("d"));
    type(ctlx(ctrl('S')));
    EXPECT_EQ(read(), bytes("\xff\xfe\x00\x01 data \x80\x81\n") + "caf\xe9 " + SUN + "!\n");
}

} // namespace
