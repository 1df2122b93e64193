// The terminal under the editor: its output operations (the escape sequences
// for cursor moves, erasing and reverse video, gathered and sent with one
// write), and the Linux console below them: raw mode through termios, the
// window size, signals that must give the terminal back, and the translation
// of the bytes a terminal sends into the editor's keyboard stream.
#include "zelpa.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

namespace zelpa {

namespace {

constexpr char ESC = 0x1B;
constexpr int ESCAPE_WAIT_MS = 30; // how long the rest of an escape sequence may take

// A key of the keypad in the keyboard stream: ESC [ and its letter, with ^
// before the letter for Ctrl; Alt puts the ESC of the meta prefix first.
// Shift changes nothing.
void emit_key(char letter, int modifiers, std::string &out) {
    if (modifiers & 2) out += "\x1b\x1b"; // Alt
    out += "\x1b[";
    if (modifiers & 4) out += '^'; // Ctrl
    out += letter;
}

// The modifier bits (1 Shift, 2 Alt, 4 Ctrl) of the xterm parameter 1 + bits.
int modifier_bits(int parameter) {
    return parameter > 1 ? (parameter - 1) & 7 : 0;
}

// The letter of a key that ESC [ number ~ sends (VT220, screen, tmux, the
// Linux console, rxvt), or 0 for a function key beyond F4 and -1 for none.
int tilde_key(int number) {
    switch (number) {
    case 1:
    case 7: return 'H'; // Home
    case 4:
    case 8: return 'F';  // End
    case 2: return '2';  // Insert
    case 3: return '3';  // Delete
    case 5: return '5';  // PgUp
    case 6: return '6';  // PgDn
    case 11: return 'P'; // F1-F4
    case 12: return 'Q';
    case 13: return 'R';
    case 14: return 'S';
    }
    return number >= 15 && number <= 34 ? 0 : -1;
}

// The key of a complete control sequence ESC [ params final.
void emit_csi(const std::string &params, char final, std::string &out) {
    int first = std::atoi(params.c_str());
    size_t semi = params.find(';');
    int modifiers =
        semi == std::string::npos ? 0 : modifier_bits(std::atoi(params.c_str() + semi + 1));
    if ((final >= 'A' && final <= 'D') || final == 'H' || final == 'F' ||
        (final >= 'P' && final <= 'S')) {
        emit_key(final, modifiers, out); // arrows, Home, End, F1-F4
    } else if (final >= 'a' && final <= 'd') {
        emit_key(static_cast<char>(final - 0x20), 0, out); // rxvt: Shift with an arrow
    } else if (final == '~' || final == '^' || final == '$' || final == '@') {
        // rxvt marks Ctrl with ^ and Shift with $ in place of the ~.
        if (final == '^' || final == '@') modifiers |= 4;
        int key = tilde_key(first);
        if (key > 0)
            emit_key(static_cast<char>(key), modifiers, out);
        else if (key == 0)
            out += '\0'; // other function keys
    } else if (final == 'Z') {
        out += '\0'; // back-tab
    }
}

// The key of ESC O final: the keypad in application mode, F1-F4, and rxvt's
// Ctrl with an arrow.
void emit_ss3(char final, std::string &out) {
    if ((final >= 'A' && final <= 'D') || final == 'H' || final == 'F' ||
        (final >= 'P' && final <= 'S'))
        emit_key(final, 0, out);
    else if (final >= 'a' && final <= 'd')
        emit_key(static_cast<char>(final - 0x20), 4, out);
    else if (final == 'M')
        out += '\n'; // keypad Enter
}

// Inside a bracketed paste: the text as it is, an ESC in it doubled, CR
// and CR LF as line feeds, up to ESC [ 201 ~.
size_t translate_paste(const char *raw, size_t count, bool more_may_follow, std::string &out,
                       bool &pasting) {
    constexpr char END[] = "\x1b[201~";
    constexpr size_t END_LENGTH = sizeof END - 1;
    size_t i = 0;
    while (i < count && pasting) {
        char c = raw[i];
        size_t left = count - i;
        if (c == ESC && left >= END_LENGTH && std::memcmp(raw + i, END, END_LENGTH) == 0) {
            out += "\x1b[>";
            pasting = false;
            i += END_LENGTH;
        } else if (c == ESC && left < END_LENGTH && more_may_follow &&
                   std::memcmp(raw + i, END, left) == 0) {
            break; // the end of the paste may be arriving
        } else if (c == '\r') {
            if (left == 1 && more_may_follow) break; // a line feed may follow
            out += '\n';
            i += left > 1 && raw[i + 1] == '\n' ? 2 : 1;
        } else {
            if (c == ESC) out += ESC;
            out += c;
            i++;
        }
    }
    return i;
}

} // namespace

size_t translate_keys(const char *raw, size_t count, bool more_may_follow, std::string &out,
                      bool &pasting) {
    size_t i = 0;
    while (i < count) {
        if (pasting) {
            size_t used = translate_paste(raw + i, count - i, more_may_follow, out, pasting);
            i += used;
            if (pasting) break;
            continue;
        }
        char c = raw[i];
        if (c != ESC) {
            out += c == '\r' ? '\n' : c;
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
            if (j < count && raw[j] == '[') { // Linux console F1-F5: ESC [ [ A-E
                if (j + 1 < count) {
                    char f = raw[j + 1];
                    if (f >= 'A' && f <= 'D')
                        emit_key(static_cast<char>('P' + (f - 'A')), 0, out);
                    else
                        out += '\0';
                    i = j + 2;
                    continue;
                }
                if (more_may_follow) break;
            } else {
                while (j < count && raw[j] >= 0x30 && raw[j] <= 0x3F)
                    j++;
                if (j < count) {
                    char final = raw[j];
                    std::string params(raw + i + 2, j - i - 2);
                    if (final == '~' && params == "200") { // a bracketed paste begins
                        out += "\x1b[<";
                        pasting = true;
                    } else if (final >= 0x20 && final <= 0x7E) {
                        emit_csi(params, final, out);
                    }
                    i = (final >= 0x20 && final <= 0x7E) ? j + 1 : j;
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
                emit_ss3(raw[i + 2], out);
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

// The termination-signal handlers give the terminal its mode back. A handler
// is called with no argument, so this copy of the mode is the one record the
// editor keeps at file level: set when the terminal is opened, cleared when
// it is closed.
struct {
    struct termios mode;
    volatile sig_atomic_t valid;
    volatile sig_atomic_t screen; // the alternate screen is shown
} saved_for_signals;

// The editor works on the terminal's alternate screen, so that leaving gives
// back what was shown before, and asks for pasted text to come bracketed.
constexpr char SCREEN_ON[] = "\x1b[?1049h\x1b[?2004h";
constexpr char SCREEN_OFF[] = "\x1b[0m\x1b[?2004l\x1b[?1049l";

void write_all(const char *data, size_t n) {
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

void restore_mode(const tty_input &in) {
    if (in.raw_mode) tcsetattr(STDIN_FILENO, TCSANOW, &saved_for_signals.mode);
}

// Termination signals give the terminal back and then end as they would have.
void on_terminate(int sig) {
    if (saved_for_signals.valid) tcsetattr(STDIN_FILENO, TCSANOW, &saved_for_signals.mode);
    if (saved_for_signals.screen)
        write_all(SCREEN_OFF, sizeof SCREEN_OFF - 1);
    else
        write_all("\x1b[0m", 4);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Pending window-size changes; true when at least one arrived.
bool drain_resizes(int fd) {
    bool any = false;
    signalfd_siginfo info;
    while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        any = true;
    return any;
}

int tty_read_byte(terminal &t) {
    tty_input &in = t.tty;
    for (;;) {
        if (in.stream_pos < in.stream.size())
            return static_cast<unsigned char>(in.stream[in.stream_pos++]);
        in.stream.clear();
        in.stream_pos = 0;
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {in.resize_fd, POLLIN, 0}};
        int ready =
            ::poll(p, in.resize_fd >= 0 ? 2 : 1, in.raw_pending.empty() ? -1 : ESCAPE_WAIT_MS);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return CONSOLE_EOF;
        }
        if (ready > 0 && in.resize_fd >= 0 && (p[1].revents & POLLIN) &&
            drain_resizes(in.resize_fd))
            return CONSOLE_RESIZED;
        if (ready == 0) {
            in.raw_pending.erase(0, translate_keys(in.raw_pending.data(), in.raw_pending.size(),
                                                   false, in.stream, in.pasting));
            continue;
        }
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
        char chunk[4096];
        ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return CONSOLE_EOF;
        }
        if (got == 0) {
            // The terminal closed: deliver what is left, then say so.
            if (in.raw_pending.empty()) return CONSOLE_EOF;
            in.raw_pending.erase(0, translate_keys(in.raw_pending.data(), in.raw_pending.size(),
                                                   false, in.stream, in.pasting));
            continue;
        }
        in.raw_pending.append(chunk, static_cast<size_t>(got));
        in.raw_pending.erase(0, translate_keys(in.raw_pending.data(), in.raw_pending.size(), true,
                                               in.stream, in.pasting));
    }
}

void tty_write(terminal &, const char *data, size_t n) {
    write_all(data, n);
}

void tty_size(terminal &, int &rows, int &columns) {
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

constexpr console tty_console = {tty_read_byte, tty_write, tty_size};

} // namespace

bool tty_open(terminal &t) {
    tty_input &in = t.tty;
    struct termios mode;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &mode) == 0) {
        saved_for_signals.mode = mode;
        saved_for_signals.valid = 1;
        struct termios raw = mode;
        // No echo, no line editing, no signal keys, no flow control, no output
        // translation: ^C ^S ^Q ^Z reach the editor and bytes go out unchanged.
        raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                              ICRNL | IXON | IXOFF);
        raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        in.raw_mode = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        if (!in.raw_mode) saved_for_signals.valid = 0;
    }
    // Window size changes are read from a descriptor while waiting for keys,
    // so no handler has to reach the editor.
    sigset_t resize;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    sigprocmask(SIG_BLOCK, &resize, nullptr);
    if (in.resize_fd < 0) in.resize_fd = signalfd(-1, &resize, SFD_NONBLOCK | SFD_CLOEXEC);
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_terminate;
    // SIGABRT too: a fatal error (an uncaught allocation failure) ends through abort.
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT})
        sigaction(sig, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    if (isatty(STDOUT_FILENO)) {
        write_all(SCREEN_ON, sizeof SCREEN_ON - 1);
        saved_for_signals.screen = 1;
    }
    t.con = &tty_console;
    return true;
}

void tty_close(terminal &t) {
    term_flush(t);
    if (saved_for_signals.screen) write_all(SCREEN_OFF, sizeof SCREEN_OFF - 1);
    saved_for_signals.screen = 0;
    restore_mode(t.tty);
    t.tty.raw_mode = false;
    saved_for_signals.valid = 0;
    if (t.tty.resize_fd >= 0) ::close(t.tty.resize_fd);
    t.tty.resize_fd = -1;
}

// ---- output operations ----

void term_put_char(terminal &t, int c) {
    if (c == '\r') {
        t.out += '\r';
        t.col = 0;
    } else if (c == '\b') {
        if (t.row != t.last_row || t.col <= t.columns - 1) t.out += '\b';
        t.col--;
    } else if (c == 0x07) {
        t.out += '\x07';
    } else {
        term_put_glyph(t, std::string(1, static_cast<char>(c)), 1);
    }
}

void term_put_glyph(terminal &t, const std::string &g, int width) {
    if (t.row != t.last_row) {
        t.out += g;
        t.col += width;
        return;
    }
    // The message line never writes into its last column, so that the
    // terminal cannot scroll; text beyond it is counted but not sent.
    std::vector<std::string> &mirror = t.message_mirror;
    if (width == 0) { // joins the character before
        size_t at = static_cast<size_t>(t.col);
        while (at > 0 && at <= mirror.size() && mirror[at - 1].empty())
            at--;
        if (t.col > 0 && t.col < t.columns && at > 0 && at <= mirror.size()) {
            t.out += g;
            mirror[at - 1] += g;
        }
        return;
    }
    if (t.col >= 0 && t.col + width <= t.columns - 1) {
        t.out += g;
        size_t at = static_cast<size_t>(t.col);
        if (mirror.size() < at + static_cast<size_t>(width))
            mirror.resize(at + static_cast<size_t>(width), " ");
        mirror[at] = g;
        for (int k = 1; k < width; k++)
            mirror[at + static_cast<size_t>(k)].clear();
    }
    t.col += width;
}

void term_put_text(terminal &t, const std::string &s) {
    for (unsigned char c : s)
        term_put_char(t, c);
}

void term_move(terminal &t, int row, int col) {
    if (row == t.row && col == t.col) return;
    t.row = row;
    t.col = col;
    t.out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(col + 1) + 'H';
}

void term_erase_to_end_of_line(terminal &t) {
    t.out += "\x1b[K";
    if (t.row == t.last_row && t.col >= 0 && t.message_mirror.size() > static_cast<size_t>(t.col))
        t.message_mirror.resize(static_cast<size_t>(t.col));
}

void term_erase_to_end_of_page(terminal &t) {
    t.out += "\x1b[J";
    t.message_mirror.clear();
}

void term_beep(terminal &t) {
    t.out += '\x07';
    term_flush(t);
}

void term_set_reverse(terminal &t, bool on) {
    t.out += on ? "\x1b[7m" : "\x1b[0m";
}

void term_flush(terminal &t) {
    if (t.out.empty() || !t.con) return;
    t.con->write(t, t.out.data(), t.out.size());
    t.out.clear();
}

void term_reset_tracking(terminal &t) {
    t.row = t.col = TRACK_UNKNOWN;
}

} // namespace zelpa
