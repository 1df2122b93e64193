// Fuzzing harness for zelpa: plays a file of terminal bytes as the keyboard
// of the editor, on a console of its own that discards the screen output.
//
// Input: one byte for the number of rows, one for the columns, then the bytes
// a terminal would send, turned into keys by the editor's own translation.
// The editor starts on an empty buffer "main"; the run ends when the keys are
// used up (then the console reports the terminal closed) or the editor quits.
//
// The editor may write files whose names come from the keys. Writing is kept
// to the working directory: opening for writing, making temporary files,
// renaming and removing are refused for any name holding a '/'. Reading is
// left alone.

#include "zelpa.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::string keys; // the keyboard stream, translated
size_t next_key = 0;
int rows = 25, columns = 80;

int fuzz_read_byte(zelpa::terminal &) {
    if (next_key < keys.size()) return static_cast<unsigned char>(keys[next_key++]);
    return zelpa::CONSOLE_EOF;
}

void fuzz_write(zelpa::terminal &, const char *, size_t) {}

void fuzz_size(zelpa::terminal &, int &r, int &c) {
    r = rows;
    c = columns;
}

const zelpa::console fuzz_console = {fuzz_read_byte, fuzz_write, fuzz_size};

bool outside_working_directory(const char *path) {
    return path == nullptr || std::strchr(path, '/') != nullptr || std::strcmp(path, "..") == 0;
}

int refuse() {
    errno = EACCES;
    return -1;
}

bool takes_mode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

} // namespace

// Write paths confined to the working directory (see the header).
extern "C" {

int open(const char *path, int flags, ...) {
    mode_t mode = 0;
    if (takes_mode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) && outside_working_directory(path)) return refuse();
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

// The same function under its large-file name.
int open64(const char *path, int flags, ...) __attribute__((alias("open")));

int mkstemp(char *path_template) {
    if (outside_working_directory(path_template)) return refuse();
    using real_mkstemp = int (*)(char *);
    static auto real = reinterpret_cast<real_mkstemp>(dlsym(RTLD_NEXT, "mkstemp"));
    return real ? real(path_template) : refuse();
}

int mkstemp64(char *path_template) { return mkstemp(path_template); }

int rename(const char *from, const char *to) {
    if (outside_working_directory(from) || outside_working_directory(to)) return refuse();
    return static_cast<int>(syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

int unlink(const char *path) {
    if (outside_working_directory(path)) return refuse();
    return static_cast<int>(syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

} // extern "C"

int main(int argc, char **argv) {
    FILE *in = argc > 1 ? std::fopen(argv[1], "rb") : stdin;
    if (!in) {
        std::perror(argv[1]);
        return 2;
    }
    std::string raw;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) raw.append(block, n);
    if (in != stdin) std::fclose(in);
    if (raw.size() < 2) return 0;

    // Screens from 1x1 to 64x256: small ones are where layout goes wrong.
    rows = 1 + static_cast<unsigned char>(raw[0]) % 64;
    columns = 1 + static_cast<unsigned char>(raw[1]);
    bool pasting = false;
    zelpa::translate_keys(raw.data() + 2, raw.size() - 2, false, keys, pasting);

    // The editor record is large: it lives on the heap, not the stack.
    auto ed = std::make_unique<zelpa::editor>();
    ed->term.con = &fuzz_console;
    if (!zelpa::editor_init(*ed, rows, columns)) return 1;
    zelpa::redisplay(*ed);
    while (next_key < keys.size() && !ed->quit_requested) zelpa::command_loop_step(*ed);
    zelpa::editor_release(*ed);
    return 0;
}
