/* SSE3, SSSE3, SSE4.1, SSE4.2 and POPCNT through intrinsics, compiled
   for -march=x86-64-v2. */
#include <stdint.h>
#include <nmmintrin.h>
#include <pmmintrin.h>
#include <tmmintrin.h>
#include <smmintrin.h>

/* Each step's CRC feeds the next, so b, w and d are folded in that order, starting from c. */
uint32_t crc(uint32_t c, uint8_t b, uint16_t w, uint32_t d) { return _mm_crc32_u32(_mm_crc32_u16(_mm_crc32_u8(c, b), w), d); }
#ifdef __x86_64__
uint64_t crc64(uint64_t c, uint64_t q) { return _mm_crc32_u64(c, q); }
#endif
/* Equal-ordered mode gives the index in b where the string a begins, each string ending at its
   first zero element; 16 means no match. */
int str_index(__m128i a, __m128i b) { return _mm_cmpistri(a, b, _SIDD_CMP_EQUAL_ORDERED); }
/* The lengths are given explicitly. Ranges mode treats a as pairs of bounds and finds the first
   element of b inside any pair. */
int str_index_e(__m128i a, int la, __m128i b, int lb) { return _mm_cmpestri(a, la, b, lb, _SIDD_CMP_RANGES); }
__m128i str_mask(__m128i a, __m128i b) { return _mm_cmpistrm(a, b, _SIDD_BIT_MASK); }
__m128i str_mask_e(__m128i a, int la, __m128i b, int lb) { return _mm_cmpestrm(a, la, b, lb, _SIDD_UNIT_MASK); }
/* Adds the zero-flag and carry-flag results, so the value is 0, 1 or 2. */
int str_flags(__m128i a, __m128i b) { return _mm_cmpistrz(a, b, 0) + _mm_cmpistrc(a, b, 0); }
/* Signed 64-bit comparison per lane: all ones where a is greater. */
__m128i gt64(__m128i a, __m128i b) { return _mm_cmpgt_epi64(a, b); }
__m128 sse3(__m128 a, __m128 b) { return _mm_add_ps(_mm_hadd_ps(a, b), _mm_addsub_ps(_mm_movehdup_ps(a), _mm_moveldup_ps(b))); }
__m128d sse3d(__m128d a, __m128d b, const double *p) { return _mm_hsub_pd(_mm_addsub_pd(a, b), _mm_loaddup_pd(p)); }
__m128i lddqu(const __m128i *p) { return _mm_lddqu_si128(p); }
/* alignr with 5 takes the 16 bytes starting at byte 5 of b, with a concatenated above b. */
__m128i ssse3(__m128i a, __m128i b) { return _mm_add_epi8(_mm_shuffle_epi8(a, b), _mm_abs_epi8(_mm_alignr_epi8(a, b, 5))); }
__m128i ssse3b(__m128i a, __m128i b) { return _mm_hadd_epi16(_mm_maddubs_epi16(a, b), _mm_mulhrs_epi16(_mm_sign_epi32(a, b), _mm_abs_epi32(b))); }
__m128i ssse3c(__m128i a, __m128i b) { return _mm_hsub_epi32(_mm_hadds_epi16(a, b), _mm_abs_epi16(_mm_sign_epi8(a, b))); }
/* The immediate 5 takes lanes 0 and 2 from b. blendv then takes b's lane wherever the sign bit of
   m's lane is set. */
__m128 blend(__m128 a, __m128 b, __m128 m) { return _mm_blendv_ps(_mm_blend_ps(a, b, 5), b, m); }
__m128d blendd(__m128d a, __m128d b, __m128d m) { return _mm_blendv_pd(_mm_blend_pd(a, b, 1), b, m); }
/* 0x33 takes words 0, 1, 4 and 5 from b. */
__m128i blendi(__m128i a, __m128i b, __m128i m) { return _mm_blendv_epi8(_mm_blend_epi16(a, b, 0x33), b, m); }
/* Mask 0xff multiplies all four lanes and broadcasts the sum to every lane. insert_ps with 0x10
   copies b's lane 0 into a's lane 1. */
__m128 dp(__m128 a, __m128 b) { return _mm_add_ps(_mm_dp_ps(a, b, 0xff), _mm_insert_ps(a, b, 0x10)); }
/* 0x31 multiplies both lanes and puts the sum only in lane 0, leaving lane 1 zero. */
__m128d dpd(__m128d a, __m128d b) { return _mm_dp_pd(a, b, 0x31); }
/* _mm_extract_ps returns lane 1's bit pattern as an int, not its value converted to int. */
int extract(__m128i a, float *f, __m128 b) { *f = _mm_cvtss_f32(b); return _mm_extract_epi8(a, 3) + _mm_extract_epi32(a, 2) + _mm_extract_epi16(a, 1) + _mm_extract_ps(b, 1); }
#ifdef __x86_64__
long extract64(__m128i a) { return _mm_extract_epi64(a, 1); }
__m128i insert(__m128i a, int x, long y, char c) { return _mm_insert_epi64(_mm_insert_epi32(_mm_insert_epi8(a, c, 4), x, 1), y, 1); }
void extract_mem(__m128i a, char *c, int *i, short *s, long *l) { *c = _mm_extract_epi8(a, 5); *i = _mm_extract_epi32(a, 3); *s = _mm_extract_epi16(a, 2); *l = _mm_extract_epi64(a, 0); }
__m128i insert_mem(__m128i a, const char *c, const int *i, const long *l) { return _mm_insert_epi8(_mm_insert_epi32(_mm_insert_epi64(a, *l, 0), *i, 2), *c, 9); }
#endif
/* _mm_loadu_si128 accepts any alignment of p. */
__m128i widen(__m128i a, const void *p) { return _mm_add_epi32(_mm_add_epi32(_mm_cvtepi8_epi32(a), _mm_cvtepu16_epi32(a)), _mm_add_epi64(_mm_cvtepi32_epi64(_mm_loadu_si128(p)), _mm_cvtepu8_epi64(a))); }
__m128i widen2(__m128i a) { return _mm_add_epi16(_mm_cvtepi8_epi16(a), _mm_cvtepu8_epi16(a)) ; }
__m128i widen3(__m128i a) { return _mm_add_epi64(_mm_add_epi64(_mm_cvtepi16_epi64(a), _mm_cvtepu16_epi64(a)), _mm_add_epi64(_mm_cvtepu32_epi64(a), _mm_cvtepi8_epi64(a))); }
__m128i widen4(__m128i a) { return _mm_add_epi32(_mm_cvtepi16_epi32(a), _mm_cvtepu8_epi32(a)); }
/* testz, testc and testnzc are weighted 1, 2 and 4, so the result ranges from 0 to 7. */
int ptest(__m128i a, __m128i b) { return _mm_testz_si128(a, b) + _mm_testc_si128(a, b) * 2 + _mm_testnzc_si128(a, b) * 4; }
/* Rounding mode 1 rounds down and 2 rounds up. round_ss rounds b's lane 0 and takes the other
   lanes from a. */
__m128 round_ps(__m128 a, __m128 b) { return _mm_add_ps(_mm_round_ps(a, 1), _mm_round_ss(a, b, 2)); }
/* _mm_ceil_sd likewise rounds b's low lane up and keeps a's high lane. */
__m128d round_pd(__m128d a, __m128d b) { return _mm_add_pd(_mm_floor_pd(a), _mm_ceil_sd(a, b)); }
__m128i minmax(__m128i a, __m128i b) { return _mm_add_epi8(_mm_max_epi8(a, b), _mm_min_epu16(_mm_max_epu32(a, b), _mm_min_epi32(a, b))); }
__m128i minmax2(__m128i a, __m128i b) { return _mm_add_epi8(_mm_min_epi8(a, b), _mm_max_epu16(_mm_min_epu32(a, b), _mm_max_epi32(a, b))); }
/* mullo keeps the low 32 bits of each lane's product. mul_epi32 gives full signed 64-bit products
   of lanes 0 and 2. */
__m128i mul(__m128i a, __m128i b) { return _mm_add_epi64(_mm_mullo_epi32(a, b), _mm_mul_epi32(a, b)); }
/* Signed 32-bit values saturate to unsigned 16 bits: -5 becomes 0 and 70000 becomes 65535. */
__m128i pack(__m128i a, __m128i b) { return _mm_packus_epi32(a, b); }
__m128i eq64(__m128i a, __m128i b) { return _mm_cmpeq_epi64(a, b); }
/* minpos puts the smallest unsigned word in word 0 and its index in word 1, and zeroes the rest. */
__m128i minpos(__m128i a, __m128i b) { return _mm_add_epi8(_mm_minpos_epu16(a), _mm_mpsadbw_epu8(a, b, 5)); }
/* p must be 16-byte aligned. */
__m128i stream_load(__m128i *p) { return _mm_stream_load_si128(p); }
#ifdef __x86_64__
int pop(unsigned x, unsigned long y) { return _mm_popcnt_u32(x) + _mm_popcnt_u64(y); }
#endif
/* x is promoted to unsigned int before counting, so the count is at most 16. */
int pop16(unsigned short x) { return __builtin_popcount(x); }
