// The tarvo program: the whole run lives in the library's driver.
#include "as.h"

int main(int argc, char **argv) {
    return tarvo_main(argc, argv);
}
