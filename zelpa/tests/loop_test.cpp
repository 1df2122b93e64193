// The command loop: argument prefixes, self-insertion, the keyboard macro,
// leaving; and the binding table, named commands and command lines.
#include "fake_console.h"
#include "keys.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

using namespace zelpa;
using namespace zelpa_test;

namespace {

// Globals written by capture; each test resets seen_calls before typing, so it counts the probe's
// runs for one key sequence only.
bool seen_f;
int seen_n;
int seen_calls;
// Has the command signature (editor, argument flag, count) and records what the command loop
// passed, so tests can check how a prefix was parsed.
int capture(editor &, bool f, int n) {
    seen_f = f;
    seen_n = n;
    seen_calls++;
    return STATUS_OK;
}

class ZelpaLoop : public ::testing::Test {
  protected:
    // Starts the fake console, then places the probe in the first free slot of the binding table.
    // The table ends at the first entry whose fn is null.
    void SetUp() override {
        fake_start();
        // ^X Q runs a probe that records its argument.
        int i = 0;
        while (ed.binding_table[i].fn)
            i++;
        // The tests type ^X followed by a lower-case q and expect this upper-case binding to run.
        // So a letter after ^X must reach the same entry whatever its case.
        ed.binding_table[i] = {KEY_CTLX | 'Q', capture};
        seen_calls = 0;
    }
    void TearDown() override { fake_stop(); }
};

const std::string PROBE = ctlx("q");

// Worked numbers: ^U alone gives 4 and each further ^U multiplies by 4 (16). Digits after ^U
// replace the 4 (12). A lone "-" gives -1. M-- with no digits gives 0. ^U after a meta digit
// starts again at 4. Ten ^U would be 4^10 = 1048576, which is held at 1000000.
TEST_F(ZelpaLoop, ArgumentPrefixes) {
    struct {
        std::string keys;
        bool f;
        int n;
    } cases[] = {
        {PROBE, false, 1},
        {ctrl('U') + PROBE, true, 4},
        {ctrl('U') + ctrl('U') + PROBE, true, 16},
        {ctrl('U') + "12" + PROBE, true, 12},
        {ctrl('U') + "-" + PROBE, true, -1},
        {ctrl('U') + "-3" + PROBE, true, -3},
        {meta("1") + "2" + PROBE, true, 12},
        {meta("-") + "2" + PROBE, true, -2},
        {meta("-") + PROBE, true, 0},
        {meta("5") + ctrl('U') + PROBE, true, 4},
        // An argument stops growing at the largest one.
        {std::string(10, ctrl('U')[0]) + PROBE, true, 1000000},
        {ctrl('U') + "99999999" + PROBE, true, 1000000},
        {meta("-") + "12345678" + PROBE, true, -1000000},
    };
    // Each case must run the probe exactly once. The flag and count are reported with the keys so
    // a failing case can be found.
    for (const auto &c : cases) {
        seen_calls = 0;
        type(c.keys);
        EXPECT_EQ(seen_calls, 1);
        EXPECT_EQ(seen_f, c.f) << c.keys;
        EXPECT_EQ(seen_n, c.n) << c.keys;
    }
}

// The loop finds each expected message in the terminal output. Each message is wrapped in the
// cursor-to-row-25 and erase-to-end-of-line sequences, which pins it to the message line.
TEST_F(ZelpaLoop, ArgumentMessagesFollowEachKey) {
    struct {
        std::string keys;
        std::vector<std::string> shown; // the message line after each key of the argument
    } cases[] = {
        {meta("1") + "2" + PROBE, {"Arg: 1", "Arg: 12"}},
        {meta("-") + PROBE, {"Arg:"}},
        {meta("-") + "2" + PROBE, {"Arg:", "Arg: -2"}},
        {ctrl('U') + ctrl('U') + PROBE, {"Arg: 4", "Arg: 16"}},
        {ctrl('U') + "-3" + PROBE, {"Arg: 4", "Arg: -1", "Arg: -3"}},
        {meta("9") + "999999" + PROBE, {"Arg: 999999", "Arg: 1000000 (the largest argument)"}},
    };
    for (const auto &c : cases) {
        // Drops output from earlier cases, so the search sees only what this key sequence drew.
        take_output();
        type(c.keys);
        std::string out = take_output();
        size_t at = 0;
        for (const std::string &text : c.shown) {
            // Searching from the previous match enforces the order of messages. After one miss, at
            // becomes npos and every later message in that case fails too.
            at = out.find("\x1b[25;1H" + text + "\x1b[K", at);
            EXPECT_NE(at, std::string::npos) << c.keys << ": " << text;
        }
        EXPECT_EQ(seen_calls, 1) << c.keys;
        seen_calls = 0;
    }
}

// 25 ^U would be 4^25, far past the limit, so Enter runs with the largest argument, 1000000.
TEST_F(ZelpaLoop, TwentyFiveCtrlUThenEnterInsertsTheLargestArgumentsLines) {
    type(std::string(25, ctrl('U')[0]) + ENTER);
    // Lines form a ring through header_line. Walking next() from the header until it comes back
    // counts each line once.
    long lines = 0;
    for (line *lp = ed.cur_buffer->header_line->next(); lp != ed.cur_buffer->header_line;
         lp = lp->next())
        lines++;
    EXPECT_EQ(lines, 1000000);
}

// Changes the buffer before throwing, so the test can show that a partial edit stays in place
// after the failure.
int run_out_of_memory(editor &ed, bool, int) {
    linsert(ed, 1, 'y');
    throw std::bad_alloc();
}

TEST_F(ZelpaLoop, ACommandThatRunsOutOfMemoryStopsAndTheEditorGoesOn) {
    // Binds ^X J to the failing command in the first free slot, after the probe that SetUp added.
    int i = 0;
    while (ed.binding_table[i].fn)
        i++;
    ed.binding_table[i] = {KEY_CTLX | 'J', run_out_of_memory};
    // Recording starts after "ab", so "c" and the failing command are both inside the macro when
    // memory runs out.
    type("ab" + ctlx("(") + "c" + ctlx("j"));
    EXPECT_EQ(buffer_text(), "abcy\n");
    EXPECT_EQ(message_line(), "[Insufficient memory: command stopped, undo history cleared]");
    EXPECT_EQ(ed.macro_record_pos, -1); // the recording ended with the command
    // The undo history was cleared by the failure. Undo therefore removes only "d", and a second
    // undo finds nothing left.
    type("d" + ctrl('_'));
    EXPECT_EQ(buffer_text(), "abcy\n");
    type(ctrl('_'));
    EXPECT_EQ(message_line(), "[Nothing to undo]");
}

// A minus typed after digits ends the argument and self-inserts 3 times, giving "---".
TEST_F(ZelpaLoop, MinusAfterDigitsIsTheCommandKey) {
    type(ctrl('U') + "3-");
    EXPECT_EQ(buffer_text(), "---\n");
}

// A count of 0 inserts nothing. A negative count fails at execute_key, while zero succeeds. The
// byte 0xE9 self-inserts like any printable key.
TEST_F(ZelpaLoop, SelfInsertCounts) {
    type(ctrl('U') + "0x");
    EXPECT_EQ(buffer_text(), "");
    EXPECT_EQ(execute_key(ed, 'x', true, -1), STATUS_FAIL);
    EXPECT_EQ(execute_key(ed, 'x', true, 0), STATUS_OK);
    type("ab\xe9");
    EXPECT_EQ(buffer_text(), "ab\xe9\n");
}

// The bell byte '\a' must appear in the output along with the message.
TEST_F(ZelpaLoop, UnboundKeyBeepsAndSaysSo) {
    take_output();
    type(ctlx("j"));
    EXPECT_EQ(message_line(), "[Key not bound]");
    EXPECT_NE(take_output().find('\a'), std::string::npos);
}

// Over mode replaces the character at dot and appends at the end of a line. A tab at column 0
// spans to column 8, so X written at column 0 lies before its stop and the tab is kept. In
// "1234567\tz" the tab at column 7 reaches only column 8, so X replaces it.
TEST_F(ZelpaLoop, OverModeReplacesButKeepsTabsBeforeTheirStop) {
    struct {
        std::string text;
        int offset;
        std::string result;
    } cases[] = {
        {"abc", 1, "aXc"},
        {"ab", 2, "abX"},
        {"\tz", 0, "X\tz"},
        {"1234567\tz", 7, "1234567Xz"},
    };
    for (const auto &c : cases) {
        load_text(c.text + "\n");
        ed.cur_buffer->modes |= MODE_OVER;
        ed.cur_window->dot_offset = c.offset;
        type("X");
        EXPECT_EQ(buffer_text(), c.result + "\n") << c.text;
    }
}

// The recording holds ^U 2 ^F, the "!" and the M-x reply. On "one" it moves to offset 2, inserts
// "!" and goes to the end of the line. Replaying it after ^N ^A gives the same edit on "two".
TEST_F(ZelpaLoop, MacroRecordsAndReplaysKeysArgumentsAndReplies) {
    load_text("one\ntwo\nthree\n");
    type(ctlx("(") + ctrl('U') + "2" + ctrl('F') + "!" + meta("x") + "end-of-line" + ENTER +
         ctlx(")"));
    EXPECT_EQ(message_line(), "[End macro]");
    EXPECT_EQ(buffer_text(), "on!e\ntwo\nthree\n");
    type(ctrl('N') + ctrl('A') + ctlx("e"));
    EXPECT_EQ(buffer_text(), "on!e\ntw!o\nthree\n");
    // The second pass fails moving past the end, which ends the command.
    type(ctrl('N') + ctrl('A') + ctrl('U') + "2" + ctlx("e"));
    EXPECT_EQ(buffer_text(), "on!e\ntw!o\nth!ree\n");
}

TEST_F(ZelpaLoop, CommandLinesAndMacrosEachAnswerTheirOwnPrompts) {
    // A macro that runs a command line: select-buffer takes the line's word.
    type(ctlx("(") + meta("x") + "execute-command-line" + ENTER + "select-buffer foo" + ENTER +
         ctlx(")"));
    // ^X b main leaves "foo". The replay must then feed its recorded command-line reply to
    // select-buffer.
    type(ctlx("b") + "main" + ENTER + ctlx("e"));
    EXPECT_EQ(ed.cur_buffer->buffer_name, "foo");
    // No buffer named ")" exists, so the key that ended the recording was never taken as part of a
    // reply.
    EXPECT_EQ(find_buffer(ed, ")", false, 0), nullptr);
    // A command line that plays a macro: the search takes the macro's reply.
    load_text("one two\n");
    // The search for "two" ends with ESC, and ^A then moves dot back to offset 0. Replaying the
    // macro leaves dot after the match: 4 + 3 = 7.
    type(ctlx("(") + ctrl('S') + "two" + ESC + ctlx(")") + ctrl('A'));
    EXPECT_EQ(ed.cur_window->dot_offset, 0);
    EXPECT_EQ(run_command_line(ed, "execute-macro"), STATUS_OK);
    EXPECT_EQ(ed.cur_window->dot_offset, 7);
}

// The macro holds only "ab": ending it by name leaves no end-macro keys to replay. ^U 3 plays it
// three times, which with the first "ab" gives four copies.
TEST_F(ZelpaLoop, MacroEndedByNameRepeats) {
    type(ctlx("(") + "ab" + meta("x") + "end-macro" + ENTER);
    EXPECT_EQ(message_line(), "[End macro]");
    type(ctrl('U') + "3" + ctlx("e"));
    EXPECT_EQ(buffer_text(), "abababab\n");
    EXPECT_EQ(message_line(), "Arg: 3");
    // Begun and ended by one command line: an empty macro.
    EXPECT_EQ(run_command_line(ed, "begin-macro"), STATUS_OK);
    EXPECT_EQ(run_command_line(ed, "end-macro"), STATUS_OK);
    type(ctlx("e"));
    EXPECT_EQ(buffer_text(), "abababab\n");
}

// ^G while recording ends the recording and leaves an empty macro. Replaying that macro neither
// edits nor fails.
TEST_F(ZelpaLoop, AbortWhileRecordingEmptiesTheMacro) {
    type(ctlx("(") + "abc" + ctrl('G'));
    EXPECT_EQ(message_line(), "[Aborted]");
    EXPECT_EQ(ed.macro_record_pos, -1);
    type(ctrl('A') + ctlx("e"));
    EXPECT_EQ(buffer_text(), "abc\n");
    EXPECT_EQ(execute_macro(ed, false, 1), STATUS_OK);
}

// 251 recorded keys fit. The next key gives up the recording and writes the end marker at the
// first slot, which leaves an empty macro.
TEST_F(ZelpaLoop, MacroThatWouldOverflowIsGivenUp) {
    type(ctlx("("));
    type(std::string(251, 'a'));
    EXPECT_EQ(ed.macro_record_pos, 251);
    type("b");
    EXPECT_EQ(ed.macro_record_pos, -1);
    EXPECT_EQ(message_line(), "[Aborted]");
    EXPECT_EQ(ed.macro_keys[0], KEY_CODE_END_MACRO);
}

// Beginning a macro while recording, or ending one when none is being recorded, is refused with
// "Not now".
TEST_F(ZelpaLoop, MacroCommandsRefuseWhenBusy) {
    type(ctlx("(") + ctlx("("));
    EXPECT_EQ(message_line(), "Not now");
    type(ctlx(")") + ctlx(")"));
    EXPECT_EQ(message_line(), "Not now");
}

// With nothing changed, ^X ^C quits at once. After "x" it asks, and "n" cancels and clears the
// message line. With an argument it quits without asking.
TEST_F(ZelpaLoop, LeavingAsksOnlyForChangedBuffersWithoutArgument) {
    type(ctlx(ctrl('C')));
    EXPECT_TRUE(ed.quit_requested);
    ed.quit_requested = false;
    type("x" + ctlx(ctrl('C')) + "n");
    EXPECT_FALSE(ed.quit_requested);
    EXPECT_EQ(message_line(), "");
    type(meta("1") + ctlx(ctrl('C')));
    EXPECT_TRUE(ed.quit_requested);
}

// M-z writes each changed buffer that has a file name, then quits. The file is read back as 6
// bytes, "saved\n". The zeroed array gives EXPECT_STREQ its terminator.
TEST_F(ZelpaLoop, QuickExitSavesChangedBuffersWithFiles) {
    char dir[] = "/tmp/zelpa-quick-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/q.txt";
    ed.cur_buffer->file_name = file;
    type("saved" + meta("z"));
    EXPECT_TRUE(ed.quit_requested);
    FILE *fp = std::fopen(file.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, fp), 6u);
    std::fclose(fp);
    EXPECT_STREQ(text, "saved\n");
    std::remove(file.c_str());
    rmdir(dir);
}

// A changed buffer with no file makes M-z ask. Declining must leave the buffer that was shown as
// the current one.
TEST_F(ZelpaLoop, QuickExitDeclinedLeavesTheShownBufferCurrent) {
    type("x");
    buffer *shown = ed.cur_buffer;
    find_buffer(ed, "other", true, 0)->buffer_flags |= BUFFER_CHANGED;
    type(meta("z") + "n");
    EXPECT_FALSE(ed.quit_requested);
    EXPECT_EQ(ed.cur_buffer, shown);
}

// check_command_line returns 0 after printing, 1 after refusing an option, and -1 when editing
// should go on. "--" stops option parsing, so later "-x" and "--help" count as file names.
TEST(ZelpaCommandLine, OptionsThatPrintOrRefuseEndBeforeEditing) {
    struct {
        std::vector<const char *> args;
        int status;
        std::string out, err; // how each begins
    } cases[] = {
        {{"--help"}, 0, "usage: zelpa [-e | -v] [--] [file ...]\n", ""},
        {{"a.txt", "--help"}, 0, "usage: zelpa", ""},
        {{"--version"}, 0, std::string("zelpa ") + TOOLCHAIN_VERSION + "\n", ""},
        {{"-x", "a.txt"}, 1, "", "zelpa: unknown option: -x\nusage: zelpa"},
        {{"--versions"}, 1, "", "zelpa: unknown option: --versions\n"},
        {{"-"}, 1, "", "zelpa: unknown option: -\n"},
        {{"-v", "a.txt", "-edit", "b.txt", "-View"}, -1, "", ""},
        {{"--", "-x", "--help"}, -1, "", ""},
    };
    for (const auto &c : cases) {
        // argv[0] is the program name. const_cast fits the char ** parameter; the strings are only
        // read in this test.
        std::vector<char *> argv{const_cast<char *>("zelpa")};
        for (const char *a : c.args)
            argv.push_back(const_cast<char *>(a));
        char *out_text = nullptr, *err_text = nullptr;
        size_t out_size = 0, err_size = 0;
        // open_memstream collects each stream in memory. fclose flushes it and sets the pointer
        // and size, so the strings are built only afterwards, and the buffers are released with
        // free.
        std::FILE *out = open_memstream(&out_text, &out_size);
        std::FILE *err = open_memstream(&err_text, &err_size);
        int status = check_command_line(static_cast<int>(argv.size()), argv.data(), out, err);
        std::fclose(out);
        std::fclose(err);
        std::string out_s(out_text, out_size), err_s(err_text, err_size);
        std::free(out_text);
        std::free(err_text);
        EXPECT_EQ(status, c.status) << c.args[0];
        // Only a prefix of each stream is compared. An empty expectation instead requires the
        // whole stream to be empty.
        EXPECT_EQ(out_s.substr(0, c.out.size()), c.out) << c.args[0];
        EXPECT_EQ(err_s.substr(0, c.err.size()), c.err) << c.args[0];
        if (c.out.empty()) {
            EXPECT_EQ(out_s, "") << c.args[0];
        }
        if (c.err.empty()) {
            EXPECT_EQ(err_s, "") << c.args[0];
        }
    }
}

// ---- bindings and named commands ----

TEST_F(ZelpaLoop, DefaultTablesHaveTheirSizes) {
    // Counts entries up to the first null fn, the same terminator SetUp relies on.
    int bindings = 0;
    while (ed.binding_table[bindings].fn)
        bindings++;
    EXPECT_EQ(bindings, 120); // 119 defaults and the probe
    EXPECT_EQ(command_table_size, 95);
    // Each command's function must map back to its own name. Two names sharing one function would
    // make one of these checks fail.
    for (int i = 0; i < command_table_size; i++)
        EXPECT_EQ(command_name(command_table[i].fn), std::string(command_table[i].name));
}

TEST_F(ZelpaLoop, NamedCommandCompletion) {
    // A space completes "exi" to the only match and runs it at once.
    type(meta("x") + "exi ");
    EXPECT_TRUE(ed.quit_requested);
    ed.quit_requested = false;
    load_text("ab\n");
    // Space completes "newline", Enter confirms it, and a line break is inserted before "ab" with
    // dot at the start.
    type(meta("x") + "newline " + ENTER);
    EXPECT_EQ(buffer_text(), "\nab\n");
    take_output();
    // A name with no match sounds the bell and reports no such function.
    type(meta("x") + "z " + ENTER);
    EXPECT_NE(take_output().find('\a'), std::string::npos);
    EXPECT_EQ(message_line(), "[No such function]");
    // "next-p" is extended as far as next-page and next-paragraph agree.
    type(meta("x") + "next-p g ");
    EXPECT_EQ(message_line(), ": next-page");
}

TEST_F(ZelpaLoop, BindAndUnbindKeys) {
    // M-k reads a command name, then the key to bind it to, here M-x.
    type(meta("k") + "end-of-line" + ENTER + meta("x"));
    EXPECT_EQ(binding_lookup(ed, KEY_META | 'X'), end_of_line);
    int before = 0;
    while (ed.binding_table[before].fn)
        before++;
    // Unbinding moves the last entry into the freed slot and nulls the old last slot, so the table
    // stays packed up to its terminator.
    type(meta(ctrl('K')) + ctrl('A'));
    EXPECT_EQ(binding_lookup(ed, KEY_CTRL | 'A'), nullptr);
    EXPECT_EQ(ed.binding_table[0].code, KEY_CTLX | 'Q'); // the last binding took the freed place
    EXPECT_EQ(ed.binding_table[before - 1].fn, nullptr);
    // Unbinding a key that is no longer bound reports it as not bound.
    type(meta(ctrl('K')) + ctrl('A'));
    EXPECT_EQ(message_line(), "[Key not bound]");
}

TEST_F(ZelpaLoop, DescribeKey) {
    struct {
        std::string keys, shown;
    } cases[] = {
        {ctlx(ctrl('C')), ": describe-key ^X^C exit-morvik"},
        {ctrl('G'), ": describe-key ^G [Bad binding]"},
        {ctlx("j"), ": describe-key ^XJ Not Bound"},
        {UP, ": describe-key FNA previous-line"},
    };
    for (const auto &c : cases) {
        // The key is read after ^X ?, and its name and command are shown after the prompt. UP is
        // named FNA.
        type(ctlx("?") + c.keys);
        EXPECT_EQ(message_line(), c.shown);
    }
}

TEST_F(ZelpaLoop, CommandLines) {
    load_text("abcdefgh\n1\n2\n3\n");
    // A leading number on a command line is its argument, so dot moves 4 characters.
    EXPECT_EQ(run_command_line(ed, "4 forward-character"), STATUS_OK);
    EXPECT_EQ(ed.cur_window->dot_offset, 4);
    // Down 3 lines then up 2 leaves dot on the second line.
    run_command_line(ed, "3 next-line");
    run_command_line(ed, "-2 next-line");
    EXPECT_EQ(ed.cur_window->dot_line, ed.cur_buffer->header_line->next()->next());
    EXPECT_EQ(run_command_line(ed, "no-such"), STATUS_FAIL);
    EXPECT_EQ(message_line(), "[No such Function]");
    find_buffer(ed, "other", true, 0);
    run_command_line(ed, "select-buffer other");
    EXPECT_EQ(ed.cur_buffer->buffer_name, "other");
    // Binding M-f leaves M-F on next-word, so meta letters are told apart by case here.
    run_command_line(ed, "bind-to-key next-line M-f");
    EXPECT_EQ(binding_lookup(ed, KEY_META | 'f'), next_line);
    EXPECT_EQ(binding_lookup(ed, KEY_META | 'F'), next_word);
    run_command_line(ed, "bind-to-key begining-of-file ^X^Q");
    EXPECT_EQ(binding_lookup(ed, KEY_CTLX | KEY_CTRL | 'Q'), beginning_of_file);
    // A quoted mode name is accepted, and modes then holds exactly the wrap flag.
    run_command_line(ed, "add-mode \"wrap\"");
    EXPECT_EQ(ed.cur_buffer->modes, MODE_WRAP);
}

TEST_F(ZelpaLoop, ExecuteBufferSkipsCommentsAndStopsAtTheFailingLine) {
    buffer *script = find_buffer(ed, "script", true, 0);
    switch_buffer(ed, script);
    // The comment line and the empty line are skipped. select-buffer main and insert-space run,
    // and the unknown command stops the script before end-of-line.
    load_text("; a comment\n\nselect-buffer main\ninsert-space\nno-such-command\nend-of-line\n");
    switch_buffer(ed, find_buffer(ed, "main", false, 0));
    type(meta("x") + "execute-buffer" + ENTER + "script" + ENTER);
    EXPECT_EQ(buffer_text(), " \n");
    EXPECT_EQ(message_line(), "[No such Function]");
    // The script's dot is left on the failing line, four lines after the first.
    EXPECT_EQ(script->dot_line, line_forward(script->header_line->next(), script, 4));
}

TEST_F(ZelpaLoop, ScriptsThatRunOrDeleteThemselvesEndCleanly) {
    buffer *script = find_buffer(ed, "script", true, 0);
    // The line's length, 21, is the byte count of the text, as is 20 for the next line. The script
    // runs itself until the nesting limit stops it, and running_command_line is cleared
    // afterwards.
    line_link_text(ed, script->header_line, "execute-buffer script", 21);
    EXPECT_EQ(run_command_line(ed, "execute-buffer script"), STATUS_FAIL);
    EXPECT_EQ(message_line(), "[Command lines nested too deeply]");
    EXPECT_FALSE(ed.running_command_line);
    // A second pass has no buffer left to run.
    buffer *doomed = find_buffer(ed, "doomed", true, 0);
    line_link_text(ed, doomed->header_line, "delete-buffer doomed", 20);
    // With a count of 2, the first pass deletes the buffer. The second has nothing left to run,
    // yet the command still reports success.
    EXPECT_EQ(run_command_line(ed, "2 execute-buffer doomed"), STATUS_OK);
    EXPECT_EQ(find_buffer(ed, "doomed", false, 0), nullptr);
}

TEST_F(ZelpaLoop, ModeCommands) {
    buffer *first = ed.cur_buffer;
    // Mode names are matched regardless of case, so "Exact" sets the exact flag. ^X ^M removes a
    // mode.
    type(ctlx("m") + "wrap" + ENTER + ctlx("m") + "Exact" + ENTER);
    EXPECT_EQ(first->modes, MODE_WRAP | MODE_EXACT);
    type(ctlx(ctrl('M')) + "wrap" + ENTER);
    EXPECT_EQ(first->modes, MODE_EXACT);
    type(ctlx("m") + "bogus" + ENTER);
    EXPECT_EQ(message_line(), "No such mode!");
    // M-m sets a global mode. It reaches the buffer "later", made after it, but not the existing
    // first buffer.
    type(meta("m") + "view" + ENTER + ctlx("b") + "later" + ENTER);
    EXPECT_EQ(ed.cur_buffer->modes, MODE_VIEW);
    EXPECT_EQ(first->modes, MODE_EXACT);
    type("x");
    EXPECT_EQ(message_line(), "[Key illegal in VIEW mode]");
    EXPECT_EQ(buffer_text(), "");
}

TEST_F(ZelpaLoop, DescribeBindingsListsEveryCommandWithItsKeys) {
    type(meta("x") + "describe-bindings" + ENTER);
    EXPECT_EQ(ed.cur_buffer->buffer_name, "Binding list");
    EXPECT_TRUE(ed.cur_buffer->modes & MODE_VIEW);
    std::string text = buffer_text();
    // Each command name is padded to 25 columns before its first key. The first 63 bytes are two
    // 29-byte lines plus five more.
    EXPECT_EQ(text.substr(0, 63), "add-mode                 ^XM\n"
                                  "add-global-mode          M-M\n"
                                  "backw");
    // A command's further keys go on their own lines under the key column. A command with no key
    // gets a line with its name alone.
    EXPECT_NE(text.find("\nsave-file                ^X^S\n                         ^XS\n"),
              std::string::npos);
    EXPECT_NE(text.find("\ndescribe-bindings        FNP\n"), std::string::npos);
    EXPECT_NE(text.find("\nexecute-buffer\n"), std::string::npos);
    EXPECT_EQ(ed.window_list->next != nullptr, true);
}

TEST_F(ZelpaLoop, DescribingBindingsAgainRefreshesAWindowShowingTheOldList) {
    // The second list is made while the other window is current; ^X p then returns to the first
    // window.
    type(meta("x") + "describe-bindings" + ENTER + ctlx("o"));
    type(meta("x") + "describe-bindings" + ENTER + ctlx("p"));
    ASSERT_EQ(ed.cur_window, ed.window_list);
    type(ctrl('N'));
    // After ^N the cursor is on row 1 of the first window, and that row shows the second entry of
    // the list.
    EXPECT_EQ(fake.cursor_row, 1);
    EXPECT_EQ(screen_row(1).substr(0, 28), "add-global-mode          M-M");
}

} // namespace
