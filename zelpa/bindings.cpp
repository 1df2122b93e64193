// Key bindings and named commands: the two tables, the commands that read and
// change them, running commands by name, from command lines, buffers and
// files, and the mode commands.
#include "zelpa.h"

#include <cstring>
#include <vector>

namespace zelpa {

bool running_command_line = false;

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
    {"previous-line", previous_line},
    {"previous-page", previous_page},
    {"previous-paragraph", previous_paragraph},
    {"previous-window", previous_window},
    {"previous-word", previous_word},
    {"query-replace-string", query_replace_string},
    {"quick-exit", quick_exit},
    {"quote-character", quote_character},
    {"read-file", read_file_command},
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
    {"view-file", view_file_command},
    {"write-file", write_file_command},
    {"yank", yank},
};
const int command_table_size = sizeof command_table / sizeof command_table[0];

key_binding binding_table[BINDING_TABLE_SIZE];

namespace {

constexpr int CTRL(char c) { return KEY_CTRL | c; }
constexpr int CTLX(int c) { return KEY_CTLX | c; }
constexpr int META(int c) { return KEY_META | c; }
constexpr int SPEC(char c) { return KEY_SPEC | c; }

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
};
constexpr int default_binding_count = sizeof default_bindings / sizeof default_bindings[0];
static_assert(default_binding_count == 98);

std::string command_args; // the rest of the command line being run
size_t command_args_pos = 0;
int command_line_depth = 0;  // command lines running inside one another
// A buffer or file of command lines may run itself; this bounds the nesting.
constexpr int COMMAND_LINE_DEPTH_MAX = 64;

// Tokens are separated by blanks; a token beginning with `"` runs to the next `"`.
bool next_token(const std::string &text, size_t &pos, std::string &out) {
    out.clear();
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) pos++;
    if (pos >= text.size()) return false;
    if (text[pos] == '"') {
        pos++;
        while (pos < text.size() && text[pos] != '"') out += text[pos++];
        if (pos < text.size()) pos++;
        return true;
    }
    while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') out += text[pos++];
    return true;
}

int binding_count() {
    int n = 0;
    while (n < BINDING_TABLE_SIZE && binding_table[n].fn) n++;
    return n;
}

int binding_index(int code) {
    for (int i = 0; i < BINDING_TABLE_SIZE && binding_table[i].fn; i++)
        if (binding_table[i].code == code) return i;
    return -1;
}

// Records a typed command name into a macro being recorded.
bool record_name(const std::string &name) {
    if (macro_record_pos < 0) return true;
    if (macro_record_pos + static_cast<int>(name.size()) + 1 > 252) {
        abort_command(false, 0);
        term_flush();
        return false;
    }
    for (unsigned char c : name) macro_keys[macro_record_pos++] = static_cast<int16_t>(c);
    macro_keys[macro_record_pos++] = 0;
    return true;
}

bool starts_with(const char *name, const std::string &prefix) {
    return std::strncmp(name, prefix.c_str(), prefix.size()) == 0;
}

int change_mode(const char *prompt, bool global, bool set) {
    std::string name;
    int s = reply(prompt, name, 79);
    if (s != STATUS_OK) return s;
    for (char &c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    for (int i = 0; i < MODE_COUNT; i++) {
        if (name != mode_names[i]) continue;
        unsigned &modes = global ? global_modes : cur_buffer->modes;
        if (set) modes |= 1u << i;
        else modes &= ~(1u << i);
        if (!global) mark_all_mode_lines();
        erase_message();
        return STATUS_OK;
    }
    message("No such mode!");
    return STATUS_FAIL;
}

bool buffer_exists(const buffer *target) {
    for (buffer *bp = buffer_list; bp; bp = bp->next)
        if (bp == target) return true;
    return false;
}

} // namespace

void bindings_reset() {
    for (auto &b : binding_table) b = {0, nullptr};
    for (int i = 0; i < default_binding_count; i++) binding_table[i] = default_bindings[i];
}

command_fn binding_lookup(int code) {
    int i = binding_index(code);
    return i < 0 ? nullptr : binding_table[i].fn;
}

std::string key_name(int code) {
    std::string name;
    if (code & KEY_META) name += "M-";
    if (code & KEY_CTLX) name += "^X";
    if (code & KEY_SPEC) name += "FN";
    if (code & KEY_CTRL) name += '^';
    name += static_cast<char>(code & 0xFF);
    return name;
}

command_fn lookup_command_name(const std::string &name) {
    for (const named_command &c : command_table)
        if (name == c.name) return c.fn;
    return nullptr;
}

const char *command_name(command_fn fn) {
    for (const named_command &c : command_table)
        if (c.fn == fn) return c.name;
    return nullptr;
}

bool next_command_arg(std::string &out) { return next_token(command_args, command_args_pos, out); }

int get_command_key() {
    if (running_command_line) {
        std::string token;
        next_command_arg(token);
        size_t p = 0;
        int code = 0;
        if (token.compare(p, 2, "M-") == 0) code |= KEY_META, p += 2;
        if (token.compare(p, 2, "FN") == 0) code |= KEY_SPEC, p += 2;
        if (token.compare(p, 2, "^X") == 0) code |= KEY_CTLX, p += 2;
        if (p + 1 < token.size() && token[p] == '^') code |= KEY_CTRL, p++;
        if (p < token.size()) code |= static_cast<unsigned char>(token[p]);
        return code;
    }
    int c = get_key();
    if (c == KEY_CODE_CTRL_X) c = get_prefixed_key() | KEY_CTLX;
    return c;
}

command_fn read_command_name() {
    std::string name;
    if (running_command_line) { // the innermost source, as for replies
        next_command_arg(name);
        return lookup_command_name(name);
    }
    if (macro_play_pos >= 0) {
        while (macro_play_pos < MACRO_SIZE && macro_keys[macro_play_pos] != 0)
            name += static_cast<char>(macro_keys[macro_play_pos++]);
        macro_play_pos++;
        return lookup_command_name(name);
    }
    for (;;) {
        int c = get_char();
        if (c == '\r' || c == '\n') {
            if (!record_name(name)) return nullptr;
            return lookup_command_name(name);
        }
        if (c == 0x07) {
            term_put_text("^G");
            abort_command(false, 0);
            term_flush();
            return nullptr;
        }
        if (c == 0x7F || c == '\b') {
            if (!name.empty()) {
                term_put_text("\b \b");
                name.pop_back();
            }
        } else if (c == 0x15) {
            while (!name.empty()) {
                term_put_text("\b \b");
                name.pop_back();
            }
        } else if (c == ' ') {
            int first = 0;
            while (first < command_table_size && !starts_with(command_table[first].name, name)) first++;
            if (first == command_table_size) {
                term_beep();
            } else if (first + 1 == command_table_size || !starts_with(command_table[first + 1].name, name)) {
                const char *full = command_table[first].name;
                term_put_text(full + name.size());
                term_flush();
                if (!record_name(full)) return nullptr;
                return command_table[first].fn;
            } else {
                int last = first;
                while (last + 1 < command_table_size && starts_with(command_table[last + 1].name, name)) last++;
                for (;;) {
                    char next = command_table[first].name[name.size()];
                    bool agree = next != 0;
                    for (int i = first + 1; i <= last && agree; i++)
                        agree = command_table[i].name[name.size()] == next;
                    if (!agree) break;
                    name += next;
                    term_put_char(next);
                }
            }
        } else if (c > ' ' && c <= 0xFF && name.size() < 255) {
            name += static_cast<char>(c);
            term_put_char(c);
        }
        term_flush();
    }
}

int run_command_line(const std::string &text) {
    size_t pos = 0;
    std::string token;
    next_token(text, pos, token);
    bool f = false;
    int n = 1;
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
        message("[No such Function]");
        return STATUS_FAIL;
    }
    if (command_line_depth >= COMMAND_LINE_DEPTH_MAX) {
        message("[Command lines nested too deeply]");
        return STATUS_FAIL;
    }
    std::string saved_args = command_args;
    size_t saved_pos = command_args_pos;
    bool saved_running = running_command_line;
    command_args = text.substr(pos);
    command_args_pos = 0;
    running_command_line = true;
    command_line_depth++;
    int s = fn(f, n);
    command_line_depth--;
    running_command_line = saved_running;
    command_args = saved_args;
    command_args_pos = saved_pos;
    return s;
}

int run_buffer_lines(buffer *bp) {
    // The lines are copied first: a command may change or free the buffer it runs from.
    std::vector<std::string> lines;
    for (line *lp = bp->header_line->next; lp != bp->header_line; lp = lp->next)
        lines.emplace_back(lp->text(), static_cast<size_t>(std::min(lp->used, 255)));
    for (size_t i = 0; i < lines.size() && !quit_requested; i++) {
        if (lines[i].empty() || lines[i][0] == ';') continue;
        int s = run_command_line(lines[i]);
        if (s == STATUS_OK) continue;
        if (buffer_exists(bp)) {
            line *lp = line_forward(bp->header_line->next, bp, static_cast<long>(i));
            for (window *wp = window_list; wp; wp = wp->next) {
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

int describe_key(bool, int) {
    message(": describe-key ");
    int code = get_command_key();
    term_put_text(key_name(code) + " ");
    if (command_fn fn = binding_lookup(code)) {
        const char *name = command_name(fn);
        term_put_text(name ? name : "[Bad binding]");
    } else {
        term_put_text("Not Bound");
    }
    term_flush();
    return STATUS_OK;
}

int bind_to_key(bool, int) {
    message(": bind-to-key ");
    command_fn fn = read_command_name();
    if (!fn) {
        message("[No such function]");
        return STATUS_FAIL;
    }
    term_put_char(' ');
    term_flush();
    int code = get_command_key();
    term_put_text(key_name(code));
    term_flush();
    int i = binding_index(code);
    if (i >= 0) {
        binding_table[i].fn = fn;
        return STATUS_OK;
    }
    int count = binding_count();
    if (count >= BINDING_TABLE_SIZE - 1) {
        message("Binding table FULL!");
        return STATUS_FAIL;
    }
    binding_table[count] = {code, fn};
    binding_table[count + 1] = {0, nullptr};
    return STATUS_OK;
}

int unbind_key(bool, int) {
    message(": unbind-key ");
    int code = get_command_key();
    term_put_text(key_name(code));
    term_flush();
    int i = binding_index(code);
    if (i < 0) {
        message("[Key not bound]");
        return STATUS_FAIL;
    }
    int last = binding_count() - 1;
    binding_table[i] = binding_table[last];
    binding_table[last] = {0, nullptr};
    return STATUS_OK;
}

int describe_bindings(bool, int) {
    if (split_current_window(false, 1) != STATUS_OK) return STATUS_FAIL;
    buffer *bp = find_buffer("Binding list", true, 0);
    if (!bp || clear_buffer(bp) != STATUS_OK) {
        message("Can not display binding list");
        return STATUS_FAIL;
    }
    message("[Building buffer list]");
    show_buffer_in_window(cur_window, bp);
    cur_buffer = bp;
    bp->modes = 0;
    cur_window->update_flags = WINDOW_HARD | WINDOW_FORCE;
    cur_window->top_line = bp->header_line;
    cur_window->mark_line = nullptr;
    for (const named_command &c : command_table) {
        std::string text = c.name;
        for (int i = 0; i < BINDING_TABLE_SIZE && binding_table[i].fn; i++) {
            if (binding_table[i].fn != c.fn) continue;
            text.resize(std::max<size_t>(text.size(), 25), ' ');
            text += key_name(binding_table[i].code);
            if (!line_link_text(bp->header_line, text.data(), text.size())) return STATUS_FAIL;
            text.clear();
        }
        if (!text.empty() && !line_link_text(bp->header_line, text.data(), text.size())) return STATUS_FAIL;
    }
    bp->modes |= MODE_VIEW;
    bp->buffer_flags &= ~BUFFER_CHANGED;
    cur_window->dot_line = bp->header_line->next;
    cur_window->dot_offset = 0;
    // Windows that showed an earlier list were left on the emptied buffer's end.
    for (window *wp = window_list; wp; wp = wp->next) {
        if (wp == cur_window || wp->bufp != bp) continue;
        wp->top_line = wp->dot_line = bp->header_line->next;
        wp->dot_offset = 0;
        wp->mark_line = nullptr;
        wp->update_flags |= WINDOW_HARD;
    }
    mark_all_mode_lines();
    erase_message();
    return STATUS_OK;
}

int execute_named_command(bool f, int n) {
    message(": ");
    command_fn fn = read_command_name();
    if (!fn) {
        message("[No such function]");
        return STATUS_FAIL;
    }
    return fn(f, n);
}

int execute_command_line(bool, int) {
    std::string text;
    int s = reply(": ", text, 256);
    if (s != STATUS_OK) return s;
    return run_command_line(text);
}

int execute_buffer(bool, int n) {
    std::string name;
    int s = reply("Execute buffer: ", name, BUFFER_NAME_MAX + 1);
    if (s != STATUS_OK) return s;
    buffer *bp = find_buffer(name, true, 0);
    if (!bp) return STATUS_FAIL;
    // A pass may delete the buffer; then there is nothing left to run.
    while (n-- > 0 && !quit_requested && buffer_exists(bp)) {
        s = run_buffer_lines(bp);
        if (s != STATUS_OK) return s;
    }
    return STATUS_OK;
}

int execute_file(bool, int n) {
    std::string file;
    int s = reply("File to execute: ", file, 255);
    if (s != STATUS_OK) return s;
    while (n-- > 0 && !quit_requested) {
        buffer *bp = find_buffer(derive_buffer_name(file), true, 0);
        if (!bp) return STATUS_FAIL;
        bp->modes = MODE_VIEW;
        buffer *saved = cur_buffer;
        cur_buffer = bp;
        s = read_file_into_buffer(file);
        cur_buffer = saved;
        if (s != STATUS_OK) return s;
        s = run_buffer_lines(bp);
        if (s != STATUS_OK) return s;
        if (buffer_exists(bp) && bp->window_count == 0) delete_buffer_record(bp);
    }
    return STATUS_OK;
}

int help_command(bool, int) {
    message("[Help file is not online]");
    return STATUS_FAIL;
}

int add_mode(bool, int) { return change_mode("Mode to add: ", false, true); }
int delete_mode(bool, int) { return change_mode("Mode to delete: ", false, false); }
int add_global_mode(bool, int) { return change_mode("Global mode to add: ", true, true); }
int delete_global_mode(bool, int) { return change_mode("Global mode to delete: ", true, false); }

} // namespace zelpa
