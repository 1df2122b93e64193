/* Integer and floating point: 32- and 64-bit arithmetic (64-bit division
   calls the compiler's helpers), wrapping, shifts, conversions, x87 and
   libm. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>

/* Being volatile, seed must be read at run time, so the loops below cannot be folded into
   constants. */
static volatile int32_t seed = 12345;

/* Steps a linear congruential generator modulo 2^32 through unsigned wrap-around and returns the
   top 24 bits, so results lie in 0..0xFFFFFF. */
static uint32_t next_random(uint32_t *state) {
    *state = *state * 1103515245u + 12345u;
    return *state >> 8;
}

int main(void) {
    uint32_t state = (uint32_t)seed;
    int64_t sum64 = 0;
    uint64_t product = 1;
    for (int i = 0; i < 200; i++) {
        /* Subtracting 0x400000 puts a in -0x400000..0xBFFFFF, so some dividends and shifted values
           are negative. */
        int32_t a = (int32_t)next_random(&state) - 0x400000;
        /* b lies in 1..1000 and is never zero, so the divisions and remainders below are defined. */
        int32_t b = (int32_t)(next_random(&state) % 1000) + 1;
        sum64 += (int64_t)a * b;
        product = product * 6364136223846793005ull + (uint64_t)a;
        if (i % 40 == 0)
            printf("%d / %d = %d rem %d, %d >> 3 = %d, (unsigned)%d >> 3 = %u\n", a, b, a / b, a % b, a, a >> 3,
                   a, (unsigned)a >> 3);
    }
    printf("sum64 %lld product %llu\n", (long long)sum64, (unsigned long long)product);
    printf("64-bit: %lld %lld %llu %llu\n", (long long)(sum64 / 97), (long long)(sum64 % 97),
           (unsigned long long)(product / 12345), (unsigned long long)(product % 12345));
    int32_t big = INT32_MAX;
    /* Both wrap in unsigned arithmetic: 0x7FFFFFFF + 1 prints 2147483648, and 0x7FFFFFFF * 3 keeps
       0x7FFFFFFD, which is 2147483645. */
    printf("wrap %u %d\n", (uint32_t)big + 1u, (int32_t)((uint32_t)big * 3u));

    double x = 0.0, y = 1.0;
    float f = 1.5f;
    long double l = 1.0L;
    for (int i = 1; i <= 20; i++) {
        x += 1.0 / (i * i);
        y *= 1.0 + 1.0 / i;
        f = f * 1.25f - 0.5f;
        l = l * 3 / 2;
    }
    printf("%.12f %.6f %.4f %.6Lf\n", x, y, (double)f, l);
    printf("sqrt %.10f pow %.6f floor %.1f int %d unsigned %u\n", sqrt(2.0), pow(1.5, 7.25), floor(-2.5),
           (int)-7.9, (unsigned)3.99e9);
    printf("64-bit to double %.1f, double to 64-bit %lld\n", (double)sum64, (long long)(x * 1e15));
    /* Masking keeps the status in 0..63 even when sum64 is negative. */
    return (int)(sum64 & 0x3f);
}
