// The kill buffer and what fills or empties it: character and line kills,
// yank, the region between dot and mark, words, paragraphs, filling and
// word wrap.
#include "zelpa.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zelpa {

namespace {

// One growable byte array; allocation failure is reported, not thrown.
struct kill_store {
    char *bytes = nullptr;
    size_t used = 0;
    size_t size = 0;
    ~kill_store() { std::free(bytes); }
} kill_text;

bool view_mode() { return cur_buffer->modes & MODE_VIEW; }

bool is_word_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

bool forward1() { return forward_character(false, 1) == STATUS_OK; }
bool backward1() { return backward_character(false, 1) == STATUS_OK; }

char &char_at_dot() { return cur_window->dot_line->text()[cur_window->dot_offset]; }

// Calls visit(text, count) for each run of the region, "\n" for line ends.
template <typename Visit> void walk_region(const region &r, Visit visit) {
    line *lp = r.start_line;
    int off = r.offset;
    long size = r.size;
    while (size > 0 && lp != cur_buffer->header_line) {
        if (off == lp->used) {
            visit(static_cast<char *>(nullptr), 1);
            lp = lp->next;
            off = 0;
            size--;
            continue;
        }
        long chunk = std::min<long>(lp->used - off, size);
        visit(lp->text() + off, chunk);
        off += static_cast<int>(chunk);
        size -= chunk;
    }
}

int change_region_case(bool upper) {
    if (view_mode()) return rdonly_refusal();
    region r;
    if (get_region(r) != STATUS_OK) return STATUS_FAIL;
    mark_changed(WINDOW_HARD);
    walk_region(r, [upper](char *text, long count) {
        if (!text) return;
        for (long i = 0; i < count; i++) {
            char &c = text[i];
            if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
            if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
        }
    });
    return STATUS_OK;
}

enum word_case { CASE_UPPER, CASE_LOWER, CASE_CAPITALIZE };

int change_word_case(int n, word_case how) {
    if (view_mode()) return rdonly_refusal();
    if (n < 0) return STATUS_FAIL;
    while (n-- > 0) {
        while (!in_word())
            if (!forward1()) return STATUS_FAIL;
        bool first = true;
        while (in_word()) {
            char &c = char_at_dot();
            bool upper = how == CASE_UPPER || (how == CASE_CAPITALIZE && first);
            if (upper && c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 0x20);
                mark_changed(WINDOW_HARD);
            } else if (!upper && c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c + 0x20);
                mark_changed(WINDOW_HARD);
            }
            first = false;
            if (!forward1()) return STATUS_FAIL;
        }
    }
    return STATUS_OK;
}

bool is_separator(const line *lp) {
    return lp->used == 0 || lp->text()[0] == ' ' || lp->text()[0] == '\t';
}

} // namespace

void kill_clear() {
    std::free(kill_text.bytes);
    kill_text.bytes = nullptr;
    kill_text.used = kill_text.size = 0;
}

bool kill_append(const char *text, size_t count) {
    if (kill_text.used + count > kill_text.size) {
        size_t size = std::max({kill_text.size * 2, kill_text.used + count, size_t{1024}});
        char *grown = static_cast<char *>(std::realloc(kill_text.bytes, size));
        if (!grown) return false;
        kill_text.bytes = grown;
        kill_text.size = size;
    }
    if (count) std::memcpy(kill_text.bytes + kill_text.used, text, count);
    kill_text.used += count;
    return true;
}

int kill_byte(size_t i) { return i < kill_text.used ? static_cast<unsigned char>(kill_text.bytes[i]) : -1; }

size_t kill_size() { return kill_text.used; }

void kill_sequence_start() {
    if (!(last_command_flags & CMD_KILL)) kill_clear();
    this_command_flags |= CMD_KILL;
}

bool in_word() {
    const window *wp = cur_window;
    return wp->dot_offset != wp->dot_line->used &&
           is_word_char(static_cast<unsigned char>(wp->dot_line->text()[wp->dot_offset]));
}

int delete_next_character(bool f, int n) {
    if (view_mode()) return rdonly_refusal();
    if (n < 0) return delete_previous_character(f, -n);
    if (f) kill_sequence_start();
    return delete_chars(n, f);
}

int delete_previous_character(bool f, int n) {
    if (view_mode()) return rdonly_refusal();
    if (n < 0) return delete_next_character(f, -n);
    if (f) kill_sequence_start();
    int s = backward_character(f, n);
    if (s == STATUS_OK) s = delete_chars(n, f);
    return s;
}

int kill_to_end_of_line(bool f, int n) {
    if (view_mode()) return rdonly_refusal();
    window *wp = cur_window;
    line *lp = wp->dot_line;
    long count;
    if (!f) {
        count = lp->used - wp->dot_offset;
        if (count == 0) count = 1;
    } else if (n == 0) {
        count = wp->dot_offset;
    } else if (n > 0) {
        count = lp->used - wp->dot_offset + 1L;
        line *next = lp->next;
        for (int i = 1; i < n; i++) {
            if (next == cur_buffer->header_line) return STATUS_FAIL;
            count += next->used + 1L;
            next = next->next;
        }
    } else {
        message("neg kill");
        return STATUS_FAIL;
    }
    kill_sequence_start();
    if (f && n == 0) wp->dot_offset = 0;
    return delete_chars(count, true);
}

int yank(bool, int n) {
    if (view_mode()) return rdonly_refusal();
    if (n < 0) return STATUS_FAIL;
    while (n-- > 0) {
        size_t i = 0;
        while (i < kill_text.used) {
            const char *start = kill_text.bytes + i;
            const char *nl = static_cast<const char *>(std::memchr(start, '\n', kill_text.used - i));
            size_t run = nl ? static_cast<size_t>(nl - start) : kill_text.used - i;
            if (run > 0 && linsert_text(start, static_cast<int>(run)) != STATUS_OK) return STATUS_FAIL;
            i += run;
            if (nl) {
                if (insert_newline() != STATUS_OK) return STATUS_FAIL;
                i++;
            }
        }
    }
    return STATUS_OK;
}

int get_region(region &out) {
    window *wp = cur_window;
    if (!wp->mark_line) {
        message("No mark set in this window");
        return STATUS_FAIL;
    }
    if (wp->dot_line == wp->mark_line) {
        out.start_line = wp->dot_line;
        out.offset = std::min(wp->dot_offset, wp->mark_offset);
        out.size = std::abs(wp->dot_offset - wp->mark_offset);
        return STATUS_OK;
    }
    line *header = cur_buffer->header_line;
    line *flp = wp->dot_line, *blp = wp->dot_line;
    long fsize = flp->used - wp->dot_offset + 1L;
    long bsize = wp->dot_offset;
    while (flp != header || blp->prev != header) {
        if (flp != header) {
            flp = flp->next;
            if (flp == wp->mark_line) {
                out.start_line = wp->dot_line;
                out.offset = wp->dot_offset;
                out.size = fsize + wp->mark_offset;
                return STATUS_OK;
            }
            fsize += flp->used + 1L;
        }
        if (blp->prev != header) {
            blp = blp->prev;
            bsize += blp->used + 1L;
            if (blp == wp->mark_line) {
                out.start_line = blp;
                out.offset = wp->mark_offset;
                out.size = bsize - wp->mark_offset;
                return STATUS_OK;
            }
        }
    }
    message("Bug: lost mark");
    return STATUS_FAIL;
}

int kill_region(bool, int) {
    if (view_mode()) return rdonly_refusal();
    region r;
    if (get_region(r) != STATUS_OK) return STATUS_FAIL;
    kill_sequence_start();
    cur_window->dot_line = r.start_line;
    cur_window->dot_offset = r.offset;
    return delete_chars(r.size, true);
}

int copy_region(bool, int) {
    region r;
    if (get_region(r) != STATUS_OK) return STATUS_FAIL;
    kill_sequence_start();
    bool ok = true;
    walk_region(r, [&ok](const char *text, long count) {
        if (ok) ok = text ? kill_append(text, static_cast<size_t>(count)) : kill_append("\n", 1);
    });
    return ok ? STATUS_OK : STATUS_FAIL;
}

int case_region_upper(bool, int) { return change_region_case(true); }
int case_region_lower(bool, int) { return change_region_case(false); }

int next_word(bool f, int n) {
    if (n < 0) return previous_word(f, -n);
    while (n-- > 0) {
        while (in_word())
            if (!forward1()) return STATUS_FAIL;
        while (!in_word())
            if (!forward1()) return STATUS_FAIL;
    }
    return STATUS_OK;
}

int previous_word(bool f, int n) {
    if (n < 0) return next_word(f, -n);
    if (!backward1()) return STATUS_FAIL;
    while (n-- > 0) {
        while (!in_word())
            if (!backward1()) return STATUS_FAIL;
        while (in_word())
            if (!backward1()) return STATUS_OK; // the word starts the buffer
    }
    return forward_character(false, 1);
}

int case_word_upper(bool, int n) { return change_word_case(n, CASE_UPPER); }
int case_word_lower(bool, int n) { return change_word_case(n, CASE_LOWER); }

int case_word_capitalize(bool, int n) { return change_word_case(n, CASE_CAPITALIZE); }

int delete_next_word(bool, int n) {
    if (view_mode()) return rdonly_refusal();
    if (n < 0) return STATUS_FAIL;
    window *wp = cur_window;
    line *start_line = wp->dot_line;
    int start_offset = wp->dot_offset;
    long count = 0;
    bool ok = true;
    while (ok && n-- > 0) {
        while (ok && in_word()) ok = forward1() && ++count;
        while (ok && !in_word()) ok = forward1() && ++count;
    }
    // Running into the end of the buffer deletes up to the end of its last
    // line (the count's last step was that line's end), so that the last word
    // can be deleted like any other.
    bool at_end = !ok && wp->dot_line == cur_buffer->header_line && count > 1;
    wp->dot_line = start_line;
    wp->dot_offset = start_offset;
    if (!ok && !at_end) return STATUS_FAIL;
    return delete_chars(at_end ? count - 1 : count, true);
}

int delete_previous_word(bool, int n) {
    if (view_mode()) return rdonly_refusal();
    if (n < 0) return STATUS_FAIL;
    if (!backward1()) return STATUS_FAIL;
    long count = 0;
    while (n-- > 0) {
        // Text at the start of the buffer is deleted from its first character.
        while (!in_word()) {
            if (!backward1()) return delete_chars(count + 1, true);
            count++;
        }
        while (in_word()) {
            if (!backward1()) return delete_chars(count + 1, true);
            count++;
        }
    }
    if (!forward1()) return STATUS_FAIL;
    return delete_chars(count, true);
}

int previous_paragraph(bool f, int n) {
    if (n < 0) return next_paragraph(f, -n);
    window *wp = cur_window;
    line *header = cur_buffer->header_line;
    while (n-- > 0) {
        bool moved = backward1();
        while (moved && !in_word()) moved = backward1();
        wp->dot_offset = 0;
        while (!is_separator(wp->dot_line) && wp->dot_line->prev != header) wp->dot_line = wp->dot_line->prev;
        // Test before moving, so that a paragraph opening with a one-letter word keeps it.
        while (!in_word() && forward1()) {
        }
    }
    wp->update_flags |= WINDOW_MOVE;
    return STATUS_OK;
}

int next_paragraph(bool f, int n) {
    if (n < 0) return previous_paragraph(f, -n);
    window *wp = cur_window;
    line *header = cur_buffer->header_line;
    while (n-- > 0) {
        bool moved = forward1();
        while (moved && !in_word()) moved = forward1();
        wp->dot_offset = 0;
        if (moved) wp->dot_line = wp->dot_line->next;
        while (wp->dot_line != header && !is_separator(wp->dot_line)) wp->dot_line = wp->dot_line->next;
        moved = backward1();
        while (moved && !in_word()) moved = backward1();
        wp->dot_offset = wp->dot_line->used;
    }
    wp->update_flags |= WINDOW_MOVE;
    return STATUS_OK;
}

int fill_paragraph(bool, int) {
    if (view_mode()) return rdonly_refusal();
    if (fill_column == 0) {
        message("No fill column set");
        return STATUS_FAIL;
    }
    window *wp = cur_window;
    line *header = cur_buffer->header_line;
    next_paragraph(false, 1);
    line *end_line = wp->dot_line->next;
    previous_paragraph(false, 1);
    long length = wp->dot_offset;
    if (length != 0 && wp->dot_line->used > 0 && wp->dot_line->text()[0] == '\t') length = 8;
    std::string word;
    bool last_dot = false, last_word_dot = false, first_word = true, end = false, break_kept = false;
    while (!end) {
        char c;
        if (wp->dot_offset == wp->dot_line->used) {
            c = ' ';
            if (wp->dot_line->next == end_line) {
                end = true;
                // The last line of the buffer keeps its line break through the deletion.
                break_kept = wp->dot_line->next == header;
            }
        } else {
            c = char_at_dot();
        }
        if (wp->dot_line == header) return STATUS_OK; // no word to fill
        if (delete_chars(1, false) != STATUS_OK) return STATUS_FAIL;
        if (c == ' ' || c == '\t') {
            if (word.empty()) continue;
            // The second space after a sentence goes in only before a word on
            // the same line, so that no line ends in a blank.
            long gap = 1 + (last_word_dot ? 1 : 0);
            if (!first_word && length + static_cast<long>(word.size()) + gap > fill_column) {
                if (insert_newline() != STATUS_OK) return STATUS_FAIL;
                length = 0;
            } else if (!first_word) {
                if (linsert(static_cast<int>(gap), ' ') != STATUS_OK) return STATUS_FAIL;
                length += gap;
            }
            first_word = false;
            if (linsert_text(word.data(), static_cast<int>(word.size())) != STATUS_OK) return STATUS_FAIL;
            length += static_cast<long>(word.size());
            last_word_dot = last_dot;
            word.clear();
        } else {
            // A word is kept whole however long it is: cutting it would lose text.
            last_dot = c == '.';
            word += c;
        }
    }
    if (break_kept) {
        wp->dot_line = wp->dot_line->next;
        wp->dot_offset = 0;
        return STATUS_OK;
    }
    return insert_newline();
}

int kill_paragraph(bool, int n) {
    if (view_mode()) return rdonly_refusal();
    while (n-- > 0) {
        next_paragraph(false, 1);
        cur_window->mark_line = cur_window->dot_line;
        cur_window->mark_offset = cur_window->dot_offset;
        previous_paragraph(false, 1);
        cur_window->dot_offset = 0;
        int s = kill_region(false, 1);
        if (s != STATUS_OK) return s;
        delete_chars(2, true);
    }
    return STATUS_OK;
}

int word_wrap() {
    window *wp = cur_window;
    line *typed_line = wp->dot_line;
    int typed_offset = wp->dot_offset;
    // A word that starts the buffer has nothing before it to break at; the
    // dot goes back to where the space is typed.
    auto give_up = [&] {
        wp->dot_line = typed_line;
        wp->dot_offset = typed_offset;
        return STATUS_FAIL;
    };
    if (!backward1()) return give_up();
    int count = 0;
    while (in_word()) {
        if (!backward1()) return give_up();
        count++;
    }
    delete_next_character(false, 1);
    newline_command(false, 1);
    return forward_character(false, count);
}

} // namespace zelpa
