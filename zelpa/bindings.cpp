// Key bindings and named commands: the two tables, the commands that read and
// change them, running commands by name, from command lines, buffers and
// files, and the mode commands.
#include "zelpa.h"

#include <cstring>
#include <vector>

namespace zelpa {

// Name lookup uses exact matches. Completion examines only a run of consecutive entries sharing
// the typed prefix, and describe_bindings lists commands in this order, so the order of entries
// matters.
const named_command command_table[] = {
    {"add-mode", add_mode},
    {"add-global-mode", add_global_mode},
    {"backward-character", backward_character},
    {"begin-macro", begin_macro},
    {"begining-of-file", beginning_of_file},
    {"begining-of-line", beginning_of_line},
    {"bind-to-key", bind_to_key},
    {"buffer-position", buffer_position},
    {"case-region-lower", case_region_lower},
    {"case-region-upper", case_region_upper},
    {"case-word-capitalize", case_word_capitalize},
    {"case-word-lower", case_word_lower},
    {"case-word-upper", case_word_upper},
    {"change-file-name", change_file_name},
    {"clear-and-redraw", clear_and_redraw},
    {"copy-region", copy_region},
    {"delete-blank-lines", delete_blank_lines},
    {"delete-buffer", delete_buffer},
    {"delete-mode", delete_mode},
    {"delete-global-mode", delete_global_mode},
    {"delete-next-character", delete_next_character},
    {"delete-next-word", delete_next_word},
    {"delete-other-windows", delete_other_windows},
    {"delete-previous-character", delete_previous_character},
    {"delete-previous-word", delete_previous_word},
    {"describe-bindings", describe_bindings},
    {"describe-key", describe_key},
    {"end-macro", end_macro},
    {"end-of-file", end_of_file},
    {"end-of-line", end_of_line},
    {"exchange-point-and-mark", exchange_point_and_mark},
    {"execute-buffer", execute_buffer},
    {"execute-command-line", execute_command_line},
    {"execute-file", execute_file},
    {"execute-macro", execute_macro},
    {"execute-named-command", execute_named_command},
    {"exit-morvik", exit_editor},
    {"fill-paragraph", fill_paragraph},
    {"find-file", find_file_command},
    {"forward-character", forward_character},
    {"goto-line", goto_line},
    {"grow-window", grow_window},
    {"handle-tab", handle_tab},
    {"hunt-forward", hunt_forward},
    {"hunt-backward", hunt_backward},
    {"help", help_command},
    {"i-shell", i_shell},
    {"insert-file", insert_file_command},
    {"insert-space", insert_space},
    {"kill-paragraph", kill_paragraph},
    {"kill-region", kill_region},
    {"kill-to-end-of-line", kill_to_end_of_line},
    {"list-buffers", list_buffers},
    {"move-window-down", move_window_down},
    {"move-window-up", move_window_up},
    {"name-buffer", name_buffer},
    {"newline", newline_command},
    {"newline-and-indent", newline_and_indent},
    {"next-buffer", next_buffer},
    {"next-line", next_line},
    {"next-page", next_page},
    {"next-paragraph", next_paragraph},
    {"next-window", next_window},
    {"next-word", next_word},
    {"open-line", open_line},
    {"overwrite-mode", overwrite_mode},
    {"previous-line", previous_line},
    {"previous-page", previous_page},
    {"previous-paragraph", previous_paragraph},
    {"previous-window", previous_window},
    {"previous-word", previous_word},
    {"query-replace-string", query_replace_string},
    {"quick-exit", quick_exit},
    {"quote-character", quote_character},
    {"read-file", read_file_command},
    {"redo", redo_command},
    {"redraw-display", redraw_display},
    {"replace-string", replace_string},
    {"save-file", save_file_command},
    {"scroll-next-up", scroll_next_up},
    {"scroll-next-down", scroll_next_down},
    {"search-forward", search_forward},
    {"search-reverse", search_reverse},
    {"select-buffer", select_buffer},
    {"set-fill-column", set_fill_column},
    {"set-mark", set_mark},
    {"shell-command", shell_command},
    {"shrink-window", shrink_window},
    {"split-current-window", split_current_window},
    {"transpose-characters", transpose_characters},
    {"unbind-key", unbind_key},
    {"undo", undo_command},
    {"view-file", view_file_command},
    {"write-file", write_file_command},
    {"yank", yank},
};
const int command_table_size = sizeof command_table / sizeof command_table[0];

namespace {

// Each builder ORs a flag onto the character code: CTRL('A') is KEY_CTRL | 'A', and prefixes nest,
// as in META(CTRL('H')).
constexpr int CTRL(char c) {
    return KEY_CTRL | c;
}
constexpr int CTLX(int c) {
    return KEY_CTLX | c;
}
constexpr int META(int c) {
    return KEY_META | c;
}
constexpr int SPEC(int c) {
    return KEY_SPEC | c;
}

// bindings_reset copies this list into the binding table in order. binding_index returns the first
// entry with a given code, so a repeated code here would be shadowed by the earlier entry.
constexpr key_binding default_bindings[] = {
    {CTRL('A'), beginning_of_line},
    {CTRL('B'), backward_character},
    {CTRL('C'), insert_space},
    {CTRL('D'), delete_next_character},
    {CTRL('E'), end_of_line},
    {CTRL('F'), forward_character},
    {CTRL('G'), abort_command},
    {CTRL('H'), delete_previous_character},
    {CTRL('I'), handle_tab},
    {CTRL('J'), newline_and_indent},
    {CTRL('K'), kill_to_end_of_line},
    {CTRL('L'), clear_and_redraw},
    {CTRL('M'), newline_command},
    {CTRL('N'), next_line},
    {CTRL('O'), open_line},
    {CTRL('P'), previous_line},
    {CTRL('Q'), quote_character},
    {CTRL('R'), search_reverse},
    {CTRL('S'), search_forward},
    {CTRL('T'), transpose_characters},
    {CTRL('V'), next_page},
    {CTRL('W'), kill_region},
    {CTRL('Y'), yank},
    {CTRL('Z'), previous_page},
    {CTLX(CTRL('B')), list_buffers},
    {CTLX(CTRL('C')), exit_editor},
    {CTLX(CTRL('F')), find_file_command},
    {CTLX(CTRL('I')), insert_file_command},
    {CTLX(CTRL('L')), case_region_lower},
    {CTLX(CTRL('M')), delete_mode},
    {CTLX(CTRL('N')), move_window_down},
    {CTLX(CTRL('O')), delete_blank_lines},
    {CTLX(CTRL('P')), move_window_up},
    {CTLX(CTRL('R')), read_file_command},
    {CTLX(CTRL('S')), save_file_command},
    {CTLX(CTRL('U')), case_region_upper},
    {CTLX(CTRL('V')), view_file_command},
    {CTLX(CTRL('W')), write_file_command},
    {CTLX(CTRL('X')), exchange_point_and_mark},
    {CTLX(CTRL('Z')), shrink_window},
    {CTLX('?'), describe_key},
    {CTLX('!'), shell_command},
    {CTLX('='), buffer_position},
    {CTLX('('), begin_macro},
    {CTLX(')'), end_macro},
    {CTLX('^'), grow_window},
    {CTLX('1'), delete_other_windows},
    {CTLX('2'), split_current_window},
    {CTLX('B'), select_buffer},
    {CTLX('C'), i_shell},
    {CTLX('E'), execute_macro},
    {CTLX('F'), set_fill_column},
    {CTLX('K'), delete_buffer},
    {CTLX('M'), add_mode},
    {CTLX('N'), change_file_name},
    {CTLX('O'), next_window},
    {CTLX('P'), previous_window},
    {CTLX('S'), save_file_command},
    {CTLX('X'), next_buffer},
    {CTLX('Z'), grow_window},
    {META(CTRL('H')), delete_previous_word},
    {META(CTRL('K')), unbind_key},
    {META(CTRL('L')), redraw_display},
    {META(CTRL('M')), delete_global_mode},
    {META(CTRL('N')), name_buffer},
    {META(CTRL('R')), query_replace_string},
    {META(CTRL('V')), scroll_next_down},
    {META(CTRL('W')), kill_paragraph},
    {META(CTRL('Z')), scroll_next_up},
    {META(' '), set_mark},
    {META('?'), help_command},
    {META('!'), redraw_display},
    {META('.'), set_mark},
    {META('>'), end_of_file},
    {META('<'), beginning_of_file},
    {META('B'), previous_word},
    {META('C'), case_word_capitalize},
    {META('D'), delete_next_word},
    {META('F'), next_word},
    {META('G'), goto_line},
    {META('K'), bind_to_key},
    {META('L'), case_word_lower},
    {META('M'), add_global_mode},
    {META('N'), next_paragraph},
    {META('P'), previous_paragraph},
    {META('Q'), fill_paragraph},
    {META('R'), replace_string},
    {META('U'), case_word_upper},
    {META('V'), previous_page},
    {META('W'), copy_region},
    {META('X'), execute_named_command},
    {META('Z'), quick_exit},
    {META(0x7F), delete_previous_word},
    {SPEC('A'), previous_line},
    {SPEC('B'), next_line},
    {SPEC('C'), forward_character},
    {SPEC('D'), backward_character},
    {0x7F, delete_previous_character},
    {CTRL('_'), undo_command},
    {CTLX('U'), undo_command},
    {CTLX('R'), redo_command},
    // The keypad as its labels say, with Ctrl or Alt for words and paragraphs.
    {SPEC('H'), beginning_of_line},
    {SPEC('F'), end_of_line},
    {SPEC('5'), previous_page},
    {SPEC('6'), next_page},
    {SPEC('3'), delete_next_character},
    {SPEC('2'), overwrite_mode},
    {SPEC('P'), describe_bindings},
    {SPEC(CTRL('D')), previous_word},
    {SPEC(CTRL('C')), next_word},
    {SPEC(CTRL('A')), previous_paragraph},
    {SPEC(CTRL('B')), next_paragraph},
    {META(SPEC('D')), previous_word},
    {META(SPEC('C')), next_word},
    {META(SPEC('A')), previous_paragraph},
    {META(SPEC('B')), next_paragraph},
    {SPEC(CTRL('H')), beginning_of_file},
    {SPEC(CTRL('F')), end_of_file},
    {SPEC(CTRL('3')), delete_next_word},
};
constexpr int default_binding_count = sizeof default_bindings / sizeof default_bindings[0];
// Has to change together with the list above.
static_assert(default_binding_count == 119);

// A buffer or file of command lines may run itself; this bounds the nesting.
constexpr int COMMAND_LINE_DEPTH_MAX = 64;

// Tokens are separated by blanks; a token beginning with `"` runs to the next `"`.
bool next_token(const std::string &text, size_t &pos, std::string &out) {
    // Skips blanks and returns false only when nothing but blanks is left. `  "a b" c` yields `a
    // b` first, with pos just past the closing quote. An unclosed quote runs to the end, and `""`
    // yields an empty token.
    out.clear();
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        pos++;
    if (pos >= text.size()) return false;
    if (text[pos] == '"') {
        pos++;
        while (pos < text.size() && text[pos] != '"')
            out += text[pos++];
        if (pos < text.size()) pos++;
        return true;
    }
    while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t')
        out += text[pos++];
    return true;
}

int binding_count(const editor &ed) {
    int n = 0;
    // The table is packed: the first entry with no function ends it.
    while (n < BINDING_TABLE_SIZE && ed.binding_table[n].fn)
        n++;
    return n;
}

int binding_index(const editor &ed, int code) {
    // Searches only the live entries and gives -1 when the code is unbound.
    for (int i = 0; i < BINDING_TABLE_SIZE && ed.binding_table[i].fn; i++)
        if (ed.binding_table[i].code == code) return i;
    return -1;
}

// Records a typed command name into a macro being recorded.
bool record_name(editor &ed, const std::string &name) {
    // A false result makes type_command_name return no command.
    return macro_record_reply(ed, name, 252);
}

bool starts_with(const char *name, const std::string &prefix) {
    // Compares only the prefix's length, so an empty prefix matches every name.
    return std::strncmp(name, prefix.c_str(), prefix.size()) == 0;
}

int change_mode(editor &ed, const char *prompt, bool global, bool set) {
    std::string name;
    int s = reply(ed, prompt, name, 79);
    if (s != STATUS_OK) return s;
    // ASCII letters are uppercased before comparing with mode_names; bit i of the mode word is
    // mode i.
    for (char &c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    for (int i = 0; i < MODE_COUNT; i++) {
        if (name != mode_names[i]) continue;
        unsigned &modes = global ? ed.global_modes : ed.cur_buffer->modes;
        if (set)
            modes |= 1u << i;
        else
            modes &= ~(1u << i);
        // Only a buffer mode change marks the mode lines for redrawing.
        if (!global) mark_all_mode_lines(ed);
        erase_message(ed);
        return STATUS_OK;
    }
    message(ed, "No such mode!");
    return STATUS_FAIL;
}

bool buffer_exists(const editor &ed, const buffer *target) {
    // Compares pointers only, so a buffer pointer that may have been freed is never dereferenced.
    for (buffer *bp = ed.buffer_list; bp; bp = bp->next)
        if (bp == target) return true;
    return false;
}

// A command name typed on the message line, with completion, recorded into
// a macro being recorded.
command_fn type_command_name(editor &ed) {
    std::string name;
    for (;;) {
        int c = get_char(ed);
        // A paste is read and thrown away, so its text never becomes part of the name.
        if (c == KEY_PASTE) read_paste(ed); // names are typed
        if (c == '\r' || c == '\n') {
            // Enter records the name as typed and looks it up; an unknown name gives nullptr.
            if (!record_name(ed, name)) return nullptr;
            return lookup_command_name(name);
        }
        if (c == 0x07) {
            term_put_text(ed.term, "^G");
            abort_command(ed, false, 0);
            term_flush(ed.term);
            return nullptr;
        }
        if (c == 0x7F || c == '\b') {
            if (!name.empty()) {
                term_put_text(ed.term, "\b \b");
                name.pop_back();
            }
        } else if (c == 0x15) {
            while (!name.empty()) {
                term_put_text(ed.term, "\b \b");
                name.pop_back();
            }
        } else if (c == ' ') {
            int first = 0;
            while (first < command_table_size && !starts_with(command_table[first].name, name))
                first++;
            // Space completes: it beeps when no name matches, finishes and returns at once when
            // exactly one entry matches, and otherwise extends the name by the letters shared by
            // every match.
            if (first == command_table_size) {
                term_beep(ed.term);
            } else if (first + 1 == command_table_size ||
                       !starts_with(command_table[first + 1].name, name)) {
                const char *full = command_table[first].name;
                term_put_text(ed.term, full + name.size());
                term_flush(ed.term);
                if (!record_name(ed, full)) return nullptr;
                return command_table[first].fn;
            } else {
                int last = first;
                while (last + 1 < command_table_size &&
                       starts_with(command_table[last + 1].name, name))
                    last++;
                for (;;) {
                    char next = command_table[first].name[name.size()];
                    // Example: "exe" matches the five execute-* entries; the shared letters extend
                    // it to "execute-", where b, c, f, m and n differ and the extension stops. A
                    // match that ends at the typed length also stops it.
                    bool agree = next != 0;
                    for (int i = first + 1; i <= last && agree; i++)
                        agree = command_table[i].name[name.size()] == next;
                    if (!agree) break;
                    name += next;
                    term_put_char(ed.term, next);
                }
            }
        } else if (c > ' ' && c <= 0xFF && name.size() < 255) {
            name += static_cast<char>(c);
            term_put_char(ed.term, c);
        }
        term_flush(ed.term);
    }
}

} // namespace

void bindings_reset(editor &ed) {
    // Clears the whole table first, so the slot after the defaults is a null entry that ends the
    // table.
    for (auto &b : ed.binding_table)
        b = {0, nullptr};
    for (int i = 0; i < default_binding_count; i++)
        ed.binding_table[i] = default_bindings[i];
}

command_fn binding_lookup(const editor &ed, int code) {
    int i = binding_index(ed, code);
    return i < 0 ? nullptr : ed.binding_table[i].fn;
}

std::string key_name(int code) {
    std::string name;
    // The prefixes go in the fixed order M-, ^X, FN, ^, so CTLX(CTRL('F')) reads "^X^F". A
    // KEY_CHAR key is shown as the UTF-8 of its character.
    if (code & KEY_META) name += "M-";
    if (code & KEY_CTLX) name += "^X";
    if (code & KEY_SPEC) name += "FN";
    if (code & KEY_CTRL) name += '^';
    if (code & KEY_CHAR)
        name += encode_utf8(character_of_key(code));
    else
        name += static_cast<char>(code & 0xFF);
    return name;
}

command_fn lookup_command_name(const std::string &name) {
    for (const named_command &c : command_table)
        if (name == c.name) return c.fn;
    return nullptr;
}

// The first name listed for the function; nullptr if none.
const char *command_name(command_fn fn) {
    for (const named_command &c : command_table)
        if (c.fn == fn) return c.name;
    return nullptr;
}

bool next_command_arg(editor &ed, std::string &out) {
    return next_token(ed.command_args, ed.command_args_pos, out);
}

int get_command_key(editor &ed) {
    // A command line spells the key the way key_name writes it: "M-^K" is KEY_META | KEY_CTRL |
    // 'K'. A lone "^" is the caret key itself, since Ctrl needs a character after it. A multi-byte
    // UTF-8 character maps through key_of_character.
    if (ed.running_command_line) {
        std::string token;
        next_command_arg(ed, token);
        size_t p = 0;
        int code = 0;
        if (token.compare(p, 2, "M-") == 0) code |= KEY_META, p += 2;
        if (token.compare(p, 2, "FN") == 0) code |= KEY_SPEC, p += 2;
        if (token.compare(p, 2, "^X") == 0) code |= KEY_CTLX, p += 2;
        if (p + 1 < token.size() && token[p] == '^') code |= KEY_CTRL, p++;
        if (p < token.size()) {
            char_info c = decode_char(ed.utf8, token.data() + p, token.size() - p);
            code |= c.length > 1 ? key_of_character(c.code) : static_cast<unsigned char>(token[p]);
        }
        return code;
    }
    int c = get_key(ed);
    if (c == KEY_PASTE) read_paste(ed); // a paste is no key to bind or describe
    // Interactively, a ^X prefix reads a second key and marks it with KEY_CTLX.
    if (c == KEY_CODE_CTRL_X) c = get_prefixed_key(ed) | KEY_CTLX;
    return c;
}

command_fn read_command_name(editor &ed) {
    std::string name;
    // The name comes from the first available of three sources: the arguments of the command line
    // being run, a reply stored in the macro, or typing.
    if (ed.running_command_line) { // the innermost source, as for replies
        next_command_arg(ed, name);
        return lookup_command_name(name);
    }
    if (macro_reply(ed, name, 256)) return lookup_command_name(name);
    return type_command_name(ed);
}

int run_command_line(editor &ed, const std::string &text) {
    size_t pos = 0;
    std::string token;
    next_token(text, pos, token);
    bool f = false;
    int n = 1;
    // A leading token starting with a digit or '-' is the argument. "3 next-line" gives f=true and
    // n=3, and "-" alone gives n=0. Its digits stop accumulating at 100000000.
    if (!token.empty() && ((token[0] >= '0' && token[0] <= '9') || token[0] == '-')) {
        f = true;
        n = 0;
        for (char c : token)
            if (c >= '0' && c <= '9' && n < 100000000) n = 10 * n + (c - '0');
        if (token[0] == '-') n = -n;
        next_token(text, pos, token);
    }
    command_fn fn = lookup_command_name(token);
    if (!fn) {
        message(ed, "[No such Function]");
        return STATUS_FAIL;
    }
    if (ed.command_line_depth >= COMMAND_LINE_DEPTH_MAX) {
        message(ed, "[Command lines nested too deeply]");
        return STATUS_FAIL;
    }
    // The outer argument state is saved, so a nested command line reads only its own arguments and
    // the outer one resumes where it stopped when it returns.
    std::string saved_args = ed.command_args;
    size_t saved_pos = ed.command_args_pos;
    bool saved_running = ed.running_command_line;
    ed.command_args = text.substr(pos);
    ed.command_args_pos = 0;
    ed.running_command_line = true;
    ed.command_line_depth++;
    int s = fn(ed, f, n);
    ed.command_line_depth--;
    ed.running_command_line = saved_running;
    ed.command_args = saved_args;
    ed.command_args_pos = saved_pos;
    return s;
}

int run_buffer_lines(editor &ed, buffer *bp) {
    // The lines are copied first: a command may change or free the buffer it runs from.
    std::vector<std::string> lines;
    for (line *lp = bp->header_line->next(); lp != bp->header_line; lp = lp->next())
        lines.emplace_back(lp->text(), static_cast<size_t>(std::min(lp->used(), 255)));
    for (size_t i = 0; i < lines.size() && !ed.quit_requested; i++) {
        // Empty lines and lines starting with ';' are comments.
        if (lines[i].empty() || lines[i][0] == ';') continue;
        int s = run_command_line(ed, lines[i]);
        if (s == STATUS_OK) continue;
        // If the buffer still exists, the failure is shown by putting the dot of every window on
        // it, and the buffer's own dot, at the failing line, i lines after the first.
        if (buffer_exists(ed, bp)) {
            line *lp = line_forward(bp->header_line->next(), bp, static_cast<long>(i));
            for (window *wp = ed.window_list; wp; wp = wp->next) {
                if (wp->bufp != bp) continue;
                wp->dot_line = lp;
                wp->dot_offset = 0;
                wp->update_flags |= WINDOW_HARD;
            }
            bp->dot_line = lp;
            bp->dot_offset = 0;
        }
        return s;
    }
    return STATUS_OK;
}

int describe_key(editor &ed, bool, int) {
    message(ed, ": describe-key ");
    // The key is read the same way bind-to-key reads it, so a command line can name it too.
    int code = get_command_key(ed);
    term_put_text(ed.term, key_name(code) + " ");
    if (command_fn fn = binding_lookup(ed, code)) {
        const char *name = command_name(fn);
        term_put_text(ed.term, name ? name : "[Bad binding]");
    } else {
        term_put_text(ed.term, "Not Bound");
    }
    term_flush(ed.term);
    return STATUS_OK;
}

int bind_to_key(editor &ed, bool, int) {
    message(ed, ": bind-to-key ");
    command_fn fn = read_command_name(ed);
    if (!fn) {
        message(ed, "[No such function]");
        return STATUS_FAIL;
    }
    term_put_char(ed.term, ' ');
    term_flush(ed.term);
    int code = get_command_key(ed);
    term_put_text(ed.term, key_name(code));
    term_flush(ed.term);
    int i = binding_index(ed, code);
    // A key that is already bound is rebound in place. Otherwise the binding is appended and the
    // next slot cleared; one slot must stay free as the terminator, hence the SIZE-1 limit.
    if (i >= 0) {
        ed.binding_table[i].fn = fn;
        return STATUS_OK;
    }
    int count = binding_count(ed);
    if (count >= BINDING_TABLE_SIZE - 1) {
        message(ed, "Binding table FULL!");
        return STATUS_FAIL;
    }
    ed.binding_table[count] = {code, fn};
    ed.binding_table[count + 1] = {0, nullptr};
    return STATUS_OK;
}

int unbind_key(editor &ed, bool, int) {
    message(ed, ": unbind-key ");
    int code = get_command_key(ed);
    term_put_text(ed.term, key_name(code));
    term_flush(ed.term);
    int i = binding_index(ed, code);
    if (i < 0) {
        message(ed, "[Key not bound]");
        return STATUS_FAIL;
    }
    int last = binding_count(ed) - 1;
    // The last live entry fills the freed slot, keeping the table packed but changing its order:
    // removing entry 3 of 10 moves entry 9 into slot 3.
    ed.binding_table[i] = ed.binding_table[last];
    ed.binding_table[last] = {0, nullptr};
    return STATUS_OK;
}

int describe_bindings(editor &ed, bool, int) {
    if (split_current_window(ed, false, 1) != STATUS_OK) return STATUS_FAIL;
    buffer *bp = find_buffer(ed, "Binding list", true, 0);
    if (!bp || clear_buffer(ed, bp) != STATUS_OK) {
        message(ed, "Can not display binding list");
        return STATUS_FAIL;
    }
    message(ed, "[Building buffer list]");
    show_buffer_in_window(ed, ed.cur_window, bp);
    ed.cur_buffer = bp;
    bp->modes = 0;
    ed.cur_window->update_flags = WINDOW_HARD | WINDOW_FORCE;
    ed.cur_window->top_line = bp->header_line;
    ed.cur_window->mark_line = nullptr;
    // Each binding gets its own line. Only the first line carries the command's name; later ones
    // are padded to 25 blanks before the key, because text is emptied after each line. Unbound
    // commands get a line with the name alone.
    for (const named_command &c : command_table) {
        std::string text = c.name;
        for (int i = 0; i < BINDING_TABLE_SIZE && ed.binding_table[i].fn; i++) {
            if (ed.binding_table[i].fn != c.fn) continue;
            text.resize(std::max<size_t>(text.size(), 25), ' ');
            text += key_name(ed.binding_table[i].code);
            if (!line_link_text(ed, bp->header_line, text.data(), text.size())) return STATUS_FAIL;
            text.clear();
        }
        if (!text.empty() && !line_link_text(ed, bp->header_line, text.data(), text.size()))
            return STATUS_FAIL;
    }
    // The list is made read-only and marked unchanged, so leaving it asks for no save.
    bp->modes |= MODE_VIEW;
    bp->buffer_flags &= ~BUFFER_CHANGED;
    ed.cur_window->dot_line = bp->header_line->next();
    ed.cur_window->dot_offset = 0;
    // Windows that showed an earlier list were left on the emptied buffer's end.
    for (window *wp = ed.window_list; wp; wp = wp->next) {
        if (wp == ed.cur_window || wp->bufp != bp) continue;
        wp->top_line = wp->dot_line = bp->header_line->next();
        wp->dot_offset = 0;
        wp->mark_line = nullptr;
        wp->update_flags |= WINDOW_HARD;
    }
    mark_all_mode_lines(ed);
    erase_message(ed);
    return STATUS_OK;
}

int execute_named_command(editor &ed, bool f, int n) {
    message(ed, ": ");
    command_fn fn = read_command_name(ed);
    if (!fn) {
        message(ed, "[No such function]");
        return STATUS_FAIL;
    }
    // The chosen command receives this command's own argument and count.
    return fn(ed, f, n);
}

int execute_command_line(editor &ed, bool, int) {
    std::string text;
    int s = reply(ed, ": ", text, 256);
    if (s != STATUS_OK) return s;
    return run_command_line(ed, text);
}

int execute_buffer(editor &ed, bool, int n) {
    std::string name;
    int s = reply(ed, "Execute buffer: ", name, BUFFER_NAME_MAX + 1);
    if (s != STATUS_OK) return s;
    buffer *bp = find_buffer(ed, name, true, 0);
    if (!bp) return STATUS_FAIL;
    // A pass may delete the buffer; then there is nothing left to run.
    while (n-- > 0 && !ed.quit_requested && buffer_exists(ed, bp)) {
        s = run_buffer_lines(ed, bp);
        if (s != STATUS_OK) return s;
    }
    return STATUS_OK;
}

int execute_file(editor &ed, bool, int n) {
    std::string file;
    int s = reply(ed, "File to execute: ", file, 255);
    if (s != STATUS_OK) return s;
    while (n-- > 0 && !ed.quit_requested) {
        // Each pass rereads the file into a view-mode buffer named after it. cur_buffer is
        // switched only so that the read goes into that buffer.
        buffer *bp = find_buffer(ed, derive_buffer_name(file), true, 0);
        if (!bp) return STATUS_FAIL;
        bp->modes = MODE_VIEW;
        buffer *saved = ed.cur_buffer;
        ed.cur_buffer = bp;
        s = read_file_into_buffer(ed, file);
        ed.cur_buffer = saved;
        if (s != STATUS_OK) return s;
        s = run_buffer_lines(ed, bp);
        if (s != STATUS_OK) return s;
        // The buffer is removed afterwards unless a window shows it or a command has already
        // deleted it.
        if (buffer_exists(ed, bp) && bp->window_count == 0) delete_buffer_record(ed, bp);
    }
    return STATUS_OK;
}

int help_command(editor &ed, bool, int) {
    message(ed, "[Help file is not online]");
    return STATUS_FAIL;
}

// Insert's command: typing replaces (OVER) or inserts; with an argument,
// positive turns it on and zero or less off.
int overwrite_mode(editor &ed, bool f, int n) {
    unsigned &modes = ed.cur_buffer->modes;
    // An argument of 0 turns the mode off; without an argument the mode toggles.
    bool on = f ? n > 0 : !(modes & MODE_OVER);
    if (on)
        modes |= MODE_OVER;
    else
        modes &= ~MODE_OVER;
    mark_buffer_mode_lines(ed, ed.cur_buffer);
    return STATUS_OK;
}

int add_mode(editor &ed, bool, int) {
    return change_mode(ed, "Mode to add: ", false, true);
}
int delete_mode(editor &ed, bool, int) {
    return change_mode(ed, "Mode to delete: ", false, false);
}
int add_global_mode(editor &ed, bool, int) {
    return change_mode(ed, "Global mode to add: ", true, true);
}
int delete_global_mode(editor &ed, bool, int) {
    return change_mode(ed, "Global mode to delete: ", true, false);
}

} // namespace zelpa
