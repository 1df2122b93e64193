// The object file: publics, externals and their marks, relocation records,
// DOS relocation entries, forward references patched in the code buffer or
// in the temporary file, and the data items.

#include "support.h"

#include <gtest/gtest.h>

using namespace tamso_test;

namespace {

using relocations = std::vector<object_relocation>;

// Reads a little-endian word; at + 1 must lie inside code, since operator[] does no bounds check.
uint16_t word_at(const std::vector<uint8_t> &code, size_t at) { return static_cast<uint16_t>(code[at] | code[at + 1] << 8); }

TEST(tamso_object, without_symbols_the_tables_are_empty)
{
    object_file obj = assemble_object(".code\nnop\n.data\ndb 7\n");
    // The six header offsets start the publics, externals, DOS relocations, relocations, code and
    // data in turn; with four empty tables all begin at 16, the one-byte nop runs from 16 to 17,
    // and the data begins at 17.
    EXPECT_EQ(obj.offsets, (std::vector<uint16_t>{16, 16, 16, 16, 16, 17}));
    EXPECT_EQ(hex(obj.code), "90");
    EXPECT_EQ(hex(obj.data), "07");
}

TEST(tamso_object, publics_keep_their_class_and_get_their_address)
{
    object_file obj = assemble_object(".code\npublic p, q\nnop\np: nop\npublic r\nr: nop\n");
    ASSERT_EQ(obj.publics.size(), 3u);
    EXPECT_EQ(obj.publics[0].name, "p");
    EXPECT_EQ(obj.publics[0].segment, 'C');
    // After the leading nop, p sits at code offset 1; a public entry's chain is 0xFFFF.
    EXPECT_EQ(obj.publics[0].value, 1);
    EXPECT_EQ(obj.publics[0].chain, 0xFFFF);
    // Declared, never defined or used: written undefined, no error.
    EXPECT_EQ(obj.publics[1].name, "q");
    EXPECT_EQ(obj.publics[1].value, 0xFFFF);
    EXPECT_EQ(obj.publics[2].name, "r");
    EXPECT_EQ(obj.publics[2].value, 2);
    EXPECT_TRUE(obj.externals.empty());
}

TEST(tamso_object, a_used_undefined_public_is_an_error)
{
    assembly a = assemble_source(".code\npublic p\ncall p\n");
    // The missing definition is only known once the whole source is read, so this error carries no
    // line number; it still counts and no object is kept.
    EXPECT_EQ(a.out, "tamso: undefined public symbol: p\n1 error(s)\n");
    EXPECT_EQ(a.status, 1);
    EXPECT_FALSE(a.has_object);
}

TEST(tamso_object, unresolved_names_become_externals_with_their_marks)
{
    object_file obj = assemble_object(".code\nextrn ext, unused\ncall func\nmov ax, ext\njmp short func\n"
                                      "mov bx, ext+4\ndw func\n");
    // "unused" is declared but never referred to, so only func and ext are written; func is never
    // declared and becomes external just by being used.
    ASSERT_EQ(obj.externals.size(), 2u);
    const object_external *func = obj.find_external("func");
    const object_external *ext = obj.find_external("ext");
    ASSERT_TRUE(func && ext);
    EXPECT_EQ(func->sym.segment, 'C');
    EXPECT_EQ(ext->sym.segment, 'C'); // declared while in .code
    EXPECT_EQ(func->sym.value, 0xFFFF);
    // Newest mark first; the symbol's chain head and each mark's link are
    // offsets in the mark table, whose entries were taken in source order.
    EXPECT_EQ(func->sym.chain, 24);
    ASSERT_EQ(func->marks.size(), 3u);
    EXPECT_EQ(func->marks[0].flags, 0); // dw func
    EXPECT_EQ(func->marks[0].field, 13);
    EXPECT_EQ(func->marks[0].next, 12);
    // Flags tell the field kinds apart: 0 for the plain data word, 2 for the call's word
    // displacement, 3 for the short jump's single byte.
    EXPECT_EQ(func->marks[1].flags, 3); // jmp short func
    EXPECT_EQ(func->marks[1].field, 8);
    EXPECT_EQ(func->marks[1].next, 0);
    EXPECT_EQ(func->marks[2].flags, 2); // call func
    EXPECT_EQ(func->marks[2].field, 1);
    EXPECT_EQ(func->marks[2].next, 0xFFFF);
    EXPECT_EQ(ext->sym.chain, 18);
    ASSERT_EQ(ext->marks.size(), 2u);
    EXPECT_EQ(ext->marks[0].field, 11);
    EXPECT_EQ(ext->marks[0].next, 6);
    EXPECT_EQ(ext->marks[1].field, 5);
    EXPECT_EQ(ext->marks[1].next, 0xFFFF);
    // The fields hold their placeholders: the displacement for absolute
    // fields, 0xFFFF less the field's end for relative ones.
    EXPECT_EQ(word_at(obj.code, 1), static_cast<uint16_t>(0xFFFF - 3));
    EXPECT_EQ(word_at(obj.code, 5), 0);
    EXPECT_EQ(obj.code[8], static_cast<uint8_t>(0xFFFF - 9));
    EXPECT_EQ(word_at(obj.code, 11), 4);
    // Fields that name externals get marks, not relocation records.
    EXPECT_TRUE(obj.relocations.empty());
}

TEST(tamso_object, known_and_forward_addresses_get_the_same_relocation)
{
    object_file before = assemble_object(".data\nvar dw 0\n.code\nmov ax, var\n");
    object_file after = assemble_object(".code\nmov ax, var\n.data\nvar dw 0\n");
    // mov ax, var encodes two bytes of opcode and ModR/M before its address, so the field is at 2
    // whether var was already known or patched later.
    EXPECT_EQ(before.relocations, (relocations{{'D', 2}}));
    EXPECT_EQ(after.relocations, (relocations{{'D', 2}}));
    EXPECT_EQ(before.code, after.code);
    EXPECT_TRUE(after.externals.empty());

    // A code label read as data is relocated by its own segment either way.
    object_file code_label = assemble_object(".code\nhere: mov ax, here\nmov bx, later\nlater: nop\n");
    // here is at 0 and its mov puts the field at 2; mov bx, later starts at 4 and puts its field
    // at 6.
    EXPECT_EQ(code_label.relocations, (relocations{{'C', 2}, {'C', 6}}));
}

TEST(tamso_object, offset_and_data_items_are_relocated_branches_are_not)
{
    object_file obj = assemble_object(".data\nd1 db 1\nd2 db 2\n.code\ntop: mov ax, offset d2+1\n"
                                      "jmp top\ncall next\nnext: dw top, next+2\ndb d1\n");
    // Layout: mov ax at 0 with field 1 (d2 is 1, plus 1 gives 2), jmp top at 3, call next at 6,
    // next at 9 holding dw top at 9 and next+2 = 11 at 11, then db d1 at 13.
    EXPECT_EQ(word_at(obj.code, 1), 2);
    EXPECT_EQ(word_at(obj.code, 9), 0);
    EXPECT_EQ(word_at(obj.code, 11), 11);
    EXPECT_EQ(word_at(obj.code, 13), 0); // a symbol under db is a word too
    EXPECT_EQ(obj.code.size(), 15u);
    // The jmp and call fields at 4 and 7 are relative, so they get no record; each of the four
    // absolute fields gets one, in code order, since every target is defined before its field.
    EXPECT_EQ(obj.relocations, (relocations{{'D', 1}, {'C', 9}, {'C', 11}, {'D', 13}}));
}

TEST(tamso_object, dgroup_fields_get_dos_relocation_entries)
{
    object_file obj = assemble_object(".code\nmov ax, DGROUP\nmov ds, ax\nadd bx, DGROUP\n");
    // mov ax, DGROUP is b8 with a zero word at 1, mov ds, ax is 8e d8, and add bx, DGROUP is 81 c3
    // with its zero word at 7; these fields go only to the DOS relocation table.
    EXPECT_EQ(hex(obj.code), "b8 00 00 8e d8 81 c3 00 00");
    EXPECT_EQ(obj.dos_relocations, (std::vector<uint16_t>{1, 7}));
    EXPECT_TRUE(obj.relocations.empty());
}

// Forward references patched in the code buffer and in the temporary file
// (the buffer holds the last 1024 code bytes) give the same code.
TEST(tamso_object, forward_references_are_patched_wherever_the_field_is)
{
    // With 1100 bytes after them, the jmp, call and var fields lie outside the 1024-byte buffer
    // when target and var are defined, while the jne is patched from the buffer; fillers from 1019
    // to 1024 put the patched fields on either side of code offset 1024.
    for (int filler : {0, 1000, 1019, 1020, 1021, 1022, 1023, 1024, 2048, 5000}) {
        std::string source = ".code\ndb 90h dup " + std::to_string(filler) +
                             "\njmp target\nmov ax, var+2\ncall target\njne near_target\n"
                             "db 90h dup 100\nnear_target: dw var\ndb 90h dup 1100\n"
                             "target: nop\n.data\ndb 0 dup 8\nvar dw 1\n";
        object_file obj = assemble_object(source);
        size_t target = obj.code.size() - 1;
        size_t jmp = static_cast<size_t>(filler);
        // Sizes in order: jmp 3, mov ax 4, call 3, jne 2, the 100-byte filler, dw 2, the 1100-byte
        // filler and the final nop.
        ASSERT_EQ(obj.code.size(), jmp + 3 + 4 + 3 + 2 + 100 + 2 + 1100 + 1) << filler;
        EXPECT_EQ(word_at(obj.code, jmp + 1), static_cast<uint16_t>(target - (jmp + 3))) << filler;
        // var sits at data offset 8 after the eight zero bytes, so var+2 is 10.
        EXPECT_EQ(word_at(obj.code, jmp + 5), 10) << filler;
        EXPECT_EQ(word_at(obj.code, jmp + 8), static_cast<uint16_t>(target - (jmp + 10))) << filler;
        // jne ends at jmp+12 and near_target is at jmp+112, a short displacement of 100.
        EXPECT_EQ(obj.code[jmp + 11], 100) << filler;
        EXPECT_EQ(word_at(obj.code, jmp + 112), 8) << filler;
        EXPECT_TRUE(obj.externals.empty()) << filler;
        // Records of resolved marks come when the symbol is defined.
        relocations expected = {{'D', static_cast<uint16_t>(jmp + 112)}, {'D', static_cast<uint16_t>(jmp + 5)}};
        // var's two marks are resolved newest first, so the dw field at jmp+112 is recorded before
        // the mov field at jmp+5.
        EXPECT_EQ(obj.relocations, expected) << filler;

        auto listing = objdump_8086(obj.code);
        bool found = false;
        for (const auto &d : listing) {
            if (d.address == jmp) {
                // objdump prints a near jump's target as an absolute hex address, so this checks
                // the patched displacement through the instruction objdump found at the jmp's
                // offset; the 90h filler decodes as one-byte nops, keeping that decoding aligned.
                EXPECT_EQ(d.text, "jmp 0x" + [&] {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "%zx", target);
                    return std::string(buf);
                }()) << filler;
                found = true;
            }
        }
        EXPECT_TRUE(found) << filler;
    }
}

TEST(tamso_object, a_branch_target_keeps_its_displacement_forward_and_back)
{
    object_file obj = assemble_object(".code\nback: nop\nnop\njmp fwd+2\njne back+1\nfwd: nop\nnop\nnop\n"
                                      "jmp back+1\njne fwd-1\n");
    auto listing = objdump_8086(obj.code);
    // Layout: back at 0, nop at 1, jmp fwd+2 at 2 takes three bytes and jne back+1 at 5 takes two,
    // so fwd is 7; the added offsets must survive forward patching as well as direct backward
    // encoding.
    ASSERT_EQ(listing.size(), 9u);
    EXPECT_EQ(listing[2].text, "jmp 0x9"); // fwd is 7
    EXPECT_EQ(listing[3].text, "jne 0x1");
    EXPECT_EQ(listing[7].text, "jmp 0x1");
    EXPECT_EQ(listing[8].text, "jne 0x6");
}

TEST(tamso_object, a_forward_reference_at_code_offset_zero_is_kept)
{
    object_file obj = assemble_object(".code\ndw later\ndw later\nlater: nop\n");
    // Both words hold later = 4, and the newer field, at 2, is recorded first.
    EXPECT_EQ(hex(obj.code), "04 00 04 00 90");
    EXPECT_EQ(obj.relocations, (relocations{{'C', 2}, {'C', 0}}));
    EXPECT_TRUE(obj.externals.empty());

    object_file ext = assemble_object(".code\ndw far_off\n");
    ASSERT_EQ(ext.externals.size(), 1u);
    ASSERT_EQ(ext.externals[0].marks.size(), 1u);
    // A lone external use at code offset 0 still yields a mark whose field is 0.
    EXPECT_EQ(ext.externals[0].marks[0].field, 0);
}

TEST(tamso_object, a_forward_short_jump_out_of_range_is_reported_and_counted)
{
    assembly a = assemble_source(".code\njne faraway\ndb 0 dup 200\nfaraway: nop\n", {"-d"});
    // The jne ends at 2 and faraway is at 202, a displacement of 200, so the error arrives with
    // the label and names it; find is used because -d adds trace output.
    EXPECT_NE(a.out.find("short jump to faraway out of range\n"), std::string::npos);
    EXPECT_NE(a.out.find("\n1 error(s)\n"), std::string::npos);
    EXPECT_EQ(a.status, 1);
    EXPECT_FALSE(a.has_object);
}

TEST(tamso_object, data_items)
{
    object_file obj = assemble_object(".data\nmsg db \"hi\", 0\nw dw \"ab\",-1\n"
                                      "z dw 0 dup 3\nn db 1 dup 0\nc db 'x, ' ', \"a,b\" 300\n"
                                      "m db 1 , 2 3\ne db\nu db \"xy\n");
    // Each character of a dw string takes a whole word ("ab" gives 61 00 62 00), -1 gives ff ff,
    // "0 dup 3" gives three zero words and "1 dup 0" nothing; "1 , 2 3" shows a blank also
    // separates items, and the empty db adds nothing.
    EXPECT_EQ(hex(obj.data), "68 69 00 61 00 62 00 ff ff 00 00 00 00 00 00 78 20 61 2c 62 2c 01 02 03 78 79");
    EXPECT_TRUE(obj.code.empty());
}

TEST(tamso_object, labels_take_their_segment_location)
{
    object_file obj = assemble_object(".data\npublic d1, d2, c1, c2\nd1 db 1, 2\nd2: dw 3\n"
                                      ".code\nnop\nc1: mov ax, es:[bx]\nc2: nop\n"
                                      "public c3\nc3: mov es:[bx], ds:ax\n");
    // d1 is defined without a colon and d2 with one; both take the data location.
    EXPECT_EQ(obj.find_public("d1")->value, 0);
    EXPECT_EQ(obj.find_public("d1")->segment, 'D');
    EXPECT_EQ(obj.find_public("d2")->value, 2);
    EXPECT_EQ(obj.find_public("c1")->value, 1); // the prefix byte's address
    EXPECT_EQ(obj.find_public("c1")->segment, 'C');
    // c1's mov ax, es:[bx] is 26 8b 07, three bytes, so c2 lands at 4.
    EXPECT_EQ(obj.find_public("c2")->value, 4);
    EXPECT_EQ(obj.find_public("c3")->value, 5); // the first of two prefixes
    EXPECT_EQ(hex({obj.code.begin() + 5, obj.code.end()}), "26 3e 89 07");
}

TEST(tamso_object, names_up_to_fourteen_characters_find_their_entry)
{
    object_file obj = assemble_object(".code\npublic abcdefghijklmn\ncall abcdefghijklmn\n"
                                      "abcdefghijklmn: ret\n");
    ASSERT_EQ(obj.publics.size(), 1u);
    EXPECT_EQ(obj.publics[0].name, "abcdefghijklmn");
    // The call at 0 ends at 3, where the label is, so its displacement is 0 (e8 00 00) and the
    // public's value is 3.
    EXPECT_EQ(obj.publics[0].value, 3);
    EXPECT_EQ(hex(obj.code), "e8 00 00 c3");

    assembly a = assemble_source(".code\nabcdefghijklmno: ret\npublic abcdefghijklmnop\n");
    // Fifteen and sixteen characters exceed the limit; each line gets its own error and both are
    // counted.
    EXPECT_EQ(a.out, "tamso: 2: name too long\ntamso: 3: name too long\n2 error(s)\n");
}

TEST(tamso_object, macros_replace_whole_tokens)
{
    object_file obj = assemble_object("n equ 5\nreg equ bx\nlen equ 0ffh\nCR equ 13\nthere equ v\n"
                                      ".data\nk equ 7\nv dw k\nline db \"a\", CR, 10\nbuf db 0 dup len\n"
                                      ".code\nmov ax, n\nmov reg, len\nmov cx, k\nmov dx, there\n");
    // Expansions traced: mov ax, 5 is b8 05 00; mov reg, len becomes mov bx, 0ffh, bb ff 00; k
    // from the data section gives b9 07 00; there becomes v, a memory operand at data offset 0, 8b
    // 16 00 00.
    EXPECT_EQ(hex(obj.code), "b8 05 00 bb ff 00 b9 07 00 8b 16 00 00");
    // v holds k = 7, line is "a" then 13 and 10, and buf is len = 255 zero bytes.
    EXPECT_EQ(obj.data.size(), 2u + 3u + 255u);
    EXPECT_EQ(hex({obj.data.begin(), obj.data.begin() + 5}), "07 00 61 0d 0a");
}

TEST(tamso_object, statement_errors)
{
    struct {
        const char *source, *out;
    } cases[] = {
        {"n equ 5\nn equ 6\n", "tamso: 2: macro redefinition\n1 error(s)\n"},
        {"n equ 5 6\n", "tamso: 1: bad operand(s)\n1 error(s)\n"},
        {".code\npublic p\npublic p\n", "tamso: 3: duplicate symbol\n1 error(s)\n"},
        {".code\nx: nop\nx: nop\n", "tamso: 3: duplicate symbol\n1 error(s)\n"},
        {".code\nextrn x\nx: nop\n", "tamso: 3: duplicate symbol\n1 error(s)\n"},
        {".code\n: nop\n", "tamso: 2: bad name\n1 error(s)\n"},
        {".code\n1x: nop\n", "tamso: 2: bad name\n1 error(s)\n"},
        {".code\npublic a,,b\n", "tamso: 2: bad name\n1 error(s)\n"},
        {"nop\n", "tamso: 1: emitting to unknown segment\n1 error(s)\n"},
        {"db 1\n", "tamso: 1: emitting to unknown segment\n1 error(s)\n"},
        {"dw x\n", "tamso: 1: emitting to unknown segment\n1 error(s)\n"},
        {"mov ax, es:[bx]\n", "tamso: 1: emitting to unknown segment\n1 error(s)\n"},
        {".data\nt dw x\n", "tamso: 2: relocatable field in data segment\n1 error(s)\n"},
        {".data\nt dw t\n", "tamso: 2: relocatable field in data segment\n1 error(s)\n"},
        {".data\nt mov ax, DGROUP\n", "tamso: 2: relocatable field in data segment\n1 error(s)\n"},
        {".data\nt mov ax, t\n", "tamso: 2: relocatable field in data segment\n1 error(s)\n"},
        {".data\nt db 1,,2\n", "tamso: 2: bad operand(s)\n1 error(s)\n"},
        {".data\nt dw 70000\n", "tamso: 2: value too big\n1 error(s)\n"},
        {".data\nt dw 5 dup x\n", "tamso: 2: bad operand(s)\n1 error(s)\n"},
        {".code\n.stack\nnop\n", "tamso: 3: emitting to unknown segment\n1 error(s)\n"},
    };
    // These are whole sources, so line numbers count from the first line; code or data before any
    // .code or .data, or after .stack, has no segment to go to, and in .data any symbol or DGROUP
    // field is refused.
    for (const auto &c : cases) {
        assembly a = assemble_source(c.source);
        EXPECT_EQ(a.out, c.out) << c.source;
        EXPECT_EQ(a.status, 1) << c.source;
    }
}

TEST(tamso_object, directives_and_lines_that_emit_nothing)
{
    // A label on a directive line is not defined; `x` stays external.
    object_file obj = assemble_object("\t.model small\nquirks\nx: .code\n.stack 100h\n.code\n"
                                      "\n  ; just a comment\njmp x\nend x\n");
    // The source still assembles cleanly: .model, quirks, .stack and end produce nothing, and
    // blank and comment-only lines are skipped.
    EXPECT_TRUE(obj.publics.empty());
    ASSERT_EQ(obj.externals.size(), 1u);
    EXPECT_EQ(obj.externals[0].sym.name, "x");
}

TEST(tamso_object, a_cross_segment_reference_is_a_warning)
{
    assembly a = assemble_source(".code\nhere: nop\n.data\nv dw 0\n.code\nmov ax, here\ncall v\n"
                                 "call w\n.data\nw dw 0\n");
    // Backward references are checked when made, forward ones when the
    // label arrives.
    EXPECT_EQ(a.out, "tamso: 6: *Warning* cross segment reference\ntamso: 7: *Warning* cross segment reference\n"
                     "tamso: 10: *Warning* cross segment reference\n");
    // Warnings are printed with no error count, the status stays 0 and the object is written.
    EXPECT_EQ(a.status, 0);
    EXPECT_TRUE(a.has_object);
}

} // namespace
