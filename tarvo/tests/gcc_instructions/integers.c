/* Integer idioms: extension, division, bit operations, conditional moves
   and sets, 128-bit arithmetic, large constants, switches. */
#include <stdint.h>

/* Each narrower argument is sign-extended, and the cast of i makes the final addition 64-bit. */
long sign_extend(signed char c, short s, int i) { return c + s + (long)i; }
unsigned long zero_extend(uint8_t c, uint16_t s, uint32_t i) { return c + s + (unsigned long)i; }
/* Both operands promote to int before the multiply, c keeping its sign and s extended with zeros. */
int ext32(signed char c, uint16_t s) { return c * s; }
long divide(long a, long b) { return a / b + a % b; }
int divide32(int a, int b) { return a / b + a % b; }
unsigned long udivide(unsigned long a, unsigned long b) { return a / b; }
short divide16(short a, short b) { return a / b; }
int char_divide(signed char a, signed char b) { return a / b; }
uint32_t swap32(uint32_t x) { return __builtin_bswap32(x); }
uint64_t swap64(uint64_t x) { return __builtin_bswap64(x); }
uint16_t swap16(uint16_t x) { return __builtin_bswap16(x); }
uint32_t load_swapped(const uint32_t *p) { return __builtin_bswap32(*p); }
void store_swapped(uint64_t *p, uint64_t x) { *p = __builtin_bswap64(x); }
/* x = 10 (binary 1010) with n = 3 gives 1, and with n = 2 gives 0. */
int bit_test(unsigned long x, int n) { return (x >> n) & 1; }
int bit_test32(unsigned x, int n) { return (x & (1u << n)) != 0; }
unsigned long bit_set(unsigned long x, int n) { return x | (1ul << n); }
unsigned long bit_clear(unsigned long x, int n) { return x & ~(1ul << n); }
unsigned long bit_flip(unsigned long x, int n) { return x ^ (1ul << n); }
int popcount(unsigned x) { return __builtin_popcount(x); }
int popcount64(unsigned long x) { return __builtin_popcountl(x); }
int leading(unsigned long x) { return __builtin_clzl(x); }
int trailing(unsigned x) { return __builtin_ctz(x); }
int leading32(unsigned x) { return __builtin_clz(x); }
int trailing64(unsigned long x) { return __builtin_ctzl(x); }
int ffs_(int x) { return __builtin_ffs(x); }
/* Bits shifted out at the top come back in at the bottom: with n = 8, 0x12345678 becomes
   0x34567812. */
unsigned rotate(unsigned x, int n) { return (x << n) | (x >> (32 - n)); }
unsigned long long rotate64(unsigned long long x) { return (x << 13) | (x >> 51); }
long cmov(long a, long b, long c) { return a < b ? c : a; }
int cmov32(int a, int b, int c) { return a == b ? c : a + 1; }
unsigned cmovu(unsigned a, unsigned b) { return a > b ? a : b; }
short cmov16(short a, short b) { return a < b ? a : b; }
/* The signed and unsigned orders can disagree. a = -1, b = 1 gives 1. a = 1, b = -1 gives 4 + 8 =
   12, because -1 as unsigned is the largest value. */
int setcc(int a, int b) { return (a < b) + (a == b) * 2 + (a > b) * 4 + ((unsigned)a < (unsigned)b) * 8; }
int setcc64(long a, long b) { return (a <= b) | ((unsigned long)a >= (unsigned long)b) << 1; }
/* Both constants need more than 32 bits. */
long long big_constant(long long x) { return x * 0x123456789 + 0x7fffffffffff; }
unsigned long long mask(unsigned long long x) { return x & 0xffffffff00ff00ff; }
#ifdef __x86_64__
__int128 mul128(__int128 a, __int128 b) { return a * b; }
unsigned __int128 add128(unsigned __int128 a, unsigned __int128 b) { return a + b - (a >> 3); }
__int128 shl128(__int128 a, int n) { return a << n; }
/* Keeps the upper half of the 128-bit product: a = b = 2^32 gives 2^64, so the result is 1. */
unsigned long mulhi(unsigned long a, unsigned long b) { return (unsigned long)(((unsigned __int128)a * b) >> 64); }
#endif
/* Equal to a * 1003. */
long imul3(long a) { return a * 1000 + a * 3; }
/* A non-negative a becomes ~a, which is -a - 1: 5 gives -6, while -5 gives 5. */
int negabs(int a) { return a < 0 ? -a : ~a; }
/* The eight cases cover 0 to 7 without gaps. Every other value, negative ones included, reaches
   the return of -1. */
int sw(int x)
{
    switch (x) {
    case 0: return 11; case 1: return 22; case 2: return 35; case 3: return 47;
    case 4: return 59; case 5: return 61; case 6: return 73; case 7: return 89;
    }
    return -1;
}
/* Computed in int and truncated on return: p = {1, 0, 2} gives -1, which comes back as 255. */
unsigned char bytes(unsigned char *p) { return p[0] + (p[1] << 1) - p[2]; }
/* Returns 1 if either the sum or the product overflows int. Both builtins store their wrapped
   result through r. */
int overflow(int a, int b, int *r) { return __builtin_add_overflow(a, b, r) | __builtin_mul_overflow(a, b, r); }
long lea_forms(long a, long b) { return a + b * 8 + 12; }
/* v is truncated to the width of each store. The second element of each array gets a constant
   sized for its type: 300 needs more than a byte and 70000 more than a short. */
void store_sizes(char *c, short *s, int *i, long *l, long v) { *c = v; *s = v; *i = v; *l = v; c[1] = 7; s[1] = 300; i[1] = 70000; l[1] = -2; }
