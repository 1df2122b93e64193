// The line reader (comments, strings, blanks, line counts, end of file) and
// the command-line option matching.
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "as.h"

using namespace tarvo;

namespace {

// text is built from line.length bytes, so NUL bytes inside a line survive.
struct read_line {
    std::string text;       // cleaned line
    uint32_t extra_lines;   // newlines swallowed inside it
};

struct read_result {
    std::vector<read_line> lines;
    std::string messages;
};

read_result read_all(const std::string &source) {
    read_result result;
    FILE *in = fmemopen(const_cast<char *>(source.data()), source.size(), "rb");
    if (source.empty())
        in = std::tmpfile();
    assembly as;
    as.messages.current_file = "x.s";
    uint32_t next_line = 1;
    line_reader reader;
    reader.file = in;
    reader.line_counter = &next_line;
    logical_line line{};
    // Reads until read_logical_line reports the end of input. line is reused from call to call.
    while (read_logical_line(as, reader, line)) {
        result.lines.push_back({std::string(line.text, line.length), line.extra_lines});
        next_line += line.extra_lines + 1;
    }
    std::fclose(in);
    for (const diagnostic &d : as.messages.list)
        result.messages += d.display;
    return result;
}

TEST(tarvo_line_reader, cleans_comments_blanks_and_keeps_strings) {
    struct {
        const char *source;
        std::vector<std::string> lines;
    } cases[] = {
        {"nop # comment\n", {"nop \n"}},
        {"  movl\t $1,  %eax\n", {" movl $1, %eax\n"}},
        {"nop /* inside */ nop\n", {"nop nop\n"}},
        {"a/**/b\n", {"a b\n"}},
        {".ascii \"a  # b /* c */\"\n", {".ascii \"a  # b /* c */\"\n"}},
        {".ascii \"q\\\"#\" # after\n", {".ascii \"q\\\"#\" \n"}},
        {"x = 4 / 2\n", {"x = 4 / 2\n"}},
        {"nop\r\nnop\r\n", {"nop\n", "nop\n"}},
        {"'#' 1\n", {"'\n"}},
    };
    for (const auto &c : cases) {
        read_result r = read_all(c.source);
        ASSERT_EQ(r.lines.size(), c.lines.size()) << c.source;
        for (size_t k = 0; k < c.lines.size(); ++k)
            EXPECT_EQ(r.lines[k].text, c.lines[k]) << c.source;
        EXPECT_EQ(r.messages, "") << c.source;
    }
}

// The newlines of a comment leave the text but are counted. A newline inside a string stays in the
// text and is counted too.
TEST(tarvo_line_reader, newlines_inside_comments_and_strings_are_counted) {
    read_result r = read_all("a /* one\ntwo\n*/ b\n.ascii \"x\ny\"\nlast\n");
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[0].text, "a b\n");
    EXPECT_EQ(r.lines[0].extra_lines, 2u);
    EXPECT_EQ(r.lines[1].text, ".ascii \"x\ny\"\n");
    EXPECT_EQ(r.lines[1].extra_lines, 1u);
    EXPECT_EQ(r.lines[2].text, "last\n");
}

// Each warning names the line holding the unfinished text. Empty input gives no line at all.
TEST(tarvo_line_reader, end_of_file_completes_the_last_line_with_a_warning) {
    struct {
        const char *source;
        const char *last_line;
        const char *message;
    } cases[] = {
        {"nop\nret", "ret\n", "x.s:2: warning: end of file not at end of line; newline inserted\n"},
        {"nop\n.ascii \"abc", ".ascii \"abc\"\n", "x.s:2: warning: end of file in string; '\"' inserted\n"},
        {"nop /* open\n\n", "nop \n", "x.s:1: warning: end of file in comment\n"},
        {"ret # trailing", "ret \n", "x.s:1: warning: end of file not at end of line; newline inserted\n"},
    };
    for (const auto &c : cases) {
        read_result r = read_all(c.source);
        ASSERT_FALSE(r.lines.empty()) << c.source;
        EXPECT_EQ(r.lines.back().text, c.last_line) << c.source;
        EXPECT_EQ(r.messages, c.message) << c.source;
    }
    EXPECT_TRUE(read_all("").lines.empty());
}

// The 1 MiB line is longer than one 64 KiB chunk. The NUL byte does not end the line.
TEST(tarvo_line_reader, long_lines_and_nul_bytes_pass_through) {
    std::string long_line(1 << 20, 'a');
    read_result r = read_all(long_line + "\n" + std::string("b\0c\n", 4));
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].text.size(), long_line.size() + 1);
    EXPECT_EQ(r.lines[1].text, std::string("b\0c\n", 4));
}

// The reader takes the file in chunks of 64 KiB: a run of blanks, a
// comment, a string or a line end cut by a chunk's end must clean as when
// it lies inside a chunk.
TEST(tarvo_line_reader, what_a_chunk_boundary_cuts_cleans_the_same) {
    const char *const lines[] = {
        "a \t  \t b\n", "a # c d\n", "a /* c */  b\n", "x \"s  t\" y\n", "a\r\n", "a / * b\n",
    };
    const char *const cleaned[] = {
        "a b\n", "a \n", "a b\n", "x \"s  t\" y\n", "a\n", "a / * b\n",
    };
    for (size_t k = 0; k < std::size(lines); ++k) {
        std::string line = lines[k];
        // The padding plus its newline fills 64 KiB - cut bytes, so the chunk ends cut bytes into
        // the test line. cut 0 puts the boundary just before the line, and cut == size puts it
        // just after its newline.
        for (size_t cut = 0; cut <= line.size(); ++cut) {
            std::string padding(64 * 1024 - cut - 1, 'p');
            read_result r = read_all(padding + "\n" + line + "z\n");
            ASSERT_EQ(r.lines.size(), 3u) << lines[k] << " cut " << cut;
            EXPECT_EQ(r.lines[1].text, cleaned[k]) << lines[k] << " cut " << cut;
            EXPECT_EQ(r.lines[2].text, "z\n") << lines[k] << " cut " << cut;
        }
    }
}

// The cases show three ways to pass an argument: attached, after '=', or as the next word. A
// required argument takes the next word if there is one and is marked missing otherwise. An
// optional argument never takes the next word. "-helpx" matches no entry.
TEST(tarvo_options, arguments_are_taken_by_kind) {
    constexpr option_entry table[] = {
        {"a", 1, OPTION_OPTIONAL_ARGUMENT},
        {"-defsym", 2, OPTION_REQUIRED_ARGUMENT},
        {"-help", 3, OPTION_NO_ARGUMENT},
        {"o", 4, OPTION_REQUIRED_ARGUMENT},
    };
    struct {
        const char *text;
        const char *next;
        int code;
        const char *argument;
        bool consumed_next;
        bool missing;
    } cases[] = {
        {"ofoo.o", nullptr, 4, "foo.o", false, false},
        {"o=foo.o", nullptr, 4, "foo.o", false, false},
        {"o", "foo.o", 4, "foo.o", true, false},
        {"o", nullptr, 4, "", false, true},
        {"a", "x.s", 1, "", false, false},
        {"a=lst", nullptr, 1, "lst", false, false},
        {"alst", nullptr, 1, "lst", false, false},
        {"-help", nullptr, 3, "", false, false},
        {"-helpx", nullptr, 0, "", false, false},
        {"-defsym", "X=1", 2, "X=1", true, false},
        {"-defsym=X=1", nullptr, 2, "X=1", false, false},
        {"z", nullptr, 0, "", false, false},
    };
    for (const auto &c : cases) {
        option_match m = option_table_match(table, c.text, c.next);
        // Without a match the code counts as 0, and the remaining fields are not checked.
        EXPECT_EQ(m.entry ? m.entry->code : 0, c.code) << c.text;
        if (!m.entry)
            continue;
        EXPECT_EQ(m.argument, c.argument) << c.text;
        EXPECT_EQ(m.consumed_next, c.consumed_next) << c.text;
        EXPECT_EQ(m.missing_argument, c.missing) << c.text;
    }
}

} // namespace
