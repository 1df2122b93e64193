// Search and replace over the buffer seen as one stream of characters, line
// ends as line feeds: forward and reverse search, the hunt commands, and
// replace with or without a question for each match.
#include "zelpa.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace zelpa {

namespace {

enum { PLACE_START = 1, PLACE_END = 2 };
constexpr size_t PATTERN_SIZE = 80;

// A position in the stream: the character at offset, or a line feed at the end of the line.
struct position {
    line *lp;
    int offset;
};

// How bytes compare: exactly, or with a-z taken as A-Z.
struct fold_tables {
    unsigned char exact[256];
    unsigned char folded[256];
};

constexpr fold_tables make_fold_tables() {
    fold_tables t{};
    for (int c = 0; c < 256; c++) {
        t.exact[c] = static_cast<unsigned char>(c);
        t.folded[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
    }
    return t;
}

constexpr fold_tables folds = make_fold_tables();

// The comparison table for the current buffer: exact in EXACT mode.
const unsigned char *folding(const editor &ed) {
    return (ed.cur_buffer->modes & MODE_EXACT) ? folds.exact : folds.folded;
}

bool same(const unsigned char *fold, int a, int b) {
    return fold[static_cast<unsigned char>(a)] == fold[static_cast<unsigned char>(b)];
}

int char_at(const position &p) {
    return p.offset == p.lp->used() ? '\n' : static_cast<unsigned char>(p.lp->text()[p.offset]);
}

void step_forward(position &p) {
    if (p.offset == p.lp->used()) {
        p.lp = p.lp->next();
        p.offset = 0;
    } else {
        p.offset++;
    }
}

// Steps back one character; false at the start of the buffer.
bool step_backward(position &p, const line *header) {
    if (p.offset > 0) {
        p.offset--;
        return true;
    }
    if (p.lp->prev() == header) return false;
    p.lp = p.lp->prev();
    p.offset = p.lp->used();
    return true;
}

int scan_forward(editor &ed, const std::string &pattern, int where) {
    const unsigned char *fold = folding(ed);
    line *header = ed.cur_buffer->header_line;
    position p{ed.cur_window->dot_line, ed.cur_window->dot_offset};
    unsigned char first = fold[static_cast<unsigned char>(pattern[0])];
    while (p.lp != header) {
        // Skip quickly along the line to a character that can start a match.
        const unsigned char *text = reinterpret_cast<const unsigned char *>(p.lp->text());
        while (p.offset < p.lp->used() && fold[text[p.offset]] != first)
            p.offset++;
        position start = p;
        if (same(fold, char_at(p), pattern[0])) {
            position q = p;
            step_forward(q);
            size_t i = 1;
            for (; i < pattern.size(); i++) {
                if (q.lp == header || !same(fold, char_at(q), pattern[i])) break;
                step_forward(q);
            }
            if (i == pattern.size()) {
                const position &target = where == PLACE_END ? q : start;
                ed.cur_window->dot_line = target.lp;
                ed.cur_window->dot_offset = target.offset;
                ed.cur_window->update_flags |= WINDOW_MOVE;
                return STATUS_OK;
            }
        }
        step_forward(p);
    }
    return STATUS_FAIL;
}

int scan_backward(editor &ed, int n) {
    const unsigned char *fold = folding(ed);
    line *header = ed.cur_buffer->header_line;
    position p{ed.cur_window->dot_line, ed.cur_window->dot_offset};
    const std::string &pattern = ed.search_pattern;
    int found = 0;
    for (;;) {
        if (!step_backward(p, header)) return STATUS_FAIL;
        if (!same(fold, char_at(p), pattern.back())) continue;
        position q = p;
        bool match = true;
        for (size_t i = pattern.size() - 1; i-- > 0;) {
            if (!step_backward(q, header) || !same(fold, char_at(q), pattern[i])) {
                match = false;
                break;
            }
        }
        if (!match) continue;
        ed.cur_window->dot_line = q.lp;
        ed.cur_window->dot_offset = q.offset;
        ed.cur_window->update_flags |= WINDOW_MOVE;
        if (++found == n) return STATUS_OK;
    }
}

int read_pattern(editor &ed, const char *prompt) {
    std::string shown, answer;
    expand_pattern(ed.utf8, ed.search_pattern, shown, 40);
    int s = reply(ed, std::string(prompt) + " [" + shown + "]<ESC>: ", answer, PATTERN_SIZE, 0x1B);
    if (s == STATUS_OK) {
        ed.search_pattern = answer;
        return STATUS_OK;
    }
    if (s == STATUS_FAIL) return ed.search_pattern.empty() ? STATUS_FAIL : STATUS_OK;
    return s;
}

// A search for one match that a person typed, and that found nothing
// before the end, offers to go on from the other end.
bool may_wrap(const editor &ed, int n) {
    return n == 1 && !ed.running_command_line && ed.macro_play_pos < 0;
}

// Searches again from the other end after asking; the dot stays when
// nothing is found there either.
int wrap_around(editor &ed, bool forward) {
    if (ask_yes_no(ed, forward ? "Not found below: go on from the top"
                               : "Not found above: go on from the bottom") == STATUS_OK) {
        window *wp = ed.cur_window;
        line *dot_line = wp->dot_line;
        int dot_offset = wp->dot_offset;
        line *header = ed.cur_buffer->header_line;
        wp->dot_line = forward ? header->next() : header;
        wp->dot_offset = 0;
        int s = forward ? scan_forward(ed, ed.search_pattern, PLACE_END) : scan_backward(ed, 1);
        if (s == STATUS_OK) {
            message(ed, forward ? "[Found from the top]" : "[Found from the bottom]");
            return STATUS_OK;
        }
        wp->dot_line = dot_line;
        wp->dot_offset = dot_offset;
    }
    message(ed, "Not found");
    return STATUS_FAIL;
}

int forward_scans(editor &ed, int n) {
    for (int i = 0; i < n; i++) {
        if (scan_forward(ed, ed.search_pattern, PLACE_END) == STATUS_OK) continue;
        if (may_wrap(ed, n)) return wrap_around(ed, true);
        message(ed, "Not found");
        return STATUS_FAIL;
    }
    return STATUS_OK;
}

int backward_scans(editor &ed, int n) {
    if (scan_backward(ed, n) == STATUS_OK) return STATUS_OK;
    if (may_wrap(ed, n)) return wrap_around(ed, false);
    message(ed, "Not found");
    return STATUS_FAIL;
}

bool insert_replacement(editor &ed) {
    const std::string &text = ed.replace_pattern;
    return insert_text(ed, text.data(), text.size()) == STATUS_OK;
}

bool matches_at(const unsigned char *fold, const line *lp, int offset, const std::string &pattern) {
    const char *text = lp->text() + offset;
    for (size_t i = 0; i < pattern.size(); i++)
        if (!same(fold, text[i], pattern[i])) return false;
    return true;
}

// Replaces the match at the dot and the following ones on its line, at most
// `limit`, with one deletion and one insertion, so that replacing along a
// long line costs its length once, not once per match. Neither text holds a
// line feed. Every other reference into the line ends where replacing the
// matches one by one would leave it. Returns the count replaced, or -1 after
// the failure message.
long replace_along_line(editor &ed, long limit) {
    const std::string &pattern = ed.search_pattern, &with = ed.replace_pattern;
    line *lp = ed.cur_window->dot_line;
    int start = ed.cur_window->dot_offset;
    int plen = static_cast<int>(pattern.size());
    std::vector<int> starts{start};
    for (int at = start + plen;
         static_cast<long>(starts.size()) < limit && at + plen <= lp->used();) {
        if (matches_at(folding(ed), lp, at, pattern)) {
            starts.push_back(at);
            at += plen;
        } else {
            at++;
        }
    }
    int end = starts.back() + plen;
    std::string text;
    for (size_t i = 0; i < starts.size(); i++) {
        text += with;
        int gap_end = i + 1 < starts.size() ? starts[i + 1] : end;
        text.append(lp->text() + starts[i] + plen, static_cast<size_t>(gap_end - starts[i] - plen));
    }
    // Where one replacement at a time would leave an offset after the start.
    auto moved = [&](int offset) {
        long shift = 0;
        for (int s : starts) {
            if (offset <= s) return static_cast<int>(offset + shift);
            if (offset <= s + plen) return static_cast<int>(s + shift);
            shift += static_cast<long>(with.size()) - plen;
        }
        return static_cast<int>(offset + shift);
    };
    struct reference {
        int *offset;
        int value;
    };
    std::vector<reference> references;
    for (window *wp = ed.window_list; wp; wp = wp->next) {
        if (wp != ed.cur_window && wp->dot_line == lp && wp->dot_offset > start)
            references.push_back({&wp->dot_offset, moved(wp->dot_offset)});
        if (wp->mark_line == lp && wp->mark_offset > start)
            references.push_back({&wp->mark_offset, moved(wp->mark_offset)});
    }
    // Text of the same length goes over the old in place; otherwise the new
    // text goes in before the old is taken out, so that a line that cannot
    // grow is left as it was.
    if (text.size() == static_cast<size_t>(end - start)) {
        if (overwrite_text(ed, lp, start, text, WINDOW_EDIT) != STATUS_OK) return -1;
    } else if (text.size() > static_cast<size_t>(LINE_MAX_BYTES) ||
               linsert_text(ed, text.data(), static_cast<int>(text.size())) != STATUS_OK) {
        message(ed, "Out of memory while inserting");
        return -1;
    } else if (delete_chars(ed, end - start, false) != STATUS_OK) {
        message(ed, "ERROR while deleteing");
        return -1;
    }
    for (const reference &r : references)
        *r.offset = r.value;
    // The search goes on after the last replacement.
    ed.cur_window->dot_offset = moved(end) + static_cast<int>(with.size());
    return static_cast<long>(starts.size());
}

long line_number(const editor &ed, const line *target) {
    long n = 0;
    for (const line *lp = ed.cur_buffer->header_line->next();
         lp != target && lp != ed.cur_buffer->header_line; lp = lp->next())
        n++;
    return n;
}

int replace(editor &ed, bool f, int n, bool query) {
    if (ed.cur_buffer->modes & MODE_VIEW) return rdonly_refusal(ed);
    if (f && n < 0) return STATUS_FAIL;
    int s = read_pattern(ed, query ? "Query replace" : "Replace");
    if (s != STATUS_OK) return s;
    std::string saved = ed.search_pattern;
    ed.search_pattern = ed.replace_pattern;
    s = read_pattern(ed, "with");
    if (s == STATUS_ABORT) {
        ed.search_pattern = saved;
        return s;
    }
    ed.replace_pattern = ed.search_pattern;
    ed.search_pattern = saved;
    std::string shown_search, shown_replace;
    expand_pattern(ed.utf8, ed.search_pattern, shown_search, 26);
    expand_pattern(ed.utf8, ed.replace_pattern, shown_replace, 26);
    std::string question = "Replace '" + shown_search + "' with '" + shown_replace + "'? ";
    static const char help[] = "(Y)es, (N)o, (!)Do the rest, (^G)Abort, (.)Abort back, (?)Help: ";
    // Lines may be reallocated by the replacements, so the start is kept by number.
    long origin_line = line_number(ed, ed.cur_window->dot_line);
    int origin_offset = ed.cur_window->dot_offset;
    int matches = 0, substitutions = 0;
    bool ends_in_newline = ed.search_pattern.back() == '\n', match_on_last_line = false;
    bool along_lines = ed.search_pattern.find('\n') == std::string::npos &&
                       ed.replace_pattern.find('\n') == std::string::npos;
    for (;;) {
        if (f && matches >= n) break;
        if (ends_in_newline && match_on_last_line) break;
        if (scan_forward(ed, ed.search_pattern, PLACE_START) != STATUS_OK) break;
        matches++;
        match_on_last_line = ed.cur_window->dot_line->next() == ed.cur_buffer->header_line;
        if (query) {
            message(ed, question.c_str());
            redisplay(ed);
            int c = get_char(ed);
            if (c == KEY_PASTE) read_paste(ed); // pasted text answers nothing
            erase_message(ed);
            for (;;) {
                if (c == 'y' || c == ' ' || c == 'n' || c == '!' || c == '.' || c == 0x07) break;
                if (c != '?') term_beep(ed.term);
                message(ed, help);
                c = get_char(ed);
                if (c == KEY_PASTE) read_paste(ed);
            }
            if (c == 'n') {
                forward_character(ed, false, 1);
                continue;
            }
            if (c == '.' || c == 0x07) {
                if (c == '.') {
                    line *lp = line_forward(ed.cur_buffer->header_line->next(), ed.cur_buffer,
                                            origin_line);
                    ed.cur_window->dot_line = lp;
                    ed.cur_window->dot_offset = std::min(origin_offset, lp->used());
                    ed.cur_window->update_flags |= WINDOW_MOVE;
                }
                message(ed, "Aborted!");
                return STATUS_FAIL;
            }
            if (c == '!') query = false;
        }
        if (!query && along_lines) {
            long done = replace_along_line(ed, f ? n - matches + 1 : LONG_MAX);
            if (done < 0) return STATUS_FAIL;
            matches += static_cast<int>(done - 1);
            substitutions += static_cast<int>(done);
            continue;
        }
        if (delete_chars(ed, static_cast<long>(ed.search_pattern.size()), false) != STATUS_OK) {
            message(ed, "ERROR while deleteing");
            return STATUS_FAIL;
        }
        if (!insert_replacement(ed)) {
            message(ed, "Out of memory while inserting");
            return STATUS_FAIL;
        }
        substitutions++;
    }
    message(ed, "%d substitutions", substitutions);
    return STATUS_OK;
}

} // namespace

int expand_pattern(bool utf8, const std::string &text, std::string &out, int room) {
    out.clear();
    for (size_t i = 0; i < text.size() && room > 3; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (utf8 && c >= 0x80) { // a whole character, which takes its width
            char_info ci = decode_char(true, text.data() + i, text.size() - i);
            std::string ch = text.substr(i, static_cast<size_t>(ci.length));
            out += ch;
            room -= text_width(true, ch);
            i += static_cast<size_t>(ci.length) - 1;
            continue;
        }
        if (c == '\n') {
            out += "<NL>";
            room -= 4;
        } else if (c < 0x20 || c == 0x7F) {
            out += '^';
            out += static_cast<char>(c ^ 0x40);
            room -= 2;
        } else if (c == '%') {
            out += "%%";
            room -= 2;
        } else {
            out += static_cast<char>(c);
            room -= 1;
        }
    }
    if (room <= 3) {
        out += '$';
        return STATUS_FAIL;
    }
    return STATUS_OK;
}

int search_forward(editor &ed, bool f, int n) {
    if (n == 0) n = 1;
    if (n < 0) return search_reverse(ed, f, -n);
    int s = read_pattern(ed, "Search");
    if (s != STATUS_OK) return s;
    return forward_scans(ed, n);
}

int search_reverse(editor &ed, bool f, int n) {
    if (n == 0) n = 1;
    if (n < 0) return search_forward(ed, f, -n);
    int s = read_pattern(ed, "Reverse search");
    if (s != STATUS_OK) return s;
    return backward_scans(ed, n);
}

int hunt_forward(editor &ed, bool f, int n) {
    if (n == 0) n = 1;
    if (n < 0) return hunt_backward(ed, f, -n);
    if (ed.search_pattern.empty()) {
        message(ed, "No pattern set");
        return STATUS_FAIL;
    }
    return forward_scans(ed, n);
}

int hunt_backward(editor &ed, bool f, int n) {
    if (n == 0) n = 1;
    if (n < 0) return hunt_forward(ed, f, -n);
    if (ed.search_pattern.empty()) {
        message(ed, "No pattern set");
        return STATUS_FAIL;
    }
    return backward_scans(ed, n);
}

int replace_string(editor &ed, bool f, int n) {
    return replace(ed, f, n, false);
}
int query_replace_string(editor &ed, bool f, int n) {
    return replace(ed, f, n, true);
}

} // namespace zelpa
