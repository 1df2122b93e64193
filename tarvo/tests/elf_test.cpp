// ELF32 objects read back with the test-side reader: section order and
// headers, symbols, relocations with their addends, and the ELF pseudo-ops.
#include <gtest/gtest.h>

#include "object_reader.h"

using namespace tarvo_test;

namespace {

elf_object assemble_elf(const std::string &source, const std::string &expected_errors = "") {
    run_result r = assemble(source, "--oformat elf");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.errors, expected_errors);
    return read_elf(r.object);
}

TEST(tarvo_elf, empty_source_has_the_standard_sections) {
    elf_object o = assemble_elf("");
    std::vector<std::string> names;
    for (const auto &s : o.sections)
        names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"", ".text", ".data", ".bss", ".shstrtab", ".symtab", ".strtab"}));
    EXPECT_EQ(o.section(".text").flags, 6u);
    EXPECT_EQ(o.section(".data").flags, 3u);
    EXPECT_EQ(o.section(".bss").type, 8u);
    EXPECT_EQ(o.section(".text").alignment, 4u);
    EXPECT_EQ(o.section(".symtab").info, 4u);
    ASSERT_EQ(o.symbols.size(), 4u);
    EXPECT_EQ(o.symbols[1].name, ".text");
    EXPECT_EQ(o.symbols[1].info, 3u);
    EXPECT_EQ(o.symbols[1].shndx, 1u);
}

TEST(tarvo_elf, relocation_sections_follow_their_sections) {
    elf_object o = assemble_elf(".long foo\n.data\n.long 1\n");
    EXPECT_EQ(o.index_of(".rel.text"), 2);
    EXPECT_EQ(o.index_of(".data"), 3);
    const elf_section &rel = o.section(".rel.text");
    EXPECT_EQ(rel.type, 9u);
    EXPECT_EQ(rel.info, 1u);
    EXPECT_EQ(rel.link, uint32_t(o.index_of(".symtab")));
    auto relocations = o.relocations(".rel.text");
    ASSERT_EQ(relocations.size(), 1u);
    EXPECT_EQ(relocations[0].type, 1u);
    EXPECT_EQ(o.symbols.at(relocations[0].symbol).name, "foo");
    EXPECT_EQ(o.symbols.at(relocations[0].symbol).info, 0x10u);
}

TEST(tarvo_elf, pc_relative_fields_hold_the_rel_addend_at_any_offset) {
    // A field at offset 6 relative to a symbol of another section, and one
    // against an undefined symbol: both must hold addend minus field size
    // measured from the field itself.
    elf_object o = assemble_elf(".byte 0, 0\n.long 0\nhere: .long ext - here - 4\n.long target - . - 4\n"
                                ".data\n.space 8\ntarget: .long 0\n");
    auto relocations = o.relocations(".rel.text");
    ASSERT_EQ(relocations.size(), 2u);
    EXPECT_EQ(relocations[0].type, 2u);
    EXPECT_EQ(relocations[0].offset, 6u);
    EXPECT_EQ(o.symbols.at(relocations[0].symbol).name, "ext");
    EXPECT_EQ(int32_t(le32(o.section(".text").bytes, 6)), -4);
    EXPECT_EQ(relocations[1].type, 2u);
    EXPECT_EQ(relocations[1].offset, 10u);
    EXPECT_EQ(o.symbols.at(relocations[1].symbol).name, ".data");
    EXPECT_EQ(int32_t(le32(o.section(".text").bytes, 10)), 8 - 4);
}

TEST(tarvo_elf, relocations_of_a_section_of_several_frags_follow_relaxation) {
    // Each jump ends a frag; the near jump grows to five bytes, the second
    // stays short. Every call keeps one relocation, at its final offset.
    elf_object o = assemble_elf("call ext1\njmp l1\n.space 200\nl1: call ext2\njmp l2\nl2: call ext3\n.long l2\n");
    auto relocations = o.relocations(".rel.text");
    ASSERT_EQ(relocations.size(), 4u);
    const uint32_t offsets[] = {1, 0xd3, 0xda, 0xde};
    const char *names[] = {"ext1", "ext2", "ext3", ".text"};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(relocations[k].offset, offsets[k]) << k;
        EXPECT_EQ(o.symbols.at(relocations[k].symbol).name, names[k]) << k;
    }
    const auto &text = o.section(".text").bytes;
    EXPECT_EQ(int32_t(le32(text, 0xd3)), -4);
    EXPECT_EQ(le32(text, 0xde), 0xd9u); // l2
}

TEST(tarvo_elf, symbols_locals_first_commons_and_absolutes) {
    elf_object o = assemble_elf(".globl g\ng: .byte 1\nl: .byte 2\n.comm buf, 64, 4\n.comm plain, 8\n"
                                ".set abs, 7\n.local hidden\n.comm hidden, 4\n.long und\n");
    size_t first_global = o.section(".symtab").info;
    for (size_t k = 1; k < o.symbols.size(); ++k)
        EXPECT_EQ(o.symbols[k].info >> 4, k < first_global ? 0u : 1u) << o.symbols[k].name;
    const elf_symbol *buf = o.find("buf");
    ASSERT_TRUE(buf);
    EXPECT_EQ(buf->shndx, 0xfff2u);
    EXPECT_EQ(buf->value, 4u);
    EXPECT_EQ(buf->size, 64u);
    EXPECT_EQ(o.find("plain")->value, 0u);
    EXPECT_EQ(o.find("abs")->shndx, 0xfff1u);
    EXPECT_EQ(o.find("abs")->value, 7u);
    EXPECT_EQ(o.find("hidden")->shndx, uint32_t(o.index_of(".bss")));
    EXPECT_EQ(o.find("hidden")->info, 0u);
    EXPECT_EQ(o.find("und")->shndx, 0u);
    EXPECT_EQ(o.find("l")->value, 1u);
}

TEST(tarvo_elf, section_directive_flags_types_and_entity_sizes) {
    elf_object o = assemble_elf(".section .rodata.str,\"aMS\",@progbits,1\n.asciz \"hi\"\n"
                                ".section .stack,\"\",@nobits\n.section .code2,\"ax\"\n.balign 4\n"
                                ".byte 1\n.balign 4\n.section .note,\"a\",@progbits\n.ident \"tarvo\"\n"
                                ".section .code2\n.section .note\n.section .debug_x,\"\",@progbits\n.long 1\n");
    const elf_section &str = o.section(".rodata.str");
    EXPECT_EQ(str.flags, 0x32u);
    EXPECT_EQ(str.entity_size, 1u);
    EXPECT_EQ(str.alignment, 1u);
    EXPECT_EQ(o.section(".stack").type, 8u);
    EXPECT_EQ(o.section(".code2").flags, 6u);
    EXPECT_EQ(o.section(".code2").bytes, (std::vector<uint8_t>{1, 0x90, 0x90, 0x90}));
    EXPECT_EQ(o.section(".comment").bytes, (std::vector<uint8_t>{'t', 'a', 'r', 'v', 'o', 0}));
    EXPECT_EQ(o.section(".comment").flags, 0u);
    EXPECT_EQ(o.section(".note").size, 0u);
    EXPECT_EQ(o.section(".debug_x").flags, 0u); // an empty flags string: not loaded
    int note_symbols = 0;
    for (const auto &symbol : o.symbols)
        note_symbols += symbol.name == ".note";
    EXPECT_EQ(note_symbols, 1);
}

TEST(tarvo_elf, section_directive_warnings) {
    struct {
        const char *source;
        const char *warnings;
    } cases[] = {
        {".section .a,\"aMS\",@progbits\n", "in.s:1: warning: entity size for SHF_MERGE not specified; removed SHF_MERGE\n"},
        {".section .a,\"aM\",@progbits,-1\n", "in.s:1: warning: invalid merge entity size\n"},
        {".section .a,\"q\"\n", "in.s:1: warning: unknown section attribute 'q'\n"},
        {".section .a,\"a\",@stuff\n", "in.s:1: warning: unrecognized section type\n"},
        {".section .a,x\n",
         "in.s:1: warning: character following name is not '\"'\n"
         "in.s:1: warning: rest of line ignored; first ignored character is 'x'\n"},
        {".section .a,\"a\",progbits\n", "in.s:1: warning: rest of line ignored; first ignored character is 'p'\n"},
        {".section .a,\"a\"\n.section .a,\"aw\",@nobits\n",
         "in.s:2: warning: ignoring changed section attributes for .a\n"
         "in.s:2: warning: ignoring changed section type for .a\n"},
        // Attributes that match what the section already has are no change.
        {".section .r,\"a\"\n.section .r,\"a\",@progbits\n.section .x\n.section .x,\"aw\"\n"
         ".section .text,\"ax\",@progbits\n.section .bss,\"aw\",@nobits\n",
         ""},
        {".size x, 4\n.type x, @function\n",
         "in.s:1: warning: ELF .size is not yet supported\nin.s:2: warning: ELF .type is not yet supported\n"},
    };
    for (const auto &c : cases) {
        run_result r = assemble(c.source, "--oformat elf");
        EXPECT_EQ(r.errors, c.warnings) << c.source;
        EXPECT_EQ(r.status, 0) << c.source;
    }
}

TEST(tarvo_elf, an_eight_byte_field_cannot_be_relocated) {
    run_result r = assemble(".word foo\n.quad foo\n", "--oformat elf");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "in.s:2: error: ELF32 i386 objects have no 8-byte relocation\n");
    EXPECT_FALSE(r.object_exists);
}

TEST(tarvo_elf, section_indexes_stop_below_the_reserved_range) {
    // Each section with a relocation takes two headers; with the standard
    // sections, the three tables and the null header, 32636 of them fill
    // the indexes below 0xFF00 to 65278, one more would pass it.
    auto sections = [](int count) {
        std::string source;
        for (int k = 1; k <= count; ++k)
            source += ".section s" + std::to_string(k) + ",\"a\"\n.long x\n";
        return source;
    };
    elf_object o = assemble_elf(sections(32636));
    ASSERT_EQ(o.sections.size(), 65279u);
    EXPECT_EQ(o.find("s32636")->shndx, 65274u);
    run_result r = assemble(sections(32637), "--oformat elf");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "error: too many sections for an ELF object (65281 section headers, at most 65280)\n");
    EXPECT_FALSE(r.object_exists);
}

TEST(tarvo_elf, missing_names_are_errors) {
    run_result r = assemble(".local\n", "--oformat elf");
    EXPECT_EQ(r.errors, "in.s:1: error: expected symbol name\n");
    EXPECT_EQ(r.status, 1);
    r = assemble(".section ,\"a\"\n", "--oformat elf");
    EXPECT_EQ(r.errors, "in.s:1: error: expected section name\n");
    EXPECT_EQ(r.status, 1);
}

TEST(tarvo_elf, globl_and_local_take_lists_of_names) {
    // `.local` also takes a symbol back from an earlier `.globl`.
    elf_object o = assemble_elf(".globl a, b ,c\n.local c , d\na: b: c: d: .byte 0\n");
    const std::pair<std::string, uint8_t> bindings[] = {{"a", 0x10}, {"b", 0x10}, {"c", 0x00}, {"d", 0x00}};
    for (const auto &[name, info] : bindings) {
        const elf_symbol *s = o.find(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->info, info) << name;
    }

    const std::string junk = "in.s:1: error: junk at the end of line, first unrecognized character is 'b'\n";
    const struct {
        const char *source;
        std::string errors;
    } faulty[] = {
        {".globl a, , b\n", "in.s:1: error: expected symbol name\n"},
        {".local a, , b\n", "in.s:1: error: expected symbol name\n"},
        {".globl a,\n", "in.s:1: error: expected symbol name\n"},
        {".local 1\n", "in.s:1: error: expected symbol name\n"},
        {".globl a b\n", junk},
        {".local a b\n", junk},
    };
    for (const auto &c : faulty) {
        run_result r = assemble(c.source, "--oformat elf");
        EXPECT_EQ(r.errors, c.errors) << c.source;
        EXPECT_EQ(r.status, 1) << c.source;
    }
}

} // namespace
