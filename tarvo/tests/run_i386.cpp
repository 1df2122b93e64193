// Test tool: runs a statically linked i386 Linux program under the CPU
// emulator (this machine cannot run 32-bit programs itself). It loads the
// PT_LOAD segments, gives the program a stack, and serves the system calls
// the test programs use through int $0x80: exit (1) and write (4).
// Usage: run_i386 PROGRAM; the exit status is the program's.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unicorn/unicorn.h>
#include <unistd.h>
#include <vector>

namespace {

uint32_t u32(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t u16(const std::vector<uint8_t> &b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

// exited tells main whether the run ended through the handler. It is set for exit and for an
// unexpected interrupt.
struct run_state {
    bool exited = false;
    int status = 0;
};

// Follows the i386 Linux convention: the call number is in eax and the arguments in ebx, ecx and
// edx. The result goes back in eax, with errors as negative values.
void on_interrupt(uc_engine *uc, uint32_t number, void *data) {
    auto *state = static_cast<run_state *>(data);
    uint32_t eax, ebx, ecx, edx;
    uc_reg_read(uc, UC_X86_REG_EAX, &eax);
    uc_reg_read(uc, UC_X86_REG_EBX, &ebx);
    uc_reg_read(uc, UC_X86_REG_ECX, &ecx);
    uc_reg_read(uc, UC_X86_REG_EDX, &edx);
    // Any interrupt other than 0x80 ends the run with status 99.
    if (number != 0x80) {
        std::fprintf(stderr, "run_i386: interrupt %u\n", number);
        state->exited = true;
        state->status = 99;
        uc_emu_stop(uc);
        return;
    }
    if (eax == 1) {
        state->exited = true;
        // Only the low byte is kept: ebx 256 exits with 0.
        state->status = int(ebx & 0xff);
        uc_emu_stop(uc);
    } else if (eax == 4) {
        std::vector<char> text(edx);
        uint32_t result = edx;
        // Only descriptors 1 and 2 are served, and a buffer the emulator cannot read gives -14. A
        // successful host write reports the whole count edx, even if the write was partial.
        if (uc_mem_read(uc, ecx, text.data(), edx) != UC_ERR_OK || (ebx != 1 && ebx != 2))
            result = uint32_t(-14);
        else if (::write(int(ebx), text.data(), edx) < 0)
            result = uint32_t(-5);
        uc_reg_write(uc, UC_X86_REG_EAX, &result);
    } else {
        uint32_t result = uint32_t(-38);
        uc_reg_write(uc, UC_X86_REG_EAX, &result);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: run_i386 PROGRAM\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Requires at least the 52-byte ELF32 header, the magic, class 1, little-endian data and
    // machine 3.
    if (image.size() < 52 || std::memcmp(image.data(), "\x7f" "ELF\x01\x01", 6) != 0 || u16(image, 18) != 3) {
        std::fprintf(stderr, "run_i386: %s is not an i386 ELF program\n", argv[1]);
        return 2;
    }
    uc_engine *uc;
    if (uc_open(UC_ARCH_X86, UC_MODE_32, &uc) != UC_ERR_OK)
        return 2;
    // e_phoff is at 28, e_phentsize at 42 and e_phnum at 44.
    uint32_t phoff = u32(image, 28), phnum = u16(image, 44), phentsize = u16(image, 42);
    for (uint32_t k = 0; k < phnum; ++k) {
        size_t at = phoff + size_t(k) * phentsize;
        if (u32(image, at) != 1) // PT_LOAD
            continue;
        uint32_t offset = u32(image, at + 4), vaddr = u32(image, at + 8), filesz = u32(image, at + 16),
                 memsz = u32(image, at + 20);
        // Rounded to whole pages: vaddr 0x8049f00 with memsz 0x200 maps 0x8049000 up to 0x804b000,
        // which is two pages.
        uint64_t start = vaddr & ~0xfffu, end = (uint64_t(vaddr) + memsz + 0xfff) & ~uint64_t(0xfff);
        // Page by page: a page shared with the previous segment is mapped already.
        for (uint64_t page = start; page < end; page += 0x1000)
            uc_mem_map(uc, page, 0x1000, UC_PROT_ALL);
        // Only filesz bytes are copied. The rest of memsz stays as the mapping left it.
        if (offset + uint64_t(filesz) > image.size() ||
            uc_mem_write(uc, vaddr, image.data() + offset, filesz) != UC_ERR_OK) {
            std::fprintf(stderr, "run_i386: cannot load the segment at %#x\n", vaddr);
            return 2;
        }
    }
    // A 1 MiB stack ending at 0xbf000000. esp starts 16 bytes below the top, with nothing pushed.
    const uint32_t stack_top = 0xbf000000, stack_size = 0x100000;
    uc_mem_map(uc, stack_top - stack_size, stack_size, UC_PROT_READ | UC_PROT_WRITE);
    uint32_t esp = stack_top - 16;
    uc_reg_write(uc, UC_X86_REG_ESP, &esp);
    run_state state;
    uc_hook hook;
    // A begin of 1 above an end of 0 makes the hook cover every address.
    uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(on_interrupt), &state, 1, 0);
    // The run starts at e_entry (offset 24) with no end address. It is capped at 10 seconds, the
    // timeout being given in microseconds, and at 50 million instructions.
    uc_err err = uc_emu_start(uc, u32(image, 24), 0, 10 * 1000 * 1000, 50 * 1000 * 1000);
    // A fault, the time limit or the instruction limit all end here with status 98.
    if (!state.exited) {
        uint32_t eip;
        uc_reg_read(uc, UC_X86_REG_EIP, &eip);
        std::fprintf(stderr, "run_i386: stopped at %#x without exit: %s\n", eip, uc_strerror(err));
        return 98;
    }
    uc_close(uc);
    return state.status;
}
