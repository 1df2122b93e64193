// The instruction encoding tables (i386_encodings/code16.txt ... code64.txt
// in AT&T syntax, intel16.txt ... intel64.txt in Intel syntax): every line
// must assemble to its bytes, objdump must decode the output with an
// instruction starting at every line, and together the AT&T tables must name
// every mnemonic of the template table.

#include "i386_tables.h"
#include "object_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The tables are found next to this source file through __FILE__, so the test does not depend on
// the working directory.
const std::filesystem::path table_dir = std::filesystem::path(__FILE__).parent_path() / "i386_encodings";

// One table row: line_number counts every line of the file, skipped ones included, so failure
// traces point at the right line; bytes holds the expected encoding.
struct table_line {
    int line_number;
    std::string source;
    std::vector<uint8_t> bytes;
};

// Strips blanks only, not tabs; an all-blank string becomes empty.
std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(' ');
    size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// A missing file yields no rows, which the size assertion in check_table then reports.
std::vector<table_line> read_table(const std::string &name) {
    std::ifstream in(table_dir / (name + ".txt"));
    std::vector<table_line> lines;
    std::string text;
    // The number advances for every line read, blank and comment lines included.
    for (int number = 1; std::getline(in, text); number++) {
        if (text.empty() || text[0] == '#')
            continue;
        // A row is "source | hex bytes", optionally followed by "  # note"; the note is searched
        // for only after the bar, so a '#' in the source is never mistaken for it.
        size_t bar = text.find(" | ");
        size_t note = text.find("  # ", bar);
        table_line line{number, trim(text.substr(0, bar)), {}};
        // The byte text runs from just after the bar up to the note, or to the end of the row when
        // there is no note.
        std::istringstream hex(text.substr(bar + 3, note == std::string::npos ? std::string::npos : note - bar - 3));
        unsigned byte;
        // Reads hex numbers until the first token that is not one; each value is cut to a byte.
        while (hex >> std::hex >> byte)
            line.bytes.push_back(uint8_t(byte));
        lines.push_back(line);
    }
    return lines;
}

// Formats each byte as two lowercase hex digits and a blank; four chars hold that plus the
// terminating NUL.
std::string hex(const uint8_t *p, size_t n) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(buf, sizeof buf, "%02x ", p[i]);
        out += buf;
    }
    return out;
}

// All rows go into one source, so each row's bytes start at the sum of the lengths before it; the
// .code directive comes first and Intel syntax is switched on before any row.
std::vector<uint8_t> assemble_table(int mode, bool intel, const std::vector<table_line> &lines) {
    std::string source = ".code" + std::to_string(mode) + "\n";
    if (intel)
        source += ".intel_syntax noprefix\n";
    for (const table_line &l : lines)
        source += l.source + "\n";
    tarvo_test::run_result r = tarvo_test::assemble(source);
    EXPECT_EQ(r.status, 0) << r.errors;
    // An empty result makes check_table stop at its non-empty assertion.
    if (r.status != 0)
        return {};
    return tarvo_test::read_aout(r.object).text;
}

// Offsets at which objdump starts an instruction; every "(bad)" is reported.
std::set<size_t> objdump_starts(const std::vector<uint8_t> &text, int mode, std::vector<std::string> *bad) {
    // The file name carries the process id so test processes running side by side do not overwrite
    // each other's bytes.
    auto file = std::filesystem::temp_directory_path() / ("tarvo_i386_text_" + std::to_string(::getpid()));
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(text.data()), long(text.size()));
    const char *machine = mode == 16 ? "i8086" : mode == 32 ? "i386" : "i386:x86-64";
    // -D with -b binary disassembles the raw bytes as they are; the path is quoted in case it
    // holds blanks.
    std::string command = "objdump -D -b binary -m " + std::string(machine) + " '" + file.string() + "'";
    std::set<size_t> starts;
    FILE *pipe = popen(command.c_str(), "r");
    std::array<char, 512> buffer;
    // If popen fails the loop never runs, starts stays empty and every start check below fails.
    while (pipe && std::fgets(buffer.data(), int(buffer.size()), pipe)) {
        std::string row = buffer.data();
        // Only rows holding "offset:\t" are disassembly rows; headers and blank lines are skipped.
        size_t colon = row.find(":\t");
        if (colon == std::string::npos)
            continue;
        // "  offset:\tbytes\tmnemonic ..."; continuation rows have no mnemonic.
        size_t tab = row.find('\t', colon + 2);
        if (tab == std::string::npos)
            continue;
        // The offset before the colon is read as hex.
        starts.insert(std::stoul(row.substr(0, colon), nullptr, 16));
        if (row.find("(bad)") != std::string::npos)
            bad->push_back(row);
    }
    if (pipe)
        pclose(pipe);
    std::filesystem::remove(file);
    return starts;
}

// `name` is "code" (AT&T syntax) or "intel", followed by the mode.
void check_table(const std::string &syntax, int mode) {
    std::string name = syntax + std::to_string(mode);
    std::vector<table_line> lines = read_table(name);
    // More than 1000 rows guards against a missing or truncated table passing with nothing to
    // check.
    ASSERT_GT(lines.size(), 1000u);
    std::vector<uint8_t> text = assemble_table(mode, syntax == "intel", lines);
    ASSERT_FALSE(text.empty());
    std::vector<std::string> bad;
    std::set<size_t> starts = objdump_starts(text, mode, &bad);
    // All undecodable rows are counted and the first one is shown.
    EXPECT_TRUE(bad.empty()) << bad.size() << " undecodable, first: " << (bad.empty() ? "" : bad[0]);
    size_t offset = 0;
    int mismatches = 0;
    for (const table_line &l : lines) {
        SCOPED_TRACE(name + ".txt:" + std::to_string(l.line_number) + ": " + l.source);
        // Stops before the slice below would read past the assembled text.
        ASSERT_LE(offset + l.bytes.size(), text.size());
        if (std::vector<uint8_t>(text.begin() + long(offset), text.begin() + long(offset + l.bytes.size())) != l.bytes) {
            ADD_FAILURE() << "expected " << hex(l.bytes.data(), l.bytes.size()) << "got "
                          << hex(text.data() + offset, l.bytes.size());
            // Later offsets are meaningless once the lengths differ.
            if (++mismatches == 1)
                return;
        }
        // A row's offset must also be an instruction start for objdump, so the assembler and the
        // decoder agree on every length.
        EXPECT_TRUE(starts.count(offset)) << "objdump does not start an instruction here";
        offset += l.bytes.size();
    }
    // Every assembled byte must belong to some row, with none left over at the end.
    EXPECT_EQ(offset, text.size());
}

TEST(tarvo_i386_encoding, code16) {
    check_table("code", 16);
}

TEST(tarvo_i386_encoding, code32) {
    check_table("code", 32);
}

TEST(tarvo_i386_encoding, code64) {
    check_table("code", 64);
}

TEST(tarvo_i386_encoding, intel16) {
    check_table("intel", 16);
}

TEST(tarvo_i386_encoding, intel32) {
    check_table("intel", 32);
}

TEST(tarvo_i386_encoding, intel64) {
    check_table("intel", 64);
}

// Every mnemonic of the template table appears in some line, either as
// written or followed by one suffix letter.
TEST(tarvo_i386_encoding, every_mnemonic_is_covered) {
    // Mnemonics are gathered from the AT&T tables of all three modes.
    std::set<std::string> words;
    for (int mode : {16, 32, 64})
        for (const table_line &l : read_table("code" + std::to_string(mode))) {
            std::istringstream in(l.source);
            std::string word;
            // Leading words up to the first operand (holding %, $, a parenthesis or a comma) or a
            // directive starting with '.' count as mnemonics, so a prefix and its instruction both
            // enter; each word also enters without its last letter, so "movl" covers "mov".
            while (in >> word && word.find_first_of("%$(,") == std::string::npos && word[0] != '.') {
                words.insert(word);
                words.insert(word.substr(0, word.size() - 1));
            }
        }
    std::set<std::string> missing;
    // The set keeps each missing mnemonic once, even when it has several templates.
    for (const tarvo::instruction_template &t : tarvo::i386_template_rows)
        if (!words.count(t.name))
            missing.insert(t.name);
    std::string list;
    for (const std::string &m : missing)
        list += m + " ";
    EXPECT_TRUE(missing.empty()) << list;
}

} // namespace

namespace {

// Returns empty on failure, which then also fails the byte comparison.
std::vector<uint8_t> text_of(const std::string &source, const std::string &arguments) {
    tarvo_test::run_result r = tarvo_test::assemble(source, arguments);
    EXPECT_EQ(r.status, 0) << r.errors;
    return r.status == 0 ? tarvo_test::read_aout(r.object).text : std::vector<uint8_t>{};
}

TEST(tarvo_i386_encoding, code_mode_options_and_defaults) {
    const std::string source = "movl %eax, %ebx\npush $1\n";
    // With no option the result matches --32 and --64 here: 0x89 0xC3 for the move and 0x6A 0x01
    // for the pushed byte immediate.
    EXPECT_EQ(text_of(source, ""), (std::vector<uint8_t>{0x89, 0xC3, 0x6A, 0x01}));
    EXPECT_EQ(text_of(source, "--32"), (std::vector<uint8_t>{0x89, 0xC3, 0x6A, 0x01}));
    // In 16-bit mode the 32-bit move needs the 0x66 prefix.
    EXPECT_EQ(text_of(source, "--16"), (std::vector<uint8_t>{0x66, 0x89, 0xC3, 0x6A, 0x01}));
    EXPECT_EQ(text_of(source, "--64"), (std::vector<uint8_t>{0x89, 0xC3, 0x6A, 0x01}));
    EXPECT_EQ(text_of("movw %ax, %bx\n", "-march=i286"), (std::vector<uint8_t>{0x89, 0xC3}));
    // The 64-bit register move adds 0x48 in front of the same two bytes.
    EXPECT_EQ(text_of("mov %rax, %rbx\n", "-march=generic64 --64"), (std::vector<uint8_t>{0x48, 0x89, 0xC3}));
    // .code16 and .code32 switch modes within one source, so only the first move gets the prefix.
    EXPECT_EQ(text_of(".code16\nmovl %eax, %ebx\n.code32\nmovl %eax, %ebx\n", ""),
              (std::vector<uint8_t>{0x66, 0x89, 0xC3, 0x89, 0xC3}));
}

} // namespace
