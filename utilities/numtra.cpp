// numtra: prints a decimal number in hexadecimal.
#include "decimal.h"
#include "version.h"

#include <cstdio>

int main(int argc, char **argv) {
    if (version_asked(argc, argv)) return print_version("numtra");
    if (argc < 2) {
        std::printf("usage: numtra <n>\n");
        return 1;
    }
    // The whole argument must be the number: "12abc" or "1e3" is no 12 or 1.
    if (!is_whole_decimal(argv[1])) {
        std::printf("not a decimal number: %s\n", argv[1]);
        return 1;
    }
    // Any number with a 32-bit pattern is accepted: negative ones down to
    // -2^31 and unsigned ones up to 2^32-1; others cannot be shown in 32 bits.
    int64_t value;
    if (!read_decimal(argv[1], INT32_MIN, UINT32_MAX, value)) {
        std::printf("number out of range: %s\n", argv[1]);
        return 1;
    }
    std::printf("%lx\n", static_cast<unsigned long>(static_cast<uint32_t>(value)));
    return 0;
}
