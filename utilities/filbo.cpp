// filbo: writes a file of zero bytes of a given size, or without end.
#include "version.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t block_size = 6144;
char zero_block[block_size];
char stream_buffer[block_size];

int usage() {
    std::printf("enter filename and number of bytes to generate\n");
    std::printf("give 0 as the number of bytes for infinity\n");
    return 1;
}

// The count is read like strtoul on a 32-bit system: base from the prefix
// (0x hexadecimal, a leading 0 octal, else decimal), a value too large for
// 32 bits becomes the largest one. Only a whole unsigned number is a count:
// a typo must never read as 0 and start the endless mode.
bool read_count(const char *text, uint32_t &count) {
    if (!std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    char *end;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 0);
    if (*end != '\0') return false;
    count = errno == ERANGE || value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (version_asked(argc, argv)) return print_version("filbo");
    // The endless mode only by an explicit 0: a forgotten count is no order
    // to fill the disk. The count is checked before the file is touched.
    uint32_t count;
    if (argc < 3 || !read_count(argv[2], count)) return usage();
    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "filbo: cannot open %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::setvbuf(out, stream_buffer, _IOFBF, block_size);
    bool endless = count == 0;
    while (count != 0 || endless) {
        size_t size = (!endless && count < block_size) ? count : block_size;
        // A block that cannot be written (disk full) ends the run: without
        // this the endless mode would spin for ever on a full disk.
        if (std::fwrite(zero_block, 1, size, out) != size) {
            std::printf("failed to write %s\n", argv[1]);
            std::fclose(out);
            return 1;
        }
        if (!endless) count -= static_cast<uint32_t>(size);
    }
    if (std::fclose(out) != 0) {
        std::printf("failed to write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
