#!/bin/sh
# Times the release build of tarvo on a generated, instruction-heavy source
# of 200,000 lines (32-bit code: moves, arithmetic, memory operands, x87 and
# SSE, calls, and jumps that relax both ways), and llvm-mc -filetype=obj on
# the same text when it is installed. Prints the best of three runs: time,
# lines per second and peak memory. Then the same for compiler output: the
# corpus of tarvo-corpus.sh (gcc -m32 -S of the C suite), each file
# assembled on its own as a compiler driver does, ten rounds.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
tarvo="${TARVO:-$here/build/bin/tarvo}"
[ -x "$tarvo" ] || { echo "build the release first: make" >&2; exit 1; }
lines=200000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk -v lines="$lines" 'BEGIN {
    n = 0
    for (i = 0; n + 24 <= lines; i++) {
        printf "f%d:\n", i; n++
        print "    pushl %ebp"
        print "    movl %esp, %ebp"
        printf "    movl %d(%%ebp), %%eax\n", 8 + 4 * (i % 4)
        printf "    leal 12(%%eax,%%ecx,4), %%edx\n"
        printf "    addl $%d, %%eax\n", i % 1000
        print "    imull %ecx, %edx"
        printf "    cmpl $%d, 0x%x(%%ebx,%%esi,2)\n", i % 300, i % 65536
        printf "    jne f%d\n", (i * 7) % (i + 1)
        print "    movzbl (%esi), %ecx"
        print "    shll $3, %ecx"
        print "    xorl %ecx, %eax"
        print "    testb $1, %al"
        printf "    je g%d\n", i
        print "    flds 4(%ebx)"
        print "    fmull 8(%ebx)"
        print "    fstps 12(%ebx)"
        print "    movss (%eax), %xmm1"
        print "    addss %xmm1, %xmm0"
        printf "    call f%d\n", (i * 13) % (i + 1)
        printf "g%d:\n", i
        print "    movl %ebp, %esp"
        print "    popl %ebp"
        print "    ret"
        n += 23
    }
    for (; n < lines; n++)
        print "    nop"
}' > "$work/code.s"

# Best of three: seconds and peak resident memory in KiB.
measure() {
    best=""
    for run in 1 2 3; do
        start=$(date +%s.%N)
        /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>"$work/errors" ||
            { cat "$work/errors" >&2; exit 1; }
        end=$(date +%s.%N)
        seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')
        read -r memory < "$work/time"
        if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$seconds
            best_memory=$memory
        fi
    done
}

count=$(wc -l < "$work/code.s")
echo "tarvo instruction benchmark: $count lines, $(wc -c < "$work/code.s") bytes"
measure "$tarvo" -o "$work/tarvo.o" "$work/code.s"
awk -v s="$best" -v m="$best_memory" -v n="$count" \
    'BEGIN { printf "%-24s %7.3f s %12.0f lines/s %8d KiB\n", "tarvo (a.out)", s, n / (s > 0 ? s : 0.001), m }'
# The comparison with llvm-mc uses the ELF run: both then write the same format.
measure "$tarvo" --oformat elf -o "$work/tarvo.elf" "$work/code.s"
tarvo_seconds=$best
tarvo_memory=$best_memory
awk -v s="$best" -v m="$best_memory" -v n="$count" \
    'BEGIN { printf "%-24s %7.3f s %12.0f lines/s %8d KiB\n", "tarvo (ELF)", s, n / (s > 0 ? s : 0.001), m }'
if command -v llvm-mc >/dev/null 2>&1; then
    measure llvm-mc -triple=i386 -filetype=obj -o "$work/llvm.o" "$work/code.s"
    awk -v s="$best" -v m="$best_memory" -v n="$count" -v t="$tarvo_seconds" -v tm="$tarvo_memory" 'BEGIN {
        printf "%-24s %7.3f s %12.0f lines/s %8d KiB\n", "llvm-mc (ELF)", s, n / (s > 0 ? s : 0.001), m
        printf "tarvo is %.1f times as fast as llvm-mc and uses %.2f times its memory\n",
               s / (t > 0 ? t : 0.001), tm / m
    }'
    # The relaxed jumps of both must come out the same.
    if command -v objcopy >/dev/null 2>&1; then
        objcopy -O binary -j .text "$work/tarvo.elf" "$work/tarvo.text"
        objcopy -O binary -j .text "$work/llvm.o" "$work/llvm.text"
        if cmp -s "$work/tarvo.text" "$work/llvm.text"; then
            echo "the .text bytes are the same as llvm-mc's"
        else
            echo "the .text bytes differ from llvm-mc's"
        fi
    fi
else
    echo "llvm-mc is not installed: no comparison"
fi

# Compiler output: one process per file, as a compiler driver runs the assembler.
if command -v gcc >/dev/null 2>&1 && gcc -m32 -S -o "$work/probe.s" -x c /dev/null 2>/dev/null; then
    sh "$here/bench/tarvo-corpus.sh" "$work/corpus"
    files=$(ls "$work/corpus"/*.s | wc -l)
    corpus_lines=$(cat "$work/corpus"/*.s | wc -l)
    rounds=10
    every_file() {
        for round in $(seq $rounds); do
            for source in "$work/corpus"/*.s; do
                "$@" -o "$work/corpus.o" "$source" || exit 1
            done
        done
    }
    echo "compiler output: $files files of gcc -m32 -S, $corpus_lines lines, $rounds rounds"
    start=$(date +%s.%N); every_file "$tarvo" --oformat elf; end=$(date +%s.%N)
    tarvo_seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')
    awk -v s="$tarvo_seconds" -v n="$((corpus_lines * rounds))" \
        'BEGIN { printf "%-24s %7.3f s %12.0f lines/s\n", "tarvo (ELF)", s, n / (s > 0 ? s : 0.001) }'
    if command -v llvm-mc >/dev/null 2>&1; then
        start=$(date +%s.%N); every_file llvm-mc -triple=i386-pc-linux -filetype=obj; end=$(date +%s.%N)
        awk -v s="$start" -v e="$end" -v n="$((corpus_lines * rounds))" -v t="$tarvo_seconds" 'BEGIN {
            s = e - s
            printf "%-24s %7.3f s %12.0f lines/s\n", "llvm-mc (ELF)", s, n / (s > 0 ? s : 0.001)
            printf "on compiler output tarvo is %.1f times as fast as llvm-mc\n", s / (t > 0 ? t : 0.001)
        }'
    fi
else
    echo "gcc -m32 cannot compile here: no compiler-output figures"
fi
