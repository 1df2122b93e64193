/* Loops the vectoriser turns into packed SSE at -O3. */
#include <stdint.h>

/* restrict promises that a and b do not overlap, so several elements can be handled at once
   without an aliasing check; the same holds for the other restrict loops. */
void add_i32(int *restrict a, const int *restrict b, int n) { for (int i = 0; i < n; i++) a[i] += b[i]; }
void mul_i32(int *restrict a, const int *restrict b, int n) { for (int i = 0; i < n; i++) a[i] *= b[i]; }
void mul_i16(short *restrict a, const short *restrict b, int n) { for (int i = 0; i < n; i++) a[i] *= b[i]; }
void mul_i64(long *restrict a, const long *restrict b, int n) { for (int i = 0; i < n; i++) a[i] *= b[i]; }
void sub_u8(uint8_t *restrict a, const uint8_t *restrict b, int n) { for (int i = 0; i < n; i++) a[i] -= b[i]; }
/* The sum is taken in int, so 255 + 255 + 1 = 511 does not wrap and shifts down to 255. The + 1
   rounds halves up: 1 and 2 give 2. */
void avg_u8(uint8_t *restrict a, const uint8_t *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = (a[i] + b[i] + 1) >> 1; }
/* Clamps at 255: 200 + 100 gives 255 instead of wrapping to 44. */
void sat_u8(uint8_t *restrict a, const uint8_t *restrict b, int n) { for (int i = 0; i < n; i++) { int s = a[i] + b[i]; a[i] = s > 255 ? 255 : s; } }
void min_i32(int *restrict a, const int *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = a[i] < b[i] ? a[i] : b[i]; }
void max_u32(unsigned *restrict a, const unsigned *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = a[i] > b[i] ? a[i] : b[i]; }
void max_i8(int8_t *restrict a, const int8_t *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = a[i] > b[i] ? a[i] : b[i]; }
void min_u16(uint16_t *restrict a, const uint16_t *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = a[i] < b[i] ? a[i] : b[i]; }
/* a is signed, so its shift copies the sign bit; b is unsigned and shifts in zeros; c shifts left. */
void shifts(int *restrict a, unsigned *restrict b, long *restrict c, int n) { for (int i = 0; i < n; i++) { a[i] >>= 3; b[i] >>= 5; c[i] <<= 7; } }
void abs_i32(int *restrict a, int n) { for (int i = 0; i < n; i++) a[i] = a[i] < 0 ? -a[i] : a[i]; }
/* Where b[i] exceeds 7, a[i] is kept; otherwise 3 is stored. */
void select_i32(int *restrict a, const int *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = b[i] > 7 ? a[i] : 3; }
void logic_i64(long *restrict a, const long *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = (a[i] & ~b[i]) ^ (a[i] | 5); }
/* No restrict is needed, since the only array is read. */
int sum_i32(const int *a, int n) { int s = 0; for (int i = 0; i < n; i++) s += a[i]; return s; }
long sum_i64(const long *a, int n) { long s = 0; for (int i = 0; i < n; i++) s += a[i]; return s; }
/* Starts from a[0], so a needs at least one element and the loop begins at index 1. */
int max_reduce(const int *a, int n) { int m = a[0]; for (int i = 1; i < n; i++) m = a[i] > m ? a[i] : m; return m; }
/* Float addition is not associative: the loop defines the sum in index order, and regrouping it
   would change the rounding. */
float sum_f32(const float *a, int n) { float s = 0; for (int i = 0; i < n; i++) s += a[i]; return s; }
/* Same ordering rule as sum_f32; each product is rounded before it is added. */
float dot_f32(const float *restrict a, const float *restrict b, int n) { float s = 0; for (int i = 0; i < n; i++) s += a[i] * b[i]; return s; }
void axpy_f64(double *restrict y, const double *restrict x, double a, int n) { for (int i = 0; i < n; i++) y[i] += a * x[i]; }
void div_f32(float *restrict a, const float *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = a[i] / b[i]; }
void sqrt_f64(double *restrict a, int n) { for (int i = 0; i < n; i++) a[i] = __builtin_sqrt(a[i]); }
/* Keeps a[i] if it is below b[i], else stores the larger of b[i] and 2: a = 1, b = 5 gives 1; a =
   6, b = 1 gives 2. */
void minmax_f32(float *restrict a, const float *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = a[i] < b[i] ? a[i] : b[i] > 2 ? b[i] : 2; }
void int_to_float(float *restrict a, const int *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = b[i]; }
/* Conversion truncates toward zero: -2.7 becomes -2. */
void float_to_int(int *restrict a, const float *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = b[i]; }
void int_to_double(double *restrict a, const int *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = b[i]; }
/* Truncation toward zero, as in float_to_int. */
void double_to_int(int *restrict a, const double *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = b[i]; }
void float_to_double(double *restrict a, const float *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = b[i]; }
void double_to_float(float *restrict a, const double *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = b[i]; }
void widen_u8(int *restrict a, const uint8_t *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = b[i]; }
void widen_i16(long *restrict a, const short *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = b[i]; }
/* gcc keeps the low 16 bits: 70000 becomes 4464. */
void narrow_i32(short *restrict a, const int *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = b[i]; }
/* Each comparison stores 1 or 0 as a long; a NaN in either operand gives 0. */
void compare_f64(long *restrict a, const double *restrict b, const double *restrict c, int n) { for (int i = 0; i < n; i++) a[i] = b[i] < c[i]; }
/* b is read from its end, so a[0] = b[n - 1]. */
void reverse_i32(int *restrict a, const int *restrict b, int n) { for (int i = 0; i < n; i++) a[i] = b[n - 1 - i]; }
/* a holds 2n floats, with the re and im values alternating. */
void interleave(float *restrict a, const float *restrict re, const float *restrict im, int n) { for (int i = 0; i < n; i++) { a[2 * i] = re[i]; a[2 * i + 1] = im[i]; } }
/* Every byte of each element is 0x01. */
void fill(long long *a, int n) { for (int i = 0; i < n; i++) a[i] = 0x0101010101010101; }
/* Each comparison adds 0 or 1, so k counts the bytes equal to c. */
int count_eq(const uint8_t *a, int n, uint8_t c) { int k = 0; for (int i = 0; i < n; i++) k += a[i] == c; return k; }
