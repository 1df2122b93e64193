// The assembler as a library: runs that follow one another or go on at once
// on two threads give the bytes of separate runs, errors that end a run come
// back from the entry, the entry writes no file, and an object format is a
// record that the core consults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "as.h"
#include "i386_as.h"

using namespace tarvo;

namespace {

// Two assemblies unlike in everything a run keeps: syntax, code size,
// format, frames, sections, symbols, listing and messages.
const char *const att_source = R"(
        .globl main
        .text
main:   .cfi_startproc
        pushl %ebp
        .cfi_def_cfa_offset 8
        movl %esp, %ebp
        movl table(,%eax,4), %ecx
        jne main
        call helper
        .space 200, 0x90
        jmp main
        popl %ebp
        ret
        .cfi_endproc
        .data
table:  .long main, helper, 3 + size
        .set size, . - table
        .section .rodata,"a"
        .asciz "text"
        .space 2, 0x1ff
)";

const char *const intel_source = R"(
        .intel_syntax noprefix
        .code16
start:  mov ax, WORD PTR [bx+si+4]
        add ax, 0x1234
        jmp short later
        .if LIMIT > 3
        mov cx, LIMIT
        .endif
later:  lea di, [bp-2]
        loop start
        .section .text$x,"xr"
        ret
        .space 0
)";

assembly_options att_options() {
    assembly_options options;
    options.output_format = "elf";
    options.listing = true;
    return options;
}

// The source switches itself to 16-bit code with .code16. The defsym of 7 makes .if LIMIT > 3
// true, so mov cx is assembled.
assembly_options intel_options() {
    assembly_options options;
    options.output_format = "coff";
    options.code_size = 32;
    options.march = "i686";
    options.defsyms = {{"LIMIT", 7}};
    return options;
}

// Joins the display texts in order, so a comparison checks both the messages and their order.
std::string messages_of(const assembly_result &r) {
    std::string text;
    for (const diagnostic &d : r.diagnostics)
        text += d.display;
    return text;
}

// Compares each output a run gives back (object bytes, listing, messages and error count) with
// those of the run made on its own.
void expect_same(const assembly_result &run, const assembly_result &alone) {
    EXPECT_EQ(run.object, alone.object);
    EXPECT_EQ(run.listing, alone.listing);
    EXPECT_EQ(messages_of(run), messages_of(alone));
    EXPECT_EQ(run.error_count, alone.error_count);
}

TEST(tarvo_library, the_two_assemblies_differ_and_report_their_own_lines) {
    assembly_result att = assemble("att.s", att_source, att_options());
    assembly_result intel = assemble("intel.s", intel_source, intel_options());
    ASSERT_FALSE(att.object.empty());
    ASSERT_FALSE(intel.object.empty());
    EXPECT_EQ(messages_of(att), "att.s:21: warning: fill value 0x1ff truncated to 0xff\n");
    EXPECT_EQ(messages_of(intel), "intel.s:14: warning: .space repeat count is zero, ignored\n");
    EXPECT_FALSE(att.listing.empty());
    // Only the AT&T options ask for a listing.
    EXPECT_TRUE(intel.listing.empty());
}

// Each run is checked against the first pair, so state left behind in the process by the other
// syntax or format would show up as a difference.
TEST(tarvo_library, runs_alternating_in_one_process_give_the_bytes_of_separate_runs) {
    assembly_result att = assemble("att.s", att_source, att_options());
    assembly_result intel = assemble("intel.s", intel_source, intel_options());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        expect_same(assemble("intel.s", intel_source, intel_options()), intel);
        expect_same(assemble("att.s", att_source, att_options()), att);
    }
}

TEST(tarvo_library, runs_on_two_threads_give_the_bytes_of_separate_runs) {
    const assembly_result att = assemble("att.s", att_source, att_options());
    const assembly_result intel = assemble("intel.s", intel_source, intel_options());
    // Each thread fills only its own vector, and both threads are joined before any result is
    // read, so the vectors need no lock.
    std::vector<assembly_result> att_runs(20), intel_runs(20);
    std::thread first([&] {
        for (assembly_result &r : att_runs)
            r = assemble("att.s", att_source, att_options());
    });
    std::thread second([&] {
        for (assembly_result &r : intel_runs)
            r = assemble("intel.s", intel_source, intel_options());
    });
    first.join();
    second.join();
    for (const assembly_result &r : att_runs)
        expect_same(r, att);
    for (const assembly_result &r : intel_runs)
        expect_same(r, intel);
}

TEST(tarvo_library, errors_that_end_a_run_come_back_from_the_entry) {
    // A null display means only the diagnostic kind is checked, not the exact text.
    struct {
        const char *source;
        assembly_options options;
        diagnostic_kind kind;
        const char *display;
    } cases[] = {
        {"nop\n", [] { assembly_options o; o.march = "i386+nothing"; return o; }(), DIAGNOSTIC_FATAL,
         "fatal error: invalid -march= option: 'i386+nothing'\n"},
        {"nop\n", [] { assembly_options o; o.output_format = "pe"; o.program_name = "embedder"; return o; }(),
         DIAGNOSTIC_DRIVER, "embedder: error: unsupported format 'pe' specified\n\n"},
        {".long a - ext\na:\n", {}, DIAGNOSTIC_INTERNAL, nullptr},
        {".intel_syntax noprefix\njmp short ext\n", [] { assembly_options o; o.output_format = "coff"; return o; }(),
         DIAGNOSTIC_FATAL, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<diagnostic> told;
        source_input input{"x.s", c.source};
        // Assembles from a span of one in-memory input, with a handler that records each
        // diagnostic as it is told.
        assembly_result r =
            assemble(std::span(&input, 1), c.options, [&](const diagnostic &d) { told.push_back(d); });
        EXPECT_TRUE(r.stopped);
        EXPECT_FALSE(r.ok());
        // A stopped run gives back no object bytes and ends with the diagnostic that stopped it.
        EXPECT_TRUE(r.object.empty());
        ASSERT_FALSE(r.diagnostics.empty());
        EXPECT_EQ(r.diagnostics.back().kind, c.kind);
        if (c.display) {
            EXPECT_EQ(r.diagnostics.back().display, c.display);
        }
        // The handler was told every message, in order.
        ASSERT_EQ(told.size(), r.diagnostics.size());
        for (size_t k = 0; k < told.size(); ++k)
            EXPECT_EQ(told[k].display, r.diagnostics[k].display);
    }
    // The process goes on: a later run is whole.
    EXPECT_TRUE(assemble("x.s", "nop\n").ok());
}

TEST(tarvo_library, the_entry_writes_no_file_and_reads_inputs_and_includes) {
    // The process id keeps the directory apart from other test processes. inc/ is resolved against
    // the working directory, which is changed only for the call and restored at once.
    auto dir = std::filesystem::temp_directory_path() / ("tarvo_library_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "inc");
    std::ofstream(dir / "inc" / "part.s") << ".byte 2\n";
    std::ofstream(dir / "main.s") << ".byte 1\n.include \"part.s\"\n";
    auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    assembly_options options;
    options.include_dirs = {"inc/"};
    options.listing = true;
    // The missing text makes the entry read main.s from disk; text.s is never on disk, and its
    // text is given in memory.
    const source_input inputs[] = {{"main.s", std::nullopt}, {"text.s", ".byte 3\n"}};
    assembly_result r = assemble(inputs, options);
    std::filesystem::current_path(saved);
    EXPECT_TRUE(r.ok()) << messages_of(r);
    int files = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 2); // no object, no listing
    // The directory is removed before the object is checked, so a failing assertion below leaves
    // no files behind.
    std::filesystem::remove_all(dir);
    // a.out: the 32-byte header, then the text of both inputs in order.
    ASSERT_GE(r.object.size(), 35u);
    // The default options give a.out: after the 32-byte header come .byte 1 from main.s, 2 from
    // the included part.s and 3 from text.s.
    EXPECT_EQ(std::vector<uint8_t>(r.object.begin() + 32, r.object.begin() + 35), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_NE(r.listing.find("00001    01"), std::string::npos) << r.listing;
}

// A format is a record: one whose relocations carry their addends leaves
// the fields of relocated values 0 and keeps the addends in the fix-ups.
std::vector<std::pair<uint32_t, int32_t>> seen_relocations; // offset, addend; filled by the writer below

// Records the place and addend of each fix-up left unresolved, and checks that the first byte of
// its field is 0. It then copies only the first frag of .text, up to the section size, as the
// object bytes.
void recording_write(assembly &as) {
    for (section *sec = as.sections.first; sec; sec = sec->next)
        for (const fixup *fx = section_fixups(sec); fx; fx = fx->next)
            if (!fx->done) {
                seen_relocations.push_back({fx->frag->address + fx->where, fx->add_number});
                EXPECT_EQ(fx->frag->buf[fx->where], 0);
            }
    const frag *text = section_frags(as.sections.text_section);
    as.object.bytes.assign(text->buf, text->buf + section_size(as, as.sections.text_section));
    as.object.made = true;
}

TEST(tarvo_library, a_format_with_addends_in_its_relocations_keeps_the_fields_zero) {
    // Copies the ELF record and changes only its name, writer and addend flag, so the core's
    // handling of addends is all that differs.
    object_format with_addends = elf_format;
    with_addends.name = "test";
    with_addends.write = recording_write;
    with_addends.relocation_addends = true;
    assembly as;
    as.format = &with_addends;
    // call is E8 with its 4-byte field at offset 1, and movl ext+5 to %eax is A1 with its field at
    // 6. jmp local resolves to EB FE, so its fix-up is done and not recorded.
    const source_input input{"x.s", "call ext + 8\nmovl ext + 5, %eax\nlocal: jmp local\n"};
    seen_relocations.clear();
    // assembly_run is called directly on an assembly whose format was set beforehand.
    EXPECT_NO_THROW(assembly_run(as, std::span(&input, 1)));
    EXPECT_EQ(as.messages.error_count, 0);
    // call: the addend measured from the field (8 - 4); movl: the offset itself.
    EXPECT_EQ(seen_relocations, (std::vector<std::pair<uint32_t, int32_t>>{{1, 4}, {6, 5}}));
    EXPECT_EQ(as.object.bytes, (std::vector<uint8_t>{0xE8, 0, 0, 0, 0, 0xA1, 0, 0, 0, 0, 0xEB, 0xFE}));
}

} // namespace
