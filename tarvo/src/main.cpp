// The tarvo program: the whole of it lives in the library's driver.
#include "tarvo.h"

int main(int argc, char **argv) {
    return tarvo::tarvo_main(argc, argv);
}
