// ELF32 objects read back with the test-side reader: section order and
// headers, symbols, relocations with their addends, and the ELF pseudo-ops.
#include <algorithm>

#include <gtest/gtest.h>

#include "object_reader.h"

using namespace tarvo_test;

namespace {

// Assembles to ELF and parses the object back. Status and messages are EXPECTs, not ASSERTs, so
// the object is still read and the caller's checks still run after a failure. With the default,
// any message at all, even a warning, fails the test.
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
    // With no input the writer still emits the null header, the three standard sections and then
    // the three tables, with .shstrtab ahead of .symtab and .strtab.
    EXPECT_EQ(names, (std::vector<std::string>{"", ".text", ".data", ".bss", ".shstrtab", ".symtab", ".strtab"}));
    // .text's 6 is SHF_ALLOC (2) plus SHF_EXECINSTR (4), .data's 3 is SHF_WRITE (1) plus
    // SHF_ALLOC, and .bss's type 8 is SHT_NOBITS.
    EXPECT_EQ(o.section(".text").flags, 6u);
    EXPECT_EQ(o.section(".data").flags, 3u);
    EXPECT_EQ(o.section(".bss").type, 8u);
    EXPECT_EQ(o.section(".text").alignment, 4u);
    // Symtab info is the index of the first non-local symbol. The null entry and the section
    // symbols of .text, .data and .bss are all local, so it is 4, which equals the symbol count.
    EXPECT_EQ(o.section(".symtab").info, 4u);
    ASSERT_EQ(o.symbols.size(), 4u);
    EXPECT_EQ(o.symbols[1].name, ".text");
    // Info 3 is local binding with type STT_SECTION, and shndx 1 ties the symbol to .text.
    EXPECT_EQ(o.symbols[1].info, 3u);
    EXPECT_EQ(o.symbols[1].shndx, 1u);
}

TEST(tarvo_elf, relocation_sections_follow_their_sections) {
    elf_object o = assemble_elf(".long foo\n.data\n.long 1\n");
    // A .rel section sits right after the section it relocates, which moves .data from index 2 to
    // 3.
    EXPECT_EQ(o.index_of(".rel.text"), 2);
    EXPECT_EQ(o.index_of(".data"), 3);
    const elf_section &rel = o.section(".rel.text");
    // Type 9 is SHT_REL. Info names the relocated section (.text at 1), and link names the symbol
    // table that the entries index.
    EXPECT_EQ(rel.type, 9u);
    EXPECT_EQ(rel.info, 1u);
    EXPECT_EQ(rel.link, uint32_t(o.index_of(".symtab")));
    auto relocations = o.relocations(".rel.text");
    ASSERT_EQ(relocations.size(), 1u);
    // Type 1 is R_386_32 for the absolute .long. foo is never defined, so it is written global
    // (binding 1 in the high nibble of 0x10).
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
    // In .text there are two bytes, a .long at 2, `here` at 6 and the last .long at 10. Both
    // relocations are R_386_PC32 (type 2).
    auto relocations = o.relocations(".rel.text");
    ASSERT_EQ(relocations.size(), 2u);
    EXPECT_EQ(relocations[0].type, 2u);
    EXPECT_EQ(relocations[0].offset, 6u);
    EXPECT_EQ(o.symbols.at(relocations[0].symbol).name, "ext");
    // `here` is the field's own address, so `ext - here` becomes the PC-relative relocation and
    // the field keeps only the constant -4.
    EXPECT_EQ(int32_t(le32(o.section(".text").bytes, 6)), -4);
    EXPECT_EQ(relocations[1].type, 2u);
    EXPECT_EQ(relocations[1].offset, 10u);
    EXPECT_EQ(o.symbols.at(relocations[1].symbol).name, ".data");
    // target is 8 bytes into .data, so the relocation names the .data section symbol and the field
    // holds 8 - 4 = 4.
    EXPECT_EQ(int32_t(le32(o.section(".text").bytes, 10)), 8 - 4);
}

TEST(tarvo_elf, relocations_of_a_section_of_several_frags_follow_relaxation) {
    // Each jump ends a frag; the near jump grows to five bytes, the second
    // stays short. Every call keeps one relocation, at its final offset.
    elf_object o = assemble_elf("call ext1\njmp l1\n.space 200\nl1: call ext2\njmp l2\nl2: call ext3\n.long l2\n");
    // Trace: call ext1 at 0 puts its field at 1. jmp l1 at 5 must cross the 200 bytes, beyond a
    // short jump's reach, so it takes five bytes and ends at 10. The .space ends at 0xd2, where
    // call ext2 puts its field at 0xd3. jmp l2 at 0xd7 stays two bytes, so l2 is 0xd9 and call
    // ext3's field is 0xda. The .long at 0xde names .text. Jumps within .text leave no relocation.
    auto relocations = o.relocations(".rel.text");
    ASSERT_EQ(relocations.size(), 4u);
    const uint32_t offsets[] = {1, 0xd3, 0xda, 0xde};
    const char *names[] = {"ext1", "ext2", "ext3", ".text"};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(relocations[k].offset, offsets[k]) << k;
        EXPECT_EQ(o.symbols.at(relocations[k].symbol).name, names[k]) << k;
    }
    const auto &text = o.section(".text").bytes;
    // A call to an external symbol holds -4 because the distance is taken from the end of the
    // 4-byte field.
    EXPECT_EQ(int32_t(le32(text, 0xd3)), -4);
    EXPECT_EQ(le32(text, 0xde), 0xd9u); // l2
}

TEST(tarvo_elf, symbols_locals_first_commons_and_absolutes) {
    elf_object o = assemble_elf(".globl g\ng: .byte 1\nl: .byte 2\n.comm buf, 64, 4\n.comm plain, 8\n"
                                ".set abs, 7\n.local hidden\n.comm hidden, 4\n.long und\n");
    // Every symbol below the first-global index must bind local (0), and every one from it on must
    // bind global (1). Binding is the high nibble of info.
    size_t first_global = o.section(".symtab").info;
    for (size_t k = 1; k < o.symbols.size(); ++k)
        EXPECT_EQ(o.symbols[k].info >> 4, k < first_global ? 0u : 1u) << o.symbols[k].name;
    const elf_symbol *buf = o.find("buf");
    ASSERT_TRUE(buf);
    // 0xfff2 is SHN_COMMON. A common symbol's value is its alignment (4) and its size is the byte
    // count (64). With no alignment operand, as for plain, the value is 0.
    EXPECT_EQ(buf->shndx, 0xfff2u);
    EXPECT_EQ(buf->value, 4u);
    EXPECT_EQ(buf->size, 64u);
    EXPECT_EQ(o.find("plain")->value, 0u);
    // 0xfff1 is SHN_ABS, so a .set to a constant gives an absolute symbol whose value is that
    // constant.
    EXPECT_EQ(o.find("abs")->shndx, 0xfff1u);
    EXPECT_EQ(o.find("abs")->value, 7u);
    // Because .local comes before .comm, hidden takes room in .bss as a local symbol instead of
    // becoming a common one.
    EXPECT_EQ(o.find("hidden")->shndx, uint32_t(o.index_of(".bss")));
    EXPECT_EQ(o.find("hidden")->info, 0u);
    EXPECT_EQ(o.find("und")->shndx, 0u);
    // l follows g's single byte, so its value is 1.
    EXPECT_EQ(o.find("l")->value, 1u);
}

TEST(tarvo_elf, section_directive_flags_types_and_entity_sizes) {
    elf_object o = assemble_elf(".section .rodata.str,\"aMS\",@progbits,1\n.asciz \"hi\"\n"
                                ".section .stack,\"\",@nobits\n.section .code2,\"ax\"\n.balign 4\n"
                                ".byte 1\n.balign 4\n.section .note,\"a\",@progbits\n.ident \"tarvo\"\n"
                                ".section .code2\n.section .note\n.section .debug_x,\"\",@progbits\n.long 1\n");
    const elf_section &str = o.section(".rodata.str");
    // 0x32 is SHF_ALLOC (0x2), SHF_MERGE (0x10) and SHF_STRINGS (0x20) from "aMS", and the
    // trailing 1 becomes the entity size.
    EXPECT_EQ(str.flags, 0x32u);
    EXPECT_EQ(str.entity_size, 1u);
    EXPECT_EQ(str.alignment, 1u);
    EXPECT_EQ(o.section(".stack").type, 8u);
    EXPECT_EQ(o.section(".code2").flags, 6u);
    // The first .balign at offset 0 adds nothing. The second pads after the byte with 0x90, the
    // one-byte nop, because .code2 is an "ax" section.
    EXPECT_EQ(o.section(".code2").bytes, (std::vector<uint8_t>{1, 0x90, 0x90, 0x90}));
    // .ident writes its string plus a terminating zero into .comment, not into the current section
    // .note, which stays empty.
    EXPECT_EQ(o.section(".comment").bytes, (std::vector<uint8_t>{'t', 'a', 'r', 'v', 'o', 0}));
    EXPECT_EQ(o.section(".comment").flags, 0u);
    EXPECT_EQ(o.section(".note").size, 0u);
    EXPECT_EQ(o.section(".debug_x").flags, 0u); // an empty flags string: not loaded
    // Entering .note again with .section must not create a second section symbol for it.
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
        {".section .a,\"aMS\",@progbits\n",
         "in.s:1: warning: entity size for SHF_MERGE not specified; removed SHF_MERGE\n"},
        {".section .a,\"aM\",@progbits,-1\n", "in.s:1: warning: invalid merge entity size\n"},
        {".section .a,\"q\"\n", "in.s:1: warning: unknown section attribute 'q'\n"},
        {".section .a,\"a\",@stuff\n", "in.s:1: warning: unrecognized section type\n"},
        {".section .a,x\n",
         "in.s:1: warning: character following name is not '\"'\n"
         "in.s:1: warning: rest of line ignored; first ignored character is 'x'\n"},
        {".section .a,\"a\",progbits\n",
         "in.s:1: warning: rest of line ignored; first ignored character is 'p'\n"},
        {".section .a,\"a\"\n.section .a,\"aw\",@nobits\n",
         "in.s:2: warning: ignoring changed section attributes for .a\n"
         "in.s:2: warning: ignoring changed section type for .a\n"},
        // Attributes that match what the section already has are no change.
        {".section .r,\"a\"\n.section .r,\"a\",@progbits\n.section .x\n.section .x,\"aw\"\n"
         ".section .text,\"ax\",@progbits\n.section .bss,\"aw\",@nobits\n",
         ""},
    };
    // Each case is a separate assembly. Warnings alone leave status 0, and the full message text
    // must match exactly and in order.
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
        // Builds count allocatable sections named s1, s2 and so on, each holding one .long x, so
        // each also gets its own .rel section.
        std::string source;
        for (int k = 1; k <= count; ++k)
            source += ".section s" + std::to_string(k) + ",\"a\"\n.long x\n";
        return source;
    };
    elf_object o = assemble_elf(sections(32636));
    // Headers: 1 null, 3 standard sections, 3 tables, plus 2 x 32636 = 65272 for the s sections
    // and their relocations, giving 65279. One more section makes 65281.
    ASSERT_EQ(o.sections.size(), 65279u);
    // s_k lands at 2k + 2, because the standard sections end at index 3 and each s section is
    // followed by its .rel section: 2 x 32636 + 2 = 65274.
    EXPECT_EQ(o.find("s32636")->shndx, 65274u);
    run_result r = assemble(sections(32637), "--oformat elf");
    // Going over the limit fails the whole run, and no object file is written.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "error: too many sections for an ELF object (65281 section headers, at most 65280)\n");
    EXPECT_FALSE(r.object_exists);
}

TEST(tarvo_elf, missing_names_are_errors) {
    // A directive with no name at all is an error, not a warning, for symbol directives and
    // section directives alike.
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
    // 0x10 is a global symbol of no type. c is named by .globl and then .local, so it ends up
    // local like d (0x00).
    const std::pair<std::string, uint8_t> bindings[] = {{"a", 0x10}, {"b", 0x10}, {"c", 0x00}, {"d", 0x00}};
    for (const auto &[name, info] : bindings) {
        const elf_symbol *s = o.find(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->info, info) << name;
    }

    // Names must be separated by commas. In `a b`, the b after the whitespace is reported as junk.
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
    // Empty list items, a trailing comma and a name starting with a digit each fail with status 1.
    for (const auto &c : faulty) {
        run_result r = assemble(c.source, "--oformat elf");
        EXPECT_EQ(r.errors, c.errors) << c.source;
        EXPECT_EQ(r.status, 1) << c.source;
    }
}

// The symbol a relocation names, by name.
std::string relocation_symbol(const elf_object &o, const elf_relocation &r) {
    // at() throws std::out_of_range for an index past the table, and gtest reports that as a
    // failure instead of reading past the vector.
    return o.symbols.at(r.symbol).name;
}

TEST(tarvo_elf, relocation_operators_name_their_relocations) {
    struct {
        const char *line;
        uint32_t offset; // of the field
        uint32_t type;   // R_386_
        const char *symbol;
        int32_t field; // the addend the field holds
    } cases[] = {
        {"call f@PLT", 1, 4, "f", -4},
        {"jmp f@plt", 1, 4, "f", -4}, // the near form at once, never relaxed
        {"je f@PLT", 2, 4, "f", -4},
        {"movl x@GOT(%ebx), %eax", 2, 43, "x", 0}, // relaxable loads: GOT32X
        {"call *x@GOT(%ebx)", 2, 43, "x", 0},
        {"addl x@GOT(%ebx), %ecx", 2, 43, "x", 0},
        {"movl %eax, x@GOT(%ebx)", 2, 3, "x", 0}, // a store cannot be relaxed: GOT32
        {"pushl x@GOT(%ebx)", 2, 3, "x", 0},
        {"movw x@GOT(%ebx), %ax", 3, 3, "x", 0},
        {"leal x@GOTOFF+8(%ebx), %eax", 2, 9, "x", 8},
        {"addl $_GLOBAL_OFFSET_TABLE_, %ebx", 2, 10, "_GLOBAL_OFFSET_TABLE_", 2},
        {"movl $_GLOBAL_OFFSET_TABLE_+4, %ecx", 1, 10, "_GLOBAL_OFFSET_TABLE_", 5},
        {"leal x@tlsgd(,%ebx,1), %eax", 3, 18, "x", 0},
        {"leal x@tlsldm(%ebx), %eax", 2, 19, "x", 0},
        {"leal x@dtpoff(%eax), %edx", 2, 32, "x", 0},
        {"movl %gs:x@ntpoff, %eax", 2, 17, "x", 0},
        {"movl $x@tpoff, %eax", 1, 34, "x", 0},
        {"movl x@gotntpoff(%ebx), %eax", 2, 16, "x", 0},
        {"movl x@indntpoff, %ecx", 2, 15, "x", 0},
        {"movl x@gottpoff(%ebx), %eax", 2, 33, "x", 0},
        {".long x@GOTOFF", 0, 9, "x", 0},
        {".long 4+x@dtpoff", 0, 32, "x", 4},
        {".long _GLOBAL_OFFSET_TABLE_", 0, 1, "_GLOBAL_OFFSET_TABLE_", 0},
    };
    // Each line is assembled alone at offset 0 of .text, so offset is the field's place in the
    // instruction. Examples: 1 after call's e8, 2 after a near je's two opcode bytes, 3 after the
    // operand-size prefix of movw.
    for (const auto &c : cases) {
        elf_object o = assemble_elf(std::string(c.line) + "\n");
        auto relocations = o.relocations(".rel.text");
        ASSERT_EQ(relocations.size(), 1u) << c.line;
        EXPECT_EQ(relocations[0].offset, c.offset) << c.line;
        EXPECT_EQ(relocations[0].type, c.type) << c.line;
        EXPECT_EQ(relocation_symbol(o, relocations[0]), c.symbol) << c.line;
        // The field holds the REL addend. It is 0 for most, 8 for x@GOTOFF+8, and -4 for PLT32.
        // For _GLOBAL_OFFSET_TABLE_ as an immediate it is the constant plus the field's distance
        // from the instruction start, so addl gives 0 + 2 and movl gives 4 + 1 = 5.
        EXPECT_EQ(int32_t(le32(o.section(".text").bytes, c.offset)), c.field) << c.line;
        const elf_symbol *x = o.find("x");
        // Among these cases, every type from 15 up except 43 (GOT32X) is thread-local. 0x16 is
        // global binding with STT_TLS (6).
        if (x && relocations[0].type >= 15 && relocations[0].type != 43) {
            EXPECT_EQ(x->info, 0x16u) << c.line; // a thread-local operator makes x a TLS symbol
        }
    }
    // A jump table of offsets from the GOT, through the section symbol.
    elf_object o =
        assemble_elf("ret\n.L2: ret\n.L3: ret\n.section .rodata\n.long .L2@GOTOFF, .L3@GOTOFF\n");
    // .L2 and .L3 are local labels at 1 and 2 in .text, so each relocation names the .text section
    // symbol and the field carries the offset. The second entry, at 4 in .rodata, holds 2.
    auto relocations = o.relocations(".rel.rodata");
    ASSERT_EQ(relocations.size(), 2u);
    EXPECT_EQ(relocation_symbol(o, relocations[1]), ".text");
    EXPECT_EQ(relocations[1].type, 9u);
    EXPECT_EQ(le32(o.section(".rodata").bytes, 4), 2u);
}

TEST(tarvo_elf, relocation_operators_in_intel_syntax) {
    elf_object o = assemble_elf(".intel_syntax noprefix\nlea eax, x@GOTOFF[ebx]\nmov eax, DWORD PTR gs:4+x@ntpoff\n"
                                "call f@PLT\n");
    // The lea takes six bytes (two opcode bytes and disp32), so the mov starts at 6. Its gs prefix
    // and opcode put the field at 8, where it holds the constant 4.
    auto relocations = o.relocations(".rel.text");
    ASSERT_EQ(relocations.size(), 3u);
    EXPECT_EQ(relocations[0].type, 9u);
    EXPECT_EQ(relocations[1].type, 17u);
    EXPECT_EQ(relocations[1].offset, 8u);
    EXPECT_EQ(le32(o.section(".text").bytes, 8), 4u);
    EXPECT_EQ(relocations[2].type, 4u);
}

TEST(tarvo_elf, operators_that_cannot_be_used_are_errors_at_their_line) {
    struct {
        const char *source;
        const char *errors;
    } cases[] = {
        {"nop\nmovl x@FOO, %eax\n", "in.s:2: error: unknown relocation operator '@FOO'\n"},
        {"movl $g@PLT, %eax\n",
         "in.s:1: error: @PLT can only be used on the target of a call or jump\n"},
        {".long g@PLT\n", "in.s:1: error: @PLT can only be used on the target of a call or jump\n"},
        {"call g@GOT\n", "in.s:1: error: this relocation operator cannot be used on the target of "
                         "a call or jump\n"},
        {".word x@GOTOFF\n",
         "in.s:1: error: a relocation operator needs a 4-byte field, not 2 bytes\n"},
        {".long x@GOT - y\n", "in.s:1: error: a symbol with a relocation operator can only have a "
                              "constant added or subtracted\n"},
        {".section .text.f,\"axG\",@progbits\n",
         "in.s:1: error: group name expected for a section with flag G\n"},
    };
    // rfind at position 0 checks only that the output starts with the expected message, so
    // follow-on messages are allowed. No object may be written.
    for (const auto &c : cases) {
        run_result r = assemble(c.source, "--oformat elf");
        EXPECT_EQ(r.errors.rfind(c.errors, 0), 0u) << c.source << r.errors; // the first message
        EXPECT_EQ(r.status, 1) << c.source;
        EXPECT_FALSE(r.object_exists) << c.source;
    }
    // Formats without operators keep `@` in names (decorated COFF names).
    run_result r = assemble("call _f@8\n", "--oformat coff");
    // Under COFF, @ is part of the symbol name, so `_f@8` assembles without error.
    EXPECT_EQ(r.status, 0) << r.errors;
}

TEST(tarvo_elf, standard_section_names_get_their_types_and_flags) {
    struct {
        const char *name;
        uint32_t type, flags;
    } cases[] = {
        {".rodata", 1, 0x2},         {".rodata.str1.1", 1, 0x2}, {".text.startup", 1, 0x6},
        {".data.rel.ro", 1, 0x3},    {".bss.counts", 8, 0x3},    {".tdata", 1, 0x403},
        {".tbss", 8, 0x403},         {".init_array", 14, 0x3},   {".fini_array", 15, 0x3},
        {".preinit_array", 16, 0x3}, {".note.ABI-tag", 7, 0},    {".rodatax", 1, 0x3},
    };
    // No flags are given, so type and flags come from the name alone. 0x403 adds SHF_TLS (0x400)
    // to write and alloc, 14 to 16 are the init, fini and preinit arrays, and 7 is SHT_NOTE.
    // .rodatax only shares a prefix with .rodata, so it gets 0x3 instead of 0x2.
    for (const auto &c : cases) {
        elf_object o = assemble_elf(std::string(".section ") + c.name + "\n");
        EXPECT_EQ(o.section(c.name).type, c.type) << c.name;
        EXPECT_EQ(o.section(c.name).flags, c.flags) << c.name;
    }
    // Given flags hold; the type still follows the name.
    elf_object o =
        assemble_elf(".section .tbss.x,\"awT\"\n.zero 8\n.section .init_array.5,\"aw\"\n.long 0\n");
    // "awT" is kept as given, while the .tbss prefix still makes the section SHT_NOBITS, with size
    // 8 from .zero.
    EXPECT_EQ(o.section(".tbss.x").type, 8u);
    EXPECT_EQ(o.section(".tbss.x").size, 8u);
    EXPECT_EQ(o.section(".init_array.5").type, 14u);
}

TEST(tarvo_elf, comdat_groups_list_their_sections_and_relocations) {
    elf_object o =
        assemble_elf(".section .text.thunk,\"axG\",@progbits,thunk,comdat\n.globl thunk\n"
                     ".hidden thunk\nthunk: movl (%esp), %eax\ncall ext\nret\n"
                     ".section .rodata.k,\"aG\",@progbits,lonely,comdat\n.long 1\n");
    // Group sections come right after the null header, ahead of .text, and the second group sits
    // at index 2.
    ASSERT_EQ(o.index_of(".group"), 1);
    const elf_section &group = o.sections[1];
    // Type 17 is SHT_GROUP. Its entries are 4-byte words, link is the symbol table, and info is
    // the index of the signature symbol.
    EXPECT_EQ(group.type, 17u);
    EXPECT_EQ(group.entity_size, 4u);
    EXPECT_EQ(group.link, uint32_t(o.index_of(".symtab")));
    EXPECT_EQ(o.symbols.at(group.info).name, "thunk");
    // There are three words: the flag word, the member section, and the member's relocation
    // section, which the call to ext brings into the group.
    ASSERT_EQ(group.size, 12u);
    EXPECT_EQ(le32(group.bytes, 0), 1u); // GRP_COMDAT
    EXPECT_EQ(le32(group.bytes, 4), uint32_t(o.index_of(".text.thunk")));
    EXPECT_EQ(le32(group.bytes, 8), uint32_t(o.index_of(".rel.text.thunk")));
    // 0x200 is SHF_GROUP. It is added to the member's alloc and exec flags (0x206) and set alone
    // on its .rel section.
    EXPECT_EQ(o.section(".text.thunk").flags, 0x206u);
    EXPECT_EQ(o.section(".rel.text.thunk").flags, 0x200u);
    // A signature that names nothing is a local symbol of its group section.
    const elf_section &second = o.sections[2];
    // lonely is defined nowhere, so the group gets a local notype symbol placed in the group
    // section itself (index 2).
    const elf_symbol &lonely = o.symbols.at(second.info);
    EXPECT_EQ(lonely.name, "lonely");
    EXPECT_EQ(lonely.info, 0u);
    EXPECT_EQ(lonely.shndx, 2u);
}

TEST(tarvo_elf, type_size_binding_and_visibility_reach_the_symbol_table) {
    elf_object o = assemble_elf(
        ".globl f, g, h, p\n.type f, @function\nf: ret\n.size f, .-f\n"
        ".data\n.type v, @object\n.size v, 4\nv: .long 1\n"
        ".section .tdata,\"awT\",@progbits\n.type t, @object\nt: .long 2\n"
        ".text\n.type r, @indirect_function\nr: ret\n"
        ".hidden g\n.internal h\n.protected p\n.weak w, f2\nf2: ret\n.weakref alias, target\n"
        "call alias\n.symver f, f@@V1\n");
    struct {
        const char *name;
        uint8_t info, other;
        uint32_t size;
    } cases[] = {
        {"f", 0x12, 0, 1},  {"v", 0x01, 0, 4},      {"t", 0x06, 0, 0}, {"r", 0x0a, 0, 0},
        {"g", 0x10, 2, 0},  {"h", 0x10, 1, 0},      {"p", 0x10, 3, 0}, {"w", 0x20, 0, 0},
        {"f2", 0x20, 0, 0}, {"target", 0x20, 0, 0},
    };
    // info holds binding in the high nibble and type in the low: 0x12 is global function, 0x01
    // local object, 0x06 local TLS, 0x0a local type 10 (STT_GNU_IFUNC), 0x20 weak. other is
    // visibility: 1 internal, 2 hidden, 3 protected. f's size 1 is .-f over its single ret.
    for (const auto &c : cases) {
        const elf_symbol *s = o.find(c.name);
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(s->info, c.info) << c.name;
        EXPECT_EQ(s->other, c.other) << c.name;
        EXPECT_EQ(s->size, c.size) << c.name;
    }
    // alias from .weakref never enters the table, while target is written weak (0x20). .symver
    // adds f@@V1 at f's address.
    EXPECT_FALSE(o.find("alias"));
    ASSERT_TRUE(o.find("f@@V1"));
    EXPECT_EQ(o.find("f@@V1")->value, o.find("f")->value);
}

TEST(tarvo_elf, file_directive_names_the_source_in_the_first_symbol) {
    elf_object o = assemble_elf(".file \"prog.c\"\n.file 1 \"prog.c\"\n.file \"other.c\"\nx: ret\n");
    ASSERT_GE(o.symbols.size(), 2u);
    // Only the first name is kept: neither the numbered .file nor "other.c" adds a symbol. The
    // FILE symbol comes right after the null entry, ahead of the section symbols.
    EXPECT_EQ(o.symbols[1].name, "prog.c");
    EXPECT_EQ(o.symbols[1].info, 4u);       // LOCAL FILE
    EXPECT_EQ(o.symbols[1].shndx, 0xfff1u); // absolute
    EXPECT_FALSE(o.find("other.c"));
}

TEST(tarvo_elf, local_labels_stay_out_and_global_calls_keep_their_relocations) {
    elf_object o = assemble_elf(".globl g, h\n.hidden h\ng: ret\nh: ret\ns: ret\n.L1: ret\n"
                                "call g\ncall h\ncall s\ncall .L1\njmp g\njmp .L1\n.long .L1\n");
    // .L labels never enter the symbol table, even when other instructions refer to them.
    for (const auto &s : o.symbols)
        EXPECT_NE(s.name, ".L1");
    auto relocations = o.relocations(".rel.text");
    // Sorting by offset keeps the checks independent of the order in which relocations are
    // emitted.
    std::sort(relocations.begin(), relocations.end(),
              [](const elf_relocation &a, const elf_relocation &b) { return a.offset < b.offset; });
    // The calls and the jump to g keep theirs (another definition of g may
    // take its place); those to hidden and local ones are resolved in place.
    ASSERT_EQ(relocations.size(), 3u);
    EXPECT_EQ(relocation_symbol(o, relocations[0]), "g");
    EXPECT_EQ(relocations[0].type, 2u);
    // g, h, s and .L1 are rets at 0 to 3, and the calls start at 4, 9, 14 and 19, so call g's
    // field is at 5. jmp g at 24 keeps five bytes with its field at 25. jmp .L1 relaxes to two
    // bytes at 29. .long .L1 at 31 holds .L1's offset 3 against .text.
    EXPECT_EQ(relocations[0].offset, 5u);
    EXPECT_EQ(relocation_symbol(o, relocations[1]), "g");
    EXPECT_EQ(relocations[1].offset, 25u);
    EXPECT_EQ(o.section(".text").bytes[24], 0xe9); // the near form, not relaxed
    EXPECT_EQ(relocation_symbol(o, relocations[2]), ".text");
    EXPECT_EQ(le32(o.section(".text").bytes, 31), 3u);
}

TEST(tarvo_elf, section_stack_and_previous) {
    elf_object o = assemble_elf(
        ".byte 1\n.pushsection .rodata\n.byte 2\n.pushsection .data\n.byte 3\n.popsection\n"
        ".byte 4\n.popsection\n.byte 5\n.section .a\n.byte 6\n.previous\n.byte 7\n"
        ".subsection 1\n.byte 9\n.subsection 0\n.byte 8\n");
    // .pushsection and .popsection nest, so 4 goes back to .rodata and 5 to .text. .previous after
    // .section .a returns to .text. Subsection 1's byte 9 is placed after subsection 0's 8 even
    // though it is written first.
    EXPECT_EQ(o.section(".text").bytes, (std::vector<uint8_t>{1, 5, 7, 8, 9}));
    EXPECT_EQ(o.section(".rodata").bytes, (std::vector<uint8_t>{2, 4}));
    EXPECT_EQ(o.section(".data").bytes, (std::vector<uint8_t>{3}));
}

TEST(tarvo_elf, data_directives_compilers_write) {
    elf_object o =
        assemble_elf(".zero 3\n.skip 2, 7\n.short 0x102\n.hword 3\n.value 4\n.2byte 5\n.int 6\n"
                     ".4byte 7\n.8byte 8\n.uleb128 300, 0\n.sleb128 -2, 64\n");
    // Values are little-endian. .skip 2, 7 gives two 7s, and .8byte writes 8 in eight bytes.
    // uleb128 300 is 0xac 0x02 (300 = 2 x 128 + 44, and 44 carries the continuation bit). sleb128
    // 64 needs 0xc0 0x00, because a lone 0x40 would read back as -64.
    EXPECT_EQ(o.section(".text").bytes,
              (std::vector<uint8_t>{0, 0, 0, 7, 7, 2, 1, 3, 0, 4, 0, 5,    0, 6, 0,    0,    0, 7,
                                    0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0xac, 2, 0, 0x7e, 0xc0, 0}));
}

TEST(tarvo_elf, leb128_of_distances_that_layout_settles) {
    // The jump grows to five bytes only at layout: 206 needs two bytes, -206 two.
    elf_object o = assemble_elf(".La: jmp .Lc\n.space 200\n.Lc: nop\n.Lb: ret\n.section .gcc_except_table\n"
                                ".uleb128 .Lb-.La\n.sleb128 .La-.Lb\n.uleb128 .Lb-.Lc\n.byte 0xee\n");
    // .La is at 0, .Lc at 205 after the five-byte jump and the 200 bytes, and .Lb at 206. So
    // uleb128 206 is 0xce 0x01, sleb128 -206 is 0xb2 0x7e and .Lb-.Lc is 1. The trailing 0xee
    // shows no value took extra bytes.
    EXPECT_EQ(o.section(".gcc_except_table").bytes, (std::vector<uint8_t>{0xce, 0x01, 0xb2, 0x7e, 0x01, 0xee}));
    // An operand that is neither a constant nor a distance between labels of one section is an
    // error.
    run_result r = assemble(".uleb128 undefined_symbol\n", "--oformat elf");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors,
              "in.s:1: error: LEB128 value must be a constant or the distance between two labels of a section\n");
}

TEST(tarvo_elf, frames_with_escapes_personality_and_lsda) {
    run_result r = assemble(
        ".globl f\nf: .cfi_startproc\n.cfi_personality 0x9b, pers\n.cfi_lsda 0x1b, .LLSDA\n"
        "pushl %ebp\n.cfi_def_cfa_offset 8\n.cfi_escape 0x10, 0x5, 0x2, 0x75, 0\n"
        ".cfi_adjust_cfa_offset 4\n.cfi_undefined %esi\nret\n.cfi_endproc\n"
        "g: .cfi_startproc\n.cfi_signal_frame\nret\n.cfi_endproc\n"
        "h: .cfi_startproc\nret\n.cfi_endproc\n.section .gcc_except_table\n.LLSDA: .byte 0xff\n",
        "--oformat elf");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.errors, "");
    elf_object o = read_elf(r.object);
    const auto &frame = o.section(".eh_frame").bytes;
    std::string text(frame.begin(), frame.end());
    // The CIE augmentation strings are z, P (personality), L (LSDA) and R for f, and z, R and S
    // (signal frame) for g. The escape bytes must appear unchanged.
    EXPECT_NE(text.find(std::string("zPLR\0", 5)), std::string::npos);
    EXPECT_NE(text.find(std::string("zRS\0", 4)), std::string::npos);
    EXPECT_NE(text.find(std::string("\x10\x05\x02\x75\x00", 5)), std::string::npos);
    EXPECT_NE(text.find(std::string("\x0e\x0c\x07\x06", 4)),
              std::string::npos); // adjusted to 12, esi undefined
    // Three CIEs (plain, personality, signal frame), three FDEs.
    int pcrel_to_pers = 0, lsda = 0;
    // The personality and LSDA pointers are both PC-relative 4-byte fields (type 2). The LSDA
    // points at a local label, so it names the .gcc_except_table section symbol. Each appears
    // exactly once, since only f has them.
    for (const auto &rel : o.relocations(".rel.eh_frame")) {
        pcrel_to_pers += relocation_symbol(o, rel) == "pers" && rel.type == 2;
        lsda += relocation_symbol(o, rel) == ".gcc_except_table" && rel.type == 2;
    }
    EXPECT_EQ(pcrel_to_pers, 1);
    EXPECT_EQ(lsda, 1);
}

} // namespace
