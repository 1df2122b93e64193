// End-to-end test runner: runs a built program (or a shell script) on the
// cases of a `.case` file, each in a fresh temporary directory, and compares
// its standard output, standard error, exit status and written files.
//
// A case file is a sequence of sections, each introduced by a line
// "=== <kind> [<name>] [(<modifier>) ...]":
//   case NAME           starts a new case (optional when the file holds one)
//   program NAME        the program to run (default: --program)
//   args                one line of arguments, split on blanks; '...' and
//                       "..." quote, backslash escapes one character
//   shell               a /bin/sh script run instead of the program; the
//                       build's program directory is first on PATH and in $BIN
//   stdin               bytes fed to standard input (default: none)
//   input NAME          a file created before the run
//   stdout / stderr     expected output (default: must be empty)
//   file NAME           a file expected after the run, byte for byte
//   absent NAME         a file that must not exist after the run
//   status              expected exit status (default 0)
//   timeout             seconds before the run is killed (default 30)
//   env                 NAME=VALUE lines added to the environment
// Modifiers of content sections: (hex) bytes as hex pairs, where "XX*N"
// repeats a byte and '#' starts a comment; (noeol) drops the last line feed;
// (contains) the output need only contain the text; (ignore) not compared.
// Lines starting with '#' before the first section are comments.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Expected bytes for one output stream or file, as section_content builds them and compare reads
// them; compare checks ignore before contains, so a section marked with both is simply skipped.
struct content {
    std::string bytes;
    bool contains = false; // expected text need only occur in the output
    bool ignore = false;   // output not compared at all
};

// One case as parse_case_file assembles it; the defaults mean empty stdout and stderr, exit status
// 0 and a 30 second limit, and run uses shell instead of program and args whenever shell is set.
struct test_case {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    std::optional<std::string> shell;
    std::string stdin_bytes;
    std::vector<std::pair<std::string, std::string>> inputs; // name, bytes
    content expected_stdout;
    content expected_stderr;
    std::vector<std::pair<std::string, content>> expected_files;
    std::vector<std::string> absent_files;
    std::vector<std::string> env;
    int status = 0;
    int timeout = 30;
};

// What run observed; status keeps -1 only if waitpid reports neither a normal exit nor a signal,
// and a signal death becomes 128 plus its number, so SIGKILL (9) reads as 137.
struct run_result {
    std::string out, err;
    int status = -1;
    bool timed_out = false;
};

// Status 2 keeps runner errors (bad case file, failed fork or pipe) apart from failing cases,
// which main reports as 1.
[[noreturn]] void die(const std::string &message) {
    std::fprintf(stderr, "e2e_runner: %s\n", message.c_str());
    std::exit(2);
}

// Strips blanks, tabs, carriage returns and line feeds from both ends; text made only of these
// gives an empty string.
std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Each word is two hex digits with an optional "*N" repeat, and '#' cuts the rest of its line;
// "00*3 ff" gives three zero bytes then one 0xff byte, and "*0" adds nothing.
std::string decode_hex(const std::string &text, const std::string &where) {
    std::string bytes;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            size_t star = word.find('*');
            std::string hex = word.substr(0, star);
            long count = 1;
            if (star != std::string::npos) count = std::strtol(word.c_str() + star + 1, nullptr, 10);
            char *end = nullptr;
            long value = std::strtol(hex.c_str(), &end, 16);
            // end must reach the end of the two digits, so a word such as "0g" or "123" stops the
            // whole run instead of yielding a partial byte.
            if (hex.size() != 2 || *end != '\0' || count < 0)
                die(where + ": bad hex byte '" + word + "'");
            bytes.append(static_cast<size_t>(count), static_cast<char>(value));
        }
    }
    return bytes;
}

// Quotes may open and close inside a word and join it: a'b c'd gives the single argument "ab cd",
// and '' gives an empty argument because in_word is set; a backslash escapes only outside quotes
// or inside double quotes, and stays literal inside single quotes.
std::vector<std::string> split_args(const std::string &line, const std::string &where) {
    std::vector<std::string> args;
    std::string current;
    bool in_word = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (quote) {
            if (c == quote) quote = 0;
            else if (c == '\\' && quote == '"' && i + 1 < line.size()) current += line[++i];
            else current += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            in_word = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            current += line[++i];
            in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            // The section body keeps its line feeds, so they act as blanks and an args body spread
            // over several lines yields one flat list.
            if (in_word) args.push_back(current);
            current.clear();
            in_word = false;
        } else {
            current += c;
            in_word = true;
        }
    }
    // A quote still open at the end of the body stops the runner rather than guessing where the
    // argument ends.
    if (quote) die(where + ": unterminated quote in args");
    if (in_word) args.push_back(current);
    return args;
}

// One section header and its body, before interpretation.
struct section {
    std::string kind, name;
    std::vector<std::string> modifiers;
    std::string body;
    int line = 0;
};

// Trailing "(...)" groups are peeled from the right, so modifiers end up in reverse order; "===
// file out.bin (hex) (noeol)" gives kind "file", name "out.bin" and modifiers noeol, hex, and the
// order never matters to has_modifier.
section parse_header(const std::string &line, int number) {
    section s;
    s.line = number;
    // Only lines already known to start with "=== " reach this function, so dropping four
    // characters is always in range.
    std::string rest = line.substr(4);
    while (true) {
        rest = trim(rest);
        if (rest.empty() || rest.back() != ')') break;
        size_t open = rest.rfind('(');
        if (open == std::string::npos) break;
        s.modifiers.push_back(rest.substr(open + 1, rest.size() - open - 2));
        rest = rest.substr(0, open);
    }
    size_t blank = rest.find(' ');
    s.kind = rest.substr(0, blank);
    if (blank != std::string::npos) s.name = trim(rest.substr(blank + 1));
    return s;
}

bool has_modifier(const section &s, const char *m) {
    for (const auto &x : s.modifiers)
        if (x == m) return true;
    return false;
}

// Any modifier other than the four listed stops the runner; with hex the body is decoded and noeol
// has no effect, because only the plain branch drops a line feed.
content section_content(const section &s, const std::string &where) {
    content c;
    for (const auto &m : s.modifiers)
        if (m != "hex" && m != "noeol" && m != "contains" && m != "ignore")
            die(where + ": unknown modifier (" + m + ")");
    if (has_modifier(s, "hex")) {
        c.bytes = decode_hex(s.body, where);
    } else {
        c.bytes = s.body;
        // Drops at most one final line feed, so a body ending in a blank line still ends with one
        // '\n'.
        if (has_modifier(s, "noeol") && !c.bytes.empty() && c.bytes.back() == '\n')
            c.bytes.pop_back();
    }
    c.contains = has_modifier(s, "contains");
    c.ignore = has_modifier(s, "ignore");
    return c;
}

// Two passes: lines are first gathered into sections with bodies kept byte for byte, then each
// section is applied to the case it belongs to.
std::vector<test_case> parse_case_file(const std::string &path, const std::string &default_program) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + path);
    std::vector<section> sections;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        // getline sets eof only on a last line without a line feed, so a body ends in '\n' exactly
        // when the file had one there.
        bool had_newline = !in.eof();
        if (line.rfind("=== ", 0) == 0) {
            sections.push_back(parse_header(line, number));
            continue;
        }
        if (sections.empty()) {
            if (!trim(line).empty() && line[0] != '#')
                die(path + ":" + std::to_string(number) + ": text before the first section");
            continue;
        }
        sections.back().body += line;
        if (had_newline) sections.back().body += '\n';
    }

    std::vector<test_case> cases;
    std::string stem = fs::path(path).stem().string();
    // Sections before any "case" header create one implicit case named after the file stem; a file
    // holding "=== case b" in tests/a.case names that case "a/b".
    auto current = [&]() -> test_case & {
        if (cases.empty()) {
            cases.push_back({});
            cases.back().name = stem;
            cases.back().program = default_program;
        }
        return cases.back();
    };
    for (const section &s : sections) {
        std::string where = path + ":" + std::to_string(s.line);
        if (s.kind == "case") {
            cases.push_back({});
            cases.back().name = stem + "/" + s.name;
            cases.back().program = default_program;
            continue;
        }
        test_case &c = current();
        // A repeated program, args, shell, stdin, stdout, stderr, status or timeout section
        // replaces the earlier one, while input, file, absent and env accumulate; atoi reads
        // unparsable status or timeout text as 0.
        if (s.kind == "program") c.program = s.name;
        else if (s.kind == "args") c.args = split_args(s.body, where);
        else if (s.kind == "shell") c.shell = s.body;
        else if (s.kind == "stdin") c.stdin_bytes = section_content(s, where).bytes;
        else if (s.kind == "input") c.inputs.emplace_back(s.name, section_content(s, where).bytes);
        else if (s.kind == "stdout") c.expected_stdout = section_content(s, where);
        else if (s.kind == "stderr") c.expected_stderr = section_content(s, where);
        else if (s.kind == "file") c.expected_files.emplace_back(s.name, section_content(s, where));
        else if (s.kind == "absent") c.absent_files.push_back(s.name);
        else if (s.kind == "status") c.status = std::atoi(trim(s.body).c_str());
        else if (s.kind == "timeout") c.timeout = std::atoi(trim(s.body).c_str());
        else if (s.kind == "env") {
            std::istringstream lines(s.body);
            std::string l;
            while (std::getline(lines, l))
                if (!trim(l).empty()) c.env.push_back(trim(l));
        } else die(where + ": unknown section '" + s.kind + "'");
        // The check follows the assignment, but die exits, so the nameless entry is never used.
        if (s.name.empty() && (s.kind == "input" || s.kind == "file" || s.kind == "absent" ||
                               s.kind == "program"))
            die(where + ": section '" + s.kind + "' needs a name");
    }
    if (cases.empty()) die(path + ": no case");
    return cases;
}

// The monotonic clock keeps deadlines unaffected by changes to the wall-clock time.
double now_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Forks the case's command and, in one poll loop, feeds stdin while draining stdout and stderr, so
// neither process blocks on a full pipe; afterwards it waits for the child until the same
// deadline.
run_result run(const test_case &c, const std::string &bin_dir, const std::string &dir) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) die("pipe failed");
    pid_t pid = fork();
    if (pid < 0) die("fork failed");
    if (pid == 0) {
        // Its own process group lets a timeout kill reach children a shell script started as well,
        // unless they left the group.
        setpgid(0, 0);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The originals must close: a child still holding the stdin write end would never see end
        // of input, and open output write ends would delay the parent's end of file.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        // 126 for a failed chdir and 127 for a failed exec let the expected status tell setup
        // failures from the program's own exit codes.
        if (chdir(dir.c_str()) != 0) _exit(126);
        // The program directory goes first so scripts find built programs by bare name ahead of
        // installed ones.
        std::string path = bin_dir + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
        setenv("PATH", path.c_str(), 1);
        setenv("BIN", bin_dir.c_str(), 1);
        for (const auto &e : c.env) {
            size_t eq = e.find('=');
            if (eq != std::string::npos) setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
        }
        std::vector<std::string> argv_strings;
        if (c.shell) {
            argv_strings = {"/bin/sh", "-c", *c.shell};
        } else {
            argv_strings.push_back(bin_dir + "/" + c.program);
            argv_strings.insert(argv_strings.end(), c.args.begin(), c.args.end());
        }
        std::vector<char *> argv;
        for (auto &s : argv_strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        std::fprintf(stderr, "exec %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Without this, a child that exits without reading all of stdin would make the next write
    // raise SIGPIPE and kill the runner; now the write fails with EPIPE instead.
    signal(SIGPIPE, SIG_IGN);

    run_result r;
    size_t stdin_done = 0;
    int in_fd = in_pipe[1];
    // An empty stdin is closed at once so the child reads end of file immediately.
    if (c.stdin_bytes.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // Non-blocking writes never stall the loop; partial writes advance stdin_done and resume
        // on the next POLLOUT.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    double deadline = now_seconds() + c.timeout;
    // The loop ends once both output pipes reach end of file, which takes every holder of their
    // write ends, descendants included, to close them, or once the deadline passes.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
        // The remaining time is recomputed every round; 29.9995 s into a 30 s limit gives 0 ms and
        // ends the loop as timed out.
        int left_ms = static_cast<int>((deadline - now_seconds()) * 1000);
        if (left_ms <= 0) {
            r.timed_out = true;
            break;
        }
        if (poll(fds, n, left_ms) < 0 && errno != EINTR) die("poll failed");
        for (int i = 0; i < n; i++) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in_fd) {
                ssize_t w = write(in_fd, c.stdin_bytes.data() + stdin_done,
                                  c.stdin_bytes.size() - stdin_done);
                if (w > 0) stdin_done += static_cast<size_t>(w);
                // Any write error except EAGAIN, such as EPIPE, abandons the rest of stdin and
                // closes the pipe.
                if (w < 0 && errno != EAGAIN) stdin_done = c.stdin_bytes.size();
                if (stdin_done == c.stdin_bytes.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
            } else {
                // revents is also set on POLLHUP; read then returns 0 and the pipe is closed.
                char buf[65536];
                ssize_t got = read(fds[i].fd, buf, sizeof buf);
                std::string &into = fds[i].fd == out_fd ? r.out : r.err;
                if (got > 0) {
                    into.append(buf, static_cast<size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    // A read error other than EINTR is treated like end of file so the loop cannot
                    // spin on a broken descriptor.
                    close(fds[i].fd);
                    (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
                }
            }
        }
    }
    // The negative pid signals the whole process group created in the child.
    if (r.timed_out) kill(-pid, SIGKILL);
    for (int fd : {in_fd, out_fd, err_fd})
        if (fd >= 0) close(fd);
    int wstatus = 0;
    // The child may outlive its closed pipes, so it is polled every 2 ms until the deadline; after
    // a timeout the wait blocks, since SIGKILL has been sent.
    while (true) {
        pid_t w = waitpid(pid, &wstatus, r.timed_out ? 0 : WNOHANG);
        if (w == pid) break;
        if (now_seconds() > deadline) {
            r.timed_out = true;
            kill(-pid, SIGKILL);
            continue;
        }
        usleep(2000);
    }
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus)) r.status = 128 + WTERMSIG(wstatus);
    return r;
}

// Makes bytes readable in a report: a line feed shows as "\n" plus a real break, a backslash
// doubles and other non-printing bytes become \xNN; past 4000 escaped characters the text is cut
// and the true byte count noted.
std::string show(const std::string &bytes) {
    std::string s;
    for (unsigned char ch : bytes) {
        if (ch == '\n') s += "\\n\n";
        else if (ch == '\\') s += "\\\\";
        else if (ch >= 32 && ch < 127) s += static_cast<char>(ch);
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", ch);
            s += hex;
        }
    }
    if (s.size() > 4000) s = s.substr(0, 4000) + "...(" + std::to_string(bytes.size()) + " bytes)";
    return s;
}

// Reports the first differing byte, which is the shorter length when one side is a prefix of the
// other; "contains" mismatches give no offset.
bool compare(const std::string &what, const content &expected, const std::string &actual,
             std::string &report) {
    if (expected.ignore) return true;
    bool ok = expected.contains ? actual.find(expected.bytes) != std::string::npos
                                : actual == expected.bytes;
    if (ok) return true;
    size_t at = 0;
    while (at < actual.size() && at < expected.bytes.size() && actual[at] == expected.bytes[at]) at++;
    report += "  " + what + " differs" +
              (expected.contains ? std::string(" (expected to contain)")
                                 : " at byte " + std::to_string(at)) +
              "\n  --- expected (" + std::to_string(expected.bytes.size()) + " bytes)\n" +
              show(expected.bytes) + "\n  --- actual (" + std::to_string(actual.size()) +
              " bytes)\n" + show(actual) + "\n";
    return false;
}

// Each case runs in a fresh mkdtemp directory under TMPDIR or /tmp, with inputs written first,
// subdirectories included; every check runs even after a failure so the report lists all
// differences.
bool run_case(const test_case &c, const std::string &bin_dir) {
    const char *tmp = getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/e2e.XXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) die("cannot create a directory under " + base);
    std::string dir = name.data();
    for (const auto &[file, bytes] : c.inputs) {
        fs::path p = fs::path(dir) / file;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

    run_result r = run(c, bin_dir, dir);
    std::string report;
    bool ok = true;
    if (r.timed_out) {
        report += "  timed out after " + std::to_string(c.timeout) + " s\n";
        ok = false;
    }
    if (r.status != c.status) {
        report += "  exit status " + std::to_string(r.status) + ", expected " +
                  std::to_string(c.status) + "\n";
        ok = false;
    }
    ok &= compare("stdout", c.expected_stdout, r.out, report);
    ok &= compare("stderr", c.expected_stderr, r.err, report);
    for (const auto &[file, expected] : c.expected_files) {
        std::ifstream f(fs::path(dir) / file, std::ios::binary);
        if (!f) {
            report += "  file " + file + " was not written\n";
            ok = false;
            continue;
        }
        std::stringstream bytes;
        bytes << f.rdbuf();
        ok &= compare("file " + file, expected, bytes.str(), report);
    }
    for (const auto &file : c.absent_files) {
        std::error_code ec;
        // symlink_status makes a dangling symbolic link count as existing.
        if (fs::symlink_status(fs::path(dir) / file, ec).type() != fs::file_type::not_found) {
            report += "  file " + file + " exists but should not\n";
            ok = false;
        }
    }
    if (ok) {
        std::printf("PASS %s\n", c.name.c_str());
        std::error_code ec;
        // Owner permissions are added back first so a directory the case made read-only can still
        // be removed; errors are ignored through ec.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    } else {
        // A failing case's directory is kept for inspection, and stderr the case chose to ignore
        // is shown for diagnosis.
        if (c.expected_stderr.ignore) report += "  (stderr was: " + show(r.err) + ")\n";
        std::printf("FAIL %s (kept in %s)\n%s", c.name.c_str(), dir.c_str(), report.c_str());
    }
    return ok;
}

} // namespace

// --bin is required, --program is the default for cases without a program section, and every other
// argument is a case file; exit 1 if any case failed.
int main(int argc, char **argv) {
    std::string bin_dir, program;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--bin" && i + 1 < argc) bin_dir = argv[++i];
        else if (a == "--program" && i + 1 < argc) program = argv[++i];
        else files.push_back(a);
    }
    if (bin_dir.empty() || files.empty())
        die("usage: e2e_runner --bin DIR [--program NAME] CASEFILE...");
    // Made absolute because the child changes into the temporary directory before building PATH
    // and argv from it.
    bin_dir = fs::absolute(bin_dir).string();
    int failures = 0, total = 0;
    for (const auto &file : files) {
        for (const test_case &c : parse_case_file(file, program)) {
            // Checked per case, since a program section can supply the name that --program left
            // empty.
            if (!c.shell && c.program.empty()) die(c.name + ": no program to run");
            total++;
            if (!run_case(c, bin_dir)) failures++;
        }
    }
    std::printf("%d of %d cases passed\n", total - failures, total);
    std::fflush(stdout);
    return failures ? 1 : 0;
}
