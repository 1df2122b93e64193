// corvan-run: runs a DOS .COM program on an emulated i386 in 16-bit real
// mode, with the few DOS services small programs use, and exits with the
// program's exit code. Lets the compiler's output be tested for real.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unicorn/unicorn.h>
#include <vector>

namespace {

// The program segment: PSP at offset 0, image from 0x100, stack at the top.
// Compiled programs keep their variables 0x1000 paragraphs above it.
constexpr uint16_t PROGRAM_SEGMENT = 0x1000;
constexpr uint16_t IMAGE_OFFSET = 0x100;
constexpr size_t IMAGE_LIMIT = 0x10000 - IMAGE_OFFSET;
// Real-mode memory: 1 MB plus the 64 KB an address past it can reach.
constexpr uint64_t MEMORY_SIZE = 0x110000;
constexpr unsigned long long DEFAULT_LIMIT = 10'000'000;
// Status of a run the runner could not finish; the reason is on stderr.
constexpr int RUNNER_FAILURE = 125;

struct machine {
    uc_engine *uc = nullptr;
    unsigned long long executed = 0; // instructions run so far
    unsigned long long limit = DEFAULT_LIMIT;
    bool exited = false;     // the program ended through DOS
    int exit_code = 0;
    std::string failure;     // why the run was stopped, when not by the program
};

uint16_t read_reg(uc_engine *uc, int reg) {
    uint64_t value = 0;
    uc_reg_read(uc, reg, &value);
    return static_cast<uint16_t>(value);
}

void write_reg(uc_engine *uc, int reg, uint16_t value) {
    uint64_t wide = value;
    uc_reg_write(uc, reg, &wide);
}

uint64_t linear(uint16_t segment, uint16_t offset) {
    return static_cast<uint64_t>(segment) * 16 + offset;
}

std::string where(uc_engine *uc) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", read_reg(uc, UC_X86_REG_CS),
                  read_reg(uc, UC_X86_REG_IP));
    return text;
}

void stop(machine &m, const std::string &failure) {
    m.failure = failure;
    uc_emu_stop(m.uc);
}

void finish(machine &m, int exit_code) {
    m.exited = true;
    m.exit_code = exit_code;
    uc_emu_stop(m.uc);
}

// Console input for functions 01h and 08h: end of input reads as Ctrl-Z.
uint8_t read_console() {
    int c = std::getchar();
    return c == EOF ? 0x1A : static_cast<uint8_t>(c);
}

// DOS services by function number in AH.
void dos_call(machine &m) {
    uc_engine *uc = m.uc;
    uint16_t ax = read_reg(uc, UC_X86_REG_AX);
    uint8_t function = static_cast<uint8_t>(ax >> 8);
    switch (function) {
    case 0x01: { // read a character with echo
        uint8_t c = read_console();
        std::putchar(c);
        write_reg(uc, UC_X86_REG_AX, static_cast<uint16_t>((ax & 0xFF00) | c));
        break;
    }
    case 0x02: { // write the character in DL
        uint8_t c = static_cast<uint8_t>(read_reg(uc, UC_X86_REG_DX));
        std::putchar(c);
        write_reg(uc, UC_X86_REG_AX, static_cast<uint16_t>((ax & 0xFF00) | c));
        break;
    }
    case 0x08: // read a character without echo
        write_reg(uc, UC_X86_REG_AX, static_cast<uint16_t>((ax & 0xFF00) | read_console()));
        break;
    case 0x09: { // write the string at DS:DX up to '$', within its segment
        uint16_t ds = read_reg(uc, UC_X86_REG_DS), dx = read_reg(uc, UC_X86_REG_DX);
        std::vector<uint8_t> text(0x10000 - dx);
        uc_mem_read(uc, linear(ds, dx), text.data(), text.size());
        void *dollar = std::memchr(text.data(), '$', text.size());
        if (!dollar) return stop(m, "string without '$' at " + where(uc));
        std::fwrite(text.data(), 1, static_cast<size_t>(static_cast<uint8_t *>(dollar) - text.data()),
                    stdout);
        write_reg(uc, UC_X86_REG_AX, static_cast<uint16_t>((ax & 0xFF00) | '$'));
        break;
    }
    case 0x4C: // end with the exit code in AL
        return finish(m, ax & 0xFF);
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "unsupported DOS function %02Xh", function);
        return stop(m, text + std::string(" at ") + where(uc));
    }
    }
}

void on_interrupt(uc_engine *uc, uint32_t number, void *user) {
    machine &m = *static_cast<machine *>(user);
    if (number == 0x21) return dos_call(m);
    if (number == 0x20) return finish(m, 0);
    char text[48];
    std::snprintf(text, sizeof text, "unsupported interrupt %02Xh", number);
    stop(m, text + std::string(" before ") + where(uc));
}

void on_instruction(uc_engine *uc, uint64_t, uint32_t, void *user) {
    machine &m = *static_cast<machine *>(user);
    if (++m.executed > m.limit)
        stop(m, "no exit after " + std::to_string(m.limit) + " instructions, at " + where(uc));
}

bool load(const char *path, std::vector<uint8_t> &image) {
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "corvan-run: cannot open %s: %s\n", path, std::strerror(errno));
        return false;
    }
    image.resize(IMAGE_LIMIT + 1);
    image.resize(std::fread(image.data(), 1, image.size(), f));
    std::fclose(f);
    if (image.size() > IMAGE_LIMIT) {
        std::fprintf(stderr, "corvan-run: %s is larger than %zu bytes\n", path, IMAGE_LIMIT);
        return false;
    }
    return true;
}

// Memory as DOS leaves it for a .COM program: the PSP with int 20h at its
// start, the image at 0x100, all segment registers on the program segment
// and a zero word on the stack, so that a final ret ends the program.
bool set_up(machine &m, const std::vector<uint8_t> &image) {
    uc_engine *uc = m.uc;
    const uint8_t psp[] = {0xCD, 0x20, 0x00, 0xA0}; // int 20h; top of memory 0A000h
    const uint8_t empty_tail[] = {0x00, 0x0D};      // no command-line arguments
    const uint8_t zero_word[] = {0x00, 0x00};
    if (uc_mem_map(uc, 0, MEMORY_SIZE, UC_PROT_ALL) != UC_ERR_OK ||
        uc_mem_write(uc, linear(PROGRAM_SEGMENT, 0), psp, sizeof psp) != UC_ERR_OK ||
        uc_mem_write(uc, linear(PROGRAM_SEGMENT, 0x80), empty_tail, sizeof empty_tail) != UC_ERR_OK ||
        uc_mem_write(uc, linear(PROGRAM_SEGMENT, 0xFFFE), zero_word, sizeof zero_word) != UC_ERR_OK ||
        (!image.empty() &&
         uc_mem_write(uc, linear(PROGRAM_SEGMENT, IMAGE_OFFSET), image.data(), image.size()) !=
             UC_ERR_OK))
        return false;
    for (int reg : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        write_reg(uc, reg, PROGRAM_SEGMENT);
    write_reg(uc, UC_X86_REG_SP, 0xFFFE);
    uc_hook interrupt_hook, code_hook;
    return uc_hook_add(uc, &interrupt_hook, UC_HOOK_INTR, reinterpret_cast<void *>(on_interrupt),
                       &m, 1, 0) == UC_ERR_OK &&
           uc_hook_add(uc, &code_hook, UC_HOOK_CODE, reinterpret_cast<void *>(on_instruction), &m,
                       1, 0) == UC_ERR_OK &&
           uc_ctl_exits_enable(uc) == UC_ERR_OK;
}

constexpr const char *USAGE = "usage: corvan-run [-n LIMIT] <COM>\n"
                              "runs a DOS COM program and exits with its exit code;\n"
                              "stops after LIMIT instructions (default 10000000)\n";

int usage() {
    std::fputs(USAGE, stderr);
    return RUNNER_FAILURE;
}

} // namespace

// Under LeakSanitizer: the emulator library keeps some translation buffers
// to the end of the process; they are not this program's to free.
extern "C" const char *__lsan_default_suppressions() { return "leak:libunicorn.so\n"; }
extern "C" const char *__lsan_default_options() { return "print_suppressions=0"; }

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("corvan-run %s\n", TOOLCHAIN_VERSION);
        return 0;
    }
    machine m;
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "-n") == 0) {
        char *end = nullptr;
        errno = 0;
        m.limit = std::strtoull(argv[arg + 1], &end, 10);
        if (*argv[arg + 1] == '\0' || *argv[arg + 1] == '-' || *end != '\0' || errno != 0)
            return usage();
        arg += 2;
    }
    if (arg + 1 != argc || argv[arg][0] == '-') return usage();

    std::vector<uint8_t> image;
    if (!load(argv[arg], image)) return RUNNER_FAILURE;
    if (uc_err err = uc_open(UC_ARCH_X86, UC_MODE_16, &m.uc); err != UC_ERR_OK) {
        std::fprintf(stderr, "corvan-run: cannot start the emulator: %s\n", uc_strerror(err));
        return RUNNER_FAILURE;
    }
    int status = RUNNER_FAILURE;
    if (!set_up(m, image)) {
        std::fprintf(stderr, "corvan-run: cannot set up the machine\n");
    } else if (uc_err err = uc_emu_start(m.uc, linear(PROGRAM_SEGMENT, IMAGE_OFFSET), 0, 0, 0);
               err != UC_ERR_OK && !m.exited) {
        std::fprintf(stderr, "corvan-run: %s at %s\n", uc_strerror(err), where(m.uc).c_str());
    } else if (m.exited) {
        status = m.exit_code;
    } else if (!m.failure.empty()) {
        std::fprintf(stderr, "corvan-run: %s\n", m.failure.c_str());
    } else {
        std::fprintf(stderr, "corvan-run: the program stopped without exiting, at %s\n",
                     where(m.uc).c_str());
    }
    uc_close(m.uc);
    std::fflush(stdout);
    return status;
}
