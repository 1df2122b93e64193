// The symbol index of command s: the symbols every object member defines for
// other objects, each with the offset of the member that defines it.
#include "lumbo.h"

static void put_u32_be(std::string &out, uint32_t value) {
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

bool index_member_build(std::vector<index_entry> &entries, std::string &bytes) {
    // T: per entry its offset (4 bytes), its name and the name's NUL.
    uint64_t names_and_offsets = 0;
    for (const index_entry &e : entries) names_and_offsets += 4 + e.name.size() + 1;
    uint64_t pad = names_and_offsets & 1;
    uint64_t data_size = 4 + names_and_offsets;
    // Members move back by the index: its header, its data and its pad byte.
    for (index_entry &e : entries) {
        e.member_offset += HEADER_SIZE + data_size + pad;
        if (e.member_offset > UINT32_MAX) return false;
    }

    char header[HEADER_SIZE];
    header_build(header, "/", static_cast<int64_t>(data_size));
    bytes.assign(header, HEADER_SIZE);
    bytes.reserve(HEADER_SIZE + data_size + pad);
    put_u32_be(bytes, static_cast<uint32_t>(entries.size()));
    for (const index_entry &e : entries) put_u32_be(bytes, static_cast<uint32_t>(e.member_offset));
    for (const index_entry &e : entries) bytes.append(e.name.c_str(), e.name.size() + 1);
    if (pad) bytes += '\0';
    return true;
}

void command_symbol_index(archive &ar) {
    std::vector<member> members;
    if (!archive_walk(ar, members)) {
        report_error("failed whilst reading '%s'", ar.name.c_str());
        return;
    }
    // First pass: each object member read whole, one at a time; offsets
    // count as if the archive had no index.
    std::vector<index_entry> entries;
    entries.reserve(64);
    std::vector<planned_member> plan;
    std::vector<uint8_t> contents;
    uint64_t offset = ARCHIVE_MAGIC_SIZE;
    for (const member &m : members) {
        if (member_is_index(m)) continue;
        // A member cut short fails before its claimed size is ever allocated.
        int64_t data = m.header_offset + HEADER_SIZE;
        bool read = member_is_whole(ar, m);
        if (read) {
            contents.resize(static_cast<size_t>(m.size));
            read = file_read_at(ar.fd, data, contents.data(), m.size) == m.size;
        }
        if (!read)
            fail_error("failed to read %ld bytes from %s", static_cast<long>(m.size + (m.size & 1)),
                       ar.name.c_str());
        if (const char *damage = collect_symbols(contents, offset, entries))
            report_warning("%s is not indexed: %s", member_key(m).c_str(), damage);
        offset += HEADER_SIZE + m.size + (m.size & 1);
        plan.push_back({&m, {}, m.size});
    }

    std::string index;
    if (!index_member_build(entries, index))
        fail_error("%s is too large for a symbol index", ar.name.c_str());
    archive_rewrite(ar, index, plan, false);
}
