// The editor's entry and command loop: start-up on the command-line files,
// argument prefixes, self-insertion, the keyboard macro, where prompts take
// their replies, abort and leaving.
#include "zelpa.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace zelpa {

namespace {

// The largest argument: a key repeats its command at most this many times,
// so that a few ^U cannot ask for more lines than memory holds.
constexpr int ARGUMENT_LIMIT = 1000000;

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// The text a key inserts by itself: a printable character, a character
// beyond ASCII, or a byte of one that is not (kept as it is); empty for
// every other key.
std::string key_text(int code) {
    // Any modifier flag means the key is a command, never text, whatever character it also
    // carries.
    if (code & (KEY_CTRL | KEY_META | KEY_CTLX | KEY_SPEC)) return {};
    if (code & KEY_CHAR) return encode_utf8(character_of_key(code));
    // A plain code is kept as one raw byte when printable ASCII or in 0x80 to 0xFF; control codes
    // 0x00 to 0x1F and 0x7F give empty text and so fall through to "Key not bound".
    if ((code >= 0x20 && code <= 0x7E) || (code >= 0x80 && code <= 0xFF))
        return std::string(1, static_cast<char>(code));
    return {};
}

// Stores one macro entry; a full macro is given up through abort.
bool macro_store(editor &ed, int value) {
    // Entries go no further than slot MACRO_SIZE - 2, and storing while not recording aborts too;
    // abort_command puts the end marker in slot 0, so the whole recording is lost, not just this
    // key.
    if (ed.macro_record_pos < 0 || ed.macro_record_pos >= MACRO_SIZE - 1) {
        abort_command(ed, false, 0);
        return false;
    }
    ed.macro_keys[ed.macro_record_pos++] = value;
    return true;
}

void show_argument(editor &ed, int n) {
    // Only the magnitude is compared, so a capped negative argument such as -1000000 gets the same
    // notice.
    if (n >= ARGUMENT_LIMIT || n <= -ARGUMENT_LIMIT)
        message(ed, "Arg: %d (the largest argument)", n);
    else
        message(ed, "Arg: %d", n);
}

// The argument after one more digit or ^U, kept within the limit.
int grow_argument(int n, int factor, int digit) {
    // The product is taken in long before the cap; for example n 999999, factor 10, digit 5 gives
    // 9999995, which is returned as 1000000. Only the top is capped because the sign is applied
    // after the digits.
    long grown = static_cast<long>(n) * factor + digit;
    return static_cast<int>(std::min<long>(grown, ARGUMENT_LIMIT));
}

// A unique name for a buffer of another file whose derived name is taken.
std::string unique_buffer_name(const editor &ed, const std::string &derived,
                               const std::string &file) {
    std::string name = derived;
    // Each pass scans every buffer, and the last buffer with the candidate name decides: one
    // holding this same file does not count as taken, so naming a file twice finds its buffer
    // again. For example "notes" held by another file tries "notes<2>", then "notes<3>".
    for (int i = 2;; i++) {
        bool taken = false;
        for (buffer *bp = ed.buffer_list; bp; bp = bp->next)
            if (bp->buffer_name == name) taken = bp->file_name != file;
        if (!taken) return name;
        std::string suffix = '<' + std::to_string(i);
        suffix += '>';
        // The derived name is cut by cut_to_characters against BUFFER_NAME_MAX less the suffix's
        // bytes, so the suffix is never the part that is lost.
        name =
            derived.substr(0, cut_to_characters(true, derived, BUFFER_NAME_MAX - suffix.size())) +
            suffix;
    }
}

constexpr char USAGE[] = "usage: zelpa [-e | -v] [--] [file ...]\n"
                         "Edits the files in a full-screen editor; an option applies to the files\n"
                         "after it.\n"
                         "  -e, -E     edit the files that follow (the default)\n"
                         "  -v, -V     view the files that follow, read-only\n"
                         "  --         every argument that follows is a file\n"
                         "  --help     print this text\n"
                         "  --version  print the version\n";

enum argument_kind {
    ARG_FILE,
    ARG_EDIT,
    ARG_VIEW,
    ARG_FILES_FOLLOW,
    ARG_HELP,
    ARG_VERSION,
    ARG_UNKNOWN
};

// What an argument asks for; after "--" every argument is a file.
argument_kind classify_argument(const std::string &arg, bool files_only) {
    // An empty argument is a file, and so is everything once "--" was seen, even "--help"; a lone
    // "-" reaches ARG_UNKNOWN.
    if (files_only || arg.empty() || arg[0] != '-') return ARG_FILE;
    if (arg == "--") return ARG_FILES_FOLLOW;
    if (arg == "--help") return ARG_HELP;
    if (arg == "--version") return ARG_VERSION;
    // As ever, the letter after the dash decides: -e and -edit, -v and -view.
    if (arg.size() > 1 && (arg[1] == 'e' || arg[1] == 'E')) return ARG_EDIT;
    if (arg.size() > 1 && (arg[1] == 'v' || arg[1] == 'V')) return ARG_VIEW;
    return ARG_UNKNOWN;
}

// Invisible buffers such as "[List]" are left out, so their changes never make leaving ask.
bool any_buffer_changed(const editor &ed) {
    for (buffer *bp = ed.buffer_list; bp; bp = bp->next)
        if ((bp->buffer_flags & BUFFER_CHANGED) && !(bp->buffer_flags & BUFFER_INVISIBLE))
            return true;
    return false;
}

} // namespace

// Returns STATUS_FAIL so that a command can hand the refusal straight back as its own status.
int rdonly_refusal(editor &ed) {
    term_beep(ed.term);
    message(ed, "[Key illegal in VIEW mode]");
    return STATUS_FAIL;
}

int abort_command(editor &ed, bool, int) {
    term_beep(ed.term);
    // While recording, the end marker goes into slot 0, which empties the macro being recorded and
    // ends recording.
    if (ed.macro_record_pos >= 0) {
        ed.macro_keys[0] = KEY_CODE_END_MACRO;
        ed.macro_record_pos = -1;
    }
    message(ed, "[Aborted]");
    return STATUS_ABORT;
}

// Bindings are set before the screen; "main" and the invisible "[List]" buffer are made next, then
// one window showing "main" from its header line, with last_row - 1 rows and both hard and mode
// repaints pending.
bool editor_init(editor &ed, int rows, int columns) {
    bindings_reset(ed);
    if (!screen_init(ed, rows, columns)) return false;
    buffer *main_buffer = find_buffer(ed, "main", true, 0);
    ed.list_buffer = find_buffer(ed, "[List]", true, BUFFER_INVISIBLE);
    window *wp = window_create(ed);
    // Any of the three failing sends editor_start to its "insufficient memory" exit.
    if (!main_buffer || !ed.list_buffer || !wp) return false;
    wp->bufp = main_buffer;
    wp->top_line = wp->dot_line = main_buffer->header_line;
    wp->top_row = 0;
    wp->rows = ed.term.last_row - 1;
    wp->update_flags = WINDOW_HARD | WINDOW_MODE;
    main_buffer->window_count = 1;
    ed.cur_buffer = main_buffer;
    ed.cur_window = ed.window_list = wp;
    return true;
}

void editor_release(editor &ed) {
    close_file(ed);
    kill_clear(ed);
    storage_release_all(ed);
}

// Leaves at once with status 1; changed buffers are not saved.
void editor_hang_up(editor &ed) {
    tty_close(ed.term);
    editor_release(ed);
    std::exit(1);
}

// Runs before the terminal is opened, so its text goes to plain streams. Returns 0 after help or
// version, 1 after an unknown option, and -1 when the editor should start. The first such argument
// decides: "-x --help" reports -x.
int check_command_line(int argc, char **argv, std::FILE *out, std::FILE *err) {
    bool files_only = false;
    for (int i = 1; i < argc; i++) {
        switch (classify_argument(argv[i], files_only)) {
        case ARG_HELP: std::fputs(USAGE, out); return 0;
        case ARG_VERSION: std::fprintf(out, "zelpa %s\n", TOOLCHAIN_VERSION); return 0;
        case ARG_UNKNOWN:
            std::fprintf(err, "zelpa: unknown option: %s\n%s", argv[i], USAGE);
            return 1;
        case ARG_FILES_FOLLOW: files_only = true; break;
        default: break;
        }
    }
    return -1;
}

int editor_start(int argc, char **argv) {
    int status = check_command_line(argc, argv, stdout, stderr);
    if (status >= 0) return status;
    editor ed;
    // The locale is read before anything is drawn or decoded.
    ed.utf8 = locale_is_utf8();
    tty_open(ed.term);
    int rows, columns;
    ed.term.con->size(ed.term, rows, columns);
    if (!editor_init(ed, rows, columns)) {
        tty_close(ed.term);
        editor_release(ed);
        std::puts("insufficient memory");
        return 1;
    }
    term_set_reverse(ed.term, false);
    redisplay(ed);
    // A -e or -v stays in force for every file after it until the other one is given.
    bool view = false, first_file = true, files_only = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        argument_kind kind = classify_argument(arg, files_only);
        if (kind == ARG_EDIT) view = false;
        if (kind == ARG_VIEW) view = true;
        if (kind == ARG_FILES_FOLLOW) files_only = true;
        if (kind != ARG_FILE) continue;
        std::string name = derive_buffer_name(arg);
        buffer *bp;
        // The first file reuses the "main" buffer and is read at once; if that read aborts, the
        // buffer goes back to "main" with no file name.
        if (first_file) {
            bp = ed.cur_buffer;
            bp->buffer_name = name;
            bp->file_name = arg;
            if (read_file_into_buffer(ed, arg) == STATUS_ABORT) {
                bp->buffer_name = "main";
                bp->file_name.clear();
            }
            first_file = false;
        } else {
            // Later files only get a buffer here, and active is cleared for a new file name rather
            // than reading it now. A buffer that cannot be made skips that file.
            bp = find_buffer(ed, unique_buffer_name(ed, name, arg), true, 0);
            if (!bp) continue;
            // A file named again keeps the buffer it has, read or not yet read.
            if (bp->file_name != arg) {
                bp->file_name = arg;
                bp->active = false;
            }
        }
        if (view) bp->modes |= MODE_VIEW;
    }
    // The global modes go to the current buffer only; the other buffers are left as they are.
    ed.cur_buffer->modes |= ed.global_modes;
    ed.cur_window->update_flags |= WINDOW_MODE;
    // Cleared so that the first command cannot be taken as continuing a kill sequence.
    ed.last_command_flags = 0;
    if (ed.screen.size_capped) {
        redisplay(ed);
        screen_size_message(ed);
    }
    while (!ed.quit_requested)
        command_loop_step(ed);
    // The message line is erased before the terminal is closed, so the shell prompt starts on a
    // clean row.
    term_move(ed.term, ed.term.last_row, 0);
    term_erase_to_end_of_line(ed.term);
    tty_close(ed.term);
    editor_release(ed);
    return 0;
}

namespace {

// A command that ran out of memory stopped wherever it was: the macro or
// command line it was in ends, the screen is painted afresh, and the
// buffer's undo history, which may lack the command's latest change,
// starts again.
void insufficient_memory(editor &ed) {
    if (ed.macro_record_pos >= 0) {
        ed.macro_keys[0] = KEY_CODE_END_MACRO;
        ed.macro_record_pos = -1;
    }
    ed.macro_play_pos = -1;
    ed.running_command_line = false;
    ed.command_args.clear();
    ed.command_args_pos = 0;
    ed.command_line_depth = 0;
    ed.undo_applying = false;
    // Unsent output is dropped and garbled is set, so the redisplay repaints every row instead of
    // trusting the screen's contents.
    ed.term.out.clear();
    ed.screen.garbled = true;
    undo_reset(ed.cur_buffer);
    mark_all_mode_lines(ed);
    redisplay(ed);
    term_beep(ed.term);
    message(ed, "[Insufficient memory: command stopped, undo history cleared]");
}

void loop_step(editor &ed) {
    // The screen is brought up to date before each key is waited for.
    redisplay(ed);
    int c = get_key(ed);
    if (ed.screen.message_present) {
        erase_message(ed);
        redisplay(ed);
    }
    bool f = false;
    int n = 1;
    // Meta with a digit or '-' starts an argument. For example M-1, 2, x gives n 12 for x, and
    // M--, 5 shows "Arg:" and then -5.
    if ((c & KEY_META) && (is_digit(c & 0xFF) || (c & 0xFF) == '-')) {
        f = true;
        n = 0;
        int sign = 1;
        int ch = c & 0xFF;
        for (;;) {
            if (is_digit(ch)) {
                n = grow_argument(n, 10, ch - '0');
            } else {
                // A '-' after digits, or a second '-', ends the argument and is itself run with
                // it.
                if (sign == -1 || n != 0) break; // this `-` is the command key
                sign = -1;
            }
            if (n == 0 && sign == -1)
                message(ed, "Arg:");
            else
                show_argument(ed, n * sign);
            c = get_key(ed);
            // Only the first key carries Meta; later digits arrive as plain keys.
            if (!is_digit(c) && c != '-') break;
            ch = c;
        }
        n *= sign;
    }
    // ^U starts at 4, and each further ^U multiplies by 4 (16, 64, and so on). The first digit
    // replaces that value, so ^U 1 2 gives 12.
    if (c == KEY_CODE_CTRL_U) {
        f = true;
        n = 4;
        int s = 0;
        show_argument(ed, n);
        for (;;) {
            c = get_key(ed);
            if (c == KEY_CODE_CTRL_U) {
                n = grow_argument(n, 4, 0);
            } else if (c == '-') {
                // A '-' counts only straight after the ^U; anywhere else it is the command key.
                if (s != 0) break;
                n = 0;
                s = -1;
            } else if (is_digit(c)) {
                if (s == 0) {
                    n = 0;
                    s = 1;
                }
                n = grow_argument(n, 10, c - '0');
            } else {
                break;
            }
            show_argument(ed, s >= 0 ? n : (n ? -n : -1));
        }
        // A lone '-' means -1: ^U - x runs x with -1, and ^U - 3 x with -3.
        if (s == -1) n = n ? -n : -1;
    }
    // The key after ^X is read and flagged with KEY_CTLX, so the pair is looked up as one code.
    if (c == KEY_CODE_CTRL_X) c = get_prefixed_key(ed) | KEY_CTLX;
    if (ed.macro_record_pos >= 0) {
        // Once past 250 entries, every key except the end-macro key aborts, which keeps room for
        // the key that ends the recording.
        if (c != KEY_CODE_END_MACRO && ed.macro_record_pos > 250) {
            abort_command(ed, false, 0);
            return;
        }
        // The start of this key's entries is remembered; end_macro writes the end marker there,
        // over its own key and any argument entries.
        ed.macro_key_start = ed.macro_record_pos;
        // An argument is recorded as a ^U entry followed by its value, the pair execute_macro
        // reads back.
        if (f && (!macro_store(ed, KEY_CODE_CTRL_U) || !macro_store(ed, static_cast<int16_t>(n))))
            return;
        if (!macro_store(ed, c)) return;
    }
    // Each command is one undo step; a run of typed characters is one too.
    bool typed = !binding_lookup(ed, c) && !key_text(c).empty();
    // command_serial is the undo step, so it stays the same across a run of typed characters and
    // advances for every other key.
    if (!typed || !ed.last_key_typed) ed.command_serial++;
    ed.last_key_typed = typed;
    execute_key(ed, c, f, n);
}

} // namespace

void command_loop_step(editor &ed) {
    try {
        loop_step(ed);
    } catch (const std::bad_alloc &) {
        insufficient_memory(ed);
    }
}

// A bracketed paste: its text goes in literally, at once (no word wrap or
// indentation), as one undo step. A macro keeps the text after the key.
int paste(editor &ed) {
    std::string text;
    // Played from a macro, the text comes from the recording. Otherwise it is read and recorded,
    // and it is consumed even when view mode then refuses it.
    if (!macro_reply(ed, text, std::string::npos)) {
        text = read_paste(ed);
        macro_record_reply(ed, text, MACRO_SIZE - 3);
    }
    if (ed.cur_buffer->modes & MODE_VIEW) return rdonly_refusal(ed);
    return insert_text(ed, text.data(), text.size());
}

int execute_key(editor &ed, int code, bool f, int n) {
    if (code == KEY_PASTE) return paste(ed);
    // Flags are cleared before a bound command and copied after it, which is how a following kill
    // command knows it continues a kill.
    if (command_fn fn = binding_lookup(ed, code)) {
        ed.this_command_flags = 0;
        int s = fn(ed, f, n);
        ed.last_command_flags = ed.this_command_flags;
        return s;
    }
    buffer *bp = ed.cur_buffer;
    window *wp = ed.cur_window;
    // With wrap mode and a fill column of 72, a space typed at display column 75 breaks the line
    // before the space goes in.
    if (code == ' ' && (bp->modes & MODE_WRAP) && ed.fill_column > 0 && n >= 0 &&
        display_column(ed, wp->dot_line, wp->dot_offset) > ed.fill_column &&
        !(bp->modes & MODE_VIEW))
        word_wrap(ed);
    std::string text = key_text(code);
    if (!text.empty()) {
        // An argument of 0 inserts nothing and succeeds, a negative one fails, and both break any
        // kill sequence.
        if (n <= 0) {
            ed.last_command_flags = 0;
            return n == 0 ? STATUS_OK : STATUS_FAIL;
        }
        if (bp->modes & MODE_VIEW) return rdonly_refusal(ed);
        ed.this_command_flags = 0;
        line *lp = wp->dot_line;
        int d = wp->dot_offset;
        // Typing over a tab keeps it until the column before its stop.
        if ((bp->modes & MODE_OVER) && d < lp->used() &&
            (lp->text()[d] != '\t' || (display_column(ed, lp, d) & 7) == 7))
            delete_chars(ed, next_cell(ed.utf8, lp->text(), lp->used(), d) - d, false);
        int s = STATUS_OK;
        // In C mode '}' and '#' have their own inserts; insert_hash is not given n.
        if ((bp->modes & MODE_CMODE) && code == '}')
            s = insert_close_brace(ed, n);
        else if ((bp->modes & MODE_CMODE) && code == '#')
            s = insert_hash(ed);
        else
            s = insert_repeated(ed, text, n);
        ed.last_command_flags = ed.this_command_flags;
        return s;
    }
    message(ed, "\a[Key not bound]");
    ed.last_command_flags = 0;
    return STATUS_FAIL;
}

// ---- replies ----

int reply(editor &ed, const std::string &prompt, std::string &out, size_t size, int end) {
    // A command line run by a macro takes its replies from its own words;
    // a macro played from a command line clears running_command_line.
    if (ed.running_command_line) {
        out.clear();
        if (!next_command_arg(ed, out)) return STATUS_FAIL;
        // A command-line word longer than size - 1 bytes is cut to that length.
        if (out.size() + 1 > size) out.resize(size - 1);
        return STATUS_OK;
    }
    if (ed.macro_play_pos >= 0) {
        macro_reply(ed, out, size);
        // During playback an empty recorded reply counts as failure.
        return out.empty() ? STATUS_FAIL : STATUS_OK;
    }
    int s = reply_until(ed, prompt, out, size, end);
    // A typed reply is recorded only when the prompt was not aborted; one that would overflow the
    // macro turns into an abort.
    if (s != STATUS_ABORT && !macro_record_reply(ed, out, 253)) return STATUS_ABORT;
    return s;
}

bool macro_reply(editor &ed, std::string &out, size_t size) {
    out.clear();
    if (ed.macro_play_pos < 0) return false;
    // Every byte up to the 0 is passed, but only size - 1 of them are kept; std::string::npos
    // effectively keeps them all.
    while (ed.macro_play_pos < MACRO_SIZE && ed.macro_keys[ed.macro_play_pos] != 0) {
        if (out.size() + 1 < size) out += static_cast<char>(ed.macro_keys[ed.macro_play_pos]);
        ed.macro_play_pos++;
    }
    ed.macro_play_pos++; // past the closing 0
    return true;
}

bool macro_record_reply(editor &ed, const std::string &text, int limit) {
    if (ed.macro_record_pos < 0) return true;
    // The text and its closing 0 must fit within limit. With the position at 240 and limit 253, a
    // 12-byte reply ends exactly at 253 and is kept, while a 13-byte one aborts.
    if (ed.macro_record_pos + static_cast<int>(text.size()) + 1 > limit) {
        abort_command(ed, false, 0);
        // Flushed so that the beep and "[Aborted]" are sent out before the command returns.
        term_flush(ed.term);
        return false;
    }
    for (unsigned char c : text)
        ed.macro_keys[ed.macro_record_pos++] = c;
    ed.macro_keys[ed.macro_record_pos++] = 0;
    return true;
}

// ---- macro commands ----

int begin_macro(editor &ed, bool, int) {
    // Recording inside a recording or inside playback is refused, so a macro never holds its own
    // begin key.
    if (ed.macro_record_pos >= 0 || ed.macro_play_pos >= 0) {
        message(ed, "Not now");
        return STATUS_FAIL;
    }
    message(ed, "[Start macro]");
    ed.macro_record_pos = ed.macro_key_start = 0;
    return STATUS_OK;
}

int end_macro(editor &ed, bool, int) {
    if (ed.macro_record_pos < 0) {
        message(ed, "Not now");
        return STATUS_FAIL;
    }
    message(ed, "[End macro]");
    // Overwriting the end-macro key's own entries means playback stops there without running that
    // key or its argument.
    ed.macro_keys[ed.macro_key_start] = KEY_CODE_END_MACRO;
    ed.macro_record_pos = -1;
    return STATUS_OK;
}

int execute_macro(editor &ed, bool, int n) {
    if (ed.macro_record_pos >= 0 || ed.macro_play_pos >= 0) {
        message(ed, "Not now");
        return STATUS_FAIL;
    }
    // The played keys' prompts read the macro, not the command line that
    // may have started it.
    bool saved_running = ed.running_command_line;
    ed.running_command_line = false;
    int s = STATUS_OK;
    // Each repetition starts again from slot 0, and the first status other than STATUS_OK stops
    // the rest. An n of zero or less plays nothing and returns STATUS_OK.
    while (n-- > 0 && s == STATUS_OK) {
        ed.macro_play_pos = 0;
        while (ed.macro_play_pos < MACRO_SIZE && !ed.quit_requested) {
            int key = ed.macro_keys[ed.macro_play_pos++];
            bool kf = false;
            int kn = 1;
            // A ^U entry carries the argument in the next slot and the key after it.
            if (key == KEY_CODE_CTRL_U && ed.macro_play_pos + 1 < MACRO_SIZE) {
                kf = true;
                kn = ed.macro_keys[ed.macro_play_pos++];
                key = ed.macro_keys[ed.macro_play_pos++];
            }
            if (key == KEY_CODE_END_MACRO) break;
            s = execute_key(ed, key, kf, kn);
            if (s != STATUS_OK) break;
        }
        // The position is reset after each run so that later prompts read from the user again.
        ed.macro_play_pos = -1;
        if (ed.quit_requested) break;
    }
    ed.running_command_line = saved_running;
    return s;
}

// ---- leaving ----

int exit_editor(editor &ed, bool f, int) {
    // Any argument skips the question; invisible buffers are not counted.
    if (!f && any_buffer_changed(ed)) {
        int s = ask_yes_no(ed, "Modified buffers exist. Leave anyway");
        if (s != STATUS_OK) {
            erase_message(ed);
            return s;
        }
    }
    ed.quit_requested = true;
    return STATUS_OK;
}

int quick_exit(editor &ed, bool f, int n) {
    // Each changed visible buffer becomes current in turn and is saved by the ordinary save
    // command.
    for (buffer *bp = ed.buffer_list; bp; bp = bp->next) {
        if (!(bp->buffer_flags & BUFFER_CHANGED) || (bp->buffer_flags & BUFFER_INVISIBLE)) continue;
        ed.cur_buffer = bp;
        message(ed, "[Saving %s]", bp->file_name.c_str());
        save_file_command(ed, f, n);
    }
    // The window's own buffer becomes current again; a buffer whose save failed is still changed,
    // so exit_editor asks before leaving.
    ed.cur_buffer = ed.cur_window->bufp;
    return exit_editor(ed, f, n);
}

} // namespace zelpa
