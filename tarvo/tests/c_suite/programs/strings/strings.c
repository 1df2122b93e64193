/* Strings: library calls, hand-written loops, sorting, formatting into
   buffers, and string literals merged across the program. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ctype.h>

static const char *const words[] = {"pear", "apple", "fig", "banana", "cherry", "date", "elderberry", "grape"};

static size_t my_strlen(const char *s) {
    const char *p = s;
    while (*p)
        p++;
    return (size_t)(p - s);
}

static void reverse(char *s) {
    /* j starts at the length and drops before each test, so pairs swap while i < j; for "abc" only
       s[0] and s[2] swap, and an empty string swaps nothing. */
    for (size_t i = 0, j = my_strlen(s); i + 1 < j--; i++) {
        char c = s[i];
        s[i] = s[j];
        s[j] = c;
    }
}

/* qsort passes pointers to the array's elements, which are themselves string pointers, hence the
   double dereference. */
static int compare(const void *a, const void *b) {
    return strcmp(*(const char *const *)a, *(const char *const *)b);
}

int main(void) {
    const char *sorted[8];
    /* Copies the eight pointers, not the text, so sorting leaves words in its declared order. */
    memcpy(sorted, words, sizeof sorted);
    qsort(sorted, 8, sizeof sorted[0], compare);
    char line[256] = "";
    for (int i = 0; i < 8; i++) {
        strcat(line, sorted[i]);
        strcat(line, i < 7 ? "," : "");
    }
    /* The line is apple,banana,cherry,date,elderberry,fig,grape,pear: 43 letters and 7 commas,
       length 50. */
    printf("sorted: %s (%zu)\n", line, my_strlen(line));
    char copy[256];
    strcpy(copy, line);
    reverse(copy);
    printf("reversed: %s\n", copy);
    int tokens = 0;
    for (char *t = strtok(copy, ","); t; t = strtok(NULL, ","))
        tokens += (int)strlen(t);
    char buffer[64];
    /* With tokens at 43 (the letters in the line) the buffer gets id-00043-beef-Q and n is 15; the
       loop below then uppercases it. */
    int n = snprintf(buffer, sizeof buffer, "%s-%05d-%x-%c", "id", tokens, 0xbeef, 'Q');
    for (char *p = buffer; *p; p++)
        *p = (char)toupper((unsigned char)*p);
    printf("%s %d %s %s\n", buffer, n, strstr(line, "cherry"), strchr(line, 'g'));
    printf("%d %d %d\n", strcmp("abc", "abd") < 0, strncmp("hello", "help", 3), memcmp("xy", "xz", 2) < 0);
    return 0;
}
