/* Switches: dense ones (jump tables), sparse ones (compare trees), and
   computed gotos through a table of label addresses. */
#include <stdio.h>

static const char *dense(int k) {
    switch (k) {
    case 0: return "zero";
    case 1: return "one";
    case 2: return "two";
    case 3: return "three";
    case 4: return "four";
    case 5: return "five";
    case 6: return "six";
    case 7: return "seven";
    case 8: return "eight";
    default: return "many";
    }
}

static int sparse(int k) {
    switch (k) {
    case -1000: return 1;
    case 7: return 2;
    case 64: return 3;
    case 1000: return 4;
    case 100000: return 5;
    default: return 0;
    }
}

static int interpret(const unsigned char *code) {
    /* Label addresses, a GNU extension, indexed by opcode: 0 push, 1 add, 2 mul, 3 done. */
    static const void *const labels[] = {&&push, &&add, &&mul, &&done};
    int stack[16], top = 0;
    const unsigned char *pc = code;
/* Reads the opcode and advances pc before jumping, so push finds its operand byte at pc. */
#define NEXT goto *labels[*pc++]
    NEXT;
push:
    stack[top++] = *pc++;
    NEXT;
add:
    /* Pops the top and combines it into the slot below, so the stack must hold at least two
       entries here. */
    top--;
    stack[top - 1] += stack[top];
    NEXT;
mul:
    top--;
    stack[top - 1] *= stack[top];
    NEXT;
done:
    return stack[0];
}

int main(int argc, char **argv) {
    (void)argv;
    int total = 0;
    for (int k = -1; k < 11; k++) {
        /* Without arguments argc is 1 and k runs -1..10, so -1, 9 and 10 take the default. */
        printf("%s ", dense(k + argc - 1));
        /* Only three calls hit a case: 4 cubed is 64 (3), 10 cubed is 1000 (4) and 10 * 100 is
           1000 (4), so total ends at 11. */
        total += sparse(k * k * k) + sparse(k * 100);
    }
    int mixed = 0;
    for (int k = 0; k < 40; k++) {
        switch ((k * 7) % 13) {
        case 0: mixed += 1; break;
        /* Remainder 1 adds 3 and then case 2's 5, 8 in all. */
        case 1: mixed += 3; /* fall through */
        case 2: mixed += 5; break;
        case 3: case 4: case 5: mixed -= 2; break;
        case 9: mixed *= 2; break;
        case 12: mixed ^= 0x55; break;
        default: mixed++;
        }
    }
    /* push 6, push 7, mul gives 42; push 3, add gives 45, which done returns. */
    const unsigned char program[] = {0, 6, 0, 7, 2, 0, 3, 1, 3};
    printf("\ntotal %d mixed %d interpreted %d\n", total, mixed, interpret(program));
    return 0;
}
