// Memory a run keeps: large fills are counted by layout and produced by the
// writer, never stored in frags; the symbols an instruction's operands make
// for their expression trees go with the statement.
#include <gtest/gtest.h>

#include <string>

#include "as.h"

using namespace tarvo;

namespace {

// Runs every stage of one assembly of `text` on `as`.
void run(assembly &as, const std::string &text, const std::string &format = "elf") {
    as.options.output_format = format;
    const source_input input{"x.s", text};
    assembly_run(as, std::span(&input, 1));
}

size_t stored_frag_bytes(const assembly &as) {
    size_t bytes = 0;
    for (const frag &f : as.sections.frags)
        bytes += f.capacity;
    return bytes;
}

TEST(tarvo_bounded, large_fills_are_counted_not_stored) {
    for (const char *format : {"a.out", "coff", "elf"}) {
        SCOPED_TRACE(format);
        assembly as;
        run(as,
            ".space 20000000, 7\n"
            "a: .byte 1\n"
            ".balign 256\n"
            ".org 0x2000000\n"
            "b: .long b - a\n"
            ".lcomm buffer, 30000000\n",
            format);
        ASSERT_EQ(as.messages.error_count, 0);
        EXPECT_LT(stored_frag_bytes(as), size_t(1) << 20);
        EXPECT_EQ(section_size(as, as.sections.text_section), 0x2000004u);
        EXPECT_EQ(section_size(as, as.sections.bss_section), 30000000u);
        // The fills reach the object: the first, the byte after it, and the
        // distance across the padding, known at once.
        const std::vector<uint8_t> &object = as.object.bytes;
        ASSERT_GT(object.size(), 0x2000004u);
        std::string text(object.begin(), object.end());
        EXPECT_NE(text.find(std::string(20000000, '\7') + '\1'), std::string::npos);
        uint32_t distance = 0x2000000 - 20000000;
        std::string field{char(distance), char(distance >> 8), char(distance >> 16), char(distance >> 24)};
        EXPECT_NE(text.find(std::string(16, '\0') + field), std::string::npos);
    }
}

// A long run of code without labels is one frag: past a shared block it
// grows in a block of its own, its bytes kept once and in order.
TEST(tarvo_bounded, a_frag_of_megabytes_grows_once_and_keeps_its_bytes) {
    std::string text;
    for (int k = 0; k < 150000; ++k)
        text += "movl $0x12345678, %eax\nmovl $0x9abcdef0, %ecx\n";
    text += "nop\n";
    assembly as;
    run(as, text);
    ASSERT_EQ(as.messages.error_count, 0);
    const size_t code = 150000 * 10 + 1;
    EXPECT_EQ(section_size(as, as.sections.text_section), code);
    EXPECT_LT(stored_frag_bytes(as), 2 * code + (size_t(1) << 20));
    std::string pair = "\xb8\x78\x56\x34\x12\xb9\xf0\xde\xbc\x9a";
    std::string expected;
    for (int k = 0; k < 150000; ++k)
        expected += pair;
    expected += '\x90';
    const std::vector<uint8_t> &object = as.object.bytes;
    EXPECT_NE(std::string(object.begin(), object.end()).find(expected), std::string::npos);
}

TEST(tarvo_bounded, intel_statements_release_their_scratch_symbols) {
    std::string text = ".intel_syntax noprefix\n";
    for (int k = 0; k < 2000; ++k)
        text += "mov eax, [ebx+4]\nmov ecx, dword ptr [ebx+esi*4+8]\nlea edx, [eax+ecx]\nmov eax, [table+ebx*4]\n";
    text += "table: .long 0\n";
    assembly as;
    run(as, text);
    ASSERT_EQ(as.messages.error_count, 0);
    EXPECT_LT(as.symbols.all.size(), 100u);
    // What a fix-up points at stays: the table's address in every load of it.
    size_t fixups_on_table = 0;
    for (const fixup &fx : as.fixups)
        fixups_on_table += fx.add_symbol && fx.add_symbol->name == ".text" ? 1 : 0;
    EXPECT_EQ(fixups_on_table, 2000u);
}

} // namespace
