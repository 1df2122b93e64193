/* A C program for the tour: compiled by gcc -m32 -S, assembled by tarvo,
   linked by gcc -m32. Its switch becomes a jump table of @GOTOFF
   offsets, its calls go through @PLT, its counter is thread-local. */
#include <stdio.h>

__thread int greetings;

static const char *word(int k) {
    switch (k) {
    case 0: return "hello";
    case 1: return "from";
    case 2: return "C";
    case 3: return "through";
    case 4: return "tarvo";
    default: return "!";
    }
}

int main(void) {
    for (int k = 0; k < 6; k++, greetings++)
        printf("%s%c", word(k), k < 5 ? ' ' : '\n');
    return greetings == 6 ? 0 : 1;
}
