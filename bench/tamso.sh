#!/bin/sh
# Times tamso, the 8086 assembler, on a generated 100,000-line source:
# labels, forward and backward branches, data references with relocation
# records, text macros, segment switches, comments and blank lines.
# Then two runs at once in the same directory, as a parallel make starts
# them, each with working files of its own.
# Runs the release build from build/bin/ (make builds it).
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
tamso="$here/build/bin/tamso"
[ -x "$tamso" ] || { echo "no $tamso: run make first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

awk 'BEGIN {
    print "K\tequ\t1234"
    print "\t.code"
    print "\tcall\tlast\t\t; resolved at the very end, in the temporary file"
    for (i = 0; i < 500; i++) {
        printf "b%d:\tmov\tax, bx\n", i
        printf "\tjne\te%d\n", i
        printf "\tcall\tb%d\n", i
        printf "\tmov\tcx, v%d\n", i % 400
        for (j = 0; j < 30; j++) print "\tinc\tax"
        for (j = 0; j < 10; j++) print "\tmov\tdx, K"
        printf "e%d:\tnop\n", i
        print "\t.data"
        if (i < 400) printf "v%d\tdw\t%d\n", i, i
        else print "\tdw\t0"
        print "\tdb\t\"text\", 0"
        print "\t.code"
        for (j = 0; j < 100; j++) print "; a comment line that the assembler reads and drops"
        for (j = 0; j < 51; j++) print ""
    }
    print "last:\tret"
}' > big.asm

lines=$(wc -l < big.asm)
best=""
for run in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$tamso" big.asm
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
echo "tamso: $lines lines, object $(wc -c < big.o) bytes: best of 5 runs $best ms"

cp big.asm twin.asm
best=""
for run in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$tamso" big.asm & first=$!
    "$tamso" twin.asm
    wait $first
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    cmp -s big.o twin.o || { echo "tamso: the two runs at once wrote different objects" >&2; exit 1; }
done
echo "tamso: two runs at once in one directory: best of 5 $best ms, objects identical"
