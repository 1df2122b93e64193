// The a.out writer: header, text and data contents, text and data
// relocations, symbol table and string table of one relocatable i386
// object; also the byte-order helpers and the a.out pseudo-op list.
#include "as.h"

void put_byte(uint8_t *buffer, uint32_t value) {
    buffer[0] = uint8_t(value);
}

void put_u16(uint8_t *buffer, uint32_t value, int little_endian) {
    for (int i = 0; i < 2; ++i)
        buffer[little_endian ? i : 1 - i] = uint8_t(value >> (8 * i));
}

void put_u32(uint8_t *buffer, uint32_t value, int little_endian) {
    for (int i = 0; i < 4; ++i)
        buffer[little_endian ? i : 3 - i] = uint8_t(value >> (8 * i));
}

namespace {

constexpr uint32_t aout_magic = 0x00640107; // impure object (0407), machine i386 (100)
constexpr uint32_t header_size = 32;

constexpr pseudo_op aout_pseudo_ops[] = {
    {"bss", handle_bss, 0},
    {"def", ignore_rest_of_statement, 0},
    {"endef", ignore_rest_of_statement, 0},
    {"ident", ignore_rest_of_statement, 0},
    {"scl", ignore_rest_of_statement, 0},
    {"type", ignore_rest_of_statement, 0},
};

// a.out type of a section: 4 text, 6 data, 8 bss (2 absolute, 0 undefined).
uint32_t section_type(const section *sec, unsigned long source_line) {
    if (sec == text_section)
        return 4;
    if (sec == data_section)
        return 6;
    if (sec == bss_section)
        return 8;
    if (sec == absolute_section)
        return 2;
    if (sec == undefined_section)
        return 0;
    report_internal_error("src/a_out", source_line, "invalid section %s", sec->name.c_str());
}

bool write_contents(object_output &out, const section *sec, uint32_t *total, const char *failure) {
    *total = 0;
    for (const frag *f = sec->subsections ? sec->subsections->first_frag : nullptr; f; f = f->next) {
        if (f->fixed_size == 0)
            continue;
        if (!object_output_write(out, f->buf.data(), f->fixed_size, failure))
            return false;
        *total += f->fixed_size;
    }
    return true;
}

bool write_relocations(object_output &out, const section *sec, uint32_t section_start, uint32_t *count) {
    *count = 0;
    for (const fixup *fx = section_fixups(sec); fx; fx = fx->next) {
        if (fx->done)
            continue;
        const symbol *target = fx->add_symbol;
        uint32_t info;
        if (!target) {
            continue;
        } else if (symbol_is_section_symbol(target)) {
            const section *sec_target = target->section;
            if (sec_target != text_section && sec_target != data_section && sec_target != bss_section)
                report_internal_error("src/a_out", __LINE__, "invalid section %s", sec_target->name.c_str());
            info = section_type(sec_target, __LINE__);
        } else if (target->in_table) {
            info = uint32_t(target->output_index) | 1u << 27;
        } else {
            report_error_at(nullptr, 0, "relocation against an expression that is not a symbol");
            continue;
        }
        uint32_t length = 0;
        for (uint32_t size = fx->size; size > 1; size >>= 1)
            ++length;
        info |= (fx->pcrel ? 1u : 0u) << 24 | length << 25;
        uint8_t record[8];
        put_u32(record, fx->frag->address + fx->where - section_start, 1);
        put_u32(record + 4, info, 1);
        if (!object_output_write(out, record, sizeof record, "Error writing relocation!"))
            return false;
        ++*count;
    }
    return true;
}

} // namespace

const std::span<const pseudo_op> aout_pseudo_table = aout_pseudo_ops;

int aout_write_object() {
    object_output out;
    if (!object_output_open(out, "Failed to open '%s' as output file") ||
        !object_output_seek(out, header_size, "Failed whilst seeking past header"))
        return 1;
    uint32_t text_size, data_size, bss_size = section_size(bss_section);
    if (!write_contents(out, text_section, &text_size, "Failed whilst writing text!") ||
        !write_contents(out, data_section, &data_size, "Failed whilst writing data!"))
        return 1;

    int32_t index = 0;
    for (symbol *s = symbol_table_first; s; s = s->next)
        s->output_index = index++;

    uint32_t text_relocations, data_relocations;
    uint32_t data_start = data_section->subsections ? data_section->subsections->first_frag->address : 0;
    if (!write_relocations(out, text_section, 0, &text_relocations) ||
        !write_relocations(out, data_section, data_start, &data_relocations))
        return 1;

    uint32_t string_offset = 4, symbol_count = 0;
    for (symbol *s = symbol_table_first; s; s = s->next) {
        uint32_t type = section_type(s->section, __LINE__);
        if ((s->flags & SYMBOL_GLOBAL) || symbol_is_undefined(s))
            type |= 1;
        uint8_t record[12] = {};
        put_u32(record, string_offset, 1);
        put_byte(record + 4, type);
        put_u32(record + 8, symbol_resolve_value(s), 1);
        if (!object_output_write(out, record, sizeof record, "Error writing symbol table!"))
            return 1;
        string_offset += uint32_t(s->name.size()) + 1;
        ++symbol_count;
    }

    uint8_t size_word[4];
    put_u32(size_word, string_offset, 1);
    if (!object_output_write(out, size_word, 4, "Failed to write string table!"))
        return 1;
    for (symbol *s = symbol_table_first; s; s = s->next)
        if (!object_output_write(out, s->name.c_str(), s->name.size() + 1, "Failed to write string table!"))
            return 1;

    uint8_t header[header_size];
    const uint32_t fields[8] = {aout_magic,       text_size, data_size, bss_size, 12 * symbol_count, 0,
                                8 * text_relocations, 8 * data_relocations};
    for (int i = 0; i < 8; ++i)
        put_u32(header + 4 * i, fields[i], 1);
    if (!object_output_seek(out, 0, "Failed to write header!") ||
        !object_output_write(out, header, header_size, "Failed to write header!") ||
        !object_output_close(out, "Failed to close file!"))
        return 1;
    return 0;
}
