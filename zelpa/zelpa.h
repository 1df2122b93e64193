// zelpa, the console text editor: the records every module shares and each
// module's public functions, grouped under the file that owns them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelpa {

// Every command is called with (f, n) and returns one of these.
enum { STATUS_FAIL = 0, STATUS_OK = 1, STATUS_ABORT = 2 };
using command_fn = int (*)(bool f, int n);

// Key codes: a character in the low 8 bits plus prefix bits.
constexpr int KEY_CTRL = 0x100; // control character, code holds character + 0x40
constexpr int KEY_META = 0x200; // typed after ESC
constexpr int KEY_CTLX = 0x400; // typed after ^X
constexpr int KEY_SPEC = 0x800; // cursor key
constexpr int KEY_CODE_CTRL_U = KEY_CTRL | 'U';
constexpr int KEY_CODE_CTRL_X = KEY_CTRL | 'X';
constexpr int KEY_CODE_END_MACRO = KEY_CTLX | ')';

// ---- line.cpp: lines, buffers, windows and the editing primitives ----

// One text line; its text follows the record in the same allocation.
struct line {
    line *next; // following line; the last text line points to the header line
    line *prev; // preceding line; the first text line points to the header line
    int size;   // capacity of text in bytes (a multiple of 16)
    int used;   // bytes in use, 0 <= used <= size
    char *text() { return reinterpret_cast<char *>(this + 1); }
    const char *text() const { return reinterpret_cast<const char *>(this + 1); }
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
    bool crlf = false;           // every line of its file ended in CR LF: kept without the CR, written so
    std::string file_name;       // empty when the buffer has no file
    std::string buffer_name;     // at most BUFFER_NAME_MAX characters
};

constexpr unsigned WINDOW_FORCE = 0x01; // reframe around the dot
constexpr unsigned WINDOW_MOVE = 0x02;  // the dot moved
constexpr unsigned WINDOW_EDIT = 0x04;  // the dot line changed
constexpr unsigned WINDOW_HARD = 0x08;  // redraw every text row
constexpr unsigned WINDOW_MODE = 0x10;  // redraw the mode line

struct window {
    window *next = nullptr;    // next window down the screen
    buffer *bufp = nullptr;    // buffer shown
    line *top_line = nullptr;  // first line shown
    line *dot_line = nullptr;  // the window's dot
    int dot_offset = 0;
    line *mark_line = nullptr; // the window's mark (none = no mark)
    int mark_offset = 0;
    int top_row = 0;           // screen row of the first text row
    int rows = 0;              // text rows; the mode line is the row after them
    int force_row = 0;         // reframe hint: row from 1, from the bottom when negative, 0 middle
    unsigned update_flags = 0; // WINDOW_ bits
};

extern buffer *buffer_list;
extern buffer *cur_buffer;
extern buffer *list_buffer; // "[List]", written by list-buffers
extern window *window_list;
extern window *cur_window;
extern unsigned global_modes;

// Longest line the storage holds; longer insertions fail with the allocation message.
constexpr int LINE_MAX_BYTES = 0x40000000;

line *line_alloc(int n);
line *line_link_text(line *before, const char *text, size_t count); // a new line before `before`
void line_free(line *lp);
void mark_changed(unsigned flag);
int linsert(int n, int c);
int linsert_text(const char *text, int count); // inserts a run of bytes at the dot
int insert_newline();
int delete_chars(long n, bool to_kill);
int join_next_line();
buffer *find_buffer(const std::string &name, bool create, unsigned flags);
int clear_buffer(buffer *bp);
int switch_buffer(buffer *bp);
int delete_buffer_record(buffer *bp);
window *window_create(); // a window owned by the editor, not yet in window_list
void window_destroy(window *wp);
void storage_release_all(); // frees every buffer, line and window
line *line_forward(line *lp, buffer *bp, long n);  // n lines on, stopping at the header line
line *line_backward(line *lp, buffer *bp, long n); // n lines back, stopping at the first line

// ---- terminal.cpp: the Linux console under the editor ----

constexpr int CONSOLE_EOF = -1;     // the terminal closed
constexpr int CONSOLE_RESIZED = -2; // the window size changed while waiting

struct console {
    int (*read_byte)();                         // next byte of the keyboard stream
    void (*write)(const char *data, size_t n);  // sends bytes unchanged
    void (*size)(int &rows, int &columns);      // current screen size
};
extern const console *active_console;

bool tty_open();  // raw mode; installs the tty console
void tty_close(); // gives the terminal its saved mode back
// Turns the bytes a terminal sends into the keyboard stream: Enter as line
// feed, Backspace as 0x08, ESC doubled, arrows as ESC [ A-D, other keypad keys
// dropped and function keys as NUL. Stops before an unfinished escape sequence
// when more_may_follow; returns the count of raw bytes consumed.
size_t translate_keys(const char *raw, size_t count, bool more_may_follow, std::string &out);

// ---- display.cpp: terminal output, key codes, redisplay and the message line ----

struct terminal_geometry {
    int last_row = 24;    // row of the message line
    int columns = 80;     // screen width
    int margin = 8;       // horizontal scrolling constants
    int scroll_step = 64;
};
extern terminal_geometry term;

constexpr unsigned ROW_CHANGED = 1;
constexpr unsigned ROW_EXTENDED = 2;
constexpr unsigned ROW_REVERSE = 4;
constexpr unsigned ROW_WANT_REVERSE = 8;

extern bool screen_garbled;
extern bool message_present;
extern int cursor_target_row; // screen row of the dot found by the last redisplay
extern int cursor_target_col;

void term_put_char(int c);
void term_put_text(const std::string &s);
void term_move(int row, int col);
void term_erase_to_end_of_line();
void term_erase_to_end_of_page();
void term_beep();
void term_set_reverse(bool on);
void term_flush();
void term_reset_tracking(); // forget where the terminal cursor is

int get_char();
int get_key();
int get_prefixed_key();

bool screen_init(int rows, int columns); // allocates both screens
void screen_resize(int rows, int columns);
void redisplay();
int display_column(const line *lp, int offset);
bool dot_visible(const window *wp); // the dot line lies among the window's rows
void message(const char *format, ...);
void erase_message();
int ask_yes_no(const std::string &prompt);
int reply(const std::string &prompt, std::string &out, size_t size);
int reply_until(const std::string &prompt, std::string &out, size_t size, int end);
void mark_all_mode_lines();
void mark_buffer_mode_lines(const buffer *bp); // every window showing the buffer
const std::string &physical_row(int row); // what the terminal shows on a row

// ---- loop.cpp: start-up, the command loop, keyboard macros, leaving ----

constexpr unsigned CMD_LINE_MOVE = 1;
constexpr unsigned CMD_KILL = 2;
extern unsigned this_command_flags;
extern unsigned last_command_flags;
constexpr int MACRO_SIZE = 256;
extern int16_t macro_keys[MACRO_SIZE];
extern int macro_record_pos; // next free entry while recording, -1 otherwise
extern int macro_play_pos;   // next entry to read while playing, -1 otherwise
extern bool quit_requested;  // set by exit-morvik; the loop then ends

bool editor_init(int rows, int columns); // first buffer and window, screens
void editor_release();
[[noreturn]] void editor_hang_up(); // the terminal closed: leave with status 1, writing no file
int editor_start(int argc, char **argv); // start-up and loop; returns the exit status
void command_loop_step();                // one redisplay, key and command
int execute_key(int code, bool f, int n);
int rdonly_refusal();
int abort_command(bool f, int n);
int begin_macro(bool f, int n);
int end_macro(bool f, int n);
int execute_macro(bool f, int n);
int exit_editor(bool f, int n);
int quick_exit(bool f, int n);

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
extern key_binding binding_table[BINDING_TABLE_SIZE];
void bindings_reset(); // the default table
command_fn binding_lookup(int code);
std::string key_name(int code);
command_fn lookup_command_name(const std::string &name);
const char *command_name(command_fn fn); // nullptr for a command without a name
command_fn read_command_name();
int get_command_key();
int run_command_line(const std::string &text);
int run_buffer_lines(buffer *bp);
extern bool running_command_line;
bool next_command_arg(std::string &out); // the next token of a running command line
int describe_key(bool f, int n);
int bind_to_key(bool f, int n);
int unbind_key(bool f, int n);
int describe_bindings(bool f, int n);
int execute_named_command(bool f, int n);
int execute_command_line(bool f, int n);
int execute_buffer(bool f, int n);
int execute_file(bool f, int n);
int help_command(bool f, int n);
int add_mode(bool f, int n);
int delete_mode(bool f, int n);
int add_global_mode(bool f, int n);
int delete_global_mode(bool f, int n);

// ---- file.cpp: file reading and writing, file commands ----

enum { FILE_OK = 0, FILE_NOT_FOUND = 1, FILE_EOF = 2, FILE_ERROR = 3, FILE_LONG_LINE = 4 };
int open_for_reading(const std::string &name);
int read_line(std::string &out, size_t size); // size: longest piece + 1
int close_file();
int read_file_into_buffer(const std::string &name);
int insert_file_at_dot(const std::string &name);
int get_file(const std::string &name);
int write_buffer(const std::string &name);
std::string derive_buffer_name(const std::string &file_name);
int read_file_command(bool f, int n);
int insert_file_command(bool f, int n);
int find_file_command(bool f, int n);
int view_file_command(bool f, int n);
int write_file_command(bool f, int n);
int save_file_command(bool f, int n);
int change_file_name(bool f, int n);

// ---- search.cpp: search and replace ----

extern std::string search_pattern;
extern std::string replace_pattern;
int expand_pattern(const std::string &text, std::string &out, int room);
int search_forward(bool f, int n);
int search_reverse(bool f, int n);
int hunt_forward(bool f, int n);
int hunt_backward(bool f, int n);
int replace_string(bool f, int n);
int query_replace_string(bool f, int n);

// ---- basic.cpp: movement and insertion ----

extern int goal_column;
extern int soft_tab_size;
extern int fill_column;
int forward_character(bool f, int n);
int backward_character(bool f, int n);
int beginning_of_line(bool f, int n);
int end_of_line(bool f, int n);
int next_line(bool f, int n);
int previous_line(bool f, int n);
int next_page(bool f, int n);
int previous_page(bool f, int n);
int beginning_of_file(bool f, int n);
int end_of_file(bool f, int n);
int goto_line(bool f, int n);
int set_mark(bool f, int n);
int exchange_point_and_mark(bool f, int n);
int buffer_position(bool f, int n);
int set_fill_column(bool f, int n);
int insert_space(bool f, int n);
int quote_character(bool f, int n);
int handle_tab(bool f, int n);
int open_line(bool f, int n);
int newline_command(bool f, int n);
int newline_and_indent(bool f, int n);
int delete_blank_lines(bool f, int n);
int transpose_characters(bool f, int n);
int i_shell(bool f, int n);
int shell_command(bool f, int n);
int insert_close_brace(int n); // C-mode `}`
int insert_hash();             // C-mode `#`

// ---- region.cpp: kill buffer, regions, words, paragraphs ----

struct region {
    line *start_line;
    int offset;
    long size; // characters, each line end counting one
};
void kill_clear();
bool kill_append(const char *text, size_t count);
int kill_byte(size_t i); // the byte, or -1 past the end
size_t kill_size();
void kill_sequence_start(); // clears the kill buffer unless the previous command killed
int get_region(region &out);
bool in_word();
int delete_next_character(bool f, int n);
int delete_previous_character(bool f, int n);
int kill_to_end_of_line(bool f, int n);
int yank(bool f, int n);
int kill_region(bool f, int n);
int copy_region(bool f, int n);
int case_region_upper(bool f, int n);
int case_region_lower(bool f, int n);
int next_word(bool f, int n);
int previous_word(bool f, int n);
int case_word_upper(bool f, int n);
int case_word_lower(bool f, int n);
int case_word_capitalize(bool f, int n);
int delete_next_word(bool f, int n);
int delete_previous_word(bool f, int n);
int next_paragraph(bool f, int n);
int previous_paragraph(bool f, int n);
int fill_paragraph(bool f, int n);
int kill_paragraph(bool f, int n);
int word_wrap();

// ---- window.cpp: window commands ----

int split_current_window(bool f, int n);
int delete_other_windows(bool f, int n);
int next_window(bool f, int n);
int previous_window(bool f, int n);
int grow_window(bool f, int n);
int shrink_window(bool f, int n);
int move_window_down(bool f, int n);
int move_window_up(bool f, int n);
int scroll_next_up(bool f, int n);
int scroll_next_down(bool f, int n);
int redraw_display(bool f, int n);
int clear_and_redraw(bool f, int n);
window *popup_window();
void windows_fit_screen(); // after a resize: every window keeps at least one row

// ---- buffer.cpp: buffer commands and the buffer list ----

int select_buffer(bool f, int n);
int next_buffer(bool f, int n);
int delete_buffer(bool f, int n);
int name_buffer(bool f, int n);
int list_buffers(bool f, int n);
long buffer_size(const buffer *bp); // characters, each line end counting one
void show_buffer_in_window(window *wp, buffer *bp); // counts and saved dot, no file read

} // namespace zelpa
