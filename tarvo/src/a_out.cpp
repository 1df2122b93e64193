// The a.out format: one relocatable i386 object of header, text and data
// contents, text and data relocations, symbol table and string table, each
// sized and then filled by its own piece; and the a.out pseudo-op list.
#include "as.h"
#include "byte_order.h"

namespace tarvo {

namespace {

constexpr uint32_t aout_magic = 0x00640107; // impure object (0407), machine i386 (100)
// Eight little-endian 32-bit words, filled at the end of aout_write.
constexpr uint32_t header_size = 32;
// A relocation: the field's address in its section, then an info word holding an index or section
// type plus flag bits.
constexpr uint32_t relocation_size = 8;
// A symbol: its offset in the string table, a type byte followed by three zero bytes left by the
// resize, then its value.
constexpr uint32_t symbol_size = 12;

// Registered after the back end's pseudo-ops, so a name the back end already has keeps its own
// handler; .bss switches sections, and the others are read with their operands skipped.
constexpr pseudo_op aout_pseudo_ops[] = {
    {"bss", handle_bss, 0},
    {"def", ignore_rest_of_statement, 0},
    {"endef", ignore_rest_of_statement, 0},
    {"ident", ignore_rest_of_statement, 0},
    {"scl", ignore_rest_of_statement, 0},
    {"type", ignore_rest_of_statement, 0},
};

// a.out type of a section: 4 text, 6 data, 8 bss (2 absolute, 0 undefined).
uint32_t section_type(assembly &as, const section *sec, unsigned long source_line) {
    const section_state &s = as.sections;
    if (sec == s.text_section)
        return 4;
    if (sec == s.data_section)
        return 6;
    if (sec == s.bss_section)
        return 8;
    if (sec == s.absolute_section)
        return 2;
    if (sec == s.undefined_section)
        return 0;
    // Any other section ends the run here; report_internal_error does not return, so no value
    // follows.
    report_internal_error(as, "src/a_out", source_line, "invalid section %s", sec->name.c_str());
}


// The relocation records of a section, its addresses counted from `section_start`.
std::vector<uint8_t> relocations(assembly &as, const section *sec, uint32_t section_start) {
    std::vector<uint8_t> out;
    for (const fixup *fx = section_fixups(sec); fx; fx = fx->next) {
        // A fix-up resolved at layout needs no record, and neither does one without a symbol to
        // add.
        if (fx->done)
            continue;
        const symbol *target = fx->add_symbol;
        uint32_t info;
        if (!target) {
            continue;
        } else if (symbol_is_section_symbol(target)) {
            const section *sec_target = target->section;
            const section_state &s = as.sections;
            if (sec_target != s.text_section && sec_target != s.data_section && sec_target != s.bss_section)
                report_internal_error(as, "src/a_out", __LINE__, "invalid section %s", sec_target->name.c_str());
            info = section_type(as, sec_target, __LINE__);
        } else if (target->in_table) {
            // Against a symbol of the table the low bits hold its output_index, which aout_write
            // gave in table order, and bit 27 marks it external.
            info = uint32_t(target->output_index) | 1u << 27;
        } else {
            report_error_in(as, fx->place, "relocation against an expression that is not a symbol");
            continue;
        }
        if (fx->size != 1 && fx->size != 2 && fx->size != 4)
            report_relocation_unsupported(as, fx, "a.out");
        // The length is log2 of the size: 1 gives 0, 2 gives 1, 4 gives 2.
        uint32_t length = 0;
        for (uint32_t size = fx->size; size > 1; size >>= 1)
            ++length;
        // Bit 24 marks a pc-relative field and bits 25-26 hold the length; a 4-byte pc-relative
        // field against symbol 3 gets 3 | 1<<24 | 2<<25 | 1<<27 = 0x0D000003.
        info |= (fx->pcrel ? 1u : 0u) << 24 | length << 25;
        size_t at = out.size();
        out.resize(at + relocation_size);
        // Addresses count from the section's start; data frags carry addresses after the text in
        // the one address space, so data_start is subtracted.
        put_le32(&out[at], fx->frag->address + fx->where - section_start);
        put_le32(&out[at + 4], info);
    }
    return out;
}

// The symbol table, and the string table that follows it (its size first).
void symbol_and_string_tables(assembly &as, std::vector<uint8_t> &symbols, std::vector<uint8_t> &strings) {
    // Names start after the table's 4-byte size word: names a and bc get offsets 4 and 6, and the
    // size written at the end is 9.
    uint32_t string_offset = 4;
    for (symbol *s = as.symbols.first; s; s = s->next) {
        uint32_t type = section_type(as, s->section, __LINE__);
        // Global and undefined symbols get bit 0, the external bit, on top of their section type.
        if ((s->flags & SYMBOL_GLOBAL) || symbol_is_undefined(as, s))
            type |= 1;
        size_t at = symbols.size();
        symbols.resize(at + symbol_size);
        put_le32(&symbols[at], string_offset);
        symbols[at + 4] = uint8_t(type);
        put_le32(&symbols[at + 8], symbol_resolve_value(as, s));
        string_offset += uint32_t(s->name.size()) + 1;
    }
    strings.resize(4);
    put_le32(strings.data(), string_offset);
    for (symbol *s = as.symbols.first; s; s = s->next)
        strings.insert(strings.end(), s->name.data(), s->name.data() + s->name.size() + 1);
}

void aout_write(assembly &as) {
    const section_state &s = as.sections;
    int32_t index = 0;
    // Indexes follow the symbol table's order, so they match the positions of the symbol records;
    // they must be set before relocations() reads them.
    for (symbol *sym = as.symbols.first; sym; sym = sym->next)
        sym->output_index = index++;
    frag *data_frags = section_frags(s.data_section);
    // Data relocation addresses are measured from the first data frag; a data section without
    // frags starts at 0.
    uint32_t data_start = data_frags ? data_frags->address : 0;
    std::vector<uint8_t> text_relocations = relocations(as, s.text_section, 0);
    std::vector<uint8_t> data_relocations = relocations(as, s.data_section, data_start);
    std::vector<uint8_t> symbols, strings;
    symbol_and_string_tables(as, symbols, strings);

    // The program writes the parts after the header first and comes back
    // for the header: each part reports a failed write in its own words.
    object_image &image = as.object;
    uint32_t text_size = section_size(as, s.text_section), data_size = section_size(as, s.data_section);
    image.bytes.reserve(size_t(header_size) + text_size + data_size + text_relocations.size() +
                        data_relocations.size() + symbols.size() + strings.size());
    // The header is a zeroed placeholder, filled once every size is known.
    image.bytes.assign(header_size, 0);
    // Records one write of everything appended since `start`; these parts lie after the header, so
    // a failed seek names the header.
    auto part = [&](size_t start, const char *failure) {
        image.writes.push_back({uint32_t(start), uint32_t(image.bytes.size() - start), failure, {},
                                "Failed whilst seeking past header"});
    };
    auto contents = [&](const section *sec, const char *failure) {
        size_t start = image.bytes.size();
        for (const frag *f = section_frags(sec); f; f = f->next)
            frag_append_contents(f, image.bytes);
        part(start, failure);
    };
    auto table = [&](const std::vector<uint8_t> &bytes, const char *failure) {
        size_t start = image.bytes.size();
        image.bytes.insert(image.bytes.end(), bytes.begin(), bytes.end());
        part(start, failure);
    };
    // The parts follow the header in this order, and the header's sizes describe them.
    contents(s.text_section, "Failed whilst writing text!");
    contents(s.data_section, "Failed whilst writing data!");
    table(text_relocations, "Error writing relocation!");
    table(data_relocations, "Error writing relocation!");
    table(symbols, "Error writing symbol table!");
    table(strings, "Failed to write string table!");
    // Magic; text, data and bss sizes; symbol table bytes; an entry point of 0; text and data
    // relocation bytes.
    const uint32_t fields[8] = {aout_magic,
                                text_size,
                                data_size,
                                section_size(as, s.bss_section),
                                uint32_t(symbols.size()),
                                0,
                                uint32_t(text_relocations.size()),
                                uint32_t(data_relocations.size())};
    for (int i = 0; i < 8; ++i)
        put_le32(image.bytes.data() + 4 * i, fields[i]);
    // The header's write comes last in `writes`, at offset 0.
    image.writes.push_back({0, header_size, "Failed to write header!", {}, "Failed to write header!"});
    image.made = true;
}

} // namespace

// Addends stay in the fields, pc-relative ones measured from the object's start; with no
// relocation operators @ belongs to names, and since there is no 64-bit variant this format also
// serves runs that start in 64-bit code.
const object_format aout_format = {
    .name = "a.out",
    .pseudo_ops = aout_pseudo_ops,
    .write = aout_write,
    .pcrel_addend = PCREL_FROM_OBJECT_START,
    .relocation_addends = false,
    .one_address_space = true,
    .common_alignment = false,
    .frames = false,
    .link_once = false,
    .byte_pcrel_relocations = true,
    .global_relocations = false,
    .relocation_operators = {},
    .open_failure = "Failed to open '%s' as output file",
    .close_failure = "Failed to close file!",
    .for_64bit_code = nullptr,
};

} // namespace tarvo
