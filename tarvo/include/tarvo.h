// tarvo as a library: assemble sources with given options into an object
// file in memory and the list of messages. A run touches no global state,
// writes no file and never ends the process; runs may follow one another
// and independent runs may go on at once on different threads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// A --defsym: `name` is an absolute symbol of `value`.
struct defsym_option {
    std::string name;
    uint32_t value = 0;
};

// What a run is asked to do: the options of the command line, without its
// file names.
struct assembly_options {
    std::string output_format = "a.out";   // "a.out", "coff" or "elf", in any case (--oformat)
    std::vector<std::string> include_dirs; // where `.include` looks after the name itself (-I), in order
    std::vector<defsym_option> defsyms;    // --defsym, in command-line order: the first of a name wins
    bool no_pseudo_dot = false;            // pseudo-ops may be written without their dot
    bool listing = false;                  // make a listing (-a)
    int code_size = 0;                     // 16, 32 or 64 (--16, --32, --64); 0: 32, or 16 before the 386
    std::string march;                     // CPU[+EXTENSION...] as -march= takes it; empty: every CPU
    std::string syntax;                    // "att" or "intel" as -msyntax= takes it; empty: AT&T
    std::string program_name;              // begins messages about options and inputs ("tarvo: "); empty: none
};

// One source of a run.
struct source_input {
    std::string name;                // named in messages; read as a file when `text` is absent ("-": standard input)
    std::optional<std::string> text; // the source itself
};

enum diagnostic_kind : uint32_t {
    DIAGNOSTIC_WARNING,  // changes nothing in the outcome
    DIAGNOSTIC_ERROR,    // counted; the run goes on and fails at its end
    DIAGNOSTIC_FATAL,    // ends the run at once
    DIAGNOSTIC_INTERNAL, // an impossible case met; ends the run at once
    DIAGNOSTIC_DRIVER,   // the options or inputs cannot be used; ends the run, the program's files are left alone
};

struct diagnostic {
    diagnostic_kind kind = DIAGNOSTIC_ERROR;
    std::string file;    // source file; empty: none
    uint32_t line = 0;   // source line; 0: none
    std::string text;    // the message itself ("unknown pseudo-op '.foo'")
    std::string display; // the whole message as the program prints it, ending in a newline
};

// One write of the object into its file as the program makes it: a.out and
// COFF leave room for their header and come back for it, ELF writes front to
// back. A failed write, or a failed seek before it, reports its own text.
struct object_write {
    uint32_t offset = 0;              // where in `object` (and in the file) the write starts
    uint32_t size = 0;                // bytes written
    const char *failure = nullptr;    // message of a failed write; %s stands for `argument`
    std::string argument;             // what %s stands for; empty: the object file's name
    const char *seek_failure = nullptr; // message of a failed seek to `offset`
};

struct assembly_result {
    std::vector<uint8_t> object;             // the object file; empty when the run stopped or the writer refused
    std::vector<object_write> object_writes; // how the program writes `object` into its file
    std::string listing;                     // with options.listing, unless the run stopped
    std::vector<std::string> dependencies;   // files `.include` and `.incbin` read, in order, as they were opened
    std::vector<diagnostic> diagnostics;     // every message, in source order (see assemble)
    int32_t error_count = 0;                 // DIAGNOSTIC_ERROR messages among them
    bool stopped = false;                    // a fatal, internal or driver error (the last message) ended the run
    bool ok() const { return error_count == 0 && !stopped; }
};

// Told of every message as it is raised, before the run goes on: those
// found at layout (a value too large for its field) come after the
// statements of every input, where the result's list puts them in source
// order, after the messages raised while their statement was read.
using message_handler = std::function<void(const diagnostic &)>;

// Assembles the inputs in order, as one object: a symbol or section of one
// input is seen by the inputs after it.
assembly_result assemble(std::span<const source_input> inputs, const assembly_options &options,
                         const message_handler &on_message = {});
// Assembles one source text; `name` is the file name its messages give.
assembly_result assemble(std::string_view name, std::string_view text, const assembly_options &options = {});

// The tarvo program: the command line, a run, then the object and listing
// files and the exit status.
int tarvo_main(int argc, char **argv);

} // namespace tarvo
