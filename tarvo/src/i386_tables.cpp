// The constant tables of the i386 back end: every instruction template, every
// register, and the CPU and extension names of -march. Template rows are
// written in a compact operand notation that is decoded at compile time.

#include "i386_tables.h"

#include <iterator>

namespace tarvo {

// Reached only when a template row is mistyped: calling a function that is
// not constexpr stops the compile-time decoding of the table with an error.
void bad_template_notation();

namespace {

// Opcode modifiers under short names, for the rows below.
constexpr uint32_t W = OM_W, D = OM_D, MODRM = OM_MODRM, SHORT_FORM = OM_SHORT_FORM,
                   SEG_SHORT_FORM = OM_SEG_SHORT_FORM, REG_DUPLICATE = OM_REG_DUPLICATE,
                   JUMP = OM_JUMP, JUMP_DWORD = OM_JUMP_DWORD,
                   JUMP_INTERSEGMENT = OM_JUMP_INTERSEGMENT, JUMP_BYTE = OM_JUMP_BYTE,
                   FLOAT_R = OM_FLOAT_R, FLOAT_MF = OM_FLOAT_MF, FWAIT = OM_FWAIT,
                   IGNORE_SIZE = OM_IGNORE_SIZE, DEFAULT_SIZE = OM_DEFAULT_SIZE,
                   SIZE16 = OM_SIZE16, SIZE32 = OM_SIZE32, SIZE64 = OM_SIZE64,
                   IS_PREFIX = OM_IS_PREFIX, IS_STRING = OM_IS_STRING, NO_REX_W = OM_NO_REX_W,
                   IMM_EXT = OM_IMM_EXT, TO_L = OM_TO_L, TO_Q = OM_TO_Q;
// A zero CPU mask, used in the cpu column of rows that name no CPU_ flag at all, such as add or
// mov 0x88; other rows OR specific flags instead, as the first push 0x6a row does with
// CPU_186|CPU_NO64 while its 64-bit twin names CPU_64 alone.
constexpr uint32_t ANY = 0;
// The union of the three coprocessor flags, so a row written with X87 carries all three bits at
// once. Rows that need a later coprocessor name it alone instead: fucom, fprem1 and fsin use
// CPU_387, fneni and fdisi use CPU_8087, and the accumulator forms of fnstsw and fstsw use
// CPU_287|CPU_387.
constexpr uint32_t X87 = CPU_8087 | CPU_287 | CPU_387;
// NONE fills the ext column of rows that have no digit there; rows that need one write 0 to 7
// directly. One opcode column can then serve several mnemonics that differ only in ext: add and
// sub both use 0x80 with W|MODRM|sfx("bwlq") and the same operands, with ext 0 and 5. The cmpeqpd
// to cmpordpd rows likewise share 0x660fc2 and differ only in ext 0 to 7 beside IMM_EXT.
constexpr uint32_t NONE = EXTENSION_NONE;

// Compares the first length characters of text with the whole NUL-terminated word, so the piece of
// text need not end in NUL. For example, same_text("d32s", 4, "d32") fails at i = 3, where word
// holds its terminator and text holds 's'. same_text("d32", 3, "d32s") runs the loop to the end
// but then finds 's' where the terminator must be. A word therefore matches only a piece of
// exactly its own length, which lets "i8" and "i8s", or "d32" and "d32s", sit in one table.
consteval bool same_text(const char *text, size_t length, const char *word) {
    // i is declared outside the loop because its final value is read after the loop. After a full
    // match that value equals length, and the check below then requires word to end at that point
    // too.
    size_t i = 0;
    for (; i < length; i++)
        if (word[i] != text[i])
            return false;
    // A zero-length piece matches only an empty word, and notation_words holds none. An empty
    // piece of an operand, such as the one between the two signs of "r++m", therefore always
    // reaches bad_template_notation.
    return word[i] == '\0';
}

// The suffixes a template allows, as the OM_NO_ bits of those it forbids:
// letters b, w, l, s, q and X (the extended size of Intel keywords).
consteval uint32_t sfx(const char *allowed) {
    // Every suffix starts forbidden, and each allowed letter clears one bit. sfx("") thus forbids
    // all six, as in the rows of cmc, the conditional jumps and the x87 register forms. sfx("wl")
    // leaves OM_NO_B, OM_NO_S, OM_NO_Q and OM_NO_X set. The result is ORed with the opcode
    // modifiers in each row's modifiers column, so it shares one uint32_t with W, MODRM and the
    // rest.
    uint32_t forbidden = OM_NO_B | OM_NO_W | OM_NO_L | OM_NO_S | OM_NO_Q | OM_NO_X;
    // Walks the allowed letters up to the NUL. A repeated letter clears the same bit again and
    // changes nothing, so sfx("ww") equals sfx("w"), and the order of letters has no effect.
    for (const char *p = allowed; *p; p++) {
        // The suffix letters differ from the size letters of size_bits. 's' and uppercase 'X' are
        // suffixes only, while 'f', 't' and lowercase 'x' are operand sizes only. 'b', 'w', 'l'
        // and 'q' belong to both sets, so a letter cannot be moved between a row's sfx string and
        // its op() size list without checking both sets.
        switch (*p) {
        // Trace of sfx("bw"): all six bits start set, 'b' clears OM_NO_B and 'w' clears OM_NO_W.
        // That leaves OM_NO_L|OM_NO_S|OM_NO_Q|OM_NO_X, the mask carried by the movsx 0xfbe and
        // movzx rows.
        case 'b': forbidden &= ~OM_NO_B; break;
        case 'w': forbidden &= ~OM_NO_W; break;
        case 'l': forbidden &= ~OM_NO_L; break;
        // Each row that allows s also sets FLOAT_MF and takes one memory operand, as the "ls" rows
        // of fld, fst, fadd, fiadd and the other x87 memory forms do.
        case 's': forbidden &= ~OM_NO_S; break;
        // The 64-bit twin of a row often allows q where the CPU_NO64 row allows l, as push, pop,
        // pushf, ret and leave pair sfx("wl") with sfx("wq").
        case 'q': forbidden &= ~OM_NO_Q; break;
        // X is allowed by exactly eight rows. Six take op("m(t)"): fld 0xdb, fldt, fbld, fstp
        // 0xdb, fstpt and fbstp. The other two are the call and jmp rows on opcode 0xff with
        // op("*+m(lf)").
        case 'X': forbidden &= ~OM_NO_X; break;
        // Any other character, including an uppercase B, a space or a size letter such as 'f',
        // stops the compile of the table at this call.
        default: bad_template_notation();
        }
    }
    // For example, sfx("bwlq") returns only OM_NO_S|OM_NO_X, which is what most integer rows with
    // W carry.
    return forbidden;
}

// Reads exactly length letters, because the size list sits inside a longer operand string and ends
// at ')' rather than at a NUL. op passes the span strictly between '(' and ')'.
consteval uint64_t size_bits(const char *letters, size_t length) {
    // Starting at zero means an empty list is accepted. op("rm()") reaches this with length 0 and
    // decodes to the rm word alone, the same as op("rm").
    uint64_t bits = 0;
    for (size_t i = 0; i < length; i++) {
        switch (letters[i]) {
        // Each letter ORs in one size bit, so the order within the list doesn't matter, and "lq"
        // decodes the same as "ql".
        case 'b': bits |= OT_BYTE; break;
        case 'w': bits |= OT_WORD; break;
        case 'l': bits |= OT_DWORD; break;
        // 'f' is used by the far-pointer loads lds to lss in m(lf), and by lgdt, lidt, sgdt and
        // sidt in their CPU_NO64 rows as m(f). The 64-bit rows of those four use m(t) instead.
        case 'f': bits |= OT_FWORD; break;
        case 'q': bits |= OT_QWORD; break;
        // 't' appears only in memory operands: the x87 rows such as fld 0xdb, fbld and fstpt, and
        // the CPU_64 descriptor-table rows.
        case 't': bits |= OT_TBYTE; break;
        // Lowercase 'x' marks full-width SSE operands such as op("m+xmm(x)"). The first movq row
        // writes m+xmm(qx) and so accepts both q and x sizes in one mask.
        case 'x': bits |= OT_XMMWORD; break;
        // A character outside these seven, such as 's' or uppercase 'X', ends the compile-time
        // decoding here, as in sfx.
        default: bad_template_notation();
        }
    }
    // Bits of several letters are ORed together, so "bwlq" yields
    // OT_BYTE|OT_WORD|OT_DWORD|OT_QWORD in one mask. op then ORs that mask with the word bits.
    return bits;
}

// Pairs one word of the operand notation with the OT_ bits it stands for; notation_word_bits
// searches an array of these.
struct notation_word {
    // Compared whole against a piece of an operand string. It may therefore contain characters
    // that op treats specially elsewhere, as "st(i)" does with its parentheses, and may consist of
    // a sign alone, as "*" does.
    const char *word;
    // May combine several OT_ bits: "m" is OT_DISP_ANY|OT_BASE_INDEX, and "rm" is the union of "r"
    // and "m".
    uint64_t bits;
};

// Searched linearly with exact-length matching, so row order doesn't change any result. Prefix
// pairs such as "i8"/"i8s", "d32"/"d32s" and "r"/"rm"/"regmem" cannot be confused, and a word
// listed twice would resolve to its first row. "cl", "dx" and "st" name single registers: in
// i386_registers, OT_SHIFT_COUNT appears only on cl, OT_PORT_DX only on dx and OT_FLOAT_ACC only
// on st.
constexpr notation_word notation_words[] = {
    {"r", OT_REG},
    {"rm", OT_REG | OT_DISP_ANY | OT_BASE_INDEX},
    {"m", OT_DISP_ANY | OT_BASE_INDEX},
    {"acc", OT_ACC},
    {"dx", OT_PORT_DX},
    {"cl", OT_SHIFT_COUNT},
    {"sreg2", OT_SREG2},
    {"sreg3", OT_SREG3},
    {"cr", OT_CONTROL},
    {"dr", OT_DEBUG},
    {"tr", OT_TEST},
    {"st", OT_FLOAT_ACC},
    {"st(i)", OT_FLOAT_REG},
    {"xmm", OT_REG_XMM},
    {"regmem", OT_REG_MEM},
    {"i8", OT_IMM8},
    {"i8s", OT_IMM8S},
    {"i16", OT_IMM16},
    {"i32", OT_IMM32},
    {"i32s", OT_IMM32S},
    {"i64", OT_IMM64},
    {"d8", OT_DISP8},
    {"d16", OT_DISP16},
    {"d32", OT_DISP32},
    {"d32s", OT_DISP32S},
    {"d64", OT_DISP64},
    {"*", OT_JUMP_ABSOLUTE},
};

// Returns the bits of the word that equals text[0, length) exactly. text points into the middle of
// an operand string, as at "i16" inside "i8+i16+i32+i32s", so length, not a NUL, marks where the
// piece ends.
consteval uint64_t notation_word_bits(const char *text, size_t length) {
    for (const notation_word &w : notation_words)
        if (same_text(text, length, w.word))
            return w.bits;
    // No word matched, as with a misspelling like "imm8" or an empty piece between two '+' signs.
    // This call ends constant evaluation, so the table fails to compile.
    bad_template_notation();
    // Never reached in a successful compile-time evaluation, but the function still needs a return
    // on this path.
    return 0;
}

// One template operand: alternatives joined by `+` ("r+regmem", "i16+i32"),
// optionally followed by the accepted sizes in parentheses ("rm(bwlq)").
// "st(i)" is a word of its own, not a size list.
consteval uint64_t op(const char *text) {
    // Finds the terminator by hand; text is always a string literal from a template row.
    size_t length = 0;
    while (text[length])
        length++;
    // Collects the size bits and the bits of every alternative word into one mask. Which size
    // belonged to which alternative is not kept: in "m+xmm(l)" the OT_DWORD bit sits beside both
    // the memory bits and OT_REG_XMM.
    uint64_t bits = 0;
    // Marks the end of the part that holds the words. It stays at length when there is no size
    // list and moves back to the '(' when there is one.
    size_t body = length;
    // A trailing ')' starts a size list unless the operand ends with the word "st(i)", whose
    // parentheses belong to the word. The length >= 5 test keeps the five-character comparison
    // inside the string. "acc(bwlq)" takes the branch; "st(i)" does not, and "st" alone has no ')'
    // at all.
    if (length > 0 && text[length - 1] == ')' && !(length >= 5 && same_text(text + length - 5, 5, "st(i)"))) {
        // Starts at the ')' itself and scans back for the nearest '('. A size list therefore
        // cannot itself contain parentheses.
        size_t open = length - 1;
        // The loop stops at index 0 without testing it, so a '(' at position 0 is handled by the
        // check below rather than by the loop.
        while (open > 0 && text[open] != '(')
            open--;
        // Reached with open at 0 when the string has no '(' at all, as in "r)". A list that starts
        // at position 0, as in "(b)", passes this check but leaves an empty word for
        // notation_word_bits to reject.
        if (text[open] != '(')
            bad_template_notation();
        // The letters run from just after '(' to just before ')'. For "rm(bwlq)", a length of 8
        // and open at 2 give text + 3 and 8 - 2 - 2 = 4 letters, "bwlq".
        bits |= size_bits(text + open + 1, length - open - 2);
        // Shortens the word part so the scan below stops before the '('.
        body = open;
    }
    size_t start = 0;
    // i runs up to and including body, so the last piece, which has no '+' after it, is flushed
    // when i equals body.
    for (size_t i = 0; i <= body; i++) {
        // Testing i == body first means text[body], which is the '(' or the NUL, is never read as
        // a separator.
        if (i == body || text[i] == '+') {
            // Trace of "d16+d32+d64(bwlq)": body is 11, and the pieces are "d16" at 0, "d32" at 4
            // and "d64" at 8. Their bits are ORed with the four size bits taken earlier.
            bits |= notation_word_bits(text + start, i - start);
            // Skips the '+'. A leading, trailing or doubled '+' leaves an empty piece, which the
            // lookup rejects.
            start = i + 1;
        }
    }
    // For example, op("*+rm(wq)") gives
    // OT_JUMP_ABSOLUTE|OT_REG|OT_DISP_ANY|OT_BASE_INDEX|OT_WORD|OT_QWORD. op("m") gives
    // OT_DISP_ANY|OT_BASE_INDEX with no size bits, and op("st(i)") gives OT_FLOAT_REG alone.
    return bits;
}

} // namespace

// Operands in AT&T order. Notation: r general register, rm register or memory,
// m memory, acc accumulator, st/st(i) x87 registers, iN/dN immediate and
// displacement kinds, * indirect jump operand; sizes b w l f q t x in parentheses.
constexpr instruction_template i386_templates[] = {
    // name        opcode    ext   n  cpu                  modifiers and suffixes                   operands
    // Moves, conversions and stack.
    {"mov",        0xa0,     NONE, 2, ANY,                 W|D|sfx("bwl"),                          {op("d16+d32+d64(bwlq)"), op("acc(bwlq)")}},
    {"mov",        0x88,     NONE, 2, ANY,                 W|D|MODRM|sfx("bwlq"),                   {op("r(bwlq)"), op("rm(bwlq)")}},
    {"mov",        0xb0,     NONE, 2, ANY,                 W|SHORT_FORM|sfx("bwl"),                 {op("i8+i16+i32+i32s"), op("r(bwl)")}},
    {"mov",        0xc6,     0,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("i8+i16+i32+i32s"), op("rm(bwlq)")}},
    {"mov",        0x8c,     NONE, 2, ANY,                 MODRM|NO_REX_W|sfx("wl"),                {op("sreg2"), op("r+regmem(wlq)")}},
    {"mov",        0x8c,     NONE, 2, ANY,                 MODRM|IGNORE_SIZE|sfx("w"),              {op("sreg2"), op("m(w)")}},
    {"mov",        0x8c,     NONE, 2, CPU_386,             MODRM|NO_REX_W|sfx("wl"),                {op("sreg3"), op("r+regmem(wlq)")}},
    {"mov",        0x8c,     NONE, 2, CPU_386,             MODRM|IGNORE_SIZE|NO_REX_W|sfx("w"),     {op("sreg3"), op("m(w)")}},
    {"mov",        0x8e,     NONE, 2, ANY,                 MODRM|IGNORE_SIZE|NO_REX_W|sfx("wl"),    {op("r+regmem(wlq)"), op("sreg2")}},
    {"mov",        0x8e,     NONE, 2, ANY,                 MODRM|IGNORE_SIZE|sfx("w"),              {op("m(w)"), op("sreg2")}},
    {"mov",        0x8e,     NONE, 2, CPU_386,             MODRM|IGNORE_SIZE|NO_REX_W|sfx("wl"),    {op("r+regmem(wlq)"), op("sreg3")}},
    {"mov",        0x8e,     NONE, 2, CPU_386,             MODRM|IGNORE_SIZE|sfx("w"),              {op("m(w)"), op("sreg3")}},
    {"mov",        0xf20,    NONE, 2, CPU_386|CPU_NO64,    D|MODRM|IGNORE_SIZE|sfx("l"),            {op("cr"), op("r+regmem(l)")}},
    {"mov",        0xf20,    NONE, 2, CPU_64,              D|MODRM|NO_REX_W|sfx("q"),               {op("cr"), op("r+regmem(q)")}},
    {"mov",        0xf21,    NONE, 2, CPU_386|CPU_NO64,    D|MODRM|IGNORE_SIZE|sfx("l"),            {op("dr"), op("r+regmem(l)")}},
    {"mov",        0xf21,    NONE, 2, CPU_64,              D|MODRM|NO_REX_W|sfx("q"),               {op("dr"), op("r+regmem(q)")}},
    {"mov",        0xf24,    NONE, 2, CPU_386|CPU_NO64,    D|MODRM|IGNORE_SIZE|sfx("l"),            {op("tr"), op("r+regmem(l)")}},
    {"movabs",     0xa0,     NONE, 2, CPU_64,              W|D|sfx("bwlq"),                         {op("d64(bwlq)"), op("acc(bwlq)")}},
    {"movabs",     0xb8,     NONE, 2, CPU_64,              SHORT_FORM|sfx("q"),                     {op("i64"), op("r(q)")}},
    {"movsbl",     0xfbe,    NONE, 2, CPU_386,             MODRM|sfx(""),                           {op("rm(b)"), op("r(l)")}},
    {"movsbw",     0xfbe,    NONE, 2, CPU_386,             MODRM|sfx(""),                           {op("rm(b)"), op("r(w)")}},
    {"movswl",     0xfbf,    NONE, 2, CPU_386,             MODRM|sfx(""),                           {op("rm(w)"), op("r(l)")}},
    {"movsbq",     0xfbe,    NONE, 2, CPU_64,              MODRM|sfx(""),                           {op("rm(b)"), op("r(q)")}},
    {"movswq",     0xfbf,    NONE, 2, CPU_64,              MODRM|sfx(""),                           {op("rm(w)"), op("r(q)")}},
    {"movslq",     0x63,     NONE, 2, CPU_64,              MODRM|sfx(""),                           {op("rm(l)"), op("r(q)")}},
    {"movsx",      0xfbe,    NONE, 2, CPU_386,             W|MODRM|sfx("bw"),                       {op("rm(bw)"), op("r(wlq)")}},
    {"movsx",      0x63,     NONE, 2, CPU_64,              MODRM|sfx("l"),                          {op("rm(l)"), op("r(lq)")}},
    {"movzb",      0xfb6,    NONE, 2, CPU_386,             MODRM|sfx("wlq"),                        {op("rm(b)"), op("r(wlq)")}},
    {"movzw",      0xfb7,    NONE, 2, CPU_386,             MODRM|sfx("lq"),                         {op("rm(w)"), op("r(lq)")}},
    {"movzx",      0xfb6,    NONE, 2, CPU_386,             W|MODRM|sfx("bw"),                       {op("rm(bw)"), op("r(wlq)")}},
    {"push",       0x50,     NONE, 1, CPU_NO64,            SHORT_FORM|sfx("wl"),                    {op("r(wl)")}},
    {"push",       0xff,     6,    1, CPU_NO64,            MODRM|DEFAULT_SIZE|sfx("wl"),            {op("rm(wl)")}},
    {"push",       0x6a,     NONE, 1, CPU_186|CPU_NO64,    DEFAULT_SIZE|sfx("wl"),                  {op("i8s")}},
    {"push",       0x68,     NONE, 1, CPU_186|CPU_NO64,    DEFAULT_SIZE|sfx("wl"),                  {op("i16+i32")}},
    {"push",       0x6,      NONE, 1, CPU_NO64,            SEG_SHORT_FORM|DEFAULT_SIZE|sfx("wl"),   {op("sreg2")}},
    {"push",       0xfa0,    NONE, 1, CPU_386|CPU_NO64,    SEG_SHORT_FORM|DEFAULT_SIZE|sfx("wl"),   {op("sreg3")}},
    {"push",       0x50,     NONE, 1, CPU_64,              SHORT_FORM|NO_REX_W|sfx("wq"),           {op("r(wq)")}},
    {"push",       0xff,     6,    1, CPU_64,              MODRM|DEFAULT_SIZE|NO_REX_W|sfx("wq"),   {op("rm(wq)")}},
    {"push",       0x6a,     NONE, 1, CPU_64,              DEFAULT_SIZE|NO_REX_W|sfx("wq"),         {op("i8s")}},
    {"push",       0x68,     NONE, 1, CPU_64,              DEFAULT_SIZE|NO_REX_W|sfx("wq"),         {op("i16+i32s")}},
    {"push",       0xfa0,    NONE, 1, CPU_64,              SEG_SHORT_FORM|DEFAULT_SIZE|NO_REX_W|sfx("wq"), {op("sreg3")}},
    {"pusha",      0x60,     NONE, 0, CPU_186|CPU_NO64,    DEFAULT_SIZE|sfx("wl"),                  {}},
    {"pop",        0x58,     NONE, 1, CPU_NO64,            SHORT_FORM|sfx("wl"),                    {op("r(wl)")}},
    {"pop",        0x8f,     0,    1, CPU_NO64,            MODRM|DEFAULT_SIZE|sfx("wl"),            {op("rm(wl)")}},
    {"pop",        0x7,      NONE, 1, CPU_NO64,            SEG_SHORT_FORM|DEFAULT_SIZE|sfx("wl"),   {op("sreg2")}},
    {"pop",        0xfa1,    NONE, 1, CPU_386|CPU_NO64,    SEG_SHORT_FORM|DEFAULT_SIZE|sfx("wl"),   {op("sreg3")}},
    {"pop",        0x58,     NONE, 1, CPU_64,              SHORT_FORM|NO_REX_W|sfx("wq"),           {op("r(wq)")}},
    {"pop",        0x8f,     0,    1, CPU_64,              MODRM|DEFAULT_SIZE|NO_REX_W|sfx("wq"),   {op("rm(wq)")}},
    {"pop",        0xfa1,    NONE, 1, CPU_64,              SEG_SHORT_FORM|DEFAULT_SIZE|NO_REX_W|sfx("wq"), {op("sreg3")}},
    {"popa",       0x61,     NONE, 0, CPU_186|CPU_NO64,    DEFAULT_SIZE|sfx("wl"),                  {}},

    // Exchange and port I/O.
    {"xchg",       0x90,     NONE, 2, ANY,                 SHORT_FORM|sfx("wlq"),                   {op("r(wlq)"), op("acc(wlq)")}},
    {"xchg",       0x90,     NONE, 2, ANY,                 SHORT_FORM|sfx("wlq"),                   {op("acc(wlq)"), op("r(wlq)")}},
    {"xchg",       0x86,     NONE, 2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("r(bwlq)"), op("rm(bwlq)")}},
    {"xchg",       0x86,     NONE, 2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)"), op("r(bwlq)")}},
    {"in",         0xe4,     NONE, 2, ANY,                 W|sfx("bwl"),                            {op("i8"), op("acc(bwl)")}},
    {"in",         0xec,     NONE, 2, ANY,                 W|sfx("bwl"),                            {op("dx"), op("acc(bwl)")}},
    {"in",         0xe4,     NONE, 1, ANY,                 W|sfx("bwl"),                            {op("i8")}},
    {"in",         0xec,     NONE, 1, ANY,                 W|sfx("bwl"),                            {op("dx")}},
    {"out",        0xe6,     NONE, 2, ANY,                 W|sfx("bwl"),                            {op("acc(bwl)"), op("i8")}},
    {"out",        0xee,     NONE, 2, ANY,                 W|sfx("bwl"),                            {op("acc(bwl)"), op("dx")}},
    {"out",        0xe6,     NONE, 1, ANY,                 W|sfx("bwl"),                            {op("i8")}},
    {"out",        0xee,     NONE, 1, ANY,                 W|sfx("bwl"),                            {op("dx")}},

    // Address and far-pointer loads.
    {"lea",        0x8d,     NONE, 2, ANY,                 MODRM|sfx("wlq"),                        {op("m"), op("r(wlq)")}},
    {"lds",        0xc5,     NONE, 2, CPU_NO64,            MODRM|sfx("wl"),                         {op("m(lf)"), op("r(wl)")}},
    {"les",        0xc4,     NONE, 2, CPU_NO64,            MODRM|sfx("wl"),                         {op("m(lf)"), op("r(wl)")}},
    {"lfs",        0xfb4,    NONE, 2, CPU_386,             MODRM|sfx("wlq"),                        {op("m(lf)"), op("r(wlq)")}},
    {"lgs",        0xfb5,    NONE, 2, CPU_386,             MODRM|sfx("wlq"),                        {op("m(lf)"), op("r(wlq)")}},
    {"lss",        0xfb2,    NONE, 2, CPU_386,             MODRM|sfx("wlq"),                        {op("m(lf)"), op("r(wlq)")}},

    // Flags.
    {"cmc",        0xf5,     NONE, 0, ANY,                 sfx(""),                                 {}},
    {"clc",        0xf8,     NONE, 0, ANY,                 sfx(""),                                 {}},
    {"stc",        0xf9,     NONE, 0, ANY,                 sfx(""),                                 {}},
    {"cli",        0xfa,     NONE, 0, ANY,                 sfx(""),                                 {}},
    {"sti",        0xfb,     NONE, 0, ANY,                 sfx(""),                                 {}},
    {"cld",        0xfc,     NONE, 0, ANY,                 sfx(""),                                 {}},
    {"std",        0xfd,     NONE, 0, ANY,                 sfx(""),                                 {}},
    {"clts",       0xf06,    NONE, 0, CPU_286,             sfx(""),                                 {}},
    {"lahf",       0x9f,     NONE, 0, ANY,                 sfx(""),                                 {}},
    {"sahf",       0x9e,     NONE, 0, ANY,                 sfx(""),                                 {}},
    {"pushf",      0x9c,     NONE, 0, CPU_NO64,            DEFAULT_SIZE|sfx("wl"),                  {}},
    {"pushf",      0x9c,     NONE, 0, CPU_64,              DEFAULT_SIZE|NO_REX_W|sfx("wq"),         {}},
    {"popf",       0x9d,     NONE, 0, CPU_NO64,            DEFAULT_SIZE|sfx("wl"),                  {}},
    {"popf",       0x9d,     NONE, 0, CPU_64,              DEFAULT_SIZE|NO_REX_W|sfx("wq"),         {}},

    // Integer arithmetic and logic.
    {"add",        0x0,      NONE, 2, ANY,                 W|D|MODRM|sfx("bwlq"),                   {op("r(bwlq)"), op("rm(bwlq)")}},
    {"add",        0x83,     0,    2, ANY,                 MODRM|sfx("wlq"),                        {op("i8s"), op("rm(wlq)")}},
    {"add",        0x4,      NONE, 2, ANY,                 W|sfx("bwlq"),                           {op("i8+i16+i32+i32s"), op("acc(bwlq)")}},
    {"add",        0x80,     0,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("i8+i16+i32+i32s"), op("rm(bwlq)")}},
    {"inc",        0x40,     NONE, 1, CPU_NO64,            SHORT_FORM|sfx("wl"),                    {op("r(wl)")}},
    {"inc",        0xfe,     0,    1, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)")}},
    {"sub",        0x28,     NONE, 2, ANY,                 W|D|MODRM|sfx("bwlq"),                   {op("r(bwlq)"), op("rm(bwlq)")}},
    {"sub",        0x83,     5,    2, ANY,                 MODRM|sfx("wlq"),                        {op("i8s"), op("rm(wlq)")}},
    {"sub",        0x2c,     NONE, 2, ANY,                 W|sfx("bwlq"),                           {op("i8+i16+i32+i32s"), op("acc(bwlq)")}},
    {"sub",        0x80,     5,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("i8+i16+i32+i32s"), op("rm(bwlq)")}},
    {"dec",        0x48,     NONE, 1, CPU_NO64,            SHORT_FORM|sfx("wl"),                    {op("r(wl)")}},
    {"dec",        0xfe,     1,    1, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)")}},
    {"sbb",        0x18,     NONE, 2, ANY,                 W|D|MODRM|sfx("bwlq"),                   {op("r(bwlq)"), op("rm(bwlq)")}},
    {"sbb",        0x83,     3,    2, ANY,                 MODRM|sfx("wlq"),                        {op("i8s"), op("rm(wlq)")}},
    {"sbb",        0x1c,     NONE, 2, ANY,                 W|sfx("bwlq"),                           {op("i8+i16+i32+i32s"), op("acc(bwlq)")}},
    {"sbb",        0x80,     3,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("i8+i16+i32+i32s"), op("rm(bwlq)")}},
    {"cmp",        0x38,     NONE, 2, ANY,                 W|D|MODRM|sfx("bwlq"),                   {op("r(bwlq)"), op("rm(bwlq)")}},
    {"cmp",        0x83,     7,    2, ANY,                 MODRM|sfx("wlq"),                        {op("i8s"), op("rm(wlq)")}},
    {"cmp",        0x3c,     NONE, 2, ANY,                 W|sfx("bwlq"),                           {op("i8+i16+i32+i32s"), op("acc(bwlq)")}},
    {"cmp",        0x80,     7,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("i8+i16+i32+i32s"), op("rm(bwlq)")}},
    {"test",       0x84,     NONE, 2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)"), op("r(bwlq)")}},
    {"test",       0x84,     NONE, 2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("r(bwlq)"), op("rm(bwlq)")}},
    {"test",       0xa8,     NONE, 2, ANY,                 W|sfx("bwlq"),                           {op("i8+i16+i32+i32s"), op("acc(bwlq)")}},
    {"test",       0xf6,     0,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("i8+i16+i32+i32s"), op("rm(bwlq)")}},
    {"and",        0x20,     NONE, 2, ANY,                 W|D|MODRM|sfx("bwlq"),                   {op("r(bwlq)"), op("rm(bwlq)")}},
    {"and",        0x83,     4,    2, ANY,                 MODRM|sfx("wlq"),                        {op("i8s"), op("rm(wlq)")}},
    {"and",        0x24,     NONE, 2, ANY,                 W|sfx("bwlq"),                           {op("i8+i16+i32+i32s"), op("acc(bwlq)")}},
    {"and",        0x80,     4,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("i8+i16+i32+i32s"), op("rm(bwlq)")}},
    {"or",         0x8,      NONE, 2, ANY,                 W|D|MODRM|sfx("bwlq"),                   {op("r(bwlq)"), op("rm(bwlq)")}},
    {"or",         0x83,     1,    2, ANY,                 MODRM|sfx("wlq"),                        {op("i8s"), op("rm(wlq)")}},
    {"or",         0xc,      NONE, 2, ANY,                 W|sfx("bwlq"),                           {op("i8+i16+i32+i32s"), op("acc(bwlq)")}},
    {"or",         0x80,     1,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("i8+i16+i32+i32s"), op("rm(bwlq)")}},
    {"xor",        0x30,     NONE, 2, ANY,                 W|D|MODRM|sfx("bwlq"),                   {op("r(bwlq)"), op("rm(bwlq)")}},
    {"xor",        0x83,     6,    2, ANY,                 MODRM|sfx("wlq"),                        {op("i8s"), op("rm(wlq)")}},
    {"xor",        0x34,     NONE, 2, ANY,                 W|sfx("bwlq"),                           {op("i8+i16+i32+i32s"), op("acc(bwlq)")}},
    {"xor",        0x80,     6,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("i8+i16+i32+i32s"), op("rm(bwlq)")}},
    {"clr",        0x30,     NONE, 1, ANY,                 W|MODRM|REG_DUPLICATE|sfx("bwlq"),       {op("r(bwlq)")}},
    {"adc",        0x10,     NONE, 2, ANY,                 W|D|MODRM|sfx("bwlq"),                   {op("r(bwlq)"), op("rm(bwlq)")}},
    {"adc",        0x83,     2,    2, ANY,                 MODRM|sfx("wlq"),                        {op("i8s"), op("rm(wlq)")}},
    {"adc",        0x14,     NONE, 2, ANY,                 W|sfx("bwlq"),                           {op("i8+i16+i32+i32s"), op("acc(bwlq)")}},
    {"adc",        0x80,     2,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("i8+i16+i32+i32s"), op("rm(bwlq)")}},
    {"neg",        0xf6,     3,    1, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)")}},
    {"not",        0xf6,     2,    1, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)")}},

    // Decimal adjust and sign extension of the accumulator.
    {"aaa",        0x37,     NONE, 0, CPU_NO64,            sfx(""),                                 {}},
    {"aas",        0x3f,     NONE, 0, CPU_NO64,            sfx(""),                                 {}},
    {"daa",        0x27,     NONE, 0, CPU_NO64,            sfx(""),                                 {}},
    {"das",        0x2f,     NONE, 0, CPU_NO64,            sfx(""),                                 {}},
    {"aad",        0xd50a,   NONE, 0, CPU_NO64,            sfx(""),                                 {}},
    {"aad",        0xd5,     NONE, 1, CPU_NO64,            sfx(""),                                 {op("i8")}},
    {"aam",        0xd40a,   NONE, 0, CPU_NO64,            sfx(""),                                 {}},
    {"aam",        0xd4,     NONE, 1, CPU_NO64,            sfx(""),                                 {op("i8")}},
    {"cbw",        0x98,     NONE, 0, ANY,                 SIZE16|sfx(""),                          {}},
    {"cwde",       0x98,     NONE, 0, CPU_386,             SIZE32|sfx(""),                          {}},
    {"cdqe",       0x98,     NONE, 0, CPU_64,              SIZE64|sfx(""),                          {}},
    {"cwd",        0x99,     NONE, 0, ANY,                 SIZE16|sfx(""),                          {}},
    {"cdq",        0x99,     NONE, 0, CPU_386,             SIZE32|sfx(""),                          {}},
    {"cqo",        0x99,     NONE, 0, CPU_64,              SIZE64|sfx(""),                          {}},
    {"cbtw",       0x98,     NONE, 0, ANY,                 SIZE16|sfx(""),                          {}},
    {"cwtl",       0x98,     NONE, 0, CPU_386,             SIZE32|sfx(""),                          {}},
    {"cltq",       0x98,     NONE, 0, CPU_64,              SIZE64|sfx(""),                          {}},
    {"cwtd",       0x99,     NONE, 0, ANY,                 SIZE16|sfx(""),                          {}},
    {"cltd",       0x99,     NONE, 0, CPU_386,             SIZE32|sfx(""),                          {}},
    {"cqto",       0x99,     NONE, 0, CPU_64,              SIZE64|sfx(""),                          {}},

    // Multiply and divide.
    {"mul",        0xf6,     4,    1, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)")}},
    {"imul",       0xf6,     5,    1, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)")}},
    {"imul",       0xfaf,    NONE, 2, CPU_386,             MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"imul",       0x6b,     NONE, 3, CPU_186,             MODRM|sfx("wlq"),                        {op("i8s"), op("rm(wlq)"), op("r(wlq)")}},
    {"imul",       0x69,     NONE, 3, CPU_186,             MODRM|sfx("wlq"),                        {op("i16+i32+i32s"), op("rm(wlq)"), op("r(wlq)")}},
    {"imul",       0x6b,     NONE, 2, CPU_186,             MODRM|REG_DUPLICATE|sfx("wlq"),          {op("i8s"), op("r(wlq)")}},
    {"imul",       0x69,     NONE, 2, CPU_186,             MODRM|REG_DUPLICATE|sfx("wlq"),          {op("i16+i32+i32s"), op("r(wlq)")}},
    {"div",        0xf6,     6,    1, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)")}},
    {"div",        0xf6,     6,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)"), op("acc(bwlq)")}},
    {"idiv",       0xf6,     7,    1, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)")}},
    {"idiv",       0xf6,     7,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)"), op("acc(bwlq)")}},

    // Shifts and rotates.
    {"rol",        0xc0,     0,    2, CPU_186,             W|MODRM|sfx("bwlq"),                     {op("i8"), op("rm(bwlq)")}},
    {"rol",        0xd2,     0,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("cl"), op("rm(bwlq)")}},
    {"rol",        0xd0,     0,    1, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)")}},
    {"ror",        0xc0,     1,    2, CPU_186,             W|MODRM|sfx("bwlq"),                     {op("i8"), op("rm(bwlq)")}},
    {"ror",        0xd2,     1,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("cl"), op("rm(bwlq)")}},
    {"ror",        0xd0,     1,    1, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)")}},
    {"rcl",        0xc0,     2,    2, CPU_186,             W|MODRM|sfx("bwlq"),                     {op("i8"), op("rm(bwlq)")}},
    {"rcl",        0xd2,     2,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("cl"), op("rm(bwlq)")}},
    {"rcl",        0xd0,     2,    1, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)")}},
    {"rcr",        0xc0,     3,    2, CPU_186,             W|MODRM|sfx("bwlq"),                     {op("i8"), op("rm(bwlq)")}},
    {"rcr",        0xd2,     3,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("cl"), op("rm(bwlq)")}},
    {"rcr",        0xd0,     3,    1, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)")}},
    {"sal",        0xc0,     4,    2, CPU_186,             W|MODRM|sfx("bwlq"),                     {op("i8"), op("rm(bwlq)")}},
    {"sal",        0xd2,     4,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("cl"), op("rm(bwlq)")}},
    {"sal",        0xd0,     4,    1, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)")}},
    {"shl",        0xc0,     4,    2, CPU_186,             W|MODRM|sfx("bwlq"),                     {op("i8"), op("rm(bwlq)")}},
    {"shl",        0xd2,     4,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("cl"), op("rm(bwlq)")}},
    {"shl",        0xd0,     4,    1, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)")}},
    {"shr",        0xc0,     5,    2, CPU_186,             W|MODRM|sfx("bwlq"),                     {op("i8"), op("rm(bwlq)")}},
    {"shr",        0xd2,     5,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("cl"), op("rm(bwlq)")}},
    {"shr",        0xd0,     5,    1, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)")}},
    {"sar",        0xc0,     7,    2, CPU_186,             W|MODRM|sfx("bwlq"),                     {op("i8"), op("rm(bwlq)")}},
    {"sar",        0xd2,     7,    2, ANY,                 W|MODRM|sfx("bwlq"),                     {op("cl"), op("rm(bwlq)")}},
    {"sar",        0xd0,     7,    1, ANY,                 W|MODRM|sfx("bwlq"),                     {op("rm(bwlq)")}},
    {"shld",       0xfa4,    NONE, 3, CPU_386,             MODRM|sfx("wlq"),                        {op("i8"), op("r(wlq)"), op("rm(wlq)")}},
    {"shld",       0xfa5,    NONE, 3, CPU_386,             MODRM|sfx("wlq"),                        {op("cl"), op("r(wlq)"), op("rm(wlq)")}},
    {"shld",       0xfa5,    NONE, 2, CPU_386,             MODRM|sfx("wlq"),                        {op("r(wlq)"), op("rm(wlq)")}},
    {"shrd",       0xfac,    NONE, 3, CPU_386,             MODRM|sfx("wlq"),                        {op("i8"), op("r(wlq)"), op("rm(wlq)")}},
    {"shrd",       0xfad,    NONE, 3, CPU_386,             MODRM|sfx("wlq"),                        {op("cl"), op("r(wlq)"), op("rm(wlq)")}},
    {"shrd",       0xfad,    NONE, 2, CPU_386,             MODRM|sfx("wlq"),                        {op("r(wlq)"), op("rm(wlq)")}},

    // Calls, jumps and returns.
    {"call",       0xe8,     NONE, 1, CPU_NO64,            JUMP_DWORD|DEFAULT_SIZE|sfx("wl"),       {op("d16+d32")}},
    {"call",       0xe8,     NONE, 1, CPU_64,              JUMP_DWORD|DEFAULT_SIZE|NO_REX_W|sfx("wq"), {op("d16+d32s")}},
    {"call",       0xff,     2,    1, CPU_NO64,            MODRM|DEFAULT_SIZE|sfx("wl"),            {op("*+rm(wl)")}},
    {"call",       0xff,     2,    1, CPU_64,              MODRM|DEFAULT_SIZE|NO_REX_W|sfx("wq"),   {op("*+rm(wq)")}},
    {"call",       0x9a,     NONE, 2, CPU_NO64,            JUMP_INTERSEGMENT|DEFAULT_SIZE|sfx("wl"), {op("i16"), op("i16+i32")}},
    {"call",       0xff,     3,    1, ANY,                 MODRM|DEFAULT_SIZE|sfx("X"),             {op("*+m(lf)")}},
    {"lcall",      0x9a,     NONE, 2, CPU_NO64,            JUMP_INTERSEGMENT|DEFAULT_SIZE|sfx("wl"), {op("i16"), op("i16+i32")}},
    {"lcall",      0xff,     3,    1, ANY,                 MODRM|DEFAULT_SIZE|NO_REX_W|sfx("wl"),   {op("*+m")}},
    {"jmp",        0xeb,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jmp",        0xff,     4,    1, CPU_NO64,            MODRM|sfx("wl"),                         {op("*+rm(wl)")}},
    {"jmp",        0xff,     4,    1, CPU_64,              MODRM|NO_REX_W|sfx("wq"),                {op("*+rm(wq)")}},
    {"jmp",        0xea,     NONE, 2, CPU_NO64,            JUMP_INTERSEGMENT|sfx("wl"),             {op("i16"), op("i16+i32")}},
    {"jmp",        0xff,     5,    1, ANY,                 MODRM|sfx("X"),                          {op("*+m(lf)")}},
    {"ljmp",       0xea,     NONE, 2, CPU_NO64,            JUMP_INTERSEGMENT|sfx("wl"),             {op("i16"), op("i16+i32")}},
    {"ljmp",       0xff,     5,    1, ANY,                 MODRM|sfx("wl"),                         {op("*+m")}},
    {"ret",        0xc3,     NONE, 0, CPU_NO64,            DEFAULT_SIZE|sfx("wl"),                  {}},
    {"ret",        0xc2,     NONE, 1, CPU_NO64,            DEFAULT_SIZE|sfx("wl"),                  {op("i16")}},
    {"ret",        0xc3,     NONE, 0, CPU_64,              DEFAULT_SIZE|NO_REX_W|sfx("wq"),         {}},
    {"ret",        0xc2,     NONE, 1, CPU_64,              DEFAULT_SIZE|NO_REX_W|sfx("wq"),         {op("i16")}},
    {"retf",       0xcb,     NONE, 0, ANY,                 DEFAULT_SIZE|sfx("wlq"),                 {}},
    {"retf",       0xca,     NONE, 1, ANY,                 DEFAULT_SIZE|sfx("wlq"),                 {op("i16")}},
    {"lret",       0xcb,     NONE, 0, ANY,                 DEFAULT_SIZE|sfx("wlq"),                 {}},
    {"lret",       0xca,     NONE, 1, ANY,                 DEFAULT_SIZE|sfx("wlq"),                 {op("i16")}},
    {"enter",      0xc8,     NONE, 2, CPU_186|CPU_NO64,    DEFAULT_SIZE|sfx("wl"),                  {op("i16"), op("i8")}},
    {"enter",      0xc8,     NONE, 2, CPU_64,              DEFAULT_SIZE|NO_REX_W|sfx("wq"),         {op("i16"), op("i8")}},
    {"leave",      0xc9,     NONE, 0, CPU_186|CPU_NO64,    DEFAULT_SIZE|sfx("wl"),                  {}},
    {"leave",      0xc9,     NONE, 0, CPU_64,              DEFAULT_SIZE|NO_REX_W|sfx("wq"),         {}},

    // Conditional jumps (relaxed), then the byte-displacement jumps.
    {"jo",         0x70,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jno",        0x71,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jb",         0x72,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jc",         0x72,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jnae",       0x72,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jnb",        0x73,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jnc",        0x73,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jae",        0x73,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"je",         0x74,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jz",         0x74,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jne",        0x75,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jnz",        0x75,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jbe",        0x76,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jna",        0x76,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"ja",         0x77,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jnbe",       0x77,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"js",         0x78,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jns",        0x79,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jp",         0x7a,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jpe",        0x7a,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jnp",        0x7b,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jpo",        0x7b,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jl",         0x7c,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jnge",       0x7c,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jge",        0x7d,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jnl",        0x7d,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jle",        0x7e,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jng",        0x7e,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jg",         0x7f,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jnle",       0x7f,     NONE, 1, ANY,                 JUMP|sfx(""),                            {op("d8+d16+d32+d32s")}},
    {"jcxz",       0xe3,     NONE, 1, CPU_NO64,            JUMP_BYTE|SIZE16|sfx(""),                {op("d8")}},
    {"jecxz",      0xe3,     NONE, 1, CPU_386,             JUMP_BYTE|SIZE32|sfx(""),                {op("d8")}},
    {"jrcxz",      0xe3,     NONE, 1, CPU_64,              JUMP_BYTE|SIZE64|NO_REX_W|sfx(""),       {op("d8")}},
    {"loop",       0xe2,     NONE, 1, CPU_NO64,            JUMP_BYTE|sfx("wl"),                     {op("d8")}},
    {"loop",       0xe2,     NONE, 1, CPU_64,              JUMP_BYTE|NO_REX_W|sfx("lq"),            {op("d8")}},
    {"loopz",      0xe1,     NONE, 1, CPU_NO64,            JUMP_BYTE|sfx("wl"),                     {op("d8")}},
    {"loopz",      0xe1,     NONE, 1, CPU_64,              JUMP_BYTE|NO_REX_W|sfx("lq"),            {op("d8")}},
    {"loope",      0xe1,     NONE, 1, CPU_NO64,            JUMP_BYTE|sfx("wl"),                     {op("d8")}},
    {"loope",      0xe1,     NONE, 1, CPU_64,              JUMP_BYTE|NO_REX_W|sfx("lq"),            {op("d8")}},
    {"loopnz",     0xe0,     NONE, 1, CPU_NO64,            JUMP_BYTE|sfx("wl"),                     {op("d8")}},
    {"loopnz",     0xe0,     NONE, 1, CPU_64,              JUMP_BYTE|NO_REX_W|sfx("lq"),            {op("d8")}},
    {"loopne",     0xe0,     NONE, 1, CPU_NO64,            JUMP_BYTE|sfx("wl"),                     {op("d8")}},
    {"loopne",     0xe0,     NONE, 1, CPU_64,              JUMP_BYTE|NO_REX_W|sfx("lq"),            {op("d8")}},

    // Set byte on condition.
    {"seto",       0xf90,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setno",      0xf91,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setb",       0xf92,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setc",       0xf92,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setnae",     0xf92,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setnb",      0xf93,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setnc",      0xf93,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setae",      0xf93,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"sete",       0xf94,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setz",       0xf94,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setne",      0xf95,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setnz",      0xf95,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setbe",      0xf96,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setna",      0xf96,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setnbe",     0xf97,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"seta",       0xf97,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"sets",       0xf98,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setns",      0xf99,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setp",       0xf9a,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setpe",      0xf9a,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setnp",      0xf9b,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setpo",      0xf9b,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setl",       0xf9c,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setnge",     0xf9c,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setnl",      0xf9d,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setge",      0xf9d,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setle",      0xf9e,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setng",      0xf9e,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setnle",     0xf9f,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},
    {"setg",       0xf9f,    0,    1, CPU_386,             MODRM|sfx("b"),                          {op("rm(b)")}},

    // String instructions.
    {"cmps",       0xa6,     NONE, 0, ANY,                 W|IS_STRING|sfx("bwlq"),                 {}},
    {"scmp",       0xa6,     NONE, 0, ANY,                 W|IS_STRING|sfx("bwlq"),                 {}},
    {"ins",        0x6c,     NONE, 0, CPU_186,             W|IS_STRING|sfx("bwl"),                  {}},
    {"outs",       0x6e,     NONE, 0, CPU_186,             W|IS_STRING|sfx("bwl"),                  {}},
    {"lods",       0xac,     NONE, 0, ANY,                 W|IS_STRING|sfx("bwlq"),                 {}},
    {"slod",       0xac,     NONE, 0, ANY,                 W|IS_STRING|sfx("bwlq"),                 {}},
    {"movs",       0xa4,     NONE, 0, ANY,                 W|IS_STRING|sfx("bwlq"),                 {}},
    {"smov",       0xa4,     NONE, 0, ANY,                 W|IS_STRING|sfx("bwlq"),                 {}},
    {"scas",       0xae,     NONE, 0, ANY,                 W|IS_STRING|sfx("bwlq"),                 {}},
    {"ssca",       0xae,     NONE, 0, ANY,                 W|IS_STRING|sfx("bwlq"),                 {}},
    {"stos",       0xaa,     NONE, 0, ANY,                 W|IS_STRING|sfx("bwlq"),                 {}},
    {"ssto",       0xaa,     NONE, 0, ANY,                 W|IS_STRING|sfx("bwlq"),                 {}},

    // Bits, interrupts and system instructions.
    {"xlat",       0xd7,     NONE, 0, ANY,                 sfx("b"),                                {}},
    {"bsf",        0xfbc,    NONE, 2, CPU_386,             MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"bsr",        0xfbd,    NONE, 2, CPU_386,             MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"bt",         0xfa3,    NONE, 2, CPU_386,             MODRM|sfx("wlq"),                        {op("r(wlq)"), op("rm(wlq)")}},
    {"bt",         0xfba,    4,    2, CPU_386,             MODRM|sfx("wlq"),                        {op("i8"), op("rm(wlq)")}},
    {"btc",        0xfbb,    NONE, 2, CPU_386,             MODRM|sfx("wlq"),                        {op("r(wlq)"), op("rm(wlq)")}},
    {"btc",        0xfba,    7,    2, CPU_386,             MODRM|sfx("wlq"),                        {op("i8"), op("rm(wlq)")}},
    {"btr",        0xfb3,    NONE, 2, CPU_386,             MODRM|sfx("wlq"),                        {op("r(wlq)"), op("rm(wlq)")}},
    {"btr",        0xfba,    6,    2, CPU_386,             MODRM|sfx("wlq"),                        {op("i8"), op("rm(wlq)")}},
    {"bts",        0xfab,    NONE, 2, CPU_386,             MODRM|sfx("wlq"),                        {op("r(wlq)"), op("rm(wlq)")}},
    {"bts",        0xfba,    5,    2, CPU_386,             MODRM|sfx("wlq"),                        {op("i8"), op("rm(wlq)")}},
    {"int",        0xcd,     NONE, 1, ANY,                 sfx(""),                                 {op("i8")}},
    {"int1",       0xf1,     NONE, 0, CPU_386,             sfx(""),                                 {}},
    {"int3",       0xcc,     NONE, 0, ANY,                 sfx(""),                                 {}},
    {"into",       0xce,     NONE, 0, CPU_NO64,            sfx(""),                                 {}},
    {"iret",       0xcf,     NONE, 0, ANY,                 DEFAULT_SIZE|sfx("wlq"),                 {}},
    {"rsm",        0xfaa,    NONE, 0, CPU_386,             sfx(""),                                 {}},
    {"bound",      0x62,     NONE, 2, CPU_186|CPU_NO64,    MODRM|sfx("wl"),                         {op("r(wl)"), op("m(lq)")}},
    {"hlt",        0xf4,     NONE, 0, ANY,                 sfx(""),                                 {}},
    {"nop",        0x90,     NONE, 0, ANY,                 sfx(""),                                 {}},
    {"arpl",       0x63,     NONE, 2, CPU_286|CPU_NO64,    MODRM|IGNORE_SIZE|sfx("w"),              {op("r(w)"), op("rm(w)")}},
    {"lar",        0xf02,    NONE, 2, CPU_286,             MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"lgdt",       0xf01,    2,    1, CPU_286|CPU_NO64,    MODRM|sfx("wl"),                         {op("m(f)")}},
    {"lgdt",       0xf01,    2,    1, CPU_64,              MODRM|NO_REX_W|sfx("q"),                 {op("m(t)")}},
    {"lidt",       0xf01,    3,    1, CPU_286|CPU_NO64,    MODRM|sfx("wl"),                         {op("m(f)")}},
    {"lidt",       0xf01,    3,    1, CPU_64,              MODRM|NO_REX_W|sfx("q"),                 {op("m(t)")}},
    {"lldt",       0xf00,    2,    1, CPU_286,             MODRM|IGNORE_SIZE|sfx("w"),              {op("rm(w)")}},
    {"lmsw",       0xf01,    6,    1, CPU_286,             MODRM|IGNORE_SIZE|sfx("w"),              {op("rm(w)")}},
    {"lsl",        0xf03,    NONE, 2, CPU_286,             MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"ltr",        0xf00,    3,    1, CPU_286,             MODRM|IGNORE_SIZE|sfx("w"),              {op("rm(w)")}},
    {"sgdt",       0xf01,    0,    1, CPU_286|CPU_NO64,    MODRM|sfx("wl"),                         {op("m(f)")}},
    {"sgdt",       0xf01,    0,    1, CPU_64,              MODRM|NO_REX_W|sfx("q"),                 {op("m(t)")}},
    {"sidt",       0xf01,    1,    1, CPU_286|CPU_NO64,    MODRM|sfx("wl"),                         {op("m(f)")}},
    {"sidt",       0xf01,    1,    1, CPU_64,              MODRM|NO_REX_W|sfx("q"),                 {op("m(t)")}},
    {"sldt",       0xf00,    0,    1, CPU_286,             MODRM|sfx("wlq"),                        {op("r+regmem(wlq)")}},
    {"sldt",       0xf00,    0,    1, CPU_286,             MODRM|IGNORE_SIZE|sfx("w"),              {op("m(w)")}},
    {"smsw",       0xf01,    4,    1, CPU_286,             MODRM|sfx("wlq"),                        {op("r+regmem(wlq)")}},
    {"smsw",       0xf01,    4,    1, CPU_286,             MODRM|IGNORE_SIZE|sfx("w"),              {op("m(w)")}},
    {"str",        0xf00,    1,    1, CPU_286,             MODRM|sfx("wlq"),                        {op("r+regmem(wlq)")}},
    {"str",        0xf00,    1,    1, CPU_286,             MODRM|IGNORE_SIZE|sfx("w"),              {op("m(w)")}},
    {"verr",       0xf00,    4,    1, CPU_286,             MODRM|IGNORE_SIZE|sfx("w"),              {op("rm(w)")}},
    {"verw",       0xf00,    5,    1, CPU_286,             MODRM|IGNORE_SIZE|sfx("w"),              {op("rm(w)")}},

    // x87 floating point.
    {"fld",        0xd9c0,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fld",        0xd9,     0,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(lq)")}},
    {"fld",        0xdb,     5,    1, X87,                 MODRM|sfx("X"),                          {op("m(t)")}},
    {"fild",       0xdf,     0,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(wl)")}},
    {"fild",       0xdf,     5,    1, X87,                 MODRM|NO_REX_W|sfx("q"),                 {op("m(q)")}},
    {"fildll",     0xdf,     5,    1, X87,                 MODRM|sfx(""),                           {op("m(q)")}},
    {"fldt",       0xdb,     5,    1, X87,                 MODRM|sfx("X"),                          {op("m(t)")}},
    {"fbld",       0xdf,     4,    1, X87,                 MODRM|sfx("X"),                          {op("m(t)")}},
    {"fst",        0xddd0,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fst",        0xd9,     2,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(lq)")}},
    {"fist",       0xdf,     2,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(wl)")}},
    {"fstp",       0xddd8,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fstp",       0xd9,     3,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(lq)")}},
    {"fstp",       0xdb,     7,    1, X87,                 MODRM|sfx("X"),                          {op("m(t)")}},
    {"fistp",      0xdf,     3,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(wl)")}},
    {"fistp",      0xdf,     7,    1, X87,                 MODRM|NO_REX_W|sfx("q"),                 {op("m(q)")}},
    {"fistpll",    0xdf,     7,    1, X87,                 MODRM|sfx(""),                           {op("m(q)")}},
    {"fstpt",      0xdb,     7,    1, X87,                 MODRM|sfx("X"),                          {op("m(t)")}},
    {"fbstp",      0xdf,     6,    1, X87,                 MODRM|sfx("X"),                          {op("m(t)")}},
    {"fxch",       0xd9c8,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fxch",       0xd9c9,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fcom",       0xd8d0,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fcom",       0xd8d1,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fcom",       0xd8,     2,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(lq)")}},
    {"ficom",      0xde,     2,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(wl)")}},
    {"fcomp",      0xd8d8,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fcomp",      0xd8d9,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fcomp",      0xd8,     3,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(lq)")}},
    {"ficomp",     0xde,     3,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(wl)")}},
    {"fcompp",     0xded9,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fucom",      0xdde0,   NONE, 1, CPU_387,             SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fucom",      0xdde1,   NONE, 0, CPU_387,             sfx(""),                                 {}},
    {"fucomp",     0xdde8,   NONE, 1, CPU_387,             SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fucomp",     0xdde9,   NONE, 0, CPU_387,             sfx(""),                                 {}},
    {"fucompp",    0xdae9,   NONE, 0, CPU_387,             sfx(""),                                 {}},
    {"ftst",       0xd9e4,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fxam",       0xd9e5,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fld1",       0xd9e8,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fldl2t",     0xd9e9,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fldl2e",     0xd9ea,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fldpi",      0xd9eb,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fldlg2",     0xd9ec,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fldln2",     0xd9ed,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fldz",       0xd9ee,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fadd",       0xd8c0,   NONE, 2, X87,                 SHORT_FORM|FLOAT_R|sfx(""),              {op("st(i)"), op("st")}},
    {"fadd",       0xd8c0,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fadd",       0xd8,     0,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(lq)")}},
    {"fiadd",      0xde,     0,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(wl)")}},
    {"faddp",      0xdec0,   NONE, 2, X87,                 SHORT_FORM|sfx(""),                      {op("st"), op("st(i)")}},
    {"faddp",      0xdec0,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"faddp",      0xdec1,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fsub",       0xd8e0,   NONE, 2, X87,                 SHORT_FORM|FLOAT_R|sfx(""),              {op("st(i)"), op("st")}},
    {"fsub",       0xd8e0,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fsub",       0xd8,     4,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(lq)")}},
    {"fisub",      0xde,     4,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(wl)")}},
    {"fsubp",      0xdee0,   NONE, 2, X87,                 SHORT_FORM|sfx(""),                      {op("st"), op("st(i)")}},
    {"fsubp",      0xdee0,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fsubp",      0xdee1,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fsubr",      0xd8e8,   NONE, 2, X87,                 SHORT_FORM|FLOAT_R|sfx(""),              {op("st(i)"), op("st")}},
    {"fsubr",      0xd8e8,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fsubr",      0xd8,     5,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(lq)")}},
    {"fisubr",     0xde,     5,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(wl)")}},
    {"fsubrp",     0xdee8,   NONE, 2, X87,                 SHORT_FORM|sfx(""),                      {op("st"), op("st(i)")}},
    {"fsubrp",     0xdee8,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fsubrp",     0xdee9,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fmul",       0xd8c8,   NONE, 2, X87,                 SHORT_FORM|FLOAT_R|sfx(""),              {op("st(i)"), op("st")}},
    {"fmul",       0xd8c8,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fmul",       0xd8,     1,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(lq)")}},
    {"fimul",      0xde,     1,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(wl)")}},
    {"fmulp",      0xdec8,   NONE, 2, X87,                 SHORT_FORM|sfx(""),                      {op("st"), op("st(i)")}},
    {"fmulp",      0xdec8,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fmulp",      0xdec9,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fdiv",       0xd8f0,   NONE, 2, X87,                 SHORT_FORM|FLOAT_R|sfx(""),              {op("st(i)"), op("st")}},
    {"fdiv",       0xd8f0,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fdiv",       0xd8,     6,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(lq)")}},
    {"fidiv",      0xde,     6,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(wl)")}},
    {"fdivp",      0xdef0,   NONE, 2, X87,                 SHORT_FORM|sfx(""),                      {op("st"), op("st(i)")}},
    {"fdivp",      0xdef0,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fdivp",      0xdef1,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fdivr",      0xd8f8,   NONE, 2, X87,                 SHORT_FORM|FLOAT_R|sfx(""),              {op("st(i)"), op("st")}},
    {"fdivr",      0xd8f8,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fdivr",      0xd8,     7,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(lq)")}},
    {"fidivr",     0xde,     7,    1, X87,                 MODRM|FLOAT_MF|sfx("ls"),                {op("m(wl)")}},
    {"fdivrp",     0xdef8,   NONE, 2, X87,                 SHORT_FORM|sfx(""),                      {op("st"), op("st(i)")}},
    {"fdivrp",     0xdef8,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fdivrp",     0xdef9,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"f2xm1",      0xd9f0,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fyl2x",      0xd9f1,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fptan",      0xd9f2,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fpatan",     0xd9f3,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fxtract",    0xd9f4,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fprem1",     0xd9f5,   NONE, 0, CPU_387,             sfx(""),                                 {}},
    {"fdecstp",    0xd9f6,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fincstp",    0xd9f7,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fprem",      0xd9f8,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fyl2xp1",    0xd9f9,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fsqrt",      0xd9fa,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fsincos",    0xd9fb,   NONE, 0, CPU_387,             sfx(""),                                 {}},
    {"frndint",    0xd9fc,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fscale",     0xd9fd,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fsin",       0xd9fe,   NONE, 0, CPU_387,             sfx(""),                                 {}},
    {"fcos",       0xd9ff,   NONE, 0, CPU_387,             sfx(""),                                 {}},
    {"fchs",       0xd9e0,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fabs",       0xd9e1,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fninit",     0xdbe3,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"finit",      0xdbe3,   NONE, 0, X87,                 FWAIT|sfx(""),                           {}},
    {"fldcw",      0xd9,     5,    1, X87,                 MODRM|IGNORE_SIZE|sfx("w"),              {op("m(w)")}},
    {"fnstcw",     0xd9,     7,    1, X87,                 MODRM|IGNORE_SIZE|sfx("w"),              {op("m(w)")}},
    {"fstcw",      0xd9,     7,    1, X87,                 MODRM|FWAIT|IGNORE_SIZE|sfx("w"),        {op("m(w)")}},
    {"fnstsw",     0xdfe0,   NONE, 1, CPU_287|CPU_387,     IGNORE_SIZE|sfx(""),                     {op("acc(w)")}},
    {"fnstsw",     0xdd,     7,    1, X87,                 MODRM|IGNORE_SIZE|sfx("w"),              {op("m(w)")}},
    {"fnstsw",     0xdfe0,   NONE, 0, CPU_287|CPU_387,     sfx(""),                                 {}},
    {"fstsw",      0xdfe0,   NONE, 1, CPU_287|CPU_387,     FWAIT|IGNORE_SIZE|sfx(""),               {op("acc(w)")}},
    {"fstsw",      0xdd,     7,    1, X87,                 MODRM|FWAIT|IGNORE_SIZE|sfx("w"),        {op("m(w)")}},
    {"fstsw",      0xdfe0,   NONE, 0, CPU_287|CPU_387,     FWAIT|sfx(""),                           {}},
    {"fnclex",     0xdbe2,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fclex",      0xdbe2,   NONE, 0, X87,                 FWAIT|sfx(""),                           {}},
    {"fnstenv",    0xd9,     6,    1, X87,                 MODRM|sfx(""),                           {op("m")}},
    {"fstenv",     0xd9,     6,    1, X87,                 MODRM|FWAIT|sfx(""),                     {op("m")}},
    {"fldenv",     0xd9,     4,    1, X87,                 MODRM|sfx(""),                           {op("m")}},
    {"fnsave",     0xdd,     6,    1, X87,                 MODRM|sfx(""),                           {op("m")}},
    {"fsave",      0xdd,     6,    1, X87,                 MODRM|FWAIT|sfx(""),                     {op("m")}},
    {"frstor",     0xdd,     4,    1, X87,                 MODRM|sfx(""),                           {op("m")}},
    {"fneni",      0xdbe0,   NONE, 0, CPU_8087,            sfx(""),                                 {}},
    {"feni",       0xdbe0,   NONE, 0, CPU_8087,            FWAIT|sfx(""),                           {}},
    {"fndisi",     0xdbe1,   NONE, 0, CPU_8087,            sfx(""),                                 {}},
    {"fdisi",      0xdbe1,   NONE, 0, CPU_8087,            FWAIT|sfx(""),                           {}},
    {"ffree",      0xddc0,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"ffreep",     0xdfc0,   NONE, 1, X87,                 SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fnop",       0xd9d0,   NONE, 0, X87,                 sfx(""),                                 {}},
    {"fwait",      0x9b,     NONE, 0, ANY,                 sfx(""),                                 {}},

    // Prefixes written as mnemonics.
    {"addr16",     0x67,     NONE, 0, CPU_386,             IGNORE_SIZE|SIZE16|IS_PREFIX|sfx(""),    {}},
    {"addr32",     0x67,     NONE, 0, CPU_386,             IGNORE_SIZE|SIZE32|IS_PREFIX|sfx(""),    {}},
    {"aword",      0x67,     NONE, 0, CPU_386,             IGNORE_SIZE|SIZE16|IS_PREFIX|sfx(""),    {}},
    {"adword",     0x67,     NONE, 0, CPU_386,             IGNORE_SIZE|SIZE32|IS_PREFIX|sfx(""),    {}},
    {"data16",     0x66,     NONE, 0, CPU_386,             IGNORE_SIZE|SIZE16|IS_PREFIX|sfx(""),    {}},
    {"data32",     0x66,     NONE, 0, CPU_386,             IGNORE_SIZE|SIZE32|IS_PREFIX|sfx(""),    {}},
    {"word",       0x66,     NONE, 0, CPU_386,             IGNORE_SIZE|SIZE16|IS_PREFIX|sfx(""),    {}},
    {"dword",      0x66,     NONE, 0, CPU_386,             IGNORE_SIZE|SIZE32|IS_PREFIX|sfx(""),    {}},
    {"cs",         0x2e,     NONE, 0, ANY,                 IS_PREFIX|sfx(""),                       {}},
    {"ds",         0x3e,     NONE, 0, ANY,                 IS_PREFIX|sfx(""),                       {}},
    {"es",         0x26,     NONE, 0, ANY,                 IS_PREFIX|sfx(""),                       {}},
    {"fs",         0x64,     NONE, 0, ANY,                 IS_PREFIX|sfx(""),                       {}},
    {"gs",         0x65,     NONE, 0, ANY,                 IS_PREFIX|sfx(""),                       {}},
    {"ss",         0x36,     NONE, 0, ANY,                 IS_PREFIX|sfx(""),                       {}},
    {"repne",      0xf2,     NONE, 0, ANY,                 IS_PREFIX|sfx(""),                       {}},
    {"repnz",      0xf2,     NONE, 0, ANY,                 IS_PREFIX|sfx(""),                       {}},
    {"rep",        0xf3,     NONE, 0, ANY,                 IS_PREFIX|sfx(""),                       {}},
    {"repe",       0xf3,     NONE, 0, ANY,                 IS_PREFIX|sfx(""),                       {}},
    {"repz",       0xf3,     NONE, 0, ANY,                 IS_PREFIX|sfx(""),                       {}},
    {"rex.w",      0x48,     NONE, 0, CPU_64,              IS_PREFIX|sfx(""),                       {}},

    // 486 and P6 additions.
    {"bswap",      0xfc8,    NONE, 1, CPU_486,             SHORT_FORM|sfx("lq"),                    {op("r(lq)")}},
    {"fxsave",     0xfae,    0,    1, CPU_FXSR,            MODRM|sfx(""),                           {op("m")}},
    {"fxsave64",   0xfae,    0,    1, CPU_FXSR|CPU_64,     MODRM|SIZE64|sfx(""),                    {op("m")}},
    {"fxrstor",    0xfae,    1,    1, CPU_FXSR,            MODRM|sfx(""),                           {op("m")}},
    {"fxrstor64",  0xfae,    1,    1, CPU_FXSR|CPU_64,     MODRM|SIZE64|sfx(""),                    {op("m")}},
    {"ud2",        0xf0b,    NONE, 0, CPU_686,             sfx(""),                                 {}},
    {"sysenter",   0xf34,    NONE, 0, CPU_686,             sfx(""),                                 {}},
    {"sysenter",   0xf34,    NONE, 0, CPU_64,              IGNORE_SIZE|sfx("lq"),                   {}},
    {"sysexit",    0xf35,    NONE, 0, CPU_686,             sfx(""),                                 {}},
    {"sysexit",    0xf35,    NONE, 0, CPU_64,              IGNORE_SIZE|sfx("lq"),                   {}},
    {"cmovo",      0xf40,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovno",     0xf41,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovb",      0xf42,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovc",      0xf42,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovnae",    0xf42,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovnb",     0xf43,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovnc",     0xf43,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovae",     0xf43,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmove",      0xf44,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovz",      0xf44,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovne",     0xf45,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovnz",     0xf45,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovbe",     0xf46,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovna",     0xf46,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmova",      0xf47,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovnbe",    0xf47,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovs",      0xf48,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovns",     0xf49,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovp",      0xf4a,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovpe",     0xf4a,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovnp",     0xf4b,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovpo",     0xf4b,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovl",      0xf4c,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovnge",    0xf4c,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovge",     0xf4d,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovnl",     0xf4d,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovle",     0xf4e,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovng",     0xf4e,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovg",      0xf4f,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},
    {"cmovnle",    0xf4f,    NONE, 2, CPU_CMOV,            MODRM|sfx("wlq"),                        {op("rm(wlq)"), op("r(wlq)")}},

    // P6 floating point.
    {"fcmovb",     0xdac0,   NONE, 2, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)"), op("st")}},
    {"fcmovnae",   0xdac0,   NONE, 2, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)"), op("st")}},
    {"fcmove",     0xdac8,   NONE, 2, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)"), op("st")}},
    {"fcmovbe",    0xdad0,   NONE, 2, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)"), op("st")}},
    {"fcmovna",    0xdad0,   NONE, 2, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)"), op("st")}},
    {"fcmovu",     0xdad8,   NONE, 2, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)"), op("st")}},
    {"fcmovae",    0xdbc0,   NONE, 2, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)"), op("st")}},
    {"fcmovnb",    0xdbc0,   NONE, 2, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)"), op("st")}},
    {"fcmovne",    0xdbc8,   NONE, 2, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)"), op("st")}},
    {"fcmova",     0xdbd0,   NONE, 2, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)"), op("st")}},
    {"fcmovnbe",   0xdbd0,   NONE, 2, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)"), op("st")}},
    {"fcmovnu",    0xdbd8,   NONE, 2, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)"), op("st")}},
    {"fcomi",      0xdbf0,   NONE, 2, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)"), op("st")}},
    {"fcomi",      0xdbf0,   NONE, 1, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fcomi",      0xdbf1,   NONE, 0, CPU_687,             sfx(""),                                 {}},
    {"fucomi",     0xdbe8,   NONE, 2, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)"), op("st")}},
    {"fucomi",     0xdbe8,   NONE, 1, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fucomi",     0xdbe9,   NONE, 0, CPU_687,             sfx(""),                                 {}},
    {"fcomip",     0xdff0,   NONE, 2, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)"), op("st")}},
    {"fcomip",     0xdff0,   NONE, 1, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fcomip",     0xdff1,   NONE, 0, CPU_687,             sfx(""),                                 {}},
    {"fcompi",     0xdff0,   NONE, 2, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)"), op("st")}},
    {"fcompi",     0xdff0,   NONE, 1, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fcompi",     0xdff1,   NONE, 0, CPU_687,             sfx(""),                                 {}},
    {"fucomip",    0xdfe8,   NONE, 2, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)"), op("st")}},
    {"fucomip",    0xdfe8,   NONE, 1, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fucomip",    0xdfe9,   NONE, 0, CPU_687,             sfx(""),                                 {}},
    {"fucompi",    0xdfe8,   NONE, 2, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)"), op("st")}},
    {"fucompi",    0xdfe8,   NONE, 1, CPU_687,             SHORT_FORM|sfx(""),                      {op("st(i)")}},
    {"fucompi",    0xdfe9,   NONE, 0, CPU_687,             sfx(""),                                 {}},

    // SSE and SSE2.
    {"addss",      0xf30f58, NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("m+xmm(l)"), op("xmm")}},
    {"comiss",     0xf2f,    NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("m+xmm(l)"), op("xmm")}},
    {"cvtsi2ss",   0xf30f2a, NONE, 2, CPU_SSE|CPU_64,      MODRM|IGNORE_SIZE|sfx("lq"),             {op("rm(lq)"), op("xmm")}},
    {"cvtss2si",   0xf30f2d, NONE, 2, CPU_SSE|CPU_64,      MODRM|IGNORE_SIZE|TO_Q|sfx("lq"),        {op("m+xmm(l)"), op("r(lq)")}},
    {"cvttss2si",  0xf30f2c, NONE, 2, CPU_SSE|CPU_64,      MODRM|IGNORE_SIZE|TO_Q|sfx("lq"),        {op("m+xmm(l)"), op("r(lq)")}},
    {"divss",      0xf30f5e, NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("m+xmm(l)"), op("xmm")}},
    {"maxss",      0xf30f5f, NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("m+xmm(l)"), op("xmm")}},
    {"minss",      0xf30f5d, NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("m+xmm(l)"), op("xmm")}},
    {"movaps",     0xf28,    NONE, 2, CPU_SSE,             D|MODRM|sfx(""),                         {op("m+xmm(x)"), op("xmm")}},
    {"movhlps",    0xf12,    NONE, 2, CPU_SSE,             MODRM|sfx(""),                           {op("xmm"), op("xmm")}},
    {"movhps",     0xf16,    NONE, 2, CPU_SSE,             D|MODRM|IGNORE_SIZE|sfx(""),             {op("m(q)"), op("xmm")}},
    {"movss",      0xf30f10, NONE, 2, CPU_SSE,             D|MODRM|IGNORE_SIZE|sfx(""),             {op("m+xmm(l)"), op("xmm")}},
    {"movups",     0xf10,    NONE, 2, CPU_SSE,             D|MODRM|sfx(""),                         {op("m+xmm(x)"), op("xmm")}},
    {"mulss",      0xf30f59, NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("m+xmm(l)"), op("xmm")}},
    {"subss",      0xf30f5c, NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("m+xmm(l)"), op("xmm")}},
    {"ucomiss",    0xf2e,    NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("m+xmm(l)"), op("xmm")}},
    {"punpcklbw",  0x660f60, NONE, 2, CPU_SSE,             MODRM|sfx(""),                           {op("m+xmm(x)"), op("xmm")}},
    {"punpcklwd",  0x660f61, NONE, 2, CPU_SSE,             MODRM|sfx(""),                           {op("m+xmm(x)"), op("xmm")}},
    {"punpckldq",  0x660f62, NONE, 2, CPU_SSE,             MODRM|sfx(""),                           {op("m+xmm(x)"), op("xmm")}},
    {"punpcklqdq", 0x660f6c, NONE, 2, CPU_SSE,             MODRM|sfx(""),                           {op("m+xmm(x)"), op("xmm")}},
    {"punpckhqdq", 0x660f6d, NONE, 2, CPU_SSE,             MODRM|sfx(""),                           {op("m+xmm(x)"), op("xmm")}},
    {"pand",       0x660fdb, NONE, 2, CPU_SSE,             MODRM|sfx(""),                           {op("m+xmm(x)"), op("xmm")}},
    {"por",        0x660feb, NONE, 2, CPU_SSE,             MODRM|sfx(""),                           {op("m+xmm(x)"), op("xmm")}},
    {"pxor",       0x660fef, NONE, 2, CPU_SSE,             MODRM|sfx(""),                           {op("m+xmm(x)"), op("xmm")}},
    {"paddb",      0x660ffc, NONE, 2, CPU_SSE,             MODRM|sfx(""),                           {op("m+xmm(x)"), op("xmm")}},
    {"paddw",      0x660ffd, NONE, 2, CPU_SSE,             MODRM|sfx(""),                           {op("m+xmm(x)"), op("xmm")}},
    {"paddd",      0x660ffe, NONE, 2, CPU_SSE,             MODRM|sfx(""),                           {op("m+xmm(x)"), op("xmm")}},
    {"paddq",      0x660fd4, NONE, 2, CPU_SSE,             MODRM|sfx(""),                           {op("m+xmm(x)"), op("xmm")}},
    {"movapd",     0x660f28, NONE, 2, CPU_SSE,             D|MODRM|sfx(""),                         {op("m+xmm(x)"), op("xmm")}},
    {"movsd",      0xf20f10, NONE, 2, CPU_SSE,             D|MODRM|IGNORE_SIZE|sfx(""),             {op("m+xmm(q)"), op("xmm")}},
    {"movsd",      0xa5,     NONE, 0, CPU_386,             SIZE32|IS_STRING|sfx(""),                {}},
    {"comisd",     0x660f2f, NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("m+xmm(q)"), op("xmm")}},
    {"cvtsi2sd",   0xf20f2a, NONE, 2, CPU_SSE|CPU_64,      MODRM|IGNORE_SIZE|sfx("lq"),             {op("rm(lq)"), op("xmm")}},
    {"cvtsd2si",   0xf20f2d, NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|TO_L|sfx("lq"),        {op("m+xmm(q)"), op("r(lq)")}},
    {"cvtsd2ss",   0xf20f5a, NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("m+xmm(q)"), op("xmm")}},
    {"cvtss2sd",   0xf30f5a, NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("m+xmm(l)"), op("xmm")}},
    {"cvttsd2si",  0xf20f2c, NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|TO_L|sfx("lq"),        {op("m+xmm(q)"), op("r(lq)")}},
    {"movdqa",     0x660f6f, NONE, 2, CPU_SSE,             D|MODRM|sfx(""),                         {op("m+xmm(x)"), op("xmm")}},
    {"movdqu",     0xf30f6f, NONE, 2, CPU_SSE,             D|MODRM|sfx(""),                         {op("m+xmm(x)"), op("xmm")}},
    {"andpd",      0x660f54, NONE, 2, CPU_SSE,             MODRM|sfx(""),                           {op("m+xmm(x)"), op("xmm")}},
    {"andnpd",     0x660f55, NONE, 2, CPU_SSE,             MODRM|sfx(""),                           {op("m+xmm(x)"), op("xmm")}},
    {"orpd",       0x660f56, NONE, 2, CPU_SSE,             MODRM|sfx(""),                           {op("m+xmm(x)"), op("xmm")}},
    {"addsd",      0xf20f58, NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("m+xmm(q)"), op("xmm")}},
    {"mulsd",      0xf20f59, NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("m+xmm(q)"), op("xmm")}},
    {"subsd",      0xf20f5c, NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("m+xmm(q)"), op("xmm")}},
    {"divsd",      0xf20f5e, NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("m+xmm(q)"), op("xmm")}},
    {"sqrtsd",     0xf20f51, NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("m+xmm(q)"), op("xmm")}},
    {"ucomisd",    0x660f2e, NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("m+xmm(q)"), op("xmm")}},
    {"xorpd",      0x660f57, NONE, 2, CPU_SSE,             MODRM|sfx(""),                           {op("m+xmm(x)"), op("xmm")}},
    {"pinsrw",     0x660fc4, NONE, 3, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("i8"), op("r(l)"), op("xmm")}},
    {"pinsrw",     0x660fc4, NONE, 3, CPU_SSE,             MODRM|IGNORE_SIZE|sfx(""),               {op("i8"), op("m(w)"), op("xmm")}},
    {"shufpd",     0x660fc6, NONE, 3, CPU_SSE,             MODRM|sfx(""),                           {op("i8"), op("m+xmm(x)"), op("xmm")}},
    {"pshufd",     0x660f70, NONE, 3, CPU_SSE,             MODRM|sfx(""),                           {op("i8"), op("m+xmm(x)"), op("xmm")}},
    {"pshuflw",    0xf20f70, NONE, 3, CPU_SSE,             MODRM|sfx(""),                           {op("i8"), op("m+xmm(x)"), op("xmm")}},
    {"pshufhw",    0xf30f70, NONE, 3, CPU_SSE,             MODRM|sfx(""),                           {op("i8"), op("m+xmm(x)"), op("xmm")}},
    {"movd",       0x660f6e, NONE, 2, CPU_SSE,             D|MODRM|IGNORE_SIZE|sfx(""),             {op("rm(l)"), op("xmm")}},
    {"movd",       0x660f6e, NONE, 2, CPU_SSE|CPU_64,      D|MODRM|SIZE64|sfx(""),                  {op("rm(q)"), op("xmm")}},
    {"movq",       0xf30f7e, NONE, 2, CPU_SSE,             MODRM|IGNORE_SIZE|NO_REX_W|sfx(""),      {op("m+xmm(qx)"), op("xmm")}},
    {"movq",       0x660f6e, NONE, 2, CPU_SSE|CPU_64,      D|MODRM|SIZE64|sfx(""),                  {op("rm(q)"), op("xmm")}},
    {"movq",       0xa1,     NONE, 2, CPU_64,              D|SIZE64|sfx(""),                        {op("d64(q)"), op("acc(q)")}},
    {"movq",       0x89,     NONE, 2, CPU_64,              D|MODRM|SIZE64|sfx(""),                  {op("r(q)"), op("rm(q)")}},
    {"movq",       0xc7,     0,    2, CPU_64,              MODRM|SIZE64|sfx(""),                    {op("i32s"), op("rm(q)")}},
    {"movq",       0xb8,     NONE, 2, CPU_64,              SHORT_FORM|SIZE64|sfx(""),               {op("i64"), op("r(q)")}},
    {"cmpeqpd",    0x660fc2, 0,    2, CPU_SSE,             MODRM|IMM_EXT|sfx(""),                   {op("m+xmm(x)"), op("xmm")}},
    {"cmpltpd",    0x660fc2, 1,    2, CPU_SSE,             MODRM|IMM_EXT|sfx(""),                   {op("m+xmm(x)"), op("xmm")}},
    {"cmplepd",    0x660fc2, 2,    2, CPU_SSE,             MODRM|IMM_EXT|sfx(""),                   {op("m+xmm(x)"), op("xmm")}},
    {"cmpunordpd", 0x660fc2, 3,    2, CPU_SSE,             MODRM|IMM_EXT|sfx(""),                   {op("m+xmm(x)"), op("xmm")}},
    {"cmpneqpd",   0x660fc2, 4,    2, CPU_SSE,             MODRM|IMM_EXT|sfx(""),                   {op("m+xmm(x)"), op("xmm")}},
    {"cmpnltpd",   0x660fc2, 5,    2, CPU_SSE,             MODRM|IMM_EXT|sfx(""),                   {op("m+xmm(x)"), op("xmm")}},
    {"cmpnlepd",   0x660fc2, 6,    2, CPU_SSE,             MODRM|IMM_EXT|sfx(""),                   {op("m+xmm(x)"), op("xmm")}},
    {"cmpordpd",   0x660fc2, 7,    2, CPU_SSE,             MODRM|IMM_EXT|sfx(""),                   {op("m+xmm(x)"), op("xmm")}},
    {"cmpeqsd",    0xf20fc2, 0,    2, CPU_SSE,             MODRM|IMM_EXT|IGNORE_SIZE|sfx(""),       {op("m+xmm(q)"), op("xmm")}},
    {"cmpltsd",    0xf20fc2, 1,    2, CPU_SSE,             MODRM|IMM_EXT|IGNORE_SIZE|sfx(""),       {op("m+xmm(q)"), op("xmm")}},
    {"cmplesd",    0xf20fc2, 2,    2, CPU_SSE,             MODRM|IMM_EXT|IGNORE_SIZE|sfx(""),       {op("m+xmm(q)"), op("xmm")}},
    {"cmpunordsd", 0xf20fc2, 3,    2, CPU_SSE,             MODRM|IMM_EXT|IGNORE_SIZE|sfx(""),       {op("m+xmm(q)"), op("xmm")}},
    {"cmpneqsd",   0xf20fc2, 4,    2, CPU_SSE,             MODRM|IMM_EXT|IGNORE_SIZE|sfx(""),       {op("m+xmm(q)"), op("xmm")}},
    {"cmpnltsd",   0xf20fc2, 5,    2, CPU_SSE,             MODRM|IMM_EXT|IGNORE_SIZE|sfx(""),       {op("m+xmm(q)"), op("xmm")}},
    {"cmpnlesd",   0xf20fc2, 6,    2, CPU_SSE,             MODRM|IMM_EXT|IGNORE_SIZE|sfx(""),       {op("m+xmm(q)"), op("xmm")}},
    {"cmpordsd",   0xf20fc2, 7,    2, CPU_SSE,             MODRM|IMM_EXT|IGNORE_SIZE|sfx(""),       {op("m+xmm(q)"), op("xmm")}},

    // Fast system calls.
    {"syscall",    0xf05,    NONE, 0, CPU_SYSCALL,         sfx(""),                                 {}},
    {"sysret",     0xf07,    NONE, 0, CPU_SYSCALL,         IGNORE_SIZE|sfx("lq"),                   {}},
    {"", 0, 0, 0, 0, 0, {}},
};

// Leaves out the last row, whose empty name and zero fields end the array, so a walk over
// i386_template_rows sees only real templates. Each row gives the name, opcode, ext, operand
// count, cpu mask, the OR of modifiers and sfx, and up to three op() masks. A mnemonic with
// several accepted forms has one row per form: add has four, pairing r with rm, i8s with rm, an
// immediate with acc, and an immediate with rm.
constexpr std::span<const instruction_template> i386_template_rows{i386_templates,
                                                                    std::size(i386_templates) - 1};
// Pins the template count at 642 rows, not counting the terminator, so adding or deleting a row
// must change this number as well. Forms written in both operand orders, as the two xchg rows
// pairing r with acc or the two test rows pairing r with rm, each count as a row of their own.
static_assert(std::size(i386_templates) - 1 == 642);

// Checks each row of the span, so the terminator is skipped. Slot i must be nonzero exactly when i
// is below operand_count. Three slots are tested, and no row lists more than three op() entries;
// imul 0x6b, shld and pinsrw list three. A row written with count 2 but three operands, or count 2
// with one operand, makes one slot disagree and the function return false.
constexpr bool operand_counts_agree() {
    // Also rejects a listed operand that decodes to zero, since such a slot would count as empty
    // while i is below the count.
    for (const instruction_template &t : i386_template_rows)
        for (uint32_t i = 0; i < 3; i++)
            if ((t.operand_types[i] != 0) != (i < t.operand_count))
                return false;
    // Reached only when every slot of every row agreed with its count.
    return true;
}
// Evaluated at compile time, so a row whose count and operand list disagree stops the build at
// this assertion.
static_assert(operand_counts_agree());

namespace {
// These equal what the operand notation decodes to: "r" gives OT_REG and 'b' gives OT_BYTE, so
// BYTE_REG is exactly op("r(b)"). Each register row then adds role bits such as OT_ACC on top.
constexpr uint64_t BYTE_REG = OT_REG | OT_BYTE, WORD_REG = OT_REG | OT_WORD,
                   DWORD_REG = OT_REG | OT_DWORD, QWORD_REG = OT_REG | OT_QWORD;
// REX marks r8 to r15 in every width and xmm8 to xmm15, whose numbers restart at 0, so rax and r8
// share number 0 and differ in this bit. REX64 alone marks axl to bxl and spl to dil, whose
// numbers 0 to 7 repeat those of al to bh; r8b to r15b carry both bits. BI marks bx, bp, si and
// di, and every dword and qword general register except esp and rsp.
constexpr uint64_t REX = OT_REG_REX, REX64 = OT_REG_REX64, BI = OT_BASE_INDEX;
} // namespace

// Registers in table order; st(1) to st(7) are reached through st.

constexpr reg_entry i386_registers[] = {
    {"al", BYTE_REG | OT_ACC, 0}, {"cl", BYTE_REG | OT_SHIFT_COUNT, 1}, {"dl", BYTE_REG, 2},
    {"bl", BYTE_REG, 3}, {"ah", BYTE_REG, 4}, {"ch", BYTE_REG, 5}, {"dh", BYTE_REG, 6},
    {"bh", BYTE_REG, 7},
    {"axl", BYTE_REG | REX64, 0}, {"cxl", BYTE_REG | REX64, 1}, {"dxl", BYTE_REG | REX64, 2},
    {"bxl", BYTE_REG | REX64, 3}, {"spl", BYTE_REG | REX64, 4}, {"bpl", BYTE_REG | REX64, 5},
    {"sil", BYTE_REG | REX64, 6}, {"dil", BYTE_REG | REX64, 7},
    {"r8b", BYTE_REG | REX | REX64, 0}, {"r9b", BYTE_REG | REX | REX64, 1},
    {"r10b", BYTE_REG | REX | REX64, 2}, {"r11b", BYTE_REG | REX | REX64, 3},
    {"r12b", BYTE_REG | REX | REX64, 4}, {"r13b", BYTE_REG | REX | REX64, 5},
    {"r14b", BYTE_REG | REX | REX64, 6}, {"r15b", BYTE_REG | REX | REX64, 7},
    {"ax", WORD_REG | OT_ACC, 0}, {"cx", WORD_REG, 1}, {"dx", WORD_REG | OT_PORT_DX, 2},
    {"bx", WORD_REG | BI, 3}, {"sp", WORD_REG, 4}, {"bp", WORD_REG | BI, 5},
    {"si", WORD_REG | BI, 6}, {"di", WORD_REG | BI, 7},
    {"r8w", WORD_REG | REX, 0}, {"r9w", WORD_REG | REX, 1}, {"r10w", WORD_REG | REX, 2},
    {"r11w", WORD_REG | REX, 3}, {"r12w", WORD_REG | REX, 4}, {"r13w", WORD_REG | REX, 5},
    {"r14w", WORD_REG | REX, 6}, {"r15w", WORD_REG | REX, 7},
    {"eax", DWORD_REG | BI | OT_ACC, 0}, {"ecx", DWORD_REG | BI, 1}, {"edx", DWORD_REG | BI, 2},
    {"ebx", DWORD_REG | BI, 3}, {"esp", DWORD_REG, 4}, {"ebp", DWORD_REG | BI, 5},
    {"esi", DWORD_REG | BI, 6}, {"edi", DWORD_REG | BI, 7},
    {"r8d", DWORD_REG | REX | BI, 0}, {"r9d", DWORD_REG | REX | BI, 1},
    {"r10d", DWORD_REG | REX | BI, 2}, {"r11d", DWORD_REG | REX | BI, 3},
    {"r12d", DWORD_REG | REX | BI, 4}, {"r13d", DWORD_REG | REX | BI, 5},
    {"r14d", DWORD_REG | REX | BI, 6}, {"r15d", DWORD_REG | REX | BI, 7},
    {"rax", QWORD_REG | BI | OT_ACC, 0}, {"rcx", QWORD_REG | BI, 1}, {"rdx", QWORD_REG | BI, 2},
    {"rbx", QWORD_REG | BI, 3}, {"rsp", QWORD_REG, 4}, {"rbp", QWORD_REG | BI, 5},
    {"rsi", QWORD_REG | BI, 6}, {"rdi", QWORD_REG | BI, 7},
    {"r8", QWORD_REG | REX | BI, 0}, {"r9", QWORD_REG | REX | BI, 1},
    {"r10", QWORD_REG | REX | BI, 2}, {"r11", QWORD_REG | REX | BI, 3},
    {"r12", QWORD_REG | REX | BI, 4}, {"r13", QWORD_REG | REX | BI, 5},
    {"r14", QWORD_REG | REX | BI, 6}, {"r15", QWORD_REG | REX | BI, 7},
    {"es", OT_SREG2, 0}, {"cs", OT_SREG2, 1}, {"ss", OT_SREG2, 2}, {"ds", OT_SREG2, 3},
    {"fs", OT_SREG3, 4}, {"gs", OT_SREG3, 5},
    {"flat", OT_SREG2, -1},
    {"cr0", OT_CONTROL, 0}, {"cr1", OT_CONTROL, 1}, {"cr2", OT_CONTROL, 2}, {"cr3", OT_CONTROL, 3},
    {"cr4", OT_CONTROL, 4}, {"cr5", OT_CONTROL, 5}, {"cr6", OT_CONTROL, 6}, {"cr7", OT_CONTROL, 7},
    {"db0", OT_DEBUG, 0}, {"db1", OT_DEBUG, 1}, {"db2", OT_DEBUG, 2}, {"db3", OT_DEBUG, 3},
    {"db4", OT_DEBUG, 4}, {"db5", OT_DEBUG, 5}, {"db6", OT_DEBUG, 6}, {"db7", OT_DEBUG, 7},
    {"dr0", OT_DEBUG, 0}, {"dr1", OT_DEBUG, 1}, {"dr2", OT_DEBUG, 2}, {"dr3", OT_DEBUG, 3},
    {"dr4", OT_DEBUG, 4}, {"dr5", OT_DEBUG, 5}, {"dr6", OT_DEBUG, 6}, {"dr7", OT_DEBUG, 7},
    {"tr0", OT_TEST, 0}, {"tr1", OT_TEST, 1}, {"tr2", OT_TEST, 2}, {"tr3", OT_TEST, 3},
    {"tr4", OT_TEST, 4}, {"tr5", OT_TEST, 5}, {"tr6", OT_TEST, 6}, {"tr7", OT_TEST, 7},
    {"rip", OT_REG_REX64, -1},
    {"xmm0", OT_REG_XMM, 0}, {"xmm1", OT_REG_XMM, 1}, {"xmm2", OT_REG_XMM, 2},
    {"xmm3", OT_REG_XMM, 3}, {"xmm4", OT_REG_XMM, 4}, {"xmm5", OT_REG_XMM, 5},
    {"xmm6", OT_REG_XMM, 6}, {"xmm7", OT_REG_XMM, 7},
    {"xmm8", OT_REG_XMM | REX, 0}, {"xmm9", OT_REG_XMM | REX, 1}, {"xmm10", OT_REG_XMM | REX, 2},
    {"xmm11", OT_REG_XMM | REX, 3}, {"xmm12", OT_REG_XMM | REX, 4},
    {"xmm13", OT_REG_XMM | REX, 5}, {"xmm14", OT_REG_XMM | REX, 6},
    {"xmm15", OT_REG_XMM | REX, 7},
    {"st", OT_FLOAT_REG | OT_FLOAT_ACC, 0},
    {"st(1)", OT_FLOAT_REG, 1}, {"st(2)", OT_FLOAT_REG, 2}, {"st(3)", OT_FLOAT_REG, 3},
    {"st(4)", OT_FLOAT_REG, 4}, {"st(5)", OT_FLOAT_REG, 5}, {"st(6)", OT_FLOAT_REG, 6},
    {"st(7)", OT_FLOAT_REG, 7},
    {"", 0, 0},
};

// Leaves out the terminating empty row. The third field is a number from 0 to 7 in every row but
// flat and rip, which carry -1. db0 to db7 and dr0 to dr7 are two sets of names with the same
// OT_DEBUG bits and numbers. OT_ACC appears on al, ax, eax and rax, the same bit the "acc"
// notation word decodes to.
constexpr std::span<const reg_entry> i386_register_rows{i386_registers, std::size(i386_registers) - 1};
// Pins the register count at 136 rows without the terminator, so a new register row must update
// it. es, cs, ss and ds are OT_SREG2 with numbers 0 to 3, and fs and gs are OT_SREG3 with 4 and 5.
// These are the two classes named by the sreg2 and sreg3 operands of the separate push, pop and
// mov rows.
static_assert(std::size(i386_registers) - 1 == 136);

// Lies outside both register arrays, with the name "<bad>", zero type bits and number 0.
constexpr reg_entry i386_bad_register = {"<bad>", 0, 0};

// Maps -march CPU names to masks. Going from i186 through i286, i386, i486 and i686 to generic64,
// each mask holds every bit of the one before: 0x3 holds 0x1, and 0x10F holds 0x7. generic32 and
// i386 share 0x7, and i8086 is zero. i486 already has the 0x100 bit the 387 extension sets. i686
// adds the 0x200, 0x400 and 0x800 bits of the 687, cmov and fxsr rows, and generic64 sets the sse
// and syscall bits as well.
constexpr cpu_arch_entry cpu_arch_rows[] = {
    {"generic32", 0x7}, {"generic64", 0xDF2F}, {"i8086", 0x0}, {"i186", 0x1},
    {"i286", 0x3},      {"i386", 0x7},         {"i486", 0x10F}, {"i686", 0xF2F},
};
// 687 sets 0x300: the 0x100 of 387 plus a 0x200 bit that no other positive row sets. The 8087 and
// 287 rows are single bits. In the negative list, no87 is 0x3C0, the union of 0x40, 0x80, 0x100
// and 0x200, so it clears all four coprocessor bits. Every other no row except no687 clears
// exactly its positive row's mask.
constexpr cpu_arch_entry cpu_extension_rows[] = {
    {"8087", 0x40}, {"287", 0x80}, {"387", 0x100}, {"687", 0x300},
    {"cmov", 0x400}, {"fxsr", 0x800}, {"sse", 0x1000}, {"syscall", 0x4000},
};
// no687 removes only the P6 bit although 687 adds 387 as well.
constexpr cpu_arch_entry cpu_negative_extension_rows[] = {
    {"no87", 0x3C0},  {"no8087", 0x40}, {"no287", 0x80},   {"no387", 0x100},      {"no687", 0x200},
    {"nocmov", 0x400}, {"nofxsr", 0x800}, {"nosse", 0x1000}, {"nosyscall", 0x4000},
};

// Spans over the whole arrays. Unlike the template and register spans they drop no row, because
// these arrays end without a terminating entry.
constexpr std::span<const cpu_arch_entry> cpu_arch_table{cpu_arch_rows};
// Holds eight rows; only the 687 row's mask covers more than one bit.
constexpr std::span<const cpu_arch_entry> cpu_extension_table{cpu_extension_rows};
// Pairs each extension name with a no form and adds no87, which has no positive counterpart, for
// nine rows in all.
constexpr std::span<const cpu_arch_entry> cpu_negative_extension_table{cpu_negative_extension_rows};

} // namespace tarvo
