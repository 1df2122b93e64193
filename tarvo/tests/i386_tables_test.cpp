// The i386 tables against an independent transcription: the mnemonics with
// their opcodes in table order, and the operand forms of the main families.

#include "i386_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace tarvo;

namespace {

// Every template as "mnemonic opcode[/extension], ..." in table order.
const char *const opcode_list = R"(
mov a0, 88, b0, c6/0, 8c, 8c, 8c, 8c, 8e, 8e, 8e, 8e, f20, f20, f21, f21, f24; movabs a0, b8;
movsbl fbe; movsbw fbe; movswl fbf; movsbq fbe; movswq fbf; movslq 63; movsx fbe, 63;
movzb fb6; movzw fb7; movzx fb6; push 50, ff/6, 6a, 68, 6, fa0, 50, ff/6, 6a, 68, fa0;
pusha 60; pop 58, 8f/0, 7, fa1, 58, 8f/0, fa1; popa 61; xchg 90, 90, 86, 86; in e4, ec, e4, ec;
out e6, ee, e6, ee; lea 8d; lds c5; les c4; lfs fb4; lgs fb5; lss fb2; cmc f5; clc f8; stc f9;
cli fa; sti fb; cld fc; std fd; clts f06; lahf 9f; sahf 9e; pushf 9c, 9c; popf 9d, 9d;
add 0, 83/0, 4, 80/0; inc 40, fe/0; sub 28, 83/5, 2c, 80/5; dec 48, fe/1;
sbb 18, 83/3, 1c, 80/3; cmp 38, 83/7, 3c, 80/7; test 84, 84, a8, f6/0; and 20, 83/4, 24, 80/4;
or 8, 83/1, c, 80/1; xor 30, 83/6, 34, 80/6; clr 30; adc 10, 83/2, 14, 80/2; neg f6/3;
not f6/2; aaa 37; aas 3f; daa 27; das 2f; aad d50a, d5; aam d40a, d4; cbw 98; cwde 98; cdqe 98;
cwd 99; cdq 99; cqo 99; cbtw 98; cwtl 98; cltq 98; cwtd 99; cltd 99; cqto 99; mul f6/4;
imul f6/5, faf, 6b, 69, 6b, 69; div f6/6, f6/6; idiv f6/7, f6/7; rol c0/0, d2/0, d0/0;
ror c0/1, d2/1, d0/1; rcl c0/2, d2/2, d0/2; rcr c0/3, d2/3, d0/3; sal c0/4, d2/4, d0/4;
shl c0/4, d2/4, d0/4; shr c0/5, d2/5, d0/5; sar c0/7, d2/7, d0/7; shld fa4, fa5, fa5;
shrd fac, fad, fad; call e8, e8, ff/2, ff/2, 9a, ff/3; lcall 9a, ff/3;
jmp eb, ff/4, ff/4, ea, ff/5; ljmp ea, ff/5; ret c3, c2, c3, c2; retf cb, ca; lret cb, ca;
enter c8, c8; leave c9, c9; jo 70; jno 71; jb 72; jc 72; jnae 72; jnb 73; jnc 73; jae 73;
je 74; jz 74; jne 75; jnz 75; jbe 76; jna 76; ja 77; jnbe 77; js 78; jns 79; jp 7a; jpe 7a;
jnp 7b; jpo 7b; jl 7c; jnge 7c; jge 7d; jnl 7d; jle 7e; jng 7e; jg 7f; jnle 7f; jcxz e3;
jecxz e3; jrcxz e3; loop e2, e2; loopz e1, e1; loope e1, e1; loopnz e0, e0; loopne e0, e0;
seto f90/0; setno f91/0; setb f92/0; setc f92/0; setnae f92/0; setnb f93/0; setnc f93/0;
setae f93/0; sete f94/0; setz f94/0; setne f95/0; setnz f95/0; setbe f96/0; setna f96/0;
setnbe f97/0; seta f97/0; sets f98/0; setns f99/0; setp f9a/0; setpe f9a/0; setnp f9b/0;
setpo f9b/0; setl f9c/0; setnge f9c/0; setnl f9d/0; setge f9d/0; setle f9e/0; setng f9e/0;
setnle f9f/0; setg f9f/0; cmps a6; scmp a6; ins 6c; outs 6e; lods ac; slod ac; movs a4;
smov a4; scas ae; ssca ae; stos aa; ssto aa; xlat d7; bsf fbc; bsr fbd; bt fa3, fba/4;
btc fbb, fba/7; btr fb3, fba/6; bts fab, fba/5; int cd; int1 f1; int3 cc; into ce; iret cf;
rsm faa; bound 62; hlt f4; nop 90, f1f/0; arpl 63; lar f02; lgdt f01/2, f01/2; lidt f01/3, f01/3;
lldt f00/2; lmsw f01/6; lsl f03; ltr f00/3; sgdt f01/0, f01/0; sidt f01/1, f01/1;
sldt f00/0, f00/0; smsw f01/4, f01/4; str f00/1, f00/1; verr f00/4; verw f00/5;
fld d9c0, d9/0, db/5; fild df/0, df/5; fildll df/5; fldt db/5; fbld df/4; fst ddd0, d9/2;
fist df/2; fstp ddd8, d9/3, db/7; fistp df/3, df/7; fistpll df/7; fstpt db/7; fbstp df/6;
fxch d9c8, d9c9; fcom d8d0, d8d1, d8/2; ficom de/2; fcomp d8d8, d8d9, d8/3; ficomp de/3;
fcompp ded9; fucom dde0, dde1; fucomp dde8, dde9; fucompp dae9; ftst d9e4; fxam d9e5;
fld1 d9e8; fldl2t d9e9; fldl2e d9ea; fldpi d9eb; fldlg2 d9ec; fldln2 d9ed; fldz d9ee;
fadd d8c0, d8c0, d8/0; fiadd de/0; faddp dec0, dec0, dec1; fsub d8e0, d8e0, d8/4; fisub de/4;
fsubp dee0, dee0, dee1; fsubr d8e8, d8e8, d8/5; fisubr de/5; fsubrp dee8, dee8, dee9;
fmul d8c8, d8c8, d8/1; fimul de/1; fmulp dec8, dec8, dec9; fdiv d8f0, d8f0, d8/6; fidiv de/6;
fdivp def0, def0, def1; fdivr d8f8, d8f8, d8/7; fidivr de/7; fdivrp def8, def8, def9;
f2xm1 d9f0; fyl2x d9f1; fptan d9f2; fpatan d9f3; fxtract d9f4; fprem1 d9f5; fdecstp d9f6;
fincstp d9f7; fprem d9f8; fyl2xp1 d9f9; fsqrt d9fa; fsincos d9fb; frndint d9fc; fscale d9fd;
fsin d9fe; fcos d9ff; fchs d9e0; fabs d9e1; fninit dbe3; finit dbe3; fldcw d9/5; fnstcw d9/7;
fstcw d9/7; fnstsw dfe0, dd/7, dfe0; fstsw dfe0, dd/7, dfe0; fnclex dbe2; fclex dbe2;
fnstenv d9/6; fstenv d9/6; fldenv d9/4; fnsave dd/6; fsave dd/6; frstor dd/4; fneni dbe0;
feni dbe0; fndisi dbe1; fdisi dbe1; ffree ddc0; ffreep dfc0; fnop d9d0; fwait 9b; addr16 67;
addr32 67; aword 67; adword 67; data16 66; data32 66; word 66; dword 66; cs 2e; ds 3e; es 26;
fs 64; gs 65; ss 36; rex64 48; repne f2; repnz f2; rep f3; repe f3; repz f3; rex.w 48; bswap fc8;
fxsave fae/0; fxsave64 fae/0; fxrstor fae/1; fxrstor64 fae/1; ud2 f0b; sysenter f34, f34;
sysexit f35, f35; cmovo f40; cmovno f41; cmovb f42; cmovc f42; cmovnae f42; cmovnb f43;
cmovnc f43; cmovae f43; cmove f44; cmovz f44; cmovne f45; cmovnz f45; cmovbe f46; cmovna f46;
cmova f47; cmovnbe f47; cmovs f48; cmovns f49; cmovp f4a; cmovpe f4a; cmovnp f4b; cmovpo f4b;
cmovl f4c; cmovnge f4c; cmovge f4d; cmovnl f4d; cmovle f4e; cmovng f4e; cmovg f4f; cmovnle f4f;
fcmovb dac0; fcmovnae dac0; fcmove dac8; fcmovbe dad0; fcmovna dad0; fcmovu dad8; fcmovae dbc0;
fcmovnb dbc0; fcmovne dbc8; fcmova dbd0; fcmovnbe dbd0; fcmovnu dbd8; fcomi dbf0, dbf0, dbf1;
fucomi dbe8, dbe8, dbe9; fcomip dff0, dff0, dff1; fcompi dff0, dff0, dff1;
fucomip dfe8, dfe8, dfe9; fucompi dfe8, dfe8, dfe9; addss f30f58; comiss f2f; cvtsi2ss f30f2a, f30f2a;
cvtss2si f30f2d, f30f2d; cvttss2si f30f2c, f30f2c; divss f30f5e; maxss f30f5f; minss f30f5d; movaps f28;
movhlps f12; movhps f16; movss f30f10; movups f10; mulss f30f59; subss f30f5c; ucomiss f2e;
punpcklbw 660f60; punpcklwd 660f61; punpckldq 660f62; punpcklqdq 660f6c; punpckhqdq 660f6d;
pand 660fdb; por 660feb; pxor 660fef; paddb 660ffc; paddw 660ffd; paddd 660ffe; paddq 660fd4;
movapd 660f28; movsd f20f10, a5; comisd 660f2f; cvtsi2sd f20f2a, f20f2a; cvtsd2si f20f2d;
cvtsd2ss f20f5a; cvtss2sd f30f5a; cvttsd2si f20f2c; movdqa 660f6f; movdqu f30f6f; andpd 660f54;
andnpd 660f55; orpd 660f56; addsd f20f58; mulsd f20f59; subsd f20f5c; divsd f20f5e;
sqrtsd f20f51; ucomisd 660f2e; xorpd 660f57; pinsrw 660fc4, 660fc4; shufpd 660fc6;
pshufd 660f70; pshuflw f20f70; pshufhw f30f70; movd 660f6e, 660f6e;
movq f30f7e, 660fd6, 660f6e, a1, 89, c7/0, b8; cmpeqpd 660fc2/0; cmpltpd 660fc2/1; cmplepd 660fc2/2;
cmpunordpd 660fc2/3; cmpneqpd 660fc2/4; cmpnltpd 660fc2/5; cmpnlepd 660fc2/6;
cmpordpd 660fc2/7; cmpeqsd f20fc2/0; cmpltsd f20fc2/1; cmplesd f20fc2/2; cmpunordsd f20fc2/3;
cmpneqsd f20fc2/4; cmpnltsd f20fc2/5; cmpnlesd f20fc2/6; cmpordsd f20fc2/7;
cmpsd f20fc2, a7; addps f58; mulps f59; subps f5c; minps f5d; divps f5e; maxps
f5f; sqrtps f51; rsqrtps f52; rcpps f53; andps f54; andnps f55; orps f56; xorps f57; unpcklps f14;
unpckhps f15; sqrtss f30f51; rsqrtss f30f52; rcpss f30f53; shufps fc6; cmpps fc2; cmpss f30fc2;
cmpeqps fc2/0; cmpltps fc2/1; cmpleps fc2/2; cmpunordps fc2/3; cmpneqps fc2/4; cmpnltps fc2/5;
cmpnleps fc2/6; cmpordps fc2/7; cmpeqss f30fc2/0; cmpltss f30fc2/1; cmpless f30fc2/2; cmpunordss
f30fc2/3; cmpneqss f30fc2/4; cmpnltss f30fc2/5; cmpnless f30fc2/6; cmpordss f30fc2/7; movlhps f16;
movlps f12; movmskps f50; movntps f2b; ldmxcsr fae/2; stmxcsr fae/3; sfence faef8; prefetchnta
f18/0; prefetcht0 f18/1; prefetcht1 f18/2; prefetcht2 f18/3; addpd 660f58; mulpd 660f59; subpd
660f5c; minpd 660f5d; divpd 660f5e; maxpd 660f5f; sqrtpd 660f51; unpcklpd 660f14; unpckhpd 660f15;
minsd f20f5d; maxsd f20f5f; cmppd 660fc2; movupd 660f10; movhpd 660f16; movlpd 660f12; movmskpd
660f50; movntpd 660f2b; movntdq 660fe7; movnti fc3; maskmovdqu 660ff7; cvtdq2ps f5b; cvtps2dq
660f5b; cvttps2dq f30f5b; cvtpd2dq f20fe6; cvttpd2dq 660fe6; cvtpd2ps 660f5a; cvtdq2pd f30fe6;
cvtps2pd f5a; psubb 660ff8; psubw 660ff9; psubd 660ffa; psubq 660ffb; paddsb 660fec; paddsw 660fed;
paddusb 660fdc; paddusw 660fdd; psubsb 660fe8; psubsw 660fe9; psubusb 660fd8; psubusw 660fd9; pmullw
660fd5; pmulhw 660fe5; pmulhuw 660fe4; pmuludq 660ff4; pmaddwd 660ff5; pavgb 660fe0; pavgw 660fe3;
pminub 660fda; pmaxub 660fde; pminsw 660fea; pmaxsw 660fee; psadbw 660ff6; pcmpeqb 660f74; pcmpeqw
660f75; pcmpeqd 660f76; pcmpgtb 660f64; pcmpgtw 660f65; pcmpgtd 660f66; packsswb 660f63; packssdw
660f6b; packuswb 660f67; punpckhbw 660f68; punpckhwd 660f69; punpckhdq 660f6a; pandn 660fdf; psllw
660ff1, 660f71/6; pslld 660ff2, 660f72/6; psllq 660ff3, 660f73/6; psrlw 660fd1, 660f71/2; psrld
660fd2, 660f72/2; psrlq 660fd3, 660f73/2; psraw 660fe1, 660f71/4; psrad 660fe2, 660f72/4; psrldq
660f73/3; pslldq 660f73/7; pextrw 660fc5, 660f3a15; pmovmskb 660fd7; lfence faee8; mfence faef0;
clflush fae/7; pause f390; addsubps f20fd0; addsubpd 660fd0; haddps f20f7c; haddpd 660f7c; hsubps
f20f7d; hsubpd 660f7d; movshdup f30f16; movsldup f30f12; movddup f20f12; lddqu f20ff0; fisttp df/1,
dd/1; fisttpll dd/1; pshufb 660f3800; phaddw 660f3801; phaddd 660f3802; phaddsw 660f3803; pmaddubsw
660f3804; phsubw 660f3805; phsubd 660f3806; phsubsw 660f3807; psignb 660f3808; psignw 660f3809;
psignd 660f380a; pmulhrsw 660f380b; pabsb 660f381c; pabsw 660f381d; pabsd 660f381e; palignr
660f3a0f; pblendvb 660f3810, 660f3810; blendvps 660f3814, 660f3814; blendvpd 660f3815, 660f3815;
ptest 660f3817; pmuldq 660f3828; pcmpeqq 660f3829; packusdw 660f382b; pminsb 660f3838; pminsd
660f3839; pminuw 660f383a; pminud 660f383b; pmaxsb 660f383c; pmaxsd 660f383d; pmaxuw 660f383e;
pmaxud 660f383f; pmulld 660f3840; phminposuw 660f3841; pmovsxbw 660f3820; pmovsxbd 660f3821;
pmovsxbq 660f3822; pmovsxwd 660f3823; pmovsxwq 660f3824; pmovsxdq 660f3825; pmovzxbw 660f3830;
pmovzxbd 660f3831; pmovzxbq 660f3832; pmovzxwd 660f3833; pmovzxwq 660f3834; pmovzxdq 660f3835;
movntdqa 660f382a; roundps 660f3a08; roundpd 660f3a09; blendps 660f3a0c; blendpd 660f3a0d; pblendw
660f3a0e; dpps 660f3a40; dppd 660f3a41; mpsadbw 660f3a42; roundss 660f3a0a; roundsd 660f3a0b; pextrb
660f3a14, 660f3a14; pextrd 660f3a16; pextrq 660f3a16; extractps 660f3a17; pinsrb 660f3a20, 660f3a20;
insertps 660f3a21; pinsrd 660f3a22; pinsrq 660f3a22; pcmpgtq 660f3837; pcmpestrm 660f3a60; pcmpestri
660f3a61; pcmpistrm 660f3a62; pcmpistri 660f3a63; crc32 f20f38f0; popcnt f30fb8; xadd fc0; cmpxchg
fb0; cmpxchg8b fc7/1; cmpxchg16b fc7/1; cpuid fa2; rdtsc f31; rdtscp f01f9; rdpmc f33; lock f0;
notrack 3e; endbr64 f30f1efa; endbr32 f30f1efb; rdsspd f30f1e/1; rdsspq f30f1e/1; incsspd f30fae/5;
incsspq f30fae/5; saveprevssp f30f01ea; rstorssp f30f01/5; wrssd f38f6; wrssq f38f6; wrussd
660f38f5; wrussq 660f38f5; setssbsy f30f01e8; clrssbsy f30fae/6;
lzcnt f30fbd; tzcnt f30fbc; movbe f38f0, f38f1;
syscall f05;
sysret f07
)";

// Operand forms of the main families, in table order within each family:
// mnemonics | CPU | modifiers | suffixes | operands (AT&T order).
// Three forms differ from a plain reading of the processor manuals on purpose:
// the immediate-to-memory moves (0xC6 and the 64-bit 0xC7) carry no direction
// bit, since a reversed match would encode an unrelated opcode (0xC4, 0xC5),
// the popping x87 forms carry no reverse bit, since flipping 0x400 in 0xDE..
// would give the 0xDA.. conditional moves, and the far ljmp with immediates
// is refused in 64-bit mode like lcall, where 0xEA is no instruction. The
// 32-bit movq load ignores the size suffix like the other SSE moves, so that
// an Intel QWORD PTR operand does not rule it out.
const char *const family_table = R"(
| mov | any | W, D | bwl | d16+d32+d64(bwlq), acc(bwlq) |
|  | any | W, D, MODRM | bwlq | r(bwlq), rm(bwlq) |
|  | any | W, SHORT_FORM | bwl | i8+i16+i32+i32s, r(bwl) |
|  | any | W, MODRM | bwlq | i8+i16+i32+i32s, rm(bwlq) |
|  | any | MODRM, NO_REX_W | wl | sreg2, r+regmem(wlq) |
|  | any | MODRM, IGNORE_SIZE | w | sreg2, m(w) |
|  | 386 | MODRM, NO_REX_W | wl | sreg3, r+regmem(wlq) |
|  | 386 | MODRM, IGNORE_SIZE, NO_REX_W | w | sreg3, m(w) |
|  | any | MODRM, IGNORE_SIZE, NO_REX_W | wl | r+regmem(wlq), sreg2 |
|  | any | MODRM, IGNORE_SIZE | w | m(w), sreg2 |
|  | 386 | MODRM, IGNORE_SIZE, NO_REX_W | wl | r+regmem(wlq), sreg3 |
|  | 386 | MODRM, IGNORE_SIZE | w | m(w), sreg3 |
|  | 386 NO64 | D, MODRM, IGNORE_SIZE | l | cr, r+regmem(l) |
|  | 64 | D, MODRM, NO_REX_W | q | cr, r+regmem(q) |
|  | 386 NO64 | D, MODRM, IGNORE_SIZE | l | dr, r+regmem(l) |
|  | 64 | D, MODRM, NO_REX_W | q | dr, r+regmem(q) |
|  | 386 NO64 | D, MODRM, IGNORE_SIZE | l | tr, r+regmem(l) |
| movabs | 64 | W, D | bwlq | d64(bwlq), acc(bwlq) |
|  | 64 | SHORT_FORM | q | i64, r(q) |
| movsbl | 386 | MODRM | none | rm(b), r(l) |
| movsx | 386 | W, MODRM | bw | rm(bw), r(wlq) |
|  | 64 | MODRM | l | rm(l), r(lq) |
| movzb | 386 | MODRM | wlq | rm(b), r(wlq) |
| movzx | 386 | W, MODRM | bw | rm(bw), r(wlq) |
| push | NO64 | SHORT_FORM | wl | r(wl) |
|  | NO64 | MODRM, DEFAULT_SIZE | wl | rm(wl) |
|  | 186 NO64 | DEFAULT_SIZE | wl | i8s |
|  | 186 NO64 | DEFAULT_SIZE | wl | i16+i32 |
|  | NO64 | SEG_SHORT_FORM, DEFAULT_SIZE | wl | sreg2 |
|  | 386 NO64 | SEG_SHORT_FORM, DEFAULT_SIZE | wl | sreg3 |
|  | 64 | SHORT_FORM, NO_REX_W | wq | r(wq) |
|  | 64 | MODRM, DEFAULT_SIZE, NO_REX_W | wq | rm(wq) |
|  | 64 | DEFAULT_SIZE, NO_REX_W | wq | i8s |
|  | 64 | DEFAULT_SIZE, NO_REX_W | wq | i16+i32s |
|  | 64 | SEG_SHORT_FORM, DEFAULT_SIZE, NO_REX_W | wq | sreg3 |
| pop | NO64 | SHORT_FORM | wl | r(wl) |
|  | NO64 | MODRM, DEFAULT_SIZE | wl | rm(wl) |
|  | NO64 | SEG_SHORT_FORM, DEFAULT_SIZE | wl | sreg2 |
|  | 386 NO64 | SEG_SHORT_FORM, DEFAULT_SIZE | wl | sreg3 |
|  | 64 | SHORT_FORM, NO_REX_W | wq | r(wq) |
|  | 64 | MODRM, DEFAULT_SIZE, NO_REX_W | wq | rm(wq) |
|  | 64 | SEG_SHORT_FORM, DEFAULT_SIZE, NO_REX_W | wq | sreg3 |
| xchg | any | SHORT_FORM | wlq | r(wlq), acc(wlq) |
|  | any | SHORT_FORM | wlq | acc(wlq), r(wlq) |
|  | any | W, MODRM | bwlq | r(bwlq), rm(bwlq) |
|  | any | W, MODRM | bwlq | rm(bwlq), r(bwlq) |
| in | any | W | bwl | i8, acc(bwl) |
|  | any | W | bwl | dx, acc(bwl) |
|  | any | W | bwl | i8 |
|  | any | W | bwl | dx |
| out | any | W | bwl | acc(bwl), i8 |
|  | any | W | bwl | acc(bwl), dx |
|  | any | W | bwl | i8 |
|  | any | W | bwl | dx |
| lea | any | MODRM | wlq | m, r(wlq) |
| lds, les | NO64 | MODRM | wl | m(lf), r(wl) |
| add, sub, sbb, cmp, and, or, xor, adc | any | W, D, MODRM | bwlq | r(bwlq), rm(bwlq) |
|  | any | MODRM | wlq | i8s, rm(wlq) |
|  | any | W | bwlq | i8+i16+i32+i32s, acc(bwlq) |
|  | any | W, MODRM | bwlq | i8+i16+i32+i32s, rm(bwlq) |
| inc, dec | NO64 | SHORT_FORM | wl | r(wl) |
|  | any | W, MODRM | bwlq | rm(bwlq) |
| test | any | W, MODRM | bwlq | rm(bwlq), r(bwlq) |
|  | any | W, MODRM | bwlq | r(bwlq), rm(bwlq) |
|  | any | W | bwlq | i8+i16+i32+i32s, acc(bwlq) |
|  | any | W, MODRM | bwlq | i8+i16+i32+i32s, rm(bwlq) |
| clr | any | W, MODRM, REG_DUPLICATE | bwlq | r(bwlq) |
| neg, not, mul | any | W, MODRM | bwlq | rm(bwlq) |
| imul | any | W, MODRM | bwlq | rm(bwlq) |
|  | 386 | MODRM | wlq | rm(wlq), r(wlq) |
|  | 186 | MODRM | wlq | i8s, rm(wlq), r(wlq) |
|  | 186 | MODRM | wlq | i16+i32+i32s, rm(wlq), r(wlq) |
|  | 186 | MODRM, REG_DUPLICATE | wlq | i8s, r(wlq) |
|  | 186 | MODRM, REG_DUPLICATE | wlq | i16+i32+i32s, r(wlq) |
| div, idiv | any | W, MODRM | bwlq | rm(bwlq) |
|  | any | W, MODRM | bwlq | rm(bwlq), acc(bwlq) |
| rol, ror, rcl, rcr, sal, shl, shr, sar | 186 | W, MODRM | bwlq | i8, rm(bwlq) |
|  | any | W, MODRM | bwlq | cl, rm(bwlq) |
|  | any | W, MODRM | bwlq | rm(bwlq) |
| shld, shrd | 386 | MODRM | wlq | i8, r(wlq), rm(wlq) |
|  | 386 | MODRM | wlq | cl, r(wlq), rm(wlq) |
|  | 386 | MODRM | wlq | r(wlq), rm(wlq) |
| call | NO64 | JUMP_DWORD, DEFAULT_SIZE | wl | d16+d32 |
|  | 64 | JUMP_DWORD, DEFAULT_SIZE, NO_REX_W | wq | d16+d32s |
|  | NO64 | MODRM, DEFAULT_SIZE | wl | *+rm(wl) |
|  | 64 | MODRM, DEFAULT_SIZE, NO_REX_W | wq | *+rm(wq) |
|  | NO64 | JUMP_INTERSEGMENT, DEFAULT_SIZE | wl | i16, i16+i32 |
|  | any | MODRM, DEFAULT_SIZE | X | *+m(lf) |
| lcall | NO64 | JUMP_INTERSEGMENT, DEFAULT_SIZE | wl | i16, i16+i32 |
|  | any | MODRM, DEFAULT_SIZE, NO_REX_W | wl | *+m |
| jmp | any | JUMP | none | d8+d16+d32+d32s |
|  | NO64 | MODRM | wl | *+rm(wl) |
|  | 64 | MODRM, NO_REX_W | wq | *+rm(wq) |
|  | NO64 | JUMP_INTERSEGMENT | wl | i16, i16+i32 |
|  | any | MODRM | X | *+m(lf) |
| ljmp | NO64 | JUMP_INTERSEGMENT | wl | i16, i16+i32 |
|  | any | MODRM | wl | *+m |
| ret | NO64 | DEFAULT_SIZE | wl | none |
|  | NO64 | DEFAULT_SIZE | wl | i16 |
|  | 64 | DEFAULT_SIZE, NO_REX_W | wq | none |
|  | 64 | DEFAULT_SIZE, NO_REX_W | wq | i16 |
| retf, lret | any | DEFAULT_SIZE | wlq | none |
|  | any | DEFAULT_SIZE | wlq | i16 |
| enter | 186 NO64 | DEFAULT_SIZE | wl | i16, i8 |
|  | 64 | DEFAULT_SIZE, NO_REX_W | wq | i16, i8 |
| jo, jno, jb, jc, jnae, jnb, jnc, jae, je, jz, jne, jnz, jbe, jna, ja, jnbe, js, jns, jp, jpe, jnp, jpo, jl, jnge, jge, jnl, jle, jng, jg, jnle | any | JUMP | none | d8+d16+d32+d32s |
| jcxz | NO64 | JUMP_BYTE, SIZE16 | none | d8 |
| jecxz | 386 | JUMP_BYTE, SIZE32 | none | d8 |
| jrcxz | 64 | JUMP_BYTE, SIZE64, NO_REX_W | none | d8 |
| loop, loopz, loope, loopnz, loopne | NO64 | JUMP_BYTE | wl | d8 |
|  | 64 | JUMP_BYTE, NO_REX_W | lq | d8 |
| seto, setno, setb, setc, setnae, setnb, setnc, setae, sete, setz, setne, setnz, setbe, setna, setnbe, seta, sets, setns, setp, setpe, setnp, setpo, setl, setnge, setnl, setge, setle, setng, setnle, setg | 386 | MODRM | b | rm(b) |
| cmps, scmp, lods, slod, movs, smov, scas, ssca, stos, ssto | any | W, IS_STRING | bwlq | none |
| bt, btc, btr, bts | 386 | MODRM | wlq | r(wlq), rm(wlq) |
|  | 386 | MODRM | wlq | i8, rm(wlq) |
| int | any | - | none | i8 |
| fld | 8087 287 387 | SHORT_FORM | none | st(i) |
|  | 8087 287 387 | MODRM, FLOAT_MF | ls | m(lq) |
|  | 8087 287 387 | MODRM | X | m(t) |
| fild, fistp | 8087 287 387 | MODRM, FLOAT_MF | ls | m(wl) |
|  | 8087 287 387 | MODRM, NO_REX_W | q | m(q) |
| fst | 8087 287 387 | SHORT_FORM | none | st(i) |
|  | 8087 287 387 | MODRM, FLOAT_MF | ls | m(lq) |
| fadd, fsub, fsubr, fmul, fdiv, fdivr | 8087 287 387 | SHORT_FORM, FLOAT_R | none | st(i), st |
|  | 8087 287 387 | SHORT_FORM | none | st(i) |
|  | 8087 287 387 | MODRM, FLOAT_MF | ls | m(lq) |
| faddp, fsubp, fsubrp, fmulp, fdivp, fdivrp | 8087 287 387 | SHORT_FORM | none | st, st(i) |
|  | 8087 287 387 | SHORT_FORM | none | st(i) |
|  | 8087 287 387 | - | none | none |
| fnstsw | 287 387 | IGNORE_SIZE | none | acc(w) |
|  | 8087 287 387 | MODRM, IGNORE_SIZE | w | m(w) |
|  | 287 387 | - | none | none |
| fstsw | 287 387 | FWAIT, IGNORE_SIZE | none | acc(w) |
|  | 8087 287 387 | MODRM, FWAIT, IGNORE_SIZE | w | m(w) |
|  | 287 387 | FWAIT | none | none |
| addr16, aword, data16, word | 386 | IGNORE_SIZE, SIZE16, IS_PREFIX | none | none |
| addr32, adword, data32, dword | 386 | IGNORE_SIZE, SIZE32, IS_PREFIX | none | none |
| cs, ds, es, fs, gs, ss, repne, repnz, rep, repe, repz | any | IS_PREFIX | none | none |
| rex.w | 64 | IS_PREFIX | none | none |
| cmovo, cmovno, cmovb, cmovc, cmovnae, cmovnb, cmovnc, cmovae, cmove, cmovz, cmovne, cmovnz, cmovbe, cmovna, cmova, cmovnbe, cmovs, cmovns, cmovp, cmovpe, cmovnp, cmovpo, cmovl, cmovnge, cmovge, cmovnl, cmovle, cmovng, cmovg, cmovnle | CMOV | MODRM | wlq | rm(wlq), r(wlq) |
| cvtsi2ss, cvtsi2sd | SSE 64 | MODRM, IGNORE_SIZE | lq | rm(lq), xmm |
|  | SSE NO64 | MODRM, IGNORE_SIZE | l | rm(l), xmm |
| cvtss2si, cvttss2si | SSE 64 | MODRM, IGNORE_SIZE, TO_Q | lq | m+xmm(l), r(lq) |
|  | SSE NO64 | MODRM, IGNORE_SIZE | l | m+xmm(l), r(l) |
| movaps, movups, movapd, movdqa, movdqu | SSE | D, MODRM | none | m+xmm(x), xmm |
| movss | SSE | D, MODRM, IGNORE_SIZE | none | m+xmm(l), xmm |
| movsd | SSE | D, MODRM, IGNORE_SIZE | none | m+xmm(q), xmm |
|  | 386 | SIZE32, IS_STRING | none | none |
| cvtsd2si, cvttsd2si | SSE | MODRM, IGNORE_SIZE, TO_L | lq | m+xmm(q), r(lq) |
| movd | SSE | D, MODRM, IGNORE_SIZE | none | rm(l), xmm |
|  | SSE 64 | D, MODRM, SIZE64 | none | rm(q), xmm |
| movq | SSE | MODRM, IGNORE_SIZE, NO_REX_W | none | m+xmm(qx), xmm |
|  | SSE | MODRM, IGNORE_SIZE, NO_REX_W | none | xmm, m(q) |
|  | SSE 64 | D, MODRM, SIZE64 | none | rm(q), xmm |
|  | 64 | D, SIZE64 | none | d64(q), acc(q) |
|  | 64 | D, MODRM, SIZE64 | none | r(q), rm(q) |
|  | 64 | MODRM, SIZE64 | none | i32s, rm(q) |
|  | 64 | SHORT_FORM, SIZE64 | none | i64, r(q) |
| cmpeqpd, cmpltpd, cmplepd, cmpunordpd, cmpneqpd, cmpnltpd, cmpnlepd, cmpordpd | SSE | MODRM, IMM_EXT | none | m+xmm(x), xmm |
| nop | any | - | none | none |
|  | 686 | MODRM | wlq | rm(wlq) |
| cmpsd | SSE | MODRM, IGNORE_SIZE | none | i8, m+xmm(q), xmm |
|  | 386 | SIZE32, IS_STRING | none | none |
| addps, subps, andps, xorps, unpcklps | SSE | MODRM | none | m+xmm(x), xmm |
| addpd, subpd, unpckhpd, cvtpd2ps, psubq, pmuludq, pcmpeqd, packuswb, pandn | SSE | MODRM | none | m+xmm(x), xmm |
| sqrtss | SSE | MODRM, IGNORE_SIZE | none | m+xmm(l), xmm |
| maxsd, cvtdq2pd | SSE | MODRM, IGNORE_SIZE | none | m+xmm(q), xmm |
| movupd | SSE | D, MODRM | none | m+xmm(x), xmm |
| movlpd, movhpd | SSE | D, MODRM, IGNORE_SIZE | none | m(q), xmm |
| psrlq, psllq | SSE | MODRM | none | m+xmm(x), xmm |
|  | SSE | MODRM | none | i8, xmm |
| pextrw | SSE | MODRM, IGNORE_SIZE, NO_REX_W | none | i8, xmm, r(lq) |
|  | SSE4_1 | MODRM, IGNORE_SIZE | none | i8, xmm, m(w) |
| movmskps, pmovmskb | SSE | MODRM, IGNORE_SIZE, NO_REX_W | none | xmm, r(lq) |
| mfence, lfence | SSE | - | none | none |
| prefetcht0, clflush | SSE | MODRM, IGNORE_SIZE | none | m(b) |
| haddps, movshdup | SSE3 | MODRM | none | m+xmm(x), xmm |
| fisttp | SSE3 | MODRM, FLOAT_MF | ls | m(wl) |
|  | SSE3 | MODRM, NO_REX_W | q | m(q) |
| pshufb, pabsd | SSSE3 | MODRM | none | m+xmm(x), xmm |
| palignr | SSSE3 | MODRM | none | i8, m+xmm(x), xmm |
| blendvps, pblendvb | SSE4_1 | MODRM | none | xmm0, m+xmm(x), xmm |
|  | SSE4_1 | MODRM | none | m+xmm(x), xmm |
| pmovzxbw | SSE4_1 | MODRM, IGNORE_SIZE | none | m+xmm(q), xmm |
| pmovsxbq | SSE4_1 | MODRM, IGNORE_SIZE | none | m+xmm(w), xmm |
| roundsd | SSE4_1 | MODRM, IGNORE_SIZE | none | i8, m+xmm(q), xmm |
| pextrb | SSE4_1 | MODRM, IGNORE_SIZE, NO_REX_W | none | i8, xmm, r+regmem(lq) |
|  | SSE4_1 | MODRM, IGNORE_SIZE | none | i8, xmm, m(b) |
| pinsrq | SSE4_1 64 | MODRM, IGNORE_SIZE, SIZE64 | none | i8, rm(q), xmm |
| pcmpistri, pcmpestrm | SSE4_2 | MODRM | none | i8, m+xmm(x), xmm |
| crc32 | SSE4_2 | W, MODRM | bwlq | rm(bwlq), r(lq) |
| popcnt | POPCNT | MODRM | wlq | rm(wlq), r(wlq) |
| xadd, cmpxchg | 486 | W, MODRM | bwlq | r(bwlq), rm(bwlq) |
| cmpxchg8b | 686 | MODRM, IGNORE_SIZE, NO_REX_W | none | m(q) |
| cmpxchg16b | CX16 64 | MODRM, IGNORE_SIZE, SIZE64 | none | m(x) |
| rdtsc, cpuid, endbr64, endbr32 | 686 | - | none | none |
| rdtscp | RDTSCP | - | none | none |
| pause | any | - | none | none |
| lock, notrack | any | IS_PREFIX | none | none |
| incsspd | CET | MODRM, IGNORE_SIZE | none | r(l) |
| lzcnt | LZCNT | MODRM | wlq | rm(wlq), r(wlq) |
| tzcnt | BMI | MODRM | wlq | rm(wlq), r(wlq) |
| movbe | MOVBE | MODRM | wlq | m(wlq), r(wlq) |
|  | MOVBE | MODRM | wlq | r(wlq), m(wlq) |
| wrssq | CET 64 | MODRM, IGNORE_SIZE, SIZE64 | none | r(q), m(q) |
)";

// Strips blanks only; a blank-only cell becomes empty, which is how an empty name cell in the
// family table is recognised.
std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(' ');
    size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Splits at every separator and trims each piece; two separators in a row give an empty piece,
// while a trailing separator adds none, since getline stops at the end of input.
std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    std::string piece;
    std::istringstream in(s);
    while (std::getline(in, piece, sep))
        out.push_back(trim(piece));
    return out;
}

// Maps each size letter to its OT_ size bit and ORs them, so "lf" gives OT_DWORD | OT_FWORD; an
// unknown letter makes at throw, which the test reports as a failure.
uint64_t size_bits(const std::string &letters) {
    const std::map<char, uint64_t> bits = {{'b', OT_BYTE},  {'w', OT_WORD},  {'l', OT_DWORD},  {'f', OT_FWORD},
                                           {'q', OT_QWORD}, {'t', OT_TBYTE}, {'x', OT_XMMWORD}};
    uint64_t result = 0;
    for (char c : letters)
        result |= bits.at(c);
    return result;
}

// Builds the expected operand_types entry from a cell such as "r+regmem(wlq)": a trailing
// parenthesised size list is converted by size_bits, then each '+'-separated word is looked up and
// ORed in.
uint64_t operand_bits(std::string text) {
    const std::map<std::string, uint64_t> words = {
        {"r", OT_REG},          {"rm", OT_REG | OT_DISP_ANY | OT_BASE_INDEX}, {"m", OT_DISP_ANY | OT_BASE_INDEX},
        {"acc", OT_ACC},        {"dx", OT_PORT_DX},       {"cl", OT_SHIFT_COUNT}, {"sreg2", OT_SREG2},
        {"sreg3", OT_SREG3},    {"cr", OT_CONTROL},       {"dr", OT_DEBUG},       {"tr", OT_TEST},
        {"st", OT_FLOAT_ACC},   {"st(i)", OT_FLOAT_REG},  {"xmm", OT_REG_XMM},    {"xmm0", OT_REG_XMM0},    {"regmem", OT_REG_MEM},
        {"i8", OT_IMM8},        {"i8s", OT_IMM8S},        {"i16", OT_IMM16},      {"i32", OT_IMM32},
        {"i32s", OT_IMM32S},    {"i64", OT_IMM64},        {"d8", OT_DISP8},       {"d16", OT_DISP16},
        {"d32", OT_DISP32},     {"d32s", OT_DISP32S},     {"d64", OT_DISP64},     {"*", OT_JUMP_ABSOLUTE}};
    uint64_t bits = 0;
    // "st(i)" also ends in ')' but its parentheses belong to the word, so it is kept whole and
    // maps to OT_FLOAT_REG alone; "*+rm(wl)" by contrast gives OT_JUMP_ABSOLUTE | OT_REG |
    // OT_DISP_ANY | OT_BASE_INDEX | OT_WORD | OT_DWORD.
    if (text.back() == ')' && !text.ends_with("st(i)")) {
        size_t open = text.rfind('(');
        // The length drops both parentheses: for "rm(bwlq)" open is 2 and 8 - 2 - 2 = 4 letters,
        // "bwlq".
        bits |= size_bits(text.substr(open + 1, text.size() - open - 2));
        text = text.substr(0, open);
    }
    // A word with no size list, such as "m" or "i8", adds no size bits; an unknown word makes at
    // throw.
    for (const std::string &word : split(text, '+'))
        bits |= words.at(word);
    return bits;
}

// Translates the CPU cell: names separated by blanks are ORed, so "386 NO64" gives CPU_386 |
// CPU_NO64 and "8087 287 387" three bits, while "64" and "NO64" are distinct names.
uint32_t cpu_bits(const std::string &text) {
    const std::map<std::string, uint32_t> names = {
        {"186", CPU_186},   {"286", CPU_286},   {"386", CPU_386},   {"486", CPU_486},   {"686", CPU_686},
        {"8087", CPU_8087}, {"287", CPU_287},   {"387", CPU_387},   {"687", CPU_687},   {"CMOV", CPU_CMOV},
        {"FXSR", CPU_FXSR}, {"SSE", CPU_SSE},   {"SYSCALL", CPU_SYSCALL}, {"NO64", CPU_NO64}, {"64", CPU_64},
        {"SSE3", CPU_SSE3}, {"SSSE3", CPU_SSSE3}, {"SSE4_1", CPU_SSE4_1}, {"SSE4_2", CPU_SSE4_2},
        {"POPCNT", CPU_POPCNT}, {"CX16", CPU_CX16}, {"RDTSCP", CPU_RDTSCP}, {"CET", CPU_CET},
        {"LZCNT", CPU_LZCNT}, {"BMI", CPU_BMI}, {"MOVBE", CPU_MOVBE}};
    uint32_t bits = 0;
    // "any" means no CPU requirement and stands for zero flags.
    if (text == "any")
        return 0;
    for (const std::string &name : split(text, ' '))
        bits |= names.at(name);
    return bits;
}

// Translates the modifier cell: comma-separated names, trimmed by split, are ORed into the
// modifier bits.
uint32_t modifier_bits(const std::string &text) {
    const std::map<std::string, uint32_t> names = {
        {"W", OM_W}, {"D", OM_D}, {"MODRM", OM_MODRM}, {"SHORT_FORM", OM_SHORT_FORM},
        {"SEG_SHORT_FORM", OM_SEG_SHORT_FORM}, {"REG_DUPLICATE", OM_REG_DUPLICATE}, {"JUMP", OM_JUMP},
        {"JUMP_DWORD", OM_JUMP_DWORD}, {"JUMP_INTERSEGMENT", OM_JUMP_INTERSEGMENT}, {"JUMP_BYTE", OM_JUMP_BYTE},
        {"FLOAT_R", OM_FLOAT_R}, {"FLOAT_MF", OM_FLOAT_MF}, {"FWAIT", OM_FWAIT}, {"IGNORE_SIZE", OM_IGNORE_SIZE},
        {"DEFAULT_SIZE", OM_DEFAULT_SIZE}, {"SIZE16", OM_SIZE16}, {"SIZE32", OM_SIZE32}, {"SIZE64", OM_SIZE64},
        {"IS_PREFIX", OM_IS_PREFIX}, {"IS_STRING", OM_IS_STRING}, {"NO_REX_W", OM_NO_REX_W},
        {"IMM_EXT", OM_IMM_EXT}, {"TO_L", OM_TO_L}, {"TO_Q", OM_TO_Q}};
    uint32_t bits = 0;
    // "-" means no modifiers at all.
    if (text == "-")
        return 0;
    for (const std::string &name : split(text, ','))
        bits |= names.at(name);
    return bits;
}

// The suffix cell lists the allowed suffixes while the template stores the forbidden ones:
// starting from all six, each allowed letter clears its bit, so "bwl" leaves OM_NO_S, OM_NO_Q and
// OM_NO_X and "none" leaves all six.
uint32_t forbidden_suffixes(const std::string &allowed) {
    uint32_t bits = OM_NO_B | OM_NO_W | OM_NO_L | OM_NO_S | OM_NO_Q | OM_NO_X;
    const std::map<char, uint32_t> letters = {{'b', OM_NO_B}, {'w', OM_NO_W}, {'l', OM_NO_L},
                                              {'s', OM_NO_S}, {'q', OM_NO_Q}, {'X', OM_NO_X}};
    // "none" is a word, not letters, so it must be caught before the loop; upper-case X is a
    // suffix letter of its own.
    if (allowed != "none")
        for (char c : allowed)
            bits &= ~letters.at(c);
    return bits;
}

// Index of the first template of each mnemonic.
std::map<std::string, size_t> first_rows() {
    // Maps each mnemonic to its first row, the base for the family test's form counters.
    std::map<std::string, size_t> first;
    for (size_t i = 0; i < i386_template_rows.size(); i++)
        first.emplace(i386_template_rows[i].name, i);
    return first;
}

// Each ';' group is a mnemonic followed by its comma-separated opcodes, one per template in table
// order; a group like "fld d9c0, d9/0, db/5" expands to "fld d9c0", "fld d9/0" and "fld db/5".
TEST(tarvo_i386_tables, templates_follow_the_opcode_list_in_order) {
    std::string list = opcode_list;
    // Newlines become blanks so groups broken across lines, such as "maxps" and "f5f", rejoin
    // before splitting.
    for (char &c : list)
        if (c == '\n')
            c = ' ';
    std::vector<std::string> expected;
    for (const std::string &group : split(list, ';')) {
        std::string text = trim(group);
        // The first blank ends the name; everything after it is the opcode list.
        size_t blank = text.find(' ');
        std::string name = text.substr(0, blank);
        for (const std::string &opcode : split(text.substr(blank + 1), ','))
            expected.push_back(name + " " + opcode);
    }
    std::vector<std::string> actual;
    for (const instruction_template &t : i386_template_rows) {
        std::ostringstream row;
        // The opcode is printed in lowercase hex with no prefix or leading zeros, the spelling the
        // list uses; std::hex stays set for the extension as well.
        row << t.name << " " << std::hex << t.base_opcode;
        // "/n" is added only when the template has an extension, so a list entry without "/"
        // requires EXTENSION_NONE.
        if (t.extension_opcode != EXTENSION_NONE)
            row << "/" << t.extension_opcode;
        actual.push_back(row.str());
    }
    // Comparing the whole vectors checks names, opcodes, order and count in one step, and gtest
    // prints the differences.
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(i386_template_rows.size(), 906u);
    // i386_templates holds one more entry after the 906 rows, and its name must be empty.
    EXPECT_STREQ(i386_templates[906].name, "");
}

// The family test reaches a mnemonic's later forms as first row plus an offset, which is valid
// only while its rows are contiguous.
TEST(tarvo_i386_tables, each_mnemonic_is_one_run_of_rows) {
    std::set<std::string> seen;
    std::string previous;
    for (const instruction_template &t : i386_template_rows) {
        // A new run starts wherever the name changes; inserting into seen fails when that name
        // already had a run.
        if (t.name != previous) {
            EXPECT_TRUE(seen.insert(t.name).second) << t.name << " appears in two runs";
        }
        previous = t.name;
    }
    // 682 distinct mnemonics share the 906 templates.
    EXPECT_EQ(seen.size(), 682u);
}

// Reads family_table row by row and checks each named template's CPU flags, modifiers with
// forbidden suffixes, and operand types against the cells.
TEST(tarvo_i386_tables, family_forms_match_their_description) {
    std::map<std::string, size_t> first = first_rows();
    std::vector<std::string> names;
    // Counts the rows already checked per mnemonic, so the k-th family row naming it is compared
    // with template first + k; a family therefore describes forms from the first one on, in table
    // order, and may stop before the last.
    std::map<std::string, size_t> next_form; // form index per mnemonic
    size_t checked = 0;
    for (const std::string &line : split(family_table, '\n')) {
        if (line.empty())
            continue;
        // Drops the outer '|' at each end before splitting, leaving five cells: names, CPU,
        // modifiers, suffixes, operands.
        std::vector<std::string> cells = split(line.substr(1, line.size() - 2), '|');
        ASSERT_EQ(cells.size(), 5u) << line;
        // An empty name cell continues the names of the row above, so a row starting "|  |"
        // applies to every mnemonic of the last named group.
        if (!cells[0].empty())
            names = split(cells[0], ',');
        for (const std::string &name : names) {
            // An unknown name stops the test before first[name] would insert a default index of
            // zero.
            ASSERT_TRUE(first.count(name)) << name;
            // For a group such as "add, sub, ..." each name advances its own counter, so on the
            // next row all eight mnemonics are compared with their own second form.
            const instruction_template &t = i386_template_rows[first[name] + next_form[name]++];
            SCOPED_TRACE(name + ": " + line);
            // Confirms the counter has not run past this mnemonic's rows into the next mnemonic's.
            EXPECT_EQ(t.name, name);
            EXPECT_EQ(t.cpu_flags, cpu_bits(cells[1]));
            // One field holds both the modifier bits and the forbidden suffixes, so the
            // expectation ORs the two.
            EXPECT_EQ(t.opcode_modifier, modifier_bits(cells[2]) | forbidden_suffixes(cells[3]));
            // "none" stands for no operands; otherwise the operands are comma-separated in AT&T
            // order.
            std::vector<std::string> operands = cells[4] == "none" ? std::vector<std::string>{}
                                                                    : split(cells[4], ',');
            // Asserted before indexing operand_types, so a wrong count stops this row's check
            // instead of comparing entries the template does not use.
            ASSERT_EQ(t.operand_count, operands.size());
            for (size_t i = 0; i < operands.size(); i++)
                EXPECT_EQ(t.operand_types[i], operand_bits(operands[i])) << operands[i];
            checked++;
        }
    }
    // More than 300 checked rows guards against a parse that silently checks nothing.
    EXPECT_GT(checked, 300u);
}

TEST(tarvo_i386_tables, registers_in_table_order) {
    ASSERT_EQ(i386_register_rows.size(), 136u);
    const char *const expected_names[] = {
        "al", "cl", "dl", "bl", "ah", "ch", "dh", "bh", "axl", "cxl", "dxl", "bxl", "spl", "bpl", "sil", "dil",
        "r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b", "ax", "cx", "dx", "bx", "sp", "bp", "si",
        "di", "r8w", "r9w", "r10w", "r11w", "r12w", "r13w", "r14w", "r15w", "eax", "ecx", "edx", "ebx", "esp",
        "ebp", "esi", "edi", "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d", "r15d", "rax", "rcx", "rdx",
        "rbx", "rsp", "rbp", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "es", "cs",
        "ss", "ds", "fs", "gs", "flat", "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7", "db0", "db1",
        "db2", "db3", "db4", "db5", "db6", "db7", "dr0", "dr1", "dr2", "dr3", "dr4", "dr5", "dr6", "dr7",
        "tr0", "tr1", "tr2", "tr3", "tr4", "tr5", "tr6", "tr7", "rip", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4",
        "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "st",
        "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"};
    // Compared position by position, so a reordering reports the first index that differs.
    for (size_t i = 0; i < 136; i++)
        EXPECT_STREQ(i386_register_rows[i].name, expected_names[i]) << i;
    // i386_registers holds one more entry after the 136 rows, and its name must be empty.
    EXPECT_STREQ(i386_registers[136].name, "");
}

TEST(tarvo_i386_tables, register_types_and_numbers) {
    std::map<std::string, const reg_entry *> by_name;
    // Pointers into the rows; a name listed twice would keep its last row.
    for (const reg_entry &r : i386_register_rows)
        by_name[r.name] = &r;
    // The expected type bits and register number for one register name.
    struct expectation {
        const char *name;
        uint64_t type;
        int32_t number;
    } const cases[] = {
        {"al", OT_REG | OT_BYTE | OT_ACC, 0},
        {"cl", OT_REG | OT_BYTE | OT_SHIFT_COUNT, 1},
        {"bh", OT_REG | OT_BYTE, 7},
        {"sil", OT_REG | OT_BYTE | OT_REG_REX64, 6},
        {"r12b", OT_REG | OT_BYTE | OT_REG_REX | OT_REG_REX64, 4},
        {"dx", OT_REG | OT_WORD | OT_PORT_DX, 2},
        {"sp", OT_REG | OT_WORD, 4},
        {"bp", OT_REG | OT_WORD | OT_BASE_INDEX, 5},
        {"r9w", OT_REG | OT_WORD | OT_REG_REX, 1},
        {"eax", OT_REG | OT_DWORD | OT_BASE_INDEX | OT_ACC, 0},
        {"esp", OT_REG | OT_DWORD, 4},
        {"r13d", OT_REG | OT_DWORD | OT_REG_REX | OT_BASE_INDEX, 5},
        {"rsp", OT_REG | OT_QWORD, 4},
        {"rax", OT_REG | OT_QWORD | OT_BASE_INDEX | OT_ACC, 0},
        {"r15", OT_REG | OT_QWORD | OT_REG_REX | OT_BASE_INDEX, 7},
        {"ds", OT_SREG2, 3},
        {"gs", OT_SREG3, 5},
        {"flat", OT_SREG2, -1},
        {"cr4", OT_CONTROL, 4},
        {"db6", OT_DEBUG, 6},
        {"dr6", OT_DEBUG, 6},
        {"tr3", OT_TEST, 3},
        {"rip", OT_REG_REX64, -1},
        {"xmm0", OT_REG_XMM | OT_REG_XMM0, 0},
        {"xmm7", OT_REG_XMM, 7},
        {"xmm12", OT_REG_XMM | OT_REG_REX, 4},
        {"st", OT_FLOAT_REG | OT_FLOAT_ACC, 0},
        {"st(5)", OT_FLOAT_REG, 5},
    };
    // The shown numbers for r12b, r9w, r13d, r15 and xmm12 are the index minus 8 (12 - 8 = 4),
    // alongside OT_REG_REX, while flat and rip have -1.
    for (const expectation &e : cases) {
        // Asserted first so the operator[] lookups below never insert a null entry.
        ASSERT_TRUE(by_name.count(e.name)) << e.name;
        EXPECT_EQ(by_name[e.name]->type, e.type) << e.name;
        EXPECT_EQ(by_name[e.name]->number, e.number) << e.name;
    }
    // The bad-register entry has the name "<bad>" and type 0, which shares no bit with any operand
    // type mask.
    EXPECT_STREQ(i386_bad_register.name, "<bad>");
    EXPECT_EQ(i386_bad_register.type, 0u);
}

TEST(tarvo_i386_tables, cpu_and_extension_tables) {
    // Prints each entry as name=flags with the flags in hex without prefix and a blank after every
    // entry, the last included; std::hex set for the first entry stays in effect for the rest.
    auto render = [](std::span<const cpu_arch_entry> table) {
        std::ostringstream out;
        for (const cpu_arch_entry &e : table)
            out << e.name << "=" << std::hex << e.flags << " ";
        return out.str();
    };
    // Whole strings are compared, so any change of order, name or flag value in the table fails
    // here.
    EXPECT_EQ(render(cpu_arch_table),
              "generic32=7 generic64=df2f i8086=0 i186=1 i286=3 i386=7 i486=10f i686=f2f x86-64-v2=7cff2f ");
    // sse4 prints the bits of sse4.1 and sse4.2 together: 80000 | 100000 = 180000.
    EXPECT_EQ(render(cpu_extension_table), "8087=40 287=80 387=100 687=300 cmov=400 fxsr=800 sse=1000 syscall=4000 "
                                           "sse3=2000 ssse3=40000 sse4.1=80000 sse4.2=100000 sse4=180000 "
                                           "popcnt=200000 cx16=400000 rdtscp=800000 shstk=1000000 lzcnt=2000000 bmi=4000000 "
                                           "movbe=8000000 ");
    // Negative entries print the bits they take away; no87 prints 3c0, which is 40 | 80 | 100 |
    // 200.
    EXPECT_EQ(render(cpu_negative_extension_table),
              "no87=3c0 no8087=40 no287=80 no387=100 no687=200 nocmov=400 nofxsr=800 nosse=1000 nosyscall=4000 "
              "nosse3=2000 nossse3=40000 nosse4.1=80000 nosse4.2=100000 nosse4=180000 nopopcnt=200000 "
              "nocx16=400000 nordtscp=800000 noshstk=1000000 nolzcnt=2000000 nobmi=4000000 nomovbe=8000000 ");
}

} // namespace
