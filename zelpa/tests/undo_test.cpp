// Undo and redo: every changing command gives back the exact text before it
// and redoes to the exact text after it; steps, the dot, the changed flag,
// the memory bound and the speed of a large step.
#include "fake_console.h"
#include "keys.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace zelpa;
using namespace zelpa_test;

namespace {

// C-_ undoes and C-x r redoes; both take a C-u count below.
const std::string UNDO = ctrl('_');
const std::string REDO = ctlx("r");

class ZelpaUndo : public ::testing::Test {
  protected:
    void SetUp() override { fake_start(); }
    void TearDown() override { fake_stop(); }
};

// One scenario: starting text, dot position and keys. steps is the number of undo steps the keys
// leave and becomes the C-u count for undo and redo.
struct change_case {
    const char *what;
    std::string text;
    int line, offset;
    std::string keys;
    int steps = 1; // commands that changed the text
};

// Runs each change, then undo, redo and undo again over its steps,
// comparing the whole buffer byte for byte each time.
void check_changes(const change_case *cases, size_t count, unsigned modes = 0) {
    // Each case reloads its text and sets the modes and fill column 20 before placing the dot, so
    // settings do not leak between cases. The check at the end requires BUFFER_CHANGED to be clear
    // once the text is back to what load_text gave.
    for (size_t i = 0; i < count; i++) {
        const change_case &c = cases[i];
        load_text(c.text);
        ed.cur_buffer->modes = modes;
        ed.fill_column = 20;
        dot_to(c.line, c.offset);
        type(c.keys);
        std::string after = buffer_text();
        // Guards against keys that change nothing, which would make every later comparison pass
        // trivially.
        EXPECT_NE(after, c.text) << c.what << ": the keys changed nothing";
        std::string count = ctrl('U') + std::to_string(c.steps);
        type(count + UNDO);
        EXPECT_EQ(buffer_text(), c.text) << c.what << ": undo";
        type(count + REDO);
        EXPECT_EQ(buffer_text(), after) << c.what << ": redo";
        type(count + UNDO);
        EXPECT_EQ(buffer_text(), c.text) << c.what << ": undo after redo";
        EXPECT_FALSE(ed.cur_buffer->buffer_flags & BUFFER_CHANGED) << c.what;
    }
}

TEST_F(ZelpaUndo, EveryChangingCommandUndoesAndRedoesExactly) {
    const std::string para = "one two three four five six seven\neight nine\n\nnext para\n";
    // Where steps is above 1, each changing command leaves its own step: two kills are two steps,
    // and three backspaces are three. Moves such as C-n add none, so kill, kill, C-n, yank counts
    // 3. A run of typing, even under a count, is one step.
    const change_case cases[] = {
        {"typing", "abc\n", 0, 1, "xyz"},
        {"typing at the end of the buffer", "abc\n", 1, 0, "new line"},
        {"typing into an empty buffer", "", 0, 0, "text"},
        {"typing with a count", "abc\n", 0, 3, ctrl('U') + "5x"},
        {"newline-and-indent", "    abc\n", 0, 6, ENTER},
        {"newline", "abc\n", 0, 1, ctrl('M')},
        {"newline at the end", "abc\n", 1, 0, ctrl('M') + ctrl('M'), 2},
        {"open-line", "abc\n", 0, 1, ctrl('U') + "3" + ctrl('O')},
        {"insert-space", "abc\n", 0, 1, ctrl('C')},
        {"tab", "abc\n", 0, 0, "\t"},
        {"quote-character", "abc\n", 0, 1, ctrl('Q') + ctrl('A')},
        {"delete-next-character", "abc\n", 0, 1, ctrl('D')},
        {"delete-next-character across lines", "ab\ncd\n", 0, 1, ctrl('U') + "3" + ctrl('D')},
        {"delete-previous-character", "ab\ncd\n", 1, 0, "\b"},
        {"backspace run", "abcdef\n", 0, 5, "\b\b\b", 3},
        {"kill-to-end-of-line", "abc\ndef\n", 0, 1, ctrl('K')},
        {"two kills", "abc\ndef\n", 0, 1, ctrl('K') + ctrl('K'), 2},
        {"kill the last empty line", "abc\n\n", 1, 0, ctrl('K')},
        {"kill lines to the end", "a\nb\nc\n", 0, 0, ctrl('U') + "3" + ctrl('K')},
        {"kill and yank", "abc\ndef\n", 0, 0, ctrl('K') + ctrl('K') + ctrl('N') + ctrl('Y'), 3},
        {"yank at the end", "abc\ndef\n", 0, 0,
         meta(" ") + ctrl('N') + meta("w") + meta(">") + ctrl('Y') + ctrl('Y'), 2},
        {"kill-region", "abc\ndef\nghi\n", 0, 1, meta(" ") + ctrl('N') + ctrl('N') + ctrl('W')},
        {"case-region-upper", "abc\ndef\n", 0, 1, meta(" ") + ctrl('N') + ctlx(ctrl('U'))},
        {"case-region-lower", "ABC\nDEF\n", 0, 1, meta(" ") + ctrl('N') + ctlx(ctrl('L'))},
        {"case words", "one two three\n", 0, 0, meta("u") + meta("c") + meta("l"), 3},
        {"delete-next-word", "one two three\n", 0, 0, meta("d") + meta("d"), 2},
        {"delete-previous-word", "one two three\n", 0, 13, meta(ctrl('H'))},
        {"transpose", "abc\n", 0, 2, ctrl('T')},
        {"delete-blank-lines", "a\n\n\n\nb\n", 0, 0, ctlx(ctrl('O'))},
        {"fill-paragraph", para, 0, 0, meta("q")},
        {"kill-paragraph", para, 0, 0, meta(ctrl('W'))},
        {"replace-string", "a b a b a\nab\n", 0, 0, meta("r") + "a" + ESC + "xyz" + ESC},
        {"replace across lines", "x\ny\nx\n", 0, 0, meta("r") + "x" + LINE_FEED + ESC + "z" + ESC},
        {"replace by a line break first", "xay\nzaw\n", 0, 0,
         meta("r") + "a" + ESC + LINE_FEED + "b" + ESC},
        {"query-replace", "a a a a\n", 0, 0, meta(ctrl('R')) + "a" + ESC + "bb" + ESC + "ny!"},
        {"macro", "one\ntwo\nthree\n", 0, 0,
         ctlx("(") + ctrl('E') + "!" + ctrl('N') + ctlx(")") + ctlx("e") + ctlx("e"), 3},
        {"command line", "abc\n", 0, 0,
         meta("x") + "execute-command-line" + ENTER + "3 insert-space" + ENTER},
    };
    check_changes(cases, std::size(cases));
}

TEST_F(ZelpaUndo, ModesThatChangeTypingUndoToo) {
    const change_case over[] = {{"over", "abcdef\n", 0, 1, "XYZ"}};
    // Overwrite, word wrap and C mode each alter what typing does. In the C-mode case, the brace,
    // the newline and "#if" are three steps.
    check_changes(over, 1, MODE_OVER);
    const change_case wrap[] = {{"word wrap", "\n", 0, 0, "aaaa bbbb cccc dddd eeee ffff gggg"}};
    check_changes(wrap, 1, MODE_WRAP);
    const change_case cmode[] = {{"braces", "  {\n        \n", 1, 8, "}" + ctrl('M') + "#if", 3}};
    check_changes(cmode, 1, MODE_CMODE);
}

TEST_F(ZelpaUndo, CharactersBeyondAsciiComeBackByteForByte) {
    fake_stop();
    // Restarts the console under UTF-8. Offsets are bytes: 10 lies between 日 and 本, 17 is the
    // invalid \xe9, 19 is the e before its mark, and 7 is before 日.
    utf8_start();
    const std::string text = "na\xc3\xafve \xe6\x97\xa5\xe6\x9c\xac caf\xe9 e\xcc\x81\n";
    const change_case cases[] = {
        {"case of a word", text, 0, 0, meta("u")},
        {"transpose wide characters", text, 0, 10, ctrl('T')},
        {"delete an invalid byte", text, 0, 17, ctrl('D')},
        {"delete a base and its mark", text, 0, 19, ctrl('D')},
        {"typing", text, 0, 7, "\xc3\xbc\xe2\x80\x94"},
        {"fill", text, 0, 0, ctlx("f") + meta("q"), 1},
    };
    check_changes(cases, std::size(cases));
}

TEST_F(ZelpaUndo, StepsAreCommandsAndRunsOfTyping) {
    load_text("\n");
    type("hello world" + ENTER + "second" + ctrl('A') + ctrl('K') + "again");
    EXPECT_EQ(buffer_text(), "hello world\nagain\n");
    struct {
        std::string after;
        int line, offset; // where the dot goes: where the change was made
    } steps[] = {
        {"hello world\n\n", 1, 0},       // the typed "again"
        {"hello world\nsecond\n", 1, 0}, // the kill
        {"hello world\n\n", 1, 0},       // the typed "second"
        {"hello world\n", 0, 11},        // the line break
        {"\n", 0, 0},                    // the typed "hello world"
    };
    for (const auto &step : steps) {
        type(UNDO);
        EXPECT_EQ(buffer_text(), step.after);
        EXPECT_EQ(ed.cur_window->dot_line, line_at(step.line)) << step.after;
        EXPECT_EQ(ed.cur_window->dot_offset, step.offset) << step.after;
    }
    type(UNDO);
    EXPECT_EQ(message_line(), "[Nothing to undo]");
    // After all five steps are undone, C-u 3 redo reapplies "hello world", the line break and
    // "second", and leaves the dot at the start of the last change redone.
    type(ctrl('U') + "3" + REDO);
    EXPECT_EQ(buffer_text(), "hello world\nsecond\n");
    // A new change forgets what was undone.
    EXPECT_EQ(ed.cur_window->dot_offset, 0); // the start of the change redone
    type("!" + REDO);
    EXPECT_EQ(message_line(), "[Nothing to redo]");
    EXPECT_EQ(buffer_text(), "hello world\n!second\n");
    // M-x undo and C-x u each undo one step: first the "!", then "second".
    type(meta("x") + "undo" + ENTER + ctlx("u"));
    EXPECT_EQ(buffer_text(), "hello world\n\n");
}

TEST_F(ZelpaUndo, OtherWindowsAndMarksStayOnTheirText) {
    load_text("alpha\nbeta\ngamma\n");
    type(ctlx("2"));
    window *other = ed.cur_window == ed.window_list ? ed.window_list->next : ed.window_list;
    other->dot_line = line_at(2);
    other->dot_offset = 3;
    dot_to(0, 2);
    // Killing two lines from (0,2) and undoing it must leave the other window's dot at gamma,
    // offset 3. The final redo shows the kill joined "al" with "gamma".
    type(ctrl('U') + "2" + ctrl('K') + UNDO);
    EXPECT_EQ(buffer_text(), "alpha\nbeta\ngamma\n");
    EXPECT_EQ(other->dot_line, line_at(2));
    EXPECT_EQ(other->dot_offset, 3);
    type(REDO + UNDO + REDO);
    EXPECT_EQ(buffer_text(), "algamma\n");
}

TEST_F(ZelpaUndo, ViewBuffersRefuse) {
    load_text("abc\n");
    type("x");
    ed.cur_buffer->modes |= MODE_VIEW;
    type(UNDO);
    // The undo is refused in view mode, and the typed "x" stays.
    EXPECT_EQ(message_line(), "[Key illegal in VIEW mode]");
    EXPECT_EQ(buffer_text(), "xabc\n");
}

TEST_F(ZelpaUndo, OldestStepsGoBeyondTheLimitWithAMessage) {
    // The limit is 1048576 bytes. Each C-u 1 C-k kills a line with its newline: 300001 bytes three
    // times, then 600001. That totals 1500004. Dropping the oldest step leaves 1200003, still over
    // the limit; dropping two leaves 900002, so two go, and two undos bring back c and d.
    ed.undo_limit = 1 << 20;
    std::string a(300000, 'a'), b(300000, 'b'), c(300000, 'c'), d(600000, 'd');
    load_text(a + "\n" + b + "\n" + c + "\n" + d + "\n");
    const std::string kill_line = ctrl('U') + "1" + ctrl('K');
    type(kill_line + kill_line + kill_line);
    EXPECT_EQ(message_line(), "Arg: 1"); // nothing dropped yet
    // The fourth kill passes the limit: the two oldest steps go.
    type(kill_line);
    EXPECT_EQ(message_line(), "[Oldest changes dropped: undo keeps 1 MB a buffer]");
    type(UNDO + UNDO);
    EXPECT_TRUE(buffer_text() == c + "\n" + d + "\n");
    type(UNDO);
    EXPECT_EQ(message_line(), "[No more undo: older changes were dropped]");
    // A step larger than the limit is kept whole; the older ones go.
    std::string big(1500000, 'x');
    type(ctrl('E') + big.substr(0, 10) + meta(" ") + meta("<") + ctrl('W'));
    load_text(big + "\n");
    type(meta(" ") + meta(">") + ctrl('W'));
    EXPECT_EQ(buffer_text(), "");
    type(UNDO);
    EXPECT_TRUE(buffer_text() == big + "\n");
    type(UNDO);
    EXPECT_EQ(message_line(), "[Nothing to undo]");
}

TEST_F(ZelpaUndo, UndoOfAReplaceOverManyLinesIsFast) {
    std::string text;
    for (int i = 0; i < 200000; i++)
        text += "line " + std::to_string(i) + "\n";
    load_text(text);
    // 200000 substitutions make one step, and undoing it must finish within ten seconds.
    type(meta("r") + "line" + ESC + "LINE" + ESC);
    EXPECT_EQ(message_line(), "200000 substitutions");
    auto start = std::chrono::steady_clock::now();
    type(UNDO);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(buffer_text() == text);
    // Walking from the buffer's start for every record would take minutes.
    EXPECT_LT(seconds, 10.0);
    type(REDO);
    EXPECT_EQ(buffer_text().substr(0, 14), "LINE 0\nLINE 1\n");
}

class ZelpaUndoFiles : public ZelpaUndo {
  protected:
    // Named files in a per-test temp_dir, for reading and inserting.
    temp_dir dir;
    std::string path(const std::string &name) { return dir.file(name); }
    void write(const std::string &name, const std::string &bytes) { dir.write(name, bytes); }
};

TEST_F(ZelpaUndoFiles, BackToTheTextAsReadAndSaved) {
    write("f.txt", "read\n");
    ASSERT_EQ(read_file_into_buffer(ed, path("f.txt")), STATUS_OK);
    // Undo back to the text as read clears BUFFER_CHANGED, and the mode line at row 23 starts with
    // "==".
    type("x" + UNDO);
    EXPECT_EQ(buffer_text(), "read\n");
    EXPECT_FALSE(ed.cur_buffer->buffer_flags & BUFFER_CHANGED);
    EXPECT_EQ(screen_row(23).substr(0, 2), "==");
    type(REDO);
    EXPECT_TRUE(ed.cur_buffer->buffer_flags & BUFFER_CHANGED);
    // After saving "xread", undoing "y" returns to the saved text and clears the flag. Undoing
    // past the save sets it again even though the text then matches the original file.
    type(ctlx(ctrl('S')) + "y" + UNDO);
    EXPECT_FALSE(ed.cur_buffer->buffer_flags & BUFFER_CHANGED); // as saved: "xread"
    type(UNDO);
    EXPECT_TRUE(ed.cur_buffer->buffer_flags & BUFFER_CHANGED);
    EXPECT_EQ(buffer_text(), "read\n");
    // A file inserted at the dot is one step.
    write("ins.txt", "one\ntwo\n");
    type(ctrl('N') + ctlx(ctrl('I')) + path("ins.txt") + ENTER);
    EXPECT_EQ(buffer_text(), "read\none\ntwo\n");
    type(UNDO);
    EXPECT_EQ(buffer_text(), "read\n");
    type(REDO);
    EXPECT_EQ(buffer_text(), "read\none\ntwo\n");
}

} // namespace
