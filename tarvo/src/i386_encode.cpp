// The encoder: from a matched instruction record to its bytes (prefixes,
// REX, opcode, ModRM and SIB, displacement and immediate fields) and the
// fix-ups of every field whose value is not known yet; and the emission of
// that encoding into the current frag.
#include "i386_as.h"
#include "i386_internal.h"

#include <cstring>

namespace tarvo {

namespace {

constexpr const char *this_source = "src/i386_encode";

uint8_t segment_prefix(int32_t number) {
    static constexpr uint8_t bytes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65};
    return bytes[number];
}

uint32_t displacement_size(uint64_t type) {
    if (type & OT_DISP8)
        return 1;
    if (type & OT_DISP16)
        return 2;
    if (type & OT_DISP64)
        return 8;
    return 4;
}

uint32_t immediate_size(uint64_t type) {
    if (type & (OT_IMM8 | OT_IMM8S))
        return 1;
    if (type & OT_IMM16)
        return 2;
    if (type & OT_IMM64)
        return 8;
    return 4;
}

uint32_t mode_of_displacement(uint64_t type) {
    if (type & OT_DISP8)
        return 1;
    if (type & (OT_DISP16 | OT_DISP32 | OT_DISP32S))
        return 2;
    return 0;
}

// Gives memory operand `m` a displacement of the given kind, creating a
// constant 0 when it has none.
void set_displacement(assembly &as, instruction_record &insn, uint32_t m, uint64_t kind) {
    if (!insn.disps[m]) {
        expr *e = new_expression(as, insn);
        e->kind = EXPR_CONSTANT;
        insn.disps[m] = e;
        insn.disp_operands++;
    }
    insn.types[m] = (insn.types[m] & ~OT_DISP_ANY) | kind;
}

// 16-bit code addressing through 32-bit registers needs a 0x67 prefix.
bool widen_address_size(assembly &as, instruction_record &insn, uint32_t m) {
    if (effective_address_size(as.machine, insn) != 16)
        return true;
    if (!add_prefix(as, insn, 0x67))
        return false;
    if (insn.types[m] & OT_DISP_ANY)
        insn.types[m] = (insn.types[m] & ~OT_DISP16) | OT_DISP32;
    return true;
}

void memory_modrm(assembly &as, instruction_record &insn, uint32_t m, const reg_entry **default_segment) {
    const reg_entry *base = insn.base_reg, *index = insn.index_reg;
    *default_segment = ds_register();
    if (base && is_rip(base)) {
        insn.modrm.rm = 5;
        set_displacement(as, insn, m, OT_DISP32);
        insn.flags[m] |= OPERAND_PCREL;
        return;
    }
    if (base && (base->type & OT_WORD)) {
        bool si = index && index->number == 6;
        switch (base->number) {
        case 3: insn.modrm.rm = index ? (si ? 0 : 1) : 7; break;
        case 5:
            insn.modrm.rm = index ? (si ? 2 : 3) : 6;
            *default_segment = ss_register();
            if (!index && !insn.disps[m])
                set_displacement(as, insn, m, OT_DISP8); // [bp] has no form without displacement
            break;
        case 6: insn.modrm.rm = 4; break;
        default: insn.modrm.rm = 5; break;
        }
        insn.modrm.mode = mode_of_displacement(insn.types[m]);
        return;
    }
    if (base) {
        if (!widen_address_size(as, insn, m))
            return;
        insn.modrm.rm = uint32_t(base->number);
        insn.sib.base = uint32_t(base->number);
        insn.sib.scale = insn.log2_scale;
        if (base->type & OT_REG_REX)
            insn.rex |= REX_B;
        if (base->number == 4 || base->number == 5)
            *default_segment = ss_register();
        if (base->number == 5 && !insn.disps[m])
            set_displacement(as, insn, m, OT_DISP8); // (%ebp) is written as 0(%ebp)
        if (index) {
            insn.sib.index = uint32_t(index->number);
            insn.modrm.rm = 4;
            if (index->type & OT_REG_REX)
                insn.rex |= REX_X;
        } else {
            insn.sib.index = 4;
        }
        insn.modrm.mode = mode_of_displacement(insn.types[m]);
        return;
    }
    if (index) {
        if (!widen_address_size(as, insn, m))
            return;
        insn.modrm.mode = 0;
        insn.modrm.rm = 4;
        insn.sib.base = 5;
        insn.sib.index = uint32_t(index->number);
        insn.sib.scale = insn.log2_scale;
        if (index->type & OT_REG_REX)
            insn.rex |= REX_X;
        set_displacement(as, insn, m, OT_DISP32);
        return;
    }
    insn.modrm.mode = 0;
    if (as.machine.code_mode == 64) {
        insn.modrm.rm = 4;
        insn.sib.base = 5;
        insn.sib.index = 4;
        set_displacement(as, insn, m, OT_DISP32);
    } else if (effective_address_size(as.machine, insn) == 32) {
        insn.modrm.rm = 5;
        set_displacement(as, insn, m, OT_DISP32);
    } else {
        insn.modrm.rm = 6;
        set_displacement(as, insn, m, OT_DISP16);
    }
}

// Fills ModRM, SIB and REX from the operands; returns the default segment
// of the memory operand (ds or ss), or null.
const reg_entry *build_modrm(assembly &as, instruction_record &insn) {
    const reg_entry *default_segment = nullptr;
    if (insn.reg_operands == 2) {
        uint32_t source = 0;
        while (!operand_type_check(as, insn.types[source], OPERAND_REGISTER))
            source++;
        uint32_t destination = source + 1;
        bool destination_in_rm = insn.tm.operand_types[destination] & OT_GROUP_ANY_MEMORY;
        const reg_entry *rm = insn.regs[destination_in_rm ? destination : source];
        const reg_entry *reg = insn.regs[destination_in_rm ? source : destination];
        insn.modrm.mode = 3;
        insn.modrm.rm = uint32_t(rm->number);
        insn.modrm.reg = uint32_t(reg->number);
        if (rm->type & OT_REG_REX)
            insn.rex |= REX_B;
        if (reg->type & OT_REG_REX)
            insn.rex |= REX_R;
    } else {
        bool has_memory = false;
        if (insn.mem_operands) {
            for (uint32_t m = 0; m < insn.operands; m++)
                if (insn.types[m] & OT_GROUP_ANY_MEMORY) {
                    memory_modrm(as, insn, m, &default_segment);
                    has_memory = true;
                    break;
                }
        }
        if (insn.reg_operands) {
            for (uint32_t i = 0; i < insn.operands; i++) {
                if (!operand_type_check(as, insn.types[i], OPERAND_REGISTER))
                    continue;
                const reg_entry *r = insn.regs[i];
                if (insn.tm.extension_opcode != EXTENSION_NONE && !has_memory) {
                    insn.modrm.rm = uint32_t(r->number);
                    if (r->type & OT_REG_REX)
                        insn.rex |= REX_B;
                } else {
                    insn.modrm.reg = uint32_t(r->number);
                    if (r->type & OT_REG_REX)
                        insn.rex |= REX_R;
                }
                break;
            }
        }
        if (!has_memory)
            insn.modrm.mode = 3;
    }
    if (insn.tm.extension_opcode != EXTENSION_NONE)
        insn.modrm.reg = insn.tm.extension_opcode;
    return default_segment;
}

} // namespace

int add_prefix(assembly &as, instruction_record &insn, uint8_t byte) {
    if (as.machine.code_mode == 64 && byte >= 0x40 && byte <= 0x4F) {
        if (insn.prefix[PREFIX_REX] & byte & 0x0F) {
            report_error(as, "same type of prefix used twice");
            return 0;
        }
        if (!insn.prefix[PREFIX_REX])
            insn.prefixes++;
        insn.prefix[PREFIX_REX] |= byte;
        return 1;
    }
    prefix_slot slot;
    int result = 1;
    switch (byte) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65: slot = PREFIX_SEGMENT; break;
    case 0x66: slot = PREFIX_OPERAND; break;
    case 0x67: slot = PREFIX_ADDRESS; break;
    case 0x9B: slot = PREFIX_WAIT; break;
    case 0xF0: slot = PREFIX_LOCK; break;
    case 0xF2: case 0xF3: slot = PREFIX_REPEAT; result = 2; break;
    default: report_internal_error(as, this_source, __LINE__, "add_prefix invalid case %i", int(byte));
    }
    if (insn.prefix[slot]) {
        report_error(as, "same type of prefix used twice");
        return 0;
    }
    insn.prefix[slot] = byte;
    insn.prefixes++;
    return result;
}

namespace {

// Besides the string instructions, a repeat prefix is written before bsf
// and bsr (the encodings of tzcnt and lzcnt, which older processors run as
// bsf and bsr), before nop (pause) and before ret (a branch-predictor idiom).
bool repeat_prefix_allowed(const instruction_template &t) {
    uint32_t op = t.base_opcode;
    return (t.opcode_modifier & OM_IS_STRING) || op == 0xFBC || op == 0xFBD || op == 0x90 || op == 0xC3 || op == 0xC2;
}

// The %xmm0 written before the operands of the SSE4.1 blends is implied by
// the opcode and takes no part in the encoding.
void drop_first_operand(instruction_record &insn) {
    for (uint32_t i = 1; i < insn.operands; i++) {
        insn.types[i - 1] = insn.types[i];
        insn.regs[i - 1] = insn.regs[i];
        insn.imms[i - 1] = insn.imms[i];
        insn.disps[i - 1] = insn.disps[i];
        insn.flags[i - 1] = insn.flags[i];
        insn.tm.operand_types[i - 1] = insn.tm.operand_types[i];
    }
    insn.operands--;
    insn.tm.operand_count--;
    insn.types[insn.operands] = 0;
    insn.regs[insn.operands] = nullptr;
    insn.imms[insn.operands] = nullptr;
    insn.disps[insn.operands] = nullptr;
    insn.flags[insn.operands] = 0;
    insn.tm.operand_types[insn.operands] = 0;
    insn.reg_operands--;
}

int process_operands(assembly &as, instruction_record &insn) {
    instruction_template &tm = insn.tm;
    if (tm.opcode_modifier & OM_IMM_EXT) {
        expr *e = new_expression(as, insn);
        e->kind = EXPR_CONSTANT;
        e->number = int32_t(tm.extension_opcode);
        uint32_t n = insn.operands++;
        insn.types[n] = OT_IMM8;
        insn.imms[n] = e;
        tm.extension_opcode = EXTENSION_NONE;
    }
    if (tm.opcode_modifier & OM_REG_DUPLICATE) {
        uint32_t first = (insn.types[0] & OT_REG) ? 0 : 1;
        insn.types[insn.operands] = insn.types[first];
        insn.regs[insn.operands] = insn.regs[first];
        insn.reg_operands = 2;
    }
    if (tm.opcode_modifier & OM_SHORT_FORM) {
        uint32_t op = (insn.types[0] & (OT_REG | OT_FLOAT_REG)) ? 0 : 1;
        tm.base_opcode += uint32_t(insn.regs[op]->number);
        if (insn.regs[op]->type & OT_REG_REX)
            insn.rex |= REX_B;
    }
    const reg_entry *default_segment = nullptr;
    if (tm.opcode_modifier & OM_MODRM)
        default_segment = build_modrm(as, insn);
    if (tm.base_opcode >= 0xA0 && tm.base_opcode <= 0xA3)
        default_segment = ds_register();
    if (tm.opcode_modifier & OM_SEG_SHORT_FORM) {
        if (tm.base_opcode == 0x07 && insn.regs[0]->number == 1) {
            report_error(as, "'pop %%cs' is not valid");
            return 0;
        }
        tm.base_opcode |= uint32_t(insn.regs[0]->number) << 3;
    }
    const reg_entry *segment = insn.segments[0];
    if (segment && segment != default_segment && segment->number >= 0) {
        uint8_t byte = segment_prefix(segment->number);
        if (insn.prefix[PREFIX_SEGMENT] != byte && !add_prefix(as, insn, byte))
            return 0;
    }
    return 1;
}

// The instructions through a GOT entry that a linker may rewrite to use
// the symbol's address instead: mov from memory into a register, indirect
// call and jmp, test, and the arithmetic ones that read memory into a
// register, with the default operand and address sizes and no segment. A
// REX prefix (x86-64's 64-bit operands and upper registers) is allowed
// where `rex` says so, and never on call and jmp.
bool got_load_relaxable(const instruction_record &insn, uint32_t opcode, bool rex) {
    if (insn.prefix[PREFIX_OPERAND] || insn.prefix[PREFIX_ADDRESS] || insn.prefix[PREFIX_SEGMENT] ||
        (insn.prefix[PREFIX_REX] && !rex) || opcode > 0xFF)
        return false;
    switch (opcode) {
    case 0x8B:
    case 0x85:
    case 0x03:
    case 0x0B:
    case 0x13:
    case 0x1B:
    case 0x23:
    case 0x2B:
    case 0x33:
    case 0x3B: return true;
    case 0xFF: return !insn.prefix[PREFIX_REX] && (insn.modrm.reg == 2 || insn.modrm.reg == 4);
    default: return false;
    }
}

// The relocation a GOT operand's field takes when the encoder knows
// better than its operator: the relaxable kinds (i386's @GOT in any
// addressing form; x86-64's @GOTPCREL rip-relative, the GOT entry itself
// without an offset). 0: the operator's own.
uint32_t got_relocation(const assembly &as, const instruction_record &insn, uint32_t opcode, const expr *e,
                        bool pcrel) {
    if (e->reloc == RELOC_TYPE_GOT && !as.format->relocation_addends && got_load_relaxable(insn, opcode, false))
        return RELOC_TYPE_GOT_RELAXABLE;
    if (e->reloc == RELOC_TYPE_GOTPCREL && pcrel && e->number == 0 && got_load_relaxable(insn, opcode, true))
        return insn.prefix[PREFIX_REX] ? RELOC_TYPE_GOTPCREL_REX_RELAXABLE : RELOC_TYPE_GOTPCREL_RELAXABLE;
    return 0;
}

// The bytes of an instruction that is no jump.
bool encode_plain(assembly &as, instruction_record &insn, encoded_instruction &out) {
    // A mandatory prefix leads the opcode: 0x66, 0xF2 or 0xF3 before two
    // opcode bytes, or before three (0x0F38.., 0x0F3A..).
    uint32_t opcode = insn.tm.base_opcode;
    bool four_bytes = opcode > 0xFFFFFF;
    uint8_t mandatory = uint8_t(four_bytes ? opcode >> 24 : opcode >> 16);
    if (mandatory == 0x66 || mandatory == 0xF2 || mandatory == 0xF3) {
        if (!add_prefix(as, insn, mandatory))
            return false;
        opcode &= four_bytes ? 0xFFFFFF : 0xFFFF;
    }
    uint8_t *bytes = out.bytes;
    uint32_t n = 0;
    for (uint32_t i = 0; i < insn.extra_operand_prefixes; i++)
        bytes[n++] = 0x66;
    for (uint8_t p : insn.prefix)
        if (p)
            bytes[n++] = p;
    if (opcode >> 16)
        bytes[n++] = uint8_t(opcode >> 16);
    if (opcode > 0xFF)
        bytes[n++] = uint8_t(opcode >> 8);
    bytes[n++] = uint8_t(opcode);
    if (insn.tm.opcode_modifier & OM_MODRM) {
        bytes[n++] = uint8_t(insn.modrm.mode << 6 | insn.modrm.reg << 3 | insn.modrm.rm);
        bool address16 = insn.base_reg && (insn.base_reg->type & OT_WORD);
        if (insn.modrm.rm == 4 && insn.modrm.mode != 3 && !address16)
            bytes[n++] = uint8_t(insn.sib.scale << 6 | insn.sib.index << 3 | insn.sib.base);
    }

    uint32_t immediate_bytes = 0;
    for (uint32_t i = 0; i < insn.operands; i++)
        if (insn.imms[i] && (insn.types[i] & OT_IMM_ANY))
            immediate_bytes += immediate_size(insn.types[i]);
    auto field = [&](const expr *e, uint32_t size, bool pcrel, bool is_signed, uint32_t reloc = 0) {
        if (e->kind == EXPR_CONSTANT) {
            machine_dependent_number_to_chars(bytes + n, convert_number_to_size(as, e->number, size), size);
        } else {
            std::memset(bytes + n, 0, size);
            instruction_fixup &f = out.fixups[out.fixup_count++];
            f.offset = n;
            f.size = size;
            f.value = e;
            f.pcrel = pcrel;
            f.is_signed = is_signed;
            f.reloc = reloc;
        }
        n += size;
    };
    for (uint32_t i = 0; i < insn.operands; i++) {
        expr *e = insn.disps[i];
        if (!e || !(insn.types[i] & OT_DISP_ANY))
            continue;
        uint32_t size = displacement_size(insn.types[i]);
        bool pcrel = insn.flags[i] & OPERAND_PCREL;
        uint32_t reloc = got_relocation(as, insn, opcode, e, pcrel);
        if (pcrel && e->kind != EXPR_CONSTANT)
            e->number = expr_wrap(as.expressions, e->number - immediate_bytes); // from the end of the instruction
        // 64-bit addressing sign-extends a displacement of 32 bits.
        field(e, size, pcrel, size == 4 && as.machine.code_mode == 64 && !insn.prefix[PREFIX_ADDRESS], reloc);
    }
    for (uint32_t i = 0; i < insn.operands; i++)
        if (insn.imms[i] && (insn.types[i] & OT_IMM_ANY))
            field(insn.imms[i], immediate_size(insn.types[i]), false, (insn.types[i] & OT_IMM32S) != 0);
    out.size = n;
    return true;
}

} // namespace

bool encode_instruction(assembly &as, instruction_record &insn, encoded_instruction &out) {
    if ((insn.tm.opcode_modifier & OM_FWAIT) && !add_prefix(as, insn, 0x9B))
        return false;
    if (insn.repeat_prefix && !repeat_prefix_allowed(insn.tm)) {
        report_error(as, "invalid instruction '%s' after '%s'", insn.group->name, insn.repeat_prefix);
        return false;
    }
    if (insn.extra_operand_prefixes && std::strcmp(insn.group->name, "nop") != 0) {
        report_error(as, "same type of prefix used twice");
        return false;
    }
    if (insn.tm.operand_types[0] == OT_REG_XMM0)
        drop_first_operand(insn);
    // Implicit accumulator and shift-count operands are not encoded in ModRM.
    if (insn.tm.operand_types[0] & (OT_ACC | OT_SHIFT_COUNT))
        insn.reg_operands--;
    if ((insn.tm.operand_types[0] & OT_ACC) || (insn.tm.operand_types[1] & OT_SHIFT_COUNT))
        insn.reg_operands--;
    if (insn.operands && !process_operands(as, insn))
        return false;
    if (insn.tm.base_opcode == 0xCD && insn.imms[0] && insn.imms[0]->kind == EXPR_CONSTANT &&
        insn.imms[0]->number == 3) {
        insn.tm.base_opcode = 0xCC;
        insn.operands = 0;
    }
    // Byte registers under a REX prefix: al..bl stay, ah..bh cannot be encoded.
    if (insn.rex == 0)
        for (uint32_t i = 0; i < insn.operands; i++)
            if ((insn.types[i] & OT_REG) && (insn.types[i] & OT_BYTE) && (insn.regs[i]->type & OT_REG_REX64))
                insn.rex = REX_NEEDED;
    if (insn.rex != 0) {
        for (uint32_t i = 0; i < insn.operands; i++) {
            if (!(insn.types[i] & OT_REG) || !(insn.types[i] & OT_BYTE) || (insn.regs[i]->type & OT_REG_REX64))
                continue;
            if (insn.regs[i]->number >= 4)
                report_error(as, "cannot encode register %%%s in an instruction requiring REX prefix",
                             insn.regs[i]->name);
            insn.regs[i] += 8;
        }
        if (!add_prefix(as, insn, uint8_t(0x40 | insn.rex)))
            return false;
    }
    uint32_t modifier = insn.tm.opcode_modifier;
    if (modifier & OM_JUMP)
        encode_branch(as, insn, out);
    else if (modifier & (OM_JUMP_DWORD | OM_JUMP_BYTE))
        encode_jump(as, insn, out);
    else if (modifier & OM_JUMP_INTERSEGMENT)
        encode_far_jump(as, insn, out);
    else
        return encode_plain(as, insn, out);
    return true;
}

namespace {

// The relocation of an instruction's field: the one the encoder chose, else
// the expression's operator; a reference to the GOT base in an instruction
// is to the GOT from the instruction's start (the address the code has at
// hand), so its addend adds the field's offset in the instruction.
uint32_t field_relocation(assembly &as, const instruction_fixup &p, int32_t *number) {
    if (p.reloc) return p.reloc;
    const expr *e = p.value;
    if (e->reloc || e->kind != EXPR_SYMBOL || p.pcrel || as.format->relocation_operators.empty() ||
        e->add_symbol->name != global_offset_table_name)
        return e->reloc;
    *number = int32_t(uint32_t(*number) + p.offset);
    return RELOC_TYPE_GOTPC;
}

} // namespace

void emit_instruction(assembly &as, const encoded_instruction &encoded) {
    section_state &here = as.sections;
    uint32_t start = here.current_frag->fixed_size;
    std::memcpy(frag_extend(as, encoded.size), encoded.bytes, encoded.size);
    frag *f = here.current_frag;
    for (uint32_t i = 0; i < encoded.fixup_count; i++) {
        const instruction_fixup &p = encoded.fixups[i];
        fixup *fx;
        if (p.jump_target) {
            // A direct target: a constant counts from the field, a symbol
            // plus offset stays so, anything else becomes an expression symbol.
            const expr *e = p.value;
            if (e->kind == EXPR_CONSTANT)
                fx = fixup_new(as, f, start + p.offset, p.size, symbol_new_at(as, f, start + p.offset), e->number,
                               p.pcrel, RELOC_TYPE_DEFAULT);
            else if (e->kind == EXPR_SYMBOL) {
                fx = fixup_new(as, f, start + p.offset, p.size, e->add_symbol, e->number, p.pcrel,
                               e->reloc);
                fx->branch = e->number == 0;
            } else
                fx = fixup_new(as, f, start + p.offset, p.size, symbol_from_expr(as, e), 0, p.pcrel,
                               RELOC_TYPE_DEFAULT);
        } else {
            int32_t number = p.value->number;
            uint32_t reloc = field_relocation(as, p, &number);
            if (reloc == RELOC_TYPE_GOTPC)
                fx = fixup_new(as, f, start + p.offset, p.size, p.value->add_symbol, number, false,
                               reloc);
            else
                fx = fixup_new_from_expr(as, f, start + p.offset, p.size, p.value, p.pcrel, reloc);
        }
        fx->is_signed = p.is_signed;
    }
    if (!encoded.relaxable)
        return;
    // The jump's target, then the variable part that grows it at layout.
    const expr *e = encoded.target;
    uint32_t after_opcode = start + encoded.size;
    symbol *target;
    int32_t offset;
    if (e->kind == EXPR_CONSTANT) {
        target = symbol_new_at(as, f, after_opcode);
        offset = e->number;
    } else if (e->kind == EXPR_SYMBOL) {
        target = e->add_symbol;
        offset = e->number;
    } else {
        target = symbol_from_expr(as, e);
        offset = 0;
    }
    frag_make_room(as, 8); // the variable part grows in place
    frag_close_variable(as, RELAX_MACHINE, encoded.relax_state, target, offset, int32_t(after_opcode - 1));
}

void machine_dependent_fill_nops(uint8_t *to, uint32_t size) {
    // The nop of each length up to 10 bytes (0F 1F /0 with growing
    // displacements, then 66 and CS prefixes), as every x86-64 processor
    // decodes them; longer padding is 10-byte nops and one for the rest.
    static constexpr uint8_t nops[10][10] = {
        {0x90},
        {0x66, 0x90},
        {0x0F, 0x1F, 0x00},
        {0x0F, 0x1F, 0x40, 0x00},
        {0x0F, 0x1F, 0x44, 0x00, 0x00},
        {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00},
        {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00},
        {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x66, 0x2E, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
    };
    while (size) {
        uint32_t n = size < 10 ? size : 10;
        std::memcpy(to, nops[n - 1], n);
        to += n;
        size -= n;
    }
}

int64_t convert_number_to_size(assembly &as, int64_t value, uint32_t size) {
    uint64_t mask;
    switch (size) {
    case 8: return value;
    case 1: mask = 0xFF; break;
    case 2: mask = 0xFFFF; break;
    case 4: mask = 0xFFFFFFFF; break;
    default: report_internal_error(as, this_source, __LINE__, "convert_number_to_size invalid case %i", int(size));
    }
    uint64_t dropped = uint64_t(value) & ~mask;
    int64_t result = int64_t(uint64_t(value) & mask);
    if (dropped != 0 && dropped != ~mask)
        report_warning(as, "%ld shortened to %ld", long(value), long(result));
    return result;
}

} // namespace tarvo
