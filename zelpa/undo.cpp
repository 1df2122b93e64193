// Undo and redo. The primitives of line.cpp record every change they make
// to a buffer as a replacement on its text seen as one stream of bytes (each
// line end one byte). A command's changes form one step, and so does a run
// of typed characters; undo takes the latest step back and keeps it for
// redo, and a new change forgets what was undone. A record finds its line
// relative to the record before it (walking from an anchor line that the
// primitives keep valid like a mark), so nothing is renumbered when lines
// come and go.
#include "zelpa.h"

#include <algorithm>

namespace zelpa {

namespace {

constexpr size_t UNDO_PIECE = 1 << 16; // bytes of one piece of an undo log's text

size_t log_bytes(const undo_log &log) {
    return log.size() * sizeof(undo_record) + log.text.size();
}

// Adds a record whose removed bytes are already at the end of the log's text.
void log_push(undo_log &log, const undo_record &r) {
    if (r.group_start || log.steps.empty()) log.steps.push_back(0);
    log.steps.back()++;
    log.records.push_back(r);
}

// Takes the latest record off the log, with the bytes it removed.
undo_record log_pop(undo_log &log, std::string &removed) {
    undo_record r = log.records.back();
    log.records.pop_back();
    if (--log.steps.back() == 0) log.steps.pop_back();
    log.text.take_back(r.removed, removed);
    return r;
}

// Whether the last n bytes hold a line end.
bool tail_has_newline(const undo_bytes &b, size_t n) {
    for (auto piece = b.pieces.rbegin(); piece != b.pieces.rend() && n > 0; ++piece) {
        size_t k = std::min(n, piece->size());
        if (std::find(piece->end() - static_cast<long>(k), piece->end(), '\n') != piece->end())
            return true;
        n -= k;
    }
    return false;
}

// Drops the oldest step of the log; returns the records dropped.
long log_drop_oldest_step(undo_log &log) {
    size_t count = log.steps.front();
    log.steps.pop_front();
    size_t bytes = 0;
    for (size_t i = 0; i < count; i++) {
        bytes += log.records.front().removed;
        log.records.pop_front();
    }
    log.text.drop_front(bytes);
    return static_cast<long>(count);
}

// The line `delta` lines on from lp (back when negative), within the buffer.
line *walk_lines(const buffer *bp, line *lp, long delta) {
    for (; delta > 0 && lp != bp->header_line; delta--)
        lp = lp->next();
    for (; delta < 0 && lp != bp->header_line->next(); delta++)
        lp = lp->prev();
    return lp;
}

// Lines from `from` to `to`, searching both ways at once; false when `to`
// is not in the buffer.
bool line_distance(const buffer *bp, line *from, const line *to, long &delta) {
    const line *header = bp->header_line, *first = header->next();
    const line *ahead = from, *behind = from;
    for (long n = 0;; n++) {
        if (ahead == to) return delta = n, true;
        if (behind == to) return delta = -n, true;
        bool forward = ahead != header, backward = behind != first;
        if (!forward && !backward) return false;
        if (forward) ahead = ahead->next();
        if (backward) behind = behind->prev();
    }
}

long done_count(const undo_state &u) {
    return u.dropped + static_cast<long>(u.done.size());
}

// The buffer's changed flag after undo or redo: clear exactly in the state
// its file holds.
void update_changed(editor &ed, buffer *bp) {
    bool changed = done_count(bp->undo) != bp->undo.saved_at;
    bool was = bp->buffer_flags & BUFFER_CHANGED;
    if (changed)
        bp->buffer_flags |= BUFFER_CHANGED;
    else
        bp->buffer_flags &= ~BUFFER_CHANGED;
    if (changed != was) mark_buffer_mode_lines(ed, bp);
}

// Takes back the latest record of `from` at the anchor and keeps the
// reverse change on `to`: the bytes it inserted are deleted and the ones it
// removed put back. The anchor, and the dot, end at the start of the change.
// put_back: room for the removed bytes, reused from record to record.
bool reverse_record(editor &ed, undo_log &from, undo_log &to, std::string &put_back) {
    buffer *bp = ed.cur_buffer;
    undo_state &u = bp->undo;
    undo_record r = log_pop(from, put_back);
    window *wp = ed.cur_window;
    wp->dot_line = u.anchor;
    wp->dot_offset = r.offset;
    ed.undo_applying = true;
    // The deleted bytes go straight to the end of the other log's text,
    // where the reverse record keeps them.
    size_t before = to.text.size();
    bool ok = delete_stream(ed, static_cast<long>(r.inserted), to.text) == STATUS_OK &&
              insert_stream(ed, put_back) == STATUS_OK;
    ed.undo_applying = false;
    log_push(to, {r.line_delta, r.offset, put_back.size(), r.group_start, to.text.size() - before});
    wp->dot_line = u.anchor;
    wp->dot_offset = u.anchor_offset;
    wp->update_flags |= WINDOW_MOVE;
    return ok;
}

// The history is no longer trustworthy (a failed change): start afresh.
int give_up(editor &ed, buffer *bp) {
    undo_reset(bp);
    message(ed, "[Undo stopped: out of memory; history cleared]");
    return STATUS_FAIL;
}

} // namespace

void undo_bytes::append(const char *data, size_t n) {
    while (n > 0) {
        if (pieces.empty() || pieces.back().size() == UNDO_PIECE) {
            pieces.emplace_back();
            pieces.back().reserve(std::min(UNDO_PIECE, std::max<size_t>(n, 256)));
        }
        std::string &piece = pieces.back();
        size_t k = std::min(n, UNDO_PIECE - piece.size());
        piece.append(data, k);
        data += k;
        n -= k;
        total += k;
    }
}

void undo_bytes::take_back(size_t n, std::string &out) {
    out.resize(n);
    while (n > 0) {
        std::string &piece = pieces.back();
        size_t floor = pieces.size() == 1 ? skip : 0;
        size_t k = std::min(n, piece.size() - floor);
        n -= k;
        std::copy(piece.end() - static_cast<long>(k), piece.end(),
                  out.begin() + static_cast<long>(n));
        piece.resize(piece.size() - k);
        total -= k;
        if (piece.size() == floor) {
            pieces.pop_back();
            if (pieces.empty()) skip = 0;
        }
    }
}

void undo_bytes::drop_front(size_t n) {
    while (n > 0) {
        size_t avail = pieces.front().size() - skip;
        if (n < avail) {
            skip += n;
            total -= n;
            return;
        }
        n -= avail;
        total -= avail;
        pieces.pop_front();
        skip = 0;
    }
}

void undo_reset(buffer *bp) {
    undo_state &u = bp->undo;
    u = undo_state{};
    u.anchor = bp->header_line;
}

void undo_mark_saved(buffer *bp) {
    undo_state &u = bp->undo;
    u.saved_at = done_count(u);
    u.serial = 0; // a change after saving starts a step of its own
    u.merge_line = nullptr;
}

undo_place undo_locate(editor &ed, const line *lp, int offset) {
    buffer *bp = ed.cur_buffer;
    undo_state &u = bp->undo;
    if (ed.undo_applying) return {false, 0, false, false};
    if (!u.anchor) undo_reset(bp);
    bool same_step = u.serial == ed.command_serial && u.done.size() > 0;
    // A change that continues the latest record needs no place of its own.
    if (same_step && lp == u.merge_line && offset == u.merge_offset)
        return {true, 0, true, lp == u.anchor};
    long delta = 0;
    if (!line_distance(bp, u.anchor, lp, delta)) {
        // The anchor was lost: a history that cannot place its changes is
        // worse than none.
        undo_reset(bp);
        line_distance(bp, u.anchor, lp, delta);
    }
    return {true, delta, false, same_step && lp == u.anchor};
}

undo_bytes &undo_text(editor &ed) {
    return ed.cur_buffer->undo.done.text;
}

void undo_add(editor &ed, const undo_place &at, line *lp, int offset, size_t removed,
              size_t inserted, line *end_line, int end_offset) {
    if (!at.recording || (removed == 0 && inserted == 0)) return;
    buffer *bp = ed.cur_buffer;
    undo_state &u = bp->undo;
    if (u.undone.size()) u.undone = undo_log{};
    if (u.saved_at > done_count(u)) u.saved_at = -1; // the saved text was undone and is lost now
    undo_bytes &text = u.done.text;
    undo_record *last = u.done.size() ? &u.done.records.back() : nullptr;
    if (at.continues && removed == 0) {
        last->inserted += inserted;
    } else if (at.continues && inserted == 0) {
        last->removed += removed; // its bytes follow the record's own
    } else if (inserted == 0 && at.before_start && last->inserted == 0 &&
               offset + static_cast<long>(removed) == last->offset &&
               !tail_has_newline(text, removed)) {
        // Deleting backwards on one line: the bytes go before the ones
        // already removed.
        std::string tail;
        text.take_back(removed + last->removed, tail);
        std::rotate(tail.begin(), tail.begin() + static_cast<long>(last->removed), tail.end());
        text.append(tail.data(), tail.size());
        last->removed += removed;
        last->offset = offset;
    } else {
        bool step_start = u.serial != ed.command_serial || !last;
        log_push(u.done, {static_cast<int>(at.line_delta), offset, inserted, step_start, removed});
        u.anchor = lp;
        u.anchor_offset = offset;
    }
    u.serial = ed.command_serial;
    u.merge_line = end_line;
    u.merge_offset = end_offset;
    // Beyond the limit the oldest steps go; the latest is always kept whole.
    bool trimmed = false;
    while (log_bytes(u.done) > ed.undo_limit && u.done.steps.size() > 1) {
        u.dropped += log_drop_oldest_step(u.done);
        trimmed = true;
    }
    if (trimmed)
        message(ed, "[Oldest changes dropped: undo keeps %D MB a buffer]",
                static_cast<long>(ed.undo_limit >> 20));
}

int undo_command(editor &ed, bool, int n) {
    buffer *bp = ed.cur_buffer;
    undo_state &u = bp->undo;
    if (bp->modes & MODE_VIEW) return rdonly_refusal(ed);
    if (n < 0) return redo_command(ed, true, -n);
    if (!u.anchor) undo_reset(bp);
    std::string put_back;
    for (int step = 0; step < n; step++) {
        if (u.done.size() == 0) {
            if (step > 0) break;
            message(ed,
                    u.dropped ? "[No more undo: older changes were dropped]" : "[Nothing to undo]");
            return STATUS_FAIL;
        }
        bool step_start;
        do {
            step_start = u.done.records.back().group_start;
            if (!reverse_record(ed, u.done, u.undone, put_back)) return give_up(ed, bp);
            // The anchor goes back to the line of the record now latest.
            u.anchor = walk_lines(bp, u.anchor, -u.undone.records.back().line_delta);
            u.anchor_offset = u.done.size() ? u.done.records.back().offset : 0;
        } while (!step_start && u.done.size() > 0);
    }
    u.serial = 0;
    u.merge_line = nullptr;
    update_changed(ed, bp);
    return STATUS_OK;
}

int redo_command(editor &ed, bool, int n) {
    buffer *bp = ed.cur_buffer;
    undo_state &u = bp->undo;
    if (bp->modes & MODE_VIEW) return rdonly_refusal(ed);
    if (n < 0) return undo_command(ed, true, -n);
    if (!u.anchor) undo_reset(bp);
    std::string put_back;
    for (int step = 0; step < n; step++) {
        if (u.undone.size() == 0) {
            if (step > 0) break;
            message(ed, "[Nothing to redo]");
            return STATUS_FAIL;
        }
        do {
            const undo_record &r = u.undone.records.back();
            u.anchor = walk_lines(bp, u.anchor, r.line_delta);
            u.anchor_offset = r.offset;
            if (!reverse_record(ed, u.undone, u.done, put_back)) return give_up(ed, bp);
        } while (u.undone.size() > 0 && !u.undone.records.back().group_start);
    }
    u.serial = 0;
    u.merge_line = nullptr;
    update_changed(ed, bp);
    return STATUS_OK;
}

} // namespace zelpa
