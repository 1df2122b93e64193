// Files and buffers: the line reader, the safe writer (new file beside the
// old one, then renamed over it), and the file commands.
#include "zelpa.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zelpa {

namespace {

// Loads files into buffers and saves buffers back to disk. The reader in the editor keeps one
// descriptor, one chunk buffer and a read position, so open_for_reading, read_line_at and
// close_file have to be called in that order. read_pieces drives read_line_at and counts line
// ends, so a buffer is marked CR LF only when every complete line had one, and write_lines puts
// them back on save. The commands prompt for a name and then call these loaders and writers, which
// update windows, marks, undo and the changed flag.
constexpr size_t READ_CHUNK = 1 << 18;
constexpr size_t WRITE_CHUNK = 1 << 20;

// The file a name refers to, following symbolic links, so that saving
// replaces the target and keeps the link.
std::string resolve_links(std::string path) {
    // Follows at most 40 links, so a loop of links stops at the last name reached. A name that is
    // not a link, or that cannot be examined, ends the walk at once.
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        // A link's st_size is its target's length, and 4096 bytes are tried when it reports zero.
        // readlink gets one byte less than the vector and adds no terminator, so the string is
        // built from exactly n bytes.
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
        ssize_t n = readlink(path.c_str(), target.data(), target.size() - 1);
        if (n < 0) break;
        std::string link(target.data(), static_cast<size_t>(n));
        if (link.empty()) break;
        if (link[0] == '/') {
            path = link;
        } else {
            size_t slash = path.rfind('/');
            // A relative target is taken against the link's own directory. For example, "a/f"
            // pointing at "g" gives "a/g", and a bare "f" pointing at "g" gives "g".
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
    }
    return path;
}

// Loops because write may take fewer bytes than asked. An interrupted call is retried, and any
// other error returns false with the rest unwritten.
bool write_all(int fd, const char *data, size_t n) {
    while (n > 0) {
        ssize_t done = ::write(fd, data, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

// Writes every line of the current buffer with its file's line end after each.
bool write_lines(const editor &ed, int fd, long &count) {
    std::string out;
    // Lines gather in one string that is flushed each time it reaches WRITE_CHUNK (1 MiB), so a
    // large buffer takes few write calls.
    out.reserve(WRITE_CHUNK + 4096);
    count = 0;
    // The line list is circular with header_line as its sentinel, so the walk starts after it and
    // stops on returning to it.
    const char *line_end = ed.cur_buffer->crlf ? "\r\n" : "\n";
    for (line *lp = ed.cur_buffer->header_line->next(); lp != ed.cur_buffer->header_line;
         lp = lp->next()) {
        out.append(lp->text(), static_cast<size_t>(lp->used()));
        out += line_end;
        count++;
        if (out.size() >= WRITE_CHUNK) {
            if (!write_all(fd, out.data(), out.size())) return false;
            out.clear();
        }
    }
    // Flushes the tail. An empty buffer writes zero bytes and gives an empty file.
    return write_all(fd, out.data(), out.size());
}

int reply_file_name(editor &ed, const char *prompt, std::string &name) {
    return reply(ed, prompt, name, FILE_NAME_MAX + 1);
}

bool ends_with(const std::string &s, const char *tail) {
    size_t n = std::strlen(tail);
    // A string shorter than tail never matches.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The line ends of the complete lines read from a file.
struct line_ends {
    long lines = 0; // lines ended by a line feed
    long crlf = 0;  // of those, the ones with a carriage return before it
    // A file with no line-feed-ended line is never treated as CR LF.
    bool all_crlf() const { return lines > 0 && crlf == lines; }
};

// Reads pieces until the end or an error, handing each to `store`.
template <typename Store>
int read_pieces(editor &ed, long &count, bool &long_lines, line_ends &ends, Store store) {
    std::string spill;
    count = 0;
    long_lines = false;
    for (;;) {
        const char *text;
        size_t n;
        // Passing LINE_MAX_BYTES + 1 lets each piece hold up to LINE_MAX_BYTES bytes.
        int r = read_line_at(ed, text, n, spill, static_cast<size_t>(LINE_MAX_BYTES) + 1);
        // A last line without a line end is kept: dropping it would lose it on the next save.
        bool keep = r == FILE_OK || r == FILE_LONG_LINE || (r == FILE_ERROR && n > 0);
        if (r == FILE_OK) {
            ends.lines++;
            if (n > 0 && text[n - 1] == '\r') ends.crlf++;
        }
        if (keep) {
            // A store failure turns the whole read into FILE_ERROR, and the lines stored so far
            // remain.
            if (!store(text, n)) return FILE_ERROR;
            count++;
        }
        // A long line comes back in pieces, each stored as its own line while the loop keeps
        // reading, so the line is wrapped rather than cut.
        if (r == FILE_LONG_LINE) long_lines = true;
        // Only FILE_EOF or FILE_ERROR ends the loop.
        if (r != FILE_OK && r != FILE_LONG_LINE) return r;
    }
}

// A file whose every line ends in CR LF is kept without the carriage
// returns (and written back with them); in any other file a carriage return
// is text like any byte, so that saving gives back the bytes that were read.
void drop_carriage_returns(line *first, const line *stop) {
    // Strips at most one trailing carriage return per line, over the range from first up to but
    // not including stop.
    for (line *lp = first; lp != stop; lp = lp->next())
        if (lp->used() > 0 && lp->text()[lp->used() - 1] == '\r') lp->set_used(lp->used() - 1);
}

} // namespace

int open_for_reading(editor &ed, const std::string &name) {
    // Any open failure, not only a missing file, is reported as FILE_NOT_FOUND.
    ed.reader.fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (ed.reader.fd < 0) return FILE_NOT_FOUND;
    // Setting pos and len to zero makes the first read_line_at fill the buffer.
    ed.reader.buf.resize(READ_CHUNK);
    ed.reader.pos = ed.reader.len = 0;
    return FILE_OK;
}

// Returns one line without its line feed. text points either into the reader's buffer, valid until
// the next call, or into spill when the line crossed a refill or was cut.
int read_line_at(editor &ed, const char *&text, size_t &count, std::string &spill, size_t size) {
    file_reader &r = ed.reader;
    spill.clear();
    text = spill.data();
    count = 0;
    size_t max_piece = size - 1;
    for (;;) {
        if (r.pos == r.len) {
            ssize_t n;
            // Retries a read interrupted by a signal.
            do
                n = ::read(r.fd, r.buf.data(), r.buf.size());
            while (n < 0 && errno == EINTR);
            // text and count are set before the checks, so on error or EOF the caller still sees
            // any partial line gathered in spill.
            text = spill.data();
            count = spill.size();
            if (n < 0) {
                message(ed, "File read error");
                return FILE_ERROR;
            }
            if (n == 0) {
                // Bytes after the last line feed at end of file give FILE_ERROR together with
                // those bytes.
                if (!spill.empty()) {
                    message(ed, "File has funny line at EOF");
                    return FILE_ERROR;
                }
                return FILE_EOF;
            }
            r.pos = 0;
            r.len = static_cast<size_t>(n);
        }
        const char *start = r.buf.data() + r.pos;
        const char *nl = static_cast<const char *>(std::memchr(start, '\n', r.len - r.pos));
        size_t avail = nl ? static_cast<size_t>(nl - start) : r.len - r.pos;
        size_t room = max_piece - spill.size();
        // For example, with max_piece 4 and "abcdefg\n", avail 7 >= room 4, so "abcd" returns as
        // FILE_LONG_LINE with pos left at 'e'. The next call returns "efg" as FILE_OK.
        if (avail >= room) {
            spill.append(start, room);
            r.pos += room;
            text = spill.data();
            count = spill.size();
            message(ed, "File has long line");
            return FILE_LONG_LINE;
        }
        // Fast path: no copy is made, and text points straight into the reader buffer.
        if (nl && spill.empty()) { // the whole line lies in the buffer
            text = start;
            count = avail;
            r.pos += avail + 1;
            return FILE_OK;
        }
        // A line split across buffer fills is gathered in spill, and reading goes on.
        spill.append(start, avail);
        r.pos += avail;
        if (nl) {
            r.pos++;
            text = spill.data();
            count = spill.size();
            return FILE_OK;
        }
    }
}

int read_line(editor &ed, std::string &out, size_t size) {
    const char *text;
    size_t count;
    std::string spill;
    int r = read_line_at(ed, text, count, spill, size);
    // Copies before the local spill goes out of scope, since text may point into it.
    out.assign(text, count);
    return r;
}

int close_file(editor &ed) {
    // With fd already -1 this only resets. shrink_to_fit gives back the READ_CHUNK buffer.
    if (ed.reader.fd >= 0) ::close(ed.reader.fd);
    ed.reader.fd = -1;
    ed.reader.buf.clear();
    ed.reader.buf.shrink_to_fit();
    return FILE_OK;
}

std::string derive_buffer_name(const std::string &file_name) {
    size_t slash = file_name.find_last_of('/');
    std::string base = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
    // A name ending in a slash has an empty base and falls back to the whole name, so "dir/" stays
    // "dir/". Then "x.c;3" becomes "x.c", and ";" alone becomes "unnamed".
    if (base.empty()) base = file_name;
    base = base.substr(0, base.find(';'));
    if (base.empty()) base = "unnamed";
    // Keeps the prefix length that cut_to_characters gives for BUFFER_NAME_MAX.
    return base.substr(0, cut_to_characters(true, base, BUFFER_NAME_MAX));
}

int read_file_into_buffer(editor &ed, const std::string &name) {
    buffer *bp = ed.cur_buffer;
    int s = clear_buffer(ed, bp);
    if (s != STATUS_OK) return s;
    bp->buffer_flags &= ~(BUFFER_INVISIBLE | BUFFER_CHANGED);
    // A ".c" or ".h" suffix turns MODE_CMODE on, and nothing here turns it off.
    if (name.size() >= 2 && (ends_with(name, ".c") || ends_with(name, ".h")))
        bp->modes |= MODE_CMODE;
    // Set even when the file is missing, so the new buffer saves under that name.
    bp->file_name = name;
    bp->crlf = false;
    int result;
    if (open_for_reading(ed, name) != FILE_OK) {
        message(ed, "[New file]");
        result = FILE_NOT_FOUND;
    } else {
        message(ed, "[Reading file]");
        long count;
        bool long_lines;
        line_ends ends;
        result = read_pieces(ed, count, long_lines, ends, [&ed, bp](const char *text, size_t n) {
            return line_read(ed, bp->header_line, text, n);
        });
        // Runs after the last piece whatever the result, and before the reader is closed.
        line_read_finish(ed, bp->header_line);
        close_file(ed);
        bp->crlf = ends.all_crlf();
        // Stripping waits until the whole file is read, because all_crlf needs every line.
        if (bp->crlf) drop_carriage_returns(bp->header_line->next(), bp->header_line);
        if (result == FILE_EOF) {
            if (count == 1)
                message(ed, "[Read 1 line]");
            else
                message(ed, "[Read %D lines]", count);
        }
        if (long_lines) message(ed, "[Read %D line(s), Long lines wrapped]", count);
    }
    // Every window on this buffer goes back to the first line with its mark cleared, since the old
    // lines are gone.
    for (window *wp = ed.window_list; wp; wp = wp->next) {
        if (wp->bufp != bp) continue;
        wp->top_line = wp->dot_line = bp->header_line->next();
        wp->dot_offset = 0;
        wp->mark_line = nullptr;
        wp->mark_offset = 0;
        wp->update_flags |= WINDOW_MODE | WINDOW_HARD;
    }
    // A missing file leaves an empty buffer named for it but still returns STATUS_FAIL.
    return (result == FILE_NOT_FOUND || result == FILE_ERROR) ? STATUS_FAIL : STATUS_OK;
}

int insert_file_at_dot(editor &ed, const std::string &name) {
    mark_changed(ed, WINDOW_HARD);
    ed.cur_buffer->buffer_flags &= ~BUFFER_INVISIBLE;
    if (open_for_reading(ed, name) != FILE_OK) {
        message(ed, "[No such file]");
        return STATUS_FAIL;
    }
    message(ed, "[Inserting file]");
    window *wp = ed.cur_window;
    // Lines are inserted before at. The mark is set on the line before it, so that after reading,
    // its next line is the first one inserted: with A then B at dot, reading X and Y leaves A, X,
    // Y, B with the mark moved to X.
    line *at = wp->dot_line;
    undo_place place = undo_locate(ed, at, 0);
    wp->dot_line = wp->dot_line->prev();
    wp->dot_offset = 0;
    wp->mark_line = wp->dot_line;
    wp->mark_offset = 0;
    long count;
    bool long_lines;
    line_ends ends;
    int result = read_pieces(ed, count, long_lines, ends, [&ed, at](const char *text, size_t n) {
        return line_read(ed, at, text, n);
    });
    // When line_read_finish returns a line, dot moves to the last inserted line.
    if (line *last = line_read_finish(ed, at)) wp->dot_line = last;
    close_file(ed);
    wp->mark_line = wp->mark_line->next();
    // A window whose top line was the insertion point shows the inserted
    // text from its start, as when a line is split there.
    for (window *w = ed.window_list; w; w = w->next)
        if (w->bufp == ed.cur_buffer && w->top_line == at) w->top_line = wp->mark_line;
    // The inserted lines take the line ends of the buffer's file.
    if (ends.all_crlf()) drop_carriage_returns(wp->mark_line, wp->dot_line->next());
    if (result == FILE_EOF) {
        if (count == 1)
            message(ed, "[Inserted 1 line]");
        else
            message(ed, "[Inserted %D lines]", count);
    }
    if (long_lines) message(ed, "[Inserted %D line(s), Long lines wrapped]", count);
    // Dot ends on at, offset 0, whether or not any line was inserted.
    wp->dot_line = wp->dot_line->next();
    wp->dot_offset = 0;
    wp->update_flags |= WINDOW_HARD;
    // The inserted lines, each with its line end, are one change.
    size_t inserted = 0;
    // Counts the inserted bytes, one line end per line. For example, "ab" and "" give (2+1)+(0+1)
    // = 4.
    for (line *lp = wp->mark_line; lp != at; lp = lp->next())
        inserted += static_cast<size_t>(lp->used()) + 1;
    undo_state &u = ed.cur_buffer->undo;
    // An undo anchor at the start of at moves to the first inserted line, which now begins at that
    // position.
    if (inserted && u.anchor == at && u.anchor_offset == 0) u.anchor = wp->mark_line;
    undo_add(ed, place, wp->mark_line, 0, 0, inserted, at, 0);
    // The buffer's own dot and mark follow the window's.
    ed.cur_buffer->dot_line = wp->dot_line;
    ed.cur_buffer->dot_offset = 0;
    ed.cur_buffer->mark_line = wp->mark_line;
    ed.cur_buffer->mark_offset = 0;
    return result == FILE_ERROR ? STATUS_FAIL : STATUS_OK;
}

int get_file(editor &ed, const std::string &name) {
    // Names are compared as plain strings, so two spellings of one path give two buffers.
    for (buffer *bp = ed.buffer_list; bp; bp = bp->next) {
        if ((bp->buffer_flags & BUFFER_INVISIBLE) || bp->file_name != name) continue;
        switch_buffer(ed, bp);
        ed.cur_window->top_line =
            line_backward(ed.cur_window->dot_line, bp, ed.cur_window->rows / 2);
        ed.cur_window->update_flags |= WINDOW_MODE | WINDOW_HARD;
        message(ed, "[Old buffer]");
        return STATUS_OK;
    }
    std::string buffer_name = derive_buffer_name(name);
    buffer *bp = nullptr;
    for (;;) {
        buffer *existing = nullptr;
        // The last buffer with the name wins. The loop prompts until the name is unused or the
        // user settles on the existing buffer.
        for (buffer *b = ed.buffer_list; b; b = b->next)
            if (b->buffer_name == buffer_name) existing = b;
        if (!existing) break;
        std::string answer;
        // A new name retries. Any status other than OK or ABORT reuses the existing buffer, whose
        // text is replaced by the file.
        int s = reply(ed, "Buffer name: ", answer, BUFFER_NAME_MAX + 1);
        if (s == STATUS_ABORT) return s;
        if (s == STATUS_OK) {
            buffer_name = answer;
            continue;
        }
        if (existing->buffer_flags & BUFFER_INVISIBLE) {
            message(ed, "Cannot select builtin buffer");
            return STATUS_FAIL;
        }
        bp = existing;
        break;
    }
    if (!bp) bp = find_buffer(ed, buffer_name, true, 0);
    if (!bp) {
        message(ed, "Cannot create buffer");
        return STATUS_FAIL;
    }
    show_buffer_in_window(ed, ed.cur_window, bp);
    // read_file_into_buffer works on ed.cur_buffer, so this assignment must come first.
    ed.cur_buffer = bp;
    bp->active = true;
    return read_file_into_buffer(ed, name);
}

int write_buffer(editor &ed, const std::string &name) {
    // Resolving links first lets the rename replace the target and leave the link in place.
    std::string target = resolve_links(name);
    struct stat st;
    bool exists = stat(target.c_str(), &st) == 0;
    long count = 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or pipe cannot be replaced; it is written in place.
        int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) {
            message(ed, "Cannot open file for writing");
            return STATUS_FAIL;
        }
        message(ed, "[Writing..]");
        bool ok = write_lines(ed, fd, count);
        // close runs even after a failed write so the descriptor is released, and a close error
        // also counts as a failure.
        ok = (::close(fd) == 0) && ok;
        if (!ok) {
            message(ed, "Write I/O error");
            return STATUS_FAIL;
        }
    } else {
        // Replacing needs only the directory's permission; a file the user may
        // not write is refused as opening it for writing would be.
        if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            message(ed, "Cannot open file for writing");
            return STATUS_FAIL;
        }
        size_t slash = target.rfind('/');
        std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        // The temporary name must fit where the file's own name fits.
        std::string temp = dir + "." + base.substr(0, 200) + ".zelpa-XXXXXX";
        // mkstemp fills in the XXXXXX in place and creates the file exclusively.
        int fd = mkstemp(temp.data());
        if (fd < 0) {
            message(ed, "Cannot open file for writing");
            return STATUS_FAIL;
        }
        mode_t mode;
        if (exists) {
            mode = st.st_mode & 07777;
            // Ownership is copied first. If that fails, the 07000 bits are dropped from the copied
            // mode.
            if (fchown(fd, st.st_uid, st.st_gid) != 0)
                mode &= 0777; // no set-id bits for another owner
        } else {
            // The umask can only be read by setting it, so it is restored at once. For example, a
            // mask of 022 gives 0644.
            mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        message(ed, "[Writing..]");
        bool ok = fchmod(fd, mode) == 0;
        ok = ok && write_lines(ed, fd, count);
        // fsync before rename makes the contents reach the disk before the name points at them.
        ok = ok && fsync(fd) == 0;
        ok = (::close(fd) == 0) && ok;
        // The temporary is in the target's directory, so the rename stays within one file system.
        ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
        if (!ok) {
            ::unlink(temp.c_str());
            message(ed, "Write I/O error");
            return STATUS_FAIL;
        }
    }
    if (count == 1)
        message(ed, "[Wrote 1 line]");
    else
        message(ed, "[Wrote %D lines]", count);
    return STATUS_OK;
}

int read_file_command(editor &ed, bool, int) {
    std::string name;
    int s = reply_file_name(ed, "Read file: ", name);
    if (s != STATUS_OK) return s;
    // Replaces the current buffer's text with the file.
    return read_file_into_buffer(ed, name);
}

int insert_file_command(editor &ed, bool, int) {
    if (ed.cur_buffer->modes & MODE_VIEW) return rdonly_refusal(ed);
    std::string name;
    int s = reply_file_name(ed, "Insert file: ", name);
    if (s != STATUS_OK) return s;
    return insert_file_at_dot(ed, name);
}

int find_file_command(editor &ed, bool, int) {
    std::string name;
    int s = reply_file_name(ed, "Find file: ", name);
    if (s != STATUS_OK) return s;
    return get_file(ed, name);
}

int view_file_command(editor &ed, bool, int) {
    std::string name;
    int s = reply_file_name(ed, "View file: ", name);
    if (s != STATUS_OK) return s;
    // View mode is set even when get_file returned an already open buffer.
    s = get_file(ed, name);
    if (s == STATUS_OK) {
        ed.cur_window->bufp->modes |= MODE_VIEW;
        mark_all_mode_lines(ed);
    }
    return s;
}

int write_file_command(editor &ed, bool, int) {
    std::string name;
    int s = reply_file_name(ed, "Write file: ", name);
    if (s != STATUS_OK) return s;
    s = write_buffer(ed, name);
    if (s == STATUS_OK) {
        // The name changes only after a successful write, so a failed write keeps the old name.
        ed.cur_buffer->file_name = name;
        ed.cur_buffer->buffer_flags &= ~BUFFER_CHANGED;
        undo_mark_saved(ed.cur_buffer);
        mark_buffer_mode_lines(ed, ed.cur_buffer);
    }
    return s;
}

int save_file_command(editor &ed, bool, int) {
    if (ed.cur_buffer->modes & MODE_VIEW) return rdonly_refusal(ed);
    // An unchanged buffer writes nothing and still succeeds.
    if (!(ed.cur_buffer->buffer_flags & BUFFER_CHANGED)) return STATUS_OK;
    if (ed.cur_buffer->file_name.empty()) {
        message(ed, "No file name");
        return STATUS_FAIL;
    }
    int s = write_buffer(ed, ed.cur_buffer->file_name);
    if (s == STATUS_OK) {
        ed.cur_buffer->buffer_flags &= ~BUFFER_CHANGED;
        undo_mark_saved(ed.cur_buffer);
        mark_buffer_mode_lines(ed, ed.cur_buffer);
    }
    return s;
}

int change_file_name(editor &ed, bool, int) {
    std::string name;
    int s = reply_file_name(ed, "Name: ", name);
    // Only an abort stops here. Any other status, a failed reply included, sets the name and
    // clears view mode.
    if (s == STATUS_ABORT) return s;
    ed.cur_buffer->file_name = name;
    mark_buffer_mode_lines(ed, ed.cur_buffer);
    ed.cur_buffer->modes &= ~MODE_VIEW;
    return STATUS_OK;
}

} // namespace zelpa
