/* A program to debug: a loop over a table, a helper kept out of line, a
   local in memory; its lines are named by the test (see run.sh). */
#include <stdio.h>
#include <stdlib.h>

struct item {
    const char *name;
    int weight;
};

static struct item items[] = {{"anchor", 7}, {"bell", 3}, {"chain", 12}, {"drum", 5}};

__attribute__((noinline)) int scaled(const struct item *it, int factor)
{
    int product = it->weight * factor;
    if (product > 20)
        product -= 20;
    return product;
}

__attribute__((noinline)) int total_weight(int factor)
{
    int total = 0;
    for (unsigned k = 0; k < sizeof items / sizeof items[0]; k++) {
        int part = scaled(&items[k], factor);
        total += part;
    }
    return total;
}

int main(int argc, char **argv)
{
    int factor = argc > 1 ? atoi(argv[1]) : 2;
    int result = total_weight(factor);
    printf("total %d\n", result);
    return result == 0;
}
