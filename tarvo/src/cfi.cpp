// Call-frame information: the `.cfi_` pseudo-ops recorded per procedure,
// and at the end of input the `.eh_frame` section (shared CIEs, one FDE per
// procedure) with advances sized at layout through RELAX_CFI_ADVANCE frags.
#include <algorithm>

#include "as.h"
#include "byte_order.h"
#include "i386_as.h"

namespace tarvo {

namespace {

// DWARF call-frame opcodes as written to the section, plus three internal codes above 0xff that no
// byte can hold, so they never clash with a real opcode. CFA_ADVANCE_LOC, CFA_OFFSET and
// CFA_RESTORE are the compact forms whose low six bits carry a delta or a register number.
enum cfi_code : uint32_t {
    CFA_OFFSET_EXTENDED = 0x05,
    CFA_RESTORE_EXTENDED = 0x06,
    CFA_REMEMBER_STATE = 0x0a,
    CFA_RESTORE_STATE = 0x0b,
    CFA_DEF_CFA = 0x0c,
    CFA_DEF_CFA_REGISTER = 0x0d,
    CFA_DEF_CFA_OFFSET = 0x0e,
    CFA_UNDEFINED = 0x07,
    CFA_SAME_VALUE = 0x08,
    CFA_REGISTER = 0x09,
    CFA_OFFSET_EXTENDED_SF = 0x11,
    CFA_VAL_OFFSET = 0x14,
    CFA_VAL_OFFSET_SF = 0x15,
    CFA_ESCAPE = 0x100,            // raw bytes of .cfi_escape (no DWARF code of its own)
    CFA_ADJUST_CFA_OFFSET = 0x101, // recorded as CFA_DEF_CFA_OFFSET
    CFA_ATTRIBUTES = 0x102,        // the key of a CIE's attributes in the CIE tree
    CFA_ADVANCE_LOC = 0x40,
    CFA_OFFSET = 0x80,
    CFA_RESTORE = 0xc0,
};

// The open procedure is kept per subsection, so a directive in another subsection sees null. Each
// handler checks for null before touching the frame.
cfi_frame *open_frame(assembly &as) {
    return as.sections.current_subsection->frame;
}

// A plain number is taken as a DWARF register number as written. A machine register is mapped to
// its DWARF number, and a negative mapping means it has none. Anything else reports an error and
// yields register 0, so parsing of the statement goes on.
int32_t parse_register_operand(assembly &as, char **cursor) {
    expr e;
    parse_expression_at_rank(as, cursor, &e, 0, true);
    if (e.kind == EXPR_CONSTANT)
        return int32_t(e.number);
    if (e.kind == EXPR_REGISTER && machine_dependent_dwarf_register(as, int32_t(e.number)) >= 0)
        return machine_dependent_dwarf_register(as, int32_t(e.number));
    report_error(as, "bad_register expression");
    return 0;
}

// On a missing comma the cursor is not moved, so the next operand is still parsed from where it
// stands after the error.
void expect_separator(assembly &as, char **cursor) {
    *cursor = skip_space(*cursor);
    if (**cursor == ',')
        ++*cursor;
    else
        report_error(as, "missing separator");
}

// Records an instruction of the open frame, after an advance when the
// position moved since the last one.
void record(assembly &as, cfi_frame *frame, cfi_insn insn) {
    // The frame remembers the frag and offset of its last recorded instruction. An advance is
    // queued only when the code position differs from that, so several directives at one address
    // share one location.
    frag *here = as.sections.current_frag;
    if (frame->last_frag != here || frame->last_offset != here->fixed_size) {
        // The advance keeps both ends (previous frag and offset, current frag and offset).
        // emit_insn can then write it at once when both lie in one frag, or defer it to relaxation
        // when they don't.
        frame->fde->insns.push_back(
            {CFA_ADVANCE_LOC, 0, 0, frame->last_offset, here->fixed_size, frame->last_frag, here});
        frame->last_frag = here;
        frame->last_offset = here->fixed_size;
    }
    frame->fde->insns.push_back(insn);
}

void handle_startproc(assembly &as, char **cursor, int) {
    if (open_frame(as)) {
        report_error(as, "previous CFI entry not closed (missing .cfi_endproc)");
        skip_to_statement_end(cursor);
        return;
    }
    const frame_conventions &target = machine_dependent_frame_conventions(as);
    cfi_fde &fde = as.frames.fdes.emplace_back();
    // The statement place is kept so that an unclosed procedure can be reported at its
    // .cfi_startproc when cfi_emit_frames runs.
    fde.opened_at = statement_place_now(as);
    fde.start = symbol_new_here(as);
    cfi_frame &frame = as.frames.frames.emplace_back();
    frame.fde = &fde;
    // Starting the position at the procedure's entry means directives placed before any code need
    // no advance. It also lets find_cie treat the FDE's leading run as entry state.
    frame.last_frag = as.sections.current_frag;
    frame.last_offset = as.sections.current_frag->fixed_size;
    frame.cfa_offset = target.entry_cfa_offset;
    // The entry state is queued without an advance: CFA = stack pointer + entry_cfa_offset, and
    // the return address saved at CFA - entry_cfa_offset. These two usually become the shared
    // CIE's instructions.
    fde.insns.push_back({CFA_DEF_CFA, int32_t(target.stack_pointer), target.entry_cfa_offset});
    fde.insns.push_back({CFA_OFFSET, int32_t(target.return_column), -target.entry_cfa_offset});
    // Attaching the frame to the subsection is what makes later .cfi_ directives there find it.
    // handle_endproc detaches it again.
    as.sections.current_subsection->frame = &frame;
    require_statement_end(as, cursor);
}

void handle_endproc(assembly &as, char **cursor, int) {
    cfi_frame *frame = open_frame(as);
    if (!frame) {
        report_error(as, ".cfi_endproc without corresponding .cfi_startproc");
        skip_to_statement_end(cursor);
        return;
    }
    // The end symbol marks the procedure's extent; emit_fde writes end - start as the address
    // range.
    frame->fde->end = symbol_new_here(as);
    as.sections.current_subsection->frame = nullptr;
    require_statement_end(as, cursor);
}

// The supported instructions, by the code they record.
void handle_instruction(assembly &as, char **cursor, int code) {
    cfi_frame *frame = open_frame(as);
    if (!frame) {
        report_error(as, "CFI instruction used without previous .cfi_startproc");
        skip_to_statement_end(cursor);
        return;
    }
    // Codes with no operands (remember_state, restore_state) fall through the switch with only the
    // code set.
    cfi_insn insn{uint32_t(code)};
    switch (code) {
    case CFA_DEF_CFA:
        insn.first = parse_register_operand(as, cursor);
        expect_separator(as, cursor);
        insn.second = parse_absolute_expression(as, cursor);
        // The CFA offset is tracked here because .cfi_adjust_cfa_offset and .cfi_rel_offset are
        // relative to it.
        frame->cfa_offset = insn.second;
        break;
    case CFA_DEF_CFA_REGISTER:
    case CFA_RESTORE:
        insn.first = parse_register_operand(as, cursor);
        break;
    case CFA_DEF_CFA_OFFSET:
        insn.first = parse_absolute_expression(as, cursor);
        frame->cfa_offset = insn.first;
        break;
    case CFA_ADJUST_CFA_OFFSET:
        insn.code = CFA_DEF_CFA_OFFSET;
        // The adjustment becomes an absolute def_cfa_offset. Example: a current offset of 8
        // adjusted by 16 records CFA_DEF_CFA_OFFSET 24. The sum is done in unsigned arithmetic so
        // that it wraps rather than overflows.
        insn.first =
            int32_t(uint32_t(frame->cfa_offset) + uint32_t(parse_absolute_expression(as, cursor)));
        frame->cfa_offset = insn.first;
        break;
    case CFA_UNDEFINED:
    case CFA_SAME_VALUE: insn.first = parse_register_operand(as, cursor); break;
    case CFA_REGISTER:
        insn.first = parse_register_operand(as, cursor);
        expect_separator(as, cursor);
        insn.second = parse_register_operand(as, cursor);
        break;
    case CFA_VAL_OFFSET:
        insn.first = parse_register_operand(as, cursor);
        expect_separator(as, cursor);
        insn.second = parse_absolute_expression(as, cursor);
        break;
    case CFA_ESCAPE: {
        // The escape bytes live in a side table. The instruction carries only its index, which
        // emit_insn uses to copy the bytes out.
        std::vector<uint8_t> &bytes = as.frames.escapes.emplace_back();
        for (;;) {
            bytes.push_back(uint8_t(parse_absolute_expression(as, cursor)));
            *cursor = skip_space(*cursor);
            if (**cursor != ',') break;
            ++*cursor;
        }
        insn.first = int32_t(as.frames.escapes.size() - 1);
        break;
    }
    case CFA_OFFSET:
    case CFA_OFFSET + 1: // .cfi_rel_offset: relative to the current CFA offset
        insn.code = CFA_OFFSET;
        insn.first = parse_register_operand(as, cursor);
        expect_separator(as, cursor);
        insn.second = parse_absolute_expression(as, cursor);
        if (code != CFA_OFFSET)
            insn.second = int32_t(uint32_t(insn.second) - uint32_t(frame->cfa_offset));
        break;
    }
    record(as, frame, insn);
    // The CFA offset is saved and restored alongside the instructions, so later adjust and
    // rel_offset directives see the state that restore brings back. An unmatched restore still
    // stays recorded; only the tracked offset is left as it was.
    if (code == CFA_REMEMBER_STATE) {
        frame->remembered.push_back(frame->cfa_offset);
    } else if (code == CFA_RESTORE_STATE) {
        if (frame->remembered.empty()) {
            report_error(as, "CFI state restore without previous remember");
        } else {
            frame->cfa_offset = frame->remembered.back();
            frame->remembered.pop_back();
        }
    }
    require_statement_end(as, cursor);
}

// Reads `encoding[, symbol]` of .cfi_personality and .cfi_lsda: 0xff
// alone turns them off; otherwise a 4-byte absolute or pc-relative
// encoding (DW_EH_PE_) and a symbol.
bool read_encoded_pointer(assembly &as, char **cursor, uint8_t *encoding, symbol **target) {
    // 0xff (DW_EH_PE_omit) alone clears the pointer. Otherwise the low nibble must be absptr,
    // udata4 or sdata4, all written as 4 bytes. The application bits must be none or pcrel (0x10).
    int32_t value = parse_absolute_expression(as, cursor);
    if (value == 0xff) {
        *encoding = 0xff;
        *target = nullptr;
        return true;
    }
    uint32_t format = uint32_t(value) & 0x0f, application = uint32_t(value) & 0x70;
    // The range check also rejects values whose masked bits look valid but have bits set above
    // 0xff or are negative.
    if (value < 0 || value > 0xff || (format != 0x00 && format != 0x03 && format != 0x0b) ||
        (application != 0 && application != 0x10)) {
        report_error(as, "invalid or unsupported encoding in %s", "a CFI pointer");
        skip_to_statement_end(cursor);
        return false;
    }
    expect_separator(as, cursor);
    std::string name;
    *cursor = skip_space(*cursor);
    if (!read_name(cursor, name)) {
        report_error(as, "expected symbol name");
        skip_to_statement_end(cursor);
        return false;
    }
    *encoding = uint8_t(value);
    *target = symbol_lookup_or_create(as, name);
    return true;
}

// .cfi_personality (0), .cfi_lsda (1), .cfi_signal_frame (2), .cfi_return_column (3).
void handle_attribute(assembly &as, char **cursor, int which) {
    cfi_frame *frame = open_frame(as);
    if (!frame) {
        report_error(as, "CFI instruction used without previous .cfi_startproc");
        skip_to_statement_end(cursor);
        return;
    }
    // The attributes are per FDE. emit_frame_section groups FDEs with equal attributes so that
    // they can share a CIE.
    cfi_attributes &attributes = frame->fde->attributes;
    switch (which) {
    case 0:
        if (!read_encoded_pointer(as, cursor, &attributes.personality_encoding,
                                  &attributes.personality))
            return;
        break;
    case 1:
        if (!read_encoded_pointer(as, cursor, &attributes.lsda_encoding, &frame->fde->lsda)) return;
        break;
    case 2: attributes.signal_frame = true; break;
    // Any `which` above 2 is treated as .cfi_return_column. A negative value is replaced by the
    // target's return column in emit_cie.
    default: attributes.return_column = parse_register_operand(as, cursor); break;
    }
    require_statement_end(as, cursor);
}

// `.cfi_sections .eh_frame, .debug_frame`: the sections the frames go to
// (one of them or both).
void handle_sections(assembly &as, char **cursor, int) {
    // If no listed name is recognised, both flags keep their earlier values rather than turning
    // frame output off.
    bool eh_frame = false, debug_frame = false;
    for (;;) {
        std::string name;
        *cursor = skip_space(*cursor);
        if (!read_name(cursor, name)) {
            report_error(as, "expected section name");
            skip_to_statement_end(cursor);
            return;
        }
        if (name == ".eh_frame")
            eh_frame = true;
        else if (name == ".debug_frame")
            debug_frame = true;
        else
            report_warning(as, "CFI section %s is not supported; frames go to .eh_frame and .debug_frame only",
                           name.c_str());
        *cursor = skip_space(*cursor);
        if (**cursor != ',') break;
        ++*cursor;
    }
    if (eh_frame || debug_frame) {
        // A recognised list replaces both settings, so naming only .debug_frame turns .eh_frame
        // off.
        as.frames.eh_frame = eh_frame;
        as.frames.debug_frame = debug_frame;
    }
    require_statement_end(as, cursor);
}

void handle_unsupported(assembly &as, char **cursor, int) {
    // The flag makes the warning appear once. Setting it makes cfi_emit_frames drop every
    // procedure's frames, not just the current one.
    if (!as.frames.disabled)
        report_warning(as, "this CFI pseudo-op is not supported yet, discarding all CFI (max. 1 warning per run)");
    as.frames.disabled = true;
    skip_to_statement_end(cursor);
}

// Each entry's integer is passed to its handler as the code or selector. .cfi_rel_offset uses
// CFA_OFFSET + 1, which is not an opcode in the enum, so handle_instruction can tell it apart.
constexpr pseudo_op cfi_pseudo_ops[] = {
    {"cfi_sections", handle_sections, 0},
    {"cfi_startproc", handle_startproc, 0},
    {"cfi_endproc", handle_endproc, 0},
    {"cfi_personality", handle_attribute, 0},
    {"cfi_personality_id", handle_unsupported, 0},
    {"cfi_fde_data", handle_unsupported, 0},
    {"cfi_lsda", handle_attribute, 1},
    {"cfi_inline_lsda", handle_unsupported, 0},
    {"cfi_def_cfa", handle_instruction, CFA_DEF_CFA},
    {"cfi_def_cfa_register", handle_instruction, CFA_DEF_CFA_REGISTER},
    {"cfi_def_cfa_offset", handle_instruction, CFA_DEF_CFA_OFFSET},
    {"cfi_adjust_cfa_offset", handle_instruction, CFA_ADJUST_CFA_OFFSET},
    {"cfi_offset", handle_instruction, CFA_OFFSET},
    {"cfi_val_offset", handle_instruction, CFA_VAL_OFFSET},
    {"cfi_rel_offset", handle_instruction, CFA_OFFSET + 1},
    {"cfi_register", handle_instruction, CFA_REGISTER},
    {"cfi_restore", handle_instruction, CFA_RESTORE},
    {"cfi_undefined", handle_instruction, CFA_UNDEFINED},
    {"cfi_same_value", handle_instruction, CFA_SAME_VALUE},
    {"cfi_remember_state", handle_instruction, CFA_REMEMBER_STATE},
    {"cfi_restore_state", handle_instruction, CFA_RESTORE_STATE},
    {"cfi_return_column", handle_attribute, 3},
    {"cfi_signal_frame", handle_attribute, 2},
    {"cfi_window_save", handle_unsupported, 0},
    {"cfi_escape", handle_instruction, CFA_ESCAPE},
    {"cfi_val_encoded_addr", handle_unsupported, 0},
};

// ----- output

// A fix-up of `size` bytes (4 unless given) at the current position.
fixup *fixup_here(assembly &as, symbol *add_symbol, int32_t add_number, bool pcrel, uint32_t size = 4) {
    // The fix-up sits at the frag's current end, so it must be made before the bytes it patches
    // are appended.
    frag *f = as.sections.current_frag;
    return fixup_new(as, f, f->fixed_size, size, add_symbol, add_number, pcrel, RELOC_TYPE_DEFAULT);
}

void emit_u32(assembly &as, uint32_t value) {
    put_le32(frag_extend(as, 4), value);
}

// A field of `size` bytes (4 unless given) holding `to - from`, finished at layout.
void emit_difference(assembly &as, symbol *to, symbol *from, uint32_t size = 4) {
    // A zeroed placeholder whose fix-up adds `to` and subtracts `from` once both have addresses.
    fixup *fx = fixup_here(as, to, 0, false, size);
    fx->sub_symbol = from;
    std::fill_n(frag_extend(as, size), size, 0);
}

// Size of an advance by d bytes: nothing, 0x40+d, or 0x02/0x03/0x04 with 1/2/4 bytes.
uint32_t advance_size(uint32_t d) {
    // Example: d = 100 is too big for the six-bit form, so it takes 2 bytes (0x02, 0x64). d = 300
    // takes 3 bytes: 0x03 followed by the two-byte little-endian value.
    if (d == 0)
        return 0;
    if (d < 64)
        return 1;
    if (d < 256)
        return 2;
    if (d < 0x10000)
        return 3;
    return 5;
}

// The size must come from advance_size for the same d. Size 0 writes nothing.
void write_advance(uint8_t *p, uint32_t d, uint32_t size) {
    switch (size) {
    case 1: p[0] = uint8_t(0x40 + d); break;
    case 2: p[0] = 0x02; p[1] = uint8_t(d); break;
    case 3: p[0] = 0x03; put_le16(p + 1, d); break;
    case 5: p[0] = 0x04; put_le32(p + 1, d); break;
    }
}

void emit_insn(assembly &as, const cfi_insn &insn) {
    switch (insn.code) {
    case CFA_REMEMBER_STATE:
    case CFA_RESTORE_STATE:
        frag_append_char(as, uint8_t(insn.code));
        break;
    case CFA_DEF_CFA:
        frag_append_char(as, CFA_DEF_CFA);
        emit_uleb128(as, uint32_t(insn.first));
        emit_uleb128(as, uint32_t(insn.second));
        break;
    case CFA_DEF_CFA_REGISTER:
    case CFA_DEF_CFA_OFFSET:
        frag_append_char(as, uint8_t(insn.code));
        emit_uleb128(as, uint32_t(insn.first));
        break;
    // The offset is divided by the target's data alignment factor. If that factor is -4, an offset
    // of -8 gives factored 2 and the compact form 0x80+reg, 2. An offset of +4 gives -1, which
    // needs CFA_OFFSET_EXTENDED_SF.
    case CFA_OFFSET: {
        // The one-byte form holds registers 0-63 and unsigned factored
        // offsets; a register saved above the CFA needs the signed form.
        int32_t factored = insn.second / machine_dependent_frame_conventions(as).data_alignment;
        if (factored < 0) {
            frag_append_char(as, CFA_OFFSET_EXTENDED_SF);
            emit_uleb128(as, uint32_t(insn.first));
            emit_sleb128(as, factored);
        } else if (uint32_t(insn.first) > 63) {
            frag_append_char(as, CFA_OFFSET_EXTENDED);
            emit_uleb128(as, uint32_t(insn.first));
            emit_uleb128(as, uint32_t(factored));
        } else {
            frag_append_char(as, uint8_t(CFA_OFFSET + insn.first));
            emit_uleb128(as, uint32_t(factored));
        }
        break;
    }
    case CFA_RESTORE:
        // Only registers 0-63 fit the low six bits of the compact restore.
        if (uint32_t(insn.first) > 63) {
            frag_append_char(as, CFA_RESTORE_EXTENDED);
            emit_uleb128(as, uint32_t(insn.first));
        } else {
            frag_append_char(as, uint8_t(CFA_RESTORE + insn.first));
        }
        break;
    case CFA_UNDEFINED:
    case CFA_SAME_VALUE:
        frag_append_char(as, uint8_t(insn.code));
        emit_uleb128(as, uint32_t(insn.first));
        break;
    case CFA_REGISTER:
        frag_append_char(as, CFA_REGISTER);
        emit_uleb128(as, uint32_t(insn.first));
        emit_uleb128(as, uint32_t(insn.second));
        break;
    case CFA_VAL_OFFSET: {
        int32_t factored = insn.second / machine_dependent_frame_conventions(as).data_alignment;
        // The signed variant is chosen only when the factored offset is negative, matching the
        // rule for CFA_OFFSET.
        frag_append_char(as, factored < 0 ? CFA_VAL_OFFSET_SF : CFA_VAL_OFFSET);
        emit_uleb128(as, uint32_t(insn.first));
        if (factored < 0)
            emit_sleb128(as, factored);
        else
            emit_uleb128(as, uint32_t(factored));
        break;
    }
    case CFA_ESCAPE:
        for (uint8_t byte : as.frames.escapes[size_t(insn.first)])
            frag_append_char(as, byte);
        break;
    case CFA_ADVANCE_LOC:
        // Both ends in one frag means their distance is fixed now and is written directly.
        if (insn.from == insn.to) {
            uint32_t d = insn.to_offset - insn.from_offset;
            write_advance(frag_extend(as, advance_size(d)), d, advance_size(d));
        } else {
            // Location symbols of the two places, in the code's section.
            symbol *from = symbol_new_at(as, insn.from, insn.from_offset);
            // The location symbols get the code's section, so their difference is a same-section
            // distance that layout can resolve.
            from->section = insn.from->owner;
            symbol *to = symbol_new_at(as, insn.to, insn.to_offset);
            to->section = insn.to->owner;
            expr distance;
            distance.kind = EXPR_SUBTRACT;
            distance.add_symbol = to;
            distance.op_symbol = from;
            symbol *d = symbol_new_expression(as, distance, as.sections.expr_section);
            // Five bytes, the largest advance form, are reserved. The frag then becomes a
            // relaxable one whose size cfi_estimate_size_before_relax and cfi_relax_frag pick from
            // the resolved distance. cfi_convert_frag later writes the bytes at the recorded
            // offset.
            frag_make_room(as, 5);
            frag_close_variable(as, RELAX_CFI_ADVANCE, 0, d, 0, int32_t(as.sections.current_frag->fixed_size));
        }
        break;
    default:
        report_internal_error(as, "src/cfi", __LINE__, "+++not yet supported CFI instruction 0x%x", insn.code);
    }
}

// A 4-byte pointer to `target` in a DW_EH_PE_ encoding: pc-relative or absolute.
void emit_encoded_pointer(assembly &as, uint8_t encoding, symbol *target) {
    // Only the pcrel application bit changes the fix-up; the absptr, udata4 and sdata4 formats are
    // all written as 4 bytes.
    bool pcrel = (encoding & 0x70) == 0x10;
    fixup_here(as, target, pcrel ? 4 : 0, pcrel);
    emit_u32(as, 0);
}

// The debugging form of the frames (.debug_frame): CIE id 0xffffffff,
// version 4 with the address size, no augmentation, absolute addresses
// that the linker relocates, the CIE named by its offset in the section.
constexpr uint8_t debug_frame_version = 4;

uint32_t address_size(assembly &as) {
    // entry_alignment is a power of two. A value of 2 gives 4-byte addresses.
    return uint32_t(1) << machine_dependent_frame_conventions(as).entry_alignment;
}

void emit_cie(assembly &as, cfi_cie &cie, bool debug) {
    const cfi_attributes &attributes = cie.attributes;
    // An encoding of 0xff means absent, so that attribute adds neither an augmentation letter nor
    // data.
    bool personality = attributes.personality_encoding != 0xff;
    bool lsda = attributes.lsda_encoding != 0xff;
    const frame_conventions &target = machine_dependent_frame_conventions(as);
    uint32_t return_column =
        attributes.return_column >= 0 ? uint32_t(attributes.return_column) : target.return_column;
    cie.start = symbol_new_here(as);
    // The length field measures from just after itself to the end symbol set on the last line,
    // including alignment padding. Its add symbol is filled in once the end is known.
    fixup *length = fixup_here(as, nullptr, 0, false);
    emit_u32(as, 0);
    length->sub_symbol = symbol_new_here(as);
    if (debug) {
        emit_u32(as, 0xffffffff);
        frag_append_char(as, debug_frame_version);
        frag_append_char(as, 0); // no augmentation
        frag_append_char(as, uint8_t(address_size(as)));
        frag_append_char(as, 0); // segment selector size
        emit_uleb128(as, 1);
        emit_sleb128(as, target.data_alignment);
        emit_uleb128(as, return_column);
    } else {
        emit_u32(as, 0); // CIE id
        // Version 1 of .eh_frame, with augmentation "z" plus P, L, R (and S) in the order their
        // data follows.
        frag_append_char(as, 1);
        frag_append_char(as, 'z');
        if (personality) frag_append_char(as, 'P');
        if (lsda) frag_append_char(as, 'L');
        frag_append_char(as, 'R');
        if (attributes.signal_frame) frag_append_char(as, 'S');
        frag_append_char(as, 0);
        // A code alignment factor of 1 lets advances count bytes directly, as write_advance
        // assumes.
        emit_uleb128(as, 1);
        emit_sleb128(as, target.data_alignment);
        // Version 1 stores the return column as a single byte, where the debugging form uses
        // ULEB128.
        frag_append_char(as, uint8_t(return_column));
        // The augmentation data length counts 1 byte for the R encoding, 5 for the personality
        // (encoding plus 4-byte pointer) and 1 for the LSDA encoding.
        emit_uleb128(as, 1 + (personality ? 5 : 0) + (lsda ? 1 : 0));
        if (personality) {
            frag_append_char(as, attributes.personality_encoding);
            emit_encoded_pointer(as, attributes.personality_encoding, attributes.personality);
        }
        if (lsda) frag_append_char(as, attributes.lsda_encoding);
        frag_append_char(as, 0x1b); // pc-relative, signed 4-byte
    }
    for (const cfi_insn &insn : cie.insns)
        emit_insn(as, insn);
    // Zero padding up to the entry alignment; zero bytes read as DW_CFA_nop. The padding falls
    // inside the length because the end symbol follows it.
    frag_add_alignment(as, target.entry_alignment, 0, 0);
    length->add_symbol = symbol_new_here(as);
}

// first_insn is the number of the FDE's leading instructions already stated by its CIE; only the
// rest are emitted here.
void emit_fde(assembly &as, const cfi_fde &fde, const cfi_cie &cie, size_t first_insn, bool debug) {
    fixup *length = fixup_here(as, nullptr, 0, false);
    emit_u32(as, 0);
    symbol *after_length = symbol_new_here(as);
    length->sub_symbol = after_length;
    if (debug) {
        uint32_t size = address_size(as);
        // In the debugging form the CIE pointer is the CIE's offset in the section, resolved by a
        // fix-up to its start symbol.
        fixup_here(as, cie.start, 0, false);
        emit_u32(as, 0);
        fixup_here(as, fde.start, 0, false, size);
        std::fill_n(frag_extend(as, size), size, 0);
        emit_difference(as, fde.end, fde.start, size);
    } else {
        // In .eh_frame the CIE pointer is the distance back from this field to the CIE, which
        // equals after_length minus the CIE start.
        emit_difference(as, after_length, cie.start);
        fixup_here(as, fde.start, 4, true);
        emit_u32(as, 0);
        emit_difference(as, fde.end, fde.start);
        // When the CIE announced an L augmentation, every FDE sharing it must carry a 4-byte LSDA
        // field. It is zero if this FDE recorded no LSDA symbol.
        if (cie.attributes.lsda_encoding != 0xff && fde.lsda) {
            emit_uleb128(as, 4);
            emit_encoded_pointer(as, cie.attributes.lsda_encoding, fde.lsda);
        } else if (cie.attributes.lsda_encoding != 0xff) {
            emit_uleb128(as, 4);
            emit_u32(as, 0);
        } else {
            emit_uleb128(as, 0);
        }
    }
    for (size_t k = first_insn; k < fde.insns.size(); ++k)
        emit_insn(as, fde.insns[k]);
    frag_add_alignment(as, machine_dependent_frame_conventions(as).entry_alignment, 0, 0);
    length->add_symbol = symbol_new_here(as);
}

bool is_cie_code(uint32_t code) {
    // These are the only codes a CIE may take from an FDE's leading run. An advance, escape or
    // state code ends the run.
    return code == CFA_DEF_CFA || code == CFA_DEF_CFA_REGISTER || code == CFA_DEF_CFA_OFFSET ||
           code == CFA_OFFSET || code == CFA_RESTORE;
}

// The first emitted CIE whose instructions all begin the FDE's (CIEs hold
// only the codes above, so only the FDE's leading run of them can match).
// CIEs with attributes (index in attribute_sets, 0: none) hang below a
// node of their own.
cfi_cie *find_cie(assembly &as, const cfi_fde &fde, uint32_t attributes) {
    // The CIE tree is a trie. Node 0 is the root, and children are keyed by parent node plus
    // instruction code and operands. cie_tree_nodes holds, per node, the index of the first CIE
    // ending there, or -1.
    uint32_t node = 0;
    if (attributes) {
        auto child = as.frames.cie_tree_children.find({0, CFA_ATTRIBUTES, int32_t(attributes), 0});
        if (child == as.frames.cie_tree_children.end()) return nullptr;
        node = child->second;
    }
    // The start node's own CIE, one with no instructions, is the fallback when no deeper node
    // matches.
    int32_t first = as.frames.cie_tree_nodes[node];
    for (const cfi_insn &insn : fde.insns) {
        if (!is_cie_code(insn.code))
            break;
        auto child = as.frames.cie_tree_children.find({node, insn.code, insn.first, insn.second});
        if (child == as.frames.cie_tree_children.end())
            break;
        node = child->second;
        int32_t cie = as.frames.cie_tree_nodes[node];
        // Among all prefixes matched, the earliest emitted CIE wins, not the longest. Since each
        // CIE's instructions are a prefix of the FDE's leading run, emit_fde can skip exactly that
        // many.
        if (cie >= 0 && (first < 0 || cie < first))
            first = cie;
    }
    return first < 0 ? nullptr : &as.frames.cies[size_t(first)];
}

void remember_cie(assembly &as, const cfi_cie &cie, int32_t index, uint32_t attributes) {
    uint32_t node = 0;
    std::vector<std::tuple<uint32_t, int32_t, int32_t>> keys;
    if (attributes) keys.emplace_back(CFA_ATTRIBUTES, int32_t(attributes), 0);
    for (const cfi_insn &insn : cie.insns)
        keys.emplace_back(insn.code, insn.first, insn.second);
    // Missing nodes are created on the way down. Each new node's index is the table's current
    // size, and it is pushed with -1 so it exists before the loop moves into it.
    for (auto [code, first, second] : keys) {
        auto [child, added] = as.frames.cie_tree_children.try_emplace(
            {node, code, first, second}, uint32_t(as.frames.cie_tree_nodes.size()));
        if (added)
            as.frames.cie_tree_nodes.push_back(-1);
        node = child->second;
    }
    // An existing owner is kept, so the node names the earliest CIE with that path.
    if (as.frames.cie_tree_nodes[node] < 0)
        as.frames.cie_tree_nodes[node] = index;
}

// Every procedure's CIE (shared where they agree) and FDE in .eh_frame, or
// in their debugging form in .debug_frame.
void emit_frame_section(assembly &as, bool debug) {
    // Both sections use the same CIE tables, which are reset at the end so the second call starts
    // empty.
    section_switch(as, debug ? ".debug_frame" : ".eh_frame");
    if (!debug)
        as.sections.current_section->flags = SECTION_ALLOC | SECTION_LOAD | SECTION_READONLY | SECTION_DATA;
    // Entries wider than the 4 bytes every section gets align the section;
    // a debugging section gets no alignment unless asked.
    if (int32_t power = machine_dependent_frame_conventions(as).entry_alignment; power > 2 || debug)
        section_raise_align_power(as.sections.current_section, power);
    for (cfi_fde &fde : as.frames.fdes) {
        // The debugging form has no augmentation: no personality, LSDA or signal frame.
        cfi_attributes wanted = fde.attributes;
        // Only the return column survives into the debugging form's attributes, so FDEs differing
        // only in personality or LSDA share one CIE there.
        if (debug)
            wanted = cfi_attributes{.return_column = wanted.return_column};
        std::vector<cfi_attributes> &sets = as.frames.attribute_sets;
        // The attributes are turned into a small index for the trie key; index 0 is the default
        // set restored at the end of each call. Example: the first FDE with a personality gets
        // index 1 and hangs below its own CFA_ATTRIBUTES node.
        uint32_t attributes = uint32_t(std::find(sets.begin(), sets.end(), wanted) - sets.begin());
        if (attributes == sets.size()) sets.push_back(wanted);
        const cfi_cie *match = find_cie(as, fde, attributes);
        if (!match) {
            cfi_cie &cie = as.frames.cies.emplace_back();
            cie.attributes = wanted;
            // A new CIE takes the FDE's whole leading run of CIE codes, so the FDE emits only what
            // follows.
            for (const cfi_insn &insn : fde.insns) {
                if (!is_cie_code(insn.code))
                    break;
                cie.insns.push_back(insn);
            }
            emit_cie(as, cie, debug);
            remember_cie(as, cie, int32_t(as.frames.cies.size() - 1), attributes);
            match = &cie;
        }
        emit_fde(as, fde, *match, match->insns.size(), debug);
    }
    as.frames.cies.clear();
    as.frames.cie_tree_children.clear();
    // The root node and the default attribute set are put back so that index 0 keeps its meaning
    // in the next call.
    as.frames.cie_tree_nodes.assign(1, -1);
    as.frames.attribute_sets.assign(1, cfi_attributes{});
}

} // namespace

// The handlers stay in the anonymous namespace; only this table and the functions below are
// visible elsewhere.
const std::span<const pseudo_op> cfi_pseudo_table = cfi_pseudo_ops;

void emit_uleb128(assembly &as, uint32_t value) {
    // Seven bits per byte, lowest first, with 0x80 marking more to come. Example: 300 becomes 0xac
    // 0x02.
    do {
        uint8_t byte = value & 0x7f;
        value >>= 7;
        frag_append_char(as, value ? byte | 0x80 : byte);
    } while (value);
}

void emit_sleb128(assembly &as, int32_t value) {
    for (;;) {
        uint8_t byte = uint8_t(value) & 0x7f;
        value >>= 7; // arithmetic shift keeps the sign
        // Stops once the remaining value is all sign bits and bit 6 of the byte repeats that sign.
        // Example: -2 gives 0x7e, and 64 gives 0xc0 0x00, because 0x40 alone would read back as
        // negative.
        bool done = (value == 0 && !(byte & 0x40)) || (value == -1 && (byte & 0x40));
        frag_append_char(as, done ? byte : byte | 0x80);
        if (done)
            break;
    }
}

void cfi_emit_frames(assembly &as) {
    // One unsupported pseudo-op anywhere discards all frames of the run.
    if (as.frames.disabled || as.frames.fdes.empty())
        return;
    for (cfi_fde &fde : as.frames.fdes) {
        if (!fde.end) {
            report_error_in(as, fde.opened_at, "open CFI at the end of file; missing .cfi_endproc directive");
            // An unclosed procedure is given a zero address range so the remaining output can
            // still be written.
            fde.end = fde.start;
        }
    }
    if (!as.format->frames) {
        // a.out objects hold only .text, .data and .bss.
        report_warning_in(as, as.frames.fdes.front().opened_at,
                          "call-frame information is not supported in %s objects; discarded",
                          as.format->name);
        return;
    }
    if (as.frames.eh_frame)
        emit_frame_section(as, false);
    if (as.frames.debug_frame)
        emit_frame_section(as, true);
    // The per-input lists are emptied after both sections are written, which the second
    // emit_frame_section call still needed.
    as.frames.fdes.clear();
    as.frames.frames.clear();
    as.frames.escapes.clear();
}

int32_t cfi_estimate_size_before_relax(assembly &as, frag *f) {
    // The first guess uses the distance as known before relaxation. The size is kept in subtype so
    // cfi_relax_frag can report growth against it.
    f->subtype = advance_size(symbol_resolve_value(as, f->symbol));
    return int32_t(f->subtype);
}

int32_t cfi_relax_frag(assembly &as, frag *f) {
    uint32_t size = advance_size(symbol_resolve_value(as, f->symbol));
    // Growth is the change in the advance's size since the last pass. It may be negative when the
    // distance shrinks below a size boundary.
    int32_t growth = int32_t(size) - int32_t(f->subtype);
    f->subtype = size;
    return growth;
}

int32_t cfi_convert_frag(assembly &as, frag *f) {
    uint32_t size = f->subtype;
    // The advance is written at the offset saved when the variable frag was closed. The size stays
    // the one relaxation settled on, so the frag's length matches the layout.
    write_advance(f->buf + f->opcode_offset, symbol_resolve_value(as, f->symbol), size);
    f->fixed_size += size;
    return int32_t(size);
}

} // namespace tarvo
