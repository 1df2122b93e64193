/* Variable arguments: our own functions over int, double and mixed lists,
   va_copy, forwarding to vsnprintf, and printf's formats. */
#include <stdarg.h>
#include <stdio.h>

/* Reads exactly count ints, so callers must pass that many; sum_ints(6, ...) gives 1030. */
static int sum_ints(int count, ...) {
    va_list ap;
    va_start(ap, count);
    int s = 0;
    for (int i = 0; i < count; i++)
        s += va_arg(ap, int);
    va_end(ap);
    return s;
}

static double mean(int count, ...) {
    va_list ap, again;
    va_start(ap, count);
    /* again is an independent cursor at the first argument; its read adds first * 0, so mean(4,
       ...) is 16 / 4 = 4.000. */
    va_copy(again, ap);
    double s = 0;
    for (int i = 0; i < count; i++)
        s += va_arg(ap, double);
    double first = va_arg(again, double);
    va_end(again);
    va_end(ap);
    return s / count + first * 0;
}

/* Each shape letter chooses the promoted type to fetch, and other letters consume no argument, so
   shape must match the call's arguments exactly. */
static void mixed(const char *shape, ...) {
    va_list ap;
    va_start(ap, shape);
    for (const char *p = shape; *p; p++) {
        switch (*p) {
        case 'i': printf("[i %d]", va_arg(ap, int)); break;
        case 'l': printf("[l %lld]", va_arg(ap, long long)); break;
        case 'd': printf("[d %g]", va_arg(ap, double)); break;
        case 's': printf("[s %s]", va_arg(ap, const char *)); break;
        }
    }
    va_end(ap);
    putchar('\n');
}

static char log_line[128];
static int logf_(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    /* Output longer than 127 characters is cut to fit with a terminator, while n still counts the
       full formatted length. */
    int n = vsnprintf(log_line, sizeof log_line, format, ap);
    va_end(ap);
    return n;
}

int main(void) {
    printf("%d %d %.3f\n", sum_ints(3, 1, 2, 3), sum_ints(6, 10, -20, 30, -40, 50, 1000), mean(4, 1.0, 2.5, 3.5, 9.0));
    mixed("ildsi", 7, 1ll << 40, 0.125, "text", -1);
    /* Formats ratio=42 (12.35%) 010 +5 3   | 1.234568e+05, 43 characters, which is returned as n. */
    int n = logf_("%s=%d (%5.2f%%) %#o %+d %-4d| %e", "ratio", 42, 12.3456, 8, 5, 3, 123456.789);
    printf("%s [%d]\n", log_line, n);
    printf("%10s|%-10s|%.2s|%c%c\n", "right", "left", "cut", 'o', 'k');
    return 0;
}
