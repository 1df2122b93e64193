// The editor's entry and command loop: start-up on the command-line files,
// argument prefixes, self-insertion, the keyboard macro, abort and leaving.
#include "zelpa.h"

#include <cstdio>
#include <cstdlib>

namespace zelpa {

unsigned this_command_flags = 0;
unsigned last_command_flags = 0;
int16_t macro_keys[MACRO_SIZE];
int macro_record_pos = -1;
int macro_play_pos = -1;
bool quit_requested = false;

namespace {

constexpr int ARGUMENT_LIMIT = 100000000; // keeps n*10 and n*4 within int

// Where the key being run was recorded, argument included: end-macro closes
// the macro there, whichever key or command line reached it.
int macro_key_start = 0;

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Stores one macro entry; a full macro is given up through abort.
bool macro_store(int value) {
    if (macro_record_pos < 0 || macro_record_pos >= MACRO_SIZE - 1) {
        abort_command(false, 0);
        return false;
    }
    macro_keys[macro_record_pos++] = static_cast<int16_t>(value);
    return true;
}

void show_argument(int n) { message("Arg: %d", n); }

// A unique name for a buffer of another file whose derived name is taken.
std::string unique_buffer_name(const std::string &derived, const std::string &file) {
    std::string name = derived;
    for (int i = 2;; i++) {
        bool taken = false;
        for (buffer *bp = buffer_list; bp; bp = bp->next)
            if (bp->buffer_name == name) taken = bp->file_name != file;
        if (!taken) return name;
        std::string suffix = '<' + std::to_string(i);
        suffix += '>';
        name = derived.substr(0, BUFFER_NAME_MAX - suffix.size()) + suffix;
    }
}

bool any_buffer_changed() {
    for (buffer *bp = buffer_list; bp; bp = bp->next)
        if ((bp->buffer_flags & BUFFER_CHANGED) && !(bp->buffer_flags & BUFFER_INVISIBLE)) return true;
    return false;
}

} // namespace

int rdonly_refusal() {
    term_beep();
    message("[Key illegal in VIEW mode]");
    return STATUS_FAIL;
}

int abort_command(bool, int) {
    term_beep();
    if (macro_record_pos >= 0) {
        macro_keys[0] = KEY_CODE_END_MACRO;
        macro_record_pos = -1;
    }
    message("[Aborted]");
    return STATUS_ABORT;
}

bool editor_init(int rows, int columns) {
    quit_requested = false;
    this_command_flags = last_command_flags = 0;
    macro_keys[0] = KEY_CODE_END_MACRO;
    macro_record_pos = macro_play_pos = -1;
    goal_column = 0;
    soft_tab_size = 0;
    fill_column = 72;
    search_pattern.clear();
    replace_pattern.clear();
    running_command_line = false;
    kill_clear();
    bindings_reset();
    if (!screen_init(rows, columns)) return false;
    buffer *main_buffer = find_buffer("main", true, 0);
    list_buffer = find_buffer("[List]", true, BUFFER_INVISIBLE);
    window *wp = window_create();
    if (!main_buffer || !list_buffer || !wp) return false;
    wp->bufp = main_buffer;
    wp->top_line = wp->dot_line = main_buffer->header_line;
    wp->top_row = 0;
    wp->rows = term.last_row - 1;
    wp->update_flags = WINDOW_HARD | WINDOW_MODE;
    main_buffer->window_count = 1;
    cur_buffer = main_buffer;
    cur_window = window_list = wp;
    return true;
}

void editor_release() { storage_release_all(); }

void editor_hang_up() {
    tty_close();
    editor_release();
    std::exit(1);
}

int editor_start(int argc, char **argv) {
    tty_open();
    int rows, columns;
    active_console->size(rows, columns);
    if (!editor_init(rows, columns)) {
        tty_close();
        std::puts("insufficient memory");
        return 1;
    }
    term_set_reverse(false);
    redisplay();
    bool view = false, first_file = true;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg[0] == '-') {
            char option = arg.size() > 1 ? arg[1] : 0;
            if (option == 'e' || option == 'E') view = false;
            if (option == 'v' || option == 'V') view = true;
            continue;
        }
        std::string name = derive_buffer_name(arg);
        buffer *bp;
        if (first_file) {
            bp = cur_buffer;
            bp->buffer_name = name;
            bp->file_name = arg;
            if (read_file_into_buffer(arg) == STATUS_ABORT) {
                bp->buffer_name = "main";
                bp->file_name.clear();
            }
            first_file = false;
        } else {
            bp = find_buffer(unique_buffer_name(name, arg), true, 0);
            if (!bp) continue;
            // A file named again keeps the buffer it has, read or not yet read.
            if (bp->file_name != arg) {
                bp->file_name = arg;
                bp->active = false;
            }
        }
        if (view) bp->modes |= MODE_VIEW;
    }
    cur_buffer->modes |= global_modes;
    cur_window->update_flags |= WINDOW_MODE;
    last_command_flags = 0;
    while (!quit_requested) command_loop_step();
    term_move(term.last_row, 0);
    term_erase_to_end_of_line();
    tty_close();
    editor_release();
    return 0;
}

void command_loop_step() {
    redisplay();
    int c = get_key();
    if (message_present) {
        erase_message();
        redisplay();
    }
    bool f = false;
    int n = 1;
    if ((c & KEY_META) && (is_digit(c & 0xFF) || (c & 0xFF) == '-')) {
        f = true;
        n = 0;
        int sign = 1;
        int ch = c & 0xFF;
        for (;;) {
            if (is_digit(ch)) {
                if (n < ARGUMENT_LIMIT) n = 10 * n + (ch - '0');
            } else {
                if (sign == -1 || n != 0) break; // this `-` is the command key
                sign = -1;
            }
            if (n == 0 && sign == -1) message("Arg:");
            else show_argument(n * sign);
            c = get_key();
            if (!is_digit(c) && c != '-') break;
            ch = c;
        }
        n *= sign;
    }
    if (c == KEY_CODE_CTRL_U) {
        f = true;
        n = 4;
        int s = 0;
        show_argument(n);
        for (;;) {
            c = get_key();
            if (c == KEY_CODE_CTRL_U) {
                if (n < ARGUMENT_LIMIT) n *= 4;
            } else if (c == '-') {
                if (s != 0) break;
                n = 0;
                s = -1;
            } else if (is_digit(c)) {
                if (s == 0) {
                    n = 0;
                    s = 1;
                }
                if (n < ARGUMENT_LIMIT) n = 10 * n + (c - '0');
            } else {
                break;
            }
            show_argument(s >= 0 ? n : (n ? -n : -1));
        }
        if (s == -1) n = n ? -n : -1;
    }
    if (c == KEY_CODE_CTRL_X) c = get_prefixed_key() | KEY_CTLX;
    if (macro_record_pos >= 0) {
        if (c != KEY_CODE_END_MACRO && macro_record_pos > 250) {
            abort_command(false, 0);
            return;
        }
        macro_key_start = macro_record_pos;
        if (f && (!macro_store(KEY_CODE_CTRL_U) || !macro_store(n))) return;
        if (!macro_store(c)) return;
    }
    execute_key(c, f, n);
}

int execute_key(int code, bool f, int n) {
    if (command_fn fn = binding_lookup(code)) {
        this_command_flags = 0;
        int s = fn(f, n);
        last_command_flags = this_command_flags;
        return s;
    }
    if (code == ' ' && (cur_buffer->modes & MODE_WRAP) && fill_column > 0 && n >= 0 &&
        display_column(cur_window->dot_line, cur_window->dot_offset) > fill_column &&
        !(cur_buffer->modes & MODE_VIEW))
        word_wrap();
    if ((code >= 0x20 && code <= 0x7E) || (code >= 0xA0 && code <= 0xFE)) {
        if (n <= 0) {
            last_command_flags = 0;
            return n == 0 ? STATUS_OK : STATUS_FAIL;
        }
        if (cur_buffer->modes & MODE_VIEW) return rdonly_refusal();
        this_command_flags = 0;
        line *lp = cur_window->dot_line;
        int d = cur_window->dot_offset;
        if ((cur_buffer->modes & MODE_OVER) && d < lp->used && (lp->text()[d] != '\t' || (d & 7) == 7))
            delete_chars(1, false);
        int s;
        if ((cur_buffer->modes & MODE_CMODE) && code == '}') s = insert_close_brace(n);
        else if ((cur_buffer->modes & MODE_CMODE) && code == '#') s = insert_hash();
        else s = linsert(n, code);
        last_command_flags = this_command_flags;
        return s;
    }
    message("\a[Key not bound]");
    last_command_flags = 0;
    return STATUS_FAIL;
}

int begin_macro(bool, int) {
    if (macro_record_pos >= 0 || macro_play_pos >= 0) {
        message("Not now");
        return STATUS_FAIL;
    }
    message("[Start macro]");
    macro_record_pos = macro_key_start = 0;
    return STATUS_OK;
}

int end_macro(bool, int) {
    if (macro_record_pos < 0) {
        message("Not now");
        return STATUS_FAIL;
    }
    message("[End macro]");
    macro_keys[macro_key_start] = KEY_CODE_END_MACRO;
    macro_record_pos = -1;
    return STATUS_OK;
}

int execute_macro(bool, int n) {
    if (macro_record_pos >= 0 || macro_play_pos >= 0) {
        message("Not now");
        return STATUS_FAIL;
    }
    // The played keys' prompts read the macro, not the command line that
    // may have started it.
    bool saved_running = running_command_line;
    running_command_line = false;
    int s = STATUS_OK;
    while (n-- > 0 && s == STATUS_OK) {
        macro_play_pos = 0;
        while (macro_play_pos < MACRO_SIZE && !quit_requested) {
            int key = macro_keys[macro_play_pos++];
            bool kf = false;
            int kn = 1;
            if (key == KEY_CODE_CTRL_U && macro_play_pos + 1 < MACRO_SIZE) {
                kf = true;
                kn = macro_keys[macro_play_pos++];
                key = macro_keys[macro_play_pos++];
            }
            if (key == KEY_CODE_END_MACRO) break;
            s = execute_key(key, kf, kn);
            if (s != STATUS_OK) break;
        }
        macro_play_pos = -1;
        if (quit_requested) break;
    }
    running_command_line = saved_running;
    return s;
}

int exit_editor(bool f, int) {
    if (!f && any_buffer_changed()) {
        int s = ask_yes_no("Modified buffers exist. Leave anyway");
        if (s != STATUS_OK) {
            erase_message();
            return s;
        }
    }
    quit_requested = true;
    return STATUS_OK;
}

int quick_exit(bool f, int n) {
    for (buffer *bp = buffer_list; bp; bp = bp->next) {
        if (!(bp->buffer_flags & BUFFER_CHANGED) || (bp->buffer_flags & BUFFER_INVISIBLE)) continue;
        cur_buffer = bp;
        message("[Saving %s]", bp->file_name.c_str());
        save_file_command(f, n);
    }
    cur_buffer = cur_window->bufp;
    return exit_editor(f, n);
}

} // namespace zelpa
