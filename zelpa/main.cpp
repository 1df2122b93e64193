// zelpa's entry point: the editor lives in the library; this only starts it.
#include "zelpa.h"

int main(int argc, char **argv) {
    return zelpa::editor_start(argc, argv);
}
