/* Recursion: plain and mutual, deep enough to use the stack well, and a
   recursive sort. */
#include <stdio.h>

/* Plain double recursion; fib(24) returns 46368. */
static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

/* For m = 2 the result is 2n + 3, so ackermann(2, 300) returns 603 after deeply nested calls. */
static unsigned ackermann(unsigned m, unsigned n) {
    if (m == 0)
        return n + 1;
    if (n == 0)
        return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

static int is_odd(unsigned n);
/* Each call hands off to the other with n - 1, so is_even(1000) runs 1001 calls deep and returns
   1. */
static int is_even(unsigned n) { return n == 0 ? 1 : is_odd(n - 1); }
static int is_odd(unsigned n) { return n == 0 ? 0 : is_even(n - 1); }

static int moves;
/* Each call with n > 0 makes one move and two calls with n - 1, so hanoi(16, ...) leaves moves at
   2^16 - 1 = 65535. */
static void hanoi(int n, int from, int to, int via) {
    if (n == 0)
        return;
    hanoi(n - 1, from, via, to);
    moves++;
    hanoi(n - 1, via, to, from);
}

static void quicksort(int *a, int lo, int hi) {
    if (lo >= hi)
        return;
    /* Partitions around the middle value; when the loop ends j < i, and lo..j and i..hi are then
       sorted separately. */
    int pivot = a[(lo + hi) / 2], i = lo, j = hi;
    while (i <= j) {
        while (a[i] < pivot) i++;
        while (a[j] > pivot) j--;
        if (i <= j) {
            int t = a[i]; a[i] = a[j]; a[j] = t;
            i++, j--;
        }
    }
    quicksort(a, lo, j);
    quicksort(a, i, hi);
}

/* Recurses 20000 frames deep; sum_depth(20000) returns 200010000. */
static long long sum_depth(int n) { return n == 0 ? 0 : n + sum_depth(n - 1); }

int main(void) {
    printf("fib %d ackermann %u even %d odd %d\n", fib(24), ackermann(2, 300), is_even(1000), is_odd(777));
    hanoi(16, 1, 3, 2);
    int a[100];
    /* 7919 mod 101 is 41, invertible mod 101, so i = 0..99 give 100 distinct remainders, all of
       0..100 except 60; after sorting, a[0] = -50, a[50] = 0 and a[99] = 50. */
    for (int i = 0; i < 100; i++)
        a[i] = (i * 7919) % 101 - 50;
    quicksort(a, 0, 99);
    printf("moves %d sorted %d %d %d depth %lld\n", moves, a[0], a[50], a[99], sum_depth(20000));
    return 0;
}
