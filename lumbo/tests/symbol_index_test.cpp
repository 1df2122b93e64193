// The symbol readers of the a.out, COFF and ELF members and the index layout.
#include "lumbo.h"
#include "object_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

static std::vector<std::string> collected_names(const std::vector<uint8_t> &object,
                                                uint64_t offset = 8) {
    std::vector<index_entry> entries;
    EXPECT_EQ(collect_symbols(object, offset, entries), nullptr);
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
    EXPECT_EQ(collected_names(object, 1234), (names{"text_global", "data_global", "bss_global"}));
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
    EXPECT_EQ(collected_names({0x7f, 'E', 'L', 'F', 1, 1, 1}), names{});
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
        EXPECT_EQ(collect_symbols({copy.get(), length}, 8, entries), nullptr);
        size_t next = 0;
        for (const index_entry &e : entries) {
            while (next < whole.size() && whole[next] != e.name)
                next++;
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
    for (size_t i = 0; i < 4; i++)
        bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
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

// The `width`-byte little-endian field at `at`.
static uint64_t get_le(const std::vector<uint8_t> &bytes, uint64_t at, int width) {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; i--)
        value = value << 8 | bytes.at(at + i);
    return value;
}

// Symbols of every kind an ELF symbol table holds; the ones other objects
// link against are the defined global, weak and unique ones, commons and
// absolute symbols included, whatever their visibility.
static const std::vector<elf_symbol> ELF_SYMBOLS = {
    {"a.c", 0, 4, 0xFFF1}, // file
    {".text", 0, 3, 1},    // section
    {"local_function", 0, 2, 1},
    {"global_function", 1, 2, 1},
    {"weak_function", 2, 2, 1},
    {"undefined", 1, 0, 0},
    {"weak_undefined", 2, 0, 0},
    {"common_data", 1, 1, 0xFFF2},
    {"absolute", 1, 0, 0xFFF1},
    {"hidden_global", 1, 0, 1, 2},
    {"unique_object", 10, 1, 1},
    {"global_section", 1, 3, 1},   // section and file names are never
    {"global_file", 1, 4, 0xFFF1}, // symbols, whatever their binding
    {"in_extended_section", 1, 1, 0xFFFF},
};
static const names ELF_DEFINED = {"global_function",    "weak_function", "common_data",
                                  "absolute",           "hidden_global", "unique_object",
                                  "in_extended_section"};

TEST(LumboSymbols, ElfYieldsDefinedGlobalWeakAndCommonSymbolsOfBothClasses) {
    for (bool wide : {false, true}) {
        auto object = elf_object(wide, ELF_SYMBOLS);
        EXPECT_EQ(collected_names(object, 4660), ELF_DEFINED) << (wide ? "ELF64" : "ELF32");
        // Past 65279 sections the count is kept in the first section header.
        uint64_t sections = get_le(object, wide ? 40 : 32, 4);
        object[wide ? 60 : 48] = 0;
        object[sections + (wide ? 32 : 20)] = 4;
        EXPECT_EQ(collected_names(object), ELF_DEFINED);
    }
    // Neither a big-endian object nor a shared library is a member to index.
    auto object = elf_object(false, ELF_SYMBOLS);
    object[5] = 2;
    EXPECT_EQ(object_kind_of(object), OBJECT_NONE);
    object = elf_object(true, ELF_SYMBOLS);
    object[16] = 3;
    EXPECT_EQ(object_kind_of(object), OBJECT_NONE);
    EXPECT_EQ(collected_names(object), names{});
    EXPECT_EQ(collected_names(elf_object(true, {{"only_undefined", 1, 0, 0}})), names{});
}

// A copy of `bytes` with the `width`-byte little-endian field at `at` set.
static std::vector<uint8_t> patched(std::vector<uint8_t> bytes, uint64_t at, uint64_t value,
                                    int width) {
    for (int i = 0; i < width; i++)
        bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

TEST(LumboSymbols, ElfMemberWithAFieldOutsideItIsLeftOutWhole) {
    struct field {
        const char *what;
        int section;         // -1: the ELF header; else a section header (2 .symtab, 3 .strtab)
        uint64_t at32, at64; // offset in the header of each class
        int width32, width64;
        uint64_t value;
        const char *reason;
    };
    const field damage[] = {
        {"section table offset", -1, 32, 40, 4, 8, 0xFFFFFF00,
         "its section headers lie outside it"},
        {"section table offset, wrapping", -1, 32, 40, 4, 8, 0xFFFFFFFFFFFFFFF0,
         "its section headers lie outside it"},
        {"section header size", -1, 46, 58, 2, 2, 8, "its section header size is wrong"},
        {"section count", -1, 48, 60, 2, 2, 0xFFFF, "its section headers lie outside it"},
        {"symbol table offset", 2, 16, 24, 4, 8, 0x7FFFFFF0, "its symbol table lies outside it"},
        {"symbol table offset, wrapping", 2, 16, 24, 4, 8, 0xFFFFFFFFFFFFFFF0,
         "its symbol table lies outside it"},
        {"symbol table size", 2, 20, 32, 4, 8, 0x10000, "its symbol table lies outside it"},
        {"symbol table size, wrapping", 2, 20, 32, 4, 8, 0xFFFFFFFFFFFFFFF0,
         "its symbol table lies outside it"},
        {"symbol entry size zero", 2, 36, 56, 4, 8, 0, "its symbol table entry size is wrong"},
        {"symbol entry size too small", 2, 36, 56, 4, 8, 8, "its symbol table entry size is wrong"},
        {"symbol entry size not dividing", 2, 36, 56, 4, 8, 100,
         "its symbol table entry size is wrong"},
        {"string table link past the sections", 2, 24, 40, 4, 4, 4,
         "its symbol table names no string table"},
        {"string table link to a non-string section", 2, 24, 40, 4, 4, 1,
         "its symbol table names no string table"},
        {"string table type", 3, 4, 4, 4, 4, 1, "its symbol table names no string table"},
        {"string table offset", 3, 16, 24, 4, 8, 0x7FFFFFF0, "its string table lies outside it"},
        {"string table size", 3, 20, 32, 4, 8, 0x10000, "its string table lies outside it"},
        {"string table size, wrapping", 3, 20, 32, 4, 8, 0xFFFFFFFFFFFFFFF0,
         "its string table lies outside it"},
    };
    for (bool wide : {false, true}) {
        auto object = elf_object(wide, ELF_SYMBOLS);
        uint64_t sections = get_le(object, wide ? 40 : 32, 4);
        for (const field &f : damage) {
            uint64_t at = (f.section < 0 ? 0 : sections + f.section * (wide ? 64 : 40)) +
                          (wide ? f.at64 : f.at32);
            int width = wide ? f.width64 : f.width32;
            auto bad = patched(object, at, f.value, width);
            // What the member's neighbours added stays; the member adds nothing.
            std::vector<index_entry> entries = {{"earlier", 8}};
            EXPECT_STREQ(collect_symbols(bad, 100, entries), f.reason)
                << f.what << (wide ? " 64" : " 32");
            EXPECT_EQ(entries.size(), 1u) << f.what << (wide ? " 64" : " 32");
        }
        // Tables that end one byte past the member are outside it too.
        uint64_t header_size = wide ? 64 : 40, word = wide ? 8 : 4;
        uint64_t symtab_header = sections + 2 * header_size,
                 strtab_header = sections + 3 * header_size;
        uint64_t offset_field = wide ? 24 : 16, size_field = wide ? 32 : 20;
        struct {
            uint64_t at, value;
            const char *reason;
        } one_past[] = {
            {wide ? 40u : 32u, object.size() - 4 * header_size + 1,
             "its section headers lie outside it"},
            {symtab_header + offset_field,
             object.size() - get_le(object, symtab_header + size_field, 4) + 1,
             "its symbol table lies outside it"},
            {strtab_header + size_field,
             object.size() - get_le(object, strtab_header + offset_field, 4) + 1,
             "its string table lies outside it"},
        };
        for (const auto &p : one_past) {
            std::vector<index_entry> entries;
            EXPECT_STREQ(
                collect_symbols(patched(object, p.at, p.value, static_cast<int>(word)), 8, entries),
                p.reason)
                << p.reason << (wide ? " 64" : " 32");
        }
        // One symbol name outside the string table drops the whole member.
        uint64_t symtab = get_le(object, sections + (wide ? 2 * 64 + 24 : 2 * 40 + 16), 4);
        uint64_t symbol_size = wide ? 24 : 16;
        auto bad = patched(object, symtab + 4 * symbol_size, 0x1000, 4); // global_function
        std::vector<index_entry> entries;
        EXPECT_STREQ(collect_symbols(bad, 8, entries),
                     "a symbol name lies outside its string table");
        EXPECT_TRUE(entries.empty());
    }
}

TEST(LumboSymbols, ElfMemberCutShortAddsNothing) {
    for (bool wide : {false, true}) {
        auto object = elf_object(wide, ELF_SYMBOLS);
        // The section headers come last: every cut loses some of them.
        for (size_t length = 0; length < object.size(); length++) {
            auto copy = std::make_unique<uint8_t[]>(length ? length : 1);
            std::copy(object.begin(), object.begin() + static_cast<long>(length), copy.get());
            std::vector<index_entry> entries;
            const char *damage = collect_symbols({copy.get(), length}, 8, entries);
            EXPECT_TRUE(entries.empty()) << length;
            EXPECT_EQ(damage != nullptr, length >= 18) << length;
        }
    }
}

// Random damage to objects of every format, each run on a buffer of exactly
// its length so that the sanitizers see any read past it. Every name comes
// from the member's bytes; an ELF member adds all its symbols or, saying
// why, none.
TEST(LumboSymbols, ReadersSurviveRandomDamage) {
    std::mt19937 random(20240518);
    const std::vector<std::vector<uint8_t>> objects = {
        elf_object(false, ELF_SYMBOLS),
        elf_object(true, ELF_SYMBOLS),
        aout_object({{"first", 5}, {"second", 7}, {"third", 9}}, 3, 8, 8),
        coff_object(0x014C, {{"short", 1, 2}, {"a_long_symbol_name", 1, 2, "aux"}, {"z", -1, 2}}),
    };
    for (int run = 0; run < 40000; run++) {
        std::vector<uint8_t> object = objects[run % objects.size()];
        bool elf = object_kind_of(object) == OBJECT_ELF;
        uint64_t sections = elf ? get_le(object, object[4] == 2 ? 40 : 32, 4) : 20;
        int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; i++) {
            // Mostly the headers, where the offsets and sizes are; the first
            // two bytes, which tell the format, are left.
            size_t at = random() % 3 == 0 ? random() % object.size()
                        : random() % 2    ? random() % 64
                                          : sections + random() % (object.size() - sections);
            if (at >= 2) object[at] = random() % 4 == 0 ? 0xFF : static_cast<uint8_t>(random());
        }
        if (random() % 8 == 0) object.resize(random() % object.size());
        auto copy = std::make_unique<uint8_t[]>(std::max<size_t>(object.size(), 1));
        std::copy(object.begin(), object.end(), copy.get());
        std::span<const uint8_t> member{copy.get(), object.size()};
        std::vector<index_entry> entries;
        const char *damage = collect_symbols(member, 8, entries);
        if (damage) {
            ASSERT_TRUE(elf && entries.empty()) << run;
        }
        std::string_view bytes(reinterpret_cast<const char *>(copy.get()), object.size());
        for (const index_entry &e : entries) {
            ASSERT_NE(bytes.find(e.name), std::string_view::npos) << run;
            if (elf) {
                ASSERT_FALSE(e.name.empty()) << run;
                ASSERT_NE(bytes.find(e.name + '\0'), std::string_view::npos) << run;
            }
        }
    }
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
    for (int at : {16, 28, 34, 40})
        header[at] = '0';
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
