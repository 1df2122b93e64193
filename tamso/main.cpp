// tamso: assembles 8086 source files into relocatable object files.

#include "tamso.h"

int main(int argc, char **argv) { return tamso::tamso_main(argc, argv, stdout, stderr); }
