// Reading and writing files: line ends, long lines, an unterminated last
// line, and saving that never loses the old file.
#include "fake_console.h"
#include "keys.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zelpa;
using namespace zelpa_test;

namespace {

// Gives each test its own temporary directory next to a fresh editor and removes it afterwards.
class ZelpaFiles : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        char templ[] = "/tmp/zelpa-files-XXXXXX";
        // A failure here ends SetUp before fake_start runs.
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        fake_start();
    }
    void TearDown() override {
        // The editor is released before its files are removed.
        fake_stop();
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string path(const std::string &name) { return dir + "/" + name; }
    void write(const std::string &name, const std::string &bytes) {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string read(const std::string &name) {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(ZelpaFiles, ReadingSummaries) {
    struct {
        std::string bytes;
        int status;
        std::string text, shown;
    } cases[] = {
        {"a\r\nb\r\n", STATUS_OK, "a\nb\n", "[Read 2 lines]"},
        {"a\r\nb\n", STATUS_OK, "a\r\nb\n", "[Read 2 lines]"},
        {"one\n", STATUS_OK, "one\n", "[Read 1 line]"},
        {"", STATUS_OK, "", "[Read 0 lines]"},
        {"a\nlast", STATUS_FAIL, "a\nlast\n", "File has funny line at EOF"},
        {std::string("x\0y\n\xff\n", 6), STATUS_OK, std::string("x\0y\n\xff\n", 6),
         "[Read 2 lines]"},
    };
    for (const auto &c : cases) {
        write("f", c.bytes);
        EXPECT_EQ(read_file_into_buffer(ed, path("f")), c.status);
        EXPECT_EQ(buffer_text(), c.text);
        EXPECT_EQ(message_line(), c.shown);
        // A read never leaves the buffer marked changed.
        EXPECT_FALSE(ed.cur_buffer->buffer_flags & BUFFER_CHANGED);
    }
    EXPECT_EQ(read_file_into_buffer(ed, path("missing")), STATUS_FAIL);
    // A missing file fails but still names the buffer's file.
    EXPECT_EQ(message_line(), "[New file]");
    EXPECT_EQ(ed.cur_buffer->file_name, path("missing"));
}

TEST_F(ZelpaFiles, ReaderSplitsLinesLongerThanItsBuffer) {
    write("long", std::string(12000, 'x') + "\nend\n");
    ASSERT_EQ(open_for_reading(ed, path("long")), FILE_OK);
    std::string piece;
    std::vector<size_t> sizes;
    int r;
    while ((r = read_line(ed, piece, 6000)) == FILE_OK || r == FILE_LONG_LINE)
        sizes.push_back(piece.size());
    close_file(ed);
    EXPECT_EQ(r, FILE_EOF);
    // With a 6000-byte buffer each piece holds at most 5999 bytes: 12000 x's come as 5999, 5999
    // and 2, then "end" as 3.
    EXPECT_EQ(sizes, (std::vector<size_t>{5999, 5999, 2, 3}));
}

TEST_F(ZelpaFiles, TheEditorKeepsLongLinesWhole) {
    std::string text = std::string(100000, 'y') + "\nshort\n";
    write("long", text);
    EXPECT_EQ(read_file_into_buffer(ed, path("long")), STATUS_OK);
    EXPECT_EQ(buffer_text(), text);
    ed.cur_buffer->buffer_flags |= BUFFER_CHANGED;
    EXPECT_EQ(save_file_command(ed, false, 1), STATUS_OK);
    // read takes a name relative to the directory, hence the prefix is cut from the path.
    EXPECT_EQ(read(path("long").substr(dir.size() + 1)), text);
}

// Lines read from a file sit together in blocks: they must edit, move out
// when they grow, undo and save like lines made by typing.
TEST_F(ZelpaFiles, LinesReadIntoBlocksEditUndoAndSaveLikeAnyOther) {
    std::string text;
    // 30000 lines of 0 to 120 repeated letters (i * 7 % 121), then one 40000-byte line, then the
    // same lines again.
    for (int i = 0; i < 30000; i++)
        text +=
            std::string(static_cast<size_t>(i * 7 % 121), static_cast<char>('a' + i % 26)) + "\n";
    text += std::string(40000, 'L') + "\n" + text; // a line too long for a block
    write("big", text);
    ASSERT_EQ(read_file_into_buffer(ed, path("big")), STATUS_OK);
    EXPECT_EQ(buffer_text(), text);
    EXPECT_GE(ed.line_blocks.size(), 2u);
    dot_to(100, 0);
    type(std::string(300, 'G') + ctrl('E') + ctrl('D') + ctrl('N') + ctrl('A') + ctrl('K') +
         ctrl('K') + meta("<") + ctrl('Y'));
    std::string edited = buffer_text();
    EXPECT_NE(edited, text);
    type(ctlx(ctrl('S')));
    EXPECT_EQ(read("big"), edited);
    // With a count of 9 the last key brings the buffer back to the text as read.
    type(ctrl('U') + "9" + ctrl('_'));
    EXPECT_EQ(buffer_text(), text);
    // A block goes with its last line: killing the whole text gives every
    // block back, and reading again starts afresh.
    type(meta("<") + meta(" ") + meta(">") + ctrl('W'));
    EXPECT_EQ(buffer_text(), "");
    EXPECT_TRUE(ed.line_blocks.empty());
    ed.cur_buffer->buffer_flags &= ~BUFFER_CHANGED;
    write("small", "one\ntwo\n");
    ASSERT_EQ(read_file_into_buffer(ed, path("small")), STATUS_OK);
    EXPECT_EQ(buffer_text(), "one\ntwo\n");
    // A fresh read after every block is gone fills exactly one.
    EXPECT_EQ(ed.line_blocks.size(), 1u);
}

// A line read and not edited costs its text and an 8-byte record, and the
// lines around an edit stay that way: a large file takes little more memory
// than its size.
TEST_F(ZelpaFiles, ALineReadCostsItsTextAndEightBytes) {
    std::string text;
    size_t lines = 100000;
    for (size_t i = 0; i < lines; i++)
        text += "line " + std::to_string(i) + " of the file\n";
    write("big", text);
    ASSERT_EQ(read_file_into_buffer(ed, path("big")), STATUS_OK);
    size_t held = 0;
    for (const line_block &b : ed.line_blocks)
        held += b.size;
    // Line feeds are not stored, but each line costs an 8-byte record: text size, less one byte
    // per line, plus 8 per line.
    EXPECT_EQ(held, text.size() - lines + 8 * lines);
    size_t plain = 0;
    for (line *lp = ed.cur_buffer->header_line->next(); lp != ed.cur_buffer->header_line;
         lp = lp->next())
        plain += lp->plain();
    // Nearly every line stays plain; the bound allows two lines per block and one more that are
    // not.
    EXPECT_GT(plain, lines - 2 * ed.line_blocks.size() - 1);
    // An edit in the middle gives a body to the edited line's neighbours only.
    dot_to(50000, 4);
    type("X" + ctrl('N') + ctrl('D'));
    size_t after = 0;
    for (line *lp = ed.cur_buffer->header_line->next(); lp != ed.cur_buffer->header_line;
         lp = lp->next())
        after += lp->plain();
    // The edit may cost at most four lines their plain form.
    EXPECT_GE(after, plain - 4);
    EXPECT_EQ(line_at(50000)->used(),
              static_cast<int>(std::string("line 50000 of the file").size()) + 1);
    EXPECT_EQ(std::string(line_at(50001)->text(), 4), "line");
    EXPECT_EQ(line_at(50001)->used(),
              static_cast<int>(std::string("line 50001 of the file").size()) - 1);
}

TEST_F(ZelpaFiles, SavingKeepsTheLineEndsOfTheFile) {
    struct {
        std::string bytes, saved;
    } cases[] = {
        {"a\nb\n", "xa\nb\n"},
        {"a\r\nb\r\n", "xa\r\nb\r\n"},
        {"a\r\nb\n", "xa\r\nb\n"},
        {std::string("\x89PNG\r\n\x1a\n\0\r\n", 11), std::string("x\x89PNG\r\n\x1a\n\0\r\n", 12)},
    };
    for (const auto &c : cases) {
        write("f", c.bytes);
        read_file_into_buffer(ed, path("f"));
        type("x" + ctlx(ctrl('S')));
        EXPECT_EQ(read("f"), c.saved);
    }
    // Lines inserted from a file take the line ends of the buffer's file.
    write("crlf", "1\r\n2\r\n");
    write("lf", "3\n");
    read_file_into_buffer(ed, path("crlf"));
    type(ctlx(ctrl('I')) + path("lf") + ENTER + ctlx(ctrl('S')));
    // The inserted 3 gets a CRLF like the file it went into.
    EXPECT_EQ(read("crlf"), "3\r\n1\r\n2\r\n");
}

TEST_F(ZelpaFiles, CModeFollowsTheFileEnding) {
    struct {
        const char *name;
        bool cmode;
    } cases[] = {{"x.c", true}, {"x.h", true}, {"graph", false}, {"x.cc", false}};
    for (auto c : cases) {
        ed.cur_buffer->modes = 0;
        read_file_into_buffer(ed, path(c.name));
        EXPECT_EQ((ed.cur_buffer->modes & MODE_CMODE) != 0, c.cmode) << c.name;
    }
}

TEST_F(ZelpaFiles, SavingReplacesTheFileKeepingItsModeAndLinks) {
    write("target", "old\n");
    chmod(path("target").c_str(), 0640);
    ASSERT_EQ(symlink("target", path("link").c_str()), 0);
    read_file_into_buffer(ed, path("link"));
    type(ctrl('E') + "er");
    type(ctlx(ctrl('S')));
    // Writing through the symlink replaces the target, keeps the link and the 0640 mode.
    EXPECT_EQ(message_line(), "[Wrote 1 line]");
    EXPECT_EQ(read("target"), "older\n");
    struct stat st;
    ASSERT_EQ(lstat(path("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(path("target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(ed.cur_buffer->buffer_flags & BUFFER_CHANGED);
    std::string cmd = "test $(ls -A '" + dir + "' | wc -l) -eq 2";
    // Only the target and the link may remain in the directory.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "no temporary file is left";
}

TEST_F(ZelpaFiles, AFileWithTheLongestNameCanBeSaved) {
    // 255 bytes is the usual limit for one path name component.
    std::string name(255, 'n');
    write(name, "old\n");
    read_file_into_buffer(ed, path(name));
    type("x" + ctlx(ctrl('S')));
    EXPECT_EQ(message_line(), "[Wrote 1 line]");
    EXPECT_EQ(read(name), "xold\n");
}

TEST_F(ZelpaFiles, AFailedWriteLeavesTheOldFileAndTheBufferChanged) {
    write("keep", "precious\n");
    read_file_into_buffer(ed, path("keep"));
    type(std::string(5000, 'z'));
    // Writes past 1000 bytes fail, as on a full disk.
    struct rlimit saved, small = {1000, 1000};
    getrlimit(RLIMIT_FSIZE, &saved);
    // The hard limit is kept, since a process without privilege cannot raise it again once
    // lowered.
    small.rlim_max = saved.rlim_max;
    // Ignoring SIGXFSZ makes writes past the limit fail with an error instead of killing the
    // process.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    int s = save_file_command(ed, false, 1);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(s, STATUS_FAIL);
    EXPECT_EQ(message_line(), "Write I/O error");
    EXPECT_EQ(read("keep"), "precious\n");
    EXPECT_TRUE(ed.cur_buffer->buffer_flags & BUFFER_CHANGED);
    std::string cmd = "test $(ls -A '" + dir + "' | wc -l) -eq 1";
    // Only the original file may remain.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "the temporary file is removed";
}

TEST_F(ZelpaFiles, AFileTheUserMayNotWriteIsNotReplaced) {
    // The directory is open to all, so a rename over the read-only file would succeed.
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    write("ro", "keep\n");
    ASSERT_EQ(chmod(path("ro").c_str(), 0444), 0);
    read_file_into_buffer(ed, path("ro"));
    type("x");
    // The id change happens in a child, which reports by its exit code.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Permissions bind only a user other than root.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        bool refused = save_file_command(ed, false, 1) == STATUS_FAIL &&
                       message_line() == "Cannot open file for writing";
        // _exit leaves the child without running exit handlers or flushing the test framework's
        // output.
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read("ro"), "keep\n");
}

TEST_F(ZelpaFiles, WriteErrorsAndMissingNames) {
    type("x");
    EXPECT_EQ(save_file_command(ed, false, 1), STATUS_FAIL);
    EXPECT_EQ(message_line(), "No file name");
    // /dev/full fails on writing, while a path through a missing directory fails on opening.
    EXPECT_EQ(write_buffer(ed, "/dev/full"), STATUS_FAIL);
    EXPECT_EQ(message_line(), "Write I/O error");
    EXPECT_EQ(write_buffer(ed, path("no/such/dir")), STATUS_FAIL);
    EXPECT_EQ(message_line(), "Cannot open file for writing");
    type(ctlx(ctrl('W')) + path("new") + ENTER);
    // Writing under a new name sets the buffer's file name and clears its changed flag.
    EXPECT_EQ(read("new"), "x\n");
    EXPECT_EQ(ed.cur_buffer->file_name, path("new"));
    EXPECT_FALSE(ed.cur_buffer->buffer_flags & BUFFER_CHANGED);
    ed.cur_buffer->modes |= MODE_VIEW;
    EXPECT_EQ(save_file_command(ed, false, 1), STATUS_FAIL);
    EXPECT_EQ(message_line(), "[Key illegal in VIEW mode]");
}

TEST_F(ZelpaFiles, InsertFileLeavesTheTextBetweenMarkAndDot) {
    write("ins", "one\ntwo\n");
    load_text("top\nbottom\n");
    ed.cur_window->dot_line = ed.cur_window->dot_line->next();
    type(ctlx(ctrl('I')) + path("ins") + ENTER);
    EXPECT_EQ(buffer_text(), "top\none\ntwo\nbottom\n");
    EXPECT_EQ(message_line(), "[Inserted 2 lines]");
    // The mark is left on the first inserted line and the dot on the line the text went before.
    EXPECT_EQ(std::string(ed.cur_window->mark_line->text(), 3), "one");
    EXPECT_EQ(std::string(ed.cur_window->dot_line->text(), 6), "bottom");
    EXPECT_TRUE(ed.cur_buffer->buffer_flags & BUFFER_CHANGED);
    type(ctlx(ctrl('I')) + path("none") + ENTER);
    EXPECT_EQ(message_line(), "[No such file]");
}

TEST_F(ZelpaFiles, TextInsertedAtTheTopOfAWindowIsShown) {
    write("ins", "one\ntwo\n");
    type(ctlx(ctrl('I')) + path("ins") + ENTER);
    EXPECT_EQ(buffer_text(), "one\ntwo\n");
    EXPECT_EQ(screen_row(0).substr(0, 4), "one ");
    EXPECT_EQ(screen_row(1).substr(0, 4), "two ");
    type(meta("<") + ctlx(ctrl('I')) + path("ins") + ENTER);
    EXPECT_EQ(screen_row(0).substr(0, 4), "one ");
    // A second insert at the top shows the new copy on row 0, pushing the first one down to row 2.
    EXPECT_EQ(screen_row(2).substr(0, 4), "one ");
}

TEST_F(ZelpaFiles, FindFileReusesOrCreatesBuffers) {
    write("a.txt", "alpha\n");
    std::string other_dir = path("sub");
    mkdir(other_dir.c_str(), 0755);
    write("sub/a.txt", "other\n");
    type(ctlx(ctrl('F')) + path("a.txt") + ENTER);
    buffer *first = ed.cur_buffer;
    EXPECT_EQ(first->buffer_name, "a.txt");
    type(ctlx("b") + "main" + ENTER + ctlx(ctrl('F')) + path("a.txt") + ENTER);
    // A second find on the same path reuses its buffer, and main is left with no window.
    EXPECT_EQ(ed.cur_buffer, first);
    EXPECT_EQ(message_line(), "[Old buffer]");
    EXPECT_EQ(find_buffer(ed, "main", false, 0)->window_count, 0);
    // Another file with the same base name asks for a buffer name, here a2.
    type(ctlx(ctrl('F')) + path("sub/a.txt") + ENTER + "a2" + ENTER);
    EXPECT_EQ(ed.cur_buffer->buffer_name, "a2");
    EXPECT_EQ(buffer_text(), "other\n");
    type(ctlx(ctrl('V')) + path("sub/a.txt") + ENTER);
    EXPECT_TRUE(ed.cur_buffer->modes & MODE_VIEW);
    type(ctlx("n") + path("renamed") + ENTER);
    // Renaming the file clears VIEW mode.
    EXPECT_FALSE(ed.cur_buffer->modes & MODE_VIEW);
    EXPECT_EQ(ed.cur_buffer->file_name, path("renamed"));
}

TEST_F(ZelpaFiles, ExecuteFileRunsCommandLinesAndDropsItsBuffer) {
    // The line starting with ; is skipped, and 3 is a count for forward-character.
    write("script.cmd", "; set things up\ninsert-space\n3 forward-character\n");
    load_text("abc\n");
    type(meta("x") + "execute-file" + ENTER + path("script.cmd") + ENTER);
    EXPECT_EQ(buffer_text(), " abc\n");
    // insert-space leaves the dot before the space, so three steps forward end at offset 3.
    EXPECT_EQ(ed.cur_window->dot_offset, 3);
    EXPECT_EQ(find_buffer(ed, "script.cmd", false, 0), nullptr);
}

} // namespace
