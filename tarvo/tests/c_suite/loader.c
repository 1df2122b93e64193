/* Runs a program built as a shared library: loads the library named first
   on the command line and calls its main with the arguments after it. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char **argv) {
    if (argc < 2)
        return 125;
    void *library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 126;
    }
    int (*program_main)(int, char **) = (int (*)(int, char **))dlsym(library, "main");
    if (!program_main) {
        fprintf(stderr, "%s\n", dlerror());
        return 126;
    }
    return program_main(argc - 1, argv + 1);
}
