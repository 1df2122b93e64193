// Source syntax: numbers, comments, how a line splits into its parts, and
// the default object name.

#include "support.h"

#include "tamso.h"

#include <gtest/gtest.h>

namespace {

// Each case gives the text, whether tamso::number accepts it and the value it yields; hex takes a
// lower-case h suffix and lower-case digits, as the rejected 0FFh and 0ffH show, and a quote
// followed by one character yields that character's code with or without a closing quote.
TEST(tamso_syntax, numbers)
{
    struct {
        const char *text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"0", true, 0},          {"123", true, 123},      {"-5", true, -5},
        {"+7", true, 7},         {"0ffh", true, 255},     {"10h", true, 16},
        {"-10h", true, -16},     {"'A", true, 65},        {"'A'", true, 65},
        {"' '", true, 32},       {"65535", true, 65535},  {"70000", true, 70000},
        {"99999999999", true, 0x10000000}, // saturates, never wraps into range
        {"0FFh", false, 0},      {"0ffH", false, 0},      {"12x", false, 0},
        {"", false, 0},          {"h", false, 0},         {"-", false, 0},
        {"'ab", false, 0},       {"1 2", false, 0},       {"0abh", true, 0xab},
    };
    for (const auto &c : cases) {
        int32_t value = 0;
        // The value is compared only when the text is accepted, so a rejected case says nothing of
        // what number leaves in `value`.
        EXPECT_EQ(tamso::number(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(tamso_syntax, comments_start_at_the_first_semicolon_even_inside_quotes)
{
    struct {
        const char *line, *code;
    } cases[] = {
        {"nop;x", "nop"},
        {"db \"a;b\" ; c", "db \"a"},
        {"mov al, ';' ; x", "mov al, '"},
        {"db 'a, \"x;y\"", "db 'a, \"x"},
        {"; all comment", ""},
        {"nop", "nop"},
    };
    // The cut keeps everything before the first semicolon and pays no heed to quotes, so a
    // semicolon inside a string or character literal ends the code there; a line that is all
    // comment leaves an empty string.
    for (const auto &c : cases) EXPECT_EQ(tamso::cut_comment(c.line), c.code) << c.line;
}

// Expected parts of one line; the defaulted fields let a case stop after its operands when it has
// no displacement, size word, short jump or prefixed instruction.
struct parse_case {
    const char *line;
    char segment;
    const char *label, *mnemonic, *op1, *op2, *op3;
    int32_t disp1 = 0, disp2 = 0;
    bool word = false, is_short = false;
    const char *prefixed = "";
};

TEST(tamso_syntax, lines_split_into_label_mnemonic_and_operands)
{
    // Some cases differ only by segment: in data a bare leading name, or one before db or dw, is
    // taken as a label without a colon, while a name before equ stays the mnemonic in both
    // segments.
    const char C = tamso::SEGMENT_CODE, D = tamso::SEGMENT_DATA;
    // Word, with or without ptr, sets `word`; byte ptr and near ptr set nothing; short sets
    // `is_short`. A name plus or minus a number splits into the name and a displacement, while
    // offset and bracketed operands stay whole. Extra words land in the third operand, and rep
    // leaves its instruction in `prefixed` unless equ follows.
    const parse_case cases[] = {
        {"mov ax, bx", C, "", "mov", "ax", "bx", ""},
        {"mov ax,bx", C, "", "mov", "ax", "bx", ""},
        {"start: mov ax , bx", C, "start", "mov", "ax", "bx", ""},
        {"x:nop", C, "x", "nop", "", "", ""},
        {"lbl:", C, "lbl", "", "", "", ""},
        {"   \t", C, "", "", "", "", ""},
        {"x: .code", C, "x", ".code", "", "", ""},
        {"mov ax, offset msg+2", C, "", "mov", "ax", "offset", "msg+2"},
        {"mov ax, table+4", C, "", "mov", "ax", "table", "", 0, 4},
        {"mov table-2, ax", C, "", "mov", "table", "ax", "", -2, 0},
        {"mov ax, t+10h", C, "", "mov", "ax", "t", "", 0, 16},
        {"mov ax, [bx+4]", C, "", "mov", "ax", "[bx+4]", ""},
        {"mov word ptr [bx], 5", C, "", "mov", "[bx]", "5", "", 0, 0, true},
        {"inc word [bx]", C, "", "inc", "[bx]", "", "", 0, 0, true},
        {"mov ax, word ptr [bx]", C, "", "mov", "ax", "[bx]", "", 0, 0, true},
        {"mov al, byte ptr [si]", C, "", "mov", "al", "[si]", ""},
        {"jmp short there", C, "", "jmp", "there", "", "", 0, 0, false, true},
        {"call near ptr f", C, "", "call", "f", "", ""},
        {"mov al, ' '", C, "", "mov", "al", "' '", ""},
        {"mov ax, bx cx dx", C, "", "mov", "ax", "bx", "cx dx"},
        {"rep movsb", C, "", "rep", "", "", "", 0, 0, false, false, "movsb"},
        {"n equ 5", C, "", "n", "equ", "5", ""},
        {"n equ 5", D, "", "n", "equ", "5", ""},
        {"rep equ 3", C, "", "rep", "equ", "3", ""},
        {"lock equ 1", D, "", "lock", "equ", "1", ""},
        {"msg db \"hi\", 0", D, "msg", "db", "\"hi\", 0", "", ""},
        {"msg dw tbl+2, 5", D, "msg", "dw", "tbl+2, 5", "", ""},
        {"buf", D, "buf", "", "", "", ""},
        {"db 1", D, "", "db", "1", "", ""},
        {"public a, b ", D, "", "public", "a, b", "", ""},
        {".code", D, "", ".code", "", "", ""},
    };
    for (const auto &c : cases) {
        // Each case starts from a fresh assembler, reset as for a new file and then put in the
        // case's segment.
        tamso::assembler as;
        tamso::file_state_reset(as);
        as.segment = c.segment;
        tamso::parsed_line line;
        // Displacements are split from the operands that parse_line found, so it runs second; an
        // ASSERT ends the test at the first case either step refuses.
        ASSERT_TRUE(tamso::parse_line(as, c.line, line)) << c.line;
        ASSERT_TRUE(tamso::split_displacements(as, line)) << c.line;
        EXPECT_EQ(line.label, c.label) << c.line;
        EXPECT_EQ(line.mnemonic, c.mnemonic) << c.line;
        EXPECT_EQ(line.operands[0], c.op1) << c.line;
        EXPECT_EQ(line.operands[1], c.op2) << c.line;
        EXPECT_EQ(line.operands[2], c.op3) << c.line;
        EXPECT_EQ(line.displacements[0], c.disp1) << c.line;
        EXPECT_EQ(line.displacements[1], c.disp2) << c.line;
        EXPECT_EQ(line.word, c.word) << c.line;
        EXPECT_EQ(line.is_short, c.is_short) << c.line;
        EXPECT_EQ(line.prefixed, c.prefixed) << c.line;
    }
}

// Only the last path component is cut: dots in directories stay, a name without a dot (even -)
// just gets .o appended, and a.b.asm loses everything from its first dot.
TEST(tamso_syntax, default_object_name_cuts_the_file_name_at_its_first_dot)
{
    EXPECT_EQ(tamso::default_object_name("prog.asm"), "prog.o");
    EXPECT_EQ(tamso::default_object_name("a.b.asm"), "a.o");
    EXPECT_EQ(tamso::default_object_name("prog"), "prog.o");
    EXPECT_EQ(tamso::default_object_name("./p.asm"), "./p.o");
    EXPECT_EQ(tamso::default_object_name("v1.2/p.asm"), "v1.2/p.o");
    EXPECT_EQ(tamso::default_object_name("../src.d/x.y.asm"), "../src.d/x.o");
    EXPECT_EQ(tamso::default_object_name("-"), "-.o");
}

} // namespace
