// The map of lumbo, the archiver of a.out, COFF and ELF objects: the records of
// each source file and the few functions it offers, under a heading naming
// the file that owns them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#define LUMBO_PRINTF(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))

// ===== command_line.cpp: the command line =====

// The command letters. 's' is also a modifier: after another command it
// writes the index once that command is done.
inline constexpr char COMMAND_LETTERS[] = "dmpqrstx";
// Modifier letters: 'c' creates an archive without the notice, 's' as
// above, 'v' tells of each member acted on.
inline constexpr char MODIFIER_LETTERS[] = "csv";

struct command_line {
    char command = 0;                    // the one command letter given
    bool create_quietly = false;         // c
    bool write_index = false;            // s, after another command
    bool verbose = false;                // v
    std::string archive_name;            // first argument after the letters
    std::vector<std::string> file_names; // every argument after the archive, in order
};

enum command_line_status {
    COMMAND_LINE_ACCEPTED, // `line` holds one command and an archive
    COMMAND_LINE_USAGE,    // no command, several, a letter that names nothing, or no archive
    COMMAND_LINE_HELP,     // --help
    COMMAND_LINE_VERSION,  // --version
};

// The program name for messages: `argv0` after its last '/'.
std::string program_name_from(const char *argv0);
command_line_status command_line_parse(int argc, char **argv, command_line &line);
// The usage text: on standard output when asked for, else on standard error.
void print_usage(const std::string &program_name, std::FILE *to);

// ===== report.cpp: messages and the end of the run =====

void report_set_program_name(const std::string &name);
// "<program>: error: <text>" on standard error; the run goes on, and ends
// with status 1.
void report_error(const char *format, ...) LUMBO_PRINTF(1, 2);
// "<program>: warning: <text>": the run goes on and its status is kept.
void report_warning(const char *format, ...) LUMBO_PRINTF(1, 2);
// "error: <text>", without the program name.
void report_error_bare(const char *format, ...) LUMBO_PRINTF(1, 2);
// The number of errors reported so far.
int report_error_count();
// Report, remove any half-made output, and end the run with status 1.
[[noreturn]] void fail_error(const char *format, ...) LUMBO_PRINTF(1, 2);
[[noreturn]] void fail_error_bare(const char *format, ...) LUMBO_PRINTF(1, 2);
// "<program>: creating <archive>", on standard error.
void report_creating(const std::string &archive_name);
// One line on standard output for a member acted on: "<letter> - <name>".
void report_action(char letter, const std::string &name);
// The same, after the message was given.
[[noreturn]] void fail_after_report();
// The allocator's failure handler: "memory full (malloc)" and status 1.
[[noreturn]] void fail_memory_full();

// ===== file_io.cpp: the platform's files =====

enum file_mode {
    FILE_READ,       // existing file, read only
    FILE_UPDATE,     // existing file, read and write
    FILE_CREATE_NEW, // a new file, read and write; fails when the name exists
    FILE_OUTPUT,     // created or truncated for writing; a symbolic link is not followed
};

// File descriptor, or -1 with errno set.
int file_open(const std::string &path, file_mode mode);
void file_close(int fd);
// Reads up to `length` bytes at `offset`; the count read (short only at the
// end of the file), or -1 on a read error.
int64_t file_read_at(int fd, int64_t offset, void *buffer, int64_t length);
// Writes all `length` bytes at the file's current position.
bool file_write_all(int fd, const void *buffer, int64_t length);
// Length of the file, found by seeking to its end (-1 on failure); leaves
// the position at the end.
int64_t file_seek_end(int fd);
bool file_truncate(int fd, int64_t length);
bool file_remove(const std::string &path);
// True when `path` names the file open as `fd`.
bool file_is_open_as(const std::string &path, int fd);

// A new version of a file, written beside it and put in its place by rename,
// so that the file is either the old one or the complete new one.
struct replacement {
    int fd = -1;             // the temporary file, open for writing
    std::string temp_path;   // the temporary file's name, in the target's directory
    std::string target_path; // the file to replace (a symbolic link's target)
};

enum replacement_result {
    REPLACEMENT_DONE,
    REPLACEMENT_WRITE_FAILED,  // the temporary file could not be completed
    REPLACEMENT_RENAME_FAILED, // it could not be put in the target's place
};

bool replacement_begin(const std::string &path, replacement &r);
// Gives the new file the permissions of `original_fd`, flushes it to disk
// and renames it over the target; on failure the temporary file is removed.
replacement_result replacement_commit(replacement &r, int original_fd);
void replacement_discard(replacement &r);
// Removes the temporary file of a replacement still in progress, if any;
// called on the way out of a failed run.
void replacement_discard_pending();

// ===== archive.cpp: archive layout, member walk and the commands =====

inline constexpr char ARCHIVE_MAGIC[] = "!<arch>\n";
inline constexpr int ARCHIVE_MAGIC_SIZE = 8;
inline constexpr int HEADER_SIZE = 60;
inline constexpr int HEADER_NAME_SIZE = 16;
inline constexpr int HEADER_SIZE_FIELD = 48;      // offset of the size field
inline constexpr int HEADER_SIZE_FIELD_WIDTH = 10;
inline constexpr int64_t MEMBER_SIZE_MAX = 9999999999; // the most ten decimal digits hold
inline constexpr size_t COPY_BLOCK_SIZE = 65536;

struct archive {
    std::string name;      // as given on the command line
    int fd = -1;           // open for reading (and writing for q, r, d and s)
    int64_t file_size = 0; // length when the members were walked
};

// Names longer than this go in the long-name member, "//", whose data hold
// each as the name, '/' and a line feed; the header then names the entry's
// offset there as "/<offset>".
inline constexpr size_t SHORT_NAME_MAX = 15;

enum member_kind {
    MEMBER_NAMED,      // a file stored under a name
    MEMBER_INDEX,      // a symbol index: a name that begins with '/' and is no other kind
    MEMBER_NAME_TABLE, // the long-name member "//"
};

// One member as found in the archive.
struct member {
    char header[HEADER_SIZE];        // the header exactly as stored
    int64_t header_offset = 0;       // where the header starts in the archive
    int64_t size = 0;                // data length, from the size field
    member_kind kind = MEMBER_NAMED;
    std::string name;                // a named member's name, whole
    bool name_in_table = false;      // the name is kept in the long-name member
};

// Builds a member header: `name` (at most 16 bytes) padded with spaces, zero
// date, owner, group and mode, and `size` in decimal.
void header_build(char header[HEADER_SIZE], std::string_view name, int64_t size);
// Reads a header's size field: decimal digits, then spaces only.
bool header_parse_size(const char *header, int64_t &size);
// The name stored in a header's name field: without trailing spaces and
// without the '/' that some archivers put after a name.
std::string header_short_name(const char *header);
// The entry at `offset` of the long-name member's data `table`: the bytes
// up to a line feed (or NUL) that ends inside it, without a '/' before it.
// False when there is no such entry.
bool long_name_at(std::string_view table, uint64_t offset, std::string &name);
// False for a last member whose data end before its size says (a missing
// pad byte does not count).
bool member_is_whole(const archive &ar, const member &m);
// The name a path is stored and matched under: the part after its last '/'.
std::string request_base_name(std::string_view path);
// Reads every member header from offset 8 and the names of the long-name
// member; false when a header could not be read (or is malformed, or names
// no entry of the long-name member) before the end of the archive. `members`
// then holds those found before it. A last member whose data are cut short
// is listed: reading its data fails.
bool archive_walk(archive &ar, std::vector<member> &members);
// Runs the command of an accepted command line; the exit status.
int archive_run(const command_line &line);

// What the rewrite writes in place of the archive's members: an existing
// member, copied unchanged, or a file from the command line, added.
struct planned_member {
    const member *kept = nullptr; // the archive's member, or null for a file
    std::string path;             // the file to add when `kept` is null
    std::string name;             // the name it is stored under
    int64_t size = 0;             // its data length
};

// The plan that keeps every named member of the archive in its place (the
// index and the long-name member are written afresh).
std::vector<planned_member> plan_keeping(const std::vector<member> &members);
// The data of a planned member, whole; a member or file that cannot be read
// in full ends the run.
void planned_member_read(const archive &ar, const planned_member &p, std::vector<uint8_t> &bytes);
// Writes the magic, the symbol index when `with_index`, the long-name member
// when a name needs it, and the planned members to a file beside the archive
// and puts it in the archive's place. Members kept whose names are short
// keep their headers byte for byte. False when the rewrite was given up with
// the archive untouched. A failure to make the new file or to put it in
// place is reported as a failed open: "failed to open %s" when `replacing`
// (command r), else with "for writing".
bool archive_rewrite(archive &ar, const std::vector<planned_member> &plan, bool with_index,
                     bool replacing);

// ===== object_symbols.cpp: the object formats and the symbols they define =====

enum object_kind {
    OBJECT_NONE, // anything else
    OBJECT_AOUT, // a.out: bytes 07 01
    OBJECT_COFF, // COFF for i386 (4C 01) or AMD64 (64 86)
    OBJECT_ELF,  // little-endian ELF32 or ELF64 relocatable object
};

// Bytes at the start of a file that tell its object format.
inline constexpr size_t OBJECT_MAGIC_SIZE = 18;

// The object format a file or member begins with.
object_kind object_kind_of(std::span<const uint8_t> bytes);

struct index_entry {
    std::string name;       // the symbol's name
    uint64_t member_offset; // offset of the defining member's header
};

// Adds the symbols one member defines for other objects (told by its first
// bytes; anything else adds nothing), each with `member_offset`: a.out and
// COFF externals, ELF global and weak symbols including commons. Nothing
// outside `bytes` is read, whatever the member's fields say. An ELF member
// whose fields point outside it adds nothing; the return value then says
// what is wrong with it, and is null otherwise.
const char *collect_symbols(std::span<const uint8_t> bytes, uint64_t member_offset,
                            std::vector<index_entry> &entries);

// ===== symbol_index.cpp: the symbol index (command s) =====

// The whole index member (header, data and pad byte) for entries whose
// offsets count from an archive without index; their offsets are moved past
// the index. False when an offset no longer fits in 32 bits.
bool index_member_build(std::vector<index_entry> &entries, std::string &bytes);
// The index member of the archive `plan` makes, whose first member after
// the index goes at `first_offset`: each member is read whole, one at a
// time, and an ELF member too damaged to read is named in a warning.
std::string index_for_plan(const archive &ar, const std::vector<planned_member> &plan,
                           uint64_t first_offset);
// Rebuilds the archive with a fresh symbol index first.
void command_symbol_index(archive &ar);
