// Text storage: lines in circular lists closed by a header line, buffers and
// windows, and the primitives that edit at the dot while keeping every
// window's dot, mark and top line (and every hidden buffer's saved ones) valid.
#include "zelpa.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <vector>

namespace zelpa {

// Each line record's tag either points to a body that holds its links and text, or, for a line
// inside a block read from a file, packs its length and text place so that its neighbours are
// simply the adjacent records; a block's first and last lines always get bodies, so its outside
// links stay explicit. A line must get a body through line_detach before any of its links change,
// and a block is freed only when its count of live lines reaches zero. File reading gathers short
// lines and links them a block at a time, and line_read_finish links the rest. Edits at the dot
// take their undo place before changing anything, mark windows for redraw, and move each window's
// top, dot and mark and the undo anchor off changed lines before handing the change to undo_add.
// Buffers keep their own dot and mark only while no window shows them, and are kept on a list
// sorted by name.
const char *const mode_names[MODE_COUNT] = {"WRAP", "CMODE", "SPELL", "EXACT", "VIEW", "OVER"};

namespace {

// Rounds a size up to a multiple of 16, with 16 for zero or less: 17 gives 32, and 32 stays 32.
int round_capacity(long n) {
    if (n <= 0) return 16;
    return static_cast<int>((n + 15) & ~15L);
}

// A line of `used` bytes with room for at least `capacity`: its record,
// body and text in one allocation.
line *line_new(editor &ed, long used, long capacity) {
    // The room is the larger of used and capacity, rounded; the text lies right after the body in
    // the same allocation.
    int size = round_capacity(std::max(used, capacity));
    if (used > LINE_MAX_BYTES || capacity > LINE_MAX_BYTES) {
        message(ed, "Cannot allocate %D bytes", static_cast<long>(round_capacity(used)));
        return nullptr;
    }
    void *block = std::malloc(sizeof(line) + sizeof(line_body) + static_cast<size_t>(size));
    if (!block) {
        message(ed, "Cannot allocate %d bytes", size);
        return nullptr;
    }
    line *lp = static_cast<line *>(block);
    line_body *b = reinterpret_cast<line_body *>(lp + 1);
    *b = {nullptr, nullptr, reinterpret_cast<char *>(b + 1), static_cast<int>(used), size, true};
    // A tag holding a body's address marks the line as not plain; own is true only for lines made
    // here, so line_release frees record, body and text with one call.
    lp->tag = reinterpret_cast<uint64_t>(b);
    return lp;
}

// The first block that starts after the address p.
std::vector<line_block>::iterator block_after(editor &ed, const char *p) {
    // line_blocks is kept sorted by start, so the block holding p is the one just before the
    // result; p must lie inside some block.
    return std::upper_bound(ed.line_blocks.begin(), ed.line_blocks.end(), p,
                            [](const char *q, const line_block &b) { return q < b.start; });
}

// A line of a block gives its room back with the block's last line.
void line_release(editor &ed, line *lp) {
    // A body that is not own belongs to a line of a block: freeing it also frees any text
    // block_line_grow put beside it, while the record stays in the block.
    if (!lp->plain()) {
        line_body *b = lp->body();
        if (b->own) {
            std::free(lp);
            return;
        }
        std::free(b);
    }
    auto it = block_after(ed, reinterpret_cast<char *>(lp)) - 1;
    // Each block counts its live lines, starting at k from link_gathered; the block and its entry
    // go together when that count reaches zero.
    if (--it->live > 0) return;
    std::free(it->start);
    ed.line_blocks.erase(it);
}

// A body for a plain line of a block, whose links are about to change; the
// lines around it in the block stay plain.
line_body *body_for_block_line(line *lp) {
    auto *b = static_cast<line_body *>(std::malloc(sizeof(line_body)));
    // A plain line lies inside its block between the first and last lines, which have bodies, so
    // its neighbours are the adjacent records; own is false.
    if (b) *b = {lp + 1, lp - 1, lp->text(), lp->used(), lp->size(), false};
    return b;
}

// Gives a line its own links before they change; out of memory, the
// command stops with the insufficient-memory message, nothing changed yet.
void line_detach(line *lp) {
    // A line that already has a body keeps it, so detaching twice is harmless.
    if (!lp->plain()) return;
    line_body *b = body_for_block_line(lp);
    if (!b) throw std::bad_alloc();
    lp->tag = reinterpret_cast<uint64_t>(b);
}

// Blocks of lines read from a file hold up to the largest size, a huge
// page: a large file then costs a page fault per 2 MB instead of one per
// 4 KB, the bulk of its reading time otherwise.
constexpr size_t LINE_BLOCK_MAX = 2 << 20;
constexpr size_t LINE_BLOCK_LONGEST = 32 << 10; // a longer line gets an allocation of its own
static_assert(LINE_BLOCK_MAX <= line::FIELD_MASK + 1, "a plain tag reaches across a block");

char *line_block_alloc(size_t size) {
    // Up to half the largest size, plain malloc is enough; larger blocks are aligned to 2 MB and
    // rounded up to a multiple of it, as aligned_alloc needs, so 1.5 MB takes 2 MB.
    if (size <= LINE_BLOCK_MAX / 2) return static_cast<char *>(std::malloc(size));
    size_t rounded = (size + LINE_BLOCK_MAX - 1) & ~(LINE_BLOCK_MAX - 1);
    void *block = std::aligned_alloc(LINE_BLOCK_MAX, rounded);
#ifdef MADV_HUGEPAGE
    // madvise is only a hint; its result is ignored and the block is used either way.
    if (block) madvise(block, rounded, MADV_HUGEPAGE);
#endif
    return static_cast<char *>(block);
}

// A line of a block that grows takes text of its own beside its body and
// keeps its record, so that no reference or neighbour changes: n bytes are
// left at d.
bool block_line_grow(editor &ed, line *lp, int d, int n, long capacity) {
    int size = round_capacity(capacity);
    if (capacity > LINE_MAX_BYTES) {
        message(ed, "Cannot allocate %D bytes", static_cast<long>(size));
        return false;
    }
    auto *b = static_cast<line_body *>(std::malloc(sizeof(line_body) + static_cast<size_t>(size)));
    if (!b) {
        message(ed, "Cannot allocate %d bytes", size);
        return false;
    }
    int used = lp->used();
    *b = {lp->next(), lp->prev(), reinterpret_cast<char *>(b + 1), used + n, size, false};
    std::memcpy(b->text, lp->text(), static_cast<size_t>(d));
    std::memcpy(b->text + d + n, lp->text() + d, static_cast<size_t>(used - d));
    // Only a separate body is freed: a plain line's record and text belong to the block.
    if (!lp->plain()) std::free(lp->body());
    lp->tag = reinterpret_cast<uint64_t>(b);
    return true;
}

// Links lp (a line with a body) between two lines, which may have been
// neighbours or had lines between them.
void link_between(line *lp, line *prev, line *next) {
    // Both neighbours get bodies before anything is written, so a failed allocation throws with
    // every link as it was.
    line_detach(prev);
    line_detach(next);
    lp->body()->next = next;
    lp->body()->prev = prev;
    prev->body()->next = lp;
    next->body()->prev = lp;
}

void link_before(line *lp, line *before) {
    link_between(lp, before->prev(), before);
}

void replace_link(line *old_line, line *new_line) {
    link_between(new_line, old_line->prev(), old_line->next());
}

void unlink_line(line *lp) {
    // lp keeps its stale links; each caller here releases it right after, without following them.
    line *prev = lp->prev(), *next = lp->next();
    line_detach(prev);
    line_detach(next);
    prev->body()->next = next;
    next->body()->prev = prev;
}

// Links the gathered lines before `before` in a block of their own.
bool link_gathered(editor &ed, line *before) {
    line_gather &g = ed.gather;
    size_t k = g.lengths.size();
    if (k == 0) return true;
    // The block holds k records first and then all the gathered text, in reading order.
    size_t records = k * sizeof(line), size = records + g.text.size();
    char *block = line_block_alloc(size);
    line *first = reinterpret_cast<line *>(block), *last = first + (k - 1);
    line_body *first_body =
        block ? static_cast<line_body *>(std::malloc(sizeof(line_body))) : nullptr;
    line_body *last_body =
        first_body && k > 1 ? static_cast<line_body *>(std::malloc(sizeof(line_body))) : nullptr;
    line *after = before->prev();
    // Every allocation is made before any link changes, so a failure leaves the buffer and the
    // gathered lines untouched.
    if (!block || !first_body || (k > 1 && !last_body)) {
        std::free(block);
        std::free(first_body);
        std::free(last_body);
        message(ed, "Cannot allocate %D bytes", static_cast<long>(size));
        return false;
    }
    // The lines on either side get bodies first, since the block's end lines are joined to them
    // through those bodies.
    line_detach(after);
    line_detach(before);
    // The entry goes in at its place by address, so block_after keeps finding blocks by binary
    // search.
    ed.line_blocks.insert(block_after(ed, block), {block, size, k});
    std::memcpy(block + records, g.text.data(), g.text.size());
    size_t at = records;
    for (size_t i = 0; i < k; i++) {
        // The text's place is counted from the record, so that a record alone finds it.
        uint64_t from_record = at - i * sizeof(line);
        // With k = 3 and records of S bytes, the texts start at 3S, 3S+len0 and 3S+len0+len1 while
        // the records sit at 0, S and 2S, giving offsets 3S, 2S+len0 and S+len0+len1; size equals
        // used, so any growth goes through block_line_grow.
        first[i].tag = line::plain_tag(g.lengths[i], g.lengths[i], from_record);
        at += g.lengths[i];
    }
    *first_body = {
        k > 1 ? first + 1 : before, after, first->text(), first->used(), first->used(), false};
    if (k > 1) *last_body = {before, last - 1, last->text(), last->used(), last->used(), false};
    // With one line, first and last are the same record, and its single body links it to both
    // outside lines.
    first->tag = reinterpret_cast<uint64_t>(first_body);
    if (k > 1) last->tag = reinterpret_cast<uint64_t>(last_body);
    // Only now do the outside lines point in; until here nothing reached the new block.
    after->body()->next = first;
    before->body()->prev = last;
    // last is the newest line linked, which line_read_finish hands back.
    ed.gather.last = last;
    g.text.clear();
    g.lengths.clear();
    return true;
}

// Inserts n bytes at the dot: copies of c, or the bytes of text when given.
int insert_bytes(editor &ed, const char *text, int n, int c) {
    if (ed.cur_buffer->modes & MODE_VIEW) return rdonly_refusal(ed);
    // A negative count fails and zero inserts nothing, both without touching undo or the screen.
    if (n < 0) return STATUS_FAIL;
    if (n == 0) return STATUS_OK;
    window *cw = ed.cur_window;
    undo_state &u = ed.cur_buffer->undo;
    line *lp = cw->dot_line;
    int d = cw->dot_offset;
    // The header line holds no text, so the only place to insert at it is offset 0, after the last
    // line.
    if (lp == ed.cur_buffer->header_line && d != 0) {
        message(ed, "bug: linsert");
        return STATUS_FAIL;
    }
    // The undo place is taken before any change, while lp and d still name the spot.
    undo_place at = undo_locate(ed, lp, d);
    if (lp == ed.cur_buffer->header_line) {
        // Text inserted after the last line becomes a new line before the header, with the dot at
        // its end.
        line *np = line_new(ed, n, n);
        if (!np) return STATUS_FAIL;
        mark_changed(ed, WINDOW_EDIT);
        link_before(np, lp);
        if (text)
            std::memcpy(np->text(), text, static_cast<size_t>(n));
        else
            std::memset(np->text(), c, static_cast<size_t>(n));
        cw->dot_line = np;
        cw->dot_offset = n;
        // A window that began with the end-of-buffer row shows the new line
        // there, as it would the line it started with.
        for (window *wp = ed.window_list; wp; wp = wp->next)
            if (wp->top_line == lp) wp->top_line = np;
        if (u.anchor == lp) u.anchor = np;
        // At the end of the buffer the new line brings its line end.
        undo_add(ed, at, np, 0, 0, static_cast<size_t>(n) + 1, np, n);
        return STATUS_OK;
    }
    line *np = lp;
    // For a line of 112 bytes filled to a size of 112, inserting 1 gives need 113 and capacity 113
    // + 56 = 169, which round_capacity makes 176.
    long need = static_cast<long>(lp->used()) + n;
    // Grow by half again so that typing into a long line stays linear.
    long capacity = need + std::min<long>(lp->used() / 2, 1L << 20);
    // A full block line grows and keeps its record, a full own line is replaced by a bigger one,
    // and otherwise the bytes after d move up in place.
    if (need > lp->size() && (lp->plain() || !lp->body()->own)) {
        if (!block_line_grow(ed, lp, d, n, capacity)) return STATUS_FAIL;
    } else if (need > lp->size()) {
        np = line_new(ed, need, capacity);
        if (!np) return STATUS_FAIL;
        // The new line is copied with a gap of n at d; its used already counts the inserted bytes.
        std::memcpy(np->text(), lp->text(), static_cast<size_t>(d));
        std::memcpy(np->text() + d + n, lp->text() + d, static_cast<size_t>(lp->used() - d));
        replace_link(lp, np);
    } else {
        std::memmove(lp->text() + d + n, lp->text() + d, static_cast<size_t>(lp->used() - d));
        lp->set_used(lp->used() + n);
    }
    mark_changed(ed, WINDOW_EDIT);
    if (text)
        std::memcpy(np->text() + d, text, static_cast<size_t>(n));
    else
        std::memset(np->text() + d, c, static_cast<size_t>(n));
    // The current window's dot always moves past the inserted bytes, while another window's dot or
    // any mark at exactly d stays before them: with n bytes inserted at 3, a mark at 3 stays at 3
    // and one at 5 becomes 5 + n.
    for (window *wp = ed.window_list; wp; wp = wp->next) {
        if (wp->top_line == lp) wp->top_line = np;
        if (wp->dot_line == lp) {
            wp->dot_line = np;
            if (wp == cw || wp->dot_offset > d) wp->dot_offset += n;
        }
        if (wp->mark_line == lp) {
            wp->mark_line = np;
            if (wp->mark_offset > d) wp->mark_offset += n;
        }
    }
    // The anchor likewise stays before bytes inserted at its offset.
    if (u.anchor == lp) {
        u.anchor = np;
        if (u.anchor_offset > d) u.anchor_offset += n;
    }
    // A replaced line is released only once no reference points to it.
    if (np != lp) line_release(ed, lp);
    undo_add(ed, at, np, d, 0, static_cast<size_t>(n), np, cw->dot_offset);
    return STATUS_OK;
}

// Every reference to `from` moves to `to` at `offset` plus its old offset.
void move_references(editor &ed, line *from, line *to, int shift) {
    undo_state &u = ed.cur_buffer->undo;
    if (u.anchor == from) {
        u.anchor = to;
        u.anchor_offset += shift;
    }
    for (window *wp = ed.window_list; wp; wp = wp->next) {
        if (wp->top_line == from) wp->top_line = to;
        if (wp->dot_line == from) {
            wp->dot_line = to;
            // shift is the old length of the line joined onto: with `to` holding 5 bytes, a dot at
            // 2 on `from` lands at 7.
            wp->dot_offset += shift;
        }
        if (wp->mark_line == from) {
            wp->mark_line = to;
            wp->mark_offset += shift;
        }
    }
}

} // namespace

line *line_alloc(editor &ed, int n) {
    return line_new(ed, n, n);
}

line *line_link_text(editor &ed, line *before, const char *text, size_t count) {
    // count is checked before it is narrowed to int, so a huge size fails with a message instead
    // of wrapping.
    if (count > static_cast<size_t>(LINE_MAX_BYTES)) {
        message(ed, "Cannot allocate %D bytes", static_cast<long>(count));
        return nullptr;
    }
    line *lp = line_alloc(ed, static_cast<int>(count));
    if (!lp) return nullptr;
    // An empty line is allowed; text is not read then.
    if (count) std::memcpy(lp->text(), text, count);
    link_before(lp, before);
    return lp;
}

bool line_read(editor &ed, line *before, const char *text, size_t count) {
    line_gather &g = ed.gather;
    // A line over 32 KB gets an allocation of its own; the lines gathered so far are linked first,
    // so the file's order is kept.
    if (count > LINE_BLOCK_LONGEST) {
        if (!link_gathered(ed, before)) return false;
        line *lp = line_link_text(ed, before, text, count);
        if (lp) ed.gather.last = lp;
        return lp != nullptr;
    }
    // A block is closed before the new line would take it past 2 MB, counting the new line's
    // record too; a line of 32 KB or less never fills one alone.
    if (g.text.size() + count + (g.lengths.size() + 1) * sizeof(line) > LINE_BLOCK_MAX &&
        !link_gathered(ed, before))
        return false;
    g.text.append(text, count);
    g.lengths.push_back(static_cast<uint32_t>(count));
    return true;
}

line *line_read_finish(editor &ed, line *before) {
    // Links whatever is still gathered, then returns the last line linked since reading began, or
    // null if none was.
    link_gathered(ed, before);
    line *last = ed.gather.last;
    ed.gather.last = nullptr;
    ed.gather.text.clear();
    ed.gather.lengths.clear();
    return last;
}

line *line_forward(line *lp, buffer *bp, long n) {
    // Stops on the header, which can be returned: from the last line, moving 3 gives the header.
    while (n-- > 0 && lp != bp->header_line)
        lp = lp->next();
    return lp;
}

line *line_backward(line *lp, buffer *bp, long n) {
    // Stops on the first line and never moves onto the header; from the header of an empty buffer
    // nothing moves.
    while (n-- > 0 && lp->prev() != bp->header_line)
        lp = lp->prev();
    return lp;
}

void line_free(editor &ed, line *lp) {
    // References to the line move to the start of the next one, which is the header when the last
    // line goes.
    for (window *wp = ed.window_list; wp; wp = wp->next) {
        if (wp->top_line == lp) wp->top_line = lp->next();
        if (wp->dot_line == lp) {
            wp->dot_line = lp->next();
            wp->dot_offset = 0;
        }
        if (wp->mark_line == lp) {
            wp->mark_line = lp->next();
            wp->mark_offset = 0;
        }
    }
    // Anchors are checked in every buffer; a merge line is dropped rather than moved.
    for (buffer *bp = ed.buffer_list; bp; bp = bp->next) {
        undo_state &u = bp->undo;
        if (u.anchor == lp) {
            u.anchor = lp->next();
            u.anchor_offset = 0;
        }
        if (u.merge_line == lp) u.merge_line = nullptr;
        // A shown buffer keeps its positions in its windows, handled above; only hidden buffers'
        // saved dot and mark move here.
        if (bp->window_count != 0) continue;
        if (bp->dot_line == lp) {
            bp->dot_line = lp->next();
            bp->dot_offset = 0;
        }
        if (bp->mark_line == lp) {
            bp->mark_line = lp->next();
            bp->mark_offset = 0;
        }
    }
    // Unlinking comes after the references have moved, since they read lp->next().
    unlink_line(lp);
    line_release(ed, lp);
}

void mark_changed(editor &ed, unsigned flag) {
    // With more or fewer than one window on the buffer, the flag is replaced by a full redraw.
    if (ed.cur_buffer->window_count != 1) flag = WINDOW_HARD;
    // The first change also asks for the mode line to be redrawn.
    if (!(ed.cur_buffer->buffer_flags & BUFFER_CHANGED)) {
        ed.cur_buffer->buffer_flags |= BUFFER_CHANGED;
        flag |= WINDOW_MODE;
    }
    for (window *wp = ed.window_list; wp; wp = wp->next)
        if (wp->bufp == ed.cur_buffer) wp->update_flags |= flag;
}

int linsert(editor &ed, int n, int c) {
    return insert_bytes(ed, nullptr, n, c);
}

int linsert_text(editor &ed, const char *text, int count) {
    return insert_bytes(ed, text, count, 0);
}

int insert_repeated(editor &ed, const std::string &text, int n) {
    // Zero copies or empty text insert nothing and succeed; a negative count fails.
    if (n <= 0 || text.empty()) return n < 0 ? STATUS_FAIL : STATUS_OK;
    // The total is multiplied in long before the check: "ab" three times gives 6 bytes, inserted
    // by one call.
    if (static_cast<long>(text.size()) * n > LINE_MAX_BYTES) {
        message(ed, "Cannot allocate %D bytes", static_cast<long>(text.size()) * n);
        return STATUS_FAIL;
    }
    std::string copies(text.size() * static_cast<size_t>(n), '\0');
    for (size_t at = 0; at < copies.size(); at += text.size())
        std::memcpy(copies.data() + at, text.data(), text.size());
    return insert_bytes(ed, copies.data(), static_cast<int>(copies.size()), 0);
}

int overwrite_text(editor &ed, line *lp, int offset, const std::string &text, unsigned flag) {
    if (ed.cur_buffer->modes & MODE_VIEW) return rdonly_refusal(ed);
    // The old bytes are saved for undo before they are overwritten; the text replaces bytes
    // already in the line, so nothing grows and no reference moves.
    undo_place at = undo_locate(ed, lp, offset);
    if (at.recording) undo_text(ed).append(lp->text() + offset, text.size());
    mark_changed(ed, flag);
    std::memcpy(lp->text() + offset, text.data(), text.size());
    int end = offset + static_cast<int>(text.size());
    undo_add(ed, at, lp, offset, text.size(), text.size(), lp, end);
    return STATUS_OK;
}

int insert_newline(editor &ed) {
    if (ed.cur_buffer->modes & MODE_VIEW) return rdonly_refusal(ed);
    line *lp = ed.cur_window->dot_line;
    int d = ed.cur_window->dot_offset;
    undo_place at = undo_locate(ed, lp, d);
    // np takes the first d bytes and goes before lp; lp keeps its record and the rest, so
    // references after the break stay on lp.
    line *np = line_alloc(ed, d);
    if (!np) return STATUS_FAIL;
    mark_changed(ed, WINDOW_HARD);
    // At the start of the line nothing moves: a run of line breaks there
    // costs nothing per break, however long the line.
    if (d > 0) {
        std::memcpy(np->text(), lp->text(), static_cast<size_t>(d));
        std::memmove(lp->text(), lp->text() + d, static_cast<size_t>(lp->used() - d));
        lp->set_used(lp->used() - d);
    }
    link_before(np, lp);
    // With "hello" split at 2, np holds "he" and lp "llo": a dot at 2 goes to lp at 0, a mark at 4
    // to lp at 2, and a mark at 1 moves to np at 1.
    for (window *wp = ed.window_list; wp; wp = wp->next) {
        // A window that began on lp now begins on its first half.
        if (wp->top_line == lp) wp->top_line = np;
        if (wp->dot_line == lp) {
            if (wp->dot_offset < d)
                wp->dot_line = np;
            else
                wp->dot_offset -= d;
        }
        if (wp->mark_line == lp) {
            if (wp->mark_offset < d)
                wp->mark_line = np;
            else
                wp->mark_offset -= d;
        }
    }
    // The anchor marks where a change starts: a line break inserted there
    // comes after it.
    undo_state &u = ed.cur_buffer->undo;
    if (u.anchor == lp) {
        if (u.anchor_offset <= d)
            u.anchor = np;
        else
            u.anchor_offset -= d;
    }
    undo_add(ed, at, np, d, 0, 1, ed.cur_window->dot_line, ed.cur_window->dot_offset);
    return STATUS_OK;
}

int join_next_line(editor &ed) {
    if (ed.cur_buffer->modes & MODE_VIEW) return rdonly_refusal(ed);
    line *lp = ed.cur_window->dot_line;
    line *np = lp->next();
    // At the last line there is nothing to join; only an empty last line is removed, which deletes
    // its line end.
    if (np == ed.cur_buffer->header_line) {
        if (lp->used() == 0 && lp != ed.cur_buffer->header_line) line_free(ed, lp);
        return STATUS_OK;
    }
    // References to np move first, shifted by lp's length before the append, and only then does
    // used grow; a block line's size equals its used, so unless it grew, only an empty np fits
    // here.
    if (np->used() <= lp->size() - lp->used()) {
        std::memcpy(lp->text() + lp->used(), np->text(), static_cast<size_t>(np->used()));
        move_references(ed, np, lp, lp->used());
        lp->set_used(lp->used() + np->used());
        unlink_line(np);
        line_release(ed, np);
        return STATUS_OK;
    }
    long total = static_cast<long>(lp->used()) + np->used();
    // Otherwise one new line replaces both: lp's references keep their offsets and np's shift by
    // lp's length.
    line *joined = line_new(ed, total, total);
    if (!joined) return STATUS_FAIL;
    std::memcpy(joined->text(), lp->text(), static_cast<size_t>(lp->used()));
    std::memcpy(joined->text() + lp->used(), np->text(), static_cast<size_t>(np->used()));
    link_between(joined, lp->prev(), np->next());
    move_references(ed, lp, joined, 0);
    move_references(ed, np, joined, lp->used());
    line_release(ed, lp);
    line_release(ed, np);
    return STATUS_OK;
}

namespace {

// Deletes n bytes forward from the dot, a line end counting one, and keeps
// in `removed` (when given) the ones actually taken out (the last line's
// line end stays).
int delete_text(editor &ed, long n, bool to_kill, undo_bytes *removed) {
    undo_state &u = ed.cur_buffer->undo;
    line *header = ed.cur_buffer->header_line;
    while (n > 0) {
        line *lp = ed.cur_window->dot_line;
        int d = ed.cur_window->dot_offset;
        // Reaching the header with bytes still to delete fails, and what was deleted so far stays
        // deleted.
        if (lp == header) return STATUS_FAIL;
        // chunk is what remains on this line, up to n; zero means the dot is at the line end.
        long chunk = std::min<long>(lp->used() - d, n);
        if (chunk == 0) {
            line *np = lp->next();
            mark_changed(ed, WINDOW_HARD);
            // With the dot at the end of "ab", next line "cd" and n = 5: 5 >= 3, so "cd" and its
            // line break go at once and n becomes 2.
            if (np != header && n >= static_cast<long>(np->used()) + 1) {
                // The whole next line goes with the line break before it:
                // drop it at once instead of joining and deleting its text, so
                // that killing many lines costs no more than their length.
                if (to_kill && (!kill_append(ed, "\n", 1) ||
                                !kill_append(ed, np->text(), static_cast<size_t>(np->used()))))
                    return STATUS_FAIL;
                if (removed) {
                    removed->push_back('\n');
                    removed->append(np->text(), static_cast<size_t>(np->used()));
                }
                n -= np->used() + 1L;
                // References on np first drop to offset 0, then move to lp at its length, where
                // np's text used to follow.
                for (window *wp = ed.window_list; wp; wp = wp->next) {
                    if (wp->dot_line == np) wp->dot_offset = 0;
                    if (wp->mark_line == np) wp->mark_offset = 0;
                }
                if (u.anchor == np) u.anchor_offset = 0;
                move_references(ed, np, lp, lp->used());
                unlink_line(np);
                line_release(ed, np);
                continue;
            }
            // Only an empty last line gives up its line end.
            bool goes = np != header || lp->used() == 0;
            // When the next line is the header and lp is not empty, join_next_line changes
            // nothing, yet the kill text still gets a line end and n still drops by one.
            if (join_next_line(ed) != STATUS_OK) return STATUS_FAIL;
            if (goes && removed) removed->push_back('\n');
            if (to_kill && !kill_append(ed, "\n", 1)) return STATUS_FAIL;
            n -= 1;
            continue;
        }
        mark_changed(ed, WINDOW_EDIT);
        if (to_kill && !kill_append(ed, lp->text() + d, static_cast<size_t>(chunk)))
            return STATUS_FAIL;
        if (removed) removed->append(lp->text() + d, static_cast<size_t>(chunk));
        int cut = static_cast<int>(chunk);
        std::memmove(lp->text() + d, lp->text() + d + cut,
                     static_cast<size_t>(lp->used() - d - cut));
        lp->set_used(lp->used() - cut);
        // References inside the removed range collapse to d and later ones shift back: deleting 3
        // bytes at 1 from "abcdef" takes a mark at 2 to 1 and one at 5 to 2.
        for (window *wp = ed.window_list; wp; wp = wp->next) {
            if (wp->dot_line == lp && wp->dot_offset >= d)
                wp->dot_offset = std::max(wp->dot_offset - cut, d);
            if (wp->mark_line == lp && wp->mark_offset >= d)
                wp->mark_offset = std::max(wp->mark_offset - cut, d);
        }
        if (u.anchor == lp && u.anchor_offset >= d)
            u.anchor_offset = std::max(u.anchor_offset - cut, d);
        n -= chunk;
    }
    return STATUS_OK;
}

} // namespace

int delete_chars(editor &ed, long n, bool to_kill) {
    if (ed.cur_buffer->modes & MODE_VIEW) return rdonly_refusal(ed);
    window *wp = ed.cur_window;
    undo_place at = undo_locate(ed, wp->dot_line, wp->dot_offset);
    // Removed bytes go straight into the undo text only while undo records, and their count is how
    // much that text grew.
    undo_bytes *sink = at.recording ? &undo_text(ed) : nullptr;
    size_t before = sink ? sink->size() : 0;
    int s = delete_text(ed, n, to_kill, sink);
    // undo_add runs even when the deletion failed part way, so bytes removed before the failure
    // are still recorded; the status is returned after.
    undo_add(ed, at, wp->dot_line, wp->dot_offset, sink ? sink->size() - before : 0, 0,
             wp->dot_line, wp->dot_offset);
    return s;
}

int delete_stream(editor &ed, long n, undo_bytes &removed) {
    // Takes no kill text, checks no view mode and records nothing with undo itself; the caller
    // gets the removed bytes.
    return delete_text(ed, n, false, &removed);
}

int insert_stream(editor &ed, const std::string &text) {
    window *wp = ed.cur_window;
    buffer *bp = ed.cur_buffer;
    if (wp->dot_line == bp->header_line) {
        // After the last line every line arrives with its line end.
        line *first = nullptr;
        // Each piece up to a newline becomes a new line before the header, and a final newline
        // adds no empty line: "ab", newline, "cd" gives two lines, and "ab" with a newline gives
        // one.
        for (size_t start = 0; start < text.size();) {
            size_t nl = text.find('\n', start);
            if (nl == std::string::npos) nl = text.size();
            line *lp = line_link_text(ed, bp->header_line, text.data() + start, nl - start);
            if (!lp) return STATUS_FAIL;
            if (!first) first = lp;
            start = nl + 1;
        }
        // Empty text changes nothing.
        if (!first) return STATUS_OK;
        mark_changed(ed, WINDOW_HARD);
        // The dot stays on the header; windows whose top was the end row now start on the first
        // new line.
        for (window *w = ed.window_list; w; w = w->next)
            if (w->top_line == bp->header_line) w->top_line = first;
        if (bp->undo.anchor == bp->header_line) bp->undo.anchor = first;
        return STATUS_OK;
    }
    return insert_text(ed, text.data(), text.size());
}

int insert_text(editor &ed, const char *text, size_t count) {
    for (size_t i = 0; i < count;) {
        const char *nl = static_cast<const char *>(std::memchr(text + i, '\n', count - i));
        // run counts the bytes up to the next newline or the end: "ab", newline, "cd" inserts
        // "ab", breaks the line, then inserts "cd".
        size_t run = (nl ? static_cast<size_t>(nl - text) : count) - i;
        // A run too long for one line fails before any of it is inserted; earlier runs stay
        // inserted.
        if (run > static_cast<size_t>(LINE_MAX_BYTES) ||
            (run && insert_bytes(ed, text + i, static_cast<int>(run), 0) != STATUS_OK))
            return STATUS_FAIL;
        i += run;
        if (nl) {
            if (insert_newline(ed) != STATUS_OK) return STATUS_FAIL;
            i++;
        }
    }
    return STATUS_OK;
}

buffer *find_buffer(editor &ed, const std::string &name, bool create, unsigned flags) {
    for (buffer *bp = ed.buffer_list; bp; bp = bp->next) {
        // Names are matched exactly; a hidden builtin buffer is found but refused with a message.
        if (bp->buffer_name == name) {
            if (bp->buffer_flags & BUFFER_INVISIBLE) {
                message(ed, "Cannot select builtin buffer");
                return nullptr;
            }
            return bp;
        }
    }
    if (!create) return nullptr;
    line *header = line_alloc(ed, 0);
    if (!header) return nullptr;
    std::unique_ptr<buffer> record(new (std::nothrow) buffer);
    if (!record) {
        line_release(ed, header);
        return nullptr;
    }
    buffer *bp = record.get();
    ed.owned_buffers.push_back(std::move(record));
    // The header starts linked to itself, the empty circular list, and the dot starts on it.
    header->body()->next = header->body()->prev = header;
    bp->header_line = header;
    bp->dot_line = header;
    bp->buffer_flags = flags;
    bp->modes = ed.global_modes;
    bp->buffer_name = name.substr(0, cut_to_characters(true, name, BUFFER_NAME_MAX));
    // The list stays sorted by name, and a new buffer goes after any equal names.
    buffer **link = &ed.buffer_list;
    while (*link && (*link)->buffer_name <= bp->buffer_name)
        link = &(*link)->next;
    bp->next = *link;
    *link = bp;
    return bp;
}

int clear_buffer(editor &ed, buffer *bp) {
    // Only a changed visible buffer asks; any status other than STATUS_OK is returned with nothing
    // freed.
    if ((bp->buffer_flags & BUFFER_CHANGED) && !(bp->buffer_flags & BUFFER_INVISIBLE)) {
        int s = ask_yes_no(ed, "Discard changes");
        if (s != STATUS_OK) return s;
    }
    bp->buffer_flags &= ~BUFFER_CHANGED;
    // line_free moves every reference off each line, so they all end on the header.
    while (bp->header_line->next() != bp->header_line)
        line_free(ed, bp->header_line->next());
    undo_reset(bp);
    bp->dot_line = bp->header_line;
    bp->dot_offset = 0;
    bp->mark_line = nullptr;
    bp->mark_offset = 0;
    return STATUS_OK;
}

void show_buffer_in_window(editor &ed, window *wp, buffer *bp) {
    buffer *old = wp->bufp;
    // The buffer keeps its own dot and mark only while no window shows it, so the last window
    // leaving saves them.
    if (old && --old->window_count == 0) {
        old->dot_line = wp->dot_line;
        old->dot_offset = wp->dot_offset;
        old->mark_line = wp->mark_line;
        old->mark_offset = wp->mark_offset;
    }
    wp->bufp = bp;
    wp->top_line = bp->header_line;
    wp->update_flags |= WINDOW_MODE | WINDOW_HARD | WINDOW_FORCE;
    // The first window on a buffer takes its saved positions; a later one copies those of a window
    // already showing it.
    if (bp->window_count++ == 0) {
        wp->dot_line = bp->dot_line;
        wp->dot_offset = bp->dot_offset;
        wp->mark_line = bp->mark_line;
        wp->mark_offset = bp->mark_offset;
        return;
    }
    for (window *other = ed.window_list; other; other = other->next) {
        if (other != wp && other->bufp == bp) {
            wp->dot_line = other->dot_line;
            wp->dot_offset = other->dot_offset;
            wp->mark_line = other->mark_line;
            wp->mark_offset = other->mark_offset;
            break;
        }
    }
}

int switch_buffer(editor &ed, buffer *bp) {
    buffer *old = ed.cur_buffer;
    // Saves the positions now when this window was the only one on the old buffer; the count is
    // restored because show_buffer_in_window decrements it again, which would otherwise drop it
    // twice.
    if (--old->window_count == 0) {
        old->dot_line = ed.cur_window->dot_line;
        old->dot_offset = ed.cur_window->dot_offset;
        old->mark_line = ed.cur_window->mark_line;
        old->mark_offset = ed.cur_window->mark_offset;
    }
    old->window_count++; // show_buffer_in_window drops it again
    ed.cur_buffer = bp;
    // A buffer not yet active reads its file first, then starts at its first line.
    if (!bp->active) {
        read_file_into_buffer(ed, bp->file_name);
        bp->dot_line = bp->header_line->next();
        bp->dot_offset = 0;
        bp->active = true;
    }
    show_buffer_in_window(ed, ed.cur_window, bp);
    return STATUS_OK;
}

int delete_buffer_record(editor &ed, buffer *bp) {
    if (bp->window_count != 0) {
        message(ed, "Buffer is being displayed");
        return STATUS_FAIL;
    }
    // clear_buffer may ask about changes, and a refusal returns its status with the buffer intact.
    int s = clear_buffer(ed, bp);
    if (s != STATUS_OK) return s;
    buffer **link = &ed.buffer_list;
    while (*link != bp)
        link = &(*link)->next;
    *link = bp->next;
    // The record is destroyed last, through owned_buffers, once the list link and header are gone.
    line_release(ed, bp->header_line);
    if (ed.list_buffer == bp) ed.list_buffer = nullptr;
    auto it = std::find_if(ed.owned_buffers.begin(), ed.owned_buffers.end(),
                           [bp](const std::unique_ptr<buffer> &p) { return p.get() == bp; });
    ed.owned_buffers.erase(it);
    return STATUS_OK;
}

window *window_create(editor &ed) {
    std::unique_ptr<window> record(new (std::nothrow) window);
    // The window is owned by owned_windows but not linked into window_list, which is left to the
    // caller.
    if (!record) return nullptr;
    window *wp = record.get();
    ed.owned_windows.push_back(std::move(record));
    return wp;
}

void window_destroy(editor &ed, window *wp) {
    auto it = std::find_if(ed.owned_windows.begin(), ed.owned_windows.end(),
                           [wp](const std::unique_ptr<window> &p) { return p.get() == wp; });
    // A window not owned there is ignored.
    if (it != ed.owned_windows.end()) ed.owned_windows.erase(it);
}

void storage_release_all(editor &ed) {
    for (buffer *bp = ed.buffer_list; bp; bp = bp->next) {
        // Lines are released directly, without moving references, since every buffer and window
        // goes too.
        line *lp = bp->header_line->next();
        while (lp != bp->header_line) {
            line *next = lp->next();
            line_release(ed, lp);
            lp = next;
        }
        line_release(ed, bp->header_line);
    }
    ed.owned_buffers.clear();
    ed.owned_windows.clear();
    ed.buffer_list = ed.cur_buffer = ed.list_buffer = nullptr;
    ed.window_list = ed.cur_window = nullptr;
    ed.global_modes = 0;
}

} // namespace zelpa
