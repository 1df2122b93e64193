// Data-only sources through the whole assembler into a.out objects, read
// back with the test-side reader: contents, layout, fix-ups, relocations,
// symbols and the messages of layout.
#include <gtest/gtest.h>

#include "object_reader.h"

using namespace tarvo_test;

namespace {

using bytes = std::vector<uint8_t>;

// Assembles the source with the given arguments, expects success and exactly the given message
// text (empty by default), then parses the object. The EXPECT checks do not stop the test, so the
// object is still returned and the caller's checks still run after a mismatch.
aout_object assemble_aout(const std::string &source, const std::string &arguments = "",
                          const std::string &expected_errors = "") {
    run_result r = assemble(source, arguments);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.errors, expected_errors);
    aout_object o = read_aout(r.object);
    // The parts follow one another and the string table ends the file.
    EXPECT_EQ(o.string_table_end, o.file_size);
    return o;
}

// The 89 bytes are a 32-byte header, three symbols of 12 bytes (36) and a 21-byte string table.
// The string table is a 4-byte size word plus ".text", ".data" and ".bss" with their terminating
// zeros (6 + 6 + 5). Type 4 + 2k gives 4, 6 and 8, the same types a text label, a data label (d)
// and a bss label (buf) get in later tests.
TEST(tarvo_aout, empty_source_has_the_three_section_symbols) {
    aout_object o = assemble_aout("");
    EXPECT_EQ(o.file_size, 89u);
    EXPECT_EQ(o.magic, 0x00640107u);
    EXPECT_EQ(o.text_size + o.data_size + o.bss_size + o.trsize + o.drsize + o.entry, 0u);
    EXPECT_EQ(o.syms_size, 36u);
    ASSERT_EQ(o.symbols.size(), 3u);
    const char *names[] = {".text", ".data", ".bss"};
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(o.symbols[k].name, names[k]);
        EXPECT_EQ(o.symbols[k].type, 4 + 2 * k);
        EXPECT_EQ(o.symbols[k].value, 0u);
    }
    EXPECT_EQ(o.string_table_size, 21u);
}

// The .quad -2 is 0xfe followed by seven 0xff. The octal \101 and \x41 both give 0x41. .string ""
// adds only its zero. -255 fits a byte because its negation fits unsigned (check_range), and it
// leaves 0x01.
TEST(tarvo_aout, integer_and_string_data) {
    aout_object o = assemble_aout(".byte 1, 2, 3\n.word 0x1234\n.long 0x11223344 ; .quad -2\n"
                                  ".ascii \"a\\n\\101\\x41\"\n.asciz \"\\\"q\\\\\"\n.string \"\"\n"
                                  ".byte 'A, -255, 255\n.word -1\n");
    bytes expected = {1, 2, 3, 0x34, 0x12, 0x44, 0x33, 0x22, 0x11, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff,
                      0xff, 0xff, 0x61, 0x0a, 0x41, 0x41, '"', 'q', '\\', 0, 0, 'A', 0x01, 0xff, 0xff, 0xff};
    EXPECT_EQ(o.text, expected);
    EXPECT_TRUE(o.text_relocations.empty());
}

// In .text, padding without a fill value is 0x90. The .balign 16, 0xaa, 3 at address 25 would need
// 7 bytes, more than its maximum of 3, so 5 follows 4 directly. .org 0x20 then pads 26 to 31 with
// zeros, so 6 lands at 32.
TEST(tarvo_aout, space_alignment_and_org_pad_as_asked) {
    aout_object o = assemble_aout(".byte 1\n.space 3, 0x1ff\n.balign 8\n.byte 2\n.balign 8, 0\n.byte 3\n"
                                  ".p2align 3\n.byte 4\n.balign 16, 0xaa, 3\n.byte 5\n.org 0x20\n.byte 6\n"
                                  ".data\n.byte 7\n.align 4\n.byte 8\n",
                                  "", "in.s:2: warning: fill value 0x1ff truncated to 0xff\n");
    bytes text = {1, 0xff, 0xff, 0xff, 0x90, 0x90, 0x90, 0x90, 2, 0, 0, 0, 0, 0, 0, 0, 3,
                  0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 4, 5, 0, 0, 0, 0, 0, 0, 6};
    EXPECT_EQ(o.text, text);
    // .data follows .text directly in the image: its alignment is relative to it.
    EXPECT_EQ(o.data, (bytes{7, 0, 0, 0, 8}));
}

// Bytes 1 and 5 are written apart but join in subsection 1, after subsection 0's byte 2. .data has
// no subsection 0, so subsection 2 comes before subsection 3.
TEST(tarvo_aout, subsections_are_laid_out_in_number_order) {
    aout_object o = assemble_aout(".text 1\n.byte 1\n.text\n.byte 2\n.data 3\n.byte 3\n.data 2\n.byte 4\n"
                                  ".text 1\n.byte 5\n");
    EXPECT_EQ(o.text, (bytes{2, 1, 5}));
    EXPECT_EQ(o.data, (bytes{4, 3}));
}

TEST(tarvo_aout, fixups_in_subsections_join_the_combined_list) {
    aout_object o = assemble_aout(".text 1\n.long ext1\n.text 2\n.byte 0\n.text 0\n.long ext2\n");
    // The combined list holds subsection 0's fix-ups, then those of subsection 1.
    ASSERT_EQ(o.text_relocations.size(), 2u);
    // ext2's field is at 0 because subsection 0 is laid out first. ext1's field follows at 4, and
    // subsection 2's byte (no fix-up) comes after it.
    EXPECT_EQ(o.text_relocations[0].address, 0u);
    EXPECT_EQ(o.symbols[o.text_relocations[0].symbol].name, "ext2");
    EXPECT_EQ(o.text_relocations[1].address, 4u);
    EXPECT_EQ(o.symbols[o.text_relocations[1].symbol].name, "ext1");
}

TEST(tarvo_aout, relocations_against_undefined_and_local_symbols) {
    aout_object o = assemble_aout(".long foo+8\n.long here\nhere: .byte 0\n.data\n.long 0\n"
                                  "d: .long d, foo\n.globl g\ng: .byte 1\n");
    ASSERT_EQ(o.text_relocations.size(), 2u);
    const aout_relocation &external = o.text_relocations[0];
    EXPECT_TRUE(external.external);
    EXPECT_FALSE(external.pcrel);
    // Length 2 is the a.out code for a 4-byte field. Type 1 is the undefined external type.
    EXPECT_EQ(external.length, 2u);
    EXPECT_EQ(o.symbols.at(external.symbol).name, "foo");
    EXPECT_EQ(o.symbols.at(external.symbol).type, 1u);
    EXPECT_EQ(le32(o.text, 0), 8u); // the addend stays in the field
    const aout_relocation &local = o.text_relocations[1];
    // adjust_section_fixups turns the reference to here into one against the text section symbol.
    // The relocation is then not external, its symbol field holds text's type 4, and the label's
    // address is folded into the field.
    EXPECT_FALSE(local.external);
    EXPECT_EQ(local.symbol, 4u); // text
    EXPECT_EQ(le32(o.text, 4), 8u); // the label's image address
    // Data relocations are addressed from the start of .data; data labels
    // carry image addresses (text size plus offset).
    ASSERT_EQ(o.data_relocations.size(), 2u);
    EXPECT_EQ(o.data_relocations[0].address, 4u);
    EXPECT_EQ(o.data_relocations[0].symbol, 6u);
    // .text takes 9 bytes (two longs and a byte), and d is at offset 4 of .data, so the field
    // holds 9 + 4 = 13.
    EXPECT_EQ(le32(o.data, 4), 9u + 4u);
    EXPECT_EQ(o.data_relocations[1].address, 8u);
    EXPECT_EQ(o.find("d")->value, 13u);
    EXPECT_EQ(o.find("d")->type, 6u);
    // A .globl data label gets type 7, one above the data type 6. g sits at .data offset 12, after
    // the three longs, so its value is 9 + 12.
    EXPECT_EQ(o.find("g")->type, 7u);
    EXPECT_EQ(o.find("g")->value, 9u + 12u);
}

TEST(tarvo_aout, label_differences_and_forward_references) {
    aout_object o = assemble_aout("a: .long b - a, fwd\n.balign 16\nb: .byte 0\n.set d, b - a\n.long d\n"
                                  "fwd: .long . - a\n");
    // .balign pads 8 to 15, so b - a is 16, and d copies it into the field at 17. fwd sits at 21,
    // so ". - a" is 21. Differences of labels in one section fold away in fixup_section; only
    // fwd's plain reference keeps a relocation.
    EXPECT_EQ(le32(o.text, 0), 16u);
    EXPECT_EQ(le32(o.text, 17), 16u);
    EXPECT_EQ(le32(o.text, 21), 21u);
    ASSERT_EQ(o.text_relocations.size(), 1u); // only the forward reference to fwd
    EXPECT_EQ(le32(o.text, 4), 21u);
}

TEST(tarvo_aout, difference_against_an_undefined_symbol_becomes_pc_relative) {
    // a is at 2. fixup_section takes a's value 2 from the addend 0 and makes the fix-up
    // pc-relative, adding and then removing the machine's pc-relative base, so the field keeps -2.
    aout_object o = assemble_aout(".byte 0, 0\na: .long ext - a\n");
    ASSERT_EQ(o.text_relocations.size(), 1u);
    EXPECT_TRUE(o.text_relocations[0].pcrel);
    EXPECT_EQ(o.symbols.at(o.text_relocations[0].symbol).name, "ext");
    EXPECT_EQ(le32(o.text, 2), uint32_t(-2)); // measured from the field
}

TEST(tarvo_aout, operators_compute_with_the_signedness_of_their_place) {
    // r is known only after q and lt are set: q and lt stay expressions.
    aout_object o = assemble_aout(".set q, r / 2\n.set lt, r < 0\n.set r, -8\n"
                                  ".long q, lt\n"                         // symbol values: unsigned
                                  ".long -8 / 2, -8 < 0\n"                // folding: unsigned division, signed comparison
                                  ".if lt\n.byte 1\n.else\n.byte 2\n.endif\n" // reduction: signed
                                  ".if q < 0\n.byte 3\n.endif\n");
    // With r = -8, the pattern 0xfffffff8 halved unsigned is 0x7ffffffc, and an unsigned r < 0 is
    // 0. A true signed comparison is -1, all bits set. In .if the same expressions reduce signed:
    // lt holds and q is -4, below 0, so both bytes 1 and 3 appear.
    EXPECT_EQ(o.text, (bytes{0xfc, 0xff, 0xff, 0x7f, 0, 0, 0, 0, 0xfc, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0xff, 1, 3}));
}

TEST(tarvo_aout, hexadecimal_digits_of_either_case) {
    // Numbers, \x escapes (three digits at most, none giving 0) and --defsym
    // values all read a to f in both cases and stop at the first non-digit.
    aout_object o = assemble_aout(".byte 0xaB, 0XfF\n.ascii \"\\x4a\\x4F\\x1234\\xg\"\n.long D\n", "--defsym D=0xBeEf");
    // \x1234 reads the three digits 123 and keeps the low byte 0x23, leaving 4 as a character. \x
    // followed by g has no digit and gives 0. D is 0xbeef in little-endian order.
    EXPECT_EQ(o.text, (bytes{0xab, 0xff, 0x4a, 0x4f, 0x23, '4', 0, 'g', 0xef, 0xbe, 0, 0}));
}

TEST(tarvo_aout, symbols_set_aliases_and_defsym) {
    aout_object o = assemble_aout(".set x, 5\n.set x, 6\n.equ y, x*2+1\n.set a, ext+4\n.long a\n"
                                  ".long X, Y, Z\n.globl y\n",
                                  "--defsym X=0x10 --defsym Y=-1 --defsym Z=1 --defsym Z=2");
    // The second .set replaces the first value. Absolute symbols get type 2, or 3 once global, as
    // y shows with 6 * 2 + 1 = 13.
    EXPECT_EQ(o.find("x")->value, 6u);
    EXPECT_EQ(o.find("x")->type, 2u);
    EXPECT_EQ(o.find("y")->value, 13u);
    EXPECT_EQ(o.find("y")->type, 3u);
    // adjust_section_fixups follows the alias a to ext and adds a's 4 to the addend, so the
    // relocation names ext and the field holds 4.
    ASSERT_EQ(o.text_relocations.size(), 1u);
    EXPECT_EQ(o.symbols.at(o.text_relocations[0].symbol).name, "ext");
    EXPECT_EQ(le32(o.text, 0), 4u);
    EXPECT_EQ(le32(o.text, 4), 16u);
    EXPECT_EQ(le32(o.text, 8), 0xffffffffu); // -1 in 32 bits
    // Z given twice keeps its first value, 1.
    EXPECT_EQ(le32(o.text, 12), 1u);
    // --defsym symbols follow the section symbols.
    EXPECT_EQ(o.symbols.at(3).name, "Z");
    // An alias of an undefined symbol is a plain undefined symbol: with a
    // value it would be a common symbol of that size.
    EXPECT_EQ(o.find("a")->type, 1u);
    EXPECT_EQ(o.find("a")->value, 0u);
}

TEST(tarvo_aout, aliases_carry_the_values_of_defined_targets_only) {
    aout_object o = assemble_aout(".byte 0\n.data\n.byte 0, 0\nd: .byte 0\n.globl g, h\n.set g, d + 1\n"
                                  ".set h, c\n.comm c, 40\n");
    EXPECT_EQ(o.find("g")->type, 7u);
    // d is at .data offset 2, after one byte of .text, so g = d + 1 is 1 + 2 + 1 and takes the
    // global data type 7. h aliases the common c, whose value is its size.
    EXPECT_EQ(o.find("g")->value, 1u + 2u + 1u);
    EXPECT_EQ(o.find("c")->value, 40u);
    EXPECT_EQ(o.find("h")->type, 1u);
    EXPECT_EQ(o.find("h")->value, 0u);
}

TEST(tarvo_aout, common_and_local_common_symbols) {
    aout_object o = assemble_aout(".bss\n.byte 1\n.lcomm buf, 16, 4\n.comm c, 40\n.text\n.byte 9\n");
    // The .bss byte, 3 bytes of padding to align buf at offset 4, then buf's 16 bytes make 20.
    EXPECT_EQ(o.bss_size, 20u);
    EXPECT_EQ(o.find("buf")->type, 8u);
    EXPECT_EQ(o.find("buf")->value, 1u + 4u); // after .text (1 byte) and the .bss byte, aligned
    EXPECT_EQ(o.find("c")->type, 1u);
    EXPECT_EQ(o.find("c")->value, 40u);
    // Plain assemble is used here so that only the warning is checked.
    run_result r = assemble(".comm c, 4, 8\n");
    EXPECT_EQ(r.errors, "in.s:1: warning: .comm alignment is supported only for ELF\n");
}

TEST(tarvo_aout, names_are_written_once_per_symbol) {
    aout_object o = assemble_aout("text: .long .text\n");
    ASSERT_EQ(o.symbols.size(), 4u);
    // Four symbols are written: the three section symbols and the label text. Naming .text in the
    // .long adds no name of its own. The table is the size word plus ".text", ".data", ".bss" and
    // "text" with their zeros.
    EXPECT_EQ(o.string_table_size, 4u + 6 + 6 + 5 + 5);
}

// Pairs a source with the whole message text it must produce.
struct failing_source {
    const char *source;
    const char *errors;
};

TEST(tarvo_aout, layout_and_symbol_errors_delete_the_object) {
    // check_range shows values above 1000 in hex, cut to 32 bits, so -256 appears as 0xffffff00
    // while 300 stays decimal. The deferred ".space n" meets the same 268435456-byte padding_limit
    // once relaxation resolves n. .org 0x7fffffff after one byte asks for 2147483646 bytes of
    // padding.
    failing_source cases[] = {
        {".byte 300\n", "in.s:1: error: value of 300 too large for field of 1 byte at 0\n"},
        {".byte 1\n.byte -256\n", "in.s:2: error: value of 0xffffff00 too large for field of 1 byte at 0x1\n"},
        {".word 0x10000\n", "in.s:1: error: value of 0x10000 too large for field of 2 bytes at 0\n"},
        {".byte 0, 0\n.org 1\n", "in.s:2: error: attempt to move .org backwards\n"},
        {".set a, b\n.set b, a\n.long a\n", "in.s:1: error: symbol definition loop encountered at 'a'\n"},
        {"foo: foo: .byte 0\n", "in.s:1: error: symbol 'foo' is already defined\n"},
        {".set .text, 1\n", "in.s:1: error: attempt to set value of section symbol\n"},
        {".balign 6\n", "in.s:1: error: alignment is not a power of 2!\n"},
        {".space 0x20000000\n", "in.s:1: error: .space repeat count 536870912 exceeds the limit of 268435456 bytes\n"},
        {".space n\n.set n, 0x20000000\n",
         "in.s:1: error: .space repeat count 536870912 exceeds the limit of 268435456 bytes\n"},
        {".space ext\n", "in.s:1: error: .space specifies non-absolute value\n"},
        {".long ext1 * ext2\n", "in.s:1: error: invalid operands (*UND* and *UND* sections) for `*'\n"},
        {".set q, 1/zero\n.set zero, 0\n.long q\n", "in.s:1: error: division by zero when setting 'q'\n"},
        {".long 2 / zero\n.set zero, 0\n", "in.s:1: error: division by zero\n"},
        {".byte 1\n.space 4 / zero\n.set zero, 0\n", "in.s:2: error: division by zero\n"},
        {".comm x, 4\nx: .byte 0\n.comm x, 8\n", "in.s:3: error: symbol 'x' is already defined\n"},
        {".lcomm y\n", "in.s:1: error: missing size expression\n"},
        {".byte 1\n.org 0x7fffffff\n", "in.s:2: error: padding of 2147483646 bytes exceeds the limit of 268435456 bytes\n"},
    };
    // Every case must fail with status 1 and leave no object file.
    for (const auto &c : cases) {
        run_result r = assemble(c.source);
        EXPECT_EQ(r.errors, c.errors) << c.source;
        EXPECT_EQ(r.status, 1) << c.source;
        EXPECT_FALSE(r.object_exists) << c.source;
    }
}

TEST(tarvo_aout, deep_nesting_is_an_error_not_a_crash) {
    // Both 100000 parentheses and 100000 unary minus signs must stop at a depth limit with a
    // message instead of exhausting the stack.
    std::string source = ".long " + std::string(100000, '(') + "1" + std::string(100000, ')') + "\n";
    source += ".long " + std::string(100000, '-') + "1\n";
    run_result r = assemble(source);
    EXPECT_EQ(r.errors, "in.s:1: error: expression nested too deeply\nin.s:2: error: expression nested too deeply\n");
    EXPECT_EQ(r.status, 1);

    // Each value refers to the next one, defined later: a chain of 5,000.
    source = ".long a4999\n";
    for (int k = 1; k < 5000; ++k)
        source += ".set a" + std::to_string(k) + ", a" + std::to_string(k - 1) + " * 1\n";
    source += ".set a0, 1\n";
    r = assemble(source);
    // Reported at the line that set the symbol where the depth ran out.
    EXPECT_EQ(r.errors.rfind("in.s:", 0), 0u) << r.errors.substr(0, 200);
    EXPECT_NE(r.errors.find(": error: symbol definitions nested too deeply at '"), std::string::npos)
        << r.errors.substr(0, 200);
    EXPECT_EQ(r.status, 1);
}

TEST(tarvo_aout, a_difference_against_an_undefined_symbol_is_an_internal_error) {
    // The subtracted symbol is the undefined one here. fixup_section meets a sub_symbol outside
    // the fix-up's section and reports an internal error, with status 1 and no object.
    run_result r = assemble(".long a - ext\na:\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("internal error: +++fixup_section sub_symbol\n(Source code file: src/write line: "),
              std::string::npos)
        << r.errors;
    EXPECT_FALSE(r.object_exists);
}

TEST(tarvo_aout, warnings_from_data_directives) {
    // In the .bss case with count 0 and fill 0x101, the three warnings come in the order
    // truncation, zero count, ignored fill. ".space n" with n later set to -1 is caught in
    // relax_section, which drops the count.
    failing_source cases[] = {
        {".space 3, 0x1ff\n", "in.s:1: warning: fill value 0x1ff truncated to 0xff\n"},
        {".space 0\n", "in.s:1: warning: .space repeat count is zero, ignored\n"},
        {".space -1\n", "in.s:1: warning: .space repeat count is negative, ignored\n"},
        {".bss\n.space 4, 1\n", "in.s:2: warning: ignoring fill value in section '.bss'\n"},
        {".bss\n.space 0, 0x101\n",
         "in.s:2: warning: fill value 0x101 truncated to 0x1\nin.s:2: warning: .space repeat count is zero, ignored\n"
         "in.s:2: warning: ignoring fill value in section '.bss'\n"},
        {".org ext\n", "in.s:1: warning: symbol \"ext\" undefined; zero assumed\n"},
        {".org ext * 2\n", "in.s:1: warning: symbol \"ext\" undefined; zero assumed\n"},
        {".org 8 / ext\n", "in.s:1: warning: some symbol undefined; zero assumed\n"},
        {".linkonce same_size\n", "in.s:1: warning: .linkonce is not supported for this object file format\n"},
        {".comm c, 4, -2\n",
         "in.s:1: warning: alignment negative; 0 assumed\nin.s:1: warning: .comm alignment is supported only for ELF\n"},
        {".space n\n.set n, -1\n", "in.s:1: warning: .space with negative value, ignoring\n"},
    };
    // Warnings alone leave the status at 0.
    for (const auto &c : cases) {
        run_result r = assemble(c.source);
        EXPECT_EQ(r.errors, c.errors) << c.source;
        EXPECT_EQ(r.status, 0) << c.source;
    }
}

} // namespace
