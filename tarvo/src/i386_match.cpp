// From statement text to a chosen template: prefixes, mnemonic and suffix,
// immediate sizes, the template walk of match_template, and the settling of
// the operand-size suffix (process_suffix) and the immediate sizes (finalize_imm).
#include "i386_internal.h"

#include <cctype>
#include <cstring>

namespace tarvo {

namespace {

// Names this file in internal-error reports, together with the line, as process_suffix does for a
// suffix it cannot handle.
constexpr const char *this_source = "src/i386_match";

// The size bits of a general register; refine_immediates guesses a suffix only from a register
// operand carrying one of them.
constexpr uint64_t GENERAL_SIZES = OT_BYTE | OT_WORD | OT_DWORD | OT_QWORD;

// Tests byte, then word, then dword; a register with none of those bits gets 'q'.
char register_suffix(const reg_entry *r) {
    if (r->type & OT_BYTE)
        return 'b';
    if (r->type & OT_WORD)
        return 'w';
    if (r->type & OT_DWORD)
        return 'l';
    return 'q';
}

// A suffix with no forbidding bit, including 0 (no suffix), maps to 0, so forbids() is false for
// it.
uint32_t suffix_forbidding_bit(char suffix) {
    switch (suffix) {
    case 'b': return OM_NO_B;
    case 'w': return OM_NO_W;
    case 'l': return OM_NO_L;
    case 's': return OM_NO_S;
    case 'q': return OM_NO_Q;
    case SUFFIX_EXTENDED: return OM_NO_X;
    }
    return 0;
}

bool forbids(const instruction_template &t, char suffix) {
    return (t.opcode_modifier & suffix_forbidding_bit(suffix)) != 0;
}

// Intel syntax: a mnemonic's last letter that names an operand size.
char intel_suffix_of(const char *mnemonic, char last) {
    switch (last) {
    case 'b': return 'b';
    case 'q': return 'q';
    // Only the letters w and d depend on x87_class of the whole mnemonic: w becomes 's' at class 2
    // or above, d becomes 's' at class 1; any other last letter gives 0, no suffix.
    case 'w': return x87_class(mnemonic) >= 2 ? 's' : 'w';
    case 'd': return x87_class(mnemonic) == 1 ? 's' : 'l';
    }
    return 0;
}

char att_suffix_of(char last) {
    // strchr also finds the terminating NUL, so `last` is tested too: an empty last letter gives
    // 0. "movl" gives 'l'; "mov" gives 0.
    return std::strchr("bwlsq", last) && last ? last : 0;
}

bool is_memory(uint64_t type) {
    return (type & OT_GROUP_ANY_MEMORY) != 0;
}

// Every size bit of the operand is accepted where sizes are checked.
bool sizes_fit(uint64_t given, uint64_t accepted) {
    // Sizes are checked only where the template takes a register or accumulator, or where the
    // operand is memory (which adds xmmword and fword); with neither, nothing is checked and the
    // operand always fits.
    uint64_t checked = 0;
    if (accepted & (OT_REG | OT_ACC))
        checked |= OT_BYTE | OT_WORD | OT_DWORD | OT_QWORD | OT_TBYTE;
    if (is_memory(given))
        checked |= OT_BYTE | OT_WORD | OT_DWORD | OT_QWORD | OT_TBYTE | OT_XMMWORD | OT_FWORD;
    return (given & checked & ~accepted) == 0;
}

// Bit 0: sizes fit in the given order; bit 1: crosswise (first two swapped).
int size_test(const instruction_record &insn, const instruction_template &t) {
    // Bit 0 starts set and is cleared by any operand that fails in order; bit 1 is set
    // independently, so 0, 1, 2 and 3 all occur, and only templates with OM_D or OM_FLOAT_R can
    // get bit 1.
    int result = 1;
    for (uint32_t i = 0; i < insn.operands; i++)
        if (!sizes_fit(insn.types[i], t.operand_types[i]))
            result = 0;
    if (insn.operands >= 2 && (t.opcode_modifier & (OM_D | OM_FLOAT_R))) {
        // Crosswise swaps just operands 0 and 1; operands from the third on are still checked in
        // place.
        bool crosswise = sizes_fit(insn.types[0], t.operand_types[1]) && sizes_fit(insn.types[1], t.operand_types[0]);
        for (uint32_t i = 2; i < insn.operands; i++)
            crosswise = crosswise && sizes_fit(insn.types[i], t.operand_types[i]);
        if (crosswise)
            result |= 2;
    }
    return result;
}

bool operand_fits(uint64_t given, uint64_t accepted) {
    // Fits when given and accepted share a kind bit other than OT_JUMP_ABSOLUTE and OT_SIZE_ANY,
    // every base/index bit of the operand is accepted, and an absolute-jump operand meets a
    // template accepting one.
    uint64_t both = given & accepted;
    if ((both & ~(OT_JUMP_ABSOLUTE | OT_SIZE_ANY)) == 0)
        return false;
    if ((given & OT_BASE_INDEX) != (both & OT_BASE_INDEX))
        return false;
    if ((given & OT_JUMP_ABSOLUTE) && !(both & OT_JUMP_ABSOLUTE))
        return false;
    return true;
}

// Why a template did not fit, in the order the checks are made: the failure
// of the template that got furthest is the one reported.
enum match_failure {
    // The order matters: match_pass keeps the highest level reached, so a later enumerator wins
    // over an earlier one.
    FAILURE_OPERAND_COUNT,
    FAILURE_UNSUPPORTED,
    FAILURE_SUFFIX,
    FAILURE_OPERAND_SIZE,
    FAILURE_OPERANDS,
};

// Indexed by match_failure. The null entry for FAILURE_UNSUPPORTED is not printed: match_template
// words that case itself.
const char *const failure_messages[] = {
    "number of operands mismatch", nullptr, "invalid instruction suffix", "operand size mismatch", "operands invalid",
};

// Checks one general register operand against the suffix; false after the message.
bool register_fits_suffix(assembly &as, instruction_record &insn, uint32_t i, char suffix) {
    const machine_settings &settings = as.machine;
    const reg_entry *r = insn.regs[i];
    uint64_t accepted = insn.tm.operand_types[i];
    bool accepts_register = accepted & (OT_REG | OT_ACC);
    // With 'b' the register must be a byte register, except in a slot that accepts OT_PORT_DX.
    if (suffix == 'b') {
        if (!(r->type & OT_BYTE) && !(accepted & OT_PORT_DX)) {
            report_error(as, "'%%%s' not allowed with '%s%c'", r->name, insn.group->name, suffix);
            return false;
        }
        return true;
    }
    // Under any other suffix a byte register is refused in a slot that takes word or dword
    // registers.
    if ((r->type & OT_BYTE) && accepts_register && (accepted & (OT_WORD | OT_DWORD))) {
        report_error(as, "'%%%s' not allowed with '%s%c'", r->name, insn.group->name, suffix);
        return false;
    }
    // `wrong` holds the other full sizes: with 'w', a dword or qword register in a slot accepting
    // words is a mismatch. Other suffixes leave both masks 0, and the register passes.
    uint64_t wrong = 0, wanted = 0;
    switch (suffix) {
    case 'w': wrong = OT_DWORD | OT_QWORD, wanted = OT_WORD; break;
    case 'l': wrong = OT_WORD | OT_QWORD, wanted = OT_DWORD; break;
    case 'q': wrong = OT_WORD | OT_DWORD, wanted = OT_QWORD; break;
    }
    if (!(r->type & wrong) || !(accepted & wanted))
        return true;
    // In Intel syntax, OM_TO_Q and OM_TO_L let the suffix follow the register instead of failing;
    // the suffix is rewritten in insn, so every later step sees the new one.
    if (settings.intel_syntax && suffix == 'l' && (insn.tm.opcode_modifier & OM_TO_Q)) {
        insn.suffix = 'q';
        return true;
    }
    if (settings.intel_syntax && suffix == 'q' && (insn.tm.opcode_modifier & OM_TO_L)) {
        insn.suffix = 'l';
        return true;
    }
    report_error(as, "incorrect register '%%%s' used with `%c' suffix", r->name, suffix);
    return false;
}

// lar and lsl take a 16-bit or a full-size source: only the destination
// follows the operand size.
bool source_size_is_free(const instruction_template &t) {
    return t.base_opcode == 0xF02 || t.base_opcode == 0xF03;
}

bool registers_fit_suffix(assembly &as, instruction_record &insn, char suffix, uint32_t count) {
    // Walks from operand count-1 down to `first`; for lar and lsl only the last operand is
    // checked. `count` may be below insn.operands when the caller leaves out a destination.
    uint32_t first = source_size_is_free(insn.tm) ? count - 1 : 0;
    for (uint32_t i = count; i-- > first;)
        if ((insn.types[i] & OT_REG) && !register_fits_suffix(as, insn, i, suffix))
            return false;
    return true;
}

// In 64-bit code 0x90 is nop, which leaves the upper half of rax as it is;
// xchg %eax, %eax clears it, so it must take the ModRM form.
bool is_nop_in_64_bit_code(const machine_settings &settings, const instruction_record &insn,
                           const instruction_template &t) {
    // Both register operands must be the same dword accumulator and the template the short 0x90
    // form; match_pass then rejects this template so a later one is tried.
    const reg_entry *r = insn.regs[0];
    return settings.code_mode == 64 && t.base_opcode == 0x90 && (t.opcode_modifier & OM_SHORT_FORM) && r &&
           r == insn.regs[1] && (r->type & OT_DWORD) && (r->type & OT_ACC);
}

bool is_movsx_type(const instruction_template &t) {
    // These are the two-byte movzx (0F B6, 0F B7) and movsx (0F BE, 0F BF) opcodes, and 63 when
    // the template needs a 64-bit CPU.
    uint32_t op = t.base_opcode;
    return op == 0xFB6 || op == 0xFB7 || op == 0xFBE || op == 0xFBF || (op == 0x63 && (t.cpu_flags & CPU_64));
}

// crc32's suffix names the size of its source; its destination is a 32-
// or 64-bit register, the latter marked by REX.W whatever the source.
bool is_crc32(const instruction_template &t) {
    // Clearing bit 0 takes both F0 and F1 as final opcode byte, the byte-source and wider-source
    // forms.
    return (t.base_opcode & ~1u) == 0xF20F38F0;
}

// Any code mode other than 64 or 32 is taken as 16-bit.
char mode_size_suffix(const machine_settings &settings) {
    switch (settings.code_mode) {
    case 64: return 'q';
    case 32: return 'l';
    default: return 'w';
    }
}

} // namespace

// Each pass of the loop reads one token and lowercases it in place; a prefix is recorded and the
// loop goes on, a mnemonic ends it. The character after the token is set to NUL for the lookup and
// put back before every return. Returns the text after the mnemonic, or nullptr after an error.
char *parse_mnemonic(assembly &as, instruction_record &insn, char *text) {
    const machine_settings &settings = as.machine;
    char *p = text;
    for (;;) {
        if (*p == ' ')
            p++;
        char *token = p;
        while (*p && *p != ' ' && *p != '\t') {
            *p = ascii_lower(*p);
            p++;
        }
        if (p == token) {
            report_error(as, "expecting mnemonic; got nothing");
            return nullptr;
        }
        char *rest = p;
        // `rest` only tells whether anything follows: a prefix name with nothing after it is
        // looked up as an instruction of its own.
        while (*rest == ' ' || *rest == '\t')
            rest++;
        char saved = *p;
        *p = 0;
        const template_group *group = template_group_lookup(std::string_view(token, size_t(p - token)));
        if (group && *rest && (group->first->opcode_modifier & OM_IS_PREFIX)) {
            uint32_t modifier = group->first->opcode_modifier;
            // A prefix group marked OM_SIZE16 in 16-bit code, or OM_SIZE32 outside it, is refused
            // as redundant.
            if (((modifier & OM_SIZE16) && settings.code_mode == 16) ||
                ((modifier & OM_SIZE32) && settings.code_mode != 16)) {
                report_error(as, "redundant %s prefix", group->name);
                *p = saved;
                return nullptr;
            }
            uint8_t byte = uint8_t(group->first->base_opcode);
            *p = saved;
            // Written operand-size prefixes are all kept in the long nops of
            // code alignment (data16 data16 cs nopw ...); the encoder refuses
            // them elsewhere.
            if (byte == 0x66 && insn.prefix[PREFIX_OPERAND]) {
                insn.extra_operand_prefixes++;
                continue;
            }
            // Remembered so process_suffix counts the written 0x66 as extra instead of adding
            // another when the suffix calls for one.
            insn.operand_prefix_written = insn.operand_prefix_written || byte == 0x66;
            // add_prefix gives 0 on failure; 2 marks a repeat prefix, whose group name is kept in
            // insn.repeat_prefix.
            int added = add_prefix(as, insn, byte);
            if (!added)
                return nullptr;
            if (added == 2)
                insn.repeat_prefix = group->name;
            continue;
        }
        // Unknown names of two or more letters get a second try with the last letter read as a
        // size suffix.
        if (!group && p - token >= 2) {
            char last = p[-1];
            char suffix = settings.intel_syntax ? intel_suffix_of(token, last) : att_suffix_of(last);
            if (suffix) {
                // Cut off only for the lookup and restored below: "movl" looks up "mov" with
                // suffix 'l'. The error message in between names the token without that letter.
                p[-1] = 0;
                group = template_group_lookup(std::string_view(token, size_t(p - 1 - token)));
                if (group)
                    insn.suffix = suffix;
                else
                    report_error(as, "no such instruction '%s'", token);
                p[-1] = last;
                if (!group) {
                    *p = saved;
                    return nullptr;
                }
            }
        }
        if (!group) {
            report_error(as, "no such instruction '%s'", token);
            *p = saved;
            return nullptr;
        }
        *p = saved;
        insn.group = group;
        break;
    }
    // ORs the cpu_flags_check results, stopping at 3. As match_pass uses them, 3 means usable here
    // and 1 means the CPU has it but the mode does not; so with bit 1 seen but no 3, the CPU is
    // what lacks it, and otherwise the mode is wrong.
    int fits = 0;
    for (const instruction_template *t = insn.group->first; t != insn.group->end && fits != 3; t++)
        fits |= cpu_flags_check(settings, t);
    if (fits != 3) {
        if (fits & 2)
            report_error(as, "'%s' is not supported on '%s%s'", insn.group->name, arch_name_for_messages(settings),
                         settings.extension_text.c_str());
        else if (settings.code_mode == 64)
            report_error(as, "'%s' is not supported in 64-bit mode", insn.group->name);
        else
            report_error(as, "'%s' is supported only in 64-bit mode", insn.group->name);
        return nullptr;
    }
    return p;
}

void refine_immediates(const machine_settings &settings, instruction_record &insn) {
    // The guess is the written suffix, else the size of the last general register operand, else
    // 'w' when the effective operand size is 16.
    char guess = insn.suffix;
    if (!guess)
        for (uint32_t i = insn.operands; i-- > 0;)
            if ((insn.types[i] & OT_REG) && (insn.types[i] & GENERAL_SIZES)) {
                guess = register_suffix(insn.regs[i]);
                break;
            }
    if (!guess && effective_operand_size(settings, insn) == 16)
        guess = 'w';
    for (uint32_t i = 0; i < insn.operands; i++) {
        expr *e = insn.imms[i];
        if (!e || e->kind != EXPR_CONSTANT)
            continue;
        uint64_t &t = insn.types[i];
        // These bits come from the guess alone, before the value's range is looked at: under 'w'
        // any constant also gets OT_IMM16 up to OT_IMM64.
        switch (guess) {
        case 'b': t |= OT_IMM8 | OT_IMM8S | OT_IMM16 | OT_IMM32 | OT_IMM32S | OT_IMM64; break;
        case 'w': t |= OT_IMM16 | OT_IMM32 | OT_IMM32S | OT_IMM64; break;
        case 'l': t |= OT_IMM32 | OT_IMM64; break;
        }
        int64_t v = e->number;
        // A 32-bit operation takes its immediate as 32 bits: 0xffffffff is -1.
        if (guess == 'l' && v >= 0 && v <= int64_t(UINT32_MAX))
            e->number = v = int32_t(uint32_t(v));
        // Range classes: 200 gets OT_IMM8 but not OT_IMM8S; -200 gets OT_IMM16 and wider;
        // 0x80000000 reaches the zero-extended branch only when the guess is not 'l', and under
        // 'q' keeps OT_IMM64 alone.
        if (fits_int8(v))
            t |= OT_IMM_ANY;
        else if (v >= 0 && v <= 255)
            t |= OT_IMM8 | OT_IMM16 | OT_IMM32 | OT_IMM32S | OT_IMM64;
        else if (v >= -32768 && v <= 65535)
            t |= OT_IMM16 | OT_IMM32 | OT_IMM32S | OT_IMM64;
        else if (v >= INT32_MIN && v <= INT32_MAX)
            t |= OT_IMM32 | OT_IMM32S | OT_IMM64;
        else if (v >= 0 && v <= int64_t(UINT32_MAX))
            // Zero-extended: a 64-bit operation would take it sign-extended.
            t = (t & ~(guess == 'q' ? OT_IMM_ANY : 0)) | (guess == 'q' ? 0 : OT_IMM32) | OT_IMM64;
        else
            t = (t & ~OT_IMM_ANY) | OT_IMM64; // only a 64-bit field holds it
    }
}

namespace {

// One walk over the templates of the mnemonic: the first that fits the
// operands becomes insn.tm, and the result is 1. With `other_mode` only the
// templates of the other code mode (the CPU has them, the mode does not)
// are tried, and a fit changes nothing: it tells that the operands belong
// to that mode. 0 when none fits; `failure` is then the furthest failure.
// With `narrowed`, templates whose operand kinds cannot take the operands
// in either order are passed over unchecked: the fit found is the same,
// but `failure` tells nothing.
// Whether the operands may fit the template's operand kinds in order, or
// crosswise where the template allows it: what the fit below asks first,
// before the sizes and the processor.
bool kinds_may_fit(const instruction_record &insn, const instruction_template &t) {
    // No operands always fit; one operand is checked in place; with two or more, the first two may
    // fit in order or, for OM_D or OM_FLOAT_R templates, crosswise.
    switch (insn.operands) {
    case 0: return true;
    case 1: return operand_fits(insn.types[0], t.operand_types[0]);
    }
    bool in_order = operand_fits(insn.types[0], t.operand_types[0]) && operand_fits(insn.types[1], t.operand_types[1]);
    bool crosswise = !in_order && (t.opcode_modifier & (OM_D | OM_FLOAT_R)) &&
                     operand_fits(insn.types[0], t.operand_types[1]) && operand_fits(insn.types[1], t.operand_types[0]);
    return (in_order || crosswise) && (insn.operands < 3 || operand_fits(insn.types[2], t.operand_types[2]));
}

int match_pass(const machine_settings &settings, instruction_record &insn, bool other_mode, bool narrowed,
               int &failure) {
    char suffix = insn.suffix;
    for (const instruction_template *t = insn.group->first; t != insn.group->end; t++) {
        // Templates skipped here are not scored at all, which is why the narrowed pass leaves
        // `failure` meaningless.
        if (narrowed && (t->operand_count != insn.operands || !kinds_may_fit(insn, *t)))
            continue;
        int level;
        // The checks run in match_failure order: count, processor and mode, suffix, sizes, then
        // operand kinds.
        if (t->operand_count != insn.operands) {
            level = FAILURE_OPERAND_COUNT;
        } else if (cpu_flags_check(settings, t) != (other_mode ? 1 : 3)) {
            level = FAILURE_UNSUPPORTED;
        } else if (forbids(*t, suffix) && !(settings.intel_syntax && (t->opcode_modifier & OM_IGNORE_SIZE))) {
            // Intel size keywords do not restrict templates whose suffix is no operand size.
            level = FAILURE_SUFFIX;
        } else {
            int sizes = size_test(insn, *t);
            // Templates with OM_IGNORE_SIZE or names starting with 'f' are exempt from the
            // bad-suffix rule ('q' outside 64-bit code, 'l' without CPU_386), not from the size
            // test.
            bool exempt = (t->opcode_modifier & OM_IGNORE_SIZE) || t->name[0] == 'f';
            bool bad_suffix = (suffix == 'q' && settings.code_mode != 64) ||
                              (suffix == 'l' && !(settings.cpu_flags & CPU_386));
            if (sizes == 0 || (bad_suffix && !exempt)) {
                level = FAILURE_OPERAND_SIZE;
            } else {
                bool crosswise = false;
                bool fits = true;
                if (insn.operands == 1) {
                    fits = operand_fits(insn.types[0], t->operand_types[0]);
                } else if (insn.operands >= 2) {
                    // The in-order fit is tried only when size_test set bit 0, the crosswise fit
                    // only when it set bit 1.
                    bool in_order = (sizes & 1) && operand_fits(insn.types[0], t->operand_types[0]) &&
                                    operand_fits(insn.types[1], t->operand_types[1]);
                    if (!in_order && (sizes & 2) && (t->opcode_modifier & (OM_D | OM_FLOAT_R)) &&
                        operand_fits(insn.types[0], t->operand_types[1]) &&
                        operand_fits(insn.types[1], t->operand_types[0]))
                        crosswise = true;
                    fits = in_order || crosswise;
                    if (fits && insn.operands == 3)
                        fits = operand_fits(insn.types[2], t->operand_types[2]);
                    fits = fits && !is_nop_in_64_bit_code(settings, insn, *t);
                }
                if (fits && other_mode)
                    return 1;
                if (fits) {
                    insn.tm = *t;
                    // The copy in insn.tm gets swapped operand types and a flipped direction bit:
                    // 0x400 for OM_FLOAT_R; for xmm templates 0x10 when the opcode's low byte
                    // masked with 0xEE is 0x6E (0x6F becomes 0x7F), else 1; otherwise 2.
                    if (crosswise) {
                        std::swap(insn.tm.operand_types[0], insn.tm.operand_types[1]);
                        if (t->opcode_modifier & OM_FLOAT_R)
                            insn.tm.base_opcode ^= 0x400;
                        else if ((t->operand_types[0] | t->operand_types[t->operand_count - 1]) & OT_REG_XMM)
                            insn.tm.base_opcode ^= (t->base_opcode & 0xEE) == 0x6E ? 0x10 : 1;
                        else
                            insn.tm.base_opcode ^= 2;
                    }
                    return 1;
                }
                level = FAILURE_OPERANDS;
            }
        }
        // A template that got further raises `failure`; an earlier, shallower failure never lowers
        // it.
        if (level > failure)
            failure = level;
    }
    return 0;
}

} // namespace

int match_template(assembly &as, instruction_record &insn) {
    const machine_settings &settings = as.machine;
    // The first pass looks only at templates that may take the operands;
    // the full one finds, after a failure, the failure to report.
    int failure = -1;
    if (match_pass(settings, insn, false, true, failure))
        return 1;
    failure = -1;
    // This pass finds no fit either, since the narrowed pass skipped only templates that cannot
    // fit; it runs just to score `failure`.
    match_pass(settings, insn, false, false, failure);
    // Only after a failure: do the operands fit a template of the other mode?
    int other_failure = -1;
    // A fit among the other mode's templates is reported in place of the usual failure message.
    if (match_pass(settings, insn, true, false, other_failure))
        report_error(as,
                     settings.code_mode == 64 ? "'%s' with these operands is not supported in 64-bit mode"
                                              : "'%s' with these operands is supported only in 64-bit mode",
                     insn.group->name);
    else if (failure == FAILURE_UNSUPPORTED)
        report_error(as, "unsupported instruction '%s' on '%s%s'", insn.group->name, arch_name_for_messages(settings),
                     settings.extension_text.c_str());
    else
        report_error(as, "%s for '%s'", failure_messages[failure], insn.group->name);
    return 0;
}

// Sets insn.suffix in this order: a size fixed by the template, the register operands, the mode's
// default size, or the mode for jump-like templates. It then settles ambiguity, rewrites
// movsx-type suffixes, and applies the suffix to the opcode, prefixes and REX. Returns 0 after
// reporting an error.
int process_suffix(assembly &as, instruction_record &insn) {
    const machine_settings &settings = as.machine;
    instruction_template &tm = insn.tm;
    uint32_t modifier = tm.opcode_modifier;
    bool movsx = is_movsx_type(tm);
    if (modifier & OM_SIZE16) {
        insn.suffix = 'w';
    } else if (modifier & OM_SIZE32) {
        insn.suffix = 'l';
    } else if (modifier & OM_SIZE64) {
        insn.suffix = 'q';
    } else if (insn.reg_operands) {
        uint32_t scanned = insn.operands;
        // For movsx-type templates with OM_W or opcode 0x63, and for crc32, the last operand is
        // left out of the scans below.
        if ((movsx && ((modifier & OM_W) || tm.base_opcode == 0x63)) || is_crc32(tm))
            scanned--; // the destination's size is not the suffix
        if (insn.suffix) {
            char s = insn.suffix;
            // In Intel syntax a suffix that an OM_IGNORE_SIZE template forbids is dropped, unless
            // OM_TO_Q or OM_TO_L can convert it.
            bool drop = settings.intel_syntax && (modifier & OM_IGNORE_SIZE) && forbids(tm, s) &&
                        !(s == 'l' && (modifier & OM_TO_Q)) && !(s == 'q' && (modifier & OM_TO_L));
            if (drop) {
                insn.suffix = 0;
            } else if (s == 'b' || s == 'w' || s == 'l' || s == 'q') {
                if (!registers_fit_suffix(as, insn, s, scanned))
                    return 0;
            } else {
                report_internal_error(as, this_source, __LINE__, "process_suffix invalid suffix %i", int(s));
            }
        } else {
            // Scans from the last scanned operand down (for lar and lsl only the last); a register
            // in an OT_SHIFT_COUNT or OT_PORT_DX slot gives no suffix.
            for (uint32_t i = scanned; i-- > (source_size_is_free(tm) ? scanned - 1 : 0);) {
                if ((insn.types[i] & OT_REG) && !(tm.operand_types[i] & (OT_SHIFT_COUNT | OT_PORT_DX))) {
                    insn.suffix = register_suffix(insn.regs[i]);
                    break;
                }
            }
            // An AT&T movsx-type OM_W template with no register to size it takes the byte form.
            if (!insn.suffix && movsx && (modifier & OM_W) && !settings.intel_syntax)
                insn.suffix = 'b';
            // A suffix taken from one register must fit the others too:
            // mov %eax, %rbx must not become mov %rax, %rbx.
            if (insn.suffix && !registers_fit_suffix(as, insn, insn.suffix, scanned))
                return 0;
        }
    } else if ((modifier & OM_DEFAULT_SIZE) && !insn.suffix) {
        insn.suffix = mode_size_suffix(settings);
    } else if (!insn.suffix &&
               ((tm.operand_types[0] & OT_JUMP_ABSOLUTE) || (modifier & (OM_JUMP_INTERSEGMENT | OM_JUMP_BYTE)) ||
                (tm.base_opcode == 0xF01 && tm.extension_opcode <= 3))) {
        if (settings.code_mode == 16 && !forbids(tm, 'w'))
            insn.suffix = 'w';
        else if (settings.code_mode == 32 && !forbids(tm, 'l'))
            insn.suffix = 'l';
        else if (settings.code_mode == 64 && !forbids(tm, 'q'))
            insn.suffix = 'q';
        else if (settings.code_mode == 64 && !forbids(tm, 'l'))
            insn.suffix = 'l';
    }

    // crc32 has nothing else to size its source by.
    if (!insn.suffix && is_crc32(tm)) {
        report_error(as, "ambiguous operand size for '%s'", insn.group->name);
        return 0;
    }
    // An operand-size prefix or REX.W already chosen counts as a written size.
    bool explicit_size = insn.prefix[PREFIX_OPERAND] || (insn.prefix[PREFIX_REX] & REX_W);
    if (!insn.suffix && !(modifier & OM_IGNORE_SIZE) &&
        (!(modifier & OM_DEFAULT_SIZE) || (settings.code_mode == 64 && !forbids(tm, 'l') && !forbids(tm, 'q'))) &&
        !explicit_size && (modifier & (OM_FLOAT_MF | OM_NO_S))) {
        // Counts the suffixes the template allows, with 'x' (or 'q' in 64-bit code) counted once.
        // A template allowing b, w and l counts 3: Intel syntax fails, AT&T warns and, in 32-bit
        // code, picks 'l'.
        int sizes = !forbids(tm, 'b') + !forbids(tm, 'w') + !forbids(tm, 's') + !forbids(tm, 'l') +
                    (!forbids(tm, SUFFIX_EXTENDED) || (settings.code_mode == 64 && !forbids(tm, 'q')));
        if (sizes > 1) {
            if (settings.intel_syntax) {
                report_error(as, "ambiguous operand size for '%s'", insn.group->name);
                return 0;
            }
            report_warning(as, "%s, using default for '%s'",
                           "no instruction mnemonic suffix given and no register operands",
                           insn.group->name);
            if (modifier & OM_FLOAT_MF)
                insn.suffix = 's';
            else if (settings.code_mode == 16)
                insn.suffix = 'w';
            else if (forbids(tm, 'l'))
                insn.suffix = 'q';
            else
                insn.suffix = 'l';
        }
    }

    if (movsx) {
        // 0xFB6 becomes 0xFB7 under a non-byte suffix. The suffix then becomes the destination's
        // size and OM_W is cleared, so the switch below does not set the bit again.
        if ((modifier & OM_W) && insn.suffix && insn.suffix != 'b')
            tm.base_opcode |= 1;
        if ((modifier & OM_W) || (tm.base_opcode == 0x63)) {
            const reg_entry *destination = insn.regs[insn.operands - 1];
            insn.suffix = destination && (destination->type & OT_WORD)    ? 'w'
                          : destination && (destination->type & OT_QWORD) ? 'q'
                                                                          : 'l';
            tm.opcode_modifier &= ~OM_W;
            modifier = tm.opcode_modifier;
        }
    } else if (!(modifier & OM_W) && tm.base_opcode == 0x63 && !insn.suffix) {
        const reg_entry *destination = insn.regs[insn.operands - 1];
        insn.suffix = destination && (destination->type & OT_WORD)    ? 'w'
                      : destination && (destination->type & OT_QWORD) ? 'q'
                                                                      : 'l';
    }

    switch (insn.suffix) {
    case 'b':
        break;
    case 'l':
        if (modifier & OM_FLOAT_MF) {
            tm.base_opcode ^= 4; // the double-precision form
            break;
        }
        [[fallthrough]];
    case 'w':
    case 'q':
    case 's':
        if (modifier & OM_W)
            tm.base_opcode |= (modifier & OM_SHORT_FORM) ? 8 : 1;
        if (insn.suffix != 'q' && !(modifier & (OM_FLOAT_MF | OM_IGNORE_SIZE))) {
            // Off the default means 'l' in 16-bit code, and 'w' or 's' elsewhere. Byte jumps take
            // 0x67 instead of 0x66, and in 64-bit code they take it under 'l' as well.
            bool off_default = settings.code_mode == 16 ? insn.suffix == 'l' : insn.suffix != 'l';
            bool jump_byte = modifier & OM_JUMP_BYTE;
            if (!jump_byte && off_default && insn.operand_prefix_written)
                insn.extra_operand_prefixes++; // the written one stays besides the instruction's own
            else if (off_default || (settings.code_mode == 64 && jump_byte))
                if (!add_prefix(as, insn, jump_byte ? 0x67 : 0x66))
                    return 0;
        }
        // REX.W only in 64-bit code and only where the template does not carry OM_NO_REX_W.
        if (insn.suffix == 'q' && settings.code_mode == 64 && !(modifier & OM_NO_REX_W))
            insn.rex |= REX_W;
        break;
    case 0:
        // With no suffix but a written size, the wide form is taken when no register operand sizes
        // the instruction, or when the only register is a port or a shift count.
        if ((modifier & OM_W) && explicit_size) {
            bool only_port_or_count = insn.reg_operands == 1 &&
                                      ((tm.operand_types[0] & (OT_PORT_DX | OT_SHIFT_COUNT)) ||
                                       (tm.operand_types[1] & OT_PORT_DX));
            if (insn.reg_operands == 0 || only_port_or_count)
                tm.base_opcode |= 1;
        }
        break;
    }
    if (is_crc32(tm)) {
        // A 64-bit destination goes with a byte or a quadword source only.
        const reg_entry *destination = insn.regs[insn.operands - 1];
        bool wide = destination->type & OT_QWORD;
        // Passes crc32b or crc32q with a 64-bit destination (REX.W set), and crc32b, w or l with a
        // 32-bit one; crc32l with a 64-bit destination fails.
        if (wide != (insn.suffix == 'q') && !(wide && insn.suffix == 'b')) {
            report_error(as, "incorrect register '%%%s' used with `%c' suffix", destination->name, insn.suffix);
            return 0;
        }
        if (wide)
            insn.rex |= REX_W;
    }
    return 1;
}

int finalize_imm(assembly &as, instruction_record &insn) {
    const machine_settings &settings = as.machine;
    for (uint32_t i = 0; i < insn.operands; i++) {
        // Every operand's type is cut to what the chosen template accepts, not just immediates.
        insn.types[i] &= insn.tm.operand_types[i];
        uint64_t kinds = insn.types[i] & OT_IMM_ANY;
        // Zero or one immediate bit left: nothing to choose.
        if (!kinds || (kinds & (kinds - 1)) == 0)
            continue;
        uint64_t narrowed = kinds;
        switch (insn.suffix) {
        case 0:
            // Without a suffix, exactly OT_IMM16|OT_IMM32 follows the effective operand size;
            // otherwise a 0x66 prefix keeps the non-default width, e.g. OT_IMM16 in 32-bit code.
            if (kinds == (OT_IMM16 | OT_IMM32))
                narrowed = effective_operand_size(settings, insn) == 16 ? OT_IMM16 : OT_IMM32;
            else if (insn.prefix[PREFIX_OPERAND])
                narrowed = kinds & (settings.code_mode == 16 ? OT_IMM32 : OT_IMM16);
            break;
        case 'b': narrowed = kinds & (OT_IMM8 | OT_IMM8S); break;
        case 'w': narrowed = kinds & OT_IMM16; break;
        case 'l': narrowed = kinds & OT_IMM32; break;
        case 'q': narrowed = kinds & (OT_IMM32S | OT_IMM64); break;
        // Any other suffix, such as 's', narrows to nothing and reports the error below.
        default: narrowed = 0; break;
        }
        // Exactly one immediate kind must remain, else the size is undetermined.
        if (!narrowed || (narrowed & (narrowed - 1))) {
            report_error(as, "no instruction suffix given; cannot determine immediate size");
            return 0;
        }
        insn.types[i] = (insn.types[i] & ~OT_IMM_ANY) | narrowed;
    }
    return 1;
}

} // namespace tarvo
