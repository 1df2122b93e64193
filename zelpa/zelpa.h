// zelpa, the console text editor: the records every module shares and each
// module's public functions, grouped under the file that owns them. One
// `editor` record (at the end) holds a run's whole state and is passed to
// every function that needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace zelpa {

struct editor;
struct line;
struct buffer;

// Every command is called with (f, n) and returns one of these.
enum { STATUS_FAIL = 0, STATUS_OK = 1, STATUS_ABORT = 2 };
using command_fn = int (*)(editor &ed, bool f, int n);

// Key codes: a character in the low 8 bits plus prefix bits.
constexpr int KEY_CTRL = 0x100; // control character, code holds character + 0x40
constexpr int KEY_META = 0x200; // typed after ESC
constexpr int KEY_CTLX = 0x400; // typed after ^X
// A keypad key: A-D the arrows, H Home, F End, 2 Insert, 3 Delete, 5 PgUp,
// 6 PgDn, P-S F1-F4 (with KEY_CTRL for Ctrl).
constexpr int KEY_SPEC = 0x800;
// A character beyond ASCII: the low 8 bits of its code point stay in the low
// 8 bits and the rest go above the prefix bits, so that prefixes combine.
constexpr int KEY_CHAR = 0x2000000;
constexpr int key_of_character(uint32_t code) {
    return KEY_CHAR | static_cast<int>(code & 0xFF) | static_cast<int>((code >> 8) << 12);
}
constexpr uint32_t character_of_key(int key) {
    return static_cast<uint32_t>(key & 0xFF) | (static_cast<uint32_t>((key >> 12) & 0x1FFF) << 8);
}
constexpr int KEY_PASTE = 0x4000000; // a bracketed paste: its text follows in the stream
constexpr int KEY_CODE_CTRL_U = KEY_CTRL | 'U';
constexpr int KEY_CODE_CTRL_X = KEY_CTRL | 'X';
constexpr int KEY_CODE_END_MACRO = KEY_CTLX | ')';

// ---- undo.cpp: the changes of a buffer, to undo and redo ----
//
// A change is seen on the buffer's text as one stream of bytes, each line
// end one byte: at a place, `inserted` bytes took the place of the `removed`
// ones. A record finds its line relative to the record before it, so that
// positions stay right whatever lines were added or removed in between.

struct undo_record {
    int line_delta;           // lines from the line of the record before
    int offset;               // byte offset of the change in its line
    uint64_t inserted : 63;   // bytes put in
    uint64_t group_start : 1; // first change of a step: one undo goes back to here
    uint64_t removed;         // bytes taken out, kept at the end of the log's text
};

// Bytes kept in pieces: a large text grows without copies, in memory that
// freed lines leave behind, and its start can be given back.
struct undo_bytes {
    std::deque<std::string> pieces;
    size_t skip = 0;  // bytes dropped from the first piece
    size_t total = 0; // bytes held
    void append(const char *data, size_t n);
    void push_back(char c) { append(&c, 1); }
    void take_back(size_t n, std::string &out); // removes the last n bytes into out
    void drop_front(size_t n);
    size_t size() const { return total; }
};

struct undo_log {
    std::deque<undo_record> records; // the oldest first
    undo_bytes text;                 // the removed bytes of the records, in order
    std::deque<size_t> steps;        // records in each step, the oldest first
    size_t size() const { return records.size(); }
};

constexpr size_t UNDO_LIMIT = 64u << 20; // bytes of undo data a buffer keeps beyond its latest step

struct undo_state {
    undo_log done;                // changes that undo takes back
    undo_log undone;              // changes undone, for redo
    line *anchor = nullptr;       // the line of the latest done change, kept valid like a mark
    int anchor_offset = 0;
    line *merge_line = nullptr;   // where a change continues the latest record
    int merge_offset = 0;
    unsigned long serial = 0;     // the command that made the latest record
    long dropped = 0;             // done records dropped to stay within UNDO_LIMIT
    long saved_at = 0;            // done records (dropped ones too) when the text was its file's
                                  // (-1: that text is no longer reachable)
};

// Undo records for the changes the primitives of line.cpp make: a change is
// located before the text changes, and recorded after.
struct undo_place {
    bool recording;    // false while undo applies changes
    long line_delta;   // from the anchor
    bool continues;    // at the end of the latest record, in the same command
    bool before_start; // on the anchor line: a deletion may end at the record's start
};
undo_place undo_locate(editor &ed, const line *lp, int offset);
// Where a recorded change puts the bytes it removes: the end of the log's text.
undo_bytes &undo_text(editor &ed);
// lp, offset: where the change starts now; removed: bytes it appended to
// undo_text; end_line, end_offset: where its inserted bytes end, for a following
// change to continue the record.
void undo_add(editor &ed, const undo_place &at, line *lp, int offset, size_t removed,
              size_t inserted, line *end_line, int end_offset);
void undo_reset(buffer *bp);     // the buffer's text is a new start: no history
void undo_mark_saved(buffer *bp); // the text is what its file holds
int undo_command(editor &ed, bool f, int n);
int redo_command(editor &ed, bool f, int n);

// ---- line.cpp: lines, buffers, windows and the editing primitives ----

// The links and text of a line that is not a plain line of a block: every
// line made or changed by editing, the header lines, and a read line whose
// neighbours changed.
struct line_body {
    line *next; // following line; the last text line points to the header line
    line *prev; // preceding line; the first text line points to the header line
    char *text; // after this record in its allocation, or a read line's text in its block
    int used;   // bytes in use, 0 <= used <= size
    int size;   // capacity of text (a multiple of 16; for text in a block, its length)
    bool own;   // allocated with the line record (else the record sits in a block)
};

// One text line. A line read from a file and not edited since is 8 bytes in
// a block of lines, beside its text: its neighbours are the records before
// and after it, and its tag holds (low bit set) the bytes in use, the room
// its text had when read, and where that text starts, counted from the
// record. Any other line's tag is the address of its line_body.
struct line {
    uint64_t tag;
    static constexpr int FIELD_BITS = 21; // each of the three fields of a plain tag
    static constexpr uint64_t FIELD_MASK = (uint64_t{1} << FIELD_BITS) - 1;
    static uint64_t plain_tag(uint64_t used, uint64_t room, uint64_t from_record) {
        return 1 | used << 1 | room << (1 + FIELD_BITS) | from_record << (1 + 2 * FIELD_BITS);
    }
    bool plain() const { return tag & 1; }
    line_body *body() const { return reinterpret_cast<line_body *>(tag); }
    line *next() { return plain() ? this + 1 : body()->next; }
    line *prev() { return plain() ? this - 1 : body()->prev; }
    const line *next() const { return plain() ? this + 1 : body()->next; }
    const line *prev() const { return plain() ? this - 1 : body()->prev; }
    int used() const { return plain() ? static_cast<int>((tag >> 1) & FIELD_MASK) : body()->used; }
    int size() const {
        return plain() ? static_cast<int>((tag >> (1 + FIELD_BITS)) & FIELD_MASK) : body()->size;
    }
    char *text() {
        return plain() ? reinterpret_cast<char *>(this) + (tag >> (1 + 2 * FIELD_BITS))
                       : body()->text;
    }
    const char *text() const { return const_cast<line *>(this)->text(); }
    void set_used(int n) {
        if (plain())
            tag = (tag & ~(FIELD_MASK << 1)) | static_cast<uint64_t>(n) << 1;
        else
            body()->used = n;
    }
};

constexpr unsigned BUFFER_INVISIBLE = 0x01; // internal buffer, hidden from lists and selection
constexpr unsigned BUFFER_CHANGED = 0x02;   // changed since last read or written

constexpr unsigned MODE_WRAP = 0x01;
constexpr unsigned MODE_CMODE = 0x02;
constexpr unsigned MODE_SPELL = 0x04;
constexpr unsigned MODE_EXACT = 0x08;
constexpr unsigned MODE_VIEW = 0x10;
constexpr unsigned MODE_OVER = 0x20;
constexpr int MODE_COUNT = 6;
extern const char *const mode_names[MODE_COUNT]; // "WRAP", ... in bit order

constexpr size_t BUFFER_NAME_MAX = 15; // characters of a buffer name
constexpr size_t FILE_NAME_MAX = 1023; // characters of a file name typed in a reply

struct buffer {
    buffer *next = nullptr;      // next buffer in buffer_list (sorted by name)
    line *dot_line = nullptr;    // saved dot, meaningful while window_count is 0
    int dot_offset = 0;
    line *mark_line = nullptr;   // saved mark (none = no mark)
    int mark_offset = 0;
    line *header_line = nullptr; // closes the circular list of lines
    bool active = true;          // text loaded; false: read the file when first shown
    int window_count = 0;        // windows showing the buffer
    unsigned buffer_flags = 0;   // BUFFER_INVISIBLE, BUFFER_CHANGED
    unsigned modes = 0;          // MODE_ bits
    bool crlf = false;           // its file's lines all end in CR LF: kept without, written with
    std::string file_name;       // empty when the buffer has no file
    std::string buffer_name;     // at most BUFFER_NAME_MAX characters
    undo_state undo;
};

// Lines read from files sit side by side in blocks, their records first and
// their texts after, instead of an allocation each; a line that grows moves
// out, and a block goes when its last line does.
struct line_block {
    char *start;
    size_t size;
    size_t live; // its lines not yet released
};

// The lines of a file being read, gathered until they fill a block.
struct line_gather {
    std::string text;              // their texts, one after another
    std::vector<uint32_t> lengths; // of each line
    line *last = nullptr;          // the line linked last
};

constexpr unsigned WINDOW_FORCE = 0x01; // reframe around the dot
constexpr unsigned WINDOW_MOVE = 0x02;  // the dot moved
constexpr unsigned WINDOW_EDIT = 0x04;  // the dot line changed
constexpr unsigned WINDOW_HARD = 0x08;  // redraw every text row
constexpr unsigned WINDOW_MODE = 0x10;  // redraw the mode line

struct window {
    window *next = nullptr;   // next window down the screen
    buffer *bufp = nullptr;   // buffer shown
    line *top_line = nullptr; // first line shown
    line *dot_line = nullptr; // the window's dot
    int dot_offset = 0;
    line *mark_line = nullptr; // the window's mark (none = no mark)
    int mark_offset = 0;
    int top_row = 0;           // screen row of the first text row
    int rows = 0;              // text rows; the mode line is the row after them
    int force_row = 0;         // reframe hint: row from 1, from the bottom when negative, 0 middle
    unsigned update_flags = 0; // WINDOW_ bits
};

// Longest line the storage holds; longer insertions fail with the allocation message.
constexpr int LINE_MAX_BYTES = 0x40000000;
// The most text a command repeated by its argument may add when each step
// adds more than the one before (the argument alone bounds the rest).
constexpr long REPEAT_TEXT_LIMIT = 16L << 20;

line *line_alloc(editor &ed, int n);
line *line_link_text(editor &ed, line *before, const char *text,
                     size_t count); // a new line before `before`
// The lines of a file being read go into blocks: each is gathered, and
// line_read_finish links the ones gathered before `before` and returns the
// last (nullptr when there were none). False: no memory.
bool line_read(editor &ed, line *before, const char *text, size_t count);
line *line_read_finish(editor &ed, line *before);
void line_free(editor &ed, line *lp);
void mark_changed(editor &ed, unsigned flag);
int linsert(editor &ed, int n, int c);
int linsert_text(editor &ed, const char *text, int count); // inserts a run of bytes at the dot
// n copies of a character's bytes at the dot, in one insertion: a repeat
// count costs the length of the line once, not once per copy.
int insert_repeated(editor &ed, const std::string &text, int n);
int insert_text(editor &ed, const char *text, size_t count); // line feeds become line breaks
int insert_newline(editor &ed);
// Replaces bytes of a line by as many others, in place: references stay.
int overwrite_text(editor &ed, line *lp, int offset, const std::string &text, unsigned flag);
int delete_chars(editor &ed, long n, bool to_kill);
// For undo: the same without recording, with the text seen as a stream.
int delete_stream(editor &ed, long n, undo_bytes &removed);
int insert_stream(editor &ed, const std::string &text);
int join_next_line(editor &ed);
buffer *find_buffer(editor &ed, const std::string &name, bool create, unsigned flags);
int clear_buffer(editor &ed, buffer *bp);
int switch_buffer(editor &ed, buffer *bp);
int delete_buffer_record(editor &ed, buffer *bp);
window *window_create(editor &ed); // a window owned by the editor, not yet in window_list
void window_destroy(editor &ed, window *wp);
void storage_release_all(editor &ed);              // frees every buffer, line and window
line *line_forward(line *lp, buffer *bp, long n);  // n lines on, stopping at the header line
line *line_backward(line *lp, buffer *bp, long n); // n lines back, stopping at the first line

// ---- chars.cpp: characters, their widths and how they show ----

struct char_info {
    int length;    // bytes
    uint32_t code; // code point; for a byte that is not a character, the byte
    bool valid;    // false: a byte that starts no UTF-8 sequence (shown as <HH>)
};

// How a character shows: the bytes sent for it and the columns they take.
struct glyph {
    std::string text;
    int width = 0;
    bool printable = false; // the character itself, not an escape such as ^A or <E9>
};

bool locale_is_utf8(); // sets the character locale from the environment
char_info decode_char(bool utf8, const char *text, size_t avail);
int utf8_sequence_length(unsigned char lead); // 1 for a byte that starts no sequence
std::string encode_utf8(uint32_t code);
// A character other than a tab; after_base: it follows a printable character,
// so a combining mark joins it instead of showing as an escape.
glyph glyph_of(bool utf8, const char *text, const char_info &c, bool after_base);
// The columns of glyph_of's glyph, without building it.
int glyph_width(bool utf8, const char_info &c, bool after_base, bool &printable);
int next_cell(bool utf8, const char *text, int used, int offset); // end of the cell at offset
int previous_cell(bool utf8, const char *text, int offset);       // start of the cell before
int previous_char(bool utf8, const char *text, int offset);
// The display column after text[from, to) when it starts at column col.
int advance_column(bool utf8, const char *text, int used, int from, int to, int col);
int text_width(bool utf8, const std::string &text);
// The longest prefix of at most limit bytes that ends between characters.
size_t cut_to_characters(bool utf8, const std::string &text, size_t limit);

// ---- terminal.cpp: the terminal, its output operations and the Linux console under it ----

constexpr int CONSOLE_EOF = -1;     // the terminal closed
constexpr int CONSOLE_RESIZED = -2; // the window size changed while waiting
constexpr int TRACK_UNKNOWN = 1000; // a tracked cursor position no move can equal

struct terminal;

// Where keys come from and output goes: the tty, or a test's stand-in.
struct console {
    int (*read_byte)(terminal &t);                          // next byte of the keyboard stream
    void (*write)(terminal &t, const char *data, size_t n); // sends bytes unchanged
    void (*size)(terminal &t, int &rows, int &columns);     // current screen size
};

// What the tty console keeps between reads.
struct tty_input {
    std::string raw_pending; // bytes of an unfinished escape sequence
    std::string stream;      // translated bytes not yet delivered
    size_t stream_pos = 0;
    int resize_fd = -1;    // signal descriptor that reports window size changes
    bool raw_mode = false; // the terminal's mode was changed and must be given back
    bool pasting = false;  // inside a bracketed paste
};

struct terminal {
    int last_row = 24; // row of the message line
    int columns = 80;  // screen width
    int margin = 8;    // horizontal scrolling constants
    int scroll_step = 64;
    const console *con = nullptr;
    std::string out;         // bytes of the update in progress, sent by term_flush
    int row = TRACK_UNKNOWN; // where the terminal cursor is believed to be
    int col = TRACK_UNKNOWN;
    std::vector<std::string> message_mirror; // what each column of the message line shows
    std::string unread;                      // keyboard bytes read ahead and given back
    tty_input tty;
};

bool tty_open(terminal &t);  // raw mode; installs the tty console
void tty_close(terminal &t); // gives the terminal its saved mode back
// Turns the bytes a terminal sends into the keyboard stream: Enter as line
// feed, ESC doubled, the keypad keys in every form terminals send as ESC [
// and a letter (A-D arrows, H Home, F End, 2 Insert, 3 Delete, 5 PgUp, 6 PgDn,
// P-S F1-F4; ^ before it for Ctrl, the ESC of the meta prefix before all for
// Alt) and other function keys as NUL. A bracketed paste comes as ESC [ <,
// its text (an ESC doubled, CR as line feed) and ESC [ >; `pasting` carries
// it from one call to the next. Stops before an unfinished escape sequence
// when more_may_follow; returns the count of raw bytes consumed.
size_t translate_keys(const char *raw, size_t count, bool more_may_follow, std::string &out,
                      bool &pasting);

void term_put_char(terminal &t, int c); // a byte: one column, or \r, \b, BEL
void term_put_glyph(terminal &t, const std::string &g, int width); // one character's bytes
void term_put_text(terminal &t, const std::string &s);             // single-byte characters
void term_move(terminal &t, int row, int col);
void term_erase_to_end_of_line(terminal &t);
void term_erase_to_end_of_page(terminal &t);
void term_beep(terminal &t);
void term_set_reverse(terminal &t, bool on);
void term_flush(terminal &t);
void term_reset_tracking(terminal &t); // forget where the terminal cursor is

// ---- display.cpp: key codes, redisplay and the message line ----

constexpr unsigned ROW_CHANGED = 1;
constexpr unsigned ROW_EXTENDED = 2;
constexpr unsigned ROW_REVERSE = 4;
constexpr unsigned ROW_WANT_REVERSE = 8;

struct video_row {
    unsigned flags = 0;             // ROW_ bits
    std::vector<std::string> cells; // what each column shows; empty: right half of a wide character
};

struct screen_state {
    std::vector<video_row> vscreen; // what the screen should show
    std::vector<video_row> pscreen; // what the terminal shows
    int vtrow = 0, vtcol = 0;       // virtual cursor while a row is built
    int tab_shift = 0;              // columns hidden left of the row being built
    int line_shift = 0;             // columns hidden left of the extended dot line
    bool garbled = true;            // clear and repaint everything at the next redisplay
    bool message_present = false;   // the message line holds text
    int cursor_row = 0;             // screen row of the dot found by the last redisplay
    int cursor_col = 0;             // its display column
    int reported_rows = 0;          // the size the terminal reported
    int reported_columns = 0;
    bool size_capped = false;       // it was beyond SCREEN_ROWS_MAX or SCREEN_COLUMNS_MAX
};

// The largest screen the editor keeps, whatever size a terminal reports.
constexpr int SCREEN_ROWS_MAX = 500;
constexpr int SCREEN_COLUMNS_MAX = 1000;

int get_char(editor &ed);
std::string read_paste(editor &ed); // the text of a bracketed paste, after KEY_PASTE
// The whole character that begins with the byte `first`, reading the rest of
// a UTF-8 sequence; a byte that starts none is a character of its own.
std::string read_character(editor &ed, int first);
int get_key(editor &ed);
int get_prefixed_key(editor &ed);

// Allocates both screens, within the largest size; false without memory.
bool screen_init(editor &ed, int rows, int columns);
bool screen_resize(editor &ed, int rows, int columns); // false: no memory, the old size stays
void screen_size_message(editor &ed); // says so when the terminal's size was cut
void redisplay(editor &ed);
int display_column(const editor &ed, const line *lp, int offset);
bool dot_visible(const window *wp); // the dot line lies among the window's rows
void message(editor &ed, const char *format, ...);
void erase_message(editor &ed);
int ask_yes_no(editor &ed, const std::string &prompt);
// Reads a reply from the keyboard on the message line, ended by `end`.
int reply_until(editor &ed, const std::string &prompt, std::string &out, size_t size, int end);
void mark_all_mode_lines(editor &ed);
void mark_buffer_mode_lines(editor &ed, const buffer *bp); // every window showing the buffer

// ---- loop.cpp: start-up, the command loop, keyboard macros, replies, leaving ----

constexpr unsigned CMD_LINE_MOVE = 1;
constexpr unsigned CMD_KILL = 2;
constexpr int MACRO_SIZE = 256;

bool editor_init(editor &ed, int rows, int columns); // first buffer and window, screens
void editor_release(editor &ed);
[[noreturn]] void
editor_hang_up(editor &ed); // the terminal closed: leave with status 1, writing no file
// --help and --version print on out and give status 0; an unknown option
// gives the usage text on err and status 1; -1: go on to edit.
int check_command_line(int argc, char **argv, std::FILE *out, std::FILE *err);
int editor_start(int argc, char **argv); // start-up and loop; returns the exit status
void command_loop_step(editor &ed);      // one redisplay, key and command
int execute_key(editor &ed, int code, bool f, int n);
// A prompt's answer: from a running command line, a playing macro, or the
// keyboard (then recorded into a macro being recorded).
int reply(editor &ed, const std::string &prompt, std::string &out, size_t size, int end = '\n');
bool macro_reply(editor &ed, std::string &out,
                 size_t size); // the next reply stored in a playing macro
bool macro_record_reply(editor &ed, const std::string &text,
                        int limit); // false: given up through abort
int rdonly_refusal(editor &ed);
int abort_command(editor &ed, bool f, int n);
int begin_macro(editor &ed, bool f, int n);
int end_macro(editor &ed, bool f, int n);
int execute_macro(editor &ed, bool f, int n);
int exit_editor(editor &ed, bool f, int n);
int quick_exit(editor &ed, bool f, int n);

// ---- bindings.cpp: binding table, named commands, command lines, modes ----

struct named_command {
    const char *name;
    command_fn fn;
};
extern const named_command command_table[];
extern const int command_table_size;
constexpr int BINDING_TABLE_SIZE = 200;
struct key_binding {
    int code;
    command_fn fn; // nullptr closes the table
};
void bindings_reset(editor &ed); // the default table
command_fn binding_lookup(const editor &ed, int code);
std::string key_name(int code);
command_fn lookup_command_name(const std::string &name);
const char *command_name(command_fn fn); // nullptr for a command without a name
command_fn read_command_name(editor &ed);
int get_command_key(editor &ed);
int run_command_line(editor &ed, const std::string &text);
int run_buffer_lines(editor &ed, buffer *bp);
bool next_command_arg(editor &ed, std::string &out); // the next token of a running command line
int describe_key(editor &ed, bool f, int n);
int bind_to_key(editor &ed, bool f, int n);
int unbind_key(editor &ed, bool f, int n);
int describe_bindings(editor &ed, bool f, int n);
int execute_named_command(editor &ed, bool f, int n);
int execute_command_line(editor &ed, bool f, int n);
int execute_buffer(editor &ed, bool f, int n);
int execute_file(editor &ed, bool f, int n);
int help_command(editor &ed, bool f, int n);
int overwrite_mode(editor &ed, bool f, int n); // Insert: toggles OVER
int add_mode(editor &ed, bool f, int n);
int delete_mode(editor &ed, bool f, int n);
int add_global_mode(editor &ed, bool f, int n);
int delete_global_mode(editor &ed, bool f, int n);

// ---- file.cpp: file reading and writing, file commands ----

enum { FILE_OK = 0, FILE_NOT_FOUND = 1, FILE_EOF = 2, FILE_ERROR = 3, FILE_LONG_LINE = 4 };

// The one file open for reading.
struct file_reader {
    int fd = -1;
    std::vector<char> buf;
    size_t pos = 0, len = 0; // unread bytes of buf
};

int open_for_reading(editor &ed, const std::string &name);
int read_line(editor &ed, std::string &out, size_t size); // size: longest piece + 1
// The same without a copy: text points into the read buffer when the line
// lies there whole, else into spill, where its pieces were gathered.
int read_line_at(editor &ed, const char *&text, size_t &count, std::string &spill, size_t size);
int close_file(editor &ed);
int read_file_into_buffer(editor &ed, const std::string &name);
int insert_file_at_dot(editor &ed, const std::string &name);
int get_file(editor &ed, const std::string &name);
int write_buffer(editor &ed, const std::string &name);
std::string derive_buffer_name(const std::string &file_name);
int read_file_command(editor &ed, bool f, int n);
int insert_file_command(editor &ed, bool f, int n);
int find_file_command(editor &ed, bool f, int n);
int view_file_command(editor &ed, bool f, int n);
int write_file_command(editor &ed, bool f, int n);
int save_file_command(editor &ed, bool f, int n);
int change_file_name(editor &ed, bool f, int n);

// ---- search.cpp: search and replace ----

int expand_pattern(bool utf8, const std::string &text, std::string &out, int room);
int search_forward(editor &ed, bool f, int n);
int search_reverse(editor &ed, bool f, int n);
int hunt_forward(editor &ed, bool f, int n);
int hunt_backward(editor &ed, bool f, int n);
int replace_string(editor &ed, bool f, int n);
int query_replace_string(editor &ed, bool f, int n);

// ---- basic.cpp: movement and insertion ----

int forward_character(editor &ed, bool f, int n);
int backward_character(editor &ed, bool f, int n);
int beginning_of_line(editor &ed, bool f, int n);
int end_of_line(editor &ed, bool f, int n);
int next_line(editor &ed, bool f, int n);
int previous_line(editor &ed, bool f, int n);
int next_page(editor &ed, bool f, int n);
int previous_page(editor &ed, bool f, int n);
int beginning_of_file(editor &ed, bool f, int n);
int end_of_file(editor &ed, bool f, int n);
int goto_line(editor &ed, bool f, int n);
int set_mark(editor &ed, bool f, int n);
int exchange_point_and_mark(editor &ed, bool f, int n);
int buffer_position(editor &ed, bool f, int n);
int set_fill_column(editor &ed, bool f, int n);
int insert_space(editor &ed, bool f, int n);
int quote_character(editor &ed, bool f, int n);
int handle_tab(editor &ed, bool f, int n);
int open_line(editor &ed, bool f, int n);
int newline_command(editor &ed, bool f, int n);
int newline_and_indent(editor &ed, bool f, int n);
int delete_blank_lines(editor &ed, bool f, int n);
int transpose_characters(editor &ed, bool f, int n);
int i_shell(editor &ed, bool f, int n);
int shell_command(editor &ed, bool f, int n);
int insert_close_brace(editor &ed, int n); // C-mode `}`
int insert_hash(editor &ed);               // C-mode `#`

// ---- region.cpp: kill buffer, regions, words, paragraphs ----

// The kill buffer: one growable byte array; a failed allocation is reported, not thrown.
struct kill_store {
    struct release {
        void operator()(char *p) const;
    };
    std::unique_ptr<char, release> bytes;
    size_t used = 0;
    size_t size = 0;
};

struct region {
    line *start_line;
    int offset;
    long size; // characters, each line end counting one
};
void kill_clear(editor &ed);
bool kill_append(editor &ed, const char *text, size_t count);
int kill_byte(const editor &ed, size_t i); // the byte, or -1 past the end
size_t kill_size(const editor &ed);
void kill_sequence_start(editor &ed); // clears the kill buffer unless the previous command killed
int get_region(editor &ed, region &out);
bool in_word(const editor &ed);
int delete_next_character(editor &ed, bool f, int n);
int delete_previous_character(editor &ed, bool f, int n);
int kill_to_end_of_line(editor &ed, bool f, int n);
int yank(editor &ed, bool f, int n);
int kill_region(editor &ed, bool f, int n);
int copy_region(editor &ed, bool f, int n);
int case_region_upper(editor &ed, bool f, int n);
int case_region_lower(editor &ed, bool f, int n);
int next_word(editor &ed, bool f, int n);
int previous_word(editor &ed, bool f, int n);
int case_word_upper(editor &ed, bool f, int n);
int case_word_lower(editor &ed, bool f, int n);
int case_word_capitalize(editor &ed, bool f, int n);
int delete_next_word(editor &ed, bool f, int n);
int delete_previous_word(editor &ed, bool f, int n);
int next_paragraph(editor &ed, bool f, int n);
int previous_paragraph(editor &ed, bool f, int n);
int fill_paragraph(editor &ed, bool f, int n);
int kill_paragraph(editor &ed, bool f, int n);
int word_wrap(editor &ed);

// ---- window.cpp: window commands ----

int split_current_window(editor &ed, bool f, int n);
int delete_other_windows(editor &ed, bool f, int n);
int next_window(editor &ed, bool f, int n);
int previous_window(editor &ed, bool f, int n);
int grow_window(editor &ed, bool f, int n);
int shrink_window(editor &ed, bool f, int n);
int move_window_down(editor &ed, bool f, int n);
int move_window_up(editor &ed, bool f, int n);
int scroll_next_up(editor &ed, bool f, int n);
int scroll_next_down(editor &ed, bool f, int n);
int redraw_display(editor &ed, bool f, int n);
int clear_and_redraw(editor &ed, bool f, int n);
window *popup_window(editor &ed);
void windows_fit_screen(editor &ed); // after a resize: every window keeps at least one row

// ---- buffer.cpp: buffer commands and the buffer list ----

int select_buffer(editor &ed, bool f, int n);
int next_buffer(editor &ed, bool f, int n);
int delete_buffer(editor &ed, bool f, int n);
int name_buffer(editor &ed, bool f, int n);
int list_buffers(editor &ed, bool f, int n);
long buffer_size(const buffer *bp); // characters, each line end counting one
// Shows bp in wp: window counts and the saved dot, no file read.
void show_buffer_in_window(editor &ed, window *wp, buffer *bp);

// ---- the editor: everything one run owns ----

struct editor {
    // line.cpp: the buffers and windows; the lists link records owned here
    buffer *buffer_list = nullptr; // sorted by name
    buffer *cur_buffer = nullptr;  // always the buffer of cur_window
    buffer *list_buffer = nullptr; // "[List]", written by list-buffers
    window *window_list = nullptr; // in screen order
    window *cur_window = nullptr;
    unsigned global_modes = 0; // modes given to buffers created later
    std::vector<std::unique_ptr<buffer>> owned_buffers;
    std::vector<std::unique_ptr<window>> owned_windows;
    std::vector<line_block> line_blocks; // sorted by start
    line_gather gather;                  // lines of the file being read

    terminal term;       // terminal.cpp
    screen_state screen; // display.cpp

    // loop.cpp
    unsigned this_command_flags = 0;                       // CMD_ bits set by the running command
    unsigned last_command_flags = 0;                       // the same of the command before
    int32_t macro_keys[MACRO_SIZE] = {KEY_CODE_END_MACRO}; // the recorded keyboard macro
    int macro_record_pos = -1;   // next free entry while recording, -1 otherwise
    int macro_play_pos = -1;     // next entry to read while playing, -1 otherwise
    int macro_key_start = 0;     // where the key being recorded began, its argument included
    bool quit_requested = false; // set by exit-morvik; the loop then ends

    // bindings.cpp
    key_binding binding_table[BINDING_TABLE_SIZE] = {};
    bool running_command_line = false;
    std::string command_args; // the rest of the command line being run
    size_t command_args_pos = 0;
    int command_line_depth = 0; // command lines running inside one another

    file_reader reader; // file.cpp

    // search.cpp
    std::string search_pattern;  // the last search text
    std::string replace_pattern; // the last replacement text

    // basic.cpp
    int goal_column = 0;   // display column vertical moves keep
    int soft_tab_size = 0; // 0: Tab inserts a tab; otherwise spaces to the next multiple
    int fill_column = 72;

    kill_store kill; // region.cpp

    bool utf8 = false; // chars.cpp: characters are UTF-8 sequences (a UTF-8 locale)

    // undo.cpp
    unsigned long command_serial = 1; // changes of one command (or one run of typing) undo together
    bool last_key_typed = false;      // the latest key inserted itself
    bool undo_applying = false;       // undo or redo is changing the text: record nothing
    size_t undo_limit = UNDO_LIMIT;
};

} // namespace zelpa
