// The i386 back end's vocabulary and constant tables: operand type bits (OT_),
// opcode modifier bits (OM_), CPU flags (CPU_), the instruction templates, the
// registers, and the CPU and extension names accepted by -march.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvo {

// ---- Operand types: what an operand is, or what a template operand accepts.
inline constexpr uint64_t OT_REG = 1ull << 0;            // general register (size in bits 26-30)
inline constexpr uint64_t OT_SREG2 = 1ull << 1;          // es, cs, ss, ds
inline constexpr uint64_t OT_SREG3 = 1ull << 2;          // fs, gs
inline constexpr uint64_t OT_CONTROL = 1ull << 3;        // cr0-cr7
inline constexpr uint64_t OT_TEST = 1ull << 4;           // tr0-tr7
inline constexpr uint64_t OT_DEBUG = 1ull << 5;          // db0-db7, dr0-dr7
inline constexpr uint64_t OT_FLOAT_REG = 1ull << 6;      // st(i)
inline constexpr uint64_t OT_FLOAT_ACC = 1ull << 7;      // st, st(0)
inline constexpr uint64_t OT_ACC = 1ull << 8;            // al, ax, eax, rax
inline constexpr uint64_t OT_PORT_DX = 1ull << 9;        // dx as I/O port
inline constexpr uint64_t OT_SHIFT_COUNT = 1ull << 10;   // cl as shift count
inline constexpr uint64_t OT_JUMP_ABSOLUTE = 1ull << 11; // `*` operand of indirect jumps and calls
inline constexpr uint64_t OT_REG_REX = 1ull << 12;       // number needs a REX extension bit
inline constexpr uint64_t OT_REG_REX64 = 1ull << 13;     // usable only with a REX prefix (spl ..., rip)
inline constexpr uint64_t OT_REG_XMM = 1ull << 14;       // SSE register
inline constexpr uint64_t OT_IMM8 = 1ull << 15;
inline constexpr uint64_t OT_IMM8S = 1ull << 16;
inline constexpr uint64_t OT_IMM16 = 1ull << 17;
inline constexpr uint64_t OT_IMM32 = 1ull << 18;
inline constexpr uint64_t OT_IMM32S = 1ull << 19;
inline constexpr uint64_t OT_IMM64 = 1ull << 20;
inline constexpr uint64_t OT_DISP8 = 1ull << 21;
inline constexpr uint64_t OT_DISP16 = 1ull << 22;
inline constexpr uint64_t OT_DISP32 = 1ull << 23;
inline constexpr uint64_t OT_DISP32S = 1ull << 24;
inline constexpr uint64_t OT_DISP64 = 1ull << 25;
inline constexpr uint64_t OT_BYTE = 1ull << 26;
inline constexpr uint64_t OT_WORD = 1ull << 27;
inline constexpr uint64_t OT_DWORD = 1ull << 28;
inline constexpr uint64_t OT_FWORD = 1ull << 29;
inline constexpr uint64_t OT_QWORD = 1ull << 30;
inline constexpr uint64_t OT_TBYTE = 1ull << 31;
inline constexpr uint64_t OT_XMMWORD = 1ull << 32;
inline constexpr uint64_t OT_BASE_INDEX = 1ull << 33;    // memory with base and/or index register
inline constexpr uint64_t OT_REG_MEM = 1ull << 34;       // register encoded in ModRM r/m, no memory form
inline constexpr uint64_t OT_REG_XMM0 = 1ull << 35;      // %xmm0, the implicit operand of the SSE4.1 blends

// Unions used by matching and encoding.
inline constexpr uint64_t OT_IMM_ANY = OT_IMM8 | OT_IMM8S | OT_IMM16 | OT_IMM32 | OT_IMM32S | OT_IMM64;
inline constexpr uint64_t OT_DISP_ANY = OT_DISP8 | OT_DISP16 | OT_DISP32 | OT_DISP32S | OT_DISP64;
inline constexpr uint64_t OT_SIZE_ANY =
    OT_BYTE | OT_WORD | OT_DWORD | OT_FWORD | OT_QWORD | OT_TBYTE | OT_XMMWORD;

// Groups tested with operand_type_check.
enum operand_group { OPERAND_REGISTER, OPERAND_IMMEDIATE, OPERAND_DISPLACEMENT, OPERAND_ANY_MEMORY };
inline constexpr uint64_t OT_GROUP_REGISTER =
    OT_REG | OT_SREG2 | OT_SREG3 | OT_CONTROL | OT_TEST | OT_DEBUG | OT_REG_XMM;
inline constexpr uint64_t OT_GROUP_ANY_MEMORY = OT_DISP_ANY | OT_BASE_INDEX | OT_REG_MEM;

// ---- Opcode modifiers: how a template is encoded and which suffixes it takes.
inline constexpr uint32_t OM_W = 1u << 0;                    // width bit (bit 0, or bit 3 of short forms)
inline constexpr uint32_t OM_D = 1u << 1;                    // operands may match reversed (direction bit)
inline constexpr uint32_t OM_MODRM = 1u << 2;
inline constexpr uint32_t OM_SHORT_FORM = 1u << 3;           // register number added to the opcode
inline constexpr uint32_t OM_SEG_SHORT_FORM = 1u << 4;       // segment register in opcode bits 3-5
inline constexpr uint32_t OM_REG_DUPLICATE = 1u << 5;        // the one register operand is used twice
inline constexpr uint32_t OM_JUMP = 1u << 6;                 // relaxable short/near jump
inline constexpr uint32_t OM_JUMP_DWORD = 1u << 7;           // call with full displacement
inline constexpr uint32_t OM_JUMP_INTERSEGMENT = 1u << 8;    // far jump/call with immediates
inline constexpr uint32_t OM_JUMP_BYTE = 1u << 9;            // jcxz and loop families
inline constexpr uint32_t OM_FLOAT_R = 1u << 10;             // x87 reverse bit on swapped operands
inline constexpr uint32_t OM_FLOAT_MF = 1u << 11;            // x87 memory format chosen by suffix
inline constexpr uint32_t OM_FWAIT = 1u << 12;               // 0x9B emitted first
inline constexpr uint32_t OM_IGNORE_SIZE = 1u << 13;         // suffix is no operand size
inline constexpr uint32_t OM_DEFAULT_SIZE = 1u << 14;        // stack size follows the code mode
inline constexpr uint32_t OM_SIZE16 = 1u << 15;
inline constexpr uint32_t OM_SIZE32 = 1u << 16;
inline constexpr uint32_t OM_SIZE64 = 1u << 17;
inline constexpr uint32_t OM_IS_PREFIX = 1u << 18;           // data16, rep, cs, rex.w ...
inline constexpr uint32_t OM_IS_STRING = 1u << 19;
inline constexpr uint32_t OM_NO_B = 1u << 20;
inline constexpr uint32_t OM_NO_W = 1u << 21;
inline constexpr uint32_t OM_NO_L = 1u << 22;
inline constexpr uint32_t OM_NO_S = 1u << 23;
inline constexpr uint32_t OM_NO_Q = 1u << 24;
inline constexpr uint32_t OM_NO_X = 1u << 25;                // extended size (far pointer, 80 bits)
inline constexpr uint32_t OM_NO_REX_W = 1u << 26;            // 64-bit size without REX.W
inline constexpr uint32_t OM_IMM_EXT = 1u << 27;             // extension opcode as trailing byte
inline constexpr uint32_t OM_TO_L = 1u << 28;                // Intel: q with 32-bit register becomes l
inline constexpr uint32_t OM_TO_Q = 1u << 29;                // Intel: l with 64-bit register becomes q

// ---- CPU flags: template requirements, -march table entries, current flags.
inline constexpr uint32_t CPU_186 = 0x1;
inline constexpr uint32_t CPU_286 = 0x2;
inline constexpr uint32_t CPU_386 = 0x4;
inline constexpr uint32_t CPU_486 = 0x8;
inline constexpr uint32_t CPU_686 = 0x20;
inline constexpr uint32_t CPU_8087 = 0x40;
inline constexpr uint32_t CPU_287 = 0x80;
inline constexpr uint32_t CPU_387 = 0x100;
inline constexpr uint32_t CPU_687 = 0x200;
inline constexpr uint32_t CPU_CMOV = 0x400;
inline constexpr uint32_t CPU_FXSR = 0x800;
inline constexpr uint32_t CPU_SSE = 0x1000;     // SSE and SSE2
inline constexpr uint32_t CPU_SSE3 = 0x2000;
inline constexpr uint32_t CPU_SYSCALL = 0x4000;
inline constexpr uint32_t CPU_LONG_MODE = 0x8000;
inline constexpr uint32_t CPU_NO64 = 0x10000; // template: not in 64-bit mode; current: mode is not 64
inline constexpr uint32_t CPU_64 = 0x20000;   // template: only in 64-bit mode; current: mode is 64
inline constexpr uint32_t CPU_SSSE3 = 0x40000;
inline constexpr uint32_t CPU_SSE4_1 = 0x80000;
inline constexpr uint32_t CPU_SSE4_2 = 0x100000; // with crc32 and pcmpgtq
inline constexpr uint32_t CPU_POPCNT = 0x200000;
inline constexpr uint32_t CPU_CX16 = 0x400000;   // cmpxchg16b
inline constexpr uint32_t CPU_RDTSCP = 0x800000;
inline constexpr uint32_t CPU_CET = 0x1000000;   // shadow-stack instructions (endbr is a hint of every P6)
inline constexpr uint32_t CPU_LZCNT = 0x2000000;
inline constexpr uint32_t CPU_BMI = 0x4000000;   // tzcnt
inline constexpr uint32_t CPU_MOVBE = 0x8000000;
inline constexpr uint32_t CPU_ALL = 0xFFFFFFF;   // the current flags before any -march

inline constexpr uint32_t EXTENSION_NONE = 0xFFFF;

// One row of the template table. Templates of one mnemonic are consecutive and
// are tried in table order.
struct instruction_template {
    const char *name;          // the mnemonic; empty in the row that ends the table
    uint32_t base_opcode;      // 1-4 bytes, most significant emitted first (0x660F3A0F, 0xF30F58, 0x0F20, 0x8C)
    uint32_t extension_opcode; // ModRM reg field (or IMM_EXT byte); EXTENSION_NONE
    uint32_t operand_count;    // 0 to 3
    uint32_t cpu_flags;        // CPU_ requirements, any one bit suffices; 0 = any CPU
    uint32_t opcode_modifier;  // OM_ bits
    uint64_t operand_types[3]; // accepted OT_ set per operand, AT&T order (source first)
};

struct reg_entry {
    const char *name; // lower-case name as written after `%`
    uint64_t type;    // OT_ bits
    int32_t number;   // 3-bit encoding number; -1 for flat and rip
};

struct cpu_arch_entry {
    const char *name;
    uint32_t flags;
};

// The tables. Each array ends with a row whose name is empty (not counted in the span).
extern const instruction_template i386_templates[];
extern const std::span<const instruction_template> i386_template_rows;
extern const reg_entry i386_registers[];
extern const std::span<const reg_entry> i386_register_rows;
extern const reg_entry i386_bad_register; // "<bad>": recognised but not usable here

extern const std::span<const cpu_arch_entry> cpu_arch_table;                // -march=CPU
extern const std::span<const cpu_arch_entry> cpu_extension_table;           // +EXT adds
extern const std::span<const cpu_arch_entry> cpu_negative_extension_table;  // +noEXT removes

} // namespace tarvo
