// What the C compiler emits for x86-64 (and for 32-bit code with SSE2)
// assembles to llvm-mc's bytes: the C files of gcc_instructions/ are
// compiled with gcc -S from -O0 to -O3, with control-flow protection and
// for the second level of x86-64, and every distinct instruction line is
// assembled by both.
// Symbols in operands become a constant and direct jumps and calls are
// left out: relocations and branch relaxation have tests of their own.

#include "object_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::filesystem::path source_dir = std::filesystem::path(__FILE__).parent_path() / "gcc_instructions";

std::string output_of(const std::string &command) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    std::array<char, 4096> buffer;
    while (pipe && std::fgets(buffer.data(), int(buffer.size()), pipe))
        out += buffer.data();
    if (pipe)
        pclose(pipe);
    return out;
}

std::filesystem::path temporary(const std::string &stem) {
    return std::filesystem::temp_directory_path() / ("tarvo_gcc_" + stem + "_" + std::to_string(::getpid()));
}

std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

bool starts_with_any(const std::string &s, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (s.rfind(w, 0) == 0)
            return true;
    return false;
}

bool is_word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Every symbol of an operand text (with its @ operator) becomes 0x1000;
// register names after `%` and the digits of numbers stay.
std::string symbols_made_constant(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        char before = i ? text[i - 1] : ' ';
        bool starts_symbol = (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.') &&
                             before != '%' && before != '.' && !is_word_char(before);
        if (!starts_symbol) {
            out += c;
            i++;
            continue;
        }
        while (i < text.size() && (is_word_char(text[i]) || text[i] == '.' || text[i] == '$'))
            i++;
        if (i < text.size() && text[i] == '@')
            for (i++; i < text.size() && is_word_char(text[i]);)
                i++;
        out += "0x1000";
    }
    return out;
}

// The instruction lines of a compiler output, symbols made constants.
void collect_instructions(const std::string &assembly, std::vector<std::string> &lines, std::set<std::string> &seen) {
    std::istringstream in(assembly);
    for (std::string raw; std::getline(in, raw);) {
        if (raw.empty() || raw[0] != '\t')
            continue;
        std::string text = trim(raw.substr(0, raw.find('#')));
        if (text.empty() || text[0] == '.')
            continue;
        for (char &c : text)
            if (c == '\t')
                c = ' ';
        size_t blank = text.find(' ');
        std::string mnemonic = text.substr(0, blank);
        std::string operands = blank == std::string::npos ? "" : trim(text.substr(blank));
        std::string prefix;
        if (starts_with_any(mnemonic, {"lock", "rep", "notrack"}) && !operands.empty()) {
            prefix = mnemonic + " ";
            blank = operands.find(' ');
            mnemonic = operands.substr(0, blank);
            operands = blank == std::string::npos ? "" : trim(operands.substr(blank));
        }
        bool direct_branch = starts_with_any(mnemonic, {"j", "call", "loop"}) && !operands.empty() && operands[0] != '*';
        if (direct_branch)
            continue;
        operands = symbols_made_constant(operands);
        std::string line = trim(prefix + mnemonic + " " + operands);
        if (seen.insert(line).second)
            lines.push_back(line);
    }
}

// llvm-mc's bytes of each line (empty for a line it refuses).
std::vector<std::vector<uint8_t>> llvm_mc_bytes(const std::vector<std::string> &lines, int mode) {
    auto file = temporary("llvm.s");
    {
        std::ofstream out(file);
        for (const std::string &l : lines)
            out << l << "\n";
    }
    std::string triple = mode == 64 ? "x86_64-pc-linux" : "i386-pc-linux";
    std::string listing = output_of("llvm-mc -triple=" + triple + " -show-encoding '" + file.string() + "' 2>&1");
    std::filesystem::remove(file);
    // "FILE:LINE:COLUMN: error: ..." for a refused line, "# encoding: [0x.., ...]" for the others.
    std::set<size_t> refused;
    std::vector<std::vector<uint8_t>> encodings;
    std::istringstream rows(listing);
    const std::string error_start = file.string() + ":";
    for (std::string row; std::getline(rows, row);) {
        if (row.rfind(error_start, 0) == 0 && row.find(": error:") != std::string::npos) {
            refused.insert(std::stoul(row.substr(error_start.size())));
            continue;
        }
        size_t open = row.find("encoding: [");
        if (open == std::string::npos)
            continue;
        std::vector<uint8_t> bytes;
        std::istringstream hex(row.substr(open + 11, row.find(']', open) - open - 11));
        for (std::string byte; std::getline(hex, byte, ',');)
            bytes.push_back(uint8_t(std::stoul(byte, nullptr, 16)));
        encodings.push_back(bytes);
    }
    std::vector<std::vector<uint8_t>> result(lines.size());
    size_t next = 0;
    for (size_t i = 0; i < lines.size(); i++)
        if (!refused.count(i + 1) && next < encodings.size())
            result[i] = encodings[next++];
    EXPECT_EQ(next, encodings.size()) << "llvm-mc's listing does not follow the lines";
    return result;
}

// xchg of two registers may name either in ModRM's reg field: tarvo takes
// the first matching form, which puts the source there, llvm-mc the other
// (the encoding tables note the same).
bool same_register_exchange(const std::string &line, const std::vector<uint8_t> &got,
                            const std::vector<uint8_t> &expected) {
    if (line.rfind("xchg", 0) != 0 || got.size() != expected.size() || got.empty() || (got.back() & 0xC0) != 0xC0)
        return false;
    uint8_t modrm = got.back();
    uint8_t swapped = uint8_t(0xC0 | (modrm & 7) << 3 | (modrm >> 3 & 7));
    return std::equal(got.begin(), got.end() - 1, expected.begin()) && swapped == expected.back();
}

struct compilation {
    const char *file; // a C file of source_dir, without its .c
    const char *flags;
};

void check_compiler_output(int mode, const std::vector<compilation> &compilations) {
    std::vector<std::string> lines;
    std::set<std::string> seen;
    auto assembly_file = temporary("out.s");
    for (const compilation &c : compilations) {
        std::string command = "gcc -w -S " + std::string(c.flags) + " -o '" + assembly_file.string() + "' '" +
                              (source_dir / c.file).string() + ".c' 2>&1";
        std::string messages = output_of(command);
        std::ifstream in(assembly_file);
        std::stringstream text;
        text << in.rdbuf();
        ASSERT_FALSE(text.str().empty()) << command << "\n" << messages;
        collect_instructions(text.str(), lines, seen);
        std::filesystem::remove(assembly_file);
    }
    ASSERT_GT(lines.size(), 1000u);
    std::vector<std::vector<uint8_t>> expected = llvm_mc_bytes(lines, mode);

    std::string source = ".code" + std::to_string(mode) + "\n";
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_FALSE(expected[i].empty()) << "llvm-mc refuses " << lines[i];
        if (!expected[i].empty())
            source += lines[i] + "\n";
    }
    tarvo_test::run_result r = tarvo_test::assemble(source);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.errors, "");
    std::vector<uint8_t> text = tarvo_test::read_aout(r.object).text;
    size_t offset = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::vector<uint8_t> &bytes = expected[i];
        if (bytes.empty())
            continue;
        ASSERT_LE(offset + bytes.size(), text.size()) << lines[i];
        std::vector<uint8_t> got(text.begin() + long(offset), text.begin() + long(offset + bytes.size()));
        // Later offsets are meaningless once one line differs.
        if (!same_register_exchange(lines[i], got, bytes)) {
            ASSERT_EQ(got, bytes) << lines[i];
        }
        offset += bytes.size();
    }
    EXPECT_EQ(offset, text.size());
}

const char *const c_files[] = {"floating", "vectors", "integers", "system", "memory"};

TEST(tarvo_gcc_instructions, x86_64_from_O0_to_O3_and_the_second_level) {
    std::vector<compilation> compilations;
    for (const char *file : c_files)
        for (const char *flags : {"-O0", "-O2", "-O3", "-O2 -fcf-protection", "-O3 -march=x86-64-v2"})
            compilations.push_back({file, flags});
    for (const char *flags : {"-O0 -march=x86-64-v2", "-O2 -march=x86-64-v2"})
        compilations.push_back({"v2", flags});
    // lzcnt and movbe of the third level, which need no VEX.
    compilations.push_back({"integers", "-O2 -mlzcnt -mmovbe"});
    check_compiler_output(64, compilations);
}

TEST(tarvo_gcc_instructions, i386_with_sse2_and_with_the_second_level) {
    std::vector<compilation> compilations;
    for (const char *file : c_files)
        for (const char *flags : {"-m32 -msse2 -mfpmath=sse -O0", "-m32 -msse2 -mfpmath=sse -O2",
                                  "-m32 -msse2 -mfpmath=sse -O3", "-m32 -msse2 -O2 -fcf-protection"})
            compilations.push_back({file, flags});
    for (const char *flags : {"-m32 -march=x86-64-v2 -O0", "-m32 -march=x86-64-v2 -O2"})
        compilations.push_back({"v2", flags});
    check_compiler_output(32, compilations);
}

} // namespace
