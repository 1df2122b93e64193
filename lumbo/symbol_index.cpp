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

std::string index_for_plan(const archive &ar, const std::vector<planned_member> &plan,
                           uint64_t first_offset) {
    // Offsets count as if the archive had no index; the index member moves
    // them past itself.
    std::vector<index_entry> entries;
    entries.reserve(64);
    std::vector<uint8_t> contents;
    uint64_t offset = first_offset;
    for (const planned_member &p : plan) {
        planned_member_read(ar, p, contents);
        if (const char *damage = collect_symbols(contents, offset, entries))
            report_warning("%s is not indexed: %s", p.name.c_str(), damage);
        offset += HEADER_SIZE + p.size + (p.size & 1);
    }
    std::string index;
    if (!index_member_build(entries, index))
        fail_error("%s is too large for a symbol index", ar.name.c_str());
    return index;
}

void command_symbol_index(archive &ar) {
    std::vector<member> members;
    if (!archive_walk(ar, members)) {
        report_error("failed whilst reading '%s'", ar.name.c_str());
        return;
    }
    archive_rewrite(ar, plan_keeping(members), true, false);
}
