#!/bin/sh
# Times the release build of tarvo writing x86-64 ELF objects (--64 --oformat
# elf) on a generated, instruction-heavy source of 200,000 lines of 64-bit
# code (moves, arithmetic with REX prefixes, rip-relative and indexed memory
# operands, SSE, calls through @PLT, GOT loads, and jumps that relax both
# ways), against llvm-mc -triple=x86_64-pc-linux -filetype=obj on the same
# text. Prints the best of three runs: time, lines per second, peak memory.
# Then compiler output: the C suite through gcc -S (this machine's default
# target) at -O0, -O2 and -O2 -fPIC, each file assembled on its own, ten rounds.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
tarvo="${TARVO:-$here/build/bin/tarvo}"
[ -x "$tarvo" ] || { echo "build the release first: make" >&2; exit 1; }
command -v llvm-mc >/dev/null 2>&1 || { echo "llvm-mc is not installed: no comparison" >&2; exit 1; }
lines=200000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk -v lines="$lines" 'BEGIN {
    n = 0
    for (i = 0; n + 24 <= lines; i++) {
        printf "f%d:\n", i; n++
        print "    pushq %rbp"
        print "    movq %rsp, %rbp"
        printf "    movq %d(%%rdi), %%rax\n", 8 * (i % 8)
        print "    leaq 12(%rax,%rcx,4), %rdx"
        printf "    addq $%d, %%rax\n", i % 1000
        print "    imulq %rcx, %r8"
        printf "    cmpl $%d, 0x%x(%%rbx,%%r12,2)\n", i % 300, i % 65536
        printf "    jne f%d\n", (i * 7) % (i + 1)
        print "    movzbl (%rsi), %r9d"
        print "    shlq $3, %r9"
        print "    xorl %r9d, %eax"
        print "    testb $1, %al"
        printf "    je g%d\n", i
        print "    movq data@GOTPCREL(%rip), %r10"
        print "    movsd 8(%r10), %xmm1"
        print "    mulsd %xmm1, %xmm0"
        print "    cvttsd2si %xmm0, %r11"
        print "    movl %r11d, counter(%rip)"
        printf "    call ext%d@PLT\n", i % 50
        printf "g%d:\n", i
        print "    popq %rbp"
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
echo "tarvo x86-64 instruction benchmark: $count lines, $(wc -c < "$work/code.s") bytes"
measure "$tarvo" --64 --oformat elf -o "$work/tarvo.o" "$work/code.s"
tarvo_seconds=$best
tarvo_memory=$best_memory
measure llvm-mc -triple=x86_64-pc-linux -filetype=obj -o "$work/llvm.o" "$work/code.s"
awk -v s="$best" -v m="$best_memory" -v n="$count" -v t="$tarvo_seconds" -v tm="$tarvo_memory" 'BEGIN {
    printf "%-24s %7.3f s %12.0f lines/s %8d KiB\n", "tarvo (ELF64)", t, n / (t > 0 ? t : 0.001), tm
    printf "%-24s %7.3f s %12.0f lines/s %8d KiB\n", "llvm-mc (ELF64)", s, n / (s > 0 ? s : 0.001), m
    printf "tarvo is %.1f times as fast as llvm-mc and uses %.2f times its memory\n", s / (t > 0 ? t : 0.001), tm / m
}'
# The relaxed jumps and the encodings of both must come out the same.
if command -v objcopy >/dev/null 2>&1; then
    objcopy -O binary -j .text "$work/tarvo.o" "$work/tarvo.text"
    objcopy -O binary -j .text "$work/llvm.o" "$work/llvm.text"
    if cmp -s "$work/tarvo.text" "$work/llvm.text"; then
        echo "the .text bytes are the same as llvm-mc's"
    else
        echo "the .text bytes differ from llvm-mc's"
    fi
fi

# Compiler output for this machine: one process per file, as a compiler
# driver runs the assembler.
command -v gcc >/dev/null 2>&1 || { echo "gcc is not installed: no compiler-output figures"; exit 0; }
mkdir "$work/corpus"
for program in "$here"/tarvo/tests/c_suite/programs/*/; do
    name=$(basename "$program")
    for source in "$program"*.c; do
        stem=$work/corpus/$name-$(basename "$source" .c)
        gcc -O0 -S -o "$stem-O0.s" "$source"
        gcc -O2 -S -o "$stem-O2.s" "$source"
        gcc -O2 -fPIC -S -o "$stem-pic.s" "$source"
    done
done
files=$(ls "$work/corpus"/*.s | wc -l)
corpus_lines=$(cat "$work/corpus"/*.s | wc -l)
rounds=10
every_file() {
    start=$(date +%s.%N)
    for round in $(seq $rounds); do
        for source in "$work/corpus"/*.s; do
            "$@" -o "$work/corpus.o" "$source" || exit 1
        done
    done
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}
echo "compiler output: $files files of gcc -S, $corpus_lines lines, $rounds rounds"
tarvo_seconds=$(every_file "$tarvo" --64 --oformat elf)
llvm_seconds=$(every_file llvm-mc -triple=x86_64-pc-linux -filetype=obj)
awk -v t="$tarvo_seconds" -v s="$llvm_seconds" -v n="$((corpus_lines * rounds))" 'BEGIN {
    printf "%-24s %7.3f s %12.0f lines/s\n", "tarvo (ELF64)", t, n / (t > 0 ? t : 0.001)
    printf "%-24s %7.3f s %12.0f lines/s\n", "llvm-mc (ELF64)", s, n / (s > 0 ? s : 0.001)
    printf "on compiler output tarvo is %.1f times as fast as llvm-mc\n", s / (t > 0 ? t : 0.001)
}'
