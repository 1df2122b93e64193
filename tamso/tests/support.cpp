// Test support: the object reader, scratch-directory runs and objdump.

#include "support.h"

#include "tamso.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tamso_test {

namespace {

// Reads a little-endian word; at + 1 must be inside b.
uint16_t u16(const std::vector<uint8_t> &b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// A symbol entry is 21 bytes: a NUL-padded 15-byte name whose byte 14 must be NUL, so at most 14
// characters, then the segment code, the class byte, the value word at 17 and the chain word at
// 19; the caller must ensure all 21 bytes exist.
bool read_symbol(const std::vector<uint8_t> &b, size_t at, object_symbol &sym, std::string &error)
{
    if (b[at + 14] != 0) {
        error = "symbol name at " + std::to_string(at) + " has no NUL in byte 14";
        return false;
    }
    // The scan below stops at byte 14 at the latest, since that byte was checked to be NUL.
    size_t len = 0;
    while (b[at + len] != 0) len++;
    for (size_t i = len; i < 15; i++) {
        if (b[at + i] != 0) {
            error = "symbol name at " + std::to_string(at) + " is not NUL-padded";
            return false;
        }
    }
    sym.name.assign(reinterpret_cast<const char *>(&b[at]), len);
    sym.segment = static_cast<char>(b[at + 15]);
    sym.symbol_class = static_cast<char>(b[at + 16]);
    sym.value = u16(b, at + 17);
    sym.chain = u16(b, at + 19);
    // Only the segment codes C, D and X are accepted.
    if (std::string("CDX").find(sym.segment) == std::string::npos) {
        error = "symbol " + sym.name + " has segment code " + std::to_string(sym.segment);
        return false;
    }
    return true;
}

// Rewinds first because the writer left the position at the end; closes f, which the caller must
// not use afterwards.
std::string read_stream(FILE *f)
{
    std::string s;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

} // namespace

const object_symbol *object_file::find_public(const std::string &name) const
{
    // First match by name, found by a linear scan; the pointer is into publics and stays valid
    // only while that vector is unchanged.
    for (const auto &p : publics)
        if (p.name == name) return &p;
    return nullptr;
}

const object_external *object_file::find_external(const std::string &name) const
{
    for (const auto &e : externals)
        if (e.sym.name == name) return &e;
    return nullptr;
}

// The 16-byte header is 'O', 0, six offset words at 2 to 13 and the data size at 14; the offsets
// start publics, externals, DOS relocations of 2 bytes, relocations of 3 bytes (segment code,
// field word), code and data, which runs to the end of the file.
std::optional<object_file> read_object(const std::vector<uint8_t> &b, std::string &error)
{
    if (b.size() < 16) {
        error = "shorter than its header";
        return std::nullopt;
    }
    if (b[0] != 'O' || b[1] != 0) {
        error = "header does not begin with 'O' 0";
        return std::nullopt;
    }
    object_file obj;
    for (size_t i = 0; i < 6; i++) obj.offsets.push_back(u16(b, 2 + 2 * i));
    uint16_t data_size = u16(b, 14);
    if (obj.offsets[0] != 16) {
        error = "public symbols do not start at 16";
        return std::nullopt;
    }
    for (size_t i = 1; i < 6; i++) {
        if (obj.offsets[i] < obj.offsets[i - 1]) {
            error = "offset " + std::to_string(i) + " goes backwards";
            return std::nullopt;
        }
    }
    // size_t keeps the sum from wrapping at 16 bits.
    if (size_t{obj.offsets[5]} + data_size != b.size()) {
        error = "data offset plus data size is not the file size";
        return std::nullopt;
    }
    if ((obj.offsets[1] - obj.offsets[0]) % 21 != 0) {
        error = "public symbols are not whole 21-byte entries";
        return std::nullopt;
    }
    // Publics are fixed 21-byte entries, each of class 'P'.
    for (size_t at = obj.offsets[0]; at < obj.offsets[1]; at += 21) {
        object_symbol sym;
        if (!read_symbol(b, at, sym, error)) return std::nullopt;
        if (sym.symbol_class != 'P') {
            error = "public entry " + sym.name + " has class " + std::string(1, sym.symbol_class);
            return std::nullopt;
        }
        obj.publics.push_back(sym);
    }
    // Externals vary in length: a 21-byte entry of class 'E', then 6-byte marks (flags byte, zero
    // byte, field word, next word), ended by six 0xFF bytes.
    for (size_t at = obj.offsets[1]; at < obj.offsets[2];) {
        object_external ext;
        if (at + 21 > obj.offsets[2] || !read_symbol(b, at, ext.sym, error)) {
            // read_symbol sets error on its own failures, so an empty message means only that the
            // entry would run past the table.
            if (error.empty()) error = "external entry cut short";
            return std::nullopt;
        }
        if (ext.sym.symbol_class != 'E') {
            error = "external entry " + ext.sym.name + " has class " + std::string(1, ext.sym.symbol_class);
            return std::nullopt;
        }
        at += 21;
        while (true) {
            if (at + 6 > obj.offsets[2]) {
                error = "marks of " + ext.sym.name + " have no terminator";
                return std::nullopt;
            }
            bool terminator = true;
            for (size_t i = 0; i < 6; i++) terminator = terminator && b[at + i] == 0xFF;
            if (terminator) break;
            object_mark m{b[at], u16(b, at + 2), u16(b, at + 4)};
            // Only the low two bits of flags may be set.
            if (b[at + 1] != 0 || (m.flags & ~3) != 0) {
                error = "mark of " + ext.sym.name + " has bad flags";
                return std::nullopt;
            }
            ext.marks.push_back(m);
            at += 6;
        }
        at += 6;
        // An external with no marks is rejected, so externals declared but never used must be left
        // out for the file to be read.
        if (ext.marks.empty()) {
            error = "external " + ext.sym.name + " has no marks";
            return std::nullopt;
        }
        obj.externals.push_back(ext);
    }
    if ((obj.offsets[3] - obj.offsets[2]) % 2 != 0 || (obj.offsets[4] - obj.offsets[3]) % 3 != 0) {
        error = "relocation tables are not whole entries";
        return std::nullopt;
    }
    for (size_t at = obj.offsets[2]; at < obj.offsets[3]; at += 2) obj.dos_relocations.push_back(u16(b, at));
    for (size_t at = obj.offsets[3]; at < obj.offsets[4]; at += 3)
        obj.relocations.push_back({static_cast<char>(b[at]), u16(b, at + 1)});
    obj.code.assign(b.begin() + obj.offsets[4], b.begin() + obj.offsets[5]);
    obj.data.assign(b.begin() + obj.offsets[5], b.end());
    // These checks follow the slicing because they compare against the code's size; each field is
    // a word, so field + 2 must not pass the end.
    for (uint16_t field : obj.dos_relocations) {
        if (size_t{field} + 2 > obj.code.size()) {
            error = "DOS relocation entry outside the code";
            return std::nullopt;
        }
    }
    for (const auto &r : obj.relocations) {
        if (size_t{r.field} + 2 > obj.code.size() || std::string("CDX").find(r.segment) == std::string::npos) {
            error = "relocation record outside the code or with a bad segment";
            return std::nullopt;
        }
    }
    return obj;
}

assembly assemble_source(const std::string &source, const std::vector<std::string> &options)
{
    // Each run gets its own scratch directory, entered for the call because the assembler is given
    // the relative name t.asm and its t.o is looked for there; the working directory is restored
    // before returning.
    std::string pattern = (fs::temp_directory_path() / "tamso-test.XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot make a scratch directory";
        return {};
    }
    fs::path dir = pattern;
    fs::path previous = fs::current_path();
    fs::current_path(dir);
    // The temporary stream closes at the end of the statement, so the source is flushed before the
    // assembler reads it.
    std::ofstream(dir / "t.asm", std::ios::binary) << source;

    std::vector<std::string> args = {"tamso"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("t.asm");
    std::vector<char *> argv;
    // argv points into args' strings and ends with nullptr as main's argv does; args must outlive
    // the call.
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    assembly result;
    // Output and errors go to anonymous temporary files, which read_stream reads back and closes.
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    result.status = tamso::tamso_main(static_cast<int>(args.size()), argv.data(), out, err);
    result.out = read_stream(out);
    result.err = read_stream(err);
    if (fs::exists(dir / "t.o")) {
        result.has_object = true;
        std::string bytes = read_text_file((dir / "t.o").string());
        result.object.assign(bytes.begin(), bytes.end());
    }
    // Anything else the assembler left in the directory, such as temporary files, is listed for
    // the tests to check.
    for (const auto &entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name != "t.asm" && name != "t.o") result.files_left.push_back(name);
    }
    fs::current_path(previous);
    fs::remove_all(dir);
    return result;
}

object_file assemble_object(const std::string &source)
{
    assembly a = assemble_source(source);
    // Failures are recorded but not fatal: an unreadable object yields an empty object_file and
    // the caller goes on.
    EXPECT_EQ(a.status, 0) << a.out << a.err;
    EXPECT_TRUE(a.has_object);
    std::string error;
    auto obj = read_object(a.object, error);
    EXPECT_TRUE(obj) << error;
    return obj ? *obj : object_file{};
}

std::vector<disassembled> objdump_8086(const std::vector<uint8_t> &code)
{
    std::vector<disassembled> result;
    std::string pattern = (fs::temp_directory_path() / "tamso-code.XXXXXX").string();
    // Any failure to make or write the file, or to run objdump, gives an empty or partial listing,
    // which the tests' count checks then report.
    int fd = mkstemp(pattern.data());
    if (fd < 0) return result;
    bool written = write(fd, code.data(), code.size()) == static_cast<ssize_t>(code.size());
    close(fd);
    std::string listing;
    if (written) {
        // Raw binary input, 8086 mode and Intel syntax; objdump's errors are discarded.
        std::string command = "objdump -D -b binary -m i8086 -M intel " + pattern + " 2>/dev/null";
        if (FILE *pipe = popen(command.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) listing.append(buf, n);
            pclose(pipe);
        }
    }
    std::remove(pattern.c_str());

    // Instruction lines read "   addr:\tbytes\ttext"; a long instruction
    // continues its bytes on a line without text.
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        // Only instruction lines contain ":\t"; headers and blank lines are skipped.
        size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        std::string rest = line.substr(colon + 2);
        size_t tab = rest.find('\t');
        std::string bytes = rest.substr(0, tab);
        while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
        // A line with bytes but no tab continues the previous instruction, whose bytes it extends.
        if (tab == std::string::npos) {
            if (!result.empty()) result.back().bytes += " " + bytes;
            continue;
        }
        std::string text;
        for (char c : rest.substr(tab + 1)) {
            // Drops leading spaces and collapses runs of them, so padded operands read like "jmp
            // 0x9".
            if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
            text += c;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        // The address is the hex number before the colon.
        result.push_back({static_cast<uint16_t>(std::stoul(line.substr(0, colon), nullptr, 16)), bytes, text});
    }
    return result;
}

std::string read_text_file(const std::string &path)
{
    // Binary mode leaves the bytes unchanged; a file that cannot be opened gives "".
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lowercase two-digit bytes separated by single spaces, as in "e9 7b ff"; empty input gives "",
// and buf holds two digits and the NUL.
std::string hex(const std::vector<uint8_t> &bytes)
{
    std::string s;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        if (!s.empty()) s += ' ';
        s += buf;
    }
    return s;
}

} // namespace tamso_test
