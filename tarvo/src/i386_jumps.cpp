// Jumps: the encodings of relaxable short/near jumps (a machine frag that
// the layout hooks here grow), of calls and byte-displacement jumps with a
// full field, and of far jumps with an immediate segment and offset.
#include "i386_as.h"
#include "i386_internal.h"

namespace tarvo {

namespace {

constexpr const char *this_source = "src/i386_jumps";

// Relax states are kind * 4 + 2 * near + 16-bit displacement.
enum jump_kind { JUMP_UNCONDITIONAL, JUMP_CONDITIONAL_386, JUMP_CONDITIONAL_86, JUMP_FORCED_SHORT };

struct relax_state {
    int32_t forward;   // farthest reach ahead, from the end of the fixed part
    int32_t backward;  // farthest reach back
    int32_t length;    // bytes of the variable part
    int32_t next;      // state when out of reach; -1: none
};

constexpr relax_state relax_table[] = {
    {128, -127, 1, 2}, {128, -127, 1, 3}, {0, 0, 4, -1}, {0, 0, 2, -1},  // jmp
    {128, -127, 1, 6}, {128, -127, 1, 7}, {0, 0, 5, -1}, {0, 0, 3, -1},  // jcc on a 386
    {128, -127, 1, 10}, {128, -127, 1, 11}, {0, 0, 5, -1}, {0, 0, 4, -1}, // jcc on an 8086
    {128, -127, 1, -1},                                                  // forced short
};

uint32_t state_kind(uint32_t state) {
    return state / 4;
}

bool state_is_16bit(uint32_t state) {
    return state & 1;
}

// The prefixes a jump may carry: the operand-size prefix (address size
// for the jcxz and loop families) and, where `hints` allows, the cs/ds
// branch hints. Any other prefix is dropped with a warning.
void jump_prefixes(assembly &as, const instruction_record &insn, bool address_prefix, bool hints,
                   encoded_instruction &out) {
    uint32_t dropped = insn.prefixes;
    uint8_t size_byte = address_prefix ? insn.prefix[PREFIX_ADDRESS] : insn.prefix[PREFIX_OPERAND];
    if (size_byte) {
        out.bytes[out.size++] = size_byte;
        dropped--;
    }
    uint8_t segment = insn.prefix[PREFIX_SEGMENT];
    if (hints && (segment == 0x2E || segment == 0x3E)) {
        out.bytes[out.size++] = segment;
        dropped--;
    }
    if (dropped)
        report_warning(as, "skipping prefixes on this instruction");
}

// 16-bit displacements in 16-bit code, and after an operand-size prefix in 32-bit code.
bool is_code16(const assembly &as, const instruction_record &insn) {
    return (as.machine.code_mode == 16) != (insn.prefix[PREFIX_OPERAND] != 0);
}

fixup *pcrel_fixup(assembly &as, frag *f, uint32_t where, uint32_t size) {
    fixup *fix = fixup_new(as, f, where, size, f->symbol, f->offset, true, RELOC_TYPE_DEFAULT);
    fix->branch = f->offset == 0;
    if (size == 4 && as.machine.code_mode == 64)
        fix->is_signed = true;
    return fix;
}

// Addresses are 32 bits and wrap around: a distance is taken modulo 2^32.
int32_t target_distance(assembly &as, frag *f, int32_t stretch) {
    symbol *s = f->symbol;
    uint32_t target = symbol_resolve_value(as, s) + uint32_t(f->offset);
    if (s->frag && s->section == f->owner && s->frag->relax_marker != f->relax_marker)
        target += uint32_t(stretch); // the target's frag has not been moved in this pass yet
    return int32_t(target - (f->address + f->fixed_size));
}

} // namespace

void encode_branch(assembly &as, const instruction_record &insn, encoded_instruction &out) {
    jump_prefixes(as, insn, false, true, out);
    out.bytes[out.size++] = uint8_t(insn.tm.base_opcode);
    uint32_t state;
    if (insn.forced_short)
        state = JUMP_FORCED_SHORT * 4;
    else if (insn.tm.base_opcode == 0xEB)
        state = JUMP_UNCONDITIONAL * 4;
    else if (as.machine.cpu_flags & CPU_386)
        state = JUMP_CONDITIONAL_386 * 4;
    else
        state = JUMP_CONDITIONAL_86 * 4;
    if (is_code16(as, insn) && !insn.forced_short)
        state |= 1;
    // A target with a relocation operator (x@PLT) is for the linker: the
    // jump takes its near form at once, never relaxed against the symbol.
    if (insn.disps[0]->reloc && !insn.forced_short && !is_code16(as, insn) &&
        state_kind(state) != JUMP_CONDITIONAL_86) {
        uint8_t opcode = out.bytes[out.size - 1];
        if (opcode == 0xEB) {
            out.bytes[out.size - 1] = 0xE9;
        } else {
            out.bytes[out.size - 1] = 0x0F;
            out.bytes[out.size++] = uint8_t(opcode + 0x10);
        }
        instruction_fixup &target = out.fixups[out.fixup_count++];
        target.offset = out.size;
        target.size = 4;
        target.value = insn.disps[0];
        target.pcrel = true;
        target.jump_target = true;
        out.size += 4;
        return;
    }
    out.relaxable = true;
    out.relax_state = state;
    out.target = insn.disps[0];
}

void encode_jump(assembly &as, const instruction_record &insn, encoded_instruction &out) {
    uint32_t size;
    if (insn.tm.opcode_modifier & OM_JUMP_BYTE) {
        jump_prefixes(as, insn, true, true, out);
        size = 1;
    } else {
        jump_prefixes(as, insn, false, false, out);
        size = is_code16(as, insn) ? 2 : 4;
    }
    out.bytes[out.size++] = uint8_t(insn.tm.base_opcode);
    instruction_fixup &target = out.fixups[out.fixup_count++];
    target.offset = out.size;
    target.size = size;
    target.value = insn.disps[0];
    target.pcrel = true;
    target.is_signed = size == 1 || (size == 4 && as.machine.code_mode == 64);
    target.jump_target = true;
    out.size += size;
}

void encode_far_jump(assembly &as, const instruction_record &insn, encoded_instruction &out) {
    jump_prefixes(as, insn, false, false, out);
    uint32_t size = is_code16(as, insn) ? 2 : 4;
    out.bytes[out.size++] = uint8_t(insn.tm.base_opcode);
    uint32_t where = out.size;
    out.size += size + 2;
    const expr *segment = insn.imms[0], *target = insn.imms[1];
    if (target->kind != EXPR_CONSTANT) {
        instruction_fixup &f = out.fixups[out.fixup_count++];
        f.offset = where;
        f.size = size;
        f.value = target;
    } else if (size == 4 || (target->number >= -32768 && target->number <= 65535)) {
        machine_dependent_number_to_chars(out.bytes + where, target->number, size);
    } else {
        report_error(as, "16-bit jump out of range.");
        return;
    }
    if (segment->kind != EXPR_CONSTANT) {
        report_error(as, "cannot handle non absolute segment in '%s'", insn.group->name);
        return;
    }
    machine_dependent_number_to_chars(out.bytes + where + size, segment->number, 2);
}

int32_t machine_dependent_estimate_size_before_relax(assembly &as, frag *f, section *sec) {
    uint32_t state = f->subtype;
    if (f->symbol->section == sec && !symbol_is_interposable(as, f->symbol))
        return relax_table[state].length;
    frag_room(as, f, 8);
    uint8_t *op = f->buf + f->opcode_offset;
    uint32_t size = state_is_16bit(state) ? 2 : 4;
    uint32_t old_size = f->fixed_size;
    switch (state_kind(state)) {
    case JUMP_UNCONDITIONAL:
        op[0] = 0xE9;
        pcrel_fixup(as, f, f->fixed_size, size);
        f->fixed_size += size;
        break;
    case JUMP_CONDITIONAL_86:
        if (size == 2) {
            // No near conditional jump before the 386: jump over a near jmp.
            op[0] ^= 1;
            op[1] = 3;
            op[2] = 0xE9;
            pcrel_fixup(as, f, f->fixed_size + 2, size);
            f->fixed_size += 4;
            break;
        }
        [[fallthrough]];
    case JUMP_CONDITIONAL_386:
        op[1] = uint8_t(op[0] + 0x10);
        op[0] = 0x0F;
        pcrel_fixup(as, f, f->fixed_size + 1, size);
        f->fixed_size += size + 1;
        break;
    case JUMP_FORCED_SHORT:
        if (!as.format->byte_pcrel_relocations)
            report_fatal_in(as, frag_place(f),
                            "forced short jump with target in different section (origin section %s and target "
                            "section %s) is not supported for COFF",
                            sec->name.c_str(), f->symbol->section->name.c_str());
        pcrel_fixup(as, f, f->fixed_size, 1)->is_signed = true;
        f->fixed_size += 1;
        break;
    default:
        report_internal_error(as, this_source, __LINE__,
                              "machine_dependent_estimate_size_before_relax invalid case");
    }
    f->relax_type = RELAX_NONE;
    return int32_t(f->fixed_size - old_size);
}

int32_t machine_dependent_relax_frag(assembly &as, frag *f, section *, int32_t stretch) {
    int32_t distance = target_distance(as, f, stretch);
    uint32_t state = f->subtype;
    int32_t old_length = relax_table[state].length;
    if (distance > 0) {
        while (distance > relax_table[state].forward && relax_table[state].next >= 0)
            state = uint32_t(relax_table[state].next);
    } else if (distance < 0) {
        while (distance < relax_table[state].backward && relax_table[state].next >= 0)
            state = uint32_t(relax_table[state].next);
    }
    f->subtype = state;
    return relax_table[state].length - old_length;
}

int32_t machine_dependent_convert_frag(assembly &as, frag *f) {
    uint32_t state = f->subtype;
    const relax_state &r = relax_table[state];
    int32_t distance = target_distance(as, f, 0);
    frag_room(as, f, 8);
    uint8_t *op = f->buf + f->opcode_offset;
    uint8_t *field = f->buf + f->fixed_size;
    switch (state) {
    case 2:
    case 3:
        op[0] = 0xE9;
        break;
    case 6:
    case 7:
    case 10:
        field[0] = uint8_t(op[0] + 0x10);
        op[0] = 0x0F;
        field += 1;
        break;
    case 11:
        op[0] ^= 1;
        field[0] = 3;
        field[1] = 0xE9;
        field += 2;
        break;
    default:
        if (distance > r.forward || distance < r.backward)
            report_error_in(as, frag_place(f), "forced short jump out of range");
        break;
    }
    uint32_t field_size = (state & 3) == 2 ? 4 : (state & 3) == 3 ? 2 : 1;
    machine_dependent_number_to_chars(field, int32_t(uint32_t(distance) - uint32_t(r.length)), field_size);
    f->fixed_size += uint32_t(r.length);
    return r.length;
}

} // namespace tarvo
