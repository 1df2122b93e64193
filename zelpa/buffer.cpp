// Buffer commands: select, cycle, delete, rename, and the buffer list shown
// in the internal buffer "[List]".
#include "zelpa.h"

#include <algorithm>

namespace zelpa {

namespace {

// Bit i of modes picks letters[i] and a clear bit gives '.', so modes with bits 0 and 2 set start
// "W.S" and have dots after that.
std::string mode_letters(unsigned modes) {
    static const char letters[] = "WCSEVO";
    std::string out;
    for (int i = 0; i < MODE_COUNT; i++)
        out += (modes & (1u << i)) ? letters[i] : '.';
    return out;
}

// Six columns, right-aligned; sizes past six digits are shown in K or M.
std::string size_field(long size) {
    // Each step divides the original size and truncates, and is tried only while the text is still
    // wider than six. For example, 1234567 becomes "1205K", and 2000000000 becomes "1953125K" and
    // then "1907M".
    std::string text = std::to_string(size);
    if (text.size() > 6) text = std::to_string(size / 1024) + "K";
    if (text.size() > 6) text = std::to_string(size / (1024 * 1024)) + "M";
    // Left padding right-aligns the text in six columns; text already six or more wide gets no
    // padding.
    return std::string(text.size() < 6 ? 6 - text.size() : 0, ' ') + text;
}

bool append_list_line(editor &ed, const std::string &text) {
    // Keeps at most 127 bytes without splitting a character, then links the text to the list
    // buffer's header line; a null result from line_link_text becomes false.
    std::string cut = text.substr(0, cut_to_characters(ed.utf8, text, 127));
    return line_link_text(ed, ed.list_buffer->header_line, cut.data(), cut.size()) != nullptr;
}

} // namespace

// Walks the circular line list from the line after the header back to the header. Each line counts
// its bytes plus one for the line end, so a buffer with one empty line has size 1.
long buffer_size(const buffer *bp) {
    long size = 0;
    for (const line *lp = bp->header_line->next(); lp != bp->header_line; lp = lp->next())
        size += lp->used() + 1L;
    return size;
}

int select_buffer(editor &ed, bool, int) {
    std::string name;
    int s = reply(ed, "Use buffer: ", name, BUFFER_NAME_MAX + 1);
    // A reply other than STATUS_OK, such as an abort, is passed on as the command's status.
    if (s != STATUS_OK) return s;
    buffer *bp = find_buffer(ed, name, true, 0);
    if (!bp) return STATUS_FAIL;
    return switch_buffer(ed, bp);
}

int next_buffer(editor &ed, bool, int) {
    buffer *bp = ed.cur_buffer;
    do {
        // Moves cyclically, wrapping from the last buffer to the head of buffer_list and skipping
        // invisible buffers. If every other buffer is invisible, the loop ends back at the current
        // buffer.
        bp = bp->next ? bp->next : ed.buffer_list;
    } while (bp != ed.cur_buffer && (bp->buffer_flags & BUFFER_INVISIBLE));
    return switch_buffer(ed, bp);
}

int delete_buffer(editor &ed, bool, int) {
    std::string name;
    int s = reply(ed, "Kill buffer: ", name, BUFFER_NAME_MAX + 1);
    if (s != STATUS_OK) return s;
    buffer *bp = find_buffer(ed, name, false, 0);
    // A name that matches no buffer is not an error.
    if (!bp) return STATUS_OK;
    return delete_buffer_record(ed, bp);
}

int name_buffer(editor &ed, bool, int) {
    std::string name;
    for (;;) {
        // Asks again while another buffer already has the name; the current buffer may keep its
        // own name.
        if (reply(ed, "Change buffer name to: ", name, BUFFER_NAME_MAX + 1) != STATUS_OK)
            return STATUS_FAIL;
        bool taken = false;
        for (buffer *bp = ed.buffer_list; bp; bp = bp->next)
            if (bp != ed.cur_buffer && bp->buffer_name == name) taken = true;
        if (!taken) break;
    }
    ed.cur_buffer->buffer_name = name;
    // Windows showing this buffer redraw their mode lines so the new name appears.
    mark_buffer_mode_lines(ed, ed.cur_buffer);
    erase_message(ed);
    return STATUS_OK;
}

int list_buffers(editor &ed, bool, int) {
    if (!ed.list_buffer) return STATUS_FAIL;
    ed.list_buffer->buffer_flags &= ~BUFFER_CHANGED;
    if (clear_buffer(ed, ed.list_buffer) != STATUS_OK) return STATUS_FAIL;
    ed.list_buffer->file_name.clear();
    // The third header line puts the global modes under the MODES column.
    if (!append_list_line(ed, "AC MODES    Size Buffer         File") ||
        !append_list_line(ed, "-- -----    ---- ------         ----") ||
        !append_list_line(ed, "   " + mode_letters(ed.global_modes) + "        Global Modes"))
        return STATUS_FAIL;
    for (buffer *bp = ed.buffer_list; bp; bp = bp->next) {
        if (bp->buffer_flags & BUFFER_INVISIBLE) continue;
        std::string text;
        // '@' marks an active buffer and '*' a changed one.
        text += bp->active ? '@' : ' ';
        text += (bp->buffer_flags & BUFFER_CHANGED) ? '*' : ' ';
        text += ' ' + mode_letters(bp->modes) + ' ' + size_field(buffer_size(bp)) + ' ' +
                bp->buffer_name;
        // The name starts after 17 columns: two flags, a space, six mode letters, a space, six
        // size digits and a space. Padding by display width starts the file at column 32, under
        // "File". For example, the name "main.c" ends at 23, so 9 spaces follow. A row already 32
        // wide gets the file name directly after it.
        if (!bp->file_name.empty()) {
            int width = text_width(ed.utf8, text);
            if (width < 32) text.append(static_cast<size_t>(32 - width), ' ');
            text += bp->file_name;
        }
        if (!append_list_line(ed, text)) return STATUS_FAIL;
    }
    // A list that no window shows gets a pop-up window.
    if (ed.list_buffer->window_count == 0) {
        window *wp = popup_window(ed);
        if (!wp) return STATUS_FAIL;
        show_buffer_in_window(ed, wp, ed.list_buffer);
    }
    // Each window on the list returns to its first line with no mark and is fully redrawn, mode
    // line included.
    for (window *wp = ed.window_list; wp; wp = wp->next) {
        if (wp->bufp != ed.list_buffer) continue;
        wp->top_line = wp->dot_line = ed.list_buffer->header_line->next();
        wp->dot_offset = 0;
        wp->mark_line = nullptr;
        wp->update_flags |= WINDOW_MODE | WINDOW_HARD;
    }
    return STATUS_OK;
}

} // namespace zelpa
