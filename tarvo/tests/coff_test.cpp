// COFF objects read back: headers and characteristics, long names, symbol
// order and storage classes, relocation types and addends, link-once
// auxiliary entries, and the COFF pseudo-ops.
#include <gtest/gtest.h>

#include "object_reader.h"

using namespace tarvo_test;

namespace {

// Assembles with COFF output, adds a failure when the status is non-zero or the messages differ
// from expected_errors (none by default), and parses the object regardless so later checks still
// run.
coff_object assemble_coff(const std::string &source, const std::string &expected_errors = "") {
    run_result r = assemble(source, "--oformat coff");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.errors, expected_errors);
    return read_coff(r.object);
}

TEST(tarvo_coff, standard_sections_and_header) {
    coff_object o = assemble_coff(".byte 1\n");
    EXPECT_EQ(o.machine, 0x014cu);
    EXPECT_EQ(o.flags, 0x0104u);
    ASSERT_EQ(o.sections.size(), 3u);
    EXPECT_EQ(o.sections[0].characteristics, 0x60000020u);
    EXPECT_EQ(o.sections[1].characteristics, 0xC0000040u);
    EXPECT_EQ(o.sections[2].characteristics, 0xC0000080u);
    // Contents begin after the 20-byte file header and three 40-byte section headers, at 140; an
    // empty section has no contents and offset 0.
    EXPECT_EQ(o.sections[0].contents_offset, 20u + 3 * 40);
    EXPECT_EQ(o.sections[1].contents_offset, 0u); // empty
}

TEST(tarvo_coff, section_attributes_and_long_names) {
    coff_object o = assemble_coff(".section .rodata_long_name,\"dr\"\n.byte 1\n.section .foo,\"x\"\n"
                                  ".section .bar,\"w\"\n.section .baz,\"b3\"\n.section .q,\"sn\"\n"
                                  ".section .e,\"ei\"\n.section .y,\"y\"\n.ident \"id\"\n");
    // The name is longer than eight bytes, so the header holds /4, an offset into the string table
    // just past its 4-byte length field.
    EXPECT_EQ(o.sections[3].name, "/4");
    EXPECT_EQ(o.sections[3].characteristics, 0x40000040u);
    EXPECT_EQ(o.sections[4].characteristics, 0x60000020u);
    EXPECT_EQ(o.sections[5].characteristics, 0xC0000040u);
    EXPECT_EQ(o.sections[6].characteristics, 0xC0000080u | 0x400000u);
    EXPECT_EQ(o.sections[7].characteristics, 0xD0000042u);
    EXPECT_EQ(o.sections[8].characteristics, 0xC0000A00u);
    EXPECT_EQ(o.sections[9].characteristics, 0x00000000u);
    // .ident makes a .comment section holding the string with its terminating zero.
    EXPECT_EQ(o.sections[10].name, ".comment");
    EXPECT_EQ(o.sections[10].characteristics, 0x00000A00u);
    EXPECT_EQ(o.sections[10].bytes, (std::vector<uint8_t>{'i', 'd', 0}));
}

TEST(tarvo_coff, symbols_section_symbols_first_with_their_classes) {
    coff_object o = assemble_coff(".globl g\ng: .byte 0\nt: .byte 0\n.data\nd: .long und\n"
                                  ".section .extra_long_section\n.comm c, 12\n"
                                  ".def fn\n.scl 3\n.type 0x20\n.endef\n.globl fn\nfn: .byte 0\n"
                                  ".globl abs\n.set abs, 7\n.set alias, und + 4\n");
    std::vector<std::string> names;
    for (const auto &s : o.symbols)
        names.push_back(s.name);
    // Section symbols come first, the latest-created first, then the others in order of first
    // mention; und enters with the .long that uses it.
    EXPECT_EQ(names, (std::vector<std::string>{".extra_long_section", ".bss", ".data", ".text", "g", "t", "d",
                                                "und", "c", "fn", "abs", "alias"}));
    EXPECT_EQ(o.find(".text")->storage_class, 3u);
    EXPECT_EQ(o.find("g")->storage_class, 2u);
    EXPECT_EQ(o.find("t")->storage_class, 6u);
    // t follows g's single byte, so its value is offset 1.
    EXPECT_EQ(o.find("t")->value, 1u);
    EXPECT_EQ(o.find("d")->storage_class, 3u);
    // Section numbers count from 1, so .data is 2.
    EXPECT_EQ(o.find("d")->section_number, 2);
    EXPECT_EQ(o.find("und")->storage_class, 2u);
    EXPECT_EQ(o.find("und")->section_number, 0);
    // A common symbol's value holds its size.
    EXPECT_EQ(o.find("c")->value, 12u);
    EXPECT_EQ(o.find("fn")->storage_class, 2u); // class 3 of a global symbol
    EXPECT_EQ(o.find("fn")->type, 0x20u);
    // fn lies in .extra_long_section, the fourth section and the one current when fn was defined.
    EXPECT_EQ(o.find("fn")->section_number, 4);
    EXPECT_EQ(o.find("abs")->section_number, -1); // absolute, not a common of size 7
    EXPECT_EQ(o.find("abs")->value, 7u);
    EXPECT_EQ(o.find("abs")->storage_class, 2u);
    EXPECT_EQ(o.find("alias")->value, 0u); // undefined, not a common of size 4
}

TEST(tarvo_coff, relocations_types_indexes_and_addends) {
    coff_object o = assemble_coff("nop\ncall foo\n.long foo + 3, here\nhere: .word foo\n.rva foo\n");
    // Layout: nop at 0, the call's field at 2, the two longs at 6 and 10, here's word at 14 and
    // the .rva at 16, one relocation each.
    const auto &relocations = o.relocations[0];
    ASSERT_EQ(relocations.size(), 5u);
    uint32_t foo = o.find("foo")->index;
    EXPECT_EQ(relocations[0].type, 20u);
    EXPECT_EQ(relocations[0].address, 2u);
    EXPECT_EQ(relocations[0].symbol_index, foo);
    // The pc-relative call field stores no addend, while the .long foo + 3 at 6 keeps its 3 in
    // place.
    EXPECT_EQ(le32(o.sections[0].bytes, 2), 0u);
    EXPECT_EQ(relocations[1].type, 6u);
    EXPECT_EQ(le32(o.sections[0].bytes, 6), 3u);
    EXPECT_EQ(o.at_index(relocations[2].symbol_index)->name, ".text");
    // here is relocated against the .text section symbol, so its field holds here's own offset 14
    // in place.
    EXPECT_EQ(le32(o.sections[0].bytes, 10), 14u); // section-relative address of here
    EXPECT_EQ(relocations[3].type, 1u);
    EXPECT_EQ(relocations[4].type, 7u);

    // The addend of a pc-relative field wraps around 32 bits.
    o = assemble_coff("nop\nnop\ncall foo - 0x7ffffffc\n");
    // The call's field starts at 3 after two nops; the addend -0x7ffffffc is stored as 2^32 -
    // 0x7ffffffc = 0x80000004.
    EXPECT_EQ(le32(o.sections[0].bytes, 3), 0x80000004u);
}

TEST(tarvo_coff, link_once_sections_get_an_auxiliary_entry) {
    coff_object o = assemble_coff(".section .once,\"dr\"\n.linkonce same_size\n.long 7, ext\n");
    const coff_symbol *once = o.find(".once");
    ASSERT_TRUE(once);
    EXPECT_EQ(once->auxiliary_count, 1u);
    // The auxiliary entry records the section length 8 (two longs), at offset 4 one relocation
    // (the one for ext), and at byte 14 the selection for same_size.
    EXPECT_EQ(le32(once->auxiliary, 0), 8u);
    EXPECT_EQ(le16(once->auxiliary, 4), 1u);
    EXPECT_EQ(once->auxiliary[14], 3u);
    EXPECT_EQ(o.sections[3].characteristics & 0x1000u, 0x1000u);
    // The auxiliary record takes a symbol-table slot of its own, one more than the symbols read
    // back.
    EXPECT_EQ(o.symbol_entries, o.symbols.size() + 1);
}

TEST(tarvo_coff, directive_messages) {
    struct {
        const char *source;
        const char *messages;
    } cases[] = {
        {".scl 2\n", "in.s:1: warning: .scl pseudo-op used outside of .def/.endef, ignored\n"},
        {".type 2\n", "in.s:1: warning: .type pseudo-op used outside of .def/.endef, ignored\n"},
        {".endef\n", "in.s:1: warning: .endef pseudo-op used outside of .def/.endef, ignored\n"},
        {".def a\n.def b\n.scl 2\n.endef\n", "in.s:2: warning: .def pseudo-op used inside of .def/.endef, ignored\n"},
        {".def a\n.scl 5\n.endef\n", "in.s:3: warning: unexpected storage class 5\n"},
        {".section .a,\"q\"\n", "in.s:1: warning: unknown section attribute 'q'\n"},
        {".section .a,\"x\"\n.section .a,\"d\"\n", "in.s:2: warning: Ignoring changed section attributes for .a\n"},
        {".seh_proc f\n.seh_endproc\n", ""},
        // Attributes that write the characteristics a section already has.
        {".section .text,\"xr\"\n.section .data,\"w\"\n.section .bss,\"b\"\n.section .rdata,\"dr\"\n"
         ".section .rdata,\"r\"\n",
         ""},
        {".section .data,\"dr\"\n", "in.s:1: warning: Ignoring changed section attributes for .data\n"},
    };
    // Warnings alone keep the status at 0, and the messages must match text and line number
    // exactly.
    for (const auto &c : cases) {
        run_result r = assemble(c.source, "--oformat coff");
        EXPECT_EQ(r.errors, c.messages) << c.source;
        EXPECT_EQ(r.status, 0) << c.source;
    }
    // A missing section name is an error, and an alignment power of 12 ends in an internal error
    // and leaves no object.
    run_result r = assemble(".section\n", "--oformat coff");
    EXPECT_EQ(r.errors, "in.s:1: error: expected section name\n");
    r = assemble(".p2align 12\n", "--oformat coff");
    EXPECT_NE(r.errors.find("internal error: +++Unsupported section alignment power 12"), std::string::npos) << r.errors;
    EXPECT_FALSE(r.object_exists);
}

TEST(tarvo_coff, section_numbers_fit_a_signed_16_bit_field) {
    auto sections = [](int count) {
        std::string source;
        for (int k = 1; k <= count; ++k)
            source += ".section s" + std::to_string(k) + ",\"dr\"\n";
        return source;
    };
    // The three standard sections plus 32764 make 32767, the largest signed 16-bit value, which
    // s32764 gets as its number.
    coff_object o = assemble_coff(sections(32764));
    ASSERT_EQ(o.sections.size(), 32767u);
    EXPECT_EQ(o.find("s32764")->section_number, 32767);
    // One section more makes 32768, which is rejected with status 1 and no object.
    run_result r = assemble(sections(32765), "--oformat coff");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "error: too many sections for a COFF object (32768, at most 32767)\n");
    EXPECT_FALSE(r.object_exists);
}

TEST(tarvo_coff, bss_with_operands_is_a_local_common) {
    // .bss with operands reserves buf as a local: the .byte takes offset 0, buf aligned to 4 sits
    // at 4, and its 16 bytes bring the section to 20.
    coff_object o = assemble_coff(".bss buf, 16, 4\n.bss\n.byte 0\n");
    EXPECT_EQ(o.sections[2].size, 20u);
    EXPECT_EQ(o.find("buf")->section_number, 3);
    EXPECT_EQ(o.find("buf")->value, 4u);
}

} // namespace
