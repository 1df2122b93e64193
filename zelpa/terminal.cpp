// The Linux console under the editor: raw mode through termios, the window
// size, signals that must give the terminal back, and the translation of the
// bytes a terminal sends into the editor's keyboard stream.
#include "zelpa.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace zelpa {

namespace {

constexpr char ESC = 0x1B;
constexpr int ESCAPE_WAIT_MS = 30; // how long the rest of an escape sequence may take

// The key of a complete control sequence ESC [ params final.
void emit_csi(const std::string &params, char final, std::string &out) {
    if (final >= 'A' && final <= 'D') {
        // Plain arrows are cursor keys; with a modifier they count as other
        // keypad keys, which deliver nothing.
        if (params.empty() || params == "1") {
            out += ESC;
            out += '[';
            out += final;
        }
        return;
    }
    if (final == '~') {
        int number = std::atoi(params.c_str());
        if (number >= 11 && number <= 34) out += '\0'; // function keys
        return;                                        // Home, Insert, Delete, End, PgUp, PgDn
    }
    if ((final >= 'P' && final <= 'S') || final == 'Z') out += '\0'; // F1-F4, back-tab
}

} // namespace

size_t translate_keys(const char *raw, size_t count, bool more_may_follow, std::string &out) {
    size_t i = 0;
    while (i < count) {
        char c = raw[i];
        if (c != ESC) {
            out += c == '\r' ? '\n' : c == 0x7F ? '\b' : c;
            i++;
            continue;
        }
        if (i + 1 >= count) {
            if (more_may_follow) break;
            out += "\x1b\x1b";
            i++;
            continue;
        }
        char c2 = raw[i + 1];
        if (c2 == '[') {
            size_t j = i + 2;
            if (j < count && raw[j] == '[') { // console function keys ESC [ [ A
                if (j + 1 < count) {
                    out += '\0';
                    i = j + 2;
                    continue;
                }
                if (more_may_follow) break;
            } else {
                while (j < count && raw[j] >= 0x20 && raw[j] <= 0x3F) j++;
                if (j < count) {
                    char final = raw[j];
                    if (final >= 0x40 && final <= 0x7E)
                        emit_csi(std::string(raw + i + 2, j - i - 2), final, out);
                    i = (final >= 0x40 && final <= 0x7E) ? j + 1 : j;
                    continue;
                }
                if (more_may_follow) break;
            }
            // An unfinished sequence with nothing more to come: ESC and its bytes as typed.
            out += "\x1b\x1b";
            i++;
            continue;
        }
        if (c2 == 'O') {
            if (i + 2 < count) {
                char final = raw[i + 2];
                if (final >= 'A' && final <= 'D') {
                    out += ESC;
                    out += '[';
                    out += final;
                } else if (final >= 'P' && final <= 'S') {
                    out += '\0';
                } else if (final == 'M') {
                    out += '\n'; // keypad Enter
                }
                i += 3;
                continue;
            }
            if (more_may_follow) break;
        }
        // The ESC key itself, or Alt with a key: ESC twice, then the key as typed.
        out += "\x1b\x1b";
        i++;
    }
    return i;
}

namespace {

struct termios saved_mode;
bool mode_saved = false;
volatile sig_atomic_t window_resized = 0;
sigset_t wait_mask; // the signal mask while waiting for keys: SIGWINCH let through
std::string raw_pending; // bytes of an unfinished escape sequence
std::string stream;      // translated bytes not yet delivered
size_t stream_pos = 0;

void restore_mode() {
    if (mode_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
}

void on_resize(int) { window_resized = 1; }

// Termination signals give the terminal back and then end as they would have.
void on_terminate(int sig) {
    restore_mode();
    const char reset[] = "\x1b[0m";
    ssize_t ignored = ::write(STDOUT_FILENO, reset, sizeof reset - 1);
    (void)ignored;
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

int tty_read_byte() {
    for (;;) {
        if (stream_pos < stream.size()) return static_cast<unsigned char>(stream[stream_pos++]);
        stream.clear();
        stream_pos = 0;
        if (window_resized) {
            window_resized = 0;
            return CONSOLE_RESIZED;
        }
        // SIGWINCH is blocked except during this wait, so a resize arriving
        // just after the check above still ends the wait.
        pollfd p{STDIN_FILENO, POLLIN, 0};
        timespec escape_wait{0, ESCAPE_WAIT_MS * 1000000L};
        int ready = ppoll(&p, 1, raw_pending.empty() ? nullptr : &escape_wait, &wait_mask);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            raw_pending.erase(0, translate_keys(raw_pending.data(), raw_pending.size(), false, stream));
            continue;
        }
        char chunk[4096];
        ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return CONSOLE_EOF;
        }
        if (got == 0) {
            // The terminal closed: deliver what is left, then say so.
            if (raw_pending.empty()) return CONSOLE_EOF;
            raw_pending.erase(0, translate_keys(raw_pending.data(), raw_pending.size(), false, stream));
            continue;
        }
        raw_pending.append(chunk, static_cast<size_t>(got));
        raw_pending.erase(0, translate_keys(raw_pending.data(), raw_pending.size(), true, stream));
    }
}

void tty_write(const char *data, size_t n) {
    while (n > 0) {
        ssize_t done = ::write(STDOUT_FILENO, data, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return; // a failed write is ignored
        }
        data += done;
        n -= static_cast<size_t>(done);
    }
}

void tty_size(int &rows, int &columns) {
    struct winsize ws {};
    if ((ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 || ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0) &&
        ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        columns = ws.ws_col;
        return;
    }
    rows = 25;
    columns = 80;
}

const console tty_console = {tty_read_byte, tty_write, tty_size};

} // namespace

bool tty_open() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_mode) == 0) {
        mode_saved = true;
        struct termios raw = saved_mode;
        // No echo, no line editing, no signal keys, no flow control, no output
        // translation: ^C ^S ^Q ^Z reach the editor and bytes go out unchanged.
        raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                               IXON | IXOFF);
        raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) mode_saved = false;
    }
    static bool handlers_installed = false;
    if (!handlers_installed) {
        handlers_installed = true;
        std::atexit(restore_mode);
        struct sigaction sa {};
        sigemptyset(&sa.sa_mask);
        sa.sa_handler = on_resize; // no SA_RESTART: a wait for keys returns to notice it
        sigaction(SIGWINCH, &sa, nullptr);
        sigset_t resize;
        sigemptyset(&resize);
        sigaddset(&resize, SIGWINCH);
        sigprocmask(SIG_BLOCK, &resize, &wait_mask);
        sigdelset(&wait_mask, SIGWINCH);
        sa.sa_handler = on_terminate;
        // SIGABRT too: a fatal error (an uncaught allocation failure) ends through abort.
        for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT}) sigaction(sig, &sa, nullptr);
        std::signal(SIGPIPE, SIG_IGN);
    }
    active_console = &tty_console;
    return true;
}

void tty_close() {
    term_flush();
    restore_mode();
}

} // namespace zelpa
