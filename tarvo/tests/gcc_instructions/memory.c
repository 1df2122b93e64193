/* Block moves and fills, structures passed and copied, strings. */
#include <string.h>

/* Nine longs followed by an int. copy_big, zero_big and init each write the whole structure. */
struct big { long a[9]; int b; };
struct pair { double x, y; };
void copy_big(struct big *d, const struct big *s) { *d = *s; }
void zero_big(struct big *d) { memset(d, 0, sizeof *d); }
struct pair make_pair(double x, double y) { struct pair p = {x, y}; return p; }
struct pair swap_pair(struct pair p) { struct pair q = {p.y, p.x}; return q; }
void fill(char *p, int c, unsigned long n) { memset(p, c, n); }
void copy(char *d, const char *s) { memcpy(d, s, 40); }
void copy7(char *d, const char *s) { memcpy(d, s, 7); }
/* restrict lets the compiler assume d and s do not overlap. */
void copy_n(long *restrict d, const long *restrict s, int n) { for (int i = 0; i < n; i++) d[i] = s[i]; }
/* Counts the bytes before the terminating zero, so an empty string gives 0. */
unsigned long length(const char *s) { unsigned long n = 0; while (s[n]) n++; return n; }
/* Stops at the first differing byte or at the end of a, and compares the bytes as unsigned char:
   "ab" against "ac" gives 'b' - 'c', that is -1. */
int compare(const char *a, const char *b) { while (*a && *a == *b) a++, b++; return (unsigned char)*a - (unsigned char)*b; }
void clear_array(int *a) { for (int i = 0; i < 100; i++) a[i] = 0; }
void set_array(short *a) { for (int i = 0; i < 64; i++) a[i] = 0x1234; }
void init(struct big *b) { struct big t = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 10}; *b = t; }
