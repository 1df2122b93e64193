/* Atomics, fences, hints and the system instructions of the x86-64
   baseline that gcc emits through builtins. */
#include <stdint.h>
#include <cpuid.h>
#include <x86intrin.h>

int fetch_add(int *p, int v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
long fetch_add64(long *p) { return __atomic_fetch_add(p, 1, __ATOMIC_RELAXED); }
short fetch_add16(short *p) { return __atomic_fetch_add(p, 3, __ATOMIC_SEQ_CST); }
char fetch_add8(char *p, char v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
void add_only(long *p, long v) { __atomic_add_fetch(p, v, __ATOMIC_SEQ_CST); }
void inc_only(int *p) { __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
/* The old values are discarded, so only the updates remain; q gets an and followed by an xor. */
void sub_and_or(long *p, int *q, char *r) { __atomic_fetch_sub(p, 9, 5); __atomic_fetch_and(q, 6, 5); __atomic_fetch_or(r, 1, 5); __atomic_fetch_xor(q, 2, 5); }
int fetch_or_old(int *p) { return __atomic_fetch_or(p, 4, __ATOMIC_SEQ_CST); }
long swap(long *p, long v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
char swap8(char *p, char v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
/* Returns 1 if the exchange happened and 0 if not. On failure the current value is written into
   the local old, which is then dropped. */
int cas(int *p, int old, int v) { return __atomic_compare_exchange_n(p, &old, v, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST); }
/* Unlike cas, this returns the value found at p, which equals old exactly when the swap took
   place. */
long cas64(long *p, long old, long v) { return __sync_val_compare_and_swap(p, old, v); }
short cas16(short *p, short old, short v) { return __sync_val_compare_and_swap(p, old, v); }
char cas8(char *p, char old, char v) { return __sync_val_compare_and_swap(p, old, v); }
#ifdef __x86_64__
unsigned __int128 cas128(unsigned __int128 *p, unsigned __int128 old, unsigned __int128 v) { return __sync_val_compare_and_swap(p, old, v); }
#endif
long long cas_ll(long long *p, long long old, long long v) { return __sync_val_compare_and_swap(p, old, v); }
/* The result is the bit itself, 32 when bit 5 was already set, not 1. */
int test_set(int *p) { return __atomic_fetch_or(p, 1 << 5, __ATOMIC_SEQ_CST) & (1 << 5); }
void store_seq(long *p, long v) { __atomic_store_n(p, v, __ATOMIC_SEQ_CST); }
void fences(void) { __atomic_thread_fence(__ATOMIC_SEQ_CST); __sync_synchronize(); _mm_mfence(); _mm_lfence(); _mm_sfence(); }
/* volatile forces *p to be reread on every pass; the loop ends once it reads zero. */
void spin(volatile int *p) { while (*p) _mm_pause(); }
uint64_t cycles(void) { return __rdtsc(); }
uint64_t cycles_p(unsigned *aux) { return __rdtscp(aux); }
/* Leaf 1's four result registers are combined by xor, so the value depends on all four. */
unsigned features(void) { unsigned a, b, c, d; __cpuid(1, a, b, c, d); return a ^ b ^ c ^ d; }
/* Leaf 7, subleaf 0; only ebx is returned. */
unsigned features7(void) { unsigned a, b, c, d; __cpuid_count(7, 0, a, b, c, d); return b; }
/* The optional arguments are read/write and locality; the addresses step by 64 bytes. */
void prefetch(const char *p) { __builtin_prefetch(p); __builtin_prefetch(p + 64, 1); __builtin_prefetch(p + 128, 0, 0); __builtin_prefetch(p + 192, 0, 1); __builtin_prefetch(p + 256, 0, 2); }
void trap(int x) { if (x) __builtin_trap(); }
/* _mm_stream_si128 and _mm_stream_pd need 16-byte aligned addresses, so p and d must be aligned. */
void stream(int *p, int v, __m128i x, double *d) { _mm_stream_si32(p, v); _mm_stream_si128((__m128i *)p, x); _mm_stream_pd(d, _mm_set1_pd(1)); }
void flush(void *p) { _mm_clflush(p); }
/* Returns the value read before the write, which ORs the given bits into it. */
unsigned csr(void) { unsigned x = _mm_getcsr(); _mm_setcsr(x | 0x8040); return x; }
#ifdef __x86_64__
/* The 64-bit target reads the full flags register, others the 32-bit one. */
unsigned long flags(void) { return __builtin_ia32_readeflags_u64(); }
#else
unsigned flags(void) { return __builtin_ia32_readeflags_u32(); }
#endif
/* Returns 1 if the byte was already set, 0 otherwise. */
int test_and_set(char *p) { return __atomic_test_and_set(p, __ATOMIC_SEQ_CST); }
/* Shifting the old value down by n and masking reduces the result to 0 or 1. */
int bit_test_and_set(long *p, int n) { return (__atomic_fetch_or(p, 1L << n, __ATOMIC_SEQ_CST) >> n) & 1; }
int bit_test_and_reset(unsigned *p) { return (__atomic_fetch_and(p, ~(1u << 3), __ATOMIC_SEQ_CST) >> 3) & 1; }
