// Sections, subsections and frags: the standard and pseudo sections, the
// current position, the operations that append bytes and variable parts,
// chaining of subsections before layout, and `.text`, `.data`, `.bss`.
#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <unordered_map>

#include "as.h"

namespace {

std::deque<section> all_sections;
std::deque<subsection> all_subsections;
std::deque<frag> all_frags;
section *section_list_last = nullptr;
// Indexes over the lists, so that thousands of sections or subsections
// (one section per function is common) cost no walk per switch.
std::unordered_map<std::string_view, section *> section_index;
std::unordered_map<const section *, std::map<int32_t, subsection *>> subsection_index;

// Bytes all frags may hold together: far beyond any object of this 32-bit
// target, and low enough that no size wraps around 32 bits and that many
// large reservations, each within its own limit, cannot exhaust memory.
constexpr uint64_t frag_bytes_limit = uint64_t(1) << 30;
uint64_t frag_bytes = 0;

section pseudo_sections[4] = {{"*UND*"}, {"*ABS*"}, {"*EXPR*"}, {"*REG*"}};

frag *frag_new(section *owner) {
    frag &f = all_frags.emplace_back();
    f.owner = owner;
    return &f;
}

} // namespace

section *undefined_section = &pseudo_sections[0];
section *absolute_section = &pseudo_sections[1];
section *expr_section = &pseudo_sections[2];
section *reg_section = &pseudo_sections[3];
section *text_section = nullptr;
section *data_section = nullptr;
section *bss_section = nullptr;
section *section_list_first = nullptr;
frag zero_address_frag;

section *current_section = nullptr;
subsection *current_subsection = nullptr;
frag *current_frag = nullptr;
bool subsections_chained = false;

void sections_init() {
    for (section &pseudo : pseudo_sections) {
        pseudo.symbol = symbol_create(pseudo.name, &pseudo, expr_constant(0), &zero_address_frag);
        pseudo.symbol->flags = SYMBOL_SECTION;
    }
    text_section = section_get_or_create(".text");
    text_section->flags = SECTION_ALLOC | SECTION_LOAD | SECTION_READONLY | SECTION_CODE;
    data_section = section_get_or_create(".data");
    data_section->flags = SECTION_ALLOC | SECTION_LOAD | SECTION_DATA;
    bss_section = section_get_or_create(".bss");
    bss_section->flags = SECTION_ALLOC;
    subsection_set(text_section, 0);
}

void sections_release() {
    all_frags.clear();
    all_subsections.clear();
    all_sections.clear();
    section_index.clear();
    subsection_index.clear();
    section_list_first = section_list_last = nullptr;
    frag_bytes = 0;
    current_section = nullptr;
    current_subsection = nullptr;
    current_frag = nullptr;
    subsections_chained = false;
}

bool section_is_real(const section *sec) {
    return sec && (sec < pseudo_sections || sec >= pseudo_sections + 4);
}

section *section_find(std::string_view name) {
    auto found = section_index.find(name);
    return found == section_index.end() ? nullptr : found->second;
}

section *section_get_or_create(std::string_view name) {
    if (section *sec = section_find(name))
        return sec;
    section &sec = all_sections.emplace_back();
    sec.name.assign(name);
    sec.symbol = symbol_create(name, &sec, expr_constant(0), &zero_address_frag);
    sec.symbol->flags = SYMBOL_SECTION;
    symbol_append(sec.symbol);
    section_index.emplace(std::string_view(sec.name), &sec);
    if (section_list_last)
        section_list_last->next = &sec;
    else
        section_list_first = &sec;
    section_list_last = &sec;
    return &sec;
}

void subsection_set(section *sec, int32_t number) {
    if (subsections_chained && number != 0)
        report_internal_error("src/sections", __LINE__,
                              "frags have been already chained, switching to subsection %li is invalid", long(number));
    std::map<int32_t, subsection *> &numbers = subsection_index[sec];
    auto found = numbers.lower_bound(number);
    subsection *sub;
    if (found != numbers.end() && found->first == number) {
        sub = found->second;
    } else {
        // The new subsection goes after the next lower-numbered one.
        subsection **link = found == numbers.begin() ? &sec->subsections : &std::prev(found)->second->next;
        sub = &all_subsections.emplace_back();
        sub->number = number;
        sub->first_frag = sub->last_frag = frag_new(sec);
        sub->next = *link;
        *link = sub;
        numbers.emplace_hint(found, number, sub);
    }
    current_section = sec;
    current_subsection = sub;
    current_frag = sub->last_frag;
}

void section_switch(std::string_view name) {
    subsection_set(section_get_or_create(name), 0);
}

void section_raise_align_power(section *sec, int32_t power) {
    if (power > sec->align_power)
        sec->align_power = power;
}

int32_t sections_number(int32_t first) {
    for (section *sec = section_list_first; sec; sec = sec->next)
        sec->index = first++;
    return first;
}

uint32_t section_count() {
    uint32_t count = 0;
    for (section *sec = section_list_first; sec; sec = sec->next)
        ++count;
    return count;
}

uint32_t section_size(const section *sec) {
    uint32_t size = 0;
    for (const subsection *sub = sec->subsections; sub; sub = sub->next) {
        for (const frag *f = sub->first_frag; f; f = f->next) {
            size += f->fixed_size;
            if (f == sub->last_frag)
                break;
        }
        if (subsections_chained)
            break;
    }
    return size;
}

// ----- frags

uint8_t *frag_make_room(uint32_t n) {
    frag *f = current_frag;
    size_t needed = size_t(f->fixed_size) + n + 1;
    if (needed > f->buf.size())
        f->buf.resize(std::max<size_t>({needed, f->buf.size() + 16, f->buf.size() * 2}));
    return f->buf.data() + f->fixed_size;
}

void frag_bytes_reserve(uint64_t n, const char *file, uint32_t line) {
    frag_bytes += n;
    if (frag_bytes > frag_bytes_limit)
        report_fatal_at(file, line, "object too large: its sections would hold more than %lu bytes",
                        (unsigned long)frag_bytes_limit);
}

uint8_t *frag_extend(uint32_t n) {
    frag_bytes_reserve(n, current_file, current_line);
    uint8_t *p = frag_make_room(n);
    current_frag->fixed_size += n;
    return p;
}

void frag_append_char(uint8_t c) {
    *frag_extend(1) = c;
}

void frag_start_next() {
    frag *f = frag_new(current_section);
    current_frag->next = f;
    current_subsection->last_frag = f;
    current_frag = f;
}

void frag_close_variable(uint32_t relax_type, uint32_t subtype, symbol *sym, int32_t offset, int32_t opcode_offset) {
    frag *f = current_frag;
    frag_make_room(0);
    f->relax_type = relax_type;
    f->subtype = subtype;
    f->symbol = sym;
    f->offset = offset;
    f->opcode_offset = opcode_offset;
    f->file = current_file;
    f->line = current_line;
    frag_start_next();
}

void frag_add_alignment(int32_t power, uint8_t fill, uint32_t max) {
    *frag_make_room(1) = fill;
    frag_close_variable(RELAX_ALIGN, max, nullptr, power, 0);
}

void frag_add_code_alignment(int32_t power, uint32_t max) {
    *frag_make_room(1) = 0x90;
    frag_close_variable(RELAX_ALIGN_CODE, max, nullptr, power, 0);
}

void subsections_chain() {
    for (section *sec = section_list_first; sec; sec = sec->next) {
        if (!sec->subsections) {
            subsection *sub = &all_subsections.emplace_back();
            sub->first_frag = sub->last_frag = frag_new(sec);
            sec->subsections = sub;
        }
        subsection *head = sec->subsections;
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
        head->number = 0;
        head->next = nullptr;
        subsection_index[sec] = {{0, head}};
    }
    subsections_chained = true;
}

// ----- section pseudo-ops

namespace {

void switch_with_subsection(char **cursor, section *sec) {
    int32_t number = parse_absolute_expression(cursor);
    subsection_set(sec, number);
    require_statement_end(cursor);
}

} // namespace

void handle_text(char **cursor, int) {
    switch_with_subsection(cursor, text_section);
}

void handle_data(char **cursor, int) {
    switch_with_subsection(cursor, data_section);
}

void handle_bss(char **cursor, int) {
    switch_with_subsection(cursor, bss_section);
}
