// The ELF pseudo-ops and what they leave for the ELF writers: `.section`
// (flags, types, merge sizes, groups), the section stack (`.pushsection`,
// `.popsection`, `.previous`, `.subsection`), symbol attributes (`.type`,
// `.size`, `.weak`, `.weakref`, `.hidden`, `.internal`, `.protected`,
// `.symver`, `.local`), `.ident`; the defaults of the standard section names.
#include <algorithm>

#include "elf_common.h"

namespace tarvo {

namespace {

// Reads back the record handle_section stores in writer_data, or null when none was stored. Every
// query below treats null as "no `.section` was given" and falls back to name defaults.
const elf_section_data *section_data(const section *sec) {
    return static_cast<const elf_section_data *>(sec->writer_data);
}

// The standard names: the name itself, or the name followed by a dot and more.
struct section_default {
    std::string_view name;
    uint32_t type;
    uint32_t flags;
};

// Order does not matter: the dot-or-end rule in default_of keeps entries from matching one
// another. For example, `.note.GNU-stack` matches `.note` and gets SHT_NOTE with no flags.
constexpr section_default section_defaults[] = {
    {".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR},
    {".init", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR},
    {".fini", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR},
    {".rodata", SHT_PROGBITS, SHF_ALLOC},
    {".rodata1", SHT_PROGBITS, SHF_ALLOC},
    {".eh_frame", SHT_PROGBITS, SHF_ALLOC},
    {".gcc_except_table", SHT_PROGBITS, SHF_ALLOC},
    {".data", SHT_PROGBITS, SHF_WRITE | SHF_ALLOC},
    {".data1", SHT_PROGBITS, SHF_WRITE | SHF_ALLOC},
    {".bss", SHT_NOBITS, SHF_WRITE | SHF_ALLOC},
    {".tdata", SHT_PROGBITS, SHF_WRITE | SHF_ALLOC | SHF_TLS},
    {".tbss", SHT_NOBITS, SHF_WRITE | SHF_ALLOC | SHF_TLS},
    {".init_array", SHT_INIT_ARRAY, SHF_WRITE | SHF_ALLOC},
    {".fini_array", SHT_FINI_ARRAY, SHF_WRITE | SHF_ALLOC},
    {".preinit_array", SHT_PREINIT_ARRAY, SHF_WRITE | SHF_ALLOC},
    {".ctors", SHT_PROGBITS, SHF_WRITE | SHF_ALLOC},
    {".dtors", SHT_PROGBITS, SHF_WRITE | SHF_ALLOC},
    {".note", SHT_NOTE, 0},
    {".comment", SHT_PROGBITS, 0},
    {".debug", SHT_PROGBITS, 0},
};

// Finds the defaults for a section name, or null when none apply, so callers fall back to their
// own defaults. Any `.debug_` prefix matches outright; a table name matches only the whole name or
// the name followed by a dot. So `.text.hot` takes `.text`, `.rodata1` takes its own entry rather
// than `.rodata`, and `.textual` gets null.
const section_default *default_of(std::string_view name) {
    // Debugging sections are kept by the linker, never loaded.
    static constexpr section_default debugging = {".debug_", SHT_PROGBITS, 0};
    if (name.starts_with(debugging.name))
        return &debugging;
    for (const section_default &d : section_defaults)
        if (name.starts_with(d.name) &&
            (name.size() == d.name.size() || name[d.name.size()] == '.'))
            return &d;
    return nullptr;
}

// Clears global and weak before setting local, so whichever of `.local`, `.globl` or `.weak` comes
// last decides the binding.
void local_mark(symbol *s) {
    s->flags = (s->flags & ~uint32_t(SYMBOL_GLOBAL | SYMBOL_WEAK)) | SYMBOL_LOCAL;
}

void handle_local(assembly &as, char **cursor, int) {
    symbol_list_mark(as, cursor, local_mark);
}

// A weak symbol also gets SYMBOL_GLOBAL. That puts it among the global entries, and
// elf_symbol_info then picks STB_WEAK over STB_GLOBAL.
void handle_weak(assembly &as, char **cursor, int) {
    symbol_list_mark(as, cursor, [](symbol *s) {
        s->flags = (s->flags & ~uint32_t(SYMBOL_LOCAL)) | SYMBOL_GLOBAL | SYMBOL_WEAK;
    });
}

// One instantiation per visibility bakes the value into a plain function, so it can sit in the
// pointer table of handle_visibility.
template <uint8_t visibility> void set_visibility(symbol *s) {
    s->visibility = visibility;
}

// `.hidden`, `.internal`, `.protected` (the argument is the visibility).
void handle_visibility(assembly &as, char **cursor, int visibility) {
    // The pseudo-op's argument indexes this table directly. Entries 1 to 3 set internal, hidden
    // and protected, so each table row's argument must equal the index of its own mark.
    static constexpr void (*marks[])(symbol *) = {nullptr, set_visibility<VISIBILITY_INTERNAL>,
                                                  set_visibility<VISIBILITY_HIDDEN>,
                                                  set_visibility<VISIBILITY_PROTECTED>};
    symbol_list_mark(as, cursor, marks[visibility]);
}

// On success the cursor is left past the comma and any spaces. On failure the error is reported
// and the statement skipped, so callers need only return.
bool expect_comma(assembly &as, char **cursor) {
    *cursor = skip_space(*cursor);
    if (**cursor == ',') {
        *cursor = skip_space(*cursor + 1);
        return true;
    }
    report_error(as, "expected comma after symbol name");
    skip_to_statement_end(cursor);
    return false;
}

// `.file "name"` names the source in a symbol of its own; the numbered
// form (`.file 1 "name"`) names a file of the line-number table.
void handle_file(assembly &as, char **cursor, int) {
    // A leading decimal digit selects the numbered form, which is handed to the line-number code
    // with the cursor at the digit. An operand that is neither a digit nor a quote is skipped
    // without a message.
    char *p = skip_space(*cursor);
    if (digit_value(*p) < 10) {
        *cursor = p;
        line_file_directive(as, cursor);
        return;
    }
    if (*p != '"') {
        skip_to_statement_end(cursor);
        return;
    }
    std::string name;
    if (!read_plain_string(as, cursor, name))
        return;
    elf_state &elf = elf_of(as);
    // Only the first quoted `.file` creates the symbol; later names are read and dropped. The
    // symbol is absolute with value 0, and its FILE type becomes STT_FILE in elf_symbol_info.
    if (!elf.source_file) {
        elf.source_file = symbol_create(as, name, as.sections.absolute_section, expr_constant(0),
                                        &as.sections.zero_address_frag);
        elf.source_file->type = SYMBOL_TYPE_FILE;
    }
    require_statement_end(as, cursor);
}

void handle_ident(assembly &as, char **cursor, int) {
    // The section and subsection are saved and restored directly rather than through
    // remember_previous, so `.ident` leaves the `.previous` target untouched.
    section *saved_section = as.sections.current_section;
    int32_t saved_number = as.sections.current_subsection->number;
    section_switch(as, ".comment");
    emit_string(as, cursor, true);
    subsection_set(as, saved_section, saved_number);
}

// `.type name, @kind` (also `%kind`, `"kind"` and the STT_ names).
void handle_type(assembly &as, char **cursor, int) {
    std::string name;
    if (!read_symbol_name(as, cursor, name) || !expect_comma(as, cursor)) return;
    char *p = *cursor;
    // One leading `@`, `%` or `"` and one closing quote are stepped over. So `@function`,
    // `%function` and `"function"` all read the kind `function`.
    if (*p == '@' || *p == '%' || *p == '"') ++p;
    std::string kind;
    read_name(&p, kind);
    if (*p == '"') ++p;
    static constexpr std::pair<std::string_view, symbol_type> kinds[] = {
        {"function", SYMBOL_TYPE_FUNCTION},
        {"STT_FUNC", SYMBOL_TYPE_FUNCTION},
        {"object", SYMBOL_TYPE_OBJECT},
        {"STT_OBJECT", SYMBOL_TYPE_OBJECT},
        {"tls_object", SYMBOL_TYPE_TLS},
        {"STT_TLS", SYMBOL_TYPE_TLS},
        {"notype", SYMBOL_TYPE_NONE},
        {"STT_NOTYPE", SYMBOL_TYPE_NONE},
        {"indirect_function", SYMBOL_TYPE_IFUNC},
        {"STT_IFUNC", SYMBOL_TYPE_IFUNC},
        {"common", SYMBOL_TYPE_OBJECT},
        {"STT_COMMON", SYMBOL_TYPE_OBJECT},
    };
    auto found = std::find_if(std::begin(kinds), std::end(kinds),
                              [&](const auto &k) { return k.first == kind; });
    if (found == std::end(kinds)) {
        report_error(as, "unrecognized symbol type \"%s\"", kind.c_str());
        skip_to_statement_end(&p);
        *cursor = p;
        return;
    }
    // The symbol is created if it is not yet known, so `.type` may come before the label it
    // describes.
    symbol *s = symbol_lookup_or_create(as, name);
    // A thread-local symbol stays one whatever `.type` says of it next.
    if (s->type != SYMBOL_TYPE_TLS || found->second != SYMBOL_TYPE_OBJECT) s->type = found->second;
    *cursor = p;
    require_statement_end(as, cursor);
}

// `.size name, expression`: the expression is valued when the object is written.
void handle_size(assembly &as, char **cursor, int) {
    std::string name;
    if (!read_symbol_name(as, cursor, name) || !expect_comma(as, cursor)) return;
    expr e;
    parse_expression(as, cursor, &e);
    // A size with a relocation, or no usable expression, is rejected before any symbol is touched.
    if (e.kind == EXPR_ABSENT || e.kind == EXPR_ILLEGAL || e.reloc) {
        report_error(as, "expected size expression");
        skip_to_statement_end(cursor);
        return;
    }
    symbol *s = symbol_lookup_or_create(as, name);
    // A constant such as `.size x, 8` is stored as an absolute symbol. Anything else, such as
    // `.-foo`, goes to expr_section and is only resolved by elf_symbol_size when the object is
    // written.
    s->size = symbol_new_expression(
        as, e, e.kind == EXPR_CONSTANT ? as.sections.absolute_section : as.sections.expr_section);
    require_statement_end(as, cursor);
}

// `.weakref alias, target`: the alias names the target without an entry of
// its own, and a target referred to only so becomes a weak reference.
void handle_weakref(assembly &as, char **cursor, int) {
    std::string alias_name, target_name;
    if (!read_symbol_name(as, cursor, alias_name) || !expect_comma(as, cursor)) return;
    if (!read_name(cursor, target_name)) {
        report_error(as, "expected symbol name");
        skip_to_statement_end(cursor);
        return;
    }
    symbol *target = symbol_lookup_or_create(as, target_name);
    symbol *alias = symbol_lookup_or_create(as, alias_name);
    // The alias must still be undefined and must differ from the target. A symbol that already has
    // a value, or `.weakref a, a`, is an error.
    if (!symbol_is_undefined(as, alias) || alias == target) {
        report_error(as, "symbol '%s' is already defined", alias_name.c_str());
        skip_to_statement_end(cursor);
        return;
    }
    expr value;
    value.kind = EXPR_SYMBOL;
    value.add_symbol = target;
    // The alias becomes an expression equal to the target. Its SYMBOL_WEAKREF flag makes
    // elf_symbol_listed leave it out of the symbol table unless it is a section symbol, global or
    // relocated.
    alias->section = as.sections.expr_section;
    alias->value = value;
    alias->flags |= SYMBOL_WEAKREF;
    // Only a target not yet global is marked. elf_symbol_info also rechecks SYMBOL_GLOBAL, so a
    // later `.globl` of the target still yields a normal global binding.
    if (!(target->flags & SYMBOL_GLOBAL)) target->flags |= SYMBOL_WEAKREF;
    require_statement_end(as, cursor);
}

// `.symver name, name2@VERSION`: a second name for the symbol, with its version.
void handle_symver(assembly &as, char **cursor, int) {
    std::string name;
    if (!read_symbol_name(as, cursor, name) || !expect_comma(as, cursor)) return;
    char *p = *cursor;
    char *start = p;
    // Name characters and `@` are scanned together, so `foo@@VER_1` is taken whole as a single new
    // symbol name.
    while (is_name_part(uint8_t(*p)) || *p == '@')
        ++p;
    std::string versioned(start, p);
    // At least one `@` is needed, and not in first place. `foo` and `@VER` are both rejected.
    if (versioned.find('@') == std::string::npos || versioned.front() == '@') {
        report_error(as, "missing version name in `%s' for symbol `%s'", versioned.c_str(),
                     name.c_str());
        skip_to_statement_end(&p);
        *cursor = p;
        return;
    }
    // An optional visibility of the new name: local, hidden or remove.
    p = skip_space(p);
    if (*p == ',') {
        p = skip_space(p + 1);
        std::string visibility;
        read_name(&p, visibility);
    }
    symbol *target = symbol_lookup_or_create(as, name);
    symbol *s = symbol_lookup_or_create(as, versioned);
    expr value;
    value.kind = EXPR_SYMBOL;
    value.add_symbol = target;
    // As with `.weakref`, the versioned name is an expression symbol whose value is the original
    // symbol.
    s->section = as.sections.expr_section;
    s->value = value;
    *cursor = p;
    require_statement_end(as, cursor);
}

// Every section switch in this file calls this first, which keeps `.previous` pointing at the
// section and subsection in force just before the latest switch.
void remember_previous(assembly &as) {
    elf_state &elf = elf_of(as);
    elf.previous = as.sections.current_section;
    elf.previous_subsection = as.sections.current_subsection->number;
}

// Arguments 0, 1 and 2 select text, data and bss, as the rows of elf_pseudo_ops give them.
void handle_text_data_bss(assembly &as, char **cursor, int which) {
    remember_previous(as);
    (which == 0 ? handle_text : which == 1 ? handle_data : handle_bss)(as, cursor, 0);
}

void handle_subsection(assembly &as, char **cursor, int) {
    remember_previous(as);
    // Only the subsection changes; the section stays. Because the old subsection was recorded
    // first, `.previous` can return to it.
    int32_t number = parse_absolute_expression(as, cursor);
    subsection_set(as, as.sections.current_section, number);
    require_statement_end(as, cursor);
}

void handle_previous(assembly &as, char **cursor, int) {
    elf_state &elf = elf_of(as);
    if (!elf.previous) {
        report_warning(as, ".previous without corresponding .section; ignored");
        require_statement_end(as, cursor);
        return;
    }
    // The target is copied out before remember_previous overwrites it. This makes repeated
    // `.previous` toggle: after `.data` then `.text`, the first `.previous` goes to data and the
    // next back to text.
    section *sec = elf.previous;
    int32_t number = elf.previous_subsection;
    remember_previous(as);
    subsection_set(as, sec, number);
    require_statement_end(as, cursor);
}

void handle_popsection(assembly &as, char **cursor, int) {
    elf_state &elf = elf_of(as);
    if (elf.pushed.empty()) {
        report_warning(as, ".popsection without corresponding .pushsection; ignored");
        require_statement_end(as, cursor);
        return;
    }
    // Pushes are undone last-in, first-out. The section left behind becomes the `.previous`
    // target.
    auto [sec, number] = elf.pushed.back();
    elf.pushed.pop_back();
    remember_previous(as);
    subsection_set(as, sec, number);
    require_statement_end(as, cursor);
}

void ignore_rest(assembly &as, char **cursor, char c) {
    report_warning(as, "rest of line ignored; first ignored character is '%c'", c);
    skip_to_statement_end(cursor);
}

// Unknown letters warn but do not stop the scan. For example, `"axG"` gives SHF_ALLOC |
// SHF_EXECINSTR | SHF_GROUP.
uint32_t section_flag_letters(assembly &as, char **cursor) {
    uint32_t flags = 0;
    scan_section_flags(cursor, [&](char letter) {
        switch (letter) {
        case 'a': flags |= SHF_ALLOC; break;
        case 'w': flags |= SHF_WRITE; break;
        case 'x': flags |= SHF_EXECINSTR; break;
        case 'M': flags |= SHF_MERGE; break;
        case 'S': flags |= SHF_STRINGS; break;
        case 'T': flags |= SHF_TLS; break;
        case 'G': flags |= SHF_GROUP; break;
        case 'e': flags |= SHF_EXCLUDE; break;
        default: report_warning(as, "unknown section attribute '%c'", letter); break;
        }
    });
    return flags;
}

// The type names accepted after `@` or `%`. An unknown name warns and leaves the type 0, which
// makes elf_section_type use the name's default.
constexpr std::pair<std::string_view, uint32_t> section_types[] = {
    {"progbits", SHT_PROGBITS},
    {"nobits", SHT_NOBITS},
    {"note", SHT_NOTE},
    {"init_array", SHT_INIT_ARRAY},
    {"fini_array", SHT_FINI_ARRAY},
    {"preinit_array", SHT_PREINIT_ARRAY},
};

// The group of a `.section` with flag G: its signature and whether it is a comdat.
elf_group *section_group(assembly &as, char **cursor) {
    // On a missing comma the cursor is not advanced. handle_section then skips the rest of the
    // statement.
    char *p = skip_space(*cursor);
    if (*p != ',') {
        report_error(as, "group name expected for a section with flag G");
        return nullptr;
    }
    p = skip_space(p + 1);
    std::string name;
    if (*p == '"') {
        if (!read_plain_string(as, &p, name)) return nullptr;
    } else if (!read_name(&p, name)) {
        report_error(as, "group name expected for a section with flag G");
        *cursor = p;
        return nullptr;
    }
    bool comdat = false;
    p = skip_space(p);
    if (*p == ',') {
        p = skip_space(p + 1);
        std::string linkage;
        read_name(&p, linkage);
        if (linkage != "comdat") {
            report_error(as, "unknown group linkage '%s'", linkage.c_str());
            *cursor = p;
            return nullptr;
        }
        comdat = true;
    }
    *cursor = p;
    symbol *signature = symbol_lookup_or_create(as, name);
    elf_state &elf = elf_of(as);
    // A group is identified by signature and comdat together. Sections naming the same signature
    // with the same linkage share one elf_group; a comdat and a plain group with one signature
    // stay separate.
    for (elf_group &g : elf.groups)
        if (g.signature == signature && g.comdat == comdat) return &g;
    elf_group &g = elf.groups.emplace_back();
    g.signature = signature;
    g.comdat = comdat;
    return &g;
}

// `.section name[, "flags"[, @type[, entity size][, group[, comdat]]]]`;
// `.pushsection` takes the same operands and remembers where it was.
void handle_section(assembly &as, char **cursor, int push) {
    std::string name;
    if (!read_section_name(as, cursor, name)) return;
    // The quotes are stripped, so `".text"` and `.text` name the same section.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    char *p = *cursor;
    // The return point is pushed before the switch, so `.popsection` comes back to where
    // `.pushsection` was written.
    if (push)
        elf_of(as).pushed.emplace_back(as.sections.current_section,
                                       as.sections.current_subsection->number);
    remember_previous(as);
    // The switch to subsection 0 happens before the operands are parsed. A statement rejected
    // further on still leaves this section current.
    section *sec = section_get_or_create(as, name);
    subsection_set(as, sec, 0);

    elf_section_data given;
    bool type_given = false, size_given = false;
    p = skip_space(p);
    if (*p == ',') {
        p = skip_space(p + 1);
        // The flags must be a quoted string. Anything else warns and drops the remaining operands.
        if (*p != '"') {
            report_warning(as, "character following name is not '\"'");
            ignore_rest(as, &p, *p);
            *cursor = p;
            return;
        }
        given.flags = section_flag_letters(as, &p);
        given.flags_given = true;
        p = skip_space(p);
        if (*p == ',') {
            p = skip_space(p + 1);
            // '%' is accepted as well, as in sources written for other targets.
            if (*p == '@' || *p == '%') {
                ++p;
                std::string type;
                read_name(&p, type);
                type_given = true;
                auto found = std::find_if(std::begin(section_types), std::end(section_types),
                                          [&](const auto &t) { return t.first == type; });
                if (found != std::end(section_types))
                    given.type = found->second;
                else
                    report_warning(as, "unrecognized section type");
                p = skip_space(p);
                // The entity size is read only with flag M. Otherwise the comma stays in place for
                // section_group. For example, `"axG",@progbits,f,comdat` reaches the group, while
                // `"aMG",@progbits,4,g` takes 4 first.
                if (*p == ',' && (given.flags & SHF_MERGE)) {
                    ++p;
                    int32_t size = parse_absolute_expression(as, &p);
                    size_given = true;
                    // A negative size warns, turns M off and stores 0. size_given stays true, so
                    // the check after the operands does not warn a second time.
                    if (size < 0) {
                        report_warning(as, "invalid merge entity size");
                        size = 0;
                        given.flags &= ~uint32_t(SHF_MERGE);
                    }
                    given.entity_size = uint32_t(size);
                }
            } else if (!is_statement_end(uint8_t(*p))) {
                ignore_rest(as, &p, *p);
                *cursor = p;
                return;
            }
        }
        if (given.flags & SHF_GROUP) {
            given.group = section_group(as, &p);
            if (!given.group) {
                skip_to_statement_end(&p);
                *cursor = p;
                return;
            }
        }
    }
    // With M but no size, the flag is dropped here. It is not recorded and does not reach the
    // header.
    if ((given.flags & SHF_MERGE) && !size_given) {
        report_warning(as, "entity size for SHF_MERGE not specified; removed SHF_MERGE");
        given.flags &= ~uint32_t(SHF_MERGE);
    }

    // Returning to a section by its name alone changes nothing and says
    // nothing; what is given is compared with what the header will say.
    if (const elf_section_data *old = section_data(sec)) {
        // The group bit is left out of the comparison because elf_section_flags adds it from the
        // group pointer. So `.section .text,"ax"` on a later mention of `.text` matches the
        // defaults and stays silent. In every branch here the old record is kept; only a warning
        // is issued.
        if (given.flags_given && (elf_section_flags(as, sec) & ~uint32_t(SHF_GROUP)) !=
                                     (given.flags & ~uint32_t(SHF_GROUP)))
            report_warning(as, "ignoring changed section attributes for %s", sec->name.c_str());
        if (type_given && elf_section_type(as, sec) != given.type)
            report_warning(as, "ignoring changed section type for %s", sec->name.c_str());
        if (size_given && old->entity_size != given.entity_size)
            report_warning(as, "ignoring changed entity size for %s", sec->name.c_str());
        if (given.group && given.group != old->group)
            report_warning(as, "ignoring changed section group for %s", sec->name.c_str());
    } else {
        // A deque keeps each record's address fixed as later records are appended, so writer_data
        // stays valid.
        sec->writer_data = &elf_of(as).sections.emplace_back(given);
        // Members are listed in the order their first `.section` was seen.
        if (given.group) given.group->members.push_back(sec);
        // A section with flag S has its alignment set to 2^0, one byte.
        if (given.flags & SHF_STRINGS) sec->align_power = 0;
        // An executable section is padded with no-ops by `.align`.
        if (elf_section_flags(as, sec) & SHF_EXECINSTR) sec->flags |= SECTION_CODE;
        // Only a section first described with flag M is marked as mergeable.
        if (given.flags & SHF_MERGE) sec->flags |= SECTION_MERGE;
    }
    *cursor = p;
    require_statement_end(as, cursor);
}

// The third column is the argument passed to the handler: the visibility, the text/data/bss
// selector, or 1 for `.pushsection`.
constexpr pseudo_op elf_pseudo_ops[] = {
    {"bss", handle_text_data_bss, 2},
    {"data", handle_text_data_bss, 1},
    {"file", handle_file, 0},
    {"hidden", handle_visibility, VISIBILITY_HIDDEN},
    {"ident", handle_ident, 0},
    {"internal", handle_visibility, VISIBILITY_INTERNAL},
    {"loc", handle_loc, 0},
    {"loc_mark_labels", handle_loc_mark_labels, 0},
    {"local", handle_local, 0},
    {"popsection", handle_popsection, 0},
    {"previous", handle_previous, 0},
    {"protected", handle_visibility, VISIBILITY_PROTECTED},
    {"pushsection", handle_section, 1},
    {"section", handle_section, 0},
    {"size", handle_size, 0},
    {"subsection", handle_subsection, 0},
    {"symver", handle_symver, 0},
    {"text", handle_text_data_bss, 0},
    {"type", handle_type, 0},
    {"weak", handle_weak, 0},
    {"weakref", handle_weakref, 0},
};

} // namespace

const std::span<const pseudo_op> elf_pseudo_table = elf_pseudo_ops;

// The state is created lazily on the first call and owned by format_state. The cast requires that
// nothing else puts a different type there.
elf_state &elf_of(assembly &as) {
    if (!as.format_state) as.format_state = std::make_shared<elf_state>();
    return *static_cast<elf_state *>(as.format_state.get());
}

const elf_section_data *elf_section_given(const section *sec) {
    return section_data(sec);
}

// The checks run in this order: a non-zero given type, then the assembler's bss section, then the
// name default, then SHT_PROGBITS. For example, `.section .bss.x` with no type gives SHT_NOBITS
// through the `.bss` entry.
uint32_t elf_section_type(const assembly &as, const section *sec) {
    const elf_section_data *given = section_data(sec);
    if (given && given->type) return given->type;
    if (sec == as.sections.bss_section) return SHT_NOBITS;
    const section_default *d = default_of(sec->name);
    return d ? d->type : SHT_PROGBITS;
}

// A given flags string wins, with SHF_GROUP added when the section is grouped. Next come the three
// built-in sections, then the name default. An unknown name such as `.mine` gets SHF_WRITE |
// SHF_ALLOC.
uint32_t elf_section_flags(const assembly &as, const section *sec) {
    const elf_section_data *given = section_data(sec);
    uint32_t group = given && given->group ? uint32_t(SHF_GROUP) : 0;
    if (given && given->flags_given) return given->flags | group;
    if (sec == as.sections.text_section) return SHF_ALLOC | SHF_EXECINSTR;
    if (sec == as.sections.data_section || sec == as.sections.bss_section)
        return SHF_WRITE | SHF_ALLOC;
    const section_default *d = default_of(sec->name);
    return (d ? d->flags : SHF_WRITE | SHF_ALLOC) | group;
}

// Without a record the entity size is 0.
uint32_t elf_section_entity_size(const section *sec) {
    const elf_section_data *given = section_data(sec);
    return given ? given->entity_size : 0;
}

// Section, global and relocated symbols are always listed. Otherwise `.weakref` aliases and names
// starting with `.L` are not, so `.Ltmp0` appears only if a relocation marked it.
bool elf_symbol_listed(const assembly &, const symbol *s) {
    if (s->flags & (SYMBOL_SECTION | SYMBOL_GLOBAL | SYMBOL_RELOCATED)) return true;
    if (s->flags & SYMBOL_WEAKREF) return false;
    return !(s->name.size() >= 2 && s->name[0] == '.' && s->name[1] == 'L');
}

// Undefined symbols are global entries even without `.globl`.
bool elf_symbol_is_global_entry(const assembly &as, const symbol *s) {
    return symbol_is_global(s) || symbol_is_undefined(as, s);
}

uint8_t elf_symbol_info(const assembly &as, const symbol *s) {
    uint32_t binding = STB_LOCAL;
    // For example, a weak function gives binding 2 and type 2, so st_info is 2 << 4 | 2 = 0x22.
    if (elf_symbol_is_global_entry(as, s)) binding = s->flags & SYMBOL_WEAK ? STB_WEAK : STB_GLOBAL;
    // A target named only through `.weakref` is a weak reference.
    if ((s->flags & SYMBOL_WEAKREF) && !(s->flags & SYMBOL_GLOBAL) && symbol_is_undefined(as, s))
        binding = STB_WEAK;
    uint32_t type = STT_NOTYPE;
    if (symbol_is_section_symbol(s)) {
        type = STT_SECTION;
    } else {
        switch (s->type) {
        case SYMBOL_TYPE_OBJECT: type = STT_OBJECT; break;
        case SYMBOL_TYPE_FUNCTION: type = STT_FUNC; break;
        case SYMBOL_TYPE_TLS: type = STT_TLS; break;
        case SYMBOL_TYPE_IFUNC: type = STT_IFUNC; break;
        case SYMBOL_TYPE_FILE: type = STT_FILE; break;
        default: break;
        }
        // Whatever is defined in a thread-local section is thread-local.
        if (section_is_real(as, s->section) && (elf_section_flags(as, s->section) & SHF_TLS) &&
            type != STT_SECTION)
            type = STT_TLS;
    }
    return uint8_t(binding << 4 | type);
}

// The visibility byte set by `.hidden`, `.internal` or `.protected` is written as st_other
// unchanged.
uint8_t elf_symbol_other(const symbol *s) {
    return s->visibility;
}

uint64_t elf_symbol_size(assembly &as, const symbol *s) {
    // A symbol never named by `.size` has size 0.
    if (!s->size) return 0;
    uint32_t size = symbol_resolve_value(as, s->size);
    // Once resolved, the size must lie in the absolute or the expression section. Otherwise an
    // error is reported at the place recorded in defined_at, and the resolved number is still
    // returned.
    if (s->size->section != as.sections.absolute_section &&
        s->size->section != as.sections.expr_section)
        report_error_at(as, s->size->defined_at.file, s->size->defined_at.line,
                        ".size expression for %s does not evaluate to a constant", s->name.data());
    return size;
}

} // namespace tarvo
