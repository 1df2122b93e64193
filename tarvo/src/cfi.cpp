// Call-frame information: the `.cfi_` pseudo-ops recorded per procedure,
// and at the end of input the `.eh_frame` section (shared CIEs, one FDE per
// procedure) with advances sized at layout through RELAX_CFI_ADVANCE frags.
#include <deque>
#include <map>
#include <tuple>

#include "as.h"
#include "i386_tables.h"

namespace {

enum cfi_code : uint32_t {
    CFA_OFFSET_EXTENDED = 0x05,
    CFA_RESTORE_EXTENDED = 0x06,
    CFA_REMEMBER_STATE = 0x0a,
    CFA_RESTORE_STATE = 0x0b,
    CFA_DEF_CFA = 0x0c,
    CFA_DEF_CFA_REGISTER = 0x0d,
    CFA_DEF_CFA_OFFSET = 0x0e,
    CFA_OFFSET_EXTENDED_SF = 0x11,
    CFA_ADVANCE_LOC = 0x40,
    CFA_OFFSET = 0x80,
    CFA_RESTORE = 0xc0,
};

struct cfi_insn {
    uint32_t code;             // cfi_code
    int32_t first = 0;         // register, or offset of 0x0E
    int32_t second = 0;        // offset
    symbol *from = nullptr;    // advance: from this location
    symbol *to = nullptr;      // advance: to this one
};

struct cfi_fde {
    symbol *start = nullptr;      // location of .cfi_startproc
    symbol *end = nullptr;        // location of .cfi_endproc; null while open
    std::vector<cfi_insn> insns;  // instructions in order
};

// The open procedure of a subsection.
struct cfi_frame {
    cfi_fde *fde;
    symbol *last_location;        // where the last instruction applies
    int32_t cfa_offset = 0;
    std::vector<int32_t> remembered; // saved CFA offsets
};

struct cfi_cie {
    symbol *start;                // location of its length field
    std::vector<cfi_insn> insns;  // its initial instructions
};

std::deque<cfi_fde> fdes;
std::deque<cfi_frame> frames;
std::vector<cfi_cie> cies;
bool cfi_disabled = false;

// The emitted CIEs' instruction lists as a tree, so that an FDE finds the
// CIEs that begin it in one walk down its leading instructions rather than
// by comparing it with every CIE.
using cie_edge = std::tuple<uint32_t, uint32_t, int32_t, int32_t>; // node, code, first, second
std::map<cie_edge, uint32_t> cie_tree_children;
std::vector<int32_t> cie_tree_nodes{-1}; // index in `cies` ending at each node (-1: none); node 0 is the root

constexpr int32_t data_alignment = -4;
constexpr uint32_t return_column = 8;

cfi_frame *open_frame() {
    return static_cast<cfi_frame *>(current_subsection->cfi_frame);
}

// i386 DWARF numbering: the 32-bit registers (and the 64-bit ones that
// extend them) by their encoding, then st(i) from 11, xmm0-xmm7 from 21,
// segment registers from 40. -1 for a register with no number there (byte,
// word, control, debug and test registers, those needing REX, rip, flat).
int32_t dwarf_register(int32_t row) {
    const reg_entry &r = i386_registers[row];
    if (r.number < 0 || (r.type & (OT_REG_REX | OT_REG_REX64)))
        return -1;
    if ((r.type & OT_REG) && (r.type & (OT_DWORD | OT_QWORD)))
        return r.number;
    if (r.type & OT_FLOAT_REG)
        return 11 + r.number;
    if (r.type & OT_REG_XMM)
        return 21 + r.number;
    if (r.type & (OT_SREG2 | OT_SREG3))
        return 40 + r.number;
    return -1;
}

int32_t parse_register_operand(char **cursor) {
    expr e;
    parse_expression_at_rank(cursor, &e, 0, true);
    if (e.kind == EXPR_CONSTANT)
        return e.number;
    if (e.kind == EXPR_REGISTER && dwarf_register(e.number) >= 0)
        return dwarf_register(e.number);
    report_error("bad_register expression");
    return 0;
}

void expect_separator(char **cursor) {
    *cursor = skip_space(*cursor);
    if (**cursor == ',')
        ++*cursor;
    else
        report_error("missing separator");
}

bool same_location(const symbol *location) {
    return location->frag == current_frag && uint32_t(location->value.number) == current_frag->fixed_size;
}

// Records an instruction of the open frame, after an advance when the
// position moved since the last one.
void record(cfi_frame *frame, cfi_insn insn) {
    if (!same_location(frame->last_location)) {
        symbol *here = symbol_new_here();
        frame->fde->insns.push_back({CFA_ADVANCE_LOC, 0, 0, frame->last_location, here});
        frame->last_location = here;
    }
    frame->fde->insns.push_back(insn);
}

void handle_startproc(char **cursor, int) {
    if (open_frame()) {
        report_error("previous CFI entry not closed (missing .cfi_endproc)");
        skip_to_statement_end(cursor);
        return;
    }
    cfi_fde &fde = fdes.emplace_back();
    fde.start = symbol_new_here();
    cfi_frame &frame = frames.emplace_back();
    frame.fde = &fde;
    frame.last_location = fde.start;
    frame.cfa_offset = 4;
    fde.insns.push_back({CFA_DEF_CFA, 4, 4});
    fde.insns.push_back({CFA_OFFSET, int32_t(return_column), -4});
    current_subsection->cfi_frame = &frame;
    require_statement_end(cursor);
}

void handle_endproc(char **cursor, int) {
    cfi_frame *frame = open_frame();
    if (!frame) {
        report_error(".cfi_endproc without corresponding .cfi_startproc");
        skip_to_statement_end(cursor);
        return;
    }
    frame->fde->end = symbol_new_here();
    current_subsection->cfi_frame = nullptr;
    require_statement_end(cursor);
}

// The supported instructions, by the code they record.
void handle_instruction(char **cursor, int code) {
    cfi_frame *frame = open_frame();
    if (!frame) {
        report_error("CFI instruction used without previous .cfi_startproc");
        skip_to_statement_end(cursor);
        return;
    }
    cfi_insn insn{uint32_t(code)};
    switch (code) {
    case CFA_DEF_CFA:
        insn.first = parse_register_operand(cursor);
        expect_separator(cursor);
        insn.second = parse_absolute_expression(cursor);
        frame->cfa_offset = insn.second;
        break;
    case CFA_DEF_CFA_REGISTER:
    case CFA_RESTORE:
        insn.first = parse_register_operand(cursor);
        break;
    case CFA_DEF_CFA_OFFSET:
        insn.first = parse_absolute_expression(cursor);
        frame->cfa_offset = insn.first;
        break;
    case CFA_OFFSET:
    case CFA_OFFSET + 1: // .cfi_rel_offset: relative to the current CFA offset
        insn.code = CFA_OFFSET;
        insn.first = parse_register_operand(cursor);
        expect_separator(cursor);
        insn.second = parse_absolute_expression(cursor);
        if (code != CFA_OFFSET)
            insn.second = int32_t(uint32_t(insn.second) - uint32_t(frame->cfa_offset));
        break;
    }
    record(frame, insn);
    if (code == CFA_REMEMBER_STATE) {
        frame->remembered.push_back(frame->cfa_offset);
    } else if (code == CFA_RESTORE_STATE) {
        if (frame->remembered.empty()) {
            report_error("CFI state restore without previous remember");
        } else {
            frame->cfa_offset = frame->remembered.back();
            frame->remembered.pop_back();
        }
    }
    require_statement_end(cursor);
}

void handle_unsupported(char **cursor, int) {
    if (!cfi_disabled)
        report_warning("this CFI pseudo-op is not supported yet, discarding all CFI (max. 1 warning per run)");
    cfi_disabled = true;
    skip_to_statement_end(cursor);
}

constexpr pseudo_op cfi_pseudo_ops[] = {
    {"cfi_sections", handle_unsupported, 0},
    {"cfi_startproc", handle_startproc, 0},
    {"cfi_endproc", handle_endproc, 0},
    {"cfi_personality", handle_unsupported, 0},
    {"cfi_personality_id", handle_unsupported, 0},
    {"cfi_fde_data", handle_unsupported, 0},
    {"cfi_lsda", handle_unsupported, 0},
    {"cfi_inline_lsda", handle_unsupported, 0},
    {"cfi_def_cfa", handle_instruction, CFA_DEF_CFA},
    {"cfi_def_cfa_register", handle_instruction, CFA_DEF_CFA_REGISTER},
    {"cfi_def_cfa_offset", handle_instruction, CFA_DEF_CFA_OFFSET},
    {"cfi_adjust_cfa_offset", handle_unsupported, 0},
    {"cfi_offset", handle_instruction, CFA_OFFSET},
    {"cfi_val_offset", handle_unsupported, 0},
    {"cfi_rel_offset", handle_instruction, CFA_OFFSET + 1},
    {"cfi_register", handle_unsupported, 0},
    {"cfi_restore", handle_instruction, CFA_RESTORE},
    {"cfi_undefined", handle_unsupported, 0},
    {"cfi_same_value", handle_unsupported, 0},
    {"cfi_remember_state", handle_instruction, CFA_REMEMBER_STATE},
    {"cfi_restore_state", handle_instruction, CFA_RESTORE_STATE},
    {"cfi_return_column", handle_unsupported, 0},
    {"cfi_signal_frame", handle_unsupported, 0},
    {"cfi_window_save", handle_unsupported, 0},
    {"cfi_escape", handle_unsupported, 0},
    {"cfi_val_encoded_addr", handle_unsupported, 0},
};

// ----- output

void emit_u32(uint32_t value) {
    put_u32(frag_extend(4), value, 1);
}

// A 4-byte field holding `to - from`, finished at layout.
void emit_difference(symbol *to, symbol *from) {
    fixup *fx = fixup_new(current_frag, current_frag->fixed_size, 4, to, 0, false, RELOC_TYPE_DEFAULT);
    fx->sub_symbol = from;
    emit_u32(0);
}

// Size of an advance by d bytes: nothing, 0x40+d, or 0x02/0x03/0x04 with 1/2/4 bytes.
uint32_t advance_size(uint32_t d) {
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

void write_advance(uint8_t *p, uint32_t d, uint32_t size) {
    switch (size) {
    case 1: p[0] = uint8_t(0x40 + d); break;
    case 2: p[0] = 0x02; p[1] = uint8_t(d); break;
    case 3: p[0] = 0x03; put_u16(p + 1, d, 1); break;
    case 5: p[0] = 0x04; put_u32(p + 1, d, 1); break;
    }
}

void emit_insn(const cfi_insn &insn) {
    switch (insn.code) {
    case CFA_REMEMBER_STATE:
    case CFA_RESTORE_STATE:
        frag_append_char(uint8_t(insn.code));
        break;
    case CFA_DEF_CFA:
        frag_append_char(CFA_DEF_CFA);
        emit_uleb128(uint32_t(insn.first));
        emit_uleb128(uint32_t(insn.second));
        break;
    case CFA_DEF_CFA_REGISTER:
    case CFA_DEF_CFA_OFFSET:
        frag_append_char(uint8_t(insn.code));
        emit_uleb128(uint32_t(insn.first));
        break;
    case CFA_OFFSET: {
        // The one-byte form holds registers 0-63 and unsigned factored
        // offsets; a register saved above the CFA needs the signed form.
        int32_t factored = insn.second / data_alignment;
        if (factored < 0) {
            frag_append_char(CFA_OFFSET_EXTENDED_SF);
            emit_uleb128(uint32_t(insn.first));
            emit_sleb128(factored);
        } else if (uint32_t(insn.first) > 63) {
            frag_append_char(CFA_OFFSET_EXTENDED);
            emit_uleb128(uint32_t(insn.first));
            emit_uleb128(uint32_t(factored));
        } else {
            frag_append_char(uint8_t(CFA_OFFSET + insn.first));
            emit_uleb128(uint32_t(factored));
        }
        break;
    }
    case CFA_RESTORE:
        if (uint32_t(insn.first) > 63) {
            frag_append_char(CFA_RESTORE_EXTENDED);
            emit_uleb128(uint32_t(insn.first));
        } else {
            frag_append_char(uint8_t(CFA_RESTORE + insn.first));
        }
        break;
    case CFA_ADVANCE_LOC:
        if (insn.from->frag == insn.to->frag) {
            uint32_t d = uint32_t(insn.to->value.number - insn.from->value.number);
            write_advance(frag_extend(advance_size(d)), d, advance_size(d));
        } else {
            expr distance;
            distance.kind = EXPR_SUBTRACT;
            distance.add_symbol = insn.to;
            distance.op_symbol = insn.from;
            symbol *d = symbol_new_expression(distance, expr_section);
            frag_make_room(5);
            frag_close_variable(RELAX_CFI_ADVANCE, 0, d, 0, int32_t(current_frag->fixed_size));
        }
        break;
    default:
        report_internal_error("src/cfi", __LINE__, "+++not yet supported CFI instruction 0x%x", insn.code);
    }
}

void emit_cie(cfi_cie &cie) {
    cie.start = symbol_new_here();
    fixup *length = fixup_new(current_frag, current_frag->fixed_size, 4, nullptr, 0, false, RELOC_TYPE_DEFAULT);
    emit_u32(0);
    length->sub_symbol = symbol_new_here();
    emit_u32(0); // CIE id
    frag_append_char(1);
    for (uint8_t c : {uint8_t('z'), uint8_t('R'), uint8_t(0)})
        frag_append_char(c);
    emit_uleb128(1);
    emit_sleb128(data_alignment);
    frag_append_char(uint8_t(return_column));
    emit_uleb128(1);
    frag_append_char(0x1b); // pc-relative, signed 4-byte
    for (const cfi_insn &insn : cie.insns)
        emit_insn(insn);
    frag_add_alignment(2, 0, 0);
    length->add_symbol = symbol_new_here();
}

void emit_fde(const cfi_fde &fde, const cfi_cie &cie, size_t first_insn) {
    fixup *length = fixup_new(current_frag, current_frag->fixed_size, 4, nullptr, 0, false, RELOC_TYPE_DEFAULT);
    emit_u32(0);
    symbol *after_length = symbol_new_here();
    length->sub_symbol = after_length;
    emit_difference(after_length, cie.start);
    fixup_new(current_frag, current_frag->fixed_size, 4, fde.start, 4, true, RELOC_TYPE_DEFAULT);
    emit_u32(0);
    emit_difference(fde.end, fde.start);
    emit_uleb128(0);
    for (size_t k = first_insn; k < fde.insns.size(); ++k)
        emit_insn(fde.insns[k]);
    frag_add_alignment(2, 0, 0);
    length->add_symbol = symbol_new_here();
}

bool is_cie_code(uint32_t code) {
    return code == CFA_DEF_CFA || code == CFA_DEF_CFA_REGISTER || code == CFA_DEF_CFA_OFFSET ||
           code == CFA_OFFSET || code == CFA_RESTORE;
}

// The first emitted CIE whose instructions all begin the FDE's (CIEs hold
// only the codes above, so only the FDE's leading run of them can match).
cfi_cie *find_cie(const cfi_fde &fde) {
    int32_t first = cie_tree_nodes[0];
    uint32_t node = 0;
    for (const cfi_insn &insn : fde.insns) {
        if (!is_cie_code(insn.code))
            break;
        auto child = cie_tree_children.find({node, insn.code, insn.first, insn.second});
        if (child == cie_tree_children.end())
            break;
        node = child->second;
        int32_t cie = cie_tree_nodes[node];
        if (cie >= 0 && (first < 0 || cie < first))
            first = cie;
    }
    return first < 0 ? nullptr : &cies[size_t(first)];
}

void remember_cie(const cfi_cie &cie, int32_t index) {
    uint32_t node = 0;
    for (const cfi_insn &insn : cie.insns) {
        auto [child, added] =
            cie_tree_children.try_emplace({node, insn.code, insn.first, insn.second}, uint32_t(cie_tree_nodes.size()));
        if (added)
            cie_tree_nodes.push_back(-1);
        node = child->second;
    }
    if (cie_tree_nodes[node] < 0)
        cie_tree_nodes[node] = index;
}

} // namespace

const std::span<const pseudo_op> cfi_pseudo_table = cfi_pseudo_ops;

void emit_uleb128(uint32_t value) {
    do {
        uint8_t byte = value & 0x7f;
        value >>= 7;
        frag_append_char(value ? byte | 0x80 : byte);
    } while (value);
}

void emit_sleb128(int32_t value) {
    for (;;) {
        uint8_t byte = uint8_t(value) & 0x7f;
        value >>= 7; // arithmetic shift keeps the sign
        bool done = (value == 0 && !(byte & 0x40)) || (value == -1 && (byte & 0x40));
        frag_append_char(done ? byte : byte | 0x80);
        if (done)
            break;
    }
}

void cfi_emit_frames() {
    if (cfi_disabled || fdes.empty())
        return;
    for (cfi_fde &fde : fdes) {
        if (!fde.end) {
            report_error_at(nullptr, 0, "open CFI at the end of file; missing .cfi_endproc directive");
            fde.end = fde.start;
        }
    }
    if (options.output_format == OUTPUT_AOUT) {
        // a.out objects hold only .text, .data and .bss.
        report_warning_at(nullptr, 0, "call-frame information is not supported in a.out objects; discarded");
        return;
    }
    section_switch(".eh_frame");
    current_section->flags = SECTION_ALLOC | SECTION_LOAD | SECTION_READONLY | SECTION_DATA;
    for (cfi_fde &fde : fdes) {
        const cfi_cie *match = find_cie(fde);
        if (!match) {
            cfi_cie &cie = cies.emplace_back();
            for (const cfi_insn &insn : fde.insns) {
                if (!is_cie_code(insn.code))
                    break;
                cie.insns.push_back(insn);
            }
            emit_cie(cie);
            remember_cie(cie, int32_t(cies.size() - 1));
            match = &cie;
        }
        emit_fde(fde, *match, match->insns.size());
    }
    fdes.clear();
    frames.clear();
    cies.clear();
    cie_tree_children.clear();
    cie_tree_nodes.assign(1, -1);
}

int32_t cfi_estimate_size_before_relax(frag *f) {
    f->subtype = advance_size(symbol_resolve_value(f->symbol));
    return int32_t(f->subtype);
}

int32_t cfi_relax_frag(frag *f) {
    uint32_t size = advance_size(symbol_resolve_value(f->symbol));
    int32_t growth = int32_t(size) - int32_t(f->subtype);
    f->subtype = size;
    return growth;
}

int32_t cfi_convert_frag(frag *f) {
    uint32_t size = f->subtype;
    write_advance(f->buf.data() + f->opcode_offset, symbol_resolve_value(f->symbol), size);
    f->fixed_size += size;
    return int32_t(size);
}
