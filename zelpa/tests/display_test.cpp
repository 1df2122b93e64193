// Redisplay and the message line: the bytes sent for an update are the
// contract, checked against an emulated terminal.
#include "fake_console.h"
#include "keys.h"

#include <gtest/gtest.h>

using namespace zelpa;
using namespace zelpa_test;

namespace {

// Each test starts from a fresh editor on the 25 by 80 emulated terminal that fake_start sets up
// and redisplays once, and releases it afterwards.
class ZelpaDisplay : public ::testing::Test {
  protected:
    void SetUp() override { fake_start(); }
    void TearDown() override { fake_stop(); }
};

TEST_F(ZelpaDisplay, StartsWithAClearedScreenAndTheModeLine) {
    std::string out = take_output();
    // The first bytes move the cursor to row 1, column 1 and then erase to the end of the screen,
    // the H and J sequences the emulator knows.
    EXPECT_EQ(out.substr(0, 9), "\x1b[1;1H\x1b[J");
    // On 25 rows the only window's mode line is row 23, and row 24 holds messages; the 27
    // characters of text are padded with = to 80 columns (27 + 53).
    EXPECT_EQ(screen_row(23), "== Drovin 3.6 () == main ==" + std::string(53, '='));
    // Reverse video is recorded per cell from the last m sequence, and only the mode line has it.
    EXPECT_TRUE(fake.reverse[23][0]);
    EXPECT_FALSE(fake.reverse[22][0]);
}

TEST_F(ZelpaDisplay, AnUnchangedScreenSendsNothing) {
    // Drains the startup bytes so that only what this redisplay sends is compared.
    take_output();
    int writes = fake.writes;
    redisplay(ed);
    EXPECT_EQ(take_output(), "");
    // Not even an empty console write is made.
    EXPECT_EQ(fake.writes, writes);
}

TEST_F(ZelpaDisplay, TypingSendsOnlyTheChangedSpanOfTheDotRow) {
    type("ab");
    take_output();
    type("c");
    // The cursor already stands there: only the character is sent.
    EXPECT_EQ(take_output(), "c");
    // Column 3 stays blank, so only the typed text was drawn.
    EXPECT_EQ(screen_row(0).substr(0, 4), "abc ");
}

TEST_F(ZelpaDisplay, TheFirstChangeMarksTheModeLineAndEachUpdateIsOneWrite) {
    int writes = fake.writes;
    type("x");
    // The second mode line column turns to * once the buffer has a change.
    EXPECT_EQ(screen_row(23).substr(0, 2), "=*");
    EXPECT_EQ(fake.writes - writes, 1); // the redisplay before the key had nothing to send
}

TEST_F(ZelpaDisplay, TrailingBlanksAreErasedFromFourOn) {
    // Removing three trailing characters costs three blanks and a cursor move back, while from
    // four on one erase-to-end-of-line replaces them.
    struct {
        int removed;
        std::string bytes;
    } cases[] = {
        {3, "\x1b[1;2H   \x1b[1;2H"},
        {4, "\x1b[1;2H\x1b[K"},
    };
    for (const auto &c : cases) {
        // The line is a followed by the b's to be removed, so deleting from offset 1 leaves only
        // the a.
        load_text("a" + std::string(static_cast<size_t>(c.removed), 'b') + "\n");
        // The mode line is redrawn here and the bytes drained, so only the delete's update is
        // captured below.
        mark_changed(ed, WINDOW_MODE);
        redisplay(ed);
        take_output();
        ed.cur_window->dot_offset = 1;
        delete_chars(ed, c.removed, false);
        redisplay(ed);
        // Both cases begin with a move to row 1, column 2, the first cell after the kept a.
        EXPECT_EQ(take_output(), c.bytes) << c.removed;
        EXPECT_EQ(screen_row(0).substr(0, 6), "a     ");
    }
}

TEST_F(ZelpaDisplay, TabsControlsAndHighBytesTakeTheirColumns) {
    load_text(std::string("12345\tx\x01y\xe9"
                          "z\x7f") +
              "\n");
    // The tab at column 5 runs to column 8, control bytes show as a caret and a letter, and
    // without UTF-8 the high byte takes one cell.
    EXPECT_EQ(screen_row(0).substr(0, 17), std::string("12345   x^Ay\xe9"
                                                       "z^? "));
    end_of_line(ed, false, 1);
    redisplay(ed);
    // Column 16 is traced as 5 digits, 3 tab blanks, x, two for ^A, y, the high byte, z and two
    // for ^?.
    EXPECT_EQ(fake.cursor_col, 16);
}

TEST_F(ZelpaDisplay, ModeLineShowsChangeModesAndFile) {
    ed.cur_buffer->modes = MODE_WRAP | MODE_EXACT;
    ed.cur_buffer->file_name = "f.txt";
    type("x");
    // The mode line lists the buffer's modes in the parentheses and adds the file name after the
    // buffer name.
    EXPECT_EQ(screen_row(23),
              "=* Drovin 3.6 (WRAP EXACT) == main == File: f.txt " + std::string(30, '='));
}

TEST_F(ZelpaDisplay, LongDotLineScrollsHorizontally) {
    load_text(std::string(200, 'a') + "\n" + std::string(100, 'b') + "\n");
    struct {
        int offset, screen_col;
        char first, last;
    } cases[] = {{78, 78, 'a', '$'},  {79, 6, '$', '$'},  {80, 7, '$', '$'},
                 {143, 70, '$', '$'}, {144, 7, '$', ' '}, {10, 10, 'a', '$'}};
    // Offset 78 fits unscrolled; 79 scrolls so the dot lands at column 6, as 143 still does at 70;
    // 144 scrolls again to column 7, where the 200-character line ends before the last column; 10
    // scrolls back.
    for (auto c : cases) {
        ed.cur_window->dot_offset = c.offset;
        redisplay(ed);
        EXPECT_EQ(fake.cursor_col, c.screen_col) << c.offset;
        EXPECT_EQ(screen_row(0)[0], c.first) << c.offset;
        EXPECT_EQ(screen_row(0)[79], c.last) << c.offset;
        // Only the dot line shifts: the 100-character second line keeps its start and its $ at the
        // edge.
        EXPECT_EQ(screen_row(1)[79], '$') << c.offset;
        EXPECT_EQ(screen_row(1)[0], 'b') << c.offset;
    }
}

TEST_F(ZelpaDisplay, MessageConversions) {
    // %o prints octal, %x uppercase hex, %D a long, %% a percent sign, and the unknown %q prints
    // just its letter.
    message(ed, "%d %o %x %D %s 100%% %q", -12, 8, 255, 1234567890L, "str");
    EXPECT_EQ(message_line(), "-12 10 FF 1234567890 str 100% q");
    EXPECT_TRUE(ed.screen.message_present);
}

TEST_F(ZelpaDisplay, ALongMessageNeverReachesTheLastColumn) {
    message(ed, "%s", std::string(100, 'm').c_str());
    // On 80 columns the message stops at 79 characters.
    EXPECT_EQ(message_line(), std::string(79, 'm'));
}

TEST_F(ZelpaDisplay, MessageStaysUntilTheNextKey) {
    type(ctlx("="));
    EXPECT_NE(message_line(), "");
    type(ctrl('F'));
    EXPECT_EQ(message_line(), "");
}

TEST_F(ZelpaDisplay, ReplyEditing) {
    struct {
        std::string keys, reply;
        int status;
        std::string shown;
    } cases[] = {
        {"abc\n", "abc", STATUS_OK, "Goto: abc"},
        {"\x7f\x7f"
         "ab\bc\n",
         "ac", STATUS_OK, "Goto: ac"},
        {"abc\x15\n", "", STATUS_FAIL, "Goto:"},
        {"a\x01\n", "a\x01", STATUS_OK, "Goto: a^A"},
        {"a\x01\x7f\n", "a", STATUS_OK, "Goto: a"},
        {"ab\x07", "ab", STATUS_ABORT, "[Aborted]"},
    };
    for (const auto &c : cases) {
        fake.input = c.keys;
        fake.input_pos = 0;
        std::string out;
        EXPECT_EQ(reply(ed, "Goto: ", out, 20), c.status) << c.keys;
        // After an abort the reply's contents are not checked.
        if (c.status != STATUS_ABORT) {
            EXPECT_EQ(out, c.reply) << c.keys;
        }
        EXPECT_EQ(message_line(), c.shown) << c.keys;
    }
}

TEST_F(ZelpaDisplay, ReplyLongerThanItsFieldIsCut) {
    fake.input = "abcdefgh\n";
    std::string out;
    // A field of 4 keeps only the first 3 typed characters.
    EXPECT_EQ(reply(ed, "N: ", out, 4), STATUS_OK);
    EXPECT_EQ(out, "abc");
}

TEST_F(ZelpaDisplay, ResizeRefitsWindowsAndRepaints) {
    load_text("one\ntwo\n");
    split_current_window(ed, false, 1);
    fake_resize(12, 40);
    // The emulated terminal is resized first, so the repaint plays onto a screen of the new size.
    screen_resize(ed, 12, 40);
    redisplay(ed);
    EXPECT_EQ(ed.term.last_row, 11);
    int rows = 0;
    for (window *wp = ed.window_list; wp; wp = wp->next)
        rows += wp->rows + 1;
    // Every window's rows plus its mode line fill the 11 rows above the message line.
    EXPECT_EQ(rows, 11);
    EXPECT_EQ(screen_row(0).substr(0, 3), "one");
    EXPECT_EQ(screen_row(8).substr(0, 3), "== ");
    // Rows 8 and 10 are the two windows' mode lines, which differ in their fill characters.
    EXPECT_EQ(screen_row(10).substr(0, 10), "   Drovin ");
}

TEST_F(ZelpaDisplay, ATerminalOfAnySizeGetsAtMostTheLargestScreen) {
    fake_resize(SCREEN_ROWS_MAX, SCREEN_COLUMNS_MAX);
    // Clamping an oversized request still counts as success.
    EXPECT_TRUE(screen_resize(ed, 65535, 65535));
    redisplay(ed);
    screen_size_message(ed);
    EXPECT_EQ(ed.term.last_row, SCREEN_ROWS_MAX - 1);
    EXPECT_EQ(ed.term.columns, SCREEN_COLUMNS_MAX);
    // The virtual screen keeps one row fewer than the terminal, the message line being left out.
    EXPECT_EQ(ed.screen.vscreen.size(), static_cast<size_t>(SCREEN_ROWS_MAX - 1));
    EXPECT_EQ(message_line(), "[Terminal of 65535 x 65535: using 500 x 1000, the largest screen]");
    fake_resize(40, 100);
    EXPECT_TRUE(screen_resize(ed, 40, 100));
    redisplay(ed);
    screen_size_message(ed);
    EXPECT_EQ(ed.term.last_row, 39);
    // When the terminal fits, screen_size_message writes nothing.
    EXPECT_EQ(message_line(), "");
}

} // namespace
