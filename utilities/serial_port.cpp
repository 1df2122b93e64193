// Serial ports on Linux: terminal devices in raw mode, read one byte at a
// time with a one-second time-out, as the PC's receive service behaves.
#include "serial_port.h"

#include <fcntl.h>
#include <map>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::map<uint16_t, int> open_ports;

} // namespace

std::string serial_device_path(uint16_t port) { return "/dev/ttyS" + std::to_string(port); }

bool serial_open(uint16_t port, const std::string &path) {
    if (open_ports.count(port)) return true;
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    termios mode;
    if (tcgetattr(fd, &mode) == 0) {
        cfmakeraw(&mode);
        mode.c_cflag |= CLOCAL | CREAD;
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &mode);
    }
    open_ports[port] = fd;
    return true;
}

uint16_t serial_receive(uint16_t port) {
    auto found = open_ports.find(port);
    if (found == open_ports.end()) return SERIAL_ERROR;
    pollfd waiting = {found->second, POLLIN, 0};
    int ready = poll(&waiting, 1, 1000);
    if (ready == 0) return SERIAL_ERROR;
    unsigned char byte;
    if (ready < 0 || read(found->second, &byte, 1) != 1) {
        // A failing device would otherwise be asked again at once, for ever.
        usleep(100000);
        return SERIAL_ERROR;
    }
    return byte;
}

void serial_close_all() {
    for (auto [port, fd] : open_ports) close(fd);
    open_ports.clear();
}
