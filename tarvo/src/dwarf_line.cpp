// Source line numbers: `.file N` names the files, `.loc` records a row
// (address and source position) per statement, and at the end of input the
// rows become the `.debug_line` section, one sequence per section, with
// address advances sized at layout (RELAX_LINE_ADVANCE) and the view
// numbers of location views given to the symbols `.loc ... view` names.
#include <algorithm>

#include "as.h"
#include "byte_order.h"

namespace tarvo {

namespace {

// The line program's parameters: those of every compiler's tables.
constexpr int32_t line_base = -5;
constexpr uint32_t line_range = 14;
constexpr uint32_t opcode_base = 13;
constexpr uint8_t standard_opcode_lengths[opcode_base - 1] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
// The largest address advance of a one-byte row opcode (DW_LNS_const_add_pc adds it).
constexpr uint32_t max_one_byte_advance = (255 - opcode_base) / line_range;

enum line_opcode : uint8_t {
    LNS_COPY = 1,
    LNS_ADVANCE_PC = 2,
    LNS_ADVANCE_LINE = 3,
    LNS_SET_FILE = 4,
    LNS_SET_COLUMN = 5,
    LNS_NEGATE_STMT = 6,
    LNS_SET_BASIC_BLOCK = 7,
    LNS_CONST_ADD_PC = 8,
    LNS_SET_PROLOGUE_END = 10,
    LNS_SET_EPILOGUE_BEGIN = 11,
    LNS_SET_ISA = 12,
    LNE_END_SEQUENCE = 1,
    LNE_SET_ADDRESS = 2,
    LNE_SET_DISCRIMINATOR = 4,
};

enum : uint32_t {
    LNCT_PATH = 1,
    LNCT_DIRECTORY_INDEX = 2,
    LNCT_MD5 = 5,
    FORM_STRING = 0x08,
    FORM_UDATA = 0x0f,
    FORM_DATA16 = 0x1e,
};

// File numbers above this are refused (the table is a vector by number).
constexpr int64_t file_number_limit = 65535;

// What the address part of an advance needs once the line part is written:
// packed into a RELAX_LINE_ADVANCE frag's `offset`.
enum advance_bits : uint32_t {
    ADVANCE_TEMP_MASK = 0xff,    // line delta - line_base, in [0, line_range)
    ADVANCE_LINE_ZERO = 0x100,   // no line change is left for the opcode
    ADVANCE_NEED_COPY = 0x200,   // the line went by DW_LNS_advance_line: the row is made by DW_LNS_copy
    ADVANCE_END = 0x400,         // the advance to the end of a sequence
};

uint32_t uleb128_size(uint64_t value) {
    uint32_t size = 1;
    for (; value > 127; value >>= 7)
        ++size;
    return size;
}

uint8_t *put_uleb128(uint8_t *p, uint64_t value) {
    do {
        uint8_t byte = value & 0x7f;
        value >>= 7;
        *p++ = value ? byte | 0x80 : byte;
    } while (value);
    return p;
}

// The address part of an advance of `delta` bytes; returns its end.
uint8_t *put_address_advance(uint8_t *p, uint32_t bits, uint64_t delta) {
    if (bits & ADVANCE_END) {
        if (delta == max_one_byte_advance) {
            *p++ = LNS_CONST_ADD_PC;
        } else if (delta) {
            *p++ = LNS_ADVANCE_PC;
            p = put_uleb128(p, delta);
        }
        return p;
    }
    if ((bits & ADVANCE_LINE_ZERO) && delta == 0) {
        *p++ = LNS_COPY;
        return p;
    }
    uint64_t opcode = (bits & ADVANCE_TEMP_MASK) + opcode_base;
    if (delta < 256 + max_one_byte_advance) {
        if (opcode + delta * line_range <= 255) {
            *p++ = uint8_t(opcode + delta * line_range);
            return p;
        }
        if (delta >= max_one_byte_advance && opcode + (delta - max_one_byte_advance) * line_range <= 255) {
            *p++ = LNS_CONST_ADD_PC;
            *p++ = uint8_t(opcode + (delta - max_one_byte_advance) * line_range);
            return p;
        }
    }
    *p++ = LNS_ADVANCE_PC;
    p = put_uleb128(p, delta);
    *p++ = (bits & ADVANCE_NEED_COPY) ? uint8_t(LNS_COPY) : uint8_t(opcode);
    return p;
}

uint32_t address_advance_size(uint32_t bits, uint64_t delta) {
    uint8_t bytes[16];
    return uint32_t(put_address_advance(bytes, bits, delta) - bytes);
}

// ----- views

enum place_relation { PLACE_SAME, PLACE_AFTER, PLACE_UNKNOWN };

// Whether a place (frag, offset) is sure to share the address of an earlier
// one, sure to come after it, or known only after layout: padding that may
// be empty (an alignment) is all that lies between them.
place_relation relation_of(const frag *from, uint32_t from_offset, const frag *to, uint32_t to_offset) {
    if (from == to)
        return to_offset == from_offset ? PLACE_SAME : PLACE_AFTER;
    uint64_t bytes = from->fixed_size - from_offset;
    bool maybe_empty = false;
    int walked = 0;
    for (const frag *f = from; f && walked < 64; f = f->next, ++walked) {
        if (f != from)
            bytes += f->fixed_size;
        if (f == to)
            return bytes - to->fixed_size + to_offset > 0 ? PLACE_AFTER : maybe_empty ? PLACE_UNKNOWN : PLACE_SAME;
        switch (f->relax_type) {
        case RELAX_NONE: break;
        case RELAX_MACHINE: // a jump: two bytes at least
        case RELAX_LEB128: bytes += 1; break;
        case RELAX_SPACE:
            if (!f->symbol)
                bytes += uint32_t(f->offset);
            else
                maybe_empty = true;
            break;
        default: maybe_empty = true; break;
        }
    }
    return PLACE_UNKNOWN;
}

// A location symbol (not in the table) at a place in a section.
symbol *place_symbol(assembly &as, section *sec, frag *f, uint32_t offset) {
    symbol *s = symbol_new_at(as, f, offset);
    s->section = sec;
    return s;
}

symbol *expression_symbol(assembly &as, uint32_t kind, symbol *left, symbol *right) {
    expr e;
    e.kind = kind;
    e.add_symbol = left;
    e.op_symbol = right;
    return symbol_new_expression(as, e, as.sections.expr_section);
}

symbol *constant_symbol(assembly &as, int64_t value) {
    return symbol_new_expression(as, expr_constant(value), as.sections.absolute_section);
}

line_sequence &sequence_here(assembly &as) {
    line_state &lines = as.lines;
    section *sec = as.sections.current_section;
    auto [found, added] = lines.sequence_of.try_emplace(sec, uint32_t(lines.sequences.size()));
    if (added)
        lines.sequences.push_back({sec, {}, 0, nullptr});
    return lines.sequences[found->second];
}

// Adds a row at the current place with the state of the last `.loc`; gives
// `view` (when not null) the row's view number. `view_reset`: the row's view
// is 0 whatever comes before it (`view 0`, `view -0`).
void add_row(assembly &as, uint8_t extra_flags, symbol *view, bool view_reset, bool view_asserted) {
    line_state &lines = as.lines;
    line_sequence &seq = sequence_here(as);
    line_row row = lines.loc;
    row.frag = as.sections.current_frag;
    row.offset = as.sections.current_frag->fixed_size;
    row.flags |= extra_flags;
    int64_t number = 0;
    symbol *number_symbol = nullptr;
    if (!seq.rows.empty() && !view_reset) {
        const line_row &last = seq.rows.back();
        switch (relation_of(last.frag, last.offset, row.frag, row.offset)) {
        case PLACE_AFTER: break;
        case PLACE_SAME:
            if (seq.last_view_symbol)
                number_symbol = expression_symbol(as, EXPR_ADD, seq.last_view_symbol, constant_symbol(as, 1));
            else
                number = seq.last_view + 1;
            break;
        case PLACE_UNKNOWN: {
            // 0 when layout puts the row after the last one, else one more
            // than the last row's view: !(here - there) * (view + 1).
            symbol *there = place_symbol(as, seq.sec, last.frag, last.offset);
            symbol *here = place_symbol(as, seq.sec, row.frag, row.offset);
            symbol *same = expression_symbol(as, EXPR_LOGICAL_NOT, expression_symbol(as, EXPR_SUBTRACT, here, there),
                                             nullptr);
            symbol *next = seq.last_view_symbol
                               ? expression_symbol(as, EXPR_ADD, seq.last_view_symbol, constant_symbol(as, 1))
                               : constant_symbol(as, seq.last_view + 1);
            number_symbol = expression_symbol(as, EXPR_MULTIPLY, same, next);
            break;
        }
        }
    } else if (!seq.rows.empty() && view_asserted) {
        const line_row &last = seq.rows.back();
        if (relation_of(last.frag, last.offset, row.frag, row.offset) == PLACE_SAME)
            report_error(as, "view 0 asserted, but the row has the address of the row before it");
    }
    seq.last_view = number;
    seq.last_view_symbol = number_symbol;
    if (view) {
        view->frag = &as.sections.zero_address_frag;
        view->defined_at = statement_place_now(as);
        if (number_symbol) {
            view->section = as.sections.expr_section;
            view->value.kind = EXPR_SYMBOL;
            view->value.add_symbol = number_symbol;
            view->value.op_symbol = nullptr;
            view->value.number = 0;
        } else {
            view->section = as.sections.absolute_section;
            symbol_set_value(view, number);
        }
    }
    seq.rows.push_back(row);
    // These belong to one row.
    lines.loc.flags &= LINE_IS_STMT;
    lines.loc.discriminator = 0;
}

// ----- pseudo-ops

// One number of `.loc` (operands are separated by blanks, so `1 -4` is two
// numbers): an optional minus sign and a decimal, 0x hexadecimal or 0
// octal constant.
bool read_loc_term(assembly &as, char **cursor, const char *what, int64_t *value) {
    char *p = skip_space(*cursor);
    bool negative = *p == '-';
    if (negative)
        p = skip_space(p + 1);
    uint32_t base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    char *digits = p;
    uint64_t number = 0;
    for (int d; (d = digit_value(*p)) < int(base); ++p) {
        number = number * base + uint32_t(d);
        if (number > 0xffffffffu) {
            report_error(as, "%s in .loc is too large", what);
            skip_to_statement_end(cursor);
            return false;
        }
    }
    if (p == digits || is_name_part(uint8_t(*p))) {
        report_error(as, "expected %s in .loc", what);
        skip_to_statement_end(cursor);
        return false;
    }
    *value = negative ? -int64_t(number) : int64_t(number);
    *cursor = p;
    return true;
}

// A non-negative number operand of `.loc`.
bool read_loc_number(assembly &as, char **cursor, const char *what, int64_t *value) {
    if (!read_loc_term(as, cursor, what, value))
        return false;
    if (*value < 0) {
        report_error(as, "%s in .loc must not be negative", what);
        skip_to_statement_end(cursor);
        return false;
    }
    return true;
}

// The MD5 digest operand of `.file`: a hexadecimal number of up to 32 digits.
bool read_md5(assembly &as, char **cursor, std::array<uint8_t, 16> &md5) {
    char *p = skip_space(*cursor);
    if (p[0] != '0' || (p[1] != 'x' && p[1] != 'X')) {
        report_error(as, "md5 expects a hexadecimal number (0x followed by up to 32 digits)");
        skip_to_statement_end(cursor);
        return false;
    }
    p += 2;
    char *digits = p;
    while (digit_value(*p) < 16)
        ++p;
    size_t count = size_t(p - digits);
    if (count == 0 || count > 32) {
        report_error(as, "md5 expects a hexadecimal number (0x followed by up to 32 digits)");
        skip_to_statement_end(cursor);
        return false;
    }
    // Right-aligned: the digest is the number's 16 bytes, most significant first.
    md5.fill(0);
    for (size_t k = 0; k < count; ++k) {
        size_t nibble = 32 - count + k;
        md5[nibble / 2] |= uint8_t(digit_value(digits[k]) << (nibble % 2 ? 0 : 4));
    }
    *cursor = p;
    return true;
}

uint32_t directory_index(line_state &lines, const std::string &directory) {
    if (directory.empty())
        return 0;
    if (lines.directories.empty())
        lines.directories.emplace_back();
    auto found = std::find(lines.directories.begin(), lines.directories.end(), directory);
    if (found != lines.directories.end())
        return uint32_t(found - lines.directories.begin());
    lines.directories.push_back(directory);
    return uint32_t(lines.directories.size() - 1);
}

} // namespace

void line_file_directive(assembly &as, char **cursor) {
    line_state &lines = as.lines;
    int64_t number = parse_absolute_expression(as, cursor);
    if (number < 0 || number > file_number_limit) {
        report_error(as, "file number %lld is out of range (0 to %lld)", (long long)number,
                     (long long)file_number_limit);
        skip_to_statement_end(cursor);
        return;
    }
    std::string first, second;
    if (!read_plain_string(as, cursor, first))
        return;
    bool two_names = *skip_space(*cursor) == '"';
    if (two_names && !read_plain_string(as, cursor, second))
        return;
    line_file file;
    char *p = skip_space(*cursor);
    std::string keyword;
    char *keyword_start = p;
    if (read_name(&p, keyword)) {
        if (keyword != "md5") {
            report_error(as, "unknown .file option '%s'", keyword.c_str());
            skip_to_statement_end(&p);
            *cursor = p;
            return;
        }
        if (!read_md5(as, &p, file.md5)) {
            *cursor = p;
            return;
        }
        file.md5_given = true;
    } else {
        p = keyword_start;
    }
    *cursor = p;
    require_statement_end(as, cursor);

    std::string directory;
    if (two_names) {
        directory = first;
        file.name = second;
    } else if (size_t slash = first.rfind('/'); slash != std::string::npos && slash + 1 < first.size()) {
        directory = first.substr(0, slash == 0 ? 1 : slash);
        file.name = first.substr(slash + 1);
    } else {
        file.name = first;
    }
    if (number == 0) {
        // The primary source file and the compilation directory.
        if (lines.directories.empty())
            lines.directories.emplace_back();
        lines.directories[0] = directory;
        file.directory = 0;
        lines.version5 = true;
    } else {
        file.directory = directory_index(lines, directory);
    }
    if (file.md5_given)
        lines.version5 = true;
    file.declared = true;
    lines.used = true;
    if (lines.files.size() <= size_t(number))
        lines.files.resize(size_t(number) + 1);
    line_file &slot = lines.files[size_t(number)];
    if (slot.declared && (slot.name != file.name || slot.directory != file.directory)) {
        report_error(as, "file number %lld is already named '%s'", (long long)number, slot.name.c_str());
        return;
    }
    slot = file;
}

void handle_loc(assembly &as, char **cursor, int) {
    line_state &lines = as.lines;
    int64_t file;
    if (!read_loc_term(as, cursor, "file number", &file))
        return;
    if (file < 0 || size_t(file) >= lines.files.size() || !lines.files[size_t(file)].declared) {
        report_error(as, "file number %lld has not been named by .file", (long long)file);
        skip_to_statement_end(cursor);
        return;
    }
    int64_t line;
    if (!read_loc_term(as, cursor, "line number", &line))
        return;
    if (line < 0) {
        report_error(as, "line number %lld in .loc is negative", (long long)line);
        skip_to_statement_end(cursor);
        return;
    }
    line_row loc;
    loc.file = uint32_t(file);
    loc.line = uint32_t(line);
    loc.flags = lines.loc.flags & LINE_IS_STMT; // is_stmt stays until changed
    char *p = skip_space(*cursor);
    if (digit_value(*p) < 10 || *p == '-') {
        int64_t column;
        if (!read_loc_number(as, &p, "column", &column)) {
            *cursor = p;
            return;
        }
        loc.column = uint32_t(column);
    }
    symbol *view = nullptr;
    bool view_given = false, view_reset = false, view_asserted = false;
    for (;;) {
        p = skip_space(p);
        if (is_statement_end(uint8_t(*p)))
            break;
        std::string keyword;
        if (!read_name(&p, keyword)) {
            report_error(as, "unexpected character '%c' in .loc", *p);
            skip_to_statement_end(&p);
            *cursor = p;
            return;
        }
        int64_t value = 0;
        if (keyword == "basic_block") {
            loc.flags |= LINE_BASIC_BLOCK;
        } else if (keyword == "prologue_end") {
            loc.flags |= LINE_PROLOGUE_END;
        } else if (keyword == "epilogue_begin") {
            loc.flags |= LINE_EPILOGUE_BEGIN;
        } else if (keyword == "is_stmt") {
            if (!read_loc_number(as, &p, "is_stmt value", &value)) {
                *cursor = p;
                return;
            }
            if (value > 1) {
                report_error(as, "is_stmt value must be 0 or 1, not %lld", (long long)value);
                skip_to_statement_end(&p);
                *cursor = p;
                return;
            }
            loc.flags = uint8_t(value ? loc.flags | LINE_IS_STMT : loc.flags & ~LINE_IS_STMT);
        } else if (keyword == "isa") {
            if (!read_loc_number(as, &p, "isa value", &value)) {
                *cursor = p;
                return;
            }
            loc.isa = uint32_t(value);
        } else if (keyword == "discriminator") {
            if (!read_loc_number(as, &p, "discriminator", &value)) {
                *cursor = p;
                return;
            }
            loc.discriminator = uint32_t(value);
        } else if (keyword == "view") {
            p = skip_space(p);
            view_given = true;
            if (digit_value(*p) < 10 || *p == '-') {
                // A number asserts a new view (0) or forces one (-0).
                bool forced = *p == '-';
                if (!read_loc_term(as, &p, "view", &value)) {
                    *cursor = p;
                    return;
                }
                if (value != 0) {
                    report_error(as, "a numeric view must be 0 (or -0), not %lld", (long long)value);
                    skip_to_statement_end(&p);
                    *cursor = p;
                    return;
                }
                view_reset = true;
                view_asserted = !forced;
            } else {
                std::string name;
                if (!read_name(&p, name)) {
                    report_error(as, "expected symbol name after view");
                    skip_to_statement_end(&p);
                    *cursor = p;
                    return;
                }
                view = symbol_lookup_or_create(as, name);
                if (!symbol_is_undefined(as, view)) {
                    report_error(as, "symbol '%s' is already defined", name.c_str());
                    skip_to_statement_end(&p);
                    *cursor = p;
                    return;
                }
            }
        } else {
            report_error(as, "unknown .loc option '%s'", keyword.c_str());
            skip_to_statement_end(&p);
            *cursor = p;
            return;
        }
    }
    *cursor = p;
    // A `.loc` still waiting for an instruction gets its row here.
    if (lines.pending)
        line_emit_pending(as);
    lines.loc = loc;
    lines.loc_seen = true;
    lines.used = true;
    // A row with a view begins here (the view names it); without one the
    // row waits for the next instruction or the next `.loc`.
    lines.pending = !view_given;
    if (view_given)
        add_row(as, 0, view, view_reset, view_asserted);
    require_statement_end(as, cursor);
}

void handle_loc_mark_labels(assembly &as, char **cursor, int) {
    as.lines.mark_labels = parse_absolute_expression(as, cursor) != 0;
    require_statement_end(as, cursor);
}

void line_emit_pending(assembly &as) {
    line_state &lines = as.lines;
    lines.pending = false;
    add_row(as, 0, nullptr, false, false);
}

void line_mark_label(assembly &as) {
    line_state &lines = as.lines;
    if (!lines.loc_seen || !(as.sections.current_section->flags & SECTION_CODE))
        return;
    lines.pending = false;
    add_row(as, LINE_BASIC_BLOCK, nullptr, false, false);
}

// ----- the table

namespace {

void emit_bytes(assembly &as, const uint8_t *bytes, size_t size) {
    std::copy_n(bytes, size, frag_extend(as, uint32_t(size)));
}

// A 4-byte field holding the distance from `from` to a place set later
// (the fix-up's add_symbol), as the lengths of the table.
fixup *emit_length(assembly &as, symbol *from) {
    frag *f = as.sections.current_frag;
    fixup *fx = fixup_new(as, f, f->fixed_size, 4, nullptr, 0, false, RELOC_TYPE_DEFAULT);
    fx->sub_symbol = from;
    std::fill_n(frag_extend(as, 4), 4, 0);
    return fx;
}

// The version of the table: 5 with DWARF 5 file names or when the source's
// .debug_info unit is of version 5, else 4.
uint32_t table_version(assembly &as) {
    if (as.lines.version5)
        return 5;
    const section *info = section_find(as, ".debug_info");
    uint8_t head[14];
    uint32_t have = 0;
    for (const frag *f = info ? section_frags(info) : nullptr; f && have < sizeof head; f = f->next) {
        for (uint32_t k = 0; k < f->fixed_size && have < sizeof head; ++k)
            head[have++] = f->buf[k];
        if (f->relax_type != RELAX_NONE)
            break;
    }
    uint32_t at = have >= 4 && head[0] == 0xff && head[1] == 0xff && head[2] == 0xff && head[3] == 0xff ? 12 : 4;
    if (have >= at + 2 && head[at] + 256 * head[at + 1] == 5)
        return 5;
    return 4;
}

// The header after its length field: parameters, directories and files.
void emit_header(assembly &as, uint32_t version) {
    line_state &lines = as.lines;
    if (lines.directories.empty())
        lines.directories.emplace_back();
    if (lines.files.empty())
        lines.files.resize(1);
    std::vector<uint8_t> h;
    auto uleb = [&](uint64_t v) {
        uint8_t bytes[10];
        h.insert(h.end(), bytes, put_uleb128(bytes, v));
    };
    auto string = [&](const std::string &s) { h.insert(h.end(), s.c_str(), s.c_str() + s.size() + 1); };
    h.push_back(1);                        // minimum instruction length
    h.push_back(1);                        // maximum operations per instruction
    h.push_back(1);                        // default is_stmt
    h.push_back(uint8_t(int8_t(line_base)));
    h.push_back(uint8_t(line_range));
    h.push_back(uint8_t(opcode_base));
    h.insert(h.end(), std::begin(standard_opcode_lengths), std::end(standard_opcode_lengths));
    if (version >= 5) {
        // Directory 0 is the compilation directory; file 0 the primary
        // source (file 1's name when `.file 0` was not given).
        line_file primary = lines.files[0];
        if (!primary.declared && lines.files.size() > 1)
            primary = lines.files[1];
        bool md5 = false;
        for (const line_file &f : lines.files)
            md5 = md5 || f.md5_given;
        h.push_back(1);
        uleb(LNCT_PATH);
        uleb(FORM_STRING);
        uleb(lines.directories.size());
        for (const std::string &d : lines.directories)
            string(d.empty() && &d == &lines.directories[0] ? std::string(".") : d);
        h.push_back(md5 ? 3 : 2);
        uleb(LNCT_PATH);
        uleb(FORM_STRING);
        uleb(LNCT_DIRECTORY_INDEX);
        uleb(FORM_UDATA);
        if (md5) {
            uleb(LNCT_MD5);
            uleb(FORM_DATA16);
        }
        uleb(lines.files.size());
        for (size_t k = 0; k < lines.files.size(); ++k) {
            const line_file &f = k == 0 ? primary : lines.files[k];
            string(f.name);
            uleb(f.directory);
            if (md5)
                h.insert(h.end(), f.md5.begin(), f.md5.end());
        }
    } else {
        for (size_t k = 1; k < lines.directories.size(); ++k)
            string(lines.directories[k]);
        h.push_back(0);
        // Numbers without a `.file` keep their place with an empty name.
        for (size_t k = 1; k < lines.files.size(); ++k) {
            string(lines.files[k].name);
            uleb(lines.files[k].directory);
            uleb(0);
            uleb(0);
        }
        h.push_back(0);
    }

    emit_bytes(as, h.data(), h.size());
}

// The address advance from one place to another, followed by the row's
// opcode: bytes now when the distance is known, else a variable part.
void emit_advance(assembly &as, section *sec, const line_row *from, frag *to_frag, uint32_t to_offset,
                  uint32_t bits) {
    int32_t distance;
    if (frag_distance_known(from->frag, to_frag, &distance)) {
        uint8_t bytes[16];
        uint64_t delta = uint64_t(int64_t(distance) + int64_t(to_offset) - int64_t(from->offset));
        emit_bytes(as, bytes, size_t(put_address_advance(bytes, bits, delta) - bytes));
        return;
    }
    symbol *there = place_symbol(as, sec, from->frag, from->offset);
    symbol *here = place_symbol(as, sec, to_frag, to_offset);
    symbol *delta = expression_symbol(as, EXPR_SUBTRACT, here, there);
    frag_make_room(as, 16);
    frag_close_variable(as, RELAX_LINE_ADVANCE, 0, delta, int32_t(bits), int32_t(as.sections.current_frag->fixed_size));
}

void emit_sequence(assembly &as, const line_sequence &seq, uint32_t address_size) {
    line_row state; // the registers at the start of a sequence
    const line_row *previous = nullptr;
    for (const line_row &row : seq.rows) {
        if (row.file != state.file) {
            frag_append_char(as, LNS_SET_FILE);
            emit_uleb128(as, row.file);
        }
        if (row.column != state.column) {
            frag_append_char(as, LNS_SET_COLUMN);
            emit_uleb128(as, row.column);
        }
        if (row.discriminator) {
            frag_append_char(as, 0);
            emit_uleb128(as, 1 + uleb128_size(row.discriminator));
            frag_append_char(as, LNE_SET_DISCRIMINATOR);
            emit_uleb128(as, row.discriminator);
        }
        if (row.isa != state.isa) {
            frag_append_char(as, LNS_SET_ISA);
            emit_uleb128(as, row.isa);
        }
        if ((row.flags ^ state.flags) & LINE_IS_STMT)
            frag_append_char(as, LNS_NEGATE_STMT);
        if (row.flags & LINE_BASIC_BLOCK)
            frag_append_char(as, LNS_SET_BASIC_BLOCK);
        if (row.flags & LINE_PROLOGUE_END)
            frag_append_char(as, LNS_SET_PROLOGUE_END);
        if (row.flags & LINE_EPILOGUE_BEGIN)
            frag_append_char(as, LNS_SET_EPILOGUE_BEGIN);
        if (!previous) {
            frag_append_char(as, 0);
            emit_uleb128(as, 1 + address_size);
            frag_append_char(as, LNE_SET_ADDRESS);
            symbol *address = place_symbol(as, seq.sec, row.frag, row.offset);
            frag *f = as.sections.current_frag;
            fixup_new(as, f, f->fixed_size, address_size, address, 0, false, RELOC_TYPE_DEFAULT);
            std::fill_n(frag_extend(as, address_size), address_size, 0);
        }
        // The line part is known now; the address part may wait for layout.
        int64_t line_delta = int64_t(row.line) - int64_t(state.line);
        int64_t temp = line_delta - line_base;
        uint32_t bits = 0;
        if (temp < 0 || temp >= int64_t(line_range)) {
            frag_append_char(as, LNS_ADVANCE_LINE);
            emit_sleb128(as, int32_t(line_delta));
            line_delta = 0;
            temp = -line_base;
            bits |= ADVANCE_NEED_COPY;
        }
        bits |= uint32_t(temp) | (line_delta == 0 ? uint32_t(ADVANCE_LINE_ZERO) : 0u);
        if (!previous) {
            uint8_t bytes[16];
            emit_bytes(as, bytes, size_t(put_address_advance(bytes, bits, 0) - bytes));
        } else {
            emit_advance(as, seq.sec, previous, row.frag, row.offset, bits);
        }
        state.file = row.file;
        state.column = row.column;
        state.isa = row.isa;
        state.line = row.line;
        state.flags = row.flags;
        previous = &row;
    }
    // The sequence ends at the end of its section.
    subsection *last = seq.sec->subsections;
    while (last->next)
        last = last->next;
    emit_advance(as, seq.sec, previous, last->last_frag, last->last_frag->fixed_size, ADVANCE_END);
    frag_append_char(as, 0);
    frag_append_char(as, 1);
    frag_append_char(as, LNE_END_SEQUENCE);
}

// The table's advances are sized after its sections' layout: .debug_line
// follows every section with rows in the section list.
void place_after_code(assembly &as, section *table) {
    section_state &s = as.sections;
    bool before_code = false;
    for (const section *sec = table->next; sec && !before_code; sec = sec->next)
        before_code = as.lines.sequence_of.contains(sec);
    if (!before_code)
        return;
    section **link = &s.first;
    while (*link != table)
        link = &(*link)->next;
    *link = table->next;
    s.last->next = table;
    s.last = table;
    table->next = nullptr;
}

} // namespace

void line_emit_tables(assembly &as) {
    line_state &lines = as.lines;
    if (!lines.used)
        return;
    lines.pending = false;
    uint32_t version = table_version(as);
    uint32_t address_size = as.object_code_size == 64 ? 8 : 4;
    section_switch(as, ".debug_line");
    place_after_code(as, as.sections.current_section);

    fixup *unit_length = emit_length(as, nullptr);
    unit_length->sub_symbol = symbol_new_here(as);
    put_le16(frag_extend(as, 2), version);
    if (version >= 5) {
        frag_append_char(as, uint8_t(address_size));
        frag_append_char(as, 0); // segment selector size
    }
    fixup *header_length = emit_length(as, nullptr);
    header_length->sub_symbol = symbol_new_here(as);
    emit_header(as, version);
    header_length->add_symbol = symbol_new_here(as);
    for (const line_sequence &seq : lines.sequences)
        if (!seq.rows.empty())
            emit_sequence(as, seq, address_size);
    unit_length->add_symbol = symbol_new_here(as);
}

int32_t line_estimate_size(assembly &as, frag *f) {
    f->subtype = address_advance_size(uint32_t(f->offset), symbol_resolve_value(as, f->symbol));
    return int32_t(f->subtype);
}

int32_t line_relax_frag(assembly &as, frag *f) {
    uint32_t size = address_advance_size(uint32_t(f->offset), symbol_resolve_value(as, f->symbol));
    int32_t growth = int32_t(size) - int32_t(f->subtype);
    f->subtype = size;
    return growth;
}

void line_convert_frag(assembly &as, frag *f) {
    uint8_t *p = f->buf + f->opcode_offset;
    uint32_t size = uint32_t(put_address_advance(p, uint32_t(f->offset), symbol_resolve_value(as, f->symbol)) - p);
    if (size != f->subtype)
        report_internal_error_at(as, "src/dwarf_line", __LINE__, f->file, f->line,
                                 "line advance of %u bytes laid out as %u", size, f->subtype);
    f->fixed_size += size;
}

} // namespace tarvo
