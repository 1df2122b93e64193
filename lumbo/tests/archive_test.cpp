// Member headers, names and the command line.
#include "lumbo.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(LumboHeader, BuildsTheSixtyByteTextHeader) {
    char header[HEADER_SIZE];
    header_build(header, "a.o", 1234567);
    EXPECT_EQ(std::string(header, HEADER_SIZE),
              "a.o             0           0     0     0       1234567   `\n");
    header_build(header, "abcdefghijklmnopqrstu", MEMBER_SIZE_MAX);
    EXPECT_EQ(std::string(header, HEADER_SIZE),
              "abcdefghijklmnop0           0     0     0       9999999999`\n");
}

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
        std::string header = std::string(48, ' ') + c.field + "`\n";
        int64_t size = -1;
        EXPECT_EQ(header_parse_size(header.data(), size), c.valid) << '"' << c.field << '"';
        if (c.valid) {
            EXPECT_EQ(size, c.size) << '"' << c.field << '"';
        }
    }
}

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
    for (const auto &c : cases)
        EXPECT_EQ(header_short_name(c.field), c.name) << '"' << c.field << '"';
}

TEST(LumboNames, LongNamesAreLookedUpInsideTheTableOnly) {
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
    for (const auto &c : cases) {
        std::string name;
        EXPECT_EQ(long_name_at(table, c.offset, name), c.name != nullptr) << c.offset;
        if (c.name) {
            EXPECT_EQ(name, c.name) << c.offset;
        }
    }
}

TEST(LumboCommandLine, AcceptsOneCommandLetterAndAnArchive) {
    struct {
        std::vector<const char *> args; // after the program name
        char command;                   // 0: the usage text instead
        const char *archive;
        size_t files;
    } cases[] = {
        {{"t", "lib.a"}, 't', "lib.a", 0},
        {{"-q", "lib.a", "a.o", "-b.o"}, 'q', "lib.a", 2},
        {{"-", "-x", "lib.a"}, 'x', "lib.a", 0},
        {{"s", "-", "lib.a"}, 's', "lib.a", 0},
        {{"m", "lib.a"}, 'm', "lib.a", 0},
        {{"p", "lib.a"}, 'p', "lib.a", 0},
        {{"t"}, 0, "", 0},
        {{"-dq", "lib.a"}, 0, "", 0},
        {{"dd", "lib.a"}, 0, "", 0},
        {{"-d", "-t", "lib.a"}, 0, "", 0},
        {{"v", "lib.a"}, 0, "", 0},
        {{"-t", "-v", "lib.a"}, 0, "", 0},
        {{"", "lib.a"}, 0, "", 0},
        {{"-t", "-"}, 0, "", 0},
    };
    for (const auto &c : cases) {
        std::vector<char *> argv = {const_cast<char *>("lumbo")};
        for (const char *a : c.args) argv.push_back(const_cast<char *>(a));
        command_line line;
        bool accepted = command_line_parse(static_cast<int>(argv.size()), argv.data(), line);
        std::string shown = c.args.empty() ? "" : c.args[0];
        EXPECT_EQ(accepted, c.command != 0) << shown;
        if (!accepted || !c.command) continue;
        EXPECT_EQ(line.command, c.command) << shown;
        EXPECT_EQ(line.archive_name, c.archive) << shown;
        EXPECT_EQ(line.file_names.size(), c.files) << shown;
    }
}
