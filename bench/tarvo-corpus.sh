#!/bin/sh
# Writes the corpus of compiler output for tarvo's benchmark into DIRECTORY:
# every program of tarvo's C suite compiled by gcc -m32 -S at -O0, at -O2
# and at -O2 -fPIC (the machine's gcc, its default flags otherwise), one
# .s file per C file and configuration.
#   tarvo-corpus.sh DIRECTORY
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: tarvo-corpus.sh DIRECTORY}
mkdir -p "$out"
for program in "$here"/tarvo/tests/c_suite/programs/*/; do
    name=$(basename "$program")
    for source in "$program"*.c; do
        stem=$name-$(basename "$source" .c)
        gcc -m32 -O0 -S -o "$out/$stem-O0.s" "$source"
        gcc -m32 -O2 -S -o "$out/$stem-O2.s" "$source"
        gcc -m32 -O2 -fPIC -S -o "$out/$stem-pic.s" "$source"
    done
done
