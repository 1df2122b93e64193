// Assembled programs run on an emulated 8086: a small loader places the code
// and data away from offset 0 of their segments, applies the relocation
// records and DOS relocation entries, and runs to a public label.

#include "support.h"

#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

using namespace tamso_test;

namespace {

// Loading away from offset 0 makes every relocation matter: a missed record leaves an address 0x40
// or 0x100 off; the linear addresses are 0x10040 and 0x20100.
constexpr uint16_t CODE_SEGMENT = 0x1000, CODE_BASE = 0x40;  // code at 1000:0040
constexpr uint16_t DATA_SEGMENT = 0x2000, DATA_BASE = 0x100; // data at 2000:0100

// Owns the engine and closes it on every return path of run.
struct machine {
    uc_engine *uc = nullptr;
    ~machine()
    {
        if (uc) uc_close(uc);
    }
};

// Adds to a little-endian word with 16-bit wraparound; at + 1 must be inside code.
void add_to_word(std::vector<uint8_t> &code, uint16_t at, uint16_t delta)
{
    uint16_t v = static_cast<uint16_t>((code[at] | code[at + 1] << 8) + delta);
    code[at] = static_cast<uint8_t>(v);
    code[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Loads the object, runs from the public `start` to the public `done`, and
// returns the data segment as it is then.
std::vector<uint8_t> run(const object_file &obj)
{
    // Relocates a copy: 'C' records add CODE_BASE, every other segment code adds DATA_BASE, and
    // each DOS entry gets DATA_SEGMENT, so mov ax, DGROUP loads 0x2000.
    std::vector<uint8_t> code = obj.code;
    for (const auto &r : obj.relocations) add_to_word(code, r.field, r.segment == 'C' ? CODE_BASE : DATA_BASE);
    for (uint16_t field : obj.dos_relocations) add_to_word(code, field, DATA_SEGMENT);
    const object_symbol *start = obj.find_public("start");
    const object_symbol *done = obj.find_public("done");
    EXPECT_TRUE(start && done);
    // Without both publics there is no range to run.
    if (!start || !done) return {};

    machine m;
    EXPECT_EQ(uc_open(UC_ARCH_X86, UC_MODE_16, &m.uc), UC_ERR_OK);
    uc_mem_map(m.uc, 0, 0x100000, UC_PROT_ALL);
    uint64_t code_linear = uint64_t{CODE_SEGMENT} * 16 + CODE_BASE;
    uint64_t data_linear = uint64_t{DATA_SEGMENT} * 16 + DATA_BASE;
    uc_mem_write(m.uc, code_linear, code.data(), code.size());
    uc_mem_write(m.uc, data_linear, obj.data.data(), obj.data.size());
    // Only CS and the stack are set; the programs load DS and ES from DGROUP themselves.
    int cs = CODE_SEGMENT, ss = 0x3000, sp = 0xFFFE;
    uc_reg_write(m.uc, UC_X86_REG_CS, &cs);
    uc_reg_write(m.uc, UC_X86_REG_SS, &ss);
    uc_reg_write(m.uc, UC_X86_REG_SP, &sp);
    // Runs until done's address, with a limit of 100000 instructions so an endless loop stops
    // instead of hanging.
    uc_err e = uc_emu_start(m.uc, code_linear + start->value, code_linear + done->value, 0, 100000);
    EXPECT_EQ(e, UC_ERR_OK) << uc_strerror(e);
    int ip = 0;
    uc_reg_read(m.uc, UC_X86_REG_IP, &ip);
    // IP is relative to CS, so reaching done means IP is CODE_BASE plus done's offset; stopping on
    // the instruction limit leaves some other value.
    EXPECT_EQ(ip, CODE_BASE + done->value) << "stopped before reaching done";
    std::vector<uint8_t> data(obj.data.size());
    uc_mem_read(m.uc, data_linear, data.data(), data.size());
    return data;
}

uint16_t word_at(const std::vector<uint8_t> &data, size_t at) { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); }

TEST(tamso_run, a_program_with_forward_references_and_relocations_runs)
{
    object_file obj = assemble_object(R"(
	.data
count	dw 0
table	dw 10, 20, 30, 40
result	dw 0
	.code
	public start, done
	db 90h dup 16
start:	mov ax, DGROUP
	mov ds, ax
	mov si, offset table
	mov cx, 4
	xor ax, ax
next:	add ax, [si]
	add si, 2
	loop next
	mov count, ax
	call far_away		; patched in the temporary file
	mov bx, offset handler
	call bx
	mov ax, table+6
	mov result, ax
	lea di, result
	mov dx, [di-2]
	add dx, [di-4]
	mov result+2, dx
	jmp done
	db 90h dup 2000
far_away: inc word ptr count
	ret
handler: add word ptr count, 1000
	ret
done:	hlt
	.data
	dw 0
)");
    std::vector<uint8_t> data = run(obj);
    // count is at 0, table at 2 to 9, result at 10, and the second .data adds a word at 12, 14
    // bytes in all.
    ASSERT_EQ(data.size(), 14u);
    EXPECT_EQ(word_at(data, 0), 1101); // 10+20+30+40, +1 in far_away, +1000 in handler
    // result gets table+6, the fourth entry 40; [di-2] and [di-4] are then table+6 and table+4, 40
    // + 30 = 70, stored at result+2.
    EXPECT_EQ(word_at(data, 10), 40);
    EXPECT_EQ(word_at(data, 12), 70);
}

TEST(tamso_run, string_instructions_and_prefixes_run)
{
    object_file obj = assemble_object(R"(
	.data
src	db "abcdef"
dst	db 0 dup 6
n	dw 0
	.code
	public start, done
start:	mov ax, DGROUP
	mov ds, ax
	mov es, ax
	cld
	mov si, offset src
	mov di, offset dst
	mov cx, 6
	rep movsb
	mov si, offset src
	mov di, offset dst
	mov cx, 6
	repz cmpsb
	jne done
	mov bx, offset dst
	mov al, es:[bx+5]
	mov byte ptr n, al
	push ds
	pop es
	mov cx, 3
up:	shl word ptr n, 1
	loop up
done:	hlt
)");
    std::vector<uint8_t> data = run(obj);
    // src is at 0 to 5, dst at 6 to 11 and n at 12.
    ASSERT_EQ(data.size(), 14u);
    EXPECT_EQ(std::string(data.begin() + 6, data.begin() + 12), "abcdef");
    // es:[bx+5] is the last copied byte 'f', stored as n's low byte with its high byte still 0,
    // then shifted left three times.
    EXPECT_EQ(word_at(data, 12), 'f' << 3);
}

} // namespace
