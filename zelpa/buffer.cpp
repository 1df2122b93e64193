// Buffer commands: select, cycle, delete, rename, and the buffer list shown
// in the internal buffer "[List]".
#include "zelpa.h"

#include <algorithm>

namespace zelpa {

namespace {

std::string mode_letters(unsigned modes) {
    static const char letters[] = "WCSEVO";
    std::string out;
    for (int i = 0; i < MODE_COUNT; i++) out += (modes & (1u << i)) ? letters[i] : '.';
    return out;
}

// Six columns, right-aligned; sizes past six digits are shown in K or M.
std::string size_field(long size) {
    std::string text = std::to_string(size);
    if (text.size() > 6) text = std::to_string(size / 1024) + "K";
    if (text.size() > 6) text = std::to_string(size / (1024 * 1024)) + "M";
    return std::string(text.size() < 6 ? 6 - text.size() : 0, ' ') + text;
}

bool append_list_line(const std::string &text) {
    std::string cut = text.substr(0, 127);
    return line_link_text(list_buffer->header_line, cut.data(), cut.size()) != nullptr;
}

} // namespace

long buffer_size(const buffer *bp) {
    long size = 0;
    for (const line *lp = bp->header_line->next; lp != bp->header_line; lp = lp->next) size += lp->used + 1L;
    return size;
}

int select_buffer(bool, int) {
    std::string name;
    int s = reply("Use buffer: ", name, BUFFER_NAME_MAX + 1);
    if (s != STATUS_OK) return s;
    buffer *bp = find_buffer(name, true, 0);
    if (!bp) return STATUS_FAIL;
    return switch_buffer(bp);
}

int next_buffer(bool, int) {
    buffer *bp = cur_buffer;
    do {
        bp = bp->next ? bp->next : buffer_list;
    } while (bp != cur_buffer && (bp->buffer_flags & BUFFER_INVISIBLE));
    return switch_buffer(bp);
}

int delete_buffer(bool, int) {
    std::string name;
    int s = reply("Kill buffer: ", name, BUFFER_NAME_MAX + 1);
    if (s != STATUS_OK) return s;
    buffer *bp = find_buffer(name, false, 0);
    if (!bp) return STATUS_OK;
    return delete_buffer_record(bp);
}

int name_buffer(bool, int) {
    std::string name;
    for (;;) {
        if (reply("Change buffer name to: ", name, BUFFER_NAME_MAX + 1) != STATUS_OK) return STATUS_FAIL;
        bool taken = false;
        for (buffer *bp = buffer_list; bp; bp = bp->next)
            if (bp != cur_buffer && bp->buffer_name == name) taken = true;
        if (!taken) break;
    }
    cur_buffer->buffer_name = name;
    mark_buffer_mode_lines(cur_buffer);
    erase_message();
    return STATUS_OK;
}

int list_buffers(bool, int) {
    if (!list_buffer) return STATUS_FAIL;
    list_buffer->buffer_flags &= ~BUFFER_CHANGED;
    if (clear_buffer(list_buffer) != STATUS_OK) return STATUS_FAIL;
    list_buffer->file_name.clear();
    if (!append_list_line("AC MODES    Size Buffer         File") ||
        !append_list_line("-- -----    ---- ------         ----") ||
        !append_list_line("   " + mode_letters(global_modes) + "        Global Modes"))
        return STATUS_FAIL;
    for (buffer *bp = buffer_list; bp; bp = bp->next) {
        if (bp->buffer_flags & BUFFER_INVISIBLE) continue;
        std::string text;
        text += bp->active ? '@' : ' ';
        text += (bp->buffer_flags & BUFFER_CHANGED) ? '*' : ' ';
        text += ' ' + mode_letters(bp->modes) + ' ' + size_field(buffer_size(bp)) + ' ' + bp->buffer_name;
        if (!bp->file_name.empty()) {
            text.resize(std::max<size_t>(text.size(), 32), ' ');
            text += bp->file_name;
        }
        if (!append_list_line(text)) return STATUS_FAIL;
    }
    if (list_buffer->window_count == 0) {
        window *wp = popup_window();
        if (!wp) return STATUS_FAIL;
        show_buffer_in_window(wp, list_buffer);
    }
    for (window *wp = window_list; wp; wp = wp->next) {
        if (wp->bufp != list_buffer) continue;
        wp->top_line = wp->dot_line = list_buffer->header_line->next;
        wp->dot_offset = 0;
        wp->mark_line = nullptr;
        wp->update_flags |= WINDOW_MODE | WINDOW_HARD;
    }
    return STATUS_OK;
}

} // namespace zelpa
