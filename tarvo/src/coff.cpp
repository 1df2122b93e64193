// The COFF format: one relocatable i386 (or AMD64) object in the PE/COFF
// object layout, its tables sized and then filled one at a time; and the
// COFF pseudo-ops `.section`, `.def`/`.scl`/`.type`/`.endef`, `.ident`,
// `.bss` and the ignored `.seh_` directives.
#include <algorithm>
#include <array>

#include "as.h"
#include "byte_order.h"

namespace tarvo {

namespace {

// Fixed record sizes of the object layout; every byte offset used by the writers below is a
// position inside one of these records.
constexpr uint32_t file_header_size = 20;
constexpr uint32_t section_header_size = 40;
constexpr uint32_t symbol_entry_size = 18;
constexpr uint32_t relocation_entry_size = 10;
// Compared with the section count in coff_write before anything is written.
constexpr uint32_t section_number_limit = 0x7fff;
constexpr uint16_t machine_i386 = 0x014c;
constexpr uint16_t machine_amd64 = 0x8664;
// Storage classes chosen by default_class and checked by handle_endef; values from .scl that are
// not among them are still written as given.
constexpr int32_t class_external = 2, class_static = 3, class_label = 6, class_file = 103;

// A `.def` description: what `.scl` and `.type` said about one symbol.
struct coff_symbol_data {
    int32_t section_number = 0; // 0: filled from the symbol's section
    // Stays 0 unless .type sets it, and goes into bytes 14 and 15 of the symbol's entry.
    int32_t type = 0;
    // 0 means ".scl was not given", and symbol_table then falls back to default_class.
    int32_t storage_class = 0;
};

// The records of the COFF pseudo-ops, kept for the writer.
struct coff_state {
    // A deque, so the address returned by emplace_back stays valid as later .def blocks add
    // entries; symbols keep raw pointers to these entries in writer_data.
    std::deque<coff_symbol_data> descriptions;
    // Non-null only between .def and .endef, and handle_def refuses to open a second block while
    // it is set.
    symbol *open_definition = nullptr; // symbol of the open .def, not yet on the list
};

// Creates the state lazily on the first COFF pseudo-op that needs it; the cast treats whatever
// format_state holds as a coff_state.
coff_state &coff_of(assembly &as) {
    if (!as.format_state)
        as.format_state = std::make_shared<coff_state>();
    return *static_cast<coff_state *>(as.format_state.get());
}

// Reads writer_data as a .def description; symbol_table treats a null result as "no .def given".
coff_symbol_data *description(const symbol *s) {
    return static_cast<coff_symbol_data *>(s->writer_data);
}

// Characteristics bits of the core's section flags, without the alignment.
uint32_t flag_characteristics(uint32_t flags) {
    // Each core flag adds its bits independently, and the alignment bits are added by
    // characteristics(). Two tests are inverted: a section without READONLY gets 0x80000000 and
    // one without NOREAD gets 0x40000000, so flags of 0 give 0xC0000000.
    uint32_t bits = 0;
    if (!(flags & SECTION_READONLY))
        bits |= 0x80000000;
    if (flags & SECTION_CODE)
        bits |= 0x20000020;
    if (flags & SECTION_DATA)
        bits |= 0x00000040;
    if (flags & SECTION_NOLOAD)
        bits |= 0x00000002;
    if (flags & SECTION_INFO)
        bits |= 0x00000200;
    if (flags & SECTION_EXCLUDE)
        bits |= 0x00000800;
    if (!(flags & SECTION_NOREAD))
        bits |= 0x40000000;
    if (flags & SECTION_SHARED)
        bits |= 0x10000000;
    // An allocated section that is not loaded (the 'b' attribute) gets a bit of its own.
    if ((flags & SECTION_ALLOC) && !(flags & SECTION_LOAD))
        bits |= 0x00000080;
    if (flags & SECTION_LINK_ONCE)
        bits |= 0x00001000;
    return bits;
}

// ----- pseudo-ops

void handle_coff_bss(assembly &as, char **cursor, int) {
    // With operands, .bss is handed to handle_comm with argument 1. A bare .bss switches to
    // subsection 0 of the bss section.
    if (!is_statement_end(uint8_t(**cursor))) {
        handle_comm(as, cursor, 1);
        return;
    }
    subsection_set(as, as.sections.bss_section, 0);
    require_statement_end(as, cursor);
}

void handle_coff_ident(assembly &as, char **cursor, int) {
    // The current section and subsection are saved so that the string goes into .comment and
    // output resumes where it was.
    section *saved_section = as.sections.current_section;
    int32_t saved_number = as.sections.current_subsection->number;
    // Flags are set only when .comment is created here, so a .comment declared earlier by .section
    // keeps its own flags.
    bool is_new = !section_find(as, ".comment");
    section *comment = section_get_or_create(as, ".comment");
    if (is_new)
        comment->flags = SECTION_NOREAD | SECTION_EXCLUDE | SECTION_INFO | SECTION_READONLY;
    subsection_set(as, comment, 0);
    emit_string(as, cursor, true);
    subsection_set(as, saved_section, saved_number);
}

// Section flags from an attribute string such as "dr" or "x2".
uint32_t attribute_flags(assembly &as, char **cursor, int32_t *align_power) {
    // load_removed makes 'n' stick: a later 'd', 'r' or 'x' does not add SECTION_LOAD back.
    // readonly_removed lets a 'w' before 'x' keep code writable, and a later 'r' clears it again.
    // Example: "dr" first sets DATA|LOAD and clears READONLY, then 'r' adds READONLY, giving
    // loaded read-only data.
    uint32_t flags = 0;
    bool load_removed = false, readonly_removed = false;
    scan_section_flags(cursor, [&](char c) {
        switch (c) {
        // 'a' is accepted and has no effect.
        case 'a':
            break;
        // Clears LOAD without setting load_removed, so a later 'd' brings LOAD back.
        case 'b':
            flags = (flags | SECTION_ALLOC) & ~uint32_t(SECTION_LOAD);
            break;
        case 'n':
            flags = (flags | SECTION_NOLOAD) & ~uint32_t(SECTION_LOAD);
            load_removed = true;
            break;
        case 'e':
            flags |= SECTION_EXCLUDE;
            break;
        case 'i':
            flags |= SECTION_INFO;
            break;
        // Shared implies data, so the case falls through to 'd'.
        case 's':
            flags |= SECTION_SHARED;
            [[fallthrough]];
        case 'd':
            flags |= SECTION_DATA;
            if (!load_removed)
                flags |= SECTION_LOAD;
            flags &= ~uint32_t(SECTION_READONLY);
            break;
        case 'w':
            flags &= ~uint32_t(SECTION_READONLY);
            readonly_removed = true;
            break;
        case 'r':
            readonly_removed = false;
            // A section already marked as code stays code. "xr" is therefore read-only code, while
            // "r" alone becomes read-only data.
            flags |= (flags & SECTION_CODE) ? SECTION_CODE : SECTION_DATA;
            if (!load_removed)
                flags |= SECTION_LOAD;
            flags |= SECTION_READONLY;
            break;
        case 'x':
            flags |= SECTION_CODE;
            if (!load_removed)
                flags |= SECTION_LOAD;
            if (!readonly_removed)
                flags |= SECTION_READONLY;
            break;
        case 'y':
            // Setting NOREAD removes the readable bit in flag_characteristics, and READONLY
            // removes the writable one.
            flags |= SECTION_READONLY | SECTION_NOREAD;
            break;
        default:
            // A digit is an alignment power of two, and the last digit wins: "x2" gives code
            // aligned to 4 bytes.
            if (c >= '0' && c <= '9')
                *align_power = c - '0';
            else
                report_warning(as, "unknown section attribute '%c'", c);
            break;
        }
    });
    return flags;
}

void handle_coff_section(assembly &as, char **cursor, int) {
    std::string name;
    if (!read_section_name(as, cursor, name))
        return;
    char *p = *cursor;
    // Checked before section_get_or_create, since after that call the section always exists.
    bool is_new = !section_find(as, name);
    section *sec = section_get_or_create(as, name);
    int32_t subsection_number = 0;
    bool attributes_given = false;
    uint32_t flags = 0;
    int32_t align_power = -1;
    p = skip_space(p);
    // The operand after the comma is either a quoted attribute string or an unquoted subsection
    // number, never both.
    if (*p == ',') {
        p = skip_space(p + 1);
        if (*p == '"') {
            attributes_given = true;
            flags = attribute_flags(as, &p, &align_power);
        } else {
            subsection_number = parse_absolute_expression(as, &p);
        }
    }
    // No attributes, or attributes that set no flag (such as "a" or a lone digit), mean loaded
    // data; ".section .foo" gets SECTION_DATA | SECTION_LOAD.
    if (flags == 0)
        flags = SECTION_DATA | SECTION_LOAD;
    // Flags apply only to a new section. An existing one keeps its flags and warns only when
    // attributes were written out and differ, so returning with a plain ".section .data" never
    // warns.
    if (is_new) {
        sec->flags = flags;
    } else if (attributes_given && flag_characteristics(sec->flags) != flag_characteristics(flags)) {
        // Flags that write the same characteristics (".section .text,\"x\"") are no change.
        report_warning(as, "Ignoring changed section attributes for %s", sec->name.c_str());
    }
    // Unlike the flags, the alignment is applied to existing sections as well.
    if (align_power >= 0)
        section_raise_align_power(sec, align_power);
    subsection_set(as, sec, subsection_number);
    *cursor = p;
    require_statement_end(as, cursor);
}

void handle_def(assembly &as, char **cursor, int) {
    coff_state &coff = coff_of(as);
    if (coff.open_definition) {
        report_warning(as, ".def pseudo-op used inside of .def/.endef, ignored");
        skip_to_statement_end(cursor);
        return;
    }
    std::string name;
    if (!read_symbol_name(as, cursor, name))
        return;
    // The symbol is created but left off the symbol list until .endef decides whether its name
    // already belongs to a symbol.
    coff.open_definition =
        symbol_create(as, name, as.sections.undefined_section, expr_constant(0), &as.sections.zero_address_frag);
    // The description is owned by the deque; the symbol only points at it.
    coff.open_definition->writer_data = &coff.descriptions.emplace_back();
    require_statement_end(as, cursor);
}

// The table passes 1 for .type and 0 for .scl, so one handler stores the absolute value in the
// matching field.
void handle_scl_type(assembly &as, char **cursor, int is_type) {
    coff_state &coff = coff_of(as);
    if (!coff.open_definition) {
        report_warning(as, is_type ? ".type pseudo-op used outside of .def/.endef, ignored"
                                   : ".scl pseudo-op used outside of .def/.endef, ignored");
        skip_to_statement_end(cursor);
        return;
    }
    int32_t value = parse_absolute_expression(as, cursor);
    if (is_type)
        description(coff.open_definition)->type = value;
    else
        description(coff.open_definition)->storage_class = value;
    require_statement_end(as, cursor);
}

void handle_endef(assembly &as, char **cursor, int) {
    coff_state &coff = coff_of(as);
    if (!coff.open_definition) {
        report_warning(as, ".endef pseudo-op used outside of .def/.endef, ignored");
        skip_to_statement_end(cursor);
        return;
    }
    coff_symbol_data *d = description(coff.open_definition);
    // A file-class entry gets section number -2, which symbol_table writes in place of the
    // symbol's own number. Any class other than external, static or file warns but is still kept.
    if (d->storage_class == class_file)
        d->section_number = -2;
    else if (d->storage_class < 2 || d->storage_class > 3)
        report_warning(as, "unexpected storage class %i", int(d->storage_class));
    // When the name is already known, the existing symbol takes the description and the symbol
    // made by .def is not appended. Otherwise that symbol joins the list carrying its description.
    if (symbol *existing = symbol_lookup(as, coff.open_definition->name))
        existing->writer_data = d;
    else
        symbol_append(as, coff.open_definition);
    // Clearing this closes the block, so the next .def may start.
    coff.open_definition = nullptr;
    require_statement_end(as, cursor);
}

constexpr pseudo_op coff_pseudo_ops[] = {
    {"bss", handle_coff_bss, 0},
    {"def", handle_def, 0},
    {"endef", handle_endef, 0},
    {"ident", handle_coff_ident, 0},
    {"scl", handle_scl_type, 0},
    {"section", handle_coff_section, 0},
    {"type", handle_scl_type, 1},
    {"seh_proc", ignore_rest_of_statement, 0},
    {"seh_endproc", ignore_rest_of_statement, 0},
    {"seh_pushframe", ignore_rest_of_statement, 0},
    {"seh_endprologue", ignore_rest_of_statement, 0},
    {"seh_setframe", ignore_rest_of_statement, 0},
    {"seh_stackalloc", ignore_rest_of_statement, 0},
    {"seh_pushreg", ignore_rest_of_statement, 0},
    {"seh_savereg", ignore_rest_of_statement, 0},
    {"seh_savexmm", ignore_rest_of_statement, 0},
};

// ----- writing

uint32_t characteristics(assembly &as, const section *sec) {
    // The alignment is stored as power + 1 in units of 0x100000: power 4 (16 bytes) gives 5 *
    // 0x100000 = 0x500000. A negative power adds no alignment bits, and powers above 9 are
    // reported.
    uint32_t bits = flag_characteristics(sec->flags);
    if (sec->align_power >= 0) {
        if (sec->align_power > 9)
            report_internal_error(as, "src/coff", __LINE__, "+++Unsupported section alignment power %i",
                                  int(sec->align_power));
        bits |= uint32_t(sec->align_power + 1) * 0x100000;
    }
    return bits;
}

// Selection value for the section's auxiliary entry. The flags are tested in this order, so when
// several are set the first match wins; 0 when none is set.
uint32_t link_once_selection(uint32_t flags) {
    if (flags & SECTION_LINK_ONE_ONLY)
        return 1;
    if (flags & SECTION_LINK_SAME_SIZE)
        return 3;
    if (flags & SECTION_LINK_SAME_CONTENTS)
        return 4;
    if (flags & SECTION_LINK_DISCARD)
        return 2;
    return 0;
}

// Fixups already resolved produce no relocation. Headers, auxiliary entries, the size bound and
// the relocation writer all use this same count, so they agree.
uint32_t relocation_count(const section *sec) {
    uint32_t count = 0;
    for (const fixup *fx = section_fixups(sec); fx; fx = fx->next)
        count += fx->done ? 0 : 1;
    return count;
}

// Only symbols passing all three tests get an auxiliary entry, which symbol_table writes directly
// after the symbol's own entry.
bool has_auxiliary_entry(const assembly &as, const symbol *s) {
    return symbol_is_section_symbol(s) && section_is_real(as, s->section) &&
           (s->section->flags & SECTION_LINK_ONCE);
}

// Globals and undefined symbols are external, section symbols are static, other local symbols in
// the text section are labels, and everything else is static.
int32_t default_class(const assembly &as, const symbol *s) {
    if (symbol_is_global(s) || symbol_is_undefined(as, s))
        return class_external;
    if (symbol_is_section_symbol(s))
        return class_static;
    if (s->section == as.sections.text_section)
        return class_label;
    return class_static;
}

uint16_t machine_of(const assembly &as) {
    // An object_code_size of 64 selects AMD64; any other value selects i386.
    return as.object_code_size == 64 ? machine_amd64 : machine_i386;
}

// The relocation type of a field; a size the machine's COFF has no
// relocation for is an error at the statement (type 0 is written, but the
// object is not kept).
uint16_t relocation_type(assembly &as, const fixup *fx) {
    bool amd64 = machine_of(as) == machine_amd64;
    // Default fields: 16-bit only on i386, 32-bit on both machines (chosen by pcrel), and 64-bit
    // only on AMD64 and only when not pc-relative. RVA fields must be 32-bit. Every other
    // combination reaches the report below.
    if (fx->reloc_type == RELOC_TYPE_DEFAULT) {
        if (!amd64 && fx->size == 2)
            return fx->pcrel ? 2 : 1;
        if (fx->size == 4)
            return amd64 ? (fx->pcrel ? 4 : 2) : (fx->pcrel ? 20 : 6);
        if (amd64 && fx->size == 8 && !fx->pcrel)
            return 1;
    } else if (fx->reloc_type == RELOC_TYPE_RVA) {
        if (fx->size == 4)
            return amd64 ? 3 : 7;
    } else {
        report_internal_error(as, "src/coff", __LINE__, "output_relocation invalid reloc_type");
    }
    report_relocation_unsupported(as, fx, amd64 ? "AMD64 COFF" : "i386 COFF");
    return 0;
}

// An 8-byte name field: the name itself, or a string-table reference.
void put_name(uint8_t *field, std::string_view name, uint32_t string_offset, bool section_header) {
    // A name of up to 8 bytes is stored in place. An 8-byte name has no terminating null, and
    // shorter ones rely on the caller having zeroed the field.
    if (name.size() <= 8) {
        std::copy_n(name.data(), name.size(), field);
        return;
    }
    // Section headers refer to the string table as "/" followed by the decimal offset, so offset 4
    // gives "/4", cut to 8 bytes. Symbol entries keep the first four bytes zero and put the offset
    // in the last four.
    if (section_header) {
        char reference[16];
        int length = std::snprintf(reference, sizeof reference, "/%lu", (unsigned long)string_offset);
        std::copy_n(reference, std::min(length, 8), field);
    } else {
        put_le32(field + 4, string_offset);
    }
}

// The string table: its size word, then every name too long for its field.
struct coff_strings {
    std::string text;
    uint32_t add(std::string_view name) {
        // Offsets count from the start of the table, including its 4-byte size word. Starting
        // empty, add("abcdefghij") returns 4 and the next add returns 15.
        uint32_t offset = 4 + uint32_t(text.size());
        text += name;
        text += '\0';
        return offset;
    }
};

// The object as the program writes it: the parts after the headers come
// first, each reporting a failed write in its own words, then the headers.
struct coff_image {
    object_image &image;
    // Bytes at the start of the image, kept zero until coff_write fills in the file and section
    // headers.
    uint32_t header_room;
    // Appends the bytes and records their offset, their length and the messages reported if that
    // write fails.
    void part(const uint8_t *bytes, size_t size, const char *failure, std::string argument = {}) {
        image.writes.push_back({uint32_t(image.bytes.size()), uint32_t(size), failure, std::move(argument),
                                "Failed to fseek"});
        image.bytes.insert(image.bytes.end(), bytes, bytes + size);
    }
};

// Section headers in section order, each section's contents written as
// its header is made; the relocation fields are filled later.
std::vector<std::array<uint8_t, section_header_size>> section_headers(assembly &as, coff_image &out,
                                                                       coff_strings &strings) {
    std::vector<std::array<uint8_t, section_header_size>> headers;
    for (section *sec = as.sections.first; sec; sec = sec->next) {
        std::array<uint8_t, section_header_size> h{};
        // Long names are added here first, so section names come before symbol names in the string
        // table.
        put_name(h.data(), sec->name, sec->name.size() > 8 ? strings.add(sec->name) : 0, true);
        uint32_t size = section_size(as, sec);
        // The bss section gets a size but no file pointer and no bytes, and an empty section keeps
        // pointer 0.
        put_le32(h.data() + 16, size);
        // Section contents follow the header room directly, in section order.
        if (sec != as.sections.bss_section && size > 0) {
            size_t start = out.image.bytes.size();
            put_le32(h.data() + 20, uint32_t(start));
            for (const frag *f = section_frags(sec); f; f = f->next)
                frag_append_contents(f, out.image.bytes);
            // One write record covers the whole section, not one per frag.
            out.image.writes.push_back({uint32_t(start), size, "Failed whilst writing section '%s'!", sec->name,
                                        "Failed to fseek"});
        }
        uint32_t bits = characteristics(as, sec);
        // Must agree with the extended first entry that relocations() writes for the same count.
        if (relocation_count(sec) > 0xffff)
            bits |= 0x01000000; // the relocation count is in the first relocation
        put_le32(h.data() + 36, bits);
        headers.push_back(h);
    }
    return headers;
}

// Section symbols first: each later one is moved to the front in turn, so
// they end up in reverse order ahead of the first symbol and the rest.
std::vector<symbol *> symbol_order(assembly &as) {
    // The first symbol always goes to rest, even when it is a section symbol. A list [f, .text, x,
    // .data] becomes [.data, .text, f, x].
    std::vector<symbol *> order, rest;
    for (symbol *s = as.symbols.first; s; s = s->next) {
        if (s != as.symbols.first && symbol_is_section_symbol(s))
            order.push_back(s);
        else
            rest.push_back(s);
    }
    std::reverse(order.begin(), order.end());
    order.insert(order.end(), rest.begin(), rest.end());
    return order;
}

// The symbol table with its auxiliary entries; returns the entry count.
uint32_t symbol_table(assembly &as, const std::vector<symbol *> &order, coff_image &out, coff_strings &strings) {
    uint32_t entry_count = 0;
    for (symbol *s : order) {
        // The index of the symbol's main entry, counting auxiliary entries. relocations() reads
        // it, so this must run first.
        s->output_index = int32_t(entry_count);
        uint8_t entry[symbol_entry_size] = {};
        put_name(entry, s->name, s->name.size() > 8 ? strings.add(s->name) : 0, false);
        // An undefined symbol with a value is a common; an alias of an
        // undefined symbol (".set a, ext + 4") must not read as one.
        uint32_t value = symbol_resolve_value(as, s);
        if (symbol_is_undefined(as, s) && s->value.kind != EXPR_CONSTANT)
            value = 0;
        put_le32(entry + 8, value);
        // Absolute symbols are -1: with 0 and a value they would read as commons.
        int32_t section_number = section_is_real(as, s->section)               ? s->section->index
                                 : s->section == as.sections.absolute_section ? -1
                                                                               : 0;
        int32_t type = 0, storage_class = default_class(as, s);
        // A .def overrides the defaults. Its section number is used only when non-zero (file
        // symbols give -2), undefined symbols are forced external, a static class on a global
        // becomes external, and class 0 falls back to default_class.
        if (const coff_symbol_data *d = description(s)) {
            type = d->type;
            if (d->section_number)
                section_number = d->section_number;
            storage_class = d->storage_class;
            if (symbol_is_undefined(as, s))
                storage_class = class_external;
            else if (storage_class == class_static && symbol_is_global(s))
                storage_class = class_external;
            else if (storage_class == 0)
                storage_class = default_class(as, s);
        }
        bool auxiliary = has_auxiliary_entry(as, s);
        // Negative numbers truncate into the 16-bit field: -1 is written as 0xFFFF and -2 as
        // 0xFFFE.
        put_le16(entry + 12, uint32_t(section_number));
        put_le16(entry + 14, uint32_t(type));
        entry[16] = uint8_t(storage_class);
        // The number of auxiliary entries that follow, which is 0 or 1.
        entry[17] = auxiliary ? 1 : 0;
        out.part(entry, sizeof entry, "Error writing symbol table!");
        ++entry_count;
        if (auxiliary) {
            const section *sec = s->section;
            uint8_t aux[symbol_entry_size] = {};
            // The auxiliary entry holds the section length, a relocation count capped at 0xFFFF,
            // and the selection at byte 14.
            put_le32(aux, section_size(as, sec));
            put_le16(aux + 4, std::min<uint32_t>(relocation_count(sec), 0xffff));
            aux[14] = uint8_t(link_once_selection(sec->flags));
            out.part(aux, sizeof aux, "Error writing symbol table!");
            ++entry_count;
        }
    }
    return entry_count;
}

// The relocations of every section, after the string table; each section's
// header gets their place and count.
void relocations(assembly &as, coff_image &out, std::vector<std::array<uint8_t, section_header_size>> &headers) {
    size_t header_index = 0;
    for (section *sec = as.sections.first; sec; sec = sec->next, ++header_index) {
        uint32_t count = relocation_count(sec);
        // Taken before any entry is written, so with an extended count the position points at that
        // first entry.
        uint32_t position = uint32_t(out.image.bytes.size());
        // More than the header's 16-bit count can hold: the count is 0xFFFF
        // and a first entry holds the real number of entries, itself included.
        bool extended = count > 0xffff;
        if (extended) {
            uint8_t entry[relocation_entry_size] = {};
            // 70000 relocations give a first entry holding 70001, and the header count becomes
            // 0xFFFF.
            put_le32(entry, count + 1);
            out.part(entry, sizeof entry, "Failed to write relocation!");
        }
        for (const fixup *fx = section_fixups(sec); fx; fx = fx->next) {
            if (fx->done)
                continue;
            const symbol *target = fx->add_symbol;
            if (!target)
                report_internal_error(as, "src/coff", __LINE__, "+++output relocation fixup->add_symbol is NULL");
            uint32_t index = uint32_t(target->output_index);
            // Targets other than section symbols of sections that are not real must be in the
            // table; otherwise the error is reported at the fixup's statement, and the entry is
            // still written.
            if (symbol_is_section_symbol(target) && !section_is_real(as, target->section))
                index = 0xffffffff;
            else if (!target->in_table)
                report_error_in(as, fx->place, "relocation against an expression that is not a symbol");
            uint8_t entry[relocation_entry_size];
            // The field's address is the frag's address plus the field's offset inside the frag.
            put_le32(entry, fx->frag->address + fx->where);
            put_le32(entry + 4, index);
            put_le16(entry + 8, relocation_type(as, fx));
            out.part(entry, sizeof entry, "Failed to write relocation!");
        }
        // A section without relocations keeps pointer and count 0 in its header.
        if (count) {
            put_le32(headers[header_index].data() + 24, position);
            put_le16(headers[header_index].data() + 32, extended ? 0xffff : count);
        }
    }
}

// At least the size of the object, so that its bytes are allocated once:
// a section of a large fill is not copied again as the tables follow it.
size_t image_size_bound(const assembly &as, const std::vector<symbol *> &order, uint32_t header_room) {
    // An overestimate: 4 covers the string table's size word. Each section adds its contents, one
    // extra relocation for a possible extended entry, and its name plus null; each symbol adds
    // room for an auxiliary entry and its name plus null.
    size_t size = header_room + 4;
    for (const section *sec = as.sections.first; sec; sec = sec->next) {
        if (sec != as.sections.bss_section)
            size += section_size(as, sec);
        size += relocation_entry_size * (size_t(relocation_count(sec)) + 1);
        size += sec->name.size() + 1;
    }
    for (const symbol *s : order)
        size += 2 * symbol_entry_size + s->name.size() + 1;
    return size;
}

void coff_write(assembly &as) {
    // Steps in file order: section contents, symbol table, string table, relocations, and last the
    // headers, whose pointers are known only once everything after them is placed.
    std::vector<symbol *> order = symbol_order(as);
    uint32_t section_count = uint32_t(sections_number(as, 1) - 1);
    // Symbols hold their section's number in a signed 16-bit field.
    if (section_count > section_number_limit) {
        report_error_at(as, nullptr, 0, "too many sections for a COFF object (%lu, at most %lu)",
                        (unsigned long)section_count, (unsigned long)section_number_limit);
        return;
    }

    // Three sections give a header room of 20 + 40 * 3 = 140 bytes.
    coff_image out{as.object, file_header_size + section_header_size * section_count};
    out.image.bytes.reserve(image_size_bound(as, order, out.header_room));
    // The room is zeroed and left so; the headers are copied into it at the end.
    out.image.bytes.assign(out.header_room, 0);
    coff_strings strings;
    std::vector<std::array<uint8_t, section_header_size>> headers = section_headers(as, out, strings);
    // The symbol table starts right after the last section's contents.
    const uint32_t symbol_table_offset = uint32_t(out.image.bytes.size());
    uint32_t entry_count = symbol_table(as, order, out, strings);
    uint8_t size_word[4];
    // The size word counts itself, so an empty string table is written as 4.
    put_le32(size_word, 4 + uint32_t(strings.text.size()));
    out.part(size_word, 4, "Failed to write string table!");
    out.part(reinterpret_cast<const uint8_t *>(strings.text.data()), strings.text.size(),
             "Failed to write string table!");
    relocations(as, out, headers);

    // The pointer is taken only after every append, so it addresses the final buffer.
    uint8_t *header = out.image.bytes.data();
    uint16_t machine = machine_of(as);
    // Header bytes not written here stay zero from the assign above.
    put_le16(header, machine);
    put_le16(header + 2, section_count);
    put_le32(header + 8, symbol_table_offset);
    put_le32(header + 12, entry_count);
    // The header's flag word differs by machine.
    put_le16(header + 18, machine == machine_amd64 ? 0x0004 : 0x0104);
    // Header write records come after the records for the parts, although their bytes sit at the
    // front of the image.
    out.image.writes.push_back({0, file_header_size, "Failed to write header!", {}, "Failed to write header!"});
    for (size_t k = 0; k < headers.size(); ++k) {
        uint32_t at = file_header_size + section_header_size * uint32_t(k);
        std::copy(headers[k].begin(), headers[k].end(), out.image.bytes.begin() + at);
        out.image.writes.push_back({at, section_header_size, "Failed to write section header!", {}, nullptr});
    }
    out.image.made = true;
}

} // namespace

// Ties the pseudo-op table and coff_write into the core; the other fields are settings the core
// reads for this format.
const object_format coff_format = {
    .name = "coff",
    .pseudo_ops = coff_pseudo_ops,
    .write = coff_write,
    .pcrel_addend = PCREL_FROM_FIELD_END,
    .relocation_addends = false,
    .one_address_space = false,
    .common_alignment = false,
    .frames = true,
    .link_once = true,
    .byte_pcrel_relocations = false,
    .global_relocations = false,
    .relocation_operators = {},
    .open_failure = "Failed to open '%s' as output file",
    .close_failure = "Failed to close file!",
    .for_64bit_code = nullptr,
};

} // namespace tarvo
