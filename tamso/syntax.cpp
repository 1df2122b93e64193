// Source syntax: splitting a line into label, mnemonic and operands, the
// directives, the `db`/`dw` data items, numbers, the symbol table and the
// `equ` text macros.

#include "tamso.h"

#include <algorithm>

namespace tamso {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// A read position in a line.
struct cursor {
    std::string_view text;
    size_t pos = 0;

    bool at_end() const { return pos >= text.size(); }
    char peek() const { return at_end() ? '\0' : text[pos]; }
    std::string_view rest() const { return text.substr(std::min(pos, text.size())); }
    void skip_blanks()
    {
        while (!at_end() && is_blank(text[pos])) pos++;
    }
};

// Takes a token that ends at a blank, at the end of the line or at one of
// `stops`; a stop character is consumed, and `ended_by` tells which ended it
// ('\0' for the end). A character constant takes the character after its
// quote as it stands, so ' ' and ',' are tokens like 'a.
std::string_view take_token(cursor &c, std::string_view stops, char *ended_by = nullptr)
{
    size_t start = c.pos;
    if (c.peek() == '\'') c.pos = quoted_character_end(c.text, c.pos);
    while (!c.at_end()) {
        char ch = c.text[c.pos];
        if (is_blank(ch) || stops.find(ch) != std::string_view::npos) break;
        c.pos++;
    }
    std::string_view token = c.text.substr(start, c.pos - start);
    char end = c.peek();
    if (end != '\0' && !is_blank(end)) c.pos++;
    if (ended_by) *ended_by = end;
    return token;
}

int digit_value(char c, int base)
{
    if (is_digit(c)) return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_name_char(char c)
{
    return is_name_start(c) || is_digit(c) || c == '$' || c == '?' || c == '@' || c == '.';
}

// Splits "name+4" or "name-2" into the name and the signed number.
bool split_name_displacement(std::string_view text, std::string_view &name, int32_t &displacement,
                             bool &has_displacement)
{
    size_t sign = text.find_first_of("+-");
    name = text.substr(0, sign);
    displacement = 0;
    has_displacement = sign != std::string_view::npos;
    if (!has_displacement) return true;
    return number(text.substr(sign), displacement);
}

bool fits_word(int32_t v) { return v >= -32768 && v <= 65535; }

bool is_data_keyword(std::string_view token)
{
    return token == "db" || token == "dw" || token == "extrn" || token == "public" ||
           token == "end";
}

bool is_prefix_mnemonic(std::string_view m)
{
    return m == "rep" || m == "repz" || m == "repnz" || m == "lock";
}

// Reads one operand into `line.operands[index]`: the size keywords before it,
// a segment override (whose prefix byte goes out at once) and macro
// substitution. Operand 1 ends at a comma as well.
bool take_operand(assembler &as, cursor &c, parsed_line &line, int index, char *ended_by)
{
    std::string_view stops = index == 0 ? "," : "";
    std::string_view token = take_token(c, stops, ended_by);
    bool size_keyword = token == "word" || token == "byte";
    bool branch_keyword = index == 0 && (token == "near" || token == "short");
    if (size_keyword || branch_keyword) {
        if (token == "word") line.word = true;
        if (token == "byte") line.byte = true;
        c.skip_blanks();
        if (token == "short") {
            line.is_short = true;
            token = take_token(c, "", ended_by);
        } else {
            size_t before = c.pos;
            if (take_token(c, "") == "ptr")
                c.skip_blanks();
            else
                c.pos = before;
            token = take_token(c, stops, ended_by);
        }
    }
    if (token.size() >= 3 && token[1] == 's' && token[2] == ':') {
        uint8_t prefix;
        switch (token[0]) {
        case 'c': prefix = 0x2E; break;
        case 'd': prefix = 0x3E; break;
        case 'e': prefix = 0x26; break;
        case 's': prefix = 0x36; break;
        default: return line_error(as, "bad operand(s)");
        }
        if (!emit_byte(as, prefix)) return false;
        line.prefixes++;
        token.remove_prefix(3);
    }
    line.operands[static_cast<size_t>(index)] = macro_substitute(as, token);
    return true;
}

// Everything after the label: mnemonic and operands.
bool parse_statement(assembler &as, cursor &c, std::string_view raw_mnemonic, parsed_line &line)
{
    if (raw_mnemonic.empty()) return true;
    line.mnemonic = macro_substitute(as, raw_mnemonic);
    c.skip_blanks();
    if (line.mnemonic == "extrn" || line.mnemonic == "public" || line.mnemonic == "db" ||
        line.mnemonic == "dw") {
        line.operands[0] = macro_substitute(as, trim(c.rest()));
        return true;
    }

    // `name equ text`: the name as written, the text one token. Checked
    // first, so that `rep equ 3` names a macro like any other word.
    size_t before = c.pos;
    if (take_token(c, "") == "equ") {
        line.mnemonic = raw_mnemonic;
        line.operands[0] = "equ";
        c.skip_blanks();
        line.operands[1] = macro_substitute(as, take_token(c, ""));
        line.operands[2] = trim(c.rest());
        return true;
    }
    c.pos = before;
    if (is_prefix_mnemonic(line.mnemonic)) {
        line.prefixed = trim(c.rest());
        return true;
    }

    char ended_by = '\0';
    if (!take_operand(as, c, line, 0, &ended_by)) return false;
    c.skip_blanks();
    if (ended_by != ',' && c.peek() == ',') {
        c.pos++;
        c.skip_blanks();
    }
    if (!take_operand(as, c, line, 1, &ended_by)) return false;
    c.skip_blanks();
    line.operands[2] = macro_substitute(as, trim(c.rest()));
    return true;
}

bool define_label(assembler &as, const parsed_line &line)
{
    uint16_t counter = as.segment == SEGMENT_CODE ? as.code_counter : as.data_counter;
    return symbol_define(as, line.label, as.segment, CLASS_LABEL,
                         static_cast<uint16_t>(counter - line.prefixes));
}

// `public` and `extrn`: a comma-separated list of names.
bool declare_names(assembler &as, std::string_view list, char symbol_class)
{
    while (true) {
        size_t comma = list.find(',');
        if (!symbol_define(as, trim(list.substr(0, comma)), as.segment, symbol_class,
                           VALUE_UNDEFINED))
            return false;
        if (comma == std::string_view::npos) return true;
        list.remove_prefix(comma + 1);
    }
}

// A symbol in a data list: its address as a word, under `db` as well.
bool emit_address_item(assembler &as, std::string_view item)
{
    std::string_view name;
    int32_t displacement;
    bool has_displacement;
    if (!split_name_displacement(item, name, displacement, has_displacement))
        return line_error(as, "bad operand(s)");
    if (!fits_word(displacement)) return line_error(as, "value too big");
    return emit_address(as, name, SEGMENT_CODE, displacement);
}

// `db` and `dw`: either "value dup count" or a list of numbers, strings and
// symbols separated by commas or blanks; each item may be a macro name.
bool data_items(assembler &as, std::string_view text, bool word)
{
    cursor c{text};
    c.skip_blanks();
    std::string_view first = take_token(c, "");
    c.skip_blanks();
    if (!first.starts_with('"') && c.rest().substr(0, 3) == "dup") {
        int32_t value, count;
        if (!number(macro_substitute(as, first), value) ||
            !number(macro_substitute(as, trim(c.rest().substr(3))), count) || count < 0)
            return line_error(as, "bad operand(s)");
        if (word && !fits_word(value)) return line_error(as, "value too big");
        unsigned n = static_cast<unsigned>(std::min<int32_t>(count, SEGMENT_LIMIT + 1));
        return word ? emit_word(as, static_cast<uint16_t>(value), n)
                    : emit_byte(as, static_cast<uint8_t>(value), n);
    }

    c.pos = 0;
    while (true) {
        c.skip_blanks();
        if (c.at_end()) return true;
        if (c.peek() == '"') {
            // A string runs to its closing quote or, as when the comment cut
            // fell inside it, to the end of the line.
            size_t close = std::min(text.find('"', c.pos + 1), text.size());
            for (size_t i = c.pos + 1; i < close; i++)
                if (!emit_value(as, static_cast<unsigned char>(text[i]), word)) return false;
            c.pos = std::min(close + 1, text.size());
        } else {
            char ended_by;
            std::string_view item = take_token(c, ",", &ended_by);
            if (ended_by == ',') c.pos--; // the separator is read below
            item = macro_substitute(as, item);
            if (item.empty()) return line_error(as, "bad operand(s)");
            if (is_name_start(item[0])) {
                if (!emit_address_item(as, item)) return false;
            } else {
                int32_t value;
                if (!number(item, value)) return line_error(as, "bad operand(s)");
                if (word && !fits_word(value)) return line_error(as, "value too big");
                if (!emit_value(as, value, word)) return false;
            }
        }
        c.skip_blanks();
        if (c.peek() == ',') c.pos++;
    }
}

} // namespace

bool is_name_start(char c) { return is_letter(c) || c == '_'; }

size_t quoted_character_end(std::string_view text, size_t quote)
{
    size_t end = std::min(quote + 2, text.size());
    if (end < text.size() && text[end] == '\'') end++;
    return end;
}

const char *name_problem(std::string_view name, const char *bad_text)
{
    if (name.empty() || !is_name_start(name[0])) return bad_text;
    if (!std::all_of(name.begin(), name.end(), is_name_char)) return bad_text;
    // An entry keeps 14 characters; a longer name could never be found again.
    if (name.size() > SYMBOL_NAME_MAX) return "name too long";
    return nullptr;
}

bool number(std::string_view text, int32_t &value)
{
    if (text.empty()) return false;
    if (text[0] == '\'') {
        if (text.size() == 2 || (text.size() == 3 && text[2] == '\'')) {
            value = static_cast<unsigned char>(text[1]);
            return true;
        }
        return false;
    }
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
    }
    int base = 10;
    size_t end = text.size();
    if (text.back() == 'h') {
        base = 16;
        end--;
    }
    if (i >= end) return false;
    int64_t v = 0;
    for (; i < end; i++) {
        int d = digit_value(text[i], base);
        if (d < 0) return false;
        v = std::min<int64_t>(v * base + d, 0x10000000); // far outside any 16-bit range
    }
    value = static_cast<int32_t>(negative ? -v : v);
    return true;
}

bool parse_line(assembler &as, std::string_view text, parsed_line &line)
{
    line = parsed_line{};
    cursor c{text};
    c.skip_blanks();
    char ended_by;
    std::string_view first = take_token(c, ":", &ended_by);
    if (first.empty() && ended_by != ':') return true;

    bool is_label = ended_by == ':';
    if (!is_label && as.segment == SEGMENT_DATA && !is_data_keyword(first) && first[0] != '.') {
        // In the data segment the first word is a label without a colon,
        // unless it names an `equ` macro.
        cursor peek = c;
        peek.skip_blanks();
        is_label = take_token(peek, "") != "equ";
    }
    if (!is_label) return parse_statement(as, c, first, line);

    if (first.empty()) return line_error(as, "bad name");
    line.label = macro_substitute(as, first);
    c.skip_blanks();
    return parse_statement(as, c, take_token(c, ""), line);
}

bool parse_instruction(assembler &as, std::string_view text, parsed_line &line)
{
    line = parsed_line{};
    cursor c{text};
    c.skip_blanks();
    return parse_statement(as, c, take_token(c, ""), line);
}

bool split_displacements(assembler &as, parsed_line &line)
{
    if (line.operands[0] == "equ" || line.mnemonic == "db" || line.mnemonic == "dw" ||
        line.mnemonic == "public" || line.mnemonic == "extrn")
        return true;
    for (size_t i = 0; i < 2; i++) {
        std::string_view &op = line.operands[i];
        if (op.empty() || !is_name_start(op[0])) continue;
        bool has_displacement;
        if (!split_name_displacement(op, op, line.displacements[i], has_displacement))
            return line_error(as, "bad operand(s)");
        if (!fits_word(line.displacements[i])) return line_error(as, "value too big");
        // A register, DGROUP or offset with a displacement is no operand.
        if (has_displacement && (op == "DGROUP" || op == "offset" || is_register_name(op)))
            return line_error(as, "bad operand(s)");
    }
    return true;
}

bool execute_statement(assembler &as, parsed_line &line)
{
    std::string_view m = line.mnemonic;
    if (line.label.empty() && m.empty()) return true;
    if (m == ".code") {
        as.segment = SEGMENT_CODE;
        return true;
    }
    if (m == ".data") {
        as.segment = SEGMENT_DATA;
        return true;
    }
    if (m == ".stack") {
        as.segment = SEGMENT_NONE;
        return true;
    }
    if (m == "quirks" || m == ".model" || m == "end") return true;
    if (m == "public") return declare_names(as, line.operands[0], CLASS_PUBLIC);
    if (m == "extrn") return declare_names(as, line.operands[0], CLASS_EXTERNAL);
    if (line.operands[0] == "equ") {
        if (!line.operands[2].empty()) return line_error(as, "bad operand(s)");
        return macro_define(as, m, line.operands[1]);
    }
    if (!line.label.empty() && !define_label(as, line)) return false;
    if (m == "db" || m == "dw") return data_items(as, line.operands[0], m == "dw");
    if (m.empty()) return true;
    return encode_instruction(as, line);
}

bool check_name(assembler &as, std::string_view name)
{
    const char *problem = name_problem(name, "bad name");
    return problem ? line_error(as, problem) : true;
}

symbol *symbol_find(assembler &as, std::string_view name)
{
    auto it = as.symbol_index.find(name);
    return it == as.symbol_index.end() ? nullptr : &as.symbols[it->second];
}

bool symbol_define(assembler &as, std::string_view name, char segment, char symbol_class,
                   uint16_t value)
{
    if (!check_name(as, name)) return false;
    if (symbol *sym = symbol_find(as, name)) {
        char old = sym->symbol_class;
        bool allowed = old == CLASS_UNDEFINED || (old == CLASS_PUBLIC && symbol_class == CLASS_LABEL) ||
                       (old == CLASS_LABEL && symbol_class == CLASS_PUBLIC);
        if (!allowed) return line_error(as, "duplicate symbol");
        if (symbol_class == CLASS_LABEL) {
            // A forward reference expected the segment its name was first
            // used for, as a backward one is checked when it is made.
            if (old == CLASS_UNDEFINED && sym->chain != CHAIN_END && sym->segment != segment &&
                sym->segment != SEGMENT_NONE && segment != SEGMENT_NONE)
                warning(as, "cross segment reference");
            sym->segment = segment;
            marks_resolve(as, *sym, value);
        }
        if (old != CLASS_PUBLIC) sym->symbol_class = symbol_class;
        if (value != VALUE_UNDEFINED) sym->value = value;
        trace(as, "adjust %s\tc=%c\tt=%c\ta=%04x\n", sym->name.data(), sym->segment,
              sym->symbol_class, sym->value);
        return true;
    }
    // Checked before appending: the table never grows past its size.
    if (as.symbols.size() >= SYMBOL_TABLE_ENTRIES) fatal_error(as, "symbol table overflow");
    symbol sym;
    std::copy(name.begin(), name.end(), sym.name.begin());
    sym.segment = segment;
    sym.symbol_class = symbol_class;
    sym.value = value;
    as.symbol_index.emplace(std::string(name), as.symbols.size());
    as.symbols.push_back(sym);
    trace(as, "newsym=%s\tsegmt=%c\tclass=%c\taddr=%04x\n", sym.name.data(), segment, symbol_class,
          value);
    return true;
}

std::optional<symbol_value> symbol_reference(assembler &as, std::string_view name,
                                             char expected_segment, uint8_t mark_flags,
                                             bool zero_if_unknown, int32_t addend)
{
    if (!check_name(as, name)) return std::nullopt;
    // Marks, relocation records and DOS relocation entries all hold code
    // offsets; a field anywhere else could not be described.
    if (as.segment != SEGMENT_CODE) {
        line_error(as, as.segment == SEGMENT_DATA ? "relocatable field in data segment"
                                                  : "emitting to unknown segment");
        return std::nullopt;
    }
    symbol *sym = symbol_find(as, name);
    if (!sym) {
        symbol_define(as, name, expected_segment, CLASS_UNDEFINED, VALUE_UNDEFINED);
        sym = symbol_find(as, name);
    } else {
        if (expected_segment != SEGMENT_NONE && sym->segment != SEGMENT_NONE &&
            sym->segment != expected_segment)
            warning(as, "cross segment reference");
        if (sym->value != VALUE_UNDEFINED) return symbol_value{sym->value, true, sym->segment};
    }
    mark_add(as, *sym, as.code_counter, mark_flags, addend);
    return symbol_value{static_cast<uint16_t>(zero_if_unknown ? 0 : 0xFFFF), false, sym->segment};
}

bool macro_define(assembler &as, std::string_view name, std::string_view text)
{
    if (as.macros.find(name) != as.macros.end())
        return line_error(as, "macro redefinition");
    // Each pool entry: length byte, name, NUL, length byte, text, NUL.
    size_t size = name.size() + text.size() + 4;
    if (as.macro_pool_used + size >= MACRO_POOL_SIZE) fatal_error(as, "macro pool overflow");
    as.macro_pool_used += size;
    auto it = as.macros.emplace(std::string(name), std::string(text)).first;
    trace(as, "add macro:\t%s=%s\n", it->first.c_str(), it->second.c_str());
    return true;
}

std::string_view macro_substitute(assembler &as, std::string_view token)
{
    if (as.macros.empty() || token.empty()) return token;
    auto it = as.macros.find(token);
    if (it == as.macros.end()) return token;
    trace(as, "macro resolved:\t%s=%s\n", it->first.c_str(), it->second.c_str());
    return it->second;
}

} // namespace tamso
