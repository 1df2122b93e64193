// havra's copy loop with a stand-in port, and the real serial layer and
// program through a pseudo-terminal pair.
#include "serial_port.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// havra's copy loop takes the receive function as a parameter, so the first two tests drive it
// from a script of statuses while the last test runs the whole program against the real serial
// layer.
uint32_t havra_copy(uint16_t (*receive)(uint16_t), uint16_t port, std::FILE *out, int32_t count);
int havra_main(int argc, char **argv);

namespace {

// The statuses scripted_receive hands out in order, the index of the next one, and the port number
// of the latest call.
std::vector<uint16_t> script;
size_t script_next;
uint16_t script_port;

// Gives the next scripted status and records the port asked for; once the script is used up, every
// further call reports SERIAL_ERROR, like a time-out.
uint16_t scripted_receive(uint16_t port) {
    script_port = port;
    return script_next < script.size() ? script[script_next++] : SERIAL_ERROR;
}

// Runs the copy on port 5 into a temporary file, then rewinds and reads it back byte by byte, so
// NUL and 0xff bytes survive in the returned string.
std::string copy_with(const std::vector<uint16_t> &statuses, int32_t count) {
    script = statuses;
    script_next = 0;
    std::FILE *out = std::tmpfile();
    havra_copy(scripted_receive, 5, out, count);
    std::rewind(out);
    std::string bytes;
    for (int c; (c = std::fgetc(out)) != EOF;) bytes += static_cast<char>(c);
    std::fclose(out);
    return bytes;
}

// Trace: 0x8000 and 0x8041 have bit 15 set (bit 7 of the status byte) and are skipped; 0x0041
// gives 'A'; 0x6142 gives 'B' because its other high bits are ignored; 0x80ff is skipped; 0x0000
// and 0x00ff give NUL and 0xff. That is four bytes from seven calls.
TEST(HavraCopy, RetriesWhileBit7IsSetAndIgnoresOtherStatusBits) {
    // 0x80xx: time-out; 0x61xx: line status bits other than bit 7.
    std::string got = copy_with({0x8000, 0x8041, 0x0041, 0x6142, 0x80ff, 0x0000, 0x00ff}, 4);
    EXPECT_EQ(got, std::string("AB\0\xff", 4));
    EXPECT_EQ(script_port, 5);
    EXPECT_EQ(script_next, 7u);
}

// copy_with resets script_next to zero, so a zero after a copy proves the receive function was
// never called.
TEST(HavraCopy, StopsAtTheCountAndWritesNothingForZeroOrLess) {
    EXPECT_EQ(copy_with({'a', 'b', 'c'}, 2), "ab");
    EXPECT_EQ(script_next, 2u);
    EXPECT_EQ(copy_with({'a'}, 0), "");
    EXPECT_EQ(copy_with({'a'}, -3), "");
    EXPECT_EQ(script_next, 0u);
}

// Opens a pseudo-terminal pair whose slave side stands in for a serial device; slave_name stays
// empty when openpty fails.
struct pty_pair {
    int master = -1, slave = -1;
    std::string slave_name;
    pty_pair() {
        char name[256];
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) slave_name = name;
    }
    ~pty_pair() {
        // The ports opened on the slave name are closed before the pair itself.
        serial_close_all();
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
};

// Bytes a terminal line discipline would change or act on: CR, ^C, ^S, ^Q,
// ^Z, ^D, DEL, and bytes with bit 7 set.
const std::string raw_bytes("a\rb\x03\x13\x11\x1a\x04\x7f\x80\xff\n", 12);

// Each byte written on the master must arrive unchanged and in order on the slave; that holds only
// if serial_open put the line in raw mode.
TEST(SerialPort, DeliversRawBytesWrittenToThePseudoTerminal) {
    pty_pair pty;
    ASSERT_FALSE(pty.slave_name.empty());
    ASSERT_TRUE(serial_open(2, pty.slave_name));
    ASSERT_EQ(write(pty.master, raw_bytes.data(), raw_bytes.size()),
              static_cast<ssize_t>(raw_bytes.size()));
    for (unsigned char expected : raw_bytes) EXPECT_EQ(serial_receive(2), expected);
}

// Nothing is written, so the first receive waits out the one-second poll and reports SERIAL_ERROR;
// port 3 was never opened and fails at once without waiting.
TEST(SerialPort, ReportsTimeOutWhenNothingArrivesAndErrorForUnopenedPorts) {
    pty_pair pty;
    ASSERT_TRUE(serial_open(2, pty.slave_name));
    EXPECT_TRUE(serial_receive(2) & SERIAL_ERROR);
    EXPECT_TRUE(serial_receive(3) & SERIAL_ERROR);
    EXPECT_FALSE(serial_open(4, "/nonexistent/ttyS4"));
    EXPECT_EQ(serial_device_path(0), "/dev/ttyS0");
}

// More bytes are written than the count asks for, so a file holding exactly raw_bytes shows that
// havra stops at the count and leaves the tail unread.
TEST(Havra, CopiesTheCountedBytesFromThePortIntoTheFile) {
    pty_pair pty;
    ASSERT_TRUE(serial_open(1, pty.slave_name));
    std::string more = raw_bytes + "tail not read";
    ASSERT_EQ(write(pty.master, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    char path[] = "/tmp/havra_test.XXXXXX";
    // mkstemp creates a unique file; its descriptor is closed so that havra_main can open the file
    // again by name.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string count = std::to_string(raw_bytes.size());
    std::vector<std::string> args = {"havra", "1", path, count};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    EXPECT_EQ(havra_main(static_cast<int>(argv.size()), argv.data()), 0);
    std::ifstream written(path, std::ios::binary);
    std::stringstream bytes;
    bytes << written.rdbuf();
    EXPECT_EQ(bytes.str(), raw_bytes);
    unlink(path);
}

} // namespace
