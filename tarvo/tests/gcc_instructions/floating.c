/* Scalar floating point: arithmetic, comparisons and every conversion
   between the integer sizes and float and double. */
#include <math.h>

double d_arith(double a, double b, double c) { return a * b + c / (a - b); }
float f_arith(float a, float b, float c) { return a * b + c / (a - b); }
/* The smaller of a and b plus the larger, so the pair comes back summed: 2 and 5 give 7 in either
   order. */
double d_minmax(double a, double b) { return (a < b ? a : b) + (a > b ? a : b); }
float f_minmax(float a, float b) { return (a < b ? a : b) + (a > b ? a : b); }
/* fabs(a) - (-a) is |a| + a, so -3 gives 0 and 3 gives 6. */
double d_abs_neg(double a) { return fabs(a) - (-a); }
float f_abs_neg(float a) { return fabsf(a) - (-a); }
double d_sqrt(double a) { return sqrt(a); }
float f_sqrt(float a) { return sqrtf(a); }
/* Under the default round-to-nearest mode, 2.5 gives 2 + 3 + 2 + 2 = 9, since nearbyint rounds a
   tie to the even neighbour. */
double d_round(double a) { return floor(a) + ceil(a) + trunc(a) + nearbyint(a); }
float f_round(float a) { return floorf(a) + ceilf(a) + truncf(a) + rintf(a); }
/* Each test sets its own bit. a < b gives 1, equal operands give 2 + 4 = 6, and a > b gives 4. A
   NaN in a makes every ordered test false and a != a true, giving 8. */
int d_compare(double a, double b) { return (a < b) + 2 * (a == b) + 4 * (a >= b) + 8 * (a != a); }
int f_compare(float a, float b) { return (a < b) + 2 * (a == b) + 4 * (a >= b) + 8 * (a != a); }

double from_int(int i) { return i; }
double from_long(long l) { return l; }
double from_unsigned(unsigned u) { return u; }
double from_ulong(unsigned long u) { return u; }
double from_short(short s) { return s; }
double from_char(signed char c) { return c; }
float f_from_int(int i) { return i; }
float f_from_long(long l) { return l; }
float f_from_unsigned(unsigned u) { return u; }
float f_from_ulong(unsigned long u) { return u; }
/* Conversion truncates toward zero, so -2.7 becomes -2. */
int to_int(double d) { return d; }
long to_long(double d) { return d; }
unsigned to_unsigned(double d) { return d; }
unsigned long to_ulong(double d) { return d; }
int f_to_int(float f) { return f; }
long f_to_long(float f) { return f; }
unsigned long f_to_ulong(float f) { return f; }
short to_short(double d) { return d; }
/* lrint rounds in the current rounding mode instead of truncating: under the default mode 2.5
   gives 2 and 2.7 gives 3. */
long round_long(double d) { return lrint(d); }
int round_int(float f) { return lrintf(f); }
double widen(float f) { return f; }
float narrow(double d) { return d; }
/* The int is converted to long and the sum is taken in long; only that result is rounded to float. */
float from_mem(const int *p, const long *q) { return *p + *q; }
double load_int(const int *p) { return *p; }
/* y and i are both converted to long double before the multiply and the add. */
long double ld_mix(long double x, double y, int i) { return x * y + i; }

/* 1e100 lies beyond float's range, so this constant can only be a double. */
double constants(double x) { return x * 3.25 + 1e100 - 0.0; }
float f_constants(float x) { return x * 3.25f + 1e10f; }
/* Horner's rule with c[0] as the highest coefficient: c = {2, 3, 4} and x = 10 step r through 2,
   23 and 234. An n of zero or less returns 0. */
double poly(const double *c, int n, double x)
{
    double r = 0;
    for (int i = 0; i < n; i++)
        r = r * x + c[i];
    return r;
}
long ld_to_long(long double x) { return x; }
int ld_to_int(long double x) { return x; }
short ld_to_short(long double x) { return x; }
