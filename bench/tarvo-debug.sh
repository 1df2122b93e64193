#!/bin/sh
# Times the release build of tarvo on compiler output with and without
# debugging information: a generated C program of FUNCTIONS functions
# (default 300: locals, structures, loops, calls, floating point) compiled
# by gcc -O2 -S and gcc -O2 -S -g (its default DWARF, with location views),
# for the i386 (-m32) and for x86-64; gcc never assembles. For each source
# it prints the lines, the processor time (user plus system: on a shared
# machine the elapsed time says as much about the other programs), the
# microseconds per line and the peak resident memory, each the best of
# three sets of five runs; then the time per line of the -g source against
# the plain one (1.00 or less: a -g line costs no more than a plain one).
# TARVO=path measures another build.
#   tarvo-debug.sh [FUNCTIONS]
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
tarvo="${TARVO:-$here/build/bin/tarvo}"
[ -x "$tarvo" ] || { echo "build the release first: make" >&2; exit 1; }
command -v gcc >/dev/null 2>&1 || { echo "gcc is not installed: nothing to measure" >&2; exit 1; }
functions=${1:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The program: each function walks a list of structures, loops over an
# array with calls, computes in floating point and calls an earlier
# function, so that -g has locals that move between registers and the
# stack, inlined scopes and location lists to describe.
awk -v functions="$functions" 'BEGIN {
    print "#include <stddef.h>"
    print "struct point { int x, y; double weight; };"
    print "struct node { struct node *next; struct point at; int tag; char name[16]; };"
    print "extern int sink(int);"
    print "extern void report(const char *, ...);"
    print "static int table[256];"
    for (i = 0; i < functions; i++)
        printf "int f%d(struct node *list, int n, const int *values);\n", i
    for (i = 0; i < functions; i++) {
        printf "int f%d(struct node *list, int n, const int *values)\n{\n", i
        print "    int total = 0, count = 0;"
        print "    double mean = 0.0;"
        print "    struct point best = { 0, 0, 0.0 };"
        print "    for (struct node *p = list; p; p = p->next) {"
        printf "        int v = p->at.x * %d + p->at.y;\n", i % 13 + 1
        print "        if (v > best.x) {"
        print "            best = p->at;"
        print "            best.weight += v;"
        print "        }"
        printf "        total += v ^ table[(v + %d) & 255];\n", i
        print "        count++;"
        print "    }"
        print "    for (int k = 0; k < n; k++) {"
        printf "        int w = values[k] %% %d;\n", i % 7 + 3
        print "        if (w == 0)"
        print "            continue;"
        print "        total += sink(w) * k;"
        print "        mean += (double)w / (k + 1);"
        print "    }"
        print "    if (count > 0)"
        print "        mean /= count;"
        if (i > 0)
            printf "    if (total & 1)\n        total += f%d(list ? list->next : NULL, n / 2, values);\n", (i * 7) % i
        printf "    report(\"f%d %%d %%f\", total, mean + best.weight);\n", i
        print "    return total + best.y;"
        print "}"
    }
}' > "$work/program.c"
gcc -m32 -O2 -S -o "$work/plain-i386.s" "$work/program.c"
gcc -m32 -O2 -g -S -o "$work/debug-i386.s" "$work/program.c"
gcc -O2 -S -o "$work/plain-x86-64.s" "$work/program.c"
gcc -O2 -g -S -o "$work/debug-x86-64.s" "$work/program.c"

# measure COMMAND...: sets cpu (seconds per run) and memory (peak KiB) to
# the best of three sets of five runs, each set timed as a whole
# (bench/repeat.sh).
export ERRORS="$work/errors"
runs=5
measure() {
    cpu="" memory=""
    for set in 1 2 3; do
        /usr/bin/time -f "%U %S %M" -o "$work/time" sh "$here/bench/repeat.sh" $runs "$@" || exit 1
        read -r user system peak < "$work/time"
        cpu=$(awk -v u="$user" -v s="$system" -v n=$runs -v best="$cpu" \
            'BEGIN { t = (u + s) / n; print (best == "" || t < best) ? t : best }')
        memory=$(awk -v m="$peak" -v best="$memory" 'BEGIN { print (best == "" || m < best) ? m : best }')
    done
}

# row LABEL FILE: the figures of the last measure; sets per_line.
row() {
    lines=$(wc -l < "$2")
    per_line=$(awk -v c="$cpu" -v n="$lines" 'BEGIN { print c * 1e6 / n }')
    awk -v label="$1" -v n="$lines" -v c="$cpu" -v p="$per_line" -v m="$memory" 'BEGIN {
        printf "  %-8s %9d %8.4f %10.3f %10d\n", label, n, c, p, m }'
}

echo "tarvo on gcc -O2 -S output of a generated C program of $functions functions"
for arch in i386 x86-64; do
    options="--oformat elf"
    [ "$arch" = x86-64 ] && options="--64 --oformat elf"
    echo "$arch:"
    printf '  %-8s %9s %8s %10s %10s\n' "" lines "cpu s" "us/line" "peak KiB"
    measure "$tarvo" $options -o "$work/plain.o" "$work/plain-$arch.s"
    row plain "$work/plain-$arch.s"
    plain=$per_line
    measure "$tarvo" $options -o "$work/debug.o" "$work/debug-$arch.s"
    row "-g" "$work/debug-$arch.s"
    awk -v p="$plain" -v g="$per_line" 'BEGIN {
        printf "  time per line, -g / plain: %.2f (%.2f times as fast per line)\n", g / p, p / g }'
done
