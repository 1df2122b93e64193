// Archive layout (magic, 60-byte member headers, long names), the member
// walk, the rewrite through a replacement file, and the commands d, m, p,
// q, r, t and x.
#include "lumbo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

void header_build(char header[HEADER_SIZE], std::string_view name, int64_t size) {
    std::memset(header, ' ', HEADER_SIZE);
    std::memcpy(header, name.data(), std::min<size_t>(name.size(), HEADER_NAME_SIZE));
    header[16] = '0'; // date
    header[28] = '0'; // owner
    header[34] = '0'; // group
    header[40] = '0'; // mode
    char digits[24];
    int length = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(size));
    std::memcpy(header + HEADER_SIZE_FIELD, digits,
                static_cast<size_t>(std::min(length, HEADER_SIZE_FIELD_WIDTH)));
    header[58] = '`';
    header[59] = '\n';
}

bool header_parse_size(const char *header, int64_t &size) {
    const char *field = header + HEADER_SIZE_FIELD;
    int at = 0;
    size = 0;
    for (; at < HEADER_SIZE_FIELD_WIDTH && field[at] != ' '; at++) {
        if (field[at] < '0' || field[at] > '9') return false;
        size = size * 10 + (field[at] - '0');
    }
    for (; at < HEADER_SIZE_FIELD_WIDTH; at++)
        if (field[at] != ' ') return false;
    return true;
}

bool member_is_whole(const archive &ar, const member &m) {
    return m.size <= ar.file_size - (m.header_offset + HEADER_SIZE);
}

std::string header_short_name(const char *header) {
    size_t length = HEADER_NAME_SIZE;
    while (length > 0 && header[length - 1] == ' ') length--;
    if (length > 0 && header[length - 1] == '/') length--;
    return std::string(header, length);
}

bool long_name_at(std::string_view table, uint64_t offset, std::string &name) {
    if (offset >= table.size()) return false;
    size_t end = table.find_first_of(std::string_view("\n\0", 2), offset);
    if (end == std::string_view::npos) return false;
    name = table.substr(offset, end - offset);
    if (!name.empty() && name.back() == '/') name.pop_back();
    return !name.empty();
}

std::string request_base_name(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    return std::string(path);
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Sorts a member by its name field and finds its name; false when the field
// refers to the long-name member and names no entry of `table`.
static bool member_name_resolve(member &m, std::string_view table) {
    const char *field = m.header;
    if (field[0] != '/') {
        m.name = header_short_name(field);
        return true;
    }
    if (field[1] == '/') {
        m.kind = MEMBER_NAME_TABLE;
        return true;
    }
    if (!is_digit(field[1])) {
        m.kind = MEMBER_INDEX;
        return true;
    }
    uint64_t offset = 0; // at most 15 digits: no overflow
    int at = 1;
    for (; at < HEADER_NAME_SIZE && is_digit(field[at]); at++)
        offset = offset * 10 + (field[at] - '0');
    for (; at < HEADER_NAME_SIZE; at++)
        if (field[at] != ' ') return false;
    m.name_in_table = true;
    return long_name_at(table, offset, m.name);
}

bool archive_walk(archive &ar, std::vector<member> &members) {
    ar.file_size = file_seek_end(ar.fd);
    if (ar.file_size < 0) return false;
    std::string table; // the first long-name member's data
    bool table_read = false;
    int64_t at = ARCHIVE_MAGIC_SIZE;
    while (at < ar.file_size) {
        member m;
        m.header_offset = at;
        if (file_read_at(ar.fd, at, m.header, HEADER_SIZE) != HEADER_SIZE) return false;
        if (m.header[58] != '`' || m.header[59] != '\n' || !header_parse_size(m.header, m.size))
            return false;
        if (!member_name_resolve(m, table)) return false;
        if (m.kind == MEMBER_NAME_TABLE && !table_read) {
            if (!member_is_whole(ar, m)) return false;
            table.resize(static_cast<size_t>(m.size));
            if (file_read_at(ar.fd, at + HEADER_SIZE, table.data(), m.size) != m.size) return false;
            table_read = true;
        }
        members.push_back(std::move(m));
        // A last member cut short ends the walk like any last member; what
        // is missing of its data fails the command that reads them.
        at += HEADER_SIZE + members.back().size + (members.back().size & 1);
    }
    return true;
}

enum copy_status { COPY_DONE, COPY_READ_FAILED, COPY_WRITE_FAILED };

struct copy_outcome {
    copy_status status;
    int64_t remaining; // bytes not copied
};

// Copies `length` bytes of `from`, starting at `offset`, to the current
// position of `to`.
static copy_outcome copy_bytes(int from, int64_t offset, int64_t length, int to) {
    static std::vector<char> buffer(COPY_BLOCK_SIZE);
    int64_t done = 0;
    while (done < length) {
        int64_t block = std::min<int64_t>(length - done, COPY_BLOCK_SIZE);
        if (file_read_at(from, offset + done, buffer.data(), block) != block)
            return {COPY_READ_FAILED, length - done};
        if (!file_write_all(to, buffer.data(), block)) return {COPY_WRITE_FAILED, length - done};
        done += block;
    }
    return {COPY_DONE, 0};
}

// The checks a file passes before it is added: it can be read, it is an
// a.out, COFF or ELF object, its length fits a header and its name can be
// stored. Its length, or -1 after a message.
static int64_t input_object_check(const std::string &path) {
    std::string name = request_base_name(path);
    // The long-name member ends each name with a line feed.
    if (name.size() > SHORT_NAME_MAX && name.find('\n') != std::string::npos) {
        report_error("%s: a long member name cannot hold a line feed", path.c_str());
        return -1;
    }
    int fd = file_open(path, FILE_READ);
    if (fd < 0) {
        report_error("failed to open %s", path.c_str());
        return -1;
    }
    uint8_t magic[OBJECT_MAGIC_SIZE];
    int64_t got = file_read_at(fd, 0, magic, OBJECT_MAGIC_SIZE);
    int64_t size = -1;
    bool accepted = false;
    if (got < 2 || (size = file_seek_end(fd)) < 0)
        report_error("failed whilst reading %s", path.c_str());
    else if (object_kind_of({magic, static_cast<size_t>(got)}) == OBJECT_NONE)
        report_error("%s is not a valid a.out or coff object", path.c_str());
    else if (size > MEMBER_SIZE_MAX)
        report_error("%s is too large for an archive member", path.c_str());
    else
        accepted = true;
    file_close(fd);
    return accepted ? size : -1;
}

// Writes the header (with `name_field` as its name), the first `size` bytes
// and the pad byte of the file at `path` to the current position of `to`;
// false after a message.
static bool write_file_member(int to, const std::string &path, std::string_view name_field,
                              int64_t size) {
    char header[HEADER_SIZE];
    header_build(header, name_field, size);
    if (!file_write_all(to, header, HEADER_SIZE)) {
        report_error("failed whilst writing header");
        return false;
    }
    int from = file_open(path, FILE_READ);
    if (from < 0) {
        report_error("failed to open %s", path.c_str());
        return false;
    }
    copy_outcome copied = copy_bytes(from, 0, size, to);
    file_close(from);
    if (copied.status == COPY_READ_FAILED) {
        report_error("failed whilst reading %s", path.c_str());
        return false;
    }
    if (copied.status == COPY_WRITE_FAILED || (size % 2 && !file_write_all(to, "\n", 1))) {
        report_error("failed whilst writing %s to archive", path.c_str());
        return false;
    }
    return true;
}

// Copies a member, header, data and pad byte, to `to`; the header unchanged
// unless `name_field` gives it a new name.
static void write_kept_member(const archive &ar, const member &m, std::string_view name_field,
                              int to) {
    char header[HEADER_SIZE];
    std::memcpy(header, m.header, HEADER_SIZE);
    if (!name_field.empty()) {
        std::memset(header, ' ', HEADER_NAME_SIZE);
        std::memcpy(header, name_field.data(), name_field.size());
    }
    if (!file_write_all(to, header, HEADER_SIZE)) fail_error("failed whilst writing header");
    int64_t data = m.header_offset + HEADER_SIZE;
    int64_t padded = m.size + (m.size & 1);
    // A missing pad byte after the last member is supplied; missing data is
    // a failed read.
    int64_t length = member_is_whole(ar, m) ? std::min(padded, ar.file_size - data) : padded;
    copy_outcome copied = copy_bytes(ar.fd, data, length, to);
    if (copied.status == COPY_READ_FAILED)
        fail_error_bare("failed to read %ld bytes from %s", static_cast<long>(copied.remaining),
                        ar.name.c_str());
    if (copied.status == COPY_WRITE_FAILED || (length < padded && !file_write_all(to, "\n", 1)))
        fail_error_bare("failed to write temp file");
}

void planned_member_read(const archive &ar, const planned_member &p, std::vector<uint8_t> &bytes) {
    // A member cut short fails before its claimed size is ever allocated.
    if (p.kept) {
        const member &m = *p.kept;
        bool read = member_is_whole(ar, m);
        if (read) {
            bytes.resize(static_cast<size_t>(m.size));
            int64_t data = m.header_offset + HEADER_SIZE;
            read = file_read_at(ar.fd, data, bytes.data(), m.size) == m.size;
        }
        if (!read)
            fail_error("failed to read %ld bytes from %s", static_cast<long>(m.size + (m.size & 1)),
                       ar.name.c_str());
        return;
    }
    int fd = file_open(p.path, FILE_READ);
    bytes.resize(static_cast<size_t>(p.size));
    bool read = fd >= 0 && file_read_at(fd, 0, bytes.data(), p.size) == p.size;
    file_close(fd);
    if (!read) fail_error("failed whilst reading %s", p.path.c_str());
}

// The long-name member for the plan's names, and the name field each
// planned member's header gets: empty for a member kept with a short name,
// whose header is copied as it stands. Each long name is stored once.
static std::string name_table_build(const std::vector<planned_member> &plan,
                                    std::vector<std::string> &name_fields) {
    std::string table;
    std::unordered_map<std::string_view, size_t> offsets;
    name_fields.assign(plan.size(), {});
    for (size_t i = 0; i < plan.size(); i++) {
        const planned_member &p = plan[i];
        if (p.kept && !p.kept->name_in_table) continue;
        if (p.name.size() <= SHORT_NAME_MAX) {
            name_fields[i] = p.name;
            continue;
        }
        auto [entry, added] = offsets.try_emplace(p.name, table.size());
        if (added) table.append(p.name).append("/\n");
        name_fields[i] = "/" + std::to_string(entry->second);
    }
    if (table.empty()) return {};
    char header[HEADER_SIZE];
    header_build(header, "//", static_cast<int64_t>(table.size()));
    if (table.size() % 2) table += '\n';
    return std::string(header, HEADER_SIZE) + table;
}

// The archive cannot be written afresh under its name.
[[noreturn]] static void fail_replacement(const archive &ar, bool replacing) {
    if (replacing) fail_error("failed to open %s", ar.name.c_str());
    fail_error("failed to open %s for writing", ar.name.c_str());
}

bool archive_rewrite(archive &ar, const std::vector<planned_member> &plan, bool with_index,
                     bool replacing) {
    // The index goes first, then the long names, then the members.
    std::vector<std::string> name_fields;
    std::string leading = name_table_build(plan, name_fields);
    if (with_index)
        leading.insert(0, index_for_plan(ar, plan, ARCHIVE_MAGIC_SIZE + leading.size()));

    // The new archive is made where the archive is: a directory that takes
    // no new file is a failure to write the archive.
    replacement r;
    if (!replacement_begin(ar.name, r)) fail_replacement(ar, replacing);
    if (!file_write_all(r.fd, ARCHIVE_MAGIC, ARCHIVE_MAGIC_SIZE)) {
        replacement_discard(r);
        report_error("failed whist writing ar header");
        return false;
    }
    if (!file_write_all(r.fd, leading.data(), static_cast<int64_t>(leading.size())))
        fail_error_bare("failed to write temp file");
    for (size_t i = 0; i < plan.size(); i++) {
        const planned_member &p = plan[i];
        if (p.kept) write_kept_member(ar, *p.kept, name_fields[i], r.fd);
        else if (!write_file_member(r.fd, p.path, name_fields[i], p.size)) fail_after_report();
    }
    switch (replacement_commit(r, ar.fd)) {
    case REPLACEMENT_DONE: break;
    case REPLACEMENT_WRITE_FAILED: fail_error("failed whist writing %s", ar.name.c_str());
    case REPLACEMENT_RENAME_FAILED: fail_replacement(ar, replacing);
    }
    return true;
}

// Creates a missing archive, holding only the magic, for q and r, and says
// so unless `quietly`. An existing file is never truncated.
static void archive_create_if_missing(const std::string &name, bool quietly) {
    int fd = file_open(name, FILE_UPDATE);
    if (fd >= 0) {
        file_close(fd);
        return;
    }
    fd = file_open(name, FILE_CREATE_NEW);
    if (fd < 0) fail_error("failed to create %s", name.c_str());
    if (!file_write_all(fd, ARCHIVE_MAGIC, ARCHIVE_MAGIC_SIZE)) {
        file_close(fd);
        file_remove(name);
        fail_error("failed whilst writing to %s", name.c_str());
    }
    file_close(fd);
    if (!quietly) report_creating(name);
}

// Walks the archive for a rewriting command; false after the message when
// the archive cannot be read to its end.
static bool walk_whole(archive &ar, std::vector<member> &members) {
    if (archive_walk(ar, members)) return true;
    report_error("failed whilst reading '%s'", ar.name.c_str());
    return false;
}

std::vector<planned_member> plan_keeping(const std::vector<member> &members) {
    std::vector<planned_member> plan;
    for (const member &m : members)
        if (m.kind == MEMBER_NAMED) plan.push_back({&m, {}, m.name, m.size});
    return plan;
}

// An object checked and about to be added.
struct checked_file {
    std::string path;
    std::string name; // the name it is stored under
    int64_t size;
};

// q: each object goes at the end of the archive as it stands. A last member
// stored without its pad byte gets one first, since headers start on even
// offsets. A member that cannot be written whole is cut off again, so the
// archive stays readable.
static void append_in_place(archive &ar, const std::vector<checked_file> &files, bool verbose) {
    for (const checked_file &f : files) {
        int64_t end = file_seek_end(ar.fd);
        if (end < 0) fail_error("failed whist writing %s", ar.name.c_str());
        bool written = true;
        if (end % 2 != 0 && !file_write_all(ar.fd, "\n", 1)) {
            report_error("failed whilst writing %s to archive", f.path.c_str());
            written = false;
        }
        written = written && write_file_member(ar.fd, f.path, f.name, f.size);
        if (!written && !file_truncate(ar.fd, end))
            fail_error("failed whist writing %s", ar.name.c_str());
        if (written && verbose) report_action('a', f.name);
    }
}

// q: objects whose names are short are appended in place. A long name must
// go in the long-name member near the start, and the index must come first:
// for either the archive is rewritten with the objects at its end (and
// without index unless asked for, as after r and d).
static void command_quick_append(archive &ar, const command_line &line) {
    std::vector<checked_file> files;
    bool long_names = false;
    for (const std::string &path : line.file_names) {
        int64_t size = input_object_check(path);
        if (size < 0) continue;
        files.push_back({path, request_base_name(path), size});
        long_names = long_names || files.back().name.size() > SHORT_NAME_MAX;
    }
    if (!long_names && !line.write_index) {
        append_in_place(ar, files, line.verbose);
        return;
    }
    std::vector<member> members;
    if (!walk_whole(ar, members)) return;
    std::vector<planned_member> plan = plan_keeping(members);
    for (const checked_file &f : files) {
        plan.push_back({nullptr, f.path, f.name, f.size});
        if (line.verbose) report_action('a', f.name);
    }
    archive_rewrite(ar, plan, line.write_index, false);
}

// r: every member of a file's name is replaced by the file in its place; a
// file no member matches goes at the end. The names are applied in order to
// one plan and the archive is rewritten once. A file that fails its checks
// leaves its member as it was.
static void command_replace(archive &ar, const command_line &line) {
    std::vector<member> members;
    if ((line.file_names.empty() && !line.write_index) || !walk_whole(ar, members)) return;
    std::vector<planned_member> plan = plan_keeping(members);
    std::unordered_map<std::string, std::vector<size_t>> places; // name -> positions in plan
    for (size_t at = 0; at < plan.size(); at++) places[plan[at].name].push_back(at);
    for (const std::string &path : line.file_names) {
        int64_t size = input_object_check(path);
        if (size < 0) continue;
        std::string name = request_base_name(path);
        std::vector<size_t> &matching = places[name];
        if (line.verbose) report_action(matching.empty() ? 'a' : 'r', name);
        if (matching.empty()) {
            matching.push_back(plan.size());
            plan.emplace_back();
        }
        for (size_t at : matching) plan[at] = {nullptr, path, name, size};
    }
    archive_rewrite(ar, plan, line.write_index, true);
}

// Reports each name that no named member has: "no entry NAME in ARCHIVE".
static void report_absent_names(const archive &ar, const std::vector<member> &members,
                                const std::vector<std::string> &paths) {
    std::unordered_set<std::string_view> present;
    for (const member &m : members)
        if (m.kind == MEMBER_NAMED) present.insert(m.name);
    for (const std::string &path : paths) // a path ending in '/' names no member
        if (std::string name = request_base_name(path); name.empty() || !present.count(name))
            report_error("no entry %s in %s", path.c_str(), ar.name.c_str());
}

// d: the members of every name given are dropped, and so is any index.
static void command_delete(archive &ar, const command_line &line) {
    std::vector<member> members;
    if ((line.file_names.empty() && !line.write_index) || !walk_whole(ar, members)) return;
    report_absent_names(ar, members, line.file_names);
    std::unordered_set<std::string> doomed;
    for (const std::string &path : line.file_names)
        if (std::string name = request_base_name(path); !name.empty()) doomed.insert(name);
    std::vector<planned_member> plan = plan_keeping(members);
    std::erase_if(plan, [&](const planned_member &p) {
        bool drop = doomed.count(p.name) != 0;
        if (drop && line.verbose) report_action('d', p.name);
        return drop;
    });
    archive_rewrite(ar, plan, line.write_index, false);
}

// Names a member may be written to: a plain file name in the current
// directory, never a path or a name that leaves it.
static bool output_name_is_safe(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

static void extract_member(const archive &ar, const member &m, const std::string &name) {
    if (!output_name_is_safe(name)) {
        report_error("refusing to extract '%s': not a plain file name", name.c_str());
        return;
    }
    // Creating the output would empty the archive being read.
    if (file_is_open_as(name, ar.fd)) {
        report_error("refusing to extract '%s': it is the archive", name.c_str());
        return;
    }
    int fd = file_open(name, FILE_OUTPUT);
    if (fd < 0) fail_error("failed to open %s for writing", name.c_str());
    copy_outcome copied = copy_bytes(ar.fd, m.header_offset + HEADER_SIZE, m.size, fd);
    file_close(fd);
    if (copied.status == COPY_DONE) return;
    file_remove(name); // no half-written file is left behind
    if (copied.status == COPY_READ_FAILED)
        fail_error_bare("failed to read %ld bytes from %s", static_cast<long>(copied.remaining),
                        ar.name.c_str());
    fail_error_bare("failed to write %s file", name.c_str());
}

// x: the members of each name are written to files of that name, a later
// one over an earlier; with no names, every member under its own name.
static void command_extract(archive &ar, const command_line &line) {
    std::vector<member> members;
    bool whole = archive_walk(ar, members);
    auto extract = [&](const member &m) {
        if (line.verbose) report_action('x', m.name);
        extract_member(ar, m, m.name);
    };
    if (line.file_names.empty()) {
        for (const member &m : members)
            if (m.kind == MEMBER_NAMED) extract(m);
        if (!whole) report_error("failed whilst reading '%s'", ar.name.c_str());
        return;
    }
    std::unordered_map<std::string, std::vector<const member *>> by_name;
    for (const member &m : members)
        if (m.kind == MEMBER_NAMED) by_name[m.name].push_back(&m);
    for (const std::string &path : line.file_names) {
        auto found = by_name.find(request_base_name(path));
        if (found != by_name.end())
            for (const member *m : found->second) extract(*m);
        // Past a damaged header, absence is not known.
        if (!whole) report_error("failed whilst reading '%s'", ar.name.c_str());
        else if (found == by_name.end())
            report_error("no entry %s in %s", path.c_str(), ar.name.c_str());
    }
}

// m and p: the archive is opened and checked, and each name given looked
// up; nothing is changed.
static void command_check_names(archive &ar, const std::vector<std::string> &paths) {
    std::vector<member> members;
    if (paths.empty() || !walk_whole(ar, members)) return;
    report_absent_names(ar, members, paths);
}

// The long form of a listing line, as `tv` prints it: the permissions of the
// mode field, owner/group, size, date (local time) and name.
static std::string listing_line_long(const member &m, const std::string &name) {
    auto field = [&](int at, int width) {
        std::string text(m.header + at, static_cast<size_t>(width));
        return text.substr(0, text.find(' '));
    };
    unsigned long mode = std::strtoul(field(40, 8).c_str(), nullptr, 8);
    char permissions[] = "rwxrwxrwx";
    for (int bit = 0; bit < 9; bit++)
        if (!(mode & (0400u >> bit))) permissions[bit] = '-';
    time_t date = static_cast<time_t>(std::strtoll(field(16, 12).c_str(), nullptr, 10));
    char when[64] = "";
    struct tm local;
    if (localtime_r(&date, &local)) std::strftime(when, sizeof when, "%b %e %H:%M %Y", &local);
    char line[128];
    std::snprintf(line, sizeof line, "%s %s/%s %6lld %s ", permissions, field(28, 6).c_str(),
                  field(34, 6).c_str(), static_cast<long long>(m.size), when);
    return line + name + '\n';
}

// t: each member's name, one a line: a long name whole, a name in the
// header up to its first space.
static void command_list(archive &ar, bool verbose) {
    std::vector<member> members;
    bool whole = archive_walk(ar, members);
    std::string listing;
    for (const member &m : members) {
        if (m.kind != MEMBER_NAMED) continue;
        std::string name = m.name_in_table ? m.name : m.name.substr(0, m.name.find(' '));
        listing += verbose ? listing_line_long(m, name) : name + '\n';
    }
    if (std::fwrite(listing.data(), 1, listing.size(), stdout) != listing.size() ||
        std::fflush(stdout) != 0)
        fail_error("failed whilst writing to standard output");
    // A last member cut short is listed, and the damage is told.
    if (!whole || (!members.empty() && !member_is_whole(ar, members.back())))
        report_error("failed whilst reading '%s'", ar.name.c_str());
}

int archive_run(const command_line &line) {
    archive ar;
    ar.name = line.archive_name;
    char command = line.command;
    if (command == 'q' || command == 'r') archive_create_if_missing(ar.name, line.create_quietly);
    bool changes = std::strchr("dqrs", command) != nullptr || line.write_index;
    ar.fd = file_open(ar.name, changes ? FILE_UPDATE : FILE_READ);
    if (ar.fd < 0) fail_error("failed to open %s", ar.name.c_str());
    char magic[ARCHIVE_MAGIC_SIZE];
    if (file_read_at(ar.fd, 0, magic, ARCHIVE_MAGIC_SIZE) != ARCHIVE_MAGIC_SIZE)
        fail_error("failed whilst reading %s", ar.name.c_str());
    if (std::memcmp(magic, ARCHIVE_MAGIC, ARCHIVE_MAGIC_SIZE) != 0)
        fail_error("%s is not a valid archive file", ar.name.c_str());

    // q, r and d write the index, when asked for, in their own rewrite.
    bool index_after = line.write_index;
    switch (command) {
    case 'q': command_quick_append(ar, line); index_after = false; break;
    case 'r': command_replace(ar, line); index_after = false; break;
    case 'd': command_delete(ar, line); index_after = false; break;
    case 'x': command_extract(ar, line); break;
    case 't': command_list(ar, line.verbose); break;
    case 's': command_symbol_index(ar); break;
    default: command_check_names(ar, line.file_names); break; // m and p
    }
    if (index_after) command_symbol_index(ar);
    file_close(ar.fd);
    if (std::fflush(stdout) != 0) fail_error("failed whilst writing to standard output");
    return report_error_count() ? 1 : 0;
}
