// filbo: writes a file of zero bytes of a given size, or without end.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr size_t block_size = 6144;
char zero_block[block_size];
char stream_buffer[block_size];

// The count is read like strtoul on a 32-bit system: base from the prefix,
// a value too large for 32 bits becomes the largest one.
uint32_t read_count(const char *text) {
    errno = 0;
    unsigned long long value = std::strtoull(text, nullptr, 0);
    if (errno == ERANGE || value > UINT32_MAX) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::printf("enter filename and number of bytes to generate\n");
        std::printf("leave number of bytes blank or zero for infinity\n");
        return 1;
    }
    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "assertion failed for statement %s in file %s on line %d\n",
                     "(fq = fopen(*(argv+1),\"wb\")) != NULL", "filbo", 37);
        return 1;
    }
    std::setvbuf(out, stream_buffer, _IOFBF, block_size);
    uint32_t count = argc > 2 ? read_count(argv[2]) : 0;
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
