// bincount: counts in binary, one number per line of input, until "exit".
#include "version.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (version_asked(argc, argv)) return print_version("bincount");
    std::printf("count in binary - press enter repeatedly or type 'exit'\n");
    uint32_t counter = 0;
    char line[50];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strcmp(line, "exit\n") == 0) break;
        // A line longer than the buffer still counts once: read on to its end.
        if (std::strchr(line, '\n') == nullptr) {
            int c;
            while ((c = std::getchar()) != EOF && c != '\n') {
            }
        }
        char digits[33];
        bool seen_one = false;
        for (int bit = 31; bit >= 0; bit--) {
            bool set = (counter >> bit) & 1;
            seen_one |= set;
            digits[31 - bit] = set ? '1' : (seen_one || bit == 0) ? '0' : ' ';
        }
        digits[32] = '\0';
        std::printf("%s\n", digits);
        counter++;
    }
    return 0;
}
