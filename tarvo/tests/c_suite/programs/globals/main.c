/* Globals across files: variables, constant tables and function pointers
   defined in one file and used in another, static locals, tentative and
   initialised data, a constructor, and a weak default. */
#include <stdio.h>
#include "shared.h"

int hits;
static int calls;
const char *const greetings[] = {"hello", "bonjour", "hej"};

static int count(void) {
    static int local = 100;
    calls++;
    return ++local;
}

__attribute__((weak)) int optional_value(void) { return -1; }

int main(void) {
    for (int i = 0; i < 5; i++) {
        counter_add(i * 3);
        count();
    }
    hits += counter_total;
    printf("total %d hits %d calls %d local %d\n", counter_total, hits, calls, count());
    printf("%s %s %s\n", greetings[0], greetings[2], counter_name);
    for (int i = 0; i < table_size; i++)
        printf("%s=%d ", table[i].key, table[i].apply(i + 1));
    printf("\nstarted %d optional %d last %p\n", started, optional_value(), (void *)last_entry == (void *)&table[table_size - 1] ? (void *)1 : (void *)0);
    return 0;
}
