// Object formats as the archiver reads them (a.out, COFF for i386 and
// AMD64), and the symbol index of command s: the defined external symbols of
// every member, with the offset of the member that defines each.
#include "lumbo.h"

#include <cstring>

object_kind object_kind_of(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2) return OBJECT_NONE;
    if (bytes[0] == 0x07 && bytes[1] == 0x01) return OBJECT_AOUT;
    if ((bytes[0] == 0x4C && bytes[1] == 0x01) || (bytes[0] == 0x64 && bytes[1] == 0x86))
        return OBJECT_COFF;
    return OBJECT_NONE;
}

static uint32_t get_u16_le(std::span<const uint8_t> bytes, uint64_t at) {
    return bytes[at] | bytes[at + 1] << 8;
}

static uint32_t get_u32_le(std::span<const uint8_t> bytes, uint64_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

static void put_u32_be(std::string &out, uint32_t value) {
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

// The NUL-terminated string at `at`; false when it does not end inside the
// member.
static bool string_at(std::span<const uint8_t> bytes, uint64_t at, std::string &name) {
    if (at >= bytes.size()) return false;
    const void *end = std::memchr(bytes.data() + at, 0, bytes.size() - at);
    if (end == nullptr) return false;
    name.assign(reinterpret_cast<const char *>(bytes.data() + at),
                static_cast<const uint8_t *>(end) - (bytes.data() + at));
    return true;
}

// a.out symbol types of external symbols defined in text, data and bss.
static bool aout_type_is_defined_external(uint8_t type) {
    return type == 0x05 || type == 0x07 || type == 0x09;
}

static void collect_aout_symbols(std::span<const uint8_t> bytes, uint64_t member_offset,
                                 std::vector<index_entry> &entries) {
    constexpr uint64_t HEADER = 32, ENTRY = 12;
    if (bytes.size() < HEADER) return;
    uint64_t symbols = HEADER + get_u32_le(bytes, 4) + get_u32_le(bytes, 8) +
                       get_u32_le(bytes, 24) + get_u32_le(bytes, 28);
    uint64_t strings = symbols + get_u32_le(bytes, 16);
    for (uint64_t entry = symbols; entry < strings && entry + ENTRY <= bytes.size(); entry += ENTRY) {
        if (!aout_type_is_defined_external(bytes[entry + 4])) continue;
        index_entry found{{}, member_offset};
        if (string_at(bytes, strings + get_u32_le(bytes, entry), found.name))
            entries.push_back(std::move(found));
    }
}

static void collect_coff_symbols(std::span<const uint8_t> bytes, uint64_t member_offset,
                                 std::vector<index_entry> &entries) {
    constexpr uint64_t HEADER = 20, RECORD = 18;
    constexpr uint8_t STORAGE_CLASS_EXTERNAL = 2;
    if (bytes.size() < HEADER) return;
    uint64_t symbols = get_u32_le(bytes, 8);
    uint64_t count = get_u32_le(bytes, 12);
    uint64_t strings = symbols + RECORD * count;
    for (uint64_t i = 0; i < count;) {
        uint64_t record = symbols + RECORD * i;
        if (record + RECORD > bytes.size()) break;
        auto section = static_cast<int16_t>(get_u16_le(bytes, record + 12));
        uint8_t storage_class = bytes[record + 16];
        i += 1 + bytes[record + 17]; // auxiliary records are not symbols
        if (storage_class != STORAGE_CLASS_EXTERNAL || section == 0) continue;
        index_entry found{{}, member_offset};
        if (bytes[record] != 0) {
            const auto *name = reinterpret_cast<const char *>(bytes.data() + record);
            found.name.assign(name, strnlen(name, 8));
        } else if (!string_at(bytes, strings + get_u32_le(bytes, record + 4), found.name)) {
            continue;
        }
        entries.push_back(std::move(found));
    }
}

void collect_symbols(std::span<const uint8_t> bytes, uint64_t member_offset,
                     std::vector<index_entry> &entries) {
    switch (object_kind_of(bytes)) {
    case OBJECT_AOUT: collect_aout_symbols(bytes, member_offset, entries); break;
    case OBJECT_COFF: collect_coff_symbols(bytes, member_offset, entries); break;
    case OBJECT_NONE: break;
    }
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
        collect_symbols(contents, offset, entries);
        offset += HEADER_SIZE + m.size + (m.size & 1);
        plan.push_back({&m, {}, m.size});
    }

    std::string index;
    if (!index_member_build(entries, index))
        fail_error("%s is too large for a symbol index", ar.name.c_str());
    archive_rewrite(ar, index, plan, false);
}
