// Expressions: operators, precedence, numbers, folding, the sections of
// results, messages, and the reduction of absolute expressions.
#include <gtest/gtest.h>
#include <string>

#include "as.h"

using namespace tarvo;

namespace {

// Each test gets a fresh assembly from assembly_start, with the message position set so every
// diagnostic reads `x.s:1:`.
class tarvo_expr : public ::testing::Test {
protected:
    assembly as;

    void SetUp() override {
        assembly_start(as);
        as.messages.current_file = "x.s";
        as.messages.current_line = 1;
    }

    // The messages raised since the last call, as the program prints them.
    std::string take_messages() {
        std::string text;
        for (const diagnostic &d : as.messages.list)
            text += d.display;
        // Clearing the list means each check sees only what the latest parse or statements raised.
        as.messages.list.clear();
        return text;
    }

    // Parses `text`, as a data directive would; `rest` gets what follows it.
    expr parse(const std::string &text, section **sec = nullptr, std::string *rest = nullptr) {
        // The newline ends the text the way a source line ends. p points into buffer, and
        // parse_expression moves it past the expression, which is where rest is copied from.
        buffer = text + "\n";
        char *p = buffer.data();
        expr e;
        section *s = parse_expression(as, &p, &e);
        if (sec)
            *sec = s;
        if (rest)
            *rest = p;
        return e;
    }

    // Runs source statements through the statement processor.
    void statements(const std::string &text) {
        // process_source runs under the name statements.s, so current_file and current_line are
        // set back afterwards to keep later messages at x.s:1.
        process_source(as, "statements.s", &text);
        as.messages.current_file = "x.s";
        as.messages.current_line = 1;
    }

    // Holds the text of the latest parse; it is a member so the pointer given to the parser stays
    // valid.
    std::string buffer;
};

TEST_F(tarvo_expr, constants_fold_with_precedence_and_32_bit_rules) {
    struct {
        const char *text;
        int32_t value;
    } cases[] = {
        {"1+2*3", 7},      {"3&1+4", 5},        {"-1>>28", 15},     {"2<3", -1},
        {"3<2", 0},        {"-1<0", -1},        {"2<>3", -1},       {"2!=2", 0},
        {"1==1", -1},      {"4>=4", -1},        {"4<=3", 0},        {"5>3", -1},
        {"0x10", 16},      {"010", 8},          {"0b101", 5},       {"'A'", 65},
        {"'\\n'", 10},     {"'\\101'", 65},     {"'\\\\'", 92},     {"(1+2)*3", 9},
        {"~0", -1},        {"!5", 0},           {"!0", 1},          {"-(2)", -2},
        {"+7", 7},         {"1<<33", 2},        {"-8/2", 2147483644}, {"-7%4", 1},
        {"2||0", 1},       {"2&&0", 0},         {"6^3", 5},         {"6|1", 7},
        {"0xffffffff+1", 0}, {"4294967296", 0}, {"0x7fffffff*2", -2}, {"0", 0},
        {"1 + 2", 3},      {"7 - 2 - 1", 4},    {"2*3%4", 2},       {"1|2^3&4", 0},
    };
    // Values are 32-bit and unsigned: -1>>28 is 0xffffffff>>28 = 15, -8/2 is 0xfffffff8/2 =
    // 2147483644, and -7%4 is 1. Comparisons give -1 for true, while ! and || give 1. & binds
    // tighter than +, so (3&1)+4 = 5. | ^ & go left to right, so ((1|2)^3)&4 = 0. 1<<33 gives 2.
    for (const auto &c : cases) {
        section *sec;
        expr e = parse(c.text, &sec);
        EXPECT_EQ(e.kind, EXPR_CONSTANT) << c.text;
        EXPECT_EQ(e.number, c.value) << c.text;
        // Every folded constant belongs to the absolute section.
        EXPECT_EQ(sec, as.sections.absolute_section) << c.text;
    }
    EXPECT_EQ(take_messages(), "");
}

TEST_F(tarvo_expr, division_by_zero_warns_and_divides_by_one) {
    // Division and remainder by zero divide by one instead, so 5/0 is 5 and 5%0 is 0, each with
    // its own warning.
    expr e = parse("5/0");
    EXPECT_EQ(e.number, 5);
    e = parse("5%0");
    EXPECT_EQ(e.number, 0);
    EXPECT_EQ(take_messages(), "x.s:1: warning: division by zero\nx.s:1: warning: division by zero\n");
}

TEST_F(tarvo_expr, bracket_and_operand_messages) {
    struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"(1+2", "x.s:1: error: missing ')'\n"},
        {"(1+2]", "x.s:1: error: found ']' but expected ')'\n"},
        {"1+", "x.s:1: warning: missing operand; zero assumed\n"},
        {"-", "x.s:1: warning: unary operator - ignored because bad operand follows\n"},
        {"1+?", "x.s:1: error: bad expression\n"},
    };
    for (const auto &c : cases) {
        parse(c.text);
        EXPECT_EQ(take_messages(), c.message) << c.text;
    }
}

// `[` and the back end's operators mean nothing to the core: even on two
// constants they stay a tree for the back end to walk.
TEST_F(tarvo_expr, back_end_operators_are_not_folded) {
    // Intel syntax enables the back end's `[` and `:` operators.
    statements(".intel_syntax noprefix\n");
    struct {
        const char *text;
        int32_t left, right;
    } cases[] = {{"4[8]", 4, 8}, {"0x10:0x20", 0x10, 0x20}};
    for (const auto &c : cases) {
        expr e = parse(c.text);
        // Each side is held in a symbol whose value is the constant, so the tree keeps both
        // operands.
        EXPECT_TRUE(e.kind == EXPR_INDEX || e.kind >= EXPR_FIRST_MACHINE) << c.text;
        ASSERT_TRUE(e.add_symbol && e.op_symbol) << c.text;
        EXPECT_EQ(e.add_symbol->value.kind, EXPR_CONSTANT) << c.text;
        EXPECT_EQ(e.add_symbol->value.number, c.left) << c.text;
        EXPECT_EQ(e.op_symbol->value.kind, EXPR_CONSTANT) << c.text;
        EXPECT_EQ(e.op_symbol->value.number, c.right) << c.text;
    }
    // The core operators still fold under Intel syntax.
    expr e = parse("2*(3+4)");
    EXPECT_EQ(e.kind, EXPR_CONSTANT);
    EXPECT_EQ(e.number, 14);
    statements(".att_syntax\n");
    EXPECT_EQ(take_messages(), "");
}

TEST_F(tarvo_expr, symbols_keep_their_section_and_offsets) {
    section *sec;
    expr e = parse("foo+4", &sec);
    EXPECT_EQ(e.kind, EXPR_SYMBOL);
    EXPECT_EQ(e.add_symbol->name, "foo");
    // An undefined symbol plus a constant stays a single symbol term with the constant in number,
    // and takes the undefined section.
    EXPECT_EQ(e.number, 4);
    EXPECT_EQ(sec, as.sections.undefined_section);

    e = parse("foo-bar", &sec);
    EXPECT_EQ(e.kind, EXPR_SUBTRACT);
    EXPECT_EQ(e.op_symbol->name, "bar");
    EXPECT_EQ(sec, as.sections.undefined_section);

    // With a non-additive operator, the constant 2 becomes an operand symbol in the absolute
    // section.
    e = parse("foo*2", &sec);
    EXPECT_EQ(e.kind, EXPR_MULTIPLY);
    EXPECT_EQ(e.add_symbol->section, as.sections.undefined_section);
    EXPECT_EQ(e.op_symbol->section, as.sections.absolute_section);
    EXPECT_EQ(sec, as.sections.undefined_section);
    EXPECT_EQ(take_messages(), "");
}

TEST_F(tarvo_expr, label_differences_fold_within_fixed_code_only) {
    // a is at 0, and b follows the two bytes at 2. c comes after an alignment, whose padding is
    // unknown until layout.
    statements("a: .byte 1, 2\nb: .balign 8\nc: .byte 3\n");
    section *sec;
    expr e = parse("b-a", &sec);
    EXPECT_EQ(e.kind, EXPR_CONSTANT);
    EXPECT_EQ(e.number, 2);
    EXPECT_EQ(sec, as.sections.absolute_section);
    // Across an alignment the distance is known only after layout.
    e = parse("c-a", &sec);
    EXPECT_EQ(e.kind, EXPR_SUBTRACT);
    // The unfolded difference still reports the absolute section.
    EXPECT_EQ(sec, as.sections.absolute_section);
    EXPECT_EQ(take_messages(), "");
}

TEST_F(tarvo_expr, sections_of_mixed_operands) {
    statements(".text\nt: .byte 0\n.data\nd: .byte 0\n");
    section *sec;
    // Adding symbols of two sections is an error, and the result takes the left operand's section.
    // t-d then raises no message, 3+d takes d's section, and u+d takes the undefined one.
    parse("t+d", &sec);
    EXPECT_EQ(sec, as.sections.text_section);
    EXPECT_EQ(take_messages(), "x.s:1: error: operation combines symbols in different sections\n");
    parse("t-d", &sec);
    EXPECT_EQ(sec, as.sections.text_section);
    parse("3+d", &sec);
    EXPECT_EQ(sec, as.sections.data_section);
    parse("u+d", &sec);
    EXPECT_EQ(sec, as.sections.undefined_section);
    EXPECT_EQ(take_messages(), "");
}

TEST_F(tarvo_expr, absolute_expressions_reduce_with_symbol_values) {
    // loop1 and loop2 are defined by each other, so neither reduces to a number; it is reported as
    // irreducible with value 0.
    statements(".set five, 5\n.set ten, five*2\n.set loop1, loop2\n.set loop2, loop1\n");
    struct {
        const char *text;
        int32_t value;
        const char *message;
    } cases[] = {
        {"ten+1", 11, ""},
        {"ten/five", 2, ""},
        {"undefined_thing", 0, "x.s:1: error: bad or irreducible absolute expression\n"},
        {"loop1", 0, "x.s:1: error: bad or irreducible absolute expression\n"},
        {"", 0, ""},
    };
    for (const auto &c : cases) {
        buffer = std::string(c.text) + "\n";
        char *p = buffer.data();
        // An empty line reduces to 0 without any message.
        EXPECT_EQ(parse_absolute_expression(as, &p), c.value) << c.text;
        EXPECT_EQ(take_messages(), c.message) << c.text;
    }
}

TEST_F(tarvo_expr, current_location_is_a_fresh_location_symbol) {
    statements(".byte 1, 2, 3\n");
    section *sec;
    expr e = parse(".", &sec);
    // After three bytes, `.` is a symbol at offset 3 of .text, made for this expression and kept
    // out of the symbol table.
    EXPECT_EQ(e.kind, EXPR_SYMBOL);
    EXPECT_EQ(sec, as.sections.text_section);
    EXPECT_EQ(e.add_symbol->value.number, 3);
    EXPECT_FALSE(e.add_symbol->in_table);
}

} // namespace
