// The symbol readers of the a.out and COFF members and the index layout.
#include "lumbo.h"
#include "object_fixtures.h"

#include <gtest/gtest.h>

#include <memory>

static std::vector<std::string> collected_names(const std::vector<uint8_t> &object,
                                                uint64_t offset = 8) {
    std::vector<index_entry> entries;
    collect_symbols(object, offset, entries);
    std::vector<std::string> names;
    for (const index_entry &e : entries) {
        EXPECT_EQ(e.member_offset, offset) << e.name;
        names.push_back(e.name);
    }
    return names;
}

using names = std::vector<std::string>;

TEST(LumboSymbols, AoutYieldsExternalsDefinedInTextDataAndBss) {
    // Symbols sit after the text and both relocation tables.
    auto object = aout_object({{"undefined_or_common", 1},
                               {"abs_global", 3},
                               {"text_local", 4},
                               {"text_global", 5},
                               {"data_local", 6},
                               {"data_global", 7},
                               {"bss_local", 8},
                               {"bss_global", 9},
                               {"debugging", 0x24}},
                              6, 16, 8);
    EXPECT_EQ(collected_names(object, 1234),
              (names{"text_global", "data_global", "bss_global"}));
    EXPECT_EQ(collected_names(aout_object({{"only_undefined", 1}, {"other", 1}})), names{});
}

TEST(LumboSymbols, CoffYieldsExternalsWithASectionForBothMachines) {
    std::vector<coff_symbol> symbols = {
        {".text", 1, 3, "trap_in_aux"}, // its auxiliary record looks like a symbol
        {"defined", 1, 2},
        {"undefined", 0, 2},
        {"absolute", -1, 2},
        {"debugging", -2, 2},
        {"static", 1, 3},
        {"exactly8", 2, 2},
        {"a_name_longer_than_eight", 1, 2},
    };
    names expected = {"defined", "absolute", "debugging", "exactly8", "a_name_longer_than_eight"};
    EXPECT_EQ(collected_names(coff_object(0x014C, symbols)), expected);
    EXPECT_EQ(collected_names(coff_object(0x8664, symbols)), expected);
    // Other machines and other formats give nothing.
    EXPECT_EQ(collected_names(coff_object(0x01C0, symbols)), names{});
    EXPECT_EQ(collected_names({0x7f, 'E', 'L', 'F'}), names{});
    EXPECT_EQ(collected_names({}), names{});
}

// Every prefix of an object, each in a buffer of exactly its length (so the
// address sanitizer sees any read past it), yields only names the whole
// object has, in the same order (a symbol whose name was cut off is left out).
static void expect_reads_stay_inside(const std::vector<uint8_t> &object) {
    names whole = collected_names(object);
    ASSERT_FALSE(whole.empty());
    for (size_t length = 0; length <= object.size(); length++) {
        auto copy = std::make_unique<uint8_t[]>(length ? length : 1);
        std::copy(object.begin(), object.begin() + static_cast<long>(length), copy.get());
        std::vector<index_entry> entries;
        collect_symbols({copy.get(), length}, 8, entries);
        size_t next = 0;
        for (const index_entry &e : entries) {
            while (next < whole.size() && whole[next] != e.name) next++;
            ASSERT_LT(next++, whole.size()) << e.name << " at length " << length;
        }
    }
}

TEST(LumboSymbols, TruncatedMembersAreNeverReadPastTheirEnd) {
    expect_reads_stay_inside(aout_object({{"first", 5}, {"second", 7}}, 3, 8, 8));
    expect_reads_stay_inside(
        coff_object(0x014C, {{"short", 1, 2}, {"a_long_symbol_name", 1, 2, "aux"}, {"z", -1, 2}}));
}

// A copy of `bytes` with the 32-bit little-endian field at `at` set, and
// the last `cut` bytes dropped.
static std::vector<uint8_t> altered(std::vector<uint8_t> bytes, size_t at, uint32_t value,
                                    size_t cut = 0) {
    for (size_t i = 0; i < 4; i++) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    bytes.resize(bytes.size() - cut);
    return bytes;
}

TEST(LumboSymbols, FieldsPointingOutsideTheMemberAreIgnored) {
    auto aout = aout_object({{"kept", 5}, {"lost", 5}});
    // a.out: a text size so large the symbol table lies beyond the member; a
    // symbol table size that puts the names past the end.
    EXPECT_EQ(collected_names(altered(aout, 4, 0xFFFFFFF0)), names{});
    EXPECT_EQ(collected_names(altered(aout, 16, 0xFFFFFFF0)), names{});
    // a.out: a string offset past the end drops that symbol only, and so
    // does a last name without its NUL.
    EXPECT_EQ(collected_names(altered(aout, 32 + 4 + 12, 0x7FFFFFFF)), names{"kept"});
    EXPECT_EQ(collected_names(altered(aout, 0, 0x00640107, 1)), names{"kept"});

    auto coff = coff_object(0x014C, {{"kept", 1, 2}, {"long_name_in_table", 1, 2}});
    // COFF: a record count beyond the member moves the string table past the
    // end; a symbol table offset beyond it leaves nothing to read.
    EXPECT_EQ(collected_names(altered(coff, 12, 0xFFFFFFFF)), names{"kept"});
    EXPECT_EQ(collected_names(altered(coff, 8, 0xFFFFFF00)), names{});
    // COFF: an auxiliary count that runs past the end stops the walk.
    EXPECT_EQ(collected_names(altered(coff, 20 + 16, 0x0000FF02)), names{"kept"});
}

TEST(LumboIndex, LayoutIsCountOffsetsNamesAndPadAllBigEndian) {
    // Offsets count from an archive without index; the index moves members
    // back by its 60-byte header, its data and its pad byte.
    std::vector<index_entry> entries = {{"ab", 8}, {"cde", 8}, {"f", 0x1000}};
    std::string bytes;
    ASSERT_TRUE(index_member_build(entries, bytes));
    // T = (4+2+1) + (4+3+1) + (4+1+1) = 21: data 25 bytes, then a NUL pad.
    std::string header(60, ' ');
    header.replace(0, 1, "/");
    for (int at : {16, 28, 34, 40}) header[at] = '0';
    header.replace(48, 2, "25");
    header.replace(58, 2, "`\n");
    uint32_t moved = 60 + 25 + 1;
    std::string data = {0, 0, 0, 3};
    for (uint32_t offset : {8 + moved, 8 + moved, 0x1000 + moved})
        data += {char(offset >> 24), char(offset >> 16), char(offset >> 8), char(offset)};
    data += std::string("ab\0cde\0f\0", 9);
    EXPECT_EQ(bytes, header + data + std::string(1, '\0'));
    EXPECT_EQ(entries[2].member_offset, 0x1000 + moved);
}

TEST(LumboIndex, EmptyIndexIsAZeroCountAndOffsetsPast4GiBAreRefused) {
    std::vector<index_entry> none;
    std::string bytes;
    ASSERT_TRUE(index_member_build(none, bytes));
    EXPECT_EQ(bytes.size(), 64u);
    EXPECT_EQ(bytes.substr(48, 12), "4         `\n");
    EXPECT_EQ(bytes.substr(60), std::string(4, '\0'));

    std::vector<index_entry> far = {{"x", UINT32_MAX - 60}};
    EXPECT_FALSE(index_member_build(far, bytes));
}
