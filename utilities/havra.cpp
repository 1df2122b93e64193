// havra: copies a given number of bytes from a serial port into a file.
#include "decimal.h"
#include "serial_port.h"
#include "version.h"

#include <cstdio>

// Copies `count` bytes received from `port` into `out`, asking again while
// the service reports a time-out or error. Returns the bytes written.
uint32_t havra_copy(uint16_t (*receive)(uint16_t), uint16_t port, std::FILE *out, int32_t count) {
    uint32_t done = 0;
    while (static_cast<int64_t>(done) < count) {
        uint16_t status;
        do {
            status = receive(port);
        } while (status & SERIAL_ERROR);
        std::fputc(status & 0xff, out);
        done++;
    }
    return done;
}

int main(int argc, char **argv) {
    if (version_asked(argc, argv)) return print_version("havra");
    if (argc < 4) {
        std::printf("usage: havra <port number> <filename> <number of bytes>\n");
        std::printf("reads data from the port and writes it to a file\n");
        return 1;
    }
    // Both numbers are signed 32-bit; the port is their low 16 bits.
    int64_t numbers[2];
    const char *texts[2] = {argv[1], argv[3]};
    for (int i = 0; i < 2; i++) {
        if (!read_decimal(texts[i], INT32_MIN, INT32_MAX, numbers[i])) {
            std::printf("number out of range: %s\n", texts[i]);
            return 1;
        }
    }
    auto port = static_cast<uint16_t>(numbers[0]);
    int64_t count = numbers[1];
    // The port is opened before the file is created, so that a missing port
    // leaves an existing file untouched; no port is needed for no bytes.
    if (count > 0 && !serial_open(port, serial_device_path(port))) {
        std::printf("failed to open port %d\n", port);
        return 1;
    }
    std::FILE *out = std::fopen(argv[2], "wb");
    if (!out) {
        std::printf("failed to open %s\n", argv[2]);
        return 1;
    }
    havra_copy(serial_receive, port, out, static_cast<int32_t>(count));
    std::fclose(out);
    serial_close_all();
    return 0;
}
