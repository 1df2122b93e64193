// Member headers, names and the command line.
#include "lumbo.h"

#include <gtest/gtest.h>

#include <cstring>

// The expected text fixes the field widths: name 16, date 12, owner 6, group 6, mode 8, size 10,
// then "`\n", 60 bytes in all, with each number left-aligned and space-padded.
TEST(LumboHeader, BuildsTheSixtyByteTextHeader) {
    char header[HEADER_SIZE];
    header_build(header, "a.o", 1234567);
    EXPECT_EQ(std::string(header, HEADER_SIZE),
              "a.o             0           0     0     0       1234567   `\n");
    // A 21-character name is cut to its first 16 bytes with nothing marking the cut, and
    // MEMBER_SIZE_MAX fills all ten size digits.
    header_build(header, "abcdefghijklmnopqrstu", MEMBER_SIZE_MAX);
    EXPECT_EQ(std::string(header, HEADER_SIZE),
              "abcdefghijklmnop0           0     0     0       9999999999`\n");
}

// Digits followed only by spaces are accepted, and an all-space field reads as 0; a sign, a
// letter, a space before or between digits, or a tab is rejected.
TEST(LumboHeader, SizeFieldIsDigitsThenSpaces) {
    struct {
        const char *field; // the ten bytes of the size field
        bool valid;
        int64_t size;
    } cases[] = {
        {"92        ", true, 92},
        {"9999999999", true, 9999999999},
        {"0         ", true, 0},
        {"          ", true, 0},
        {"-1        ", false, 0},
        {"12a       ", false, 0},
        {"1 2       ", false, 0},
        {" 12       ", false, 0},
        {"12\t      ", false, 0},
    };
    for (const auto &c : cases) {
        // The size field begins at byte 48, after 16 + 12 + 6 + 6 + 8 bytes of other fields, so 48
        // spaces come before it and "`\n" after.
        std::string header = std::string(48, ' ') + c.field + "`\n";
        // Starting at -1 means a valid parse has to write the size for the check below to pass.
        int64_t size = -1;
        EXPECT_EQ(header_parse_size(header.data(), size), c.valid) << '"' << c.field << '"';
        if (c.valid) {
            EXPECT_EQ(size, c.size) << '"' << c.field << '"';
        }
    }
}

// request_base_name keeps what follows the last '/', uncut, so "dir/" gives an empty name and a
// 23-character name stays whole.
TEST(LumboNames, RequestsAndMembersMeetOnTheWholeBaseName) {
    EXPECT_EQ(request_base_name("dir/sub/a.o"), "a.o");
    EXPECT_EQ(request_base_name("a\\b.o"), "a\\b.o"); // a backslash is no separator
    EXPECT_EQ(request_base_name("dir/"), "");
    EXPECT_EQ(request_base_name("/x/abcdefghijklmnopqrstu.o"), "abcdefghijklmnopqrstu.o");

    struct {
        const char *field; // the 16 bytes of the name field
        const char *name;
    } cases[] = {
        {"a.o             ", "a.o"},
        {"a.o/            ", "a.o"}, // ended by a slash, as other archivers write it
        {"sp ace.o        ", "sp ace.o"},
        {"abcdefghijklmnop", "abcdefghijklmnop"},
        {"a.o//           ", "a.o/"},
    };
    // Trailing spaces go, then one trailing slash, so "a.o//" keeps a slash; a full 16-byte field
    // is taken as it stands.
    for (const auto &c : cases)
        EXPECT_EQ(header_short_name(c.field), c.name) << '"' << c.field << '"';
}

TEST(LumboNames, LongNamesAreLookedUpInsideTheTableOnly) {
    // The explicit length 63 keeps the embedded NUL and the unended tail inside the view: entries
    // start at 0, 19 and 39, and "unended" at 56.
    std::string_view table("first_long_name.o/\nsecond_long_name.o/\n"
                           "nul_ended_name.o\0unended",
                           63);
    struct {
        uint64_t offset;
        const char *name; // null: no entry there
    } cases[] = {
        {0, "first_long_name.o"},
        {19, "second_long_name.o"},
        {26, "long_name.o"}, // inside an entry: the rest of it
        {39, "nul_ended_name.o"},
        {17, nullptr}, // the '/' then the line feed: an empty name
        {18, nullptr},
        {56, nullptr}, // runs to the end without a line feed
        {63, nullptr},
        {UINT64_MAX, nullptr},
    };
    // A name runs to "/\n" or to a NUL; offsets 17 and 18, on the '/' and the line feed, fail, as
    // do a name reaching the end unterminated and offsets at or past 63.
    for (const auto &c : cases) {
        std::string name;
        EXPECT_EQ(long_name_at(table, c.offset, name), c.name != nullptr) << c.offset;
        if (c.name) {
            EXPECT_EQ(name, c.name) << c.offset;
        }
    }
}

// Dashes are optional and letters may be split across arguments in any order; modifiers without a
// command, two commands, a repeated d, unknown letters or a missing archive give usage, while a
// repeated s counts once.
TEST(LumboCommandLine, TakesOneCommandLetterWithModifiersAndAnArchive) {
    constexpr command_line_status OK = COMMAND_LINE_ACCEPTED, USAGE = COMMAND_LINE_USAGE;
    struct {
        std::vector<const char *> args; // after the program name
        command_line_status status;
        const char *command_and_modifiers; // when accepted: the command, then "c", "s", "v" given
        size_t files;
    } cases[] = {
        {{"t", "lib.a"}, OK, "t", 0},
        {{"-q", "lib.a", "a.o", "-b.o"}, OK, "q", 2},
        {{"-", "-x", "lib.a"}, OK, "x", 0},
        {{"s", "-", "lib.a"}, OK, "s", 0},
        {{"m", "lib.a"}, OK, "m", 0},
        {{"p", "lib.a"}, OK, "p", 0},
        {{"rcs", "lib.a", "a.o"}, OK, "rcs", 1},
        {{"crs", "lib.a", "a.o"}, OK, "rcs", 1}, // modifiers before the command
        {{"qc", "lib.a", "a.o"}, OK, "qc", 1},
        {{"-r", "-c", "-s", "lib.a"}, OK, "rcs", 0},
        {{"tv", "lib.a"}, OK, "tv", 0},
        {{"-t", "-v", "lib.a"}, OK, "tv", 0},
        {{"sv", "lib.a"}, OK, "sv", 0}, // 's' alone is the command
        {{"ss", "lib.a"}, OK, "s", 0},
        {{"t"}, USAGE, "", 0},
        {{}, USAGE, "", 0},
        {{"-dq", "lib.a"}, USAGE, "", 0},
        {{"dd", "lib.a"}, USAGE, "", 0},
        {{"-d", "-t", "lib.a"}, USAGE, "", 0},
        {{"v", "lib.a"}, USAGE, "", 0},
        {{"cv", "lib.a"}, USAGE, "", 0},
        {{"", "lib.a"}, USAGE, "", 0},
        {{"-t", "-"}, USAGE, "", 0},
        {{"tz", "lib.a"}, USAGE, "", 0},
        {{"-t", "-u", "lib.a"}, USAGE, "", 0},
        {{"rcS", "lib.a"}, USAGE, "", 0},
        {{"--help"}, COMMAND_LINE_HELP, "", 0},
        {{"--version", "lib.a"}, COMMAND_LINE_VERSION, "", 0},
        {{"t", "--help"}, USAGE, "", 0}, // letters, one of which names nothing
    };
    for (const auto &c : cases) {
        // The parser is given argv with the program name first, as main passes it.
        std::vector<char *> argv = {const_cast<char *>("lumbo")};
        for (const char *a : c.args) argv.push_back(const_cast<char *>(a));
        command_line line;
        command_line_status status =
            command_line_parse(static_cast<int>(argv.size()), argv.data(), line);
        std::string shown = c.args.empty() ? "" : c.args[0];
        EXPECT_EQ(status, c.status) << shown;
        // Fields of line are checked only when the parse was both expected and reported accepted.
        if (status != COMMAND_LINE_ACCEPTED || c.status != COMMAND_LINE_ACCEPTED) continue;
        // Rebuilds the letters in the fixed order command, c, s, v, so "crs" and "-r -c -s" both
        // read back as "rcs".
        std::string given(1, line.command);
        if (line.create_quietly) given += 'c';
        if (line.write_index) given += 's';
        if (line.verbose) given += 'v';
        EXPECT_EQ(given, c.command_and_modifiers) << shown;
        EXPECT_EQ(line.archive_name, "lib.a") << shown;
        EXPECT_EQ(line.file_names.size(), c.files) << shown;
    }
}
