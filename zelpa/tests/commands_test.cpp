// Editing commands: movement and insertion, kill and yank, words and
// paragraphs, windows, buffers, search and replace.
#include "fake_console.h"
#include "keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace zelpa;
using namespace zelpa_test;

namespace {

class ZelpaCommands : public ::testing::Test {
  protected:
    void SetUp() override { fake_start(); }
    void TearDown() override { fake_stop(); }
    // Counts the lines from the first text line after header_line up to the window's dot_line, so
    // the first line gives 0 and a dot on header_line (the end of the buffer) gives the number of
    // lines in the buffer. In "abc\nde\n" with the dot on "de", the loop steps once and returns 1.
    static int dot_line_number() {
        int n = 0;
        for (line *lp = ed.cur_buffer->header_line->next(); lp != ed.cur_window->dot_line;
             lp = lp->next())
            n++;
        return n;
    }
};

// ---- movement and insertion ----

TEST_F(ZelpaCommands, VerticalMovesKeepTheGoalColumn) {
    // Three lines of 30, 5 and 30 characters. The dot starts at offset 20. C-N can only reach
    // offset 5 on "bbbbb", but the goal column 20 is remembered, so DOWN lands on 20 again on the
    // third line.
    load_text(std::string(30, 'a') + "\nbbbbb\n" + std::string(30, 'c') + "\n");
    dot_to(0, 20);
    type(ctrl('N'));
    EXPECT_EQ(ed.cur_window->dot_offset, 5);
    type(DOWN);
    EXPECT_EQ(ed.cur_window->dot_offset, 20);
    // The first C-N reaches header_line at offset 0 and the second finds nothing below it. C-P
    // still uses the goal column of 20 on the way back up.
    type(ctrl('N') + ctrl('N'));
    EXPECT_EQ(ed.cur_window->dot_line, ed.cur_buffer->header_line);
    EXPECT_EQ(ed.cur_window->dot_offset, 0);
    type(ctrl('P'));
    EXPECT_EQ(dot_line_number(), 2);
    EXPECT_EQ(ed.cur_window->dot_offset, 20);
}

// Going down from offset 4, the tab at offset 0 of "\txyz" would carry the column past the goal.
// The dot therefore stops in front of the tab rather than after it.
TEST_F(ZelpaCommands, GoalOffsetStopsBeforeATabThatWouldPassTheGoal) {
    load_text("abcd\n\txyz\n");
    dot_to(0, 4);
    type(ctrl('N'));
    EXPECT_EQ(ed.cur_window->dot_offset, 0);
}

// On "ab\n", three steps forward pass a, b and the newline and end on header_line. Another step
// has nowhere to go. A count of -2 moves backward: from header_line to offset 2 of "ab", then to
// offset 1.
TEST_F(ZelpaCommands, CharacterMovesFailAtTheBufferEnds) {
    load_text("ab\n");
    EXPECT_EQ(backward_character(ed, false, 1), STATUS_FAIL);
    EXPECT_EQ(forward_character(ed, false, 3), STATUS_OK);
    EXPECT_EQ(ed.cur_window->dot_line, ed.cur_buffer->header_line);
    EXPECT_EQ(forward_character(ed, false, 1), STATUS_FAIL);
    EXPECT_EQ(forward_character(ed, false, -2), STATUS_OK);
    EXPECT_EQ(ed.cur_window->dot_offset, 1);
}

TEST_F(ZelpaCommands, GotoLineAndPages) {
    std::string text;
    for (int i = 1; i <= 100; i++)
        text += "line " + std::to_string(i) + "\n";
    load_text(text);
    type(meta("g") + "42" + ENTER);
    EXPECT_EQ(dot_line_number(), 41);
    EXPECT_EQ(goto_line(ed, true, 0), STATUS_FAIL);
    type(meta("<") + ctrl('V'));
    EXPECT_EQ(dot_line_number(), 21); // a page is the window's rows less two
    type(meta("v"));
    EXPECT_EQ(dot_line_number(), 0);
    type(meta(">"));
    EXPECT_EQ(ed.cur_window->dot_line, ed.cur_buffer->header_line);
}

TEST_F(ZelpaCommands, KeypadKeysDoWhatTheirLabelsSay) {
    std::string text;
    for (int i = 0; i < 60; i++)
        text += "word" + std::to_string(i) + " more\n\n";
    load_text(text);
    // Each text line is "wordN more", 10 bytes long, followed by an empty line. END and HOME
    // therefore go to offsets 10 and 0.
    dot_to(0, 3);
    type(END);
    EXPECT_EQ(ed.cur_window->dot_offset, 10);
    type(HOME);
    EXPECT_EQ(ed.cur_window->dot_offset, 0);
    type(with_ctrl(RIGHT) + with_alt(RIGHT));
    EXPECT_EQ(ed.cur_window->dot_line, line_at(2)); // past "word0 " and "more", to "word1"
    type(with_ctrl(LEFT));
    EXPECT_EQ(ed.cur_window->dot_line, line_at(0));
    EXPECT_EQ(ed.cur_window->dot_offset, 6);
    type(with_alt(LEFT));
    EXPECT_EQ(ed.cur_window->dot_offset, 0);
    type(with_ctrl(DOWN) + with_alt(DOWN));
    EXPECT_EQ(dot_line_number(), 2);
    EXPECT_EQ(ed.cur_window->dot_offset, 10);
    type(with_ctrl(UP));
    EXPECT_EQ(dot_line_number(), 2);
    EXPECT_EQ(ed.cur_window->dot_offset, 0);
    type(PGDN); // a page is the window's rows less two
    EXPECT_EQ(dot_line_number(), 21);
    type(PGUP);
    EXPECT_EQ(dot_line_number(), 0);
    type(with_ctrl(END));
    EXPECT_EQ(ed.cur_window->dot_line, ed.cur_buffer->header_line);
    // From the top, DELETE removes the "w" and Ctrl-DELETE removes "ord0 ", leaving "more" at the
    // start of the buffer.
    type(with_ctrl(HOME) + DELETE + with_ctrl(DELETE));
    EXPECT_EQ(buffer_text().substr(0, 11), "more\n\nword1");
    // INSERT switches the buffer to overwrite mode, so "XY" replaces "mo". The second INSERT
    // switches it back, so "Z" is inserted before "re".
    type(INSERT + "XY");
    EXPECT_TRUE(ed.cur_buffer->modes & MODE_OVER);
    EXPECT_EQ(buffer_text().substr(0, 5), "XYre\n");
    type(INSERT + "Z");
    EXPECT_FALSE(ed.cur_buffer->modes & MODE_OVER);
    EXPECT_EQ(buffer_text().substr(0, 6), "XYZre\n");
    type(F1);
    EXPECT_EQ(ed.cur_buffer->buffer_name, "Binding list");
}

TEST_F(ZelpaCommands, BackspaceAndCtrlHReachTheirOwnBindings) {
    load_text("abcd\n");
    dot_to(0, 4);
    // BACKSPACE and C-H each delete one character backward from offset 4. M-k then binds C-H to
    // "help", after which BACKSPACE still deletes. So the two keys are looked up as separate
    // bindings.
    type(BACKSPACE + ctrl('H'));
    EXPECT_EQ(buffer_text(), "ab\n");
    type(meta("k") + "help" + ENTER + ctrl('H') + BACKSPACE);
    EXPECT_EQ(buffer_text(), "a\n");
    EXPECT_EQ(binding_lookup(ed, KEY_CTRL | 'H'), help_command);
    // M-BACKSPACE removes the word "y" behind the dot and leaves the blank before it.
    type("x y" + meta(BACKSPACE));
    EXPECT_EQ(buffer_text(), "ax \n");
}

TEST_F(ZelpaCommands, PastedTextGoesInLiterallyAndAtOnce) {
    // Word wrap and C mode at fill column 10 would reshape typed text: wrapping the long line and
    // indenting after "{". Pasted text must come through byte for byte instead.
    ed.cur_buffer->modes |= MODE_WRAP | MODE_CMODE;
    ed.fill_column = 10;
    load_text("    x\n");
    ed.cur_buffer->modes = MODE_WRAP | MODE_CMODE;
    ed.cur_window->dot_offset = 5;
    redisplay(ed);
    int writes = fake.writes;
    type(pasted("{\n  a long line that would wrap\n}\n#if"));
    EXPECT_EQ(buffer_text(), "    x{\n  a long line that would wrap\n}\n#if\n");
    // fake.writes counts writes to the screen. The whole paste costs a single update, and one C-_
    // undoes all of it.
    EXPECT_EQ(fake.writes - writes, 1); // one screen update
    type(ctrl('_'));
    EXPECT_EQ(buffer_text(), "    x\n");
    // In a prompt it is the reply's text; a macro keeps it.
    type(ctrl('A') + ctlx("(") + ctrl('S') + pasted("x") + ENTER + pasted("!") + ctlx(")"));
    EXPECT_EQ(buffer_text(), "    x!\n");
    type(ctrl('A') + ctlx("e"));
    EXPECT_EQ(buffer_text(), "    x!!\n");
    ed.cur_buffer->modes |= MODE_VIEW;
    type(pasted("no"));
    EXPECT_EQ(message_line(), "[Key illegal in VIEW mode]");
}

TEST_F(ZelpaCommands, BufferPosition) {
    type(ctlx("="));
    // In an empty buffer the dot sits on the end-of-line, shown as CH=0xA, with no bytes before
    // it.
    EXPECT_EQ(message_line(), "X=1 Y=1 CH=0xA .=0 (0% of 0)");
    load_text("abc\nde\n");
    dot_to(1, 1);
    type(ctlx("="));
    // With the dot on "e" of "de": column 2 and row 2 counted from 1, 5 bytes before it
    // ("abc\nd"), and 7 bytes in all. 5 * 100 / 7 = 71 with the fraction dropped.
    EXPECT_EQ(message_line(), "X=2 Y=2 CH=0x65 .=5 (71% of 7)");
}

TEST_F(ZelpaCommands, MarkCommands) {
    load_text("abc\n");
    type(ctlx(ctrl('X')));
    EXPECT_EQ(message_line(), "No mark in this window");
    // M-space sets the mark at offset 0 and C-E moves to 3. C-x C-x then swaps dot and mark.
    type(meta(" ") + ctrl('E') + ctlx(ctrl('X')));
    EXPECT_EQ(ed.cur_window->dot_offset, 0);
    EXPECT_EQ(ed.cur_window->mark_offset, 3);
}

TEST_F(ZelpaCommands, Tabs) {
    load_text("abcdef\n");
    dot_to(0, 6);
    // A count before TAB sets the soft tab size. With size 4, TAB at column 6 pads with two spaces
    // up to column 8. A count of 0 goes back to a real tab character.
    type(ctrl('U') + "4\t\t");
    EXPECT_EQ(buffer_text(), "abcdef  \n");
    type(ctrl('U') + "0\t\t");
    EXPECT_EQ(buffer_text(), "abcdef  \t\n");
    EXPECT_EQ(handle_tab(ed, true, -1), STATUS_FAIL);
}

TEST_F(ZelpaCommands, InsertSpaceAndOpenLineLeaveTheDotBefore) {
    load_text("ab\n");
    dot_to(0, 1);
    type(ctrl('U') + "2" + ctrl('C'));
    EXPECT_EQ(buffer_text(), "a  b\n");
    EXPECT_EQ(ed.cur_window->dot_offset, 1);
    type(ctrl('O'));
    EXPECT_EQ(buffer_text(), "a\n  b\n");
    EXPECT_EQ(dot_line_number(), 0);
    EXPECT_EQ(insert_space(ed, true, -1), STATUS_FAIL);
}

TEST_F(ZelpaCommands, QuoteCharacterInsertsRawBytes) {
    // C-Q inserts the next key as a byte, so C-A goes in as 0x01. Two quoted ENTERs add two line
    // breaks after it.
    type(ctrl('Q') + ctrl('A') + ctrl('U') + "2" + ctrl('Q') + ENTER);
    EXPECT_EQ(buffer_text(), "\x01\n\n\n");
}

TEST_F(ZelpaCommands, IndentingNewlines) {
    // ENTER keeps the previous line's indentation, tabs and spaces alike, even outside C mode.
    // Plain C-M indents only in C mode, and there it adds one tab after an opening brace.
    struct {
        std::string text, keys, result;
        bool cmode;
    } cases[] = {
        {"    if (x) {", ENTER, "    if (x) {\n    \n", false},
        {"\t  x", ENTER, "\t  x\n\t  \n", false},
        {"    if (x) {", ctrl('M'), "    if (x) {\n    \t\n", true},
        {"    x;", ctrl('M'), "    x;\n    \n", true},
        {"ab", ctrl('M'), "ab\n\n", false},
    };
    for (const auto &c : cases) {
        load_text(c.text + "\n");
        ed.cur_buffer->modes = c.cmode ? MODE_CMODE : 0;
        // Each case puts the dot at the end of its single line before the keys are typed.
        ed.cur_window->dot_offset = ed.cur_window->dot_line->used();
        type(c.keys);
        EXPECT_EQ(buffer_text(), c.result) << c.text;
    }
}

TEST_F(ZelpaCommands, CModeBracesAndHashes) {
    // In C mode, "}" after nothing but blanks moves back one indent step: eight spaces become
    // none, two tabs become one, and six spaces become four with soft tabs of 4. "}" after text is
    // simply inserted. The "#" cases show a run of blanks shrinking to " ", a lone tab vanishing,
    // and text staying put.
    struct {
        std::string text, typed, result;
        int soft_tabs;
    } cases[] = {
        {"        ", "}", "}", 0}, {"\t\t", "}", "\t}", 0}, {"      ", "}", "    }", 4},
        {"  x ", "}", "  x }", 0}, {"    ", "#", " #", 0},  {"\t", "#", "#", 0},
        {"x", "#", "x#", 0},
    };
    for (const auto &c : cases) {
        load_text(c.text + "\n");
        ed.cur_buffer->modes = MODE_CMODE;
        ed.soft_tab_size = c.soft_tabs;
        ed.cur_window->dot_offset = ed.cur_window->dot_line->used();
        type(c.typed);
        EXPECT_EQ(buffer_text(), c.result + "\n") << "'" << c.text << "' " << c.typed;
    }
}

// A repeat count in front of a long line: each copy used to move the rest
// of the line again; now the rest moves once.
TEST_F(ZelpaCommands, RepeatedInsertionsBeforeALongLineMoveItOnce) {
    const std::string largest = std::string(10, ctrl('U')[0]); // an argument of 1,000,000
    // Eight C-U make a count of 4 to the 8th, 65536. This is the count the newline and open-line
    // cases expect.
    const std::string times_65536 = std::string(8, ctrl('U')[0]);
    // The 200,000 bytes of rest sit after the dot. The yank case expects the 2-byte kill text "ab"
    // repeated a million times.
    std::string rest(200000, 'r'), yanked;
    for (int i = 0; i < 1000000; i++)
        yanked += "ab";
    struct {
        const char *what;
        std::string keys, before_rest;
    } cases[] = {
        {"typed character", largest + "x", std::string(1000000, 'x')},
        {"quoted character", largest + ctrl('Q') + "\xe8", std::string(1000000, '\xe8')},
        {"yank", largest + ctrl('Y'), yanked},
        {"newlines", times_65536 + ctrl('M'), std::string(65536, '\n')},
        {"open lines", times_65536 + ctrl('O'), std::string(65536, '\n')},
    };
    for (const auto &c : cases) {
        load_text(rest + "\n");
        // The kill buffer is set to exactly "ab" for each case, so the yank case has a known text.
        kill_clear(ed);
        kill_append(ed, "ab", 2);
        type(c.keys);
        // EXPECT_TRUE on a comparison prints no operands on failure, whereas EXPECT_EQ would print
        // strings of several megabytes.
        EXPECT_TRUE(buffer_text() == c.before_rest + rest + "\n") << c.what;
    }
}

// With the dot inside the indentation, each new line keeps the blanks after
// the dot and gains the whole indentation again: the text a count asks for
// grows with its square, and stops at a bound with a message.
TEST_F(ZelpaCommands, NewlineAndIndentInsideTheIndentationStopsAtABound) {
    load_text("\t\tx\n");
    // The dot sits between the two tabs of "\t\tx", inside the indentation. Ten C-U give a very
    // large count.
    dot_to(0, 1);
    type(std::string(10, ctrl('U')[0]) + ctrl('J'));
    EXPECT_EQ(message_line(), "Too much indentation for one command");
    std::string text = buffer_text();
    size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_GT(lines, 1000u);
    EXPECT_LT(lines, 10000u);
    // Line k (from 0) of the new ones holds k + 1 tabs; the last, two more and the x.
    EXPECT_EQ(text.substr(0, 9), "\t\n\t\t\n\t\t\t\n");
    EXPECT_EQ(text.substr(text.size() - 3), "\tx\n");
    // The last line holds the two original tabs, plus one tab for each of the lines - 1 new lines,
    // plus "x" and its newline. That is lines + 3 bytes, which the check confirms.
    size_t last_start = text.rfind('\n', text.size() - 2) + 1;
    EXPECT_EQ(text.size() - last_start, lines + 3);
    // One step by hand is the same as before.
    load_text("    if (x)\n");
    ed.cur_window->dot_offset = 10;
    type(ctrl('J'));
    EXPECT_EQ(buffer_text(), "    if (x)\n    \n");
}

// C-mode `}` and `#` delete the blanks before them back to their column at
// once; one at a time, with the column measured again each time, 300,000
// blanks took minutes.
TEST_F(ZelpaCommands, CModeBraceAfterALongRunOfBlanks) {
    struct {
        std::string blanks, typed, result;
    } cases[] = {
        {std::string(300000, ' '), "}", std::string(299992, ' ') + "}"},
        {std::string(300000, ' '), "#", " #"},
        {std::string(30000, '\t'), "}", std::string(29999, '\t') + "}"},
    };
    for (const auto &c : cases) {
        load_text(c.blanks + "\n");
        ed.cur_buffer->modes = MODE_CMODE;
        ed.cur_window->dot_offset = ed.cur_window->dot_line->used();
        type(c.typed);
        EXPECT_EQ(buffer_text(), c.result + "\n") << c.typed;
    }
}

TEST_F(ZelpaCommands, DeleteBlankLines) {
    struct {
        std::string text;
        int line;
        std::string result;
    } cases[] = {
        {"a\n\n\n\nb\n", 0, "a\nb\n"},
        {"a\n\n\n\nb\n", 2, "a\n\nb\n"},
        {"a\n\n\n", 0, "a\n"},
        {"a\nb\n", 0, "a\nb\n"},
    };
    for (const auto &c : cases) {
        load_text(c.text);
        dot_to(c.line, 0);
        type(ctlx(ctrl('O')));
        EXPECT_EQ(buffer_text(), c.result) << c.text << c.line;
    }
}

TEST_F(ZelpaCommands, TransposeCharacters) {
    load_text("ab\nc\n");
    dot_to(0, 2);
    // At the end of "ab", the two characters before the dot swap. At offset 0 there is nothing
    // before the dot, and at the end of the one-character line "c" there is only one.
    EXPECT_EQ(transpose_characters(ed, false, 1), STATUS_OK);
    EXPECT_EQ(buffer_text(), "ba\nc\n");
    dot_to(0, 0);
    EXPECT_EQ(transpose_characters(ed, false, 1), STATUS_FAIL);
    dot_to(1, 1);
    EXPECT_EQ(transpose_characters(ed, false, 1), STATUS_FAIL);
}

TEST_F(ZelpaCommands, ShellCommandsSayTheyAreNotAvailable) {
    type(ctlx("!"));
    EXPECT_EQ(message_line(), "[No shell in this editor]");
}

// ---- kill buffer, regions, words, paragraphs ----

std::string kill_text() {
    // Collects the kill buffer one byte at a time until kill_byte returns a negative value past
    // the last byte.
    std::string s;
    for (size_t i = 0; kill_byte(ed, i) >= 0; i++)
        s += static_cast<char>(kill_byte(ed, i));
    return s;
}

TEST_F(ZelpaCommands, ConsecutiveKillsCollectIntoOneText) {
    load_text("abc\ndef\nghi\n");
    // Two C-K in a row kill "abc" and then its newline into one kill text. The yank after C-N puts
    // that text back in front of "ghi".
    type(ctrl('K') + ctrl('K') + ctrl('N') + ctrl('Y'));
    EXPECT_EQ(buffer_text(), "def\nabc\nghi\n");
    EXPECT_EQ(kill_text(), "abc\n");
    // The C-F between the two kills breaks the chain, so the second C-K starts a fresh kill text
    // holding only "abc".
    type(meta("<") + ctrl('K') + ctrl('F') + ctrl('K'));
    EXPECT_EQ(kill_text(), "abc");
}

TEST_F(ZelpaCommands, KillToEndOfLineCounts) {
    struct {
        int line, offset;
        std::string keys, result, killed;
        int status;
    } cases[] = {
        {1, 0, ctrl('U') + "2" + ctrl('K'), "a\n", "b\nc\n", STATUS_OK},
        {1, 0, ctrl('U') + "3" + ctrl('K'), "a\nb\nc\n", "", STATUS_FAIL},
        {0, 1, ctrl('U') + "0" + ctrl('K'), "\nb\nc\n", "a", STATUS_OK},
    };
    for (const auto &c : cases) {
        load_text("a\nb\nc\n");
        kill_clear(ed);
        dot_to(c.line, c.offset);
        fake.input = c.keys;
        fake.input_pos = 0;
        command_loop_step(ed);
        EXPECT_EQ(buffer_text(), c.result) << c.keys;
        EXPECT_EQ(kill_text(), c.killed) << c.keys;
    }
    EXPECT_EQ(kill_to_end_of_line(ed, true, -1), STATUS_FAIL);
    EXPECT_EQ(message_line(), "neg kill");
}

TEST_F(ZelpaCommands, DeleteCharacterUsesTheKillBufferOnlyWithAnArgument) {
    load_text("abcd\n");
    // C-D without a count deletes without saving. With a count, the deleted "b" goes to the kill
    // buffer.
    type(ctrl('D'));
    EXPECT_EQ(kill_text(), "");
    type(ctrl('U') + "1" + ctrl('D'));
    EXPECT_EQ(kill_text(), "b");
    EXPECT_EQ(buffer_text(), "cd\n");
}

TEST_F(ZelpaCommands, RegionCommands) {
    load_text("one two\nthree four\n");
    dot_to(0, 4);
    // The region runs from the mark at "two" to the end of "three four". M-w copies it without
    // deleting, so the yank adds a second copy at the end of the buffer.
    type(meta(".") + ctrl('N') + ctrl('E') + meta("w"));
    EXPECT_EQ(kill_text(), "two\nthree four");
    type(meta(">") + ctrl('Y'));
    EXPECT_EQ(buffer_text(), "one two\nthree four\ntwo\nthree four\n");
    dot_to(0, 0);
    ed.cur_window->mark_line = line_at(1);
    ed.cur_window->mark_offset = 5;
    type(ctlx(ctrl('U')));
    EXPECT_EQ(buffer_text(), "ONE TWO\nTHREE four\ntwo\nthree four\n");
    // C-x C-l lowercases the region again, and C-W then kills it.
    type(ctlx(ctrl('L')) + ctrl('W'));
    EXPECT_EQ(buffer_text(), " four\ntwo\nthree four\n");
    EXPECT_EQ(kill_text(), "one two\nthree");
    // With no mark line in the window, C-W has no region and only reports it.
    ed.cur_window->mark_line = nullptr;
    type(ctrl('W'));
    EXPECT_EQ(message_line(), "No mark set in this window");
}

TEST_F(ZelpaCommands, WordCommands) {
    load_text("hello big_world $x\nnext\n");
    type(meta("f"));
    EXPECT_EQ(ed.cur_window->dot_offset, 6);
    type(meta("f") + meta("f"));
    EXPECT_EQ(dot_line_number(), 1);
    type(meta("b"));
    EXPECT_EQ(ed.cur_window->dot_offset, 16);
    type(meta("b"));
    EXPECT_EQ(ed.cur_window->dot_offset, 6);
    dot_to(0, 0);
    // M-u uppercases "hello". M-c then makes "big_world" a capital followed by lowercase.
    type(meta("u") + meta("c"));
    EXPECT_EQ(buffer_text(), "HELLO Big_world $x\nnext\n");
    dot_to(0, 6);
    type(meta("l"));
    EXPECT_EQ(buffer_text(), "HELLO big_world $x\nnext\n");
    dot_to(0, 0);
    kill_clear(ed);
    // Two M-d kill "HELLO " and "big_world ", collected into one kill text.
    type(meta("d") + meta("d"));
    EXPECT_EQ(buffer_text(), "$x\nnext\n");
    EXPECT_EQ(kill_text(), "HELLO big_world ");
    dot_to(1, 4);
    // At the end of "next", M-C-H kills the word behind the dot, and the kill text grows to
    // include it.
    type(meta(ctrl('H')));
    EXPECT_EQ(buffer_text(), "$x\n\n");
    EXPECT_EQ(kill_text(), "HELLO big_world next");
}

TEST_F(ZelpaCommands, DeleteNextWordReachesTheLastWordOfTheBuffer) {
    struct {
        std::string text;
        int offset;
        std::string keys, result, killed;
    } cases[] = {
        {"first last\n", 6, meta("d"), "first \n", "last"},
        {"one two\nthree\n", 4, meta("2") + meta("d"), "one \n", "two\nthree"},
        {"word\n", 4, meta("d"), "word\n", ""},
    };
    for (const auto &c : cases) {
        load_text(c.text);
        kill_clear(ed);
        dot_to(0, c.offset);
        type(c.keys);
        EXPECT_EQ(buffer_text(), c.result) << c.text;
        EXPECT_EQ(kill_text(), c.killed) << c.text;
        EXPECT_EQ(ed.cur_window->dot_offset, c.offset) << c.text;
    }
}

TEST_F(ZelpaCommands, DeletePreviousWordReachesTheFirstWordOfTheBuffer) {
    load_text("first second\n");
    dot_to(0, 5);
    type(meta(ctrl('H')));
    // Killing the previous word from offset 5 takes all of "first", the first word of the buffer.
    // From offset 4 of "  \t first", the blanks before the word go as well.
    EXPECT_EQ(buffer_text(), " second\n");
    load_text("  \t first\n");
    dot_to(0, 4);
    type(meta(ctrl('H')));
    EXPECT_EQ(buffer_text(), "first\n");
    load_text("alpha beta\n");
    dot_to(0, 3);
    // M-b from the middle of the first word stops at its start, offset 0.
    type(meta("b"));
    EXPECT_EQ(ed.cur_window->dot_offset, 0);
}

TEST_F(ZelpaCommands, ParagraphMoves) {
    load_text("one\ntwo\n\nthree\nfour\n\nfive\n");
    type(meta("n"));
    EXPECT_EQ(dot_line_number(), 1);
    EXPECT_EQ(ed.cur_window->dot_offset, 3);
    type(meta("n"));
    EXPECT_EQ(dot_line_number(), 4);
    type(meta("p"));
    EXPECT_EQ(dot_line_number(), 3);
    EXPECT_EQ(ed.cur_window->dot_offset, 0);
}

TEST_F(ZelpaCommands, FillParagraph) {
    struct {
        int fill;
        std::string text, result;
    } cases[] = {
        {20, "aaa bbb ccc ddd eee fff ggg\nhhh\n\nnext\n",
         "aaa bbb ccc ddd eee\nfff ggg hhh\n\nnext\n"},
        {20, "One.  Two three.\n", "One.  Two three.\n"},
        {12, "Aa bb. Cc dd.\n", "Aa bb.  Cc\ndd.\n"},
        {10, "averyveryverylongword x\n", "averyveryverylongword\nx\n"},
        {72, "a\nb\nc\n", "a b c\n"},
        {10, "x " + std::string(300, 'w') + "\n", "x\n" + std::string(300, 'w') + "\n"},
        {72, "  \n\n", "  \n\n"},
        {72, "", ""},
    };
    for (const auto &c : cases) {
        load_text(c.text);
        ed.fill_column = c.fill;
        type(meta("q"));
        EXPECT_EQ(buffer_text(), c.result) << c.text;
    }
    // With fill column 0, M-q only reports that none is set.
    ed.fill_column = 0;
    type(meta("q"));
    EXPECT_EQ(message_line(), "No fill column set");
}

TEST_F(ZelpaCommands, FillingKeepsMarksAndOtherDotsOnTheirCharacters) {
    load_text("intro\n\naaa bbb\nccc   ddd eee\n\nafter\n");
    type(ctlx("2"));
    window *other = ed.cur_window->next ? ed.cur_window->next : ed.window_list;
    // The other window's dot is on the first of the blanks between "ccc" and "ddd" in "ccc   ddd
    // eee", and this window's mark is on the second "d".
    other->dot_line = line_at(3); // the blanks before "ddd": they go to the end of "ccc"
    other->dot_offset = 4;
    ed.cur_window->mark_line = line_at(3); // "ddd", one in
    ed.cur_window->mark_offset = 7;
    dot_to(3, 0);
    ed.fill_column = 12;
    type(meta("q"));
    // The dot started at the start of "ccc" and ends up on the blank line after the paragraph. The
    // other dot moves to offset 11, the end of "aaa bbb ccc". The mark follows its "d" to offset 1
    // of "ddd eee".
    EXPECT_EQ(buffer_text(), "intro\n\naaa bbb ccc\nddd eee\n\nafter\n");
    EXPECT_EQ(ed.cur_window->dot_line, line_at(4));
    EXPECT_EQ(ed.cur_window->dot_offset, 0);
    EXPECT_EQ(other->dot_line, line_at(2));
    EXPECT_EQ(other->dot_offset, 11);
    EXPECT_EQ(ed.cur_window->mark_line, line_at(3));
    EXPECT_EQ(ed.cur_window->mark_offset, 1);
}

TEST_F(ZelpaCommands, FillingAOneLineParagraphOfAMegabyteIsLinear) {
    std::string text;
    for (int i = 0; i < 220000; i++)
        text += i % 7 ? "word " : "end. ";
    load_text(text + "\n\nnext\n");
    auto start = std::chrono::steady_clock::now();
    type(meta("q"));
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string filled = buffer_text();
    // "end." ends a sentence, so it is followed by two blanks after filling.
    EXPECT_EQ(filled.substr(0, 30), "end.  word word word word word");
    EXPECT_EQ(filled.substr(filled.size() - 16), "word word\n\nnext\n");
    size_t longest = 0, lines = 0;
    for (size_t at = 0, nl; (nl = filled.find('\n', at)) != std::string::npos; at = nl + 1, lines++)
        longest = std::max(longest, nl - at);
    EXPECT_LE(longest, 72u);
    EXPECT_GT(lines, 15000u);
    // One character deleted at a time moves the rest of the line each time: minutes.
    EXPECT_LT(seconds, 10.0);
}

TEST_F(ZelpaCommands, FillingTheOnlyWordOfTheBufferKeepsItOnScreen) {
    // M-q on the lone word of a new buffer keeps the text, and row 0 of the screen still shows it.
    type("hello" + meta("q"));
    EXPECT_EQ(buffer_text(), "hello\n");
    EXPECT_EQ(screen_row(0).substr(0, 6), "hello ");
}

TEST_F(ZelpaCommands, KillParagraph) {
    load_text("one\ntwo\n\nthree\n");
    // M-C-W kills the paragraph together with the blank line after it.
    type(meta(ctrl('W')));
    EXPECT_EQ(buffer_text(), "three\n");
    EXPECT_EQ(kill_text(), "one\ntwo\n\n");
}

TEST_F(ZelpaCommands, KillParagraphInViewKeepsDotAndMark) {
    load_text("one\ntwo\n\nthree\n");
    // The mark is set at offset 2 of "three" and the dot is put at offset 1 of "one". Both must
    // survive the refused command unchanged.
    dot_to(3, 2);
    type(meta("."));
    dot_to(0, 1);
    ed.cur_buffer->modes |= MODE_VIEW;
    type(meta(ctrl('W')));
    EXPECT_EQ(message_line(), "[Key illegal in VIEW mode]");
    EXPECT_EQ(ed.cur_window->mark_line, line_at(3));
    EXPECT_EQ(ed.cur_window->mark_offset, 2);
    EXPECT_EQ(ed.cur_window->dot_line, line_at(0));
    EXPECT_EQ(ed.cur_window->dot_offset, 1);
}

TEST_F(ZelpaCommands, WordWrapAtTheFillColumn) {
    ed.cur_buffer->modes |= MODE_WRAP;
    // C-x f takes the count as the new fill column.
    type(ctrl('U') + "10" + ctlx("f"));
    EXPECT_EQ(message_line(), "[Fill column is 10]");
    // Typing "cccc" passes column 10, so it wraps to a new line with "dd" after it.
    type("aaa bbb cccc dd");
    EXPECT_EQ(buffer_text(), "aaa bbb\ncccc dd\n");
}

TEST_F(ZelpaCommands, WordWrapLeavesAWordThatStartsTheBufferWhereItIs) {
    ed.cur_buffer->modes |= MODE_WRAP;
    ed.fill_column = 10;
    // A word that starts the buffer has no earlier break to wrap at, so it stays on the first line
    // with " x" after it.
    type("abcdefghijklmn x");
    EXPECT_EQ(buffer_text(), "abcdefghijklmn x\n");
}

// ---- windows ----

TEST_F(ZelpaCommands, SplittingWindows) {
    // The 23-row window splits into 11 rows, a mode line at row 11, and 11 more rows starting at
    // row 12. The current window's mode line starts with "==", the other one's with blanks.
    type(ctlx("2"));
    window *upper = ed.window_list, *lower = ed.window_list->next;
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(upper->rows, 11);
    EXPECT_EQ(lower->top_row, 12);
    EXPECT_EQ(lower->rows, 11);
    EXPECT_EQ(ed.cur_window, upper);
    EXPECT_EQ(screen_row(11).substr(0, 3), "== ");
    EXPECT_EQ(screen_row(23).substr(0, 3), "   ");
    EXPECT_EQ(ed.cur_buffer->window_count, 2);
    // C-x z with count 8 moves 8 rows from the lower window to the upper one: 19 and 3.
    type(ctrl('U') + "8" + ctlx("z"));
    EXPECT_EQ(upper->rows, 19);
    EXPECT_EQ(lower->rows, 3);
    type(ctlx("2"));
    EXPECT_EQ(message_line(), "");
    type(ctlx("o") + ctlx("o"));
    EXPECT_EQ(ed.cur_window, lower);
    // The 3-row lower window splits into 1 row, a mode line and 1 row. A 1-row window cannot split
    // again.
    type(ctlx("2"));
    EXPECT_EQ(ed.cur_window->rows, 1);
    type(ctlx("2"));
    EXPECT_EQ(message_line(), "Cannot split a 1 line window");
}

TEST_F(ZelpaCommands, ResizingWindows) {
    type(ctlx("2"));
    // The other window has 11 rows, so growing by 11 would leave it none. Growing by 10 gives 21
    // rows.
    EXPECT_EQ(grow_window(ed, true, 11), STATUS_FAIL);
    EXPECT_EQ(message_line(), "Impossible change");
    EXPECT_EQ(grow_window(ed, true, 10), STATUS_OK);
    EXPECT_EQ(ed.cur_window->rows, 21);
    EXPECT_EQ(shrink_window(ed, true, 21), STATUS_FAIL);
    // A negative grow shrinks the window: 21 - 5 = 16.
    EXPECT_EQ(grow_window(ed, true, -5), STATUS_OK);
    EXPECT_EQ(ed.cur_window->rows, 16);
    type(ctlx("1"));
    EXPECT_EQ(ed.cur_window->rows, 23);
    EXPECT_EQ(grow_window(ed, false, 1), STATUS_FAIL);
    EXPECT_EQ(message_line(), "Only one window");
}

TEST_F(ZelpaCommands, DeleteOtherWindowsKeepsTextWhereItWas) {
    std::string text;
    for (int i = 0; i < 60; i++)
        text += std::to_string(i) + "\n";
    load_text(text);
    type(ctlx("2") + ctlx("o"));
    window *lower = ed.cur_window;
    ASSERT_EQ(lower->top_row, 12);
    line *top = lower->top_line;
    type(ctlx("1"));
    EXPECT_EQ(ed.window_list->next, nullptr);
    // After C-x 1, the one window starts 12 lines above the lower window's old top line. The text
    // that was in rows 12 and up stays on the same screen rows.
    EXPECT_EQ(ed.cur_window->top_line, line_backward(top, ed.cur_buffer, 12));
}

TEST_F(ZelpaCommands, CyclingAndScrollingWindows) {
    std::string text;
    for (int i = 0; i < 60; i++)
        text += std::to_string(i) + "\n";
    load_text(text);
    type(ctlx("2"));
    window *upper = ed.window_list, *lower = ed.window_list->next;
    // C-x p goes to the previous window and wraps from the first window to the last.
    type(ctlx("p"));
    EXPECT_EQ(ed.cur_window, lower);
    type(ctlx("p"));
    EXPECT_EQ(ed.cur_window, upper);
    type(meta(ctrl('V')));
    EXPECT_EQ(ed.cur_window, upper);
    EXPECT_EQ(lower->top_line, line_at(9));
    type(ctrl('U') + "3" + ctlx(ctrl('N')));
    // C-x C-N with count 3 scrolls the current window down three lines.
    EXPECT_EQ(upper->top_line, line_at(3));
    EXPECT_EQ(ed.cur_window->dot_line, line_at(8));
}

TEST_F(ZelpaCommands, RedrawCommands) {
    take_output();
    type(ctrl('L'));
    // ESC [ J clears from the cursor to the end of the screen, so C-L writes it to repaint the
    // whole display.
    EXPECT_NE(take_output().find("\x1b[J"), std::string::npos);
    std::string text;
    for (int i = 0; i < 60; i++)
        text += std::to_string(i) + "\n";
    load_text(text);
    dot_to(30, 0);
    type(ctrl('U') + ctrl('L'));
    // A plain C-U with C-L centres the dot's line: 30 - 11 = 19 in 23 rows.
    EXPECT_EQ(ed.cur_window->top_line, line_at(19));
    type(meta("1") + meta(ctrl('L')));
    // A count of 1 puts the dot's line at the top row. A count of -1 puts it on the last row: 30 -
    // 22 = 8.
    EXPECT_EQ(ed.cur_window->top_line, line_at(30));
    type(meta("-") + "1" + meta(ctrl('L')));
    EXPECT_EQ(ed.cur_window->top_line, line_at(8));
}

// ---- buffers ----

TEST_F(ZelpaCommands, SelectAndCycleBuffers) {
    ed.cur_buffer->buffer_name = "a";
    type(ctlx("b") + "b" + ENTER);
    EXPECT_EQ(ed.cur_buffer->buffer_name, "b");
    // C-x x cycles to the next buffer and wraps around after the last.
    type(ctlx("x"));
    EXPECT_EQ(ed.cur_buffer->buffer_name, "a");
    type(ctlx("x"));
    EXPECT_EQ(ed.cur_buffer->buffer_name, "b");
    type(ctlx("b") + "[List]" + ENTER);
    EXPECT_EQ(message_line(), "Cannot select builtin buffer");
}

TEST_F(ZelpaCommands, RenameAndDeleteBuffers) {
    find_buffer(ed, "other", true, 0);
    // "other" is already taken, so the rename prompt asks again, and the second reply "main" is
    // used.
    type(meta(ctrl('N')) + "other" + ENTER + "main" + ENTER);
    EXPECT_EQ(ed.cur_buffer->buffer_name, "main");
    type(meta(ctrl('N')) + "renamed" + ENTER);
    EXPECT_EQ(ed.cur_buffer->buffer_name, "renamed");
    // A buffer shown in a window cannot be killed. "other" is not shown, so it can.
    type(ctlx("k") + "renamed" + ENTER);
    EXPECT_EQ(message_line(), "Buffer is being displayed");
    type(ctlx("k") + "other" + ENTER);
    EXPECT_EQ(find_buffer(ed, "other", false, 0), nullptr);
}

TEST_F(ZelpaCommands, RenamingShowsTheNewNameInEveryWindowOfTheBuffer) {
    type(ctlx("2") + meta(ctrl('N')) + "renamed" + ENTER);
    // Both mode lines show the new name, in the current window at row 11 and in the other at row
    // 23.
    EXPECT_EQ(screen_row(11).substr(0, 24), "== Drovin 3.6 () == rena");
    EXPECT_EQ(screen_row(23).substr(0, 24), "   Drovin 3.6 ()    rena");
}

TEST_F(ZelpaCommands, ListBuffers) {
    load_text("abc\ndefg\n");
    ed.cur_buffer->file_name = "some/file.txt";
    buffer *later = find_buffer(ed, "later", true, 0);
    later->active = false;
    later->modes = MODE_CMODE | MODE_OVER;
    type("x" + ctlx(ctrl('B')));
    // "@" marks active buffers and "*" changed ones. MODES shows the C and O letters of C mode and
    // overwrite. Size counts the bytes of "xabc\ndefg\n", which is 10.
    EXPECT_EQ(buffer_text(ed.list_buffer), "AC MODES    Size Buffer         File\n"
                                           "-- -----    ---- ------         ----\n"
                                           "   ......        Global Modes\n"
                                           "   .C...O      0 later\n"
                                           "@* ......     10 main           some/file.txt\n");
    ASSERT_NE(ed.window_list->next, nullptr);
    EXPECT_EQ(ed.window_list->next->bufp, ed.list_buffer);
    EXPECT_EQ(ed.cur_window, ed.window_list);
    EXPECT_EQ(screen_row(12).substr(0, 13), "AC MODES    S");
    // Asking again reuses the list window, so there are still only two windows.
    type(ctlx(ctrl('B')));
    EXPECT_EQ(ed.window_list->next->next, nullptr);
}

// ---- search and replace ----

TEST_F(ZelpaCommands, SearchFoldsCaseUnlessExact) {
    load_text("say Hello hello\n");
    // Without MODE_EXACT, "hello" matches "Hello" and the dot stops just after it, at 9.
    type(ctrl('S') + "hello" + ESC);
    EXPECT_EQ(ed.cur_window->dot_offset, 9);
    ed.cur_buffer->modes |= MODE_EXACT;
    dot_to(0, 0);
    // An empty reply reuses the last pattern. In exact mode only the lowercase "hello" ending at
    // 15 matches.
    type(ctrl('S') + ESC);
    EXPECT_EQ(ed.cur_window->dot_offset, 15);
    // After a failed search, the "n" answer declines to go on from the other end, and the dot
    // stays where it was.
    type(ctrl('S') + "nothing" + ESC + "n");
    EXPECT_EQ(message_line(), "Not found");
    EXPECT_EQ(ed.cur_window->dot_offset, 15);
}

TEST_F(ZelpaCommands, SearchPatternsSpanLines) {
    load_text("abc\ndef\nc\nd\n");
    type(ctrl('S') + "c" + LINE_FEED + "d" + ESC);
    EXPECT_EQ(dot_line_number(), 1);
    EXPECT_EQ(ed.cur_window->dot_offset, 1);
    type(ctrl('R') + ESC);
    EXPECT_EQ(dot_line_number(), 0);
    EXPECT_EQ(ed.cur_window->dot_offset, 2);
    type(ctrl('U') + "2" + ctrl('S') + ESC);
    EXPECT_EQ(dot_line_number(), 3);
}

TEST_F(ZelpaCommands, EnterEndsSearchAndReplacePrompts) {
    load_text("one two one\n");
    type(ctrl('S') + "two" + ENTER);
    EXPECT_EQ(ed.cur_window->dot_offset, 7);
    // Replacing starts at the dot, offset 7, so only the second "one" changes.
    type(meta("r") + "one" + ENTER + "1" + ENTER);
    EXPECT_EQ(buffer_text(), "one two 1\n");
    EXPECT_EQ(message_line(), "1 substitutions");
}

TEST_F(ZelpaCommands, ASearchThatFindsNothingOffersToGoOnFromTheOtherEnd) {
    load_text("alpha beta\ngamma\n");
    dot_to(1, 0);
    // command_loop_step runs until the input runs out. The question it was waiting on is kept in
    // fake.message_when_exhausted.
    fake.input = ctrl('S') + "beta" + ENTER;
    fake.input_pos = 0;
    command_loop_step(ed);
    EXPECT_EQ(fake.message_when_exhausted, "Not found below: go on from the top [y/n]?");
    fake.input_exhausted = false;
    type(ctrl('S') + ENTER + "y");
    EXPECT_EQ(message_line(), "[Found from the top]");
    EXPECT_EQ(ed.cur_window->dot_line, line_at(0));
    EXPECT_EQ(ed.cur_window->dot_offset, 10);
    type(ctrl('R') + "gamma" + ENTER + "y");
    EXPECT_EQ(message_line(), "[Found from the bottom]");
    EXPECT_EQ(ed.cur_window->dot_line, line_at(1));
    // "delta" is nowhere in the buffer, so even after "y" the search fails and the dot stays.
    type(ctrl('S') + "delta" + ENTER + "y");
    EXPECT_EQ(message_line(), "Not found");
    EXPECT_EQ(ed.cur_window->dot_line, line_at(1));
    type(meta("<") + ctrl('S') + "delta" + ENTER + "n");
    EXPECT_EQ(message_line(), "Not found");
    // Command lines and macros fail as before, without a question.
    EXPECT_EQ(run_command_line(ed, "search-forward delta"), STATUS_FAIL);
    EXPECT_EQ(message_line(), "Not found");
}

TEST_F(ZelpaCommands, SearchPromptsShowTheLastPattern) {
    type(ctrl('S') + ESC);
    EXPECT_EQ(message_line(), "Search []<ESC>:");
    ed.search_pattern = "a%b\nc" + std::string(50, 'x');
    fake.input = ctrl('S');
    fake.input_pos = 0;
    command_loop_step(ed);
    // A newline in the pattern shows as <NL>. A long pattern is cut after 28 more characters and
    // marked with "$".
    std::string shown = "Search [a%b<NL>c" + std::string(28, 'x') + "$]<ESC>:";
    EXPECT_EQ(fake.message_when_exhausted, shown);
}

TEST_F(ZelpaCommands, HuntNeedsAPattern) {
    EXPECT_EQ(hunt_forward(ed, false, 1), STATUS_FAIL);
    EXPECT_EQ(message_line(), "No pattern set");
    load_text("xax xbx\n");
    ed.search_pattern = "x";
    // The "x" matches end at offsets 1, 3 and 5, so the third forward hunt leaves the dot at 5.
    // The backward hunt stops at the start of the match before it, at 4.
    EXPECT_EQ(hunt_forward(ed, true, 3), STATUS_OK);
    EXPECT_EQ(ed.cur_window->dot_offset, 5);
    EXPECT_EQ(hunt_backward(ed, false, 1), STATUS_OK);
    EXPECT_EQ(ed.cur_window->dot_offset, 4);
}

TEST_F(ZelpaCommands, ReplaceAll) {
    struct {
        std::string text, keys, result, shown;
    } cases[] = {
        {"a b a b a\n", meta("r") + "a" + ESC + "xyz" + ESC, "xyz b xyz b xyz\n",
         "3 substitutions"},
        {"a a a\n", meta("2") + meta("r") + "a" + ESC + "b" + ESC, "b b a\n", "2 substitutions"},
        {"aa\n", meta("r") + "a" + ESC + "aa" + ESC, "aaaa\n", "2 substitutions"},
        {"x\ny\nx\n", meta("r") + "x" + LINE_FEED + ESC + "z" + ESC, "zy\nz\n", "2 substitutions"},
        {"ab\nab\n", meta("r") + "b" + LINE_FEED + "a" + ESC + "-" + ESC, "a-b\n",
         "1 substitutions"},
    };
    for (const auto &c : cases) {
        load_text(c.text);
        // The replace pattern is cleared so each case's prompt starts empty.
        ed.replace_pattern.clear();
        type(c.keys);
        EXPECT_EQ(buffer_text(), c.result) << c.text;
        EXPECT_EQ(message_line(), c.shown) << c.text;
    }
}

TEST_F(ZelpaCommands, ReplacingKeepsOtherReferencesOnTheirText) {
    load_text("ab ab ab\n");
    ASSERT_EQ(split_current_window(ed, false, 1), STATUS_OK);
    window *other = ed.cur_window == ed.window_list ? ed.window_list->next : ed.window_list;
    struct {
        int *offset;
        int before, after;
    } references[] = {
        {&other->dot_offset, 2, 0},          // at the end of a match: its start
        {&other->mark_offset, 4, 2},         // inside a match: its start
        {&ed.cur_window->mark_offset, 3, 2}, // at the start of a match: stays there
    };
    other->dot_line = other->mark_line = ed.cur_window->mark_line = line_at(0);
    for (auto r : references)
        *r.offset = r.before;
    dot_to(0, 0);
    type(meta("r") + "ab" + ESC + "X" + ESC);
    EXPECT_EQ(buffer_text(), "X X X\n");
    for (auto r : references)
        EXPECT_EQ(*r.offset, r.after) << r.before;
    // The current dot ends after the last replacement, at offset 5 of "X X X".
    EXPECT_EQ(ed.cur_window->dot_offset, 5);
}

TEST_F(ZelpaCommands, ReplacingAlongALongLineIsLinear) {
    std::string text;
    for (int i = 0; i < 300000; i++)
        text += "ab ";
    load_text(text + "\n");
    auto start = std::chrono::steady_clock::now();
    type(meta("r") + "ab" + ESC + "xyz" + ESC);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(message_line(), "300000 substitutions");
    // Each "ab " becomes "xyz ", 4 bytes each, and 300,000 * 4 = 1,200,000.
    EXPECT_EQ(line_at(0)->used(), 1200000);
    // One replacement at a time moves the rest of the line each time: minutes.
    EXPECT_LT(seconds, 10.0);
}

TEST_F(ZelpaCommands, QueryReplaceAnswers) {
    struct {
        std::string answers, result, shown;
        int dot;
    } cases[] = {
        {"ny!", "a b b b\n", "3 substitutions", 7},
        {"y\x07", "b a a a\n", "Aborted!", 2},
        {"nn.", "a a a a\n", "Aborted!", 0},
        {"?qy!", "b b b b\n", "4 substitutions", 7},
    };
    for (const auto &c : cases) {
        load_text("a a a a\n");
        dot_to(0, 0);
        type(meta(ctrl('R')) + "a" + ESC + "b" + ESC + c.answers);
        EXPECT_EQ(buffer_text(), c.result) << c.answers;
        EXPECT_EQ(message_line(), c.shown) << c.answers;
        EXPECT_EQ(ed.cur_window->dot_offset, c.dot) << c.answers;
    }
}

TEST_F(ZelpaCommands, QueryShowsTheQuestion) {
    load_text("a\n");
    fake.input = meta(ctrl('R')) + "a" + ESC + "b" + ESC;
    fake.input_pos = 0;
    command_loop_step(ed);
    // The question names both the pattern and the replacement while it waits for an answer.
    EXPECT_EQ(fake.message_when_exhausted, "Replace 'a' with 'b'?");
}

TEST_F(ZelpaCommands, ReplaceRefusesInView) {
    load_text("a\n");
    ed.cur_buffer->modes |= MODE_VIEW;
    // M-r is refused in VIEW mode before any prompt appears.
    type(meta("r"));
    EXPECT_EQ(message_line(), "[Key illegal in VIEW mode]");
}

} // namespace
