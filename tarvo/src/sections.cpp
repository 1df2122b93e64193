// Sections, subsections and frags: the standard and pseudo sections, the
// current position, the operations that append bytes and variable parts,
// chaining of subsections before layout, `.text`, `.data`, `.bss`, and the
// name and flags operands that the formats' `.section` share.
#include <algorithm>
#include <iterator>

#include "as.h"

namespace tarvo {

namespace {

// Bytes all frags may hold together: far beyond any object of this 32-bit
// target, and low enough that no size wraps around 32 bits and that many
// large reservations, each within its own limit, cannot exhaust memory.
constexpr uint64_t frag_bytes_limit = uint64_t(1) << 30;

// Fills up to this size are stored as bytes; larger ones are only counted.
constexpr uint32_t stored_fill_limit = 64;

frag *frag_new(assembly &as, section *owner) {
    frag &f = as.sections.frags.emplace_back();
    f.owner = owner;
    return &f;
}

} // namespace

// Pseudo sections get section symbols that are never passed to symbol_append, so symbol_lookup
// cannot find them by name. .text, .data and .bss are created in that order, so they come first in
// the section list and in sections_number. Ending on subsection 0 of .text gives the first
// statement a current frag to append to.
void sections_init(assembly &as) {
    section_state &s = as.sections;
    for (section &pseudo : s.pseudo) {
        pseudo.symbol = symbol_create(as, pseudo.name, &pseudo, expr_constant(0), &s.zero_address_frag);
        pseudo.symbol->flags = SYMBOL_SECTION;
    }
    s.text_section = section_get_or_create(as, ".text");
    s.text_section->flags = SECTION_ALLOC | SECTION_LOAD | SECTION_READONLY | SECTION_CODE;
    s.data_section = section_get_or_create(as, ".data");
    s.data_section->flags = SECTION_ALLOC | SECTION_LOAD | SECTION_DATA;
    s.bss_section = section_get_or_create(as, ".bss");
    s.bss_section->flags = SECTION_ALLOC;
    subsection_set(as, s.text_section, 0);
}

// Pseudo sections live in one array, so a pointer inside its bounds marks one; a null pointer
// counts as not real.
bool section_is_real(const assembly &as, const section *sec) {
    const section *pseudo = as.sections.pseudo;
    return sec && (sec < pseudo || sec >= pseudo + std::size(as.sections.pseudo));
}

section *section_find(assembly &as, std::string_view name) {
    auto found = as.sections.index.find(name);
    return found == as.sections.index.end() ? nullptr : found->second;
}

// An existing section is returned unchanged, flags included. A new one is linked at the end of the
// section list, which fixes its place in sections_number, and its symbol enters the symbol table.
// The index key views sec.name, so it stays valid only while the section keeps its address.
section *section_get_or_create(assembly &as, std::string_view name) {
    if (section *sec = section_find(as, name))
        return sec;
    section_state &s = as.sections;
    section &sec = s.all.emplace_back();
    sec.name.assign(name);
    sec.symbol = symbol_create(as, name, &sec, expr_constant(0), &s.zero_address_frag);
    sec.symbol->flags = SYMBOL_SECTION;
    symbol_append(as, sec.symbol);
    s.index.emplace(std::string_view(sec.name), &sec);
    if (s.last)
        s.last->next = &sec;
    else
        s.first = &sec;
    s.last = &sec;
    return &sec;
}

void subsection_set(assembly &as, section *sec, int32_t number) {
    section_state &s = as.sections;
    // After subsections_chain each section's index holds only number 0, so any other number is an
    // internal error.
    if (s.subsections_chained && number != 0)
        report_internal_error(as, "src/sections", __LINE__,
                              "frags have been already chained, switching to subsection %li is invalid", long(number));
    std::map<int32_t, subsection *> &numbers = s.subsection_index[sec];
    // lower_bound gives either the existing subsection or the first higher-numbered one, which
    // keeps each section's subsection list sorted by number. Example: with 0 and 5 present, asking
    // for 3 finds 5 and links after 0, giving 0, 3, 5; asking for -1 finds the first entry and
    // links at the list head.
    auto found = numbers.lower_bound(number);
    subsection *sub;
    if (found != numbers.end() && found->first == number) {
        sub = found->second;
    } else {
        // The new subsection goes after the next lower-numbered one.
        subsection **link = found == numbers.begin() ? &sec->subsections : &std::prev(found)->second->next;
        sub = &s.subsections.emplace_back();
        sub->number = number;
        // Each new subsection starts with one empty frag, so there is a current frag even before
        // anything is written to it.
        sub->first_frag = sub->last_frag = frag_new(as, sec);
        sub->next = *link;
        *link = sub;
        numbers.emplace_hint(found, number, sub);
    }
    s.current_section = sec;
    s.current_subsection = sub;
    // Appends go to the subsection's last frag, so switching back to a subsection continues after
    // its earlier contents.
    s.current_frag = sub->last_frag;
}

void section_switch(assembly &as, std::string_view name) {
    subsection_set(as, section_get_or_create(as, name), 0);
}

void section_raise_align_power(section *sec, int32_t power) {
    if (power > sec->align_power)
        sec->align_power = power;
}

// Sections are numbered in list order starting at first, and the next unused number is returned.
// Example: first 1 with three sections gives 1, 2, 3 and returns 4.
int32_t sections_number(assembly &as, int32_t first) {
    for (section *sec = as.sections.first; sec; sec = sec->next)
        sec->index = first++;
    return first;
}

statement_place frag_place(const frag *f) {
    return {f->file, f->line, f->order};
}

// Before subsections_chain this reaches only the first subsection's frags; afterwards it reaches
// the whole section.
frag *section_frags(const section *sec) {
    return sec->subsections ? sec->subsections->first_frag : nullptr;
}

uint32_t section_size(const assembly &as, const section *sec) {
    uint32_t size = 0;
    // Subsections are summed in list order, each up to its last_frag. After subsections_chain the
    // head alone covers the section.
    for (const subsection *sub = sec->subsections; sub; sub = sub->next) {
        for (const frag *f = sub->first_frag; f; f = f->next) {
            size += f->fixed_size + f->fill_size;
            if (f == sub->last_frag)
                break;
        }
        if (as.sections.subsections_chained)
            break;
    }
    return size;
}

// ----- frags

uint8_t *frag_room(assembly &as, frag *f, uint32_t n) {
    // One byte more than the contents is kept, because the variable part's fill byte lives at
    // buf[fixed_size]. frag_add_fill and the alignment calls write it there, and
    // frag_append_contents reads it.
    size_t needed = size_t(f->fixed_size) + n + 1;
    if (needed <= f->capacity)
        return f->buf + f->fixed_size;
    byte_store &store = as.sections.bytes;
    // Growth is at least the shortfall, at least 16 and at least the current capacity, so repeated
    // small appends double the room. Example: capacity 16 with 16 bytes used and n = 4 needs 21,
    // so more is max(5, 16, 16) = 16.
    size_t more = std::max<size_t>({needed - f->capacity, 16, f->capacity});
    if (f->buf && f->buf + f->capacity == store.top && store.left >= needed - f->capacity) {
        // The last bytes taken: the room grows where it is.
        more = std::min(more, store.left);
        store.top += more;
        store.left -= more;
        f->capacity += uint32_t(more);
        return f->buf + f->fixed_size;
    }
    size_t room = f->capacity + more;
    if (room > memory_block_bytes / 2) {
        // A frag this large (a long run of code without labels, a big
        // fill) takes a block of its own; once it has one, the block grows
        // in place, so that its bytes are neither copied nor held twice.
        for (std::span<uint8_t> &block : store.blocks) {
            // Only a block that matches this frag's buffer and capacity exactly belongs to the
            // frag. A grown block keeps that match for its next growth.
            if (f->capacity && block.data() == f->buf && block.size() == f->capacity) {
                block = {memory_block_grow(block.data(), block.size(), room), room};
                f->buf = block.data();
                f->capacity = uint32_t(room);
                return f->buf + f->fixed_size;
            }
        }
        // A frag's first large room, or one grown out of shared bytes, takes a new block and
        // copies its old bytes over. The bytes it leaves behind are not handed out again.
        store.blocks.push_back({memory_block_new(room, true), room});
        if (f->capacity)
            std::copy_n(f->buf, f->capacity, store.blocks.back().data());
        f->buf = store.blocks.back().data();
        f->capacity = uint32_t(room);
        return f->buf + f->fixed_size;
    }
    if (room > store.left) {
        // Blocks come zeroed, as bytes past a frag's contents were before they moved here.
        size_t block = std::max(room, memory_block_bytes);
        store.blocks.push_back({memory_block_new(block, store.blocks.size() >= 2), block});
        // Whatever was left in the previous shared block is abandoned, and later rooms come from
        // this block.
        store.top = store.blocks.back().data();
        store.left = block;
    }
    // The whole old capacity is copied, not just fixed_size, so the fill byte past the contents
    // moves too.
    if (f->capacity)
        std::copy_n(f->buf, f->capacity, store.top);
    f->buf = store.top;
    f->capacity = uint32_t(room);
    store.top += room;
    store.left -= room;
    return f->buf + f->fixed_size;
}

uint8_t *frag_make_room(assembly &as, uint32_t n) {
    return frag_room(as, as.sections.current_frag, n);
}

// The count covers the whole assembly and is never lowered, so it bounds every frag byte ever
// requested. file and line place the fatal message.
void frag_bytes_reserve(assembly &as, uint64_t n, const char *file, uint32_t line) {
    as.sections.frag_bytes += n;
    if (as.sections.frag_bytes > frag_bytes_limit)
        report_fatal_at(as, file, line, "object too large: its sections would hold more than %lu bytes",
                        (unsigned long)frag_bytes_limit);
}

uint8_t *frag_extend(assembly &as, uint32_t n) {
    frag_bytes_reserve(as, n, as.messages.current_file, as.messages.current_line);
    // Room is taken before fixed_size grows. The returned pointer is only good until the next
    // growth, since frag_room may move the buffer.
    uint8_t *p = frag_make_room(as, n);
    as.sections.current_frag->fixed_size += n;
    return p;
}

void frag_add_fill(assembly &as, uint32_t n, uint8_t fill) {
    // Example: a fill of 64 is stored as 64 bytes. A fill of 65 stores one fill byte past the
    // contents and closes a RELAX_SPACE frag with offset 65, without counting those bytes in
    // frag_bytes.
    if (n <= stored_fill_limit) {
        std::fill_n(frag_extend(as, n), n, fill);
        return;
    }
    *frag_make_room(as, 1) = fill;
    frag_close_variable(as, RELAX_SPACE, 0, nullptr, int32_t(n), 0);
}

void frag_append_contents(const frag *f, std::vector<uint8_t> &out) {
    out.insert(out.end(), f->buf, f->buf + f->fixed_size);
    // The repeated byte is the one kept just past the fixed contents.
    if (f->fill_size)
        out.insert(out.end(), f->fill_size, f->buf[f->fixed_size]);
}

uint8_t *frag_copy_contents(const frag *f, uint8_t *to) {
    to = std::copy_n(f->buf, f->fixed_size, to);
    // The position just past the written bytes is returned, so consecutive frags can be copied one
    // after another.
    if (f->fill_size)
        to = std::fill_n(to, f->fill_size, f->buf[f->fixed_size]);
    return to;
}

void frag_append_char(assembly &as, uint8_t c) {
    *frag_extend(as, 1) = c;
}

// The new frag becomes the subsection's last frag and the current frag. This assumes current_frag
// was the subsection's last frag, as subsection_set leaves it.
void frag_start_next(assembly &as) {
    section_state &s = as.sections;
    frag *f = frag_new(as, s.current_section);
    s.current_frag->next = f;
    s.current_subsection->last_frag = f;
    s.current_frag = f;
}

void frag_close_variable(assembly &as, uint32_t relax_type, uint32_t subtype, symbol *sym, int32_t offset,
                         int32_t opcode_offset) {
    frag *f = as.sections.current_frag;
    // Asking for zero bytes still guarantees the byte past the contents, even when the caller
    // wrote none.
    frag_make_room(as, 0);
    f->relax_type = relax_type;
    f->subtype = subtype;
    f->symbol = sym;
    f->offset = offset;
    f->opcode_offset = opcode_offset;
    // The statement's place is kept for later diagnostics, which frag_place reads back.
    f->file = as.messages.current_file;
    f->line = as.messages.current_line;
    f->order = as.messages.current_order;
    // Bytes after this go to a fresh frag, so the variable part lies between the closed frag's
    // fixed bytes and the next frag.
    frag_start_next(as);
}

void frag_add_alignment(assembly &as, int32_t power, uint8_t fill, uint32_t max) {
    *frag_make_room(as, 1) = fill;
    // The frag carries max as its subtype and power as its offset, with the fill byte stored just
    // past the contents.
    frag_close_variable(as, RELAX_ALIGN, max, nullptr, power, 0);
}

void frag_add_code_alignment(assembly &as, int32_t power, uint32_t max) {
    *frag_make_room(as, 1) = 0x90;
    // Long no-ops are marked only in 64-bit code mode; the stored fill byte is 0x90 in every mode.
    as.sections.current_frag->long_nops = as.machine.code_mode == 64;
    frag_close_variable(as, RELAX_ALIGN_CODE, max, nullptr, power, 0);
}

void subsections_chain(assembly &as) {
    for (section *sec = as.sections.first; sec; sec = sec->next) {
        // A section that was never written to gets an empty subsection and frag here. Afterwards
        // section_frags returns a frag for every section.
        if (!sec->subsections) {
            subsection *sub = &as.sections.subsections.emplace_back();
            sub->first_frag = sub->last_frag = frag_new(as, sec);
            sec->subsections = sub;
        }
        subsection *head = sec->subsections;
        // Later subsections are joined onto the head in number order, both their frag chains and
        // their fix-up lists. The head's fix-up list may be empty while a later one is not.
        for (subsection *sub = head->next; sub; sub = sub->next) {
            head->last_frag->next = sub->first_frag;
            head->last_frag = sub->last_frag;
            if (sub->first_fixup) {
                if (head->last_fixup)
                    head->last_fixup->next = sub->first_fixup;
                else
                    head->first_fixup = sub->first_fixup;
                head->last_fixup = sub->last_fixup;
            }
        }
        // The head is renumbered 0 and becomes the only indexed subsection, so subsection_set with
        // 0 finds it and appends after all the merged contents. Example: .text subsections 0 and 2
        // leave one subsection whose frags are 0's followed by 2's.
        head->number = 0;
        head->next = nullptr;
        as.sections.subsection_index[sec] = {{0, head}};
    }
    as.sections.subsections_chained = true;
}

// ----- section pseudo-ops

namespace {

// The subsection number is an absolute expression; subsection_set rejects a non-zero number once
// subsections are chained.
void switch_with_subsection(assembly &as, char **cursor, section *sec) {
    int32_t number = parse_absolute_expression(as, cursor);
    subsection_set(as, sec, number);
    require_statement_end(as, cursor);
}

} // namespace

void handle_text(assembly &as, char **cursor, int) {
    switch_with_subsection(as, cursor, as.sections.text_section);
}

void handle_data(assembly &as, char **cursor, int) {
    switch_with_subsection(as, cursor, as.sections.data_section);
}

void handle_bss(assembly &as, char **cursor, int) {
    switch_with_subsection(as, cursor, as.sections.bss_section);
}

// The name is the raw text up to a comma, a space or the statement end. For an empty name the
// error is reported, the cursor moves to the statement end and false is returned. On success the
// cursor stops at the character that ended the name.
bool read_section_name(assembly &as, char **cursor, std::string &name) {
    char *p = skip_space(*cursor);
    char *name_start = p;
    while (*p != ',' && *p != ' ' && !is_statement_end(uint8_t(*p)))
        ++p;
    if (p == name_start) {
        report_error(as, "expected section name");
        skip_to_statement_end(&p);
        *cursor = p;
        return false;
    }
    name.assign(name_start, p);
    *cursor = p;
    return true;
}

} // namespace tarvo
