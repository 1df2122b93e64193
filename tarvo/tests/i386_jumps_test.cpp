// Jumps and fix-ups of the i386 back end, read back from the objects:
// relaxation at the distances where a short jump stops reaching, growth
// that pushes other jumps out of reach, targets outside the section, and
// the fix-ups of displacements and immediates.

#include "object_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

tarvo_test::aout_object assemble_ok(const std::string &source, const std::string &arguments = "") {
    tarvo_test::run_result r = tarvo_test::assemble(source, arguments);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.errors, "");
    if (r.status != 0)
        return {};
    return tarvo_test::read_aout(r.object);
}

bytes slice(const bytes &b, size_t from, size_t count) {
    if (from + count > b.size())
        return {};
    return bytes(b.begin() + long(from), b.begin() + long(from + count));
}

struct reach_case {
    const char *jump;   // mnemonic
    int mode;
    int gap;            // bytes between the jump and its target
    bool backward;      // the target comes before the jump
    bytes expected;     // the jump's bytes
};

// The printed parameter names each case in CTest ("jmp_32_ahead_127"): a
// name of its own, without blanks, that stays the same from run to run.
void PrintTo(const reach_case &c, std::ostream *os) {
    *os << c.jump << "_" << c.mode << "_" << (c.backward ? "back_" : "ahead_") << c.gap;
}

class tarvo_i386_jump_reach : public ::testing::TestWithParam<reach_case> {};

TEST_P(tarvo_i386_jump_reach, shortest_form_that_reaches) {
    const reach_case &c = GetParam();
    std::string gap = c.gap ? ".space " + std::to_string(c.gap) + ", 0x90\n" : "";
    std::string jump = std::string(c.jump) + " target\n";
    std::string source = ".code" + std::to_string(c.mode) + "\n";
    source += c.backward ? "target:\n" + gap + jump : jump + gap + "target:\n";
    tarvo_test::aout_object o = assemble_ok(source);
    size_t at = c.backward ? size_t(c.gap) : 0;
    EXPECT_EQ(slice(o.text, at, c.expected.size()), c.expected);
    EXPECT_EQ(o.text.size(), size_t(c.gap) + c.expected.size());
    EXPECT_TRUE(o.text_relocations.empty());
}

INSTANTIATE_TEST_SUITE_P(
    distances, tarvo_i386_jump_reach,
    ::testing::Values(
        reach_case{"jmp", 32, 0, false, {0xEB, 0x00}},
        reach_case{"jmp", 32, 127, false, {0xEB, 0x7F}},
        reach_case{"jmp", 32, 128, false, {0xE9, 0x80, 0x00, 0x00, 0x00}},
        reach_case{"jmp", 32, 126, true, {0xEB, 0x80}},
        reach_case{"jmp", 32, 127, true, {0xE9, 0x7C, 0xFF, 0xFF, 0xFF}},
        reach_case{"je", 32, 127, false, {0x74, 0x7F}},
        reach_case{"je", 32, 128, false, {0x0F, 0x84, 0x80, 0x00, 0x00, 0x00}},
        reach_case{"jne", 32, 126, true, {0x75, 0x80}},
        reach_case{"jne", 32, 127, true, {0x0F, 0x85, 0x7B, 0xFF, 0xFF, 0xFF}},
        reach_case{"jmp", 16, 127, false, {0xEB, 0x7F}},
        reach_case{"jmp", 16, 128, false, {0xE9, 0x80, 0x00}},
        reach_case{"jle", 16, 128, false, {0x0F, 0x8E, 0x80, 0x00}},
        reach_case{"jne", 16, 126, true, {0x75, 0x80}},
        reach_case{"jne", 16, 127, true, {0x0F, 0x85, 0x7D, 0xFF}},
        reach_case{"jmp", 64, 128, false, {0xE9, 0x80, 0x00, 0x00, 0x00}},
        reach_case{"jg", 64, 127, true, {0x0F, 0x8F, 0x7B, 0xFF, 0xFF, 0xFF}}));

TEST(tarvo_i386_jumps, growth_of_a_later_jump_pushes_an_earlier_one_out_of_reach) {
    // The second jump must be near; only its three extra bytes take the
    // first one's target out of short reach.
    tarvo_test::aout_object o = assemble_ok("jmp one\n.space 120, 0x90\njmp two\n.space 3, 0x90\n"
                                            "one:\n.space 200, 0x90\ntwo:\n");
    EXPECT_EQ(slice(o.text, 0, 5), (bytes{0xE9, 0x80, 0x00, 0x00, 0x00}));
    EXPECT_EQ(slice(o.text, 125, 5), (bytes{0xE9, 0xCB, 0x00, 0x00, 0x00}));
    EXPECT_EQ(o.text.size(), 5u + 120 + 5 + 3 + 200);
}

TEST(tarvo_i386_jumps, backward_target_moved_by_growth_between) {
    // "back" is behind the growing jump, so its address moves during the pass.
    tarvo_test::aout_object o = assemble_ok("back:\n.space 100, 0x90\njmp far\n.space 20, 0x90\njmp back\n"
                                            ".space 200, 0x90\nfar:\n");
    // 100 + 5 + 20 bytes lie between back and the end of a short jump: 127.
    EXPECT_EQ(slice(o.text, 125, 2), (bytes{0xEB, uint8_t(-127)}));
}

TEST(tarvo_i386_jumps, conditional_jump_without_a_386_jumps_over_a_near_jump) {
    tarvo_test::aout_object o = assemble_ok("je far\n.space 200, 0x90\nfar:\n", "-march=i286");
    EXPECT_EQ(slice(o.text, 0, 5), (bytes{0x75, 0x03, 0xE9, 0xC8, 0x00}));
}

TEST(tarvo_i386_jumps, constant_target_is_relative_to_the_jump) {
    tarvo_test::aout_object o = assemble_ok("jmp 5\n");
    EXPECT_EQ(o.text, (bytes{0xEB, 0x04}));
}

TEST(tarvo_i386_jumps, distances_wrap_around_the_32_bit_address_space) {
    tarvo_test::aout_object o = assemble_ok("jmp 0x7fffffff\nje a + 0x7fffffff\na: jmp a - 0x80000000\n");
    EXPECT_EQ(o.text, (bytes{0xE9, 0xFB, 0xFF, 0xFF, 0x7F, 0x0F, 0x84, 0xFF, 0xFF, 0xFF, 0x7F, 0xE9, 0xFB, 0xFF,
                             0xFF, 0x7F}));
}

TEST(tarvo_i386_jumps, targets_outside_the_section_are_near_with_a_relocation) {
    // a.out keeps minus the end of the field in a pc-relative field.
    tarvo_test::aout_object o = assemble_ok("jmp ext\nje ext\ncall ext\njmp data_label\n.data\ndata_label: .long 0\n");
    EXPECT_EQ(slice(o.text, 0, 5), (bytes{0xE9, 0xFB, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(slice(o.text, 5, 6), (bytes{0x0F, 0x84, 0xF5, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(slice(o.text, 11, 5), (bytes{0xE8, 0xF0, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(o.text[16], 0xE9);
    std::vector<tarvo_test::aout_relocation> rel = o.text_relocations;
    std::sort(rel.begin(), rel.end(), [](const auto &a, const auto &b) { return a.address < b.address; });
    ASSERT_EQ(rel.size(), 4u);
    const uint32_t fields[] = {1, 7, 12, 17};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(rel[i].address, fields[i]);
        EXPECT_TRUE(rel[i].pcrel);
        EXPECT_EQ(rel[i].length, 2u);
    }
}

TEST(tarvo_i386_jumps, byte_jumps_out_of_reach_are_range_errors) {
    tarvo_test::run_result r = tarvo_test::assemble("loop far\n.space 200, 0x90\nfar:\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("too large for field of 1 byte"), std::string::npos) << r.errors;
    tarvo_test::aout_object o = assemble_ok("back:\n.space 126, 0x90\njecxz back\n");
    EXPECT_EQ(slice(o.text, 126, 2), (bytes{0xE3, 0x80}));
}

TEST(tarvo_i386_fixups, displacements_and_immediates_against_symbols) {
    tarvo_test::aout_object o = assemble_ok("movl $sym, %eax\nmovl sym, %eax\nmovl sym+8(%ebx), %ecx\n"
                                            "addl $sym, (%eax)\n");
    EXPECT_EQ(o.text, (bytes{0xB8, 0, 0, 0, 0,            // mov $sym, %eax
                             0xA1, 0, 0, 0, 0,            // mov sym, %eax
                             0x8B, 0x8B, 8, 0, 0, 0,      // mov sym+8(%ebx), %ecx
                             0x81, 0x00, 0, 0, 0, 0}));   // addl $sym, (%eax)
    ASSERT_EQ(o.text_relocations.size(), 4u);
    const uint32_t fields[] = {1, 6, 12, 18};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(o.text_relocations[i].address, fields[i]);
        EXPECT_FALSE(o.text_relocations[i].pcrel);
        EXPECT_TRUE(o.text_relocations[i].external);
    }
}

TEST(tarvo_i386_fixups, rip_relative_field_is_measured_from_the_end_of_the_instruction) {
    // The 4-byte displacement is followed by a 4-byte immediate.
    tarvo_test::aout_object o = assemble_ok(".code64\nmovl $1, lab(%rip)\nlab: nop\nmov lab(%rip), %eax\n");
    EXPECT_EQ(slice(o.text, 0, 10), (bytes{0xC7, 0x05, 0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(slice(o.text, 11, 6), (bytes{0x8B, 0x05, 0xF9, 0xFF, 0xFF, 0xFF}));
    // The offset wraps around 32 bits: -2^31 - 4 - 6 (a.out keeps minus the end of the field).
    o = assemble_ok(".code64\nmovl $1, ext - 0x80000000(%rip)\n");
    EXPECT_EQ(slice(o.text, 0, 6), (bytes{0xC7, 0x05, 0xF6, 0xFF, 0xFF, 0x7F}));
}

TEST(tarvo_i386_fixups, elf_relocations_of_a_call_and_an_absolute_address) {
    tarvo_test::run_result r = tarvo_test::assemble("call ext\nmovl ext, %eax\n", "--oformat elf");
    ASSERT_EQ(r.status, 0) << r.errors;
    tarvo_test::elf_object o = tarvo_test::read_elf(r.object);
    EXPECT_EQ(o.section(".text").bytes, (bytes{0xE8, 0xFC, 0xFF, 0xFF, 0xFF, 0xA1, 0, 0, 0, 0}));
    std::vector<tarvo_test::elf_relocation> rel = o.relocations(".rel.text");
    ASSERT_EQ(rel.size(), 2u);
    EXPECT_EQ(rel[0].offset, 1u);
    EXPECT_EQ(rel[0].type, 2u); // pc-relative 32
    EXPECT_EQ(rel[1].offset, 6u);
    EXPECT_EQ(rel[1].type, 1u); // absolute 32
}

} // namespace
