// Data and layout pseudo-ops: integers, LEB128 numbers, strings, `.space`,
// `.incbin`, `.fill`, the alignments, `.org`, `.comm`/`.lcomm`,
// `.linkonce`, and the core's pseudo-op list.
#include <cstring>
#include <strings.h>

#include "as.h"
#include "i386_as.h"

namespace tarvo {

namespace {

// Bytes that one directive may reserve at once: far beyond any real object
// of this 32-bit target, and low enough that a typo cannot exhaust memory.
constexpr uint32_t space_limit = 256u << 20;
// 2^28 bytes is 256 MiB, exactly space_limit.
constexpr int32_t max_alignment_power = 28;

// The value fits when either it or its negation fits in `size` unsigned bytes. For size 1: 255 and
// -255 pass, 256 fails. Sizes of 8 or more return early, because a 64-bit shift would be
// undefined.
bool fits_field(int64_t value, uint32_t size) {
    if (size >= 8)
        return true;
    uint64_t v = uint64_t(value), mask = ~0ull << (8 * size);
    return (v & mask) == 0 || ((0 - v) & mask) == 0;
}

// `.quad` and `.8byte` compute their values in 64 bits in any code.
void handle_integers(assembly &as, char **cursor, int size) {
    // The saved width is restored afterwards, so only this statement is computed in 64 bits.
    int saved_bits = as.expressions.value_bits;
    if (size == 8)
        as.expressions.value_bits = 64;
    emit_integer_data(as, cursor, size, false);
    as.expressions.value_bits = saved_bits;
}

// Emits 4-byte fields with the rva flag; each operand must be a plain symbol.
void handle_rva(assembly &as, char **cursor, int) {
    emit_integer_data(as, cursor, 4, true);
}

// Bytes of the LEB128 form of a value.
uint32_t leb128_size(int32_t value, bool is_signed) {
    // Each byte carries 7 bits. A signed encoding also needs the sign in bit 6 of its last byte,
    // so one byte holds -64..63. Example: 100 signed takes 2 bytes but 1 unsigned; 300 unsigned
    // takes 2.
    uint32_t size = 1;
    if (is_signed) {
        for (; value < -64 || value > 63; value >>= 7)
            ++size;
    } else {
        for (uint32_t v = uint32_t(value); v > 127; v >>= 7)
            ++size;
    }
    return size;
}

// `.uleb128` (0) and `.sleb128` (1): a value known when the line is read
// becomes bytes at once; a distance layout has yet to settle (between
// labels around relaxable jumps) becomes a variable part.
void handle_leb128(assembly &as, char **cursor, int is_signed) {
    // Handles one operand per pass of the loop, stopping at the first operand not followed by a
    // comma.
    for (;;) {
        expr e;
        parse_expression_at_rank(as, cursor, &e, 0, true);
        if (e.kind == EXPR_CONSTANT) {
            if (is_signed)
                emit_sleb128(as, e.number);
            else
                emit_uleb128(as, uint32_t(e.number));
        } else if (e.kind != EXPR_ABSENT && e.kind != EXPR_ILLEGAL && !e.reloc) {
            symbol *value = symbol_new_expression(as, e, as.sections.expr_section);
            // Five bytes hold any 32-bit value at 7 bits each.
            frag_make_room(as, 5);
            // The signedness travels in the frag's offset field, which leb128_estimate_size,
            // leb128_relax_frag and leb128_convert_frag read back.
            frag_close_variable(as, RELAX_LEB128, 0, value, is_signed, int32_t(as.sections.current_frag->fixed_size));
        } else {
            report_error(as, "LEB128 value must be a constant or the distance between two labels of a section");
        }
        *cursor = skip_space(*cursor);
        if (**cursor != ',') break;
        ++*cursor;
    }
    require_statement_end(as, cursor);
}

// `.incbin "file"[, skip[, count]]`: the file's bytes, found as `.include` finds files.
void handle_incbin(assembly &as, char **cursor, int) {
    std::string name;
    // Without a quoted name nothing is emitted.
    if (!read_plain_string(as, cursor, name)) return;
    int32_t skip = 0, count = -1;
    *cursor = skip_space(*cursor);
    if (**cursor == ',') {
        ++*cursor;
        skip = parse_absolute_expression(as, cursor);
        *cursor = skip_space(*cursor);
        if (**cursor == ',') {
            ++*cursor;
            count = parse_absolute_expression(as, cursor);
        }
    }
    require_statement_end(as, cursor);
    std::string path = name;
    // The name is tried as given first, then with each include directory's text prefixed exactly
    // as stored.
    FILE *file = std::fopen(path.c_str(), "rb");
    for (size_t k = 0; !file && k < as.options.include_dirs.size(); ++k) {
        path = as.options.include_dirs[k] + name;
        file = std::fopen(path.c_str(), "rb");
    }
    if (!file) {
        report_error(as, "file not found: %s", name.c_str());
        return;
    }
    // The path that actually opened is recorded for the make rule.
    as.source.dependencies.push_back(path);
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        // The limit is checked before inserting, so the buffer never grows past space_limit.
        if (bytes.size() + n > space_limit) {
            report_error(as, ".incbin file '%s' exceeds the limit of %lu bytes", name.c_str(),
                         (unsigned long)space_limit);
            std::fclose(file);
            return;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    // The error state must be read before fclose, which releases the stream.
    bool failed = std::ferror(file);
    std::fclose(file);
    if (failed) {
        report_error(as, "can't read '%s'", name.c_str());
        return;
    }
    // A skip beyond the file's end warns and emits nothing. A skip equal to the size leaves 0
    // bytes and no warning.
    if (skip < 0 || uint32_t(skip) > bytes.size()) {
        report_warning(as, "skip (%ld) or count (%ld) invalid for file size (%lu)", long(skip),
                       long(count), (unsigned long)bytes.size());
        return;
    }
    size_t size = bytes.size() - uint32_t(skip);
    // A shorter count trims the copy. A longer one warns but still emits the rest: a 10-byte file
    // with skip 4 and count 8 gives 6 bytes.
    if (count >= 0 && uint32_t(count) < size)
        size = uint32_t(count);
    else if (count >= 0 && uint32_t(count) > size)
        report_warning(as, "skip (%ld) or count (%ld) invalid for file size (%lu)", long(skip),
                       long(count), (unsigned long)bytes.size());
    // The copy starts `skip` bytes into the file.
    if (size) std::memcpy(frag_extend(as, uint32_t(size)), bytes.data() + skip, size);
}

} // namespace

void emit_string(assembly &as, char **cursor, bool zero_terminated) {
    char *p = *cursor;
    // Without an opening quote nothing is emitted; one character is stepped over and
    // require_statement_end judges the remainder.
    if (*p != '"') {
        if (!is_statement_end(uint8_t(*p)))
            ++p;
        *cursor = p;
        require_statement_end(as, cursor);
        return;
    }
    ++p;
    for (;;) {
        char c = *p++;
        if (c == '"')
            break;
        // A NUL closes the string, and p is moved back so the cursor stays on it.
        if (c == '\0') {
            report_warning(as, "null character in string; '\"' inserted");
            --p;
            break;
        }
        // The newline is kept as a byte and the string goes on, while the line count advances so
        // that later messages name the right line.
        if (c == '\n') {
            report_warning(as, "unterminated string; newline inserted");
            frag_append_char(as, '\n');
            ++as.messages.current_line;
            continue;
        }
        if (c != '\\') {
            frag_append_char(as, uint8_t(c));
            continue;
        }
        c = *p++;
        // Takes up to three octal digits, truncated to a byte: `\101` is 0x41 and `\777` (511)
        // becomes 0xff.
        if (c >= '0' && c <= '7') {
            uint32_t v = uint32_t(c - '0');
            for (int k = 1; k < 3 && *p >= '0' && *p <= '7'; ++k)
                v = v * 8 + uint32_t(*p++ - '0');
            frag_append_char(as, uint8_t(v));
        } else if (c == 'x' || c == 'X') {
            // Takes up to three hexadecimal digits, truncated to a byte: `\x123` becomes 0x23, and
            // `\x` with no digit gives 0.
            uint32_t v = 0;
            for (int k = 0, d; k < 3 && (d = digit_value(*p)) < 16; ++k, ++p)
                v = v * 16 + uint32_t(d);
            frag_append_char(as, uint8_t(v));
        } else {
            // Any other escaped character, such as `\"` or `\\`, is emitted as itself. A backslash
            // right before the NUL emits nothing and leaves p on the NUL.
            switch (c) {
            case 'n': c = 10; break;
            case 'r': c = 13; break;
            case 't': c = 9; break;
            case 'b': c = 8; break;
            case 'f': c = 12; break;
            case 'v': c = 11; break;
            case '\0': --p; break;
            }
            if (c)
                frag_append_char(as, uint8_t(c));
        }
    }
    if (zero_terminated)
        frag_append_char(as, 0);
    *cursor = p;
    require_statement_end(as, cursor);
}

namespace {

// The table passes 1 for `.asciz` and `.string`, and 0 for `.ascii`.
void handle_string(assembly &as, char **cursor, int zero_terminated) {
    emit_string(as, cursor, zero_terminated != 0);
}

void handle_space(assembly &as, char **cursor, int) {
    char *p = *cursor;
    expr count;
    machine_dependent_expression(as, &p, &count);
    int64_t fill = 0;
    bool fill_given = false;
    if (*p == ',') {
        ++p;
        expr f;
        machine_dependent_expression(as, &p, &f);
        if (f.kind != EXPR_CONSTANT) {
            report_error(as, "invalid value for .space");
            skip_to_statement_end(&p);
            *cursor = p;
            return;
        }
        fill_given = true;
        fill = f.number;
        // Only values above 255 warn; a negative fill is masked silently, so -1 becomes 0xff.
        if (fill > 255) {
            report_warning(as, "fill value %#lx truncated to %#lx", long(fill), long(fill & 0xff));
        }
        fill &= 0xff;
    }
    // A nonzero fill in bss is replaced by zero, and the warning follows the reservation.
    bool fill_ignored = fill_given && fill != 0 && as.sections.current_section == as.sections.bss_section;
    if (fill_ignored)
        fill = 0;
    if (count.kind == EXPR_CONSTANT) {
        if (count.number == 0) {
            report_warning(as, ".space repeat count is zero, ignored");
        } else if (count.number < 0) {
            report_warning(as, ".space repeat count is negative, ignored");
        } else if (uint64_t(count.number) > space_limit) {
            report_error(as, ".space repeat count %ld exceeds the limit of %lu bytes", long(count.number),
                         (unsigned long)space_limit);
        } else {
            frag_add_fill(as, uint32_t(count.number), uint8_t(fill));
        }
    } else {
        // A count not yet known becomes a RELAX_SPACE variable part whose one reserved byte holds
        // the fill; layout sizes it.
        symbol *sym = symbol_from_expr(as, &count);
        *frag_make_room(as, 1) = uint8_t(fill);
        frag_close_variable(as, RELAX_SPACE, 0, sym, 0, 0);
    }
    if (fill_ignored)
        report_warning(as, "ignoring fill value in section '%s'", as.sections.bss_section->name.c_str());
    *cursor = p;
    require_statement_end(as, cursor);
}

// A byte count turned into a power of two.
int32_t alignment_power(assembly &as, int64_t bytes) {
    // Counts trailing zero bits. A count that is not a power of two is reported but still yields
    // the power of its lowest set bit: 12 gives 2. Zero gives 0 with no error.
    uint64_t count = uint64_t(bytes);
    if (count & (count - 1))
        report_error(as, "alignment is not a power of 2!");
    int32_t power = 0;
    while (count && !(count & 1)) {
        count >>= 1;
        ++power;
    }
    return power;
}

void handle_align(assembly &as, char **cursor, int power_given) {
    char *p = *cursor;
    int64_t first = parse_absolute_expression(as, &p);
    // The table passes 1 only for `.p2align`; `.align` and `.balign` give a byte count.
    int64_t power = power_given ? first : alignment_power(as, first);
    if (power < 0)
        power = 0;
    // Object files are padded to their sections' alignment: past 2^28 the
    // padding alone would outgrow the space limit.
    if (power > max_alignment_power) {
        report_warning(as, "alignment too large: %d assumed", max_alignment_power);
        power = max_alignment_power;
    }
    bool fill_given = false;
    int64_t fill = 0, max = 0;
    if (*p == ',') {
        p = skip_space(p + 1);
        // An empty second field, as in `.align 8,,3`, leaves the fill unset.
        if (*p != ',') {
            fill = parse_absolute_expression(as, &p);
            fill_given = true;
        }
        if (*p == ',') {
            ++p;
            max = parse_absolute_expression(as, &p);
        }
    }
    // A maximum beyond any padding (2^28 bytes at most) limits nothing.
    uint32_t max_skip = uint64_t(max) > space_limit ? 0 : uint32_t(max);
    // A given fill byte pads anywhere. Without one, code sections pad through the back end's code
    // alignment and other sections pad with zeros.
    if (fill_given)
        frag_add_alignment(as, int32_t(power), uint8_t(fill), max_skip);
    else if (as.sections.current_section->flags & SECTION_CODE)
        frag_add_code_alignment(as, int32_t(power), max_skip);
    else
        frag_add_alignment(as, int32_t(power), 0, max_skip);
    // The section keeps the largest alignment requested within it.
    section_raise_align_power(as.sections.current_section, int32_t(power));
    *cursor = p;
    require_statement_end(as, cursor);
}

// `.fill repeat[, size[, value]]`: repeat copies of a value of size bytes
// (1 when not given, at most 8); the value has 32 bits, the bytes of a
// larger size beyond the fourth are zero.
void handle_fill(assembly &as, char **cursor, int) {
    char *p = *cursor;
    int64_t repeat = parse_absolute_expression(as, &p);
    int64_t size = 1, value = 0;
    if (*p == ',') {
        ++p;
        size = parse_absolute_expression(as, &p);
        if (*p == ',') {
            ++p;
            value = parse_absolute_expression(as, &p);
        }
    }
    *cursor = p;
    require_statement_end(as, cursor);
    // The size is clamped before the sign check, so only a negative size or repeat is ignored.
    if (size > 8) {
        report_warning(as, ".fill size clamped to 8");
        size = 8;
    }
    if (repeat < 0 || size < 0) {
        report_warning(as, ".fill with a negative %s, ignored", repeat < 0 ? "repeat count" : "size");
        return;
    }
    if (!fits_field(value, 4))
        report_warning(as, ".fill value %#llx truncated to 32 bits", (unsigned long long)value);
    // Checking repeat first keeps the product small: at most 2^28 × 8 = 2^31, so repeat * size
    // cannot overflow.
    if (size && uint64_t(repeat) > space_limit) {
        report_error(as, ".fill repeat count %lld exceeds the limit of %lu bytes", (long long)repeat,
                     (unsigned long)space_limit);
        return;
    }
    uint64_t total = uint64_t(repeat * size);
    if (total > space_limit) {
        report_error(as, ".fill of %llu bytes exceeds the limit of %lu bytes", (unsigned long long)total,
                     (unsigned long)space_limit);
        return;
    }
    uint8_t pattern[8] = {};
    // The low 32 bits are laid out in the target's byte order; pattern bytes 4 to 7 stay zero.
    machine_dependent_number_to_chars(pattern, int64_t(uint32_t(value)), 4);
    // `.fill 3,1,0x41` gives three 0x41 bytes, and any zero value gives zero bytes.
    if (size == 1 || value == 0) { // one byte over and over
        if (total) frag_add_fill(as, uint32_t(total), pattern[0]);
        return;
    }
    // Otherwise the first `size` pattern bytes are copied once per repeat: `.fill 2,2,v` writes 4
    // bytes.
    uint8_t *to = frag_extend(as, uint32_t(total));
    for (int64_t k = 0; k < repeat; ++k, to += size)
        std::memcpy(to, pattern, size_t(size));
}

void handle_org(assembly &as, char **cursor, int) {
    handle_org_expression(as, cursor);
}

} // namespace

// The table passes 1 for `.lcomm`.
void handle_comm(assembly &as, char **cursor, int local) {
    std::string name;
    if (!read_symbol_name(as, cursor, name))
        return;
    char *p = skip_space(*cursor);
    if (*p == ',')
        ++p;
    bool absent;
    int32_t size = parse_absolute_expression(as, &p, &absent);
    if (absent) {
        report_error(as, "missing size expression");
        skip_to_statement_end(&p);
        *cursor = p;
        return;
    }
    // The symbol is created before the alignment is parsed, so it exists even when a later check
    // fails.
    symbol *s = symbol_lookup_or_create(as, name);
    bool alignment_given = false;
    int32_t power = 0;
    if (*p == ',') {
        ++p;
        int32_t alignment = parse_absolute_expression(as, &p, &absent);
        if (absent) {
            report_error(as, "expected alignment after size");
            skip_to_statement_end(&p);
            *cursor = p;
            return;
        }
        if (alignment < 0) {
            report_warning(as, "alignment negative; 0 assumed");
            alignment = 0;
        }
        // A zero alignment keeps power 0; 16 gives 4.
        if (alignment)
            power = alignment_power(as, alignment);
        if (power > max_alignment_power) {
            report_warning(as, "alignment too large: %d assumed", max_alignment_power);
            power = max_alignment_power;
        }
        alignment_given = true;
    }
    if (!symbol_is_undefined(as, s)) {
        report_error(as, "symbol '%s' is already defined", s->name.data());
        skip_to_statement_end(&p);
        *cursor = p;
        return;
    }
    if (size < 0 || uint32_t(size) > space_limit) {
        report_error(as, "size %ld of '%s' is out of range (0 to %lu bytes)", long(size), s->name.data(),
                     (unsigned long)space_limit);
        skip_to_statement_end(&p);
        *cursor = p;
        return;
    }
    // `.lcomm`, or a symbol already marked local, gets real space in bss subsection 1. Its value
    // is the offset there, and the caller's section and subsection are restored afterwards.
    if (local || (s->flags & SYMBOL_LOCAL)) {
        section *saved_section = as.sections.current_section;
        int32_t saved_number = as.sections.current_subsection->number;
        subsection_set(as, as.sections.bss_section, 1);
        if (alignment_given) {
            frag_add_alignment(as, power, 0, 0);
            section_raise_align_power(as.sections.bss_section, power);
        }
        s->section = as.sections.bss_section;
        s->frag = as.sections.current_frag;
        symbol_set_value(s, int32_t(as.sections.current_frag->fixed_size));
        frag_add_fill(as, uint32_t(size), 0);
        subsection_set(as, saved_section, saved_number);
    } else {
        // A common symbol's value is its size, not an address, and it is made global. Its
        // alignment is kept in bytes, and `power & 31` keeps the shift in range.
        symbol_set_value(s, size);
        symbol_mark_global(s);
        if (alignment_given) {
            if (as.format->common_alignment)
                s->common_alignment = uint32_t(1) << (power & 31);
            else
                report_warning(as, ".comm alignment is supported only for ELF");
        }
    }
    *cursor = p;
    require_statement_end(as, cursor);
}

namespace {

// A missing type, like "discard", adds SECTION_LINK_DISCARD. The current section's flags are
// replaced even when the format gives a warning.
void handle_linkonce(assembly &as, char **cursor, int) {
    char *p = skip_space(*cursor);
    uint32_t flags = as.sections.current_section->flags | SECTION_LINK_ONCE;
    std::string type;
    if (!read_name(&p, type) || strcasecmp(type.c_str(), "discard") == 0)
        flags |= SECTION_LINK_DISCARD;
    else if (strcasecmp(type.c_str(), "one_only") == 0)
        flags |= SECTION_LINK_ONE_ONLY;
    else if (strcasecmp(type.c_str(), "same_size") == 0)
        flags |= SECTION_LINK_SAME_SIZE;
    else if (strcasecmp(type.c_str(), "same_contents") == 0)
        flags |= SECTION_LINK_SAME_CONTENTS;
    else
        report_warning(as, "unrecognized .linkonce type '%s'", type.c_str());
    if (!as.format->link_once)
        report_warning(as, ".linkonce is not supported for this object file format");
    as.sections.current_section->flags = flags;
    *cursor = p;
    require_statement_end(as, cursor);
}

} // namespace

int32_t leb128_estimate_size(assembly &as, frag *f) {
    // The size from the symbol's value at this point is stored in subtype, the part's current
    // length.
    f->subtype = leb128_size(int32_t(symbol_resolve_value(as, f->symbol)), f->offset != 0);
    return int32_t(f->subtype);
}

int32_t leb128_relax_frag(assembly &as, frag *f) {
    uint32_t size = leb128_size(int32_t(symbol_resolve_value(as, f->symbol)), f->offset != 0);
    // Sizes only grow, so a value that later shrinks keeps its longer encoding;
    // leb128_convert_frag pads it to fit.
    if (size <= f->subtype)
        return 0;
    int32_t growth = int32_t(size - f->subtype);
    f->subtype = size;
    return growth;
}

void leb128_convert_frag(assembly &as, frag *f) {
    uint32_t value = symbol_resolve_value(as, f->symbol);
    // The value must have resolved into the absolute section, or the bytes carry a meaningless
    // number.
    if (f->symbol->section != as.sections.absolute_section)
        report_error_at(as, f->file, f->line,
                        "LEB128 value must be a constant or the distance between two labels of a section");
    uint8_t *p = f->buf + f->opcode_offset;
    // Padded to the size layout gave it: continuation bits on every byte but the last.
    for (uint32_t k = 0; k < f->subtype; ++k) {
        uint8_t byte = value & 0x7f;
        // A signed value shifts arithmetically, so padding bytes repeat its sign. -1 in 2 bytes
        // gives 0xff 0x7f; unsigned 5 in 2 bytes gives 0x85 0x00.
        value = f->offset ? uint32_t(int32_t(value) >> 7) : value >> 7;
        p[k] = k + 1 < f->subtype ? byte | 0x80 : byte;
    }
    // The encoded bytes join the frag's fixed part.
    f->fixed_size += f->subtype;
}

namespace {

// Each entry gives a name without its dot, a handler, and the int that handler receives. `.skip`
// and `.zero` share `.space`; `.value` is `.word`.
constexpr pseudo_op core_pseudo_ops[] = {
    {"2byte", handle_integers, 2}, {"4byte", handle_integers, 4},    {"8byte", handle_integers, 8},
    {"hword", handle_integers, 2}, {"incbin", handle_incbin, 0},     {"int", handle_integers, 4},
    {"short", handle_integers, 2}, {"skip", handle_space, 0},        {"sleb128", handle_leb128, 1},
    {"uleb128", handle_leb128, 0}, {"value", handle_integers, 2},    {"zero", handle_space, 0},
    {"align", handle_align, 0},    {"ascii", handle_string, 0},      {"asciz", handle_string, 1},
    {"balign", handle_align, 0},   {"byte", handle_integers, 1},     {"comm", handle_comm, 0},
    {"data", handle_data, 0},      {"else", handle_else, 0},         {"endif", handle_endif, 0},
    {"equ", handle_set, 0},        {"fill", handle_fill, 0},         {"globl", handle_globl, 0},
    {"global", handle_globl, 0},   {"if", handle_if, 0},             {"ifdef", handle_ifdef, 0},
    {"ifndef", handle_ifdef, 1},   {"lcomm", handle_comm, 1},        {"linkonce", handle_linkonce, 0},
    {"long", handle_integers, 4},  {"org", handle_org, 0},           {"p2align", handle_align, 1},
    {"quad", handle_integers, 8},  {"rva", handle_rva, 0},           {"set", handle_set, 0},
    {"space", handle_space, 0},    {"string", handle_string, 1},     {"text", handle_text, 0},
    {"word", handle_integers, 2},
};

} // namespace

// Exposes the table with its length.
const std::span<const pseudo_op> core_pseudo_table = core_pseudo_ops;

void emit_integer_data(assembly &as, char **cursor, int size, bool rva) {
    char *p = *cursor;
    for (;;) {
        expr e;
        machine_dependent_expression(as, &p, &e);
        // A non-symbol operand is reported but still emitted below as it stands.
        if (rva) {
            if (e.kind == EXPR_SYMBOL)
                e.kind = EXPR_SYMBOL_RVA;
            else
                report_error(as, "rva without symbol.");
        }
        // An illegal operand abandons the rest of the list.
        if (e.kind == EXPR_ILLEGAL) {
            report_error(as, "value is not a constant");
            skip_to_statement_end(&p);
            *cursor = p;
            return;
        }
        // The offset is taken before the field is added, so the fix-up points at the field's first
        // byte.
        uint32_t where = as.sections.current_frag->fixed_size;
        if (e.kind == EXPR_CONSTANT && fits_field(e.number, uint32_t(size))) {
            machine_dependent_number_to_chars(frag_extend(as, uint32_t(size)), e.number, uint32_t(size));
        } else {
            // Symbols, operator trees, absent operands, and constants too wide
            // for their field (reported by the range check at layout).
            fixup_new_from_expr(as, as.sections.current_frag, where, uint32_t(size), &e, false,
                                rva ? RELOC_TYPE_RVA : RELOC_TYPE_DEFAULT);
            // The field is zeroed until its fix-up fills it.
            std::memset(frag_extend(as, uint32_t(size)), 0, uint32_t(size));
        }
        if (*p != ',')
            break;
        ++p;
    }
    *cursor = p;
    require_statement_end(as, cursor);
}

void handle_org_expression(assembly &as, char **cursor) {
    char *p = *cursor;
    expr e;
    section *sec = machine_dependent_expression(as, &p, &e);
    // A missing or illegal address is reported and handled as `.org 0`.
    if (e.kind == EXPR_ILLEGAL || e.kind == EXPR_ABSENT) {
        report_error(as, "expected address expression");
        e = expr_constant(0);
        sec = as.sections.absolute_section;
    } else if (sec == as.sections.undefined_section) {
        // Only a named symbol is worth naming: an operand of an operator
        // may be an unnamed expression symbol.
        if (e.add_symbol && e.add_symbol->section != as.sections.expr_section && !e.add_symbol->fake)
            report_warning(as, "symbol \"%s\" undefined; zero assumed", e.add_symbol->name.data());
        else
            report_warning(as, "some symbol undefined; zero assumed");
        e = expr_constant(0);
        sec = as.sections.absolute_section;
    }
    // The padding's byte: 0 unless a comma gives one.
    int64_t fill = 0;
    if (*p == ',') {
        ++p;
        fill = parse_absolute_expression(as, &p);
    }
    // An address in a foreign section is reported, but the part is still made.
    if (sec != as.sections.current_section && sec != as.sections.absolute_section && sec != as.sections.expr_section)
        report_error(as, "invalid section \"%s\"", sec->name.c_str());
    symbol *target = nullptr;
    int32_t offset = 0;
    // Sections hold 32-bit offsets: a larger one (64-bit code) is no place.
    if ((e.kind == EXPR_CONSTANT || e.kind == EXPR_SYMBOL) && int64_t(int32_t(e.number)) != e.number &&
        uint64_t(e.number) > 0xFFFFFFFF) {
        report_error(as, ".org offset %#llx is beyond the 4 GiB a section can hold", (unsigned long long)e.number);
        *cursor = p;
        require_statement_end(as, cursor);
        return;
    }
    // A constant targets an absolute offset with no symbol; a symbol plus constant keeps both; any
    // other expression becomes an expression symbol.
    if (e.kind == EXPR_CONSTANT) {
        offset = int32_t(e.number);
    } else if (e.kind == EXPR_SYMBOL) {
        target = e.add_symbol;
        offset = int32_t(e.number);
    } else {
        target = symbol_new_expression(as, e, as.sections.expr_section);
    }
    *frag_make_room(as, 1) = uint8_t(fill);
    frag_close_variable(as, RELAX_ORG, 0, target, offset, 0);
    *cursor = p;
    require_statement_end(as, cursor);
}

} // namespace tarvo
