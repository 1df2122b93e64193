// The kill buffer and what fills or empties it: character and line kills,
// yank, the region between dot and mark, words, paragraphs, filling and
// word wrap.
#include "zelpa.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <vector>

namespace zelpa {

namespace {

bool view_mode(const editor &ed) {
    return ed.cur_buffer->modes & MODE_VIEW;
}

bool is_word_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
}

// The same character in the other case, when it has one of the same length.
std::string change_case(const editor &ed, const char *text, const char_info &c, bool upper) {
    if (c.code < 0x80 || !ed.utf8) {
        char b = text[0];
        if (upper && b >= 'a' && b <= 'z') b = static_cast<char>(b - 0x20);
        if (!upper && b >= 'A' && b <= 'Z') b = static_cast<char>(b + 0x20);
        return std::string(1, b);
    }
    std::string same(text, static_cast<size_t>(c.length));
    if (!c.valid) return same;
    wint_t other = upper ? std::towupper(static_cast<wint_t>(c.code))
                         : std::towlower(static_cast<wint_t>(c.code));
    std::string converted = encode_utf8(static_cast<uint32_t>(other));
    return converted.size() == same.size() ? converted : same;
}

// Bytes from one position forward to another, each line end one.
long bytes_between(const line *from, int from_offset, const line *to, int to_offset) {
    long n = 0;
    for (; from != to; from = from->next(), from_offset = 0)
        n += from->used() - from_offset + 1L;
    return n + to_offset - from_offset;
}

// Bytes in the next n characters from the dot; false when the buffer ends first.
bool bytes_of_characters(editor &ed, long n, long &bytes) {
    window *wp = ed.cur_window;
    line *start_line = wp->dot_line;
    int start_offset = wp->dot_offset;
    unsigned flags = wp->update_flags;
    bool whole = true;
    while (n-- > 0 && whole)
        whole = forward_character(ed, false, 1) == STATUS_OK;
    bytes = bytes_between(start_line, start_offset, wp->dot_line, wp->dot_offset);
    wp->dot_line = start_line;
    wp->dot_offset = start_offset;
    wp->update_flags = flags;
    return whole;
}

bool forward1(editor &ed) {
    return forward_character(ed, false, 1) == STATUS_OK;
}
bool backward1(editor &ed) {
    return backward_character(ed, false, 1) == STATUS_OK;
}

// Calls visit(text, count) for each run of the region, "\n" for line ends.
template <typename Visit> void walk_region(const editor &ed, const region &r, Visit visit) {
    line *lp = r.start_line;
    int off = r.offset;
    long size = r.size;
    while (size > 0 && lp != ed.cur_buffer->header_line) {
        if (off == lp->used()) {
            visit(static_cast<char *>(nullptr), 1);
            lp = lp->next();
            off = 0;
            size--;
            continue;
        }
        long chunk = std::min<long>(lp->used() - off, size);
        visit(lp->text() + off, chunk);
        off += static_cast<int>(chunk);
        size -= chunk;
    }
}

int change_region_case(editor &ed, bool upper) {
    if (view_mode(ed)) return rdonly_refusal(ed);
    region r;
    if (get_region(ed, r) != STATUS_OK) return STATUS_FAIL;
    mark_changed(ed, WINDOW_HARD);
    line *lp = r.start_line;
    int off = r.offset;
    for (long size = r.size; size > 0 && lp != ed.cur_buffer->header_line;) {
        if (off == lp->used()) {
            lp = lp->next();
            off = 0;
            size--;
            continue;
        }
        int end = static_cast<int>(std::min<long>(lp->used(), off + size));
        std::string converted;
        for (int i = off; i < end;) {
            char_info c = decode_char(ed.utf8, lp->text() + i, static_cast<size_t>(end - i));
            converted += change_case(ed, lp->text() + i, c, upper);
            i += c.length;
        }
        if (converted.compare(0, converted.size(), lp->text() + off, converted.size()) != 0)
            overwrite_text(ed, lp, off, converted, WINDOW_HARD);
        size -= end - off;
        off = end;
    }
    return STATUS_OK;
}

enum word_case { CASE_UPPER, CASE_LOWER, CASE_CAPITALIZE };

int change_word_case(editor &ed, int n, word_case how) {
    if (view_mode(ed)) return rdonly_refusal(ed);
    if (n < 0) return STATUS_FAIL;
    while (n-- > 0) {
        while (!in_word(ed))
            if (!forward1(ed)) return STATUS_FAIL;
        bool first = true;
        while (in_word(ed)) {
            line *lp = ed.cur_window->dot_line;
            int off = ed.cur_window->dot_offset;
            char_info c =
                decode_char(ed.utf8, lp->text() + off, static_cast<size_t>(lp->used() - off));
            bool upper = how == CASE_UPPER || (how == CASE_CAPITALIZE && first);
            std::string converted = change_case(ed, lp->text() + off, c, upper);
            if (converted.compare(0, converted.size(), lp->text() + off, converted.size()) != 0)
                overwrite_text(ed, lp, off, converted, WINDOW_HARD);
            first = false;
            if (!forward1(ed)) return STATUS_FAIL;
        }
    }
    return STATUS_OK;
}

bool is_separator(const line *lp) {
    return lp->used() == 0 || lp->text()[0] == ' ' || lp->text()[0] == '\t';
}

} // namespace

void kill_store::release::operator()(char *p) const {
    std::free(p);
}

void kill_clear(editor &ed) {
    ed.kill.bytes.reset();
    ed.kill.used = ed.kill.size = 0;
}

bool kill_append(editor &ed, const char *text, size_t count) {
    if (ed.kill.used + count > ed.kill.size) {
        size_t size = std::max({ed.kill.size * 2, ed.kill.used + count, size_t{1024}});
        char *grown = static_cast<char *>(std::realloc(ed.kill.bytes.get(), size));
        if (!grown) return false;
        (void)ed.kill.bytes.release();
        ed.kill.bytes.reset(grown);
        ed.kill.size = size;
    }
    if (count) std::memcpy(ed.kill.bytes.get() + ed.kill.used, text, count);
    ed.kill.used += count;
    return true;
}

int kill_byte(const editor &ed, size_t i) {
    return i < ed.kill.used ? static_cast<unsigned char>(ed.kill.bytes.get()[i]) : -1;
}

size_t kill_size(const editor &ed) {
    return ed.kill.used;
}

void kill_sequence_start(editor &ed) {
    if (!(ed.last_command_flags & CMD_KILL)) kill_clear(ed);
    ed.this_command_flags |= CMD_KILL;
}

bool in_word(const editor &ed) {
    const window *wp = ed.cur_window;
    const line *lp = wp->dot_line;
    int off = wp->dot_offset;
    if (off == lp->used()) return false;
    unsigned char c = static_cast<unsigned char>(lp->text()[off]);
    if (c < 0x80 || !ed.utf8) return is_word_char(c);
    char_info ci = decode_char(true, lp->text() + off, static_cast<size_t>(lp->used() - off));
    return ci.valid && std::iswalnum(static_cast<wint_t>(ci.code));
}

int delete_next_character(editor &ed, bool f, int n) {
    if (view_mode(ed)) return rdonly_refusal(ed);
    if (n < 0) return delete_previous_character(ed, f, -n);
    if (f) kill_sequence_start(ed);
    long bytes;
    bool whole = bytes_of_characters(ed, n, bytes);
    int s = delete_chars(ed, bytes, f);
    return whole ? s : STATUS_FAIL;
}

int delete_previous_character(editor &ed, bool f, int n) {
    if (view_mode(ed)) return rdonly_refusal(ed);
    if (n < 0) return delete_next_character(ed, f, -n);
    if (f) kill_sequence_start(ed);
    window *wp = ed.cur_window;
    line *end_line = wp->dot_line;
    int end_offset = wp->dot_offset;
    int s = backward_character(ed, f, n);
    if (s == STATUS_OK)
        s = delete_chars(ed, bytes_between(wp->dot_line, wp->dot_offset, end_line, end_offset), f);
    return s;
}

int kill_to_end_of_line(editor &ed, bool f, int n) {
    if (view_mode(ed)) return rdonly_refusal(ed);
    window *wp = ed.cur_window;
    line *lp = wp->dot_line;
    long count;
    if (!f) {
        count = lp->used() - wp->dot_offset;
        if (count == 0) count = 1;
    } else if (n == 0) {
        count = wp->dot_offset;
    } else if (n > 0) {
        count = lp->used() - wp->dot_offset + 1L;
        line *next = lp->next();
        for (int i = 1; i < n; i++) {
            if (next == ed.cur_buffer->header_line) return STATUS_FAIL;
            count += next->used() + 1L;
            next = next->next();
        }
    } else {
        message(ed, "neg kill");
        return STATUS_FAIL;
    }
    kill_sequence_start(ed);
    if (f && n == 0) wp->dot_offset = 0;
    return delete_chars(ed, count, true);
}

int yank(editor &ed, bool, int n) {
    if (view_mode(ed)) return rdonly_refusal(ed);
    if (n < 0) return STATUS_FAIL;
    if (n == 0 || ed.kill.used == 0) return STATUS_OK;
    if (n == 1) return insert_text(ed, ed.kill.bytes.get(), ed.kill.used);
    // The copies go in as one text: a line they make grows once, not once per copy.
    std::string copies(ed.kill.used * static_cast<size_t>(n), '\0');
    for (size_t at = 0; at < copies.size(); at += ed.kill.used)
        std::memcpy(copies.data() + at, ed.kill.bytes.get(), ed.kill.used);
    return insert_text(ed, copies.data(), copies.size());
}

int get_region(editor &ed, region &out) {
    window *wp = ed.cur_window;
    if (!wp->mark_line) {
        message(ed, "No mark set in this window");
        return STATUS_FAIL;
    }
    if (wp->dot_line == wp->mark_line) {
        out.start_line = wp->dot_line;
        out.offset = std::min(wp->dot_offset, wp->mark_offset);
        out.size = std::abs(wp->dot_offset - wp->mark_offset);
        return STATUS_OK;
    }
    line *header = ed.cur_buffer->header_line;
    line *flp = wp->dot_line, *blp = wp->dot_line;
    long fsize = flp->used() - wp->dot_offset + 1L;
    long bsize = wp->dot_offset;
    while (flp != header || blp->prev() != header) {
        if (flp != header) {
            flp = flp->next();
            if (flp == wp->mark_line) {
                out.start_line = wp->dot_line;
                out.offset = wp->dot_offset;
                out.size = fsize + wp->mark_offset;
                return STATUS_OK;
            }
            fsize += flp->used() + 1L;
        }
        if (blp->prev() != header) {
            blp = blp->prev();
            bsize += blp->used() + 1L;
            if (blp == wp->mark_line) {
                out.start_line = blp;
                out.offset = wp->mark_offset;
                out.size = bsize - wp->mark_offset;
                return STATUS_OK;
            }
        }
    }
    message(ed, "Bug: lost mark");
    return STATUS_FAIL;
}

int kill_region(editor &ed, bool, int) {
    if (view_mode(ed)) return rdonly_refusal(ed);
    region r;
    if (get_region(ed, r) != STATUS_OK) return STATUS_FAIL;
    kill_sequence_start(ed);
    ed.cur_window->dot_line = r.start_line;
    ed.cur_window->dot_offset = r.offset;
    return delete_chars(ed, r.size, true);
}

int copy_region(editor &ed, bool, int) {
    region r;
    if (get_region(ed, r) != STATUS_OK) return STATUS_FAIL;
    kill_sequence_start(ed);
    bool ok = true;
    walk_region(ed, r, [&ed, &ok](const char *text, long count) {
        if (ok)
            ok =
                text ? kill_append(ed, text, static_cast<size_t>(count)) : kill_append(ed, "\n", 1);
    });
    return ok ? STATUS_OK : STATUS_FAIL;
}

int case_region_upper(editor &ed, bool, int) {
    return change_region_case(ed, true);
}
int case_region_lower(editor &ed, bool, int) {
    return change_region_case(ed, false);
}

int next_word(editor &ed, bool f, int n) {
    if (n < 0) return previous_word(ed, f, -n);
    while (n-- > 0) {
        while (in_word(ed))
            if (!forward1(ed)) return STATUS_FAIL;
        while (!in_word(ed))
            if (!forward1(ed)) return STATUS_FAIL;
    }
    return STATUS_OK;
}

int previous_word(editor &ed, bool f, int n) {
    if (n < 0) return next_word(ed, f, -n);
    if (!backward1(ed)) return STATUS_FAIL;
    while (n-- > 0) {
        while (!in_word(ed))
            if (!backward1(ed)) return STATUS_FAIL;
        while (in_word(ed))
            if (!backward1(ed)) return STATUS_OK; // the word starts the buffer
    }
    return forward_character(ed, false, 1);
}

int case_word_upper(editor &ed, bool, int n) {
    return change_word_case(ed, n, CASE_UPPER);
}
int case_word_lower(editor &ed, bool, int n) {
    return change_word_case(ed, n, CASE_LOWER);
}

int case_word_capitalize(editor &ed, bool, int n) {
    return change_word_case(ed, n, CASE_CAPITALIZE);
}

int delete_next_word(editor &ed, bool, int n) {
    if (view_mode(ed)) return rdonly_refusal(ed);
    if (n < 0) return STATUS_FAIL;
    window *wp = ed.cur_window;
    line *start_line = wp->dot_line;
    int start_offset = wp->dot_offset;
    line *before_line = start_line; // where the last step started
    int before_offset = start_offset;
    long count = 0;
    auto step = [&] {
        line *lp = wp->dot_line;
        int offset = wp->dot_offset;
        if (!forward1(ed)) return false;
        before_line = lp;
        before_offset = offset;
        count++;
        return true;
    };
    bool ok = true;
    while (ok && n-- > 0) {
        while (ok && in_word(ed))
            ok = step();
        while (ok && !in_word(ed))
            ok = step();
    }
    // Running into the end of the buffer deletes up to the end of its last
    // line (the last step was that line's end), so that the last word can be
    // deleted like any other.
    bool at_end = !ok && wp->dot_line == ed.cur_buffer->header_line && count > 1;
    long bytes = at_end ? bytes_between(start_line, start_offset, before_line, before_offset)
                        : bytes_between(start_line, start_offset, wp->dot_line, wp->dot_offset);
    wp->dot_line = start_line;
    wp->dot_offset = start_offset;
    if (!ok && !at_end) return STATUS_FAIL;
    return delete_chars(ed, bytes, true);
}

int delete_previous_word(editor &ed, bool, int n) {
    if (view_mode(ed)) return rdonly_refusal(ed);
    if (n < 0) return STATUS_FAIL;
    window *wp = ed.cur_window;
    line *end_line = wp->dot_line;
    int end_offset = wp->dot_offset;
    auto delete_to_end = [&] {
        return delete_chars(ed, bytes_between(wp->dot_line, wp->dot_offset, end_line, end_offset),
                            true);
    };
    if (!backward1(ed)) return STATUS_FAIL;
    while (n-- > 0) {
        // Text at the start of the buffer is deleted from its first character.
        while (!in_word(ed))
            if (!backward1(ed)) return delete_to_end();
        while (in_word(ed))
            if (!backward1(ed)) return delete_to_end();
    }
    if (!forward1(ed)) return STATUS_FAIL;
    return delete_to_end();
}

int previous_paragraph(editor &ed, bool f, int n) {
    if (n < 0) return next_paragraph(ed, f, -n);
    window *wp = ed.cur_window;
    line *header = ed.cur_buffer->header_line;
    while (n-- > 0) {
        bool moved = backward1(ed);
        while (moved && !in_word(ed))
            moved = backward1(ed);
        wp->dot_offset = 0;
        while (!is_separator(wp->dot_line) && wp->dot_line->prev() != header)
            wp->dot_line = wp->dot_line->prev();
        // Test before moving, so that a paragraph opening with a one-letter word keeps it.
        while (!in_word(ed) && forward1(ed)) {
        }
    }
    wp->update_flags |= WINDOW_MOVE;
    return STATUS_OK;
}

int next_paragraph(editor &ed, bool f, int n) {
    if (n < 0) return previous_paragraph(ed, f, -n);
    window *wp = ed.cur_window;
    line *header = ed.cur_buffer->header_line;
    while (n-- > 0) {
        bool moved = forward1(ed);
        while (moved && !in_word(ed))
            moved = forward1(ed);
        wp->dot_offset = 0;
        if (moved) wp->dot_line = wp->dot_line->next();
        while (wp->dot_line != header && !is_separator(wp->dot_line))
            wp->dot_line = wp->dot_line->next();
        moved = backward1(ed);
        while (moved && !in_word(ed))
            moved = backward1(ed);
        wp->dot_offset = wp->dot_line->used();
    }
    wp->update_flags |= WINDOW_MOVE;
    return STATUS_OK;
}

namespace {

// A window's dot or mark inside a paragraph being filled: where it was, as
// a byte count from the paragraph's start, and where it goes in the new text.
struct fill_reference {
    line **line_ref;
    int *offset_ref;
    long from;
    long to = -1;
};

} // namespace

// Builds the filled text of the paragraph in one pass and puts it in place
// of the old one with one deletion and one insertion, so that the cost is
// linear in the paragraph's length. Words keep their bytes; the blanks and
// line ends between them become one space (two after a word ending in a
// period) or a line break where the next word would pass the fill column.
int fill_paragraph(editor &ed, bool, int) {
    if (view_mode(ed)) return rdonly_refusal(ed);
    if (ed.fill_column == 0) {
        message(ed, "No fill column set");
        return STATUS_FAIL;
    }
    window *wp = ed.cur_window;
    line *header = ed.cur_buffer->header_line;
    next_paragraph(ed, false, 1);
    line *end_line = wp->dot_line->next();
    previous_paragraph(ed, false, 1);
    line *start_line = wp->dot_line;
    int start_offset = wp->dot_offset;
    if (start_line == header) return STATUS_OK; // no word to fill

    std::vector<fill_reference> refs;
    for (window *w = ed.window_list; w; w = w->next) {
        if (w->bufp != ed.cur_buffer) continue;
        if (w != wp) refs.push_back({&w->dot_line, &w->dot_offset, -1});
        if (w->mark_line) refs.push_back({&w->mark_line, &w->mark_offset, -1});
    }

    long length = display_column(ed, start_line, start_offset); // in columns
    std::string filled, word;
    long word_from = 0; // where the word being gathered starts in the old text
    long consumed = 0;  // bytes of the old text walked, each line end one
    bool last_dot = false, last_word_dot = false, first_word = true;
    auto put_word = [&] {
        // The second space after a sentence goes in only before a word on
        // the same line, so that no line ends in a blank.
        long gap = 1 + (last_word_dot ? 1 : 0);
        long width = text_width(ed.utf8, word);
        size_t previous_end = filled.size();
        if (!first_word && length + width + gap > ed.fill_column) {
            filled += '\n';
            length = 0;
        } else if (!first_word) {
            filled.append(static_cast<size_t>(gap), ' ');
            length += gap;
        }
        for (fill_reference &r : refs) {
            if (r.to >= 0 || r.from < 0 || r.from >= word_from + static_cast<long>(word.size()))
                continue;
            r.to = r.from < word_from ? static_cast<long>(previous_end)
                                      : static_cast<long>(filled.size()) + (r.from - word_from);
        }
        first_word = false;
        filled += word;
        length += width;
        last_word_dot = last_dot;
        word.clear();
    };
    for (line *lp = start_line;; lp = lp->next()) {
        // Should the buffer end before the paragraph's last line, nothing changes.
        if (lp == header) return STATUS_OK;
        int from = lp == start_line ? start_offset : 0;
        for (fill_reference &r : refs)
            if (*r.line_ref == lp && *r.offset_ref >= from)
                r.from = consumed + *r.offset_ref - from;
        for (int i = from; i < lp->used(); i++) {
            char c = lp->text()[i];
            if (c == ' ' || c == '\t') {
                if (!word.empty()) put_word();
            } else {
                // A word is kept whole however long it is: cutting it would lose text.
                if (word.empty()) word_from = consumed + i - from;
                last_dot = c == '.';
                word += c;
            }
        }
        consumed += lp->used() - from;
        if (!word.empty()) put_word(); // a line end ends a word like a blank
        if (lp->next() == end_line) break;
        consumed++;
    }
    for (fill_reference &r : refs)
        if (r.from >= 0 && r.to < 0) r.to = static_cast<long>(filled.size());

    // The old text goes and the new comes in its place; the paragraph's last
    // line end stays.
    if (delete_chars(ed, consumed, false) != STATUS_OK) return STATUS_FAIL;
    if (insert_text(ed, filled.data(), filled.size()) != STATUS_OK) return STATUS_FAIL;
    line *last = wp->dot_line;
    long breaks = std::count(filled.begin(), filled.end(), '\n');
    line *first = line_backward(last, ed.cur_buffer, breaks);
    for (const fill_reference &r : refs) {
        if (r.from < 0) continue;
        long row = std::count(filled.begin(), filled.begin() + r.to, '\n');
        *r.line_ref = line_forward(first, ed.cur_buffer, row);
        size_t row_start = row == 0 ? 0 : filled.rfind('\n', static_cast<size_t>(r.to - 1)) + 1;
        *r.offset_ref =
            (row == 0 ? start_offset : 0) + static_cast<int>(r.to - static_cast<long>(row_start));
    }
    // The dot goes to the start of the line after the paragraph.
    wp->dot_line = last->next();
    wp->dot_offset = 0;
    wp->update_flags |= WINDOW_MOVE;
    return STATUS_OK;
}

int kill_paragraph(editor &ed, bool, int n) {
    if (view_mode(ed)) return rdonly_refusal(ed);
    while (n-- > 0) {
        next_paragraph(ed, false, 1);
        ed.cur_window->mark_line = ed.cur_window->dot_line;
        ed.cur_window->mark_offset = ed.cur_window->dot_offset;
        previous_paragraph(ed, false, 1);
        ed.cur_window->dot_offset = 0;
        int s = kill_region(ed, false, 1);
        if (s != STATUS_OK) return s;
        long bytes;
        bytes_of_characters(ed, 2, bytes);
        delete_chars(ed, bytes, true);
    }
    return STATUS_OK;
}

int word_wrap(editor &ed) {
    window *wp = ed.cur_window;
    line *typed_line = wp->dot_line;
    int typed_offset = wp->dot_offset;
    // A word that starts the buffer has nothing before it to break at; the
    // dot goes back to where the space is typed.
    auto give_up = [&] {
        wp->dot_line = typed_line;
        wp->dot_offset = typed_offset;
        return STATUS_FAIL;
    };
    if (!backward1(ed)) return give_up();
    int count = 0;
    while (in_word(ed)) {
        if (!backward1(ed)) return give_up();
        count++;
    }
    delete_next_character(ed, false, 1);
    newline_command(ed, false, 1);
    return forward_character(ed, false, count);
}

} // namespace zelpa
