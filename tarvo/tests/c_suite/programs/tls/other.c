/* Per-thread counter raised by its argument times this thread's call count. */
__thread int other_counter = 5;
static __thread int calls;

int bump_other(int by) {
    calls++;
    other_counter += by * calls;
    return other_counter;
}
