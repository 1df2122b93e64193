// Instruction encoding: the bytes of every instruction form, checked against
// objdump's reading of them, and the line errors of bad instructions.

#include "support.h"

#include "tamso.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace tamso_test;

namespace {

// One fixture line that carries an expectation: its 1-based line number for failure messages, the
// instruction text before the comment, and the hex bytes and objdump text from either side of the
// '|', each trimmed.
struct expected_instruction {
    int line;
    std::string source, bytes, text;
};

// Strips spaces and tabs from both ends; an empty or all-blank string gives "" because
// find_first_not_of then returns npos.
std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Lines of the fixture that carry "; hex | disassembly".
std::vector<expected_instruction> fixture_expectations(const std::string &source)
{
    std::vector<expected_instruction> result;
    std::istringstream lines(source);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        number++;
        std::string_view code = tamso::cut_comment(line);
        // Skips lines where cut_comment removed nothing, meaning there is no comment, and lines
        // with only blanks before the comment, so comment-only lines are never taken as
        // instructions.
        if (code.size() == line.size() || trim(std::string(code)).empty()) continue;
        // The +1 steps past the single character at the cut, leaving only the comment's text.
        std::string comment = line.substr(code.size() + 1);
        size_t bar = comment.find('|');
        // A comment with no '|' is an ordinary remark, not an expectation.
        if (bar == std::string::npos) continue;
        result.push_back({number, trim(std::string(code)), trim(comment.substr(0, bar)),
                          trim(comment.substr(bar + 1))});
    }
    return result;
}

TEST(tamso_encoding, every_form_matches_its_bytes_and_objdump)
{
    std::string source = read_text_file(TAMSO_FIXTURES "/instructions.asm");
    auto expected = fixture_expectations(source);
    // Guards against a fixture that parses to few or no expectations, which would let the loop
    // below pass while checking almost nothing.
    ASSERT_GT(expected.size(), 150u);

    object_file obj = assemble_object(source);
    auto listing = objdump_8086(obj.code);
    // The loop below pairs entries by index, so the counts must match; one instruction of the
    // wrong length shifts objdump's decoding of everything after it and usually changes the count.
    ASSERT_EQ(listing.size(), expected.size()) << "objdump read a different number of instructions";
    std::string all_bytes;
    for (size_t i = 0; i < expected.size(); i++) {
        const auto &e = expected[i];
        EXPECT_EQ(listing[i].bytes, e.bytes) << "line " << e.line << ": " << e.source;
        EXPECT_EQ(listing[i].text, e.text) << "line " << e.line << ": " << e.source;
        // Joins every line's bytes with single spaces, the same shape hex() produces, so the final
        // check proves the code holds exactly these bytes in this order with nothing between them.
        all_bytes += (all_bytes.empty() ? "" : " ") + e.bytes;
    }
    EXPECT_EQ(hex(obj.code), all_bytes);
}

struct error_case {
    const char *source; // assembled after ".code"
    const char *message;
};

// Each bad line is reported with its own line number, counted, and the
// object is not kept.
TEST(tamso_encoding, bad_instructions_are_line_errors)
{
    const error_case cases[] = {
        {"mov al, 300", "value too big"},
        {"mov al, -128", "value too big"},
        {"mov ax, 70000", "value too big"},
        {"mov ax, -40000", "value too big"},
        {"mov byte ptr [bx], 256", "value too big"},
        {"int 256", "value too big"},
        {"shl ax, 2", "bad operand(s)"},
        {"shl ax", "bad operand(s)"},
        {"je [bx]", "invalid indirect branch"},
        {"jmp short ax", "invalid indirect branch"},
        {"mov DGROUP, ax", "DGROUP must not be an lvalue!"},
        {"foo ax", "illegal instruction"},
        {"MOV ax, bx", "illegal instruction"},
        {"mov al, bx", "bad operand(s)"},
        {"mov byte ptr [bx], ax", "bad operand(s)"},
        {"mov word ptr [bx], al", "bad operand(s)"},
        {"mov ax, byte ptr [si]", "bad operand(s)"},
        {"cmp cl, word ptr v", "bad operand(s)"},
        {"inc byte ptr ax", "bad operand(s)"},
        {"shl word ptr al, 1", "bad operand(s)"},
        {"mov ds, al", "bad operand(s)"},
        {"mov ds, [bx]", "bad operand(s)"},
        {"mov es, ds", "bad operand(s)"},
        {"add ds, ax", "bad operand(s)"},
        {"push al", "bad operand(s)"},
        {"pop 5", "bad operand(s)"},
        {"mov [bx], [si]", "bad operand(s)"},
        {"mov 5, ax", "bad operand(s)"},
        {"xchg ax, 5", "bad operand(s)"},
        {"mov al, DGROUP", "bad operand(s)"},
        {"mov al, offset x", "bad operand(s)"},
        {"mov ax, offset", "bad operand(s)"},
        {"mov ax, offset 5", "bad operand(s)"},
        {"xchg ax, offset x", "bad operand(s)"},
        {"lea al, [bx]", "bad operand(s)"},
        {"lea ax, bx", "bad operand(s)"},
        {"inc 5", "bad operand(s)"},
        {"int ax", "bad operand(s)"},
        {"call al", "bad operand(s)"},
        {"jmp", "bad operand(s)"},
        {"nop ax", "bad operand(s)"},
        {"aam 10", "bad operand(s)"},
        {"ret x", "bad operand(s)"},
        {"mov ax, 5x", "bad operand(s)"},
        {"mov ax, 0FFh", "bad operand(s)"},
        {"mov ax, [bx+si+4]", "bad operand(s)"},
        {"mov ax, [bx+di+4]", "bad operand(s)"},
        {"mov ax, [bx+4", "bad operand(s)"},
        {"mov ax, [bx", "bad operand(s)"},
        {"mov ax, bx+2", "bad operand(s)"},
        {"mov ax, bx cx", "bad operand(s)"},
        {"mov ax, table[bx]", "bad operand(s)"},
        {"mov ax, xs:[bx]", "bad operand(s)"},
        {"mov ax, ,bx", "bad operand(s)"},
        {"mov ax, a_name_too_long_", "name too long"},
        {"call a_name_too_long_", "name too long"},
    };
    for (const auto &c : cases) {
        assembly a = assemble_source(std::string(".code\n") + c.source + "\n");
        EXPECT_EQ(a.out, std::string("tamso: 2: ") + c.message + "\n1 error(s)\n") << c.source;
        EXPECT_EQ(a.status, 1) << c.source;
        EXPECT_FALSE(a.has_object) << c.source;
    }
}

TEST(tamso_encoding, short_branch_back_out_of_range_fails_where_near_jump_reaches)
{
    // 130 bytes back is beyond a short branch; the near jump reaches it.
    assembly a = assemble_source(".code\nback: db 0 dup 130\njne back\njmp back\n");
    EXPECT_EQ(a.out, "tamso: 3: short branch out of range\n1 error(s)\n");

    object_file obj = assemble_object(".code\nback: db 0 dup 130\njmp back\n");
    // The near jmp starts at 130 and ends at 133, so its displacement is 0 - 133 = -133 = 0xFF7B,
    // written low byte first as "7b ff"; the jne in the first source ends at 132 and would need
    // -132, below the short limit of -128.
    EXPECT_EQ(hex({obj.code.begin() + 130, obj.code.end()}), "e9 7b ff");
}

TEST(tamso_encoding, bytes_before_an_error_stay_in_the_code)
{
    // With -d the temporary code file shows what the failed line left.
    assembly a = assemble_source(".code\nback: db 0 dup 130\njne back\n", {"-d"});
    EXPECT_NE(a.out.find("emit(B): 75 * 1\ntamso: 3: short branch out of range\n"), std::string::npos);
}

} // namespace
