// Small Linux programs (link_programs/*.case): every input x.s is assembled
// in-process into the ELF object x.o, then the case's shell checks the
// objects, links them (i386 with ld, run in the CPU emulator; x86-64 with
// gcc, run natively) and runs the program; its output must be the case's. The files keep the end-to-end
// case layout ("=== case", "=== input NAME", "=== shell", "=== stdout").
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tarvo.h"

namespace {

namespace fs = std::filesystem;

// One case of a .case file. The inputs keep their file order. Each content line is appended with a
// trailing newline, so a stdout section holding the single line "hi" expects "hi\n", and an empty
// section expects "".
struct link_case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> inputs; // file name, contents
    std::string shell;
    std::string expected_stdout;
};

// A line starting with "=== " opens a section: its second word is the kind and its third the name.
// Any other line goes to the open section, if there is one. An unreadable file gives no lines and
// so no cases, which run_cases asserts against.
std::vector<link_case> read_cases(const std::string &file) {
    std::ifstream in(fs::path(LINK_PROGRAMS_DIR) / file);
    std::vector<link_case> cases;
    std::string *section = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("=== ", 0) == 0) {
            std::istringstream words(line.substr(4));
            std::string kind, name;
            words >> kind >> name;
            // Reset before matching, so that an unknown header stops collection instead of feeding
            // the previous section.
            section = nullptr;
            if (kind == "case") {
                cases.push_back({name, {}, {}, {}});
            } else if (!cases.empty() && kind == "input") {
                cases.back().inputs.push_back({name, {}});
                section = &cases.back().inputs.back().second;
            } else if (!cases.empty() && kind == "shell") {
                section = &cases.back().shell;
            } else if (!cases.empty() && kind == "stdout") {
                section = &cases.back().expected_stdout;
            } else {
                // Any section other than "case" that comes before the first case also lands here,
                // because of the !cases.empty() checks.
                ADD_FAILURE() << file << ": unknown section " << line;
            }
            continue;
        }
        if (section)
            *section += line + "\n";
    }
    return cases;
}

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// code_size goes straight into the assembly options: 0 unless given, 64 for the x86-64 cases. The
// same options serve every input of every case in the file.
void run_cases(const std::string &file, int code_size = 0) {
    std::vector<link_case> cases = read_cases(file);
    ASSERT_FALSE(cases.empty()) << file;
    tarvo::assembly_options options;
    options.output_format = "elf";
    options.code_size = code_size;
    options.program_name = "tarvo";
    for (const link_case &c : cases) {
        SCOPED_TRACE(file + ": " + c.name);
        // The process id and the case name keep directories apart across concurrent test processes
        // and across cases.
        fs::path dir = fs::temp_directory_path() / ("tarvo_link_" + std::to_string(::getpid()) + "_" + c.name);
        fs::create_directories(dir);
        for (const auto &[name, contents] : c.inputs) {
            std::ofstream(dir / name, std::ios::binary) << contents;
            // Inputs that are not .s are only written out, for the shell to use.
            if (fs::path(name).extension() != ".s")
                continue;
            tarvo::assembly_result r = tarvo::assemble(name, contents, options);
            std::string messages;
            for (const tarvo::diagnostic &d : r.diagnostics)
                messages += d.display;
            EXPECT_TRUE(r.ok()) << messages;
            // Demanding no text at all makes a warning fail the case as well as an error.
            EXPECT_EQ(messages, "");
            std::ofstream(dir / fs::path(name).replace_extension(".o"), std::ios::binary)
                .write(reinterpret_cast<const char *>(r.object.data()), std::streamsize(r.object.size()));
        }
        std::ofstream(dir / "case.sh") << c.shell;
        // TOOLCHAIN_BIN_DIR is spliced in as a string literal. The script sees it as $BIN and runs
        // in the case directory, with both output streams captured to files there.
        std::string command = "cd '" + dir.string() + "' && BIN='" TOOLCHAIN_BIN_DIR
                              "' /bin/sh case.sh >stdout.txt 2>stderr.txt";
        int status = std::system(command.c_str());
        EXPECT_EQ(status, 0);
        EXPECT_EQ(read_file(dir / "stdout.txt"), c.expected_stdout);
        EXPECT_EQ(read_file(dir / "stderr.txt"), "");
        // EXPECT checks do not return, so the directory is removed after a failed comparison too.
        fs::remove_all(dir);
    }
}

TEST(tarvo_link, data_programs) {
    run_cases("data_programs.case");
}

TEST(tarvo_link, instruction_programs) {
    run_cases("instruction_programs.case");
}

TEST(tarvo_link, i386_programs) {
    run_cases("i386_programs.case");
}

TEST(tarvo_link, x86_64_programs) {
    run_cases("x86_64_programs.case", 64);
}

} // namespace
