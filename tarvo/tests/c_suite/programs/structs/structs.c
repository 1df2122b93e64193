/* Structs: passed and returned by value, arrays of them, bit-fields,
   unions, and tables of function pointers. */
#include <stdio.h>
#include <string.h>

struct point { int x, y; };
struct big { double weight; char name[20]; struct point corner[2]; short tag; };
struct flags { unsigned ready : 1, mode : 3, count : 12; signed delta : 6; };
union number { float f; unsigned u; unsigned char bytes[4]; };

static struct point add(struct point a, struct point b) {
    struct point r = {a.x + b.x, a.y + b.y};
    return r;
}

static struct big make_big(const char *name, double weight, int k) {
    struct big b;
    /* Zeroing first leaves name terminated, since strncpy copies at most 19 bytes into the 20-byte
       array. */
    memset(&b, 0, sizeof b);
    strncpy(b.name, name, sizeof b.name - 1);
    b.weight = weight;
    b.corner[0] = (struct point){k, -k};
    b.corner[1] = (struct point){k * k, 2 * k};
    b.tag = (short)(k * 1000);
    return b;
}

/* The corners give width k*k - k and height 3k; for k = 2 that is 2 * 6 = 12. */
static int area(const struct big *b) {
    return (b->corner[1].x - b->corner[0].x) * (b->corner[1].y - b->corner[0].y);
}

static int twice(int v) { return 2 * v; }
static int square(int v) { return v * v; }
static int negate(int v) { return -v; }
static int (*const operations[])(int) = {twice, square, negate};

int main(void) {
    struct point p = {1, 2};
    /* Adding (i, -2i) for i = 0..4 to (1, 2) leaves p at (11, -18). */
    for (int i = 0; i < 5; i++)
        p = add(p, (struct point){i, -i * 2});
    printf("point %d %d\n", p.x, p.y);
    struct big all[4];
    const char *names[] = {"first", "second", "third", "fourth"};
    for (int i = 0; i < 4; i++)
        all[i] = make_big(names[i], 1.5 * i, i + 1);
    for (int i = 0; i < 4; i++)
        printf("%s %.2f %d %d\n", all[i].name, all[i].weight, area(&all[i]), all[i].tag);
    /* count becomes 1003, within 12 bits, and delta becomes -6, within the signed 6-bit range
       -32..31. */
    struct flags f = {1, 5, 1000, -7};
    f.count += 3;
    f.delta++;
    printf("flags %u %u %u %d size %zu\n", f.ready, f.mode, f.count, f.delta, sizeof f);
    union number n = {.f = -2.5f};
    /* -2.5f has bits 0xc0200000; on a little-endian target bytes[3] is the 0xc0 byte. */
    printf("union %08x %02x\n", n.u, n.bytes[3]);
    int v = 3;
    /* Applies twice, square and negate in turn, two rounds: 3 becomes 6, 36, -36, -72, 5184 and
       finally -5184. */
    for (int i = 0; i < 6; i++)
        v = operations[i % 3](v);
    printf("operations %d\n", v);
    return 0;
}
