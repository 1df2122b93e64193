/*
 * Supplies the globals, function table and constructor that main.c reaches through shared.h;
 * counter_add also raises main.c's hits and greeting_length reads main.c's greetings, so the two
 * files only link together.
 */
#include "shared.h"

int counter_total;
const char counter_name[] = "counter";
int started;

void counter_add(int value) {
    counter_total += value;
    hits++;
}

static int plus_one(int v) { return v + 1; }
static int times_ten(int v) { return v * 10; }

const struct entry table[] = {{"plus", plus_one}, {"times", times_ten}, {"greet", greeting_length}};
const int table_size = sizeof table / sizeof table[0];
const struct entry *const last_entry = &table[2];

int greeting_length(int index) {
    int n = 0;
    for (const char *p = greetings[index % 3]; *p; p++)
        n++;
    return n;
}

__attribute__((constructor)) static void start(void) {
    started = 17;
}
