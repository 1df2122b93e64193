// The i386 back end's settings for one run, held by the run record: set
// from the options when the run starts and changed by the `.code16`,
// `.code32`, `.code64` and syntax pseudo-ops.
#pragma once

#include <string>

#include "i386_tables.h"

namespace tarvo {

struct machine_settings {
    int code_mode = 0;               // 16, 32 or 64; 0 until chosen
    uint32_t cpu_flags = CPU_ALL;    // current CPU_ flags; bits 16-17 follow the code mode
    std::string arch_name;           // CPU of the last -march; empty: messages say "ALL"
    std::string extension_text;      // ".ext" for each extension given with -march
    bool intel_syntax = false;       // .intel_syntax or -msyntax=intel
    bool naked_registers = false;    // registers may be written without `%`
};

} // namespace tarvo
