#!/bin/sh
# Times the release build of tarvo against llvm-mc -filetype=obj (when it is
# installed) on what users assemble:
#   - a generated, instruction-heavy source of 200,000 lines (32-bit code:
#     moves, arithmetic, memory operands, x87 and SSE, calls, and jumps that
#     relax both ways);
#   - the compiler-output corpora of tarvo-corpus.sh: gcc -S of tarvo's C
#     suite for the i386 and for x86-64, each joined into one source of at
#     least 100,000 lines;
#   - the same compiler output one process per file, as a compiler driver
#     runs the assembler;
#   - tarvo alone on 50,000 to 800,000 generated lines: the time per line
#     should not grow with the size of the source.
# Each figure is the best of three sets of five runs: processor time (user
# plus system: on a shared machine the elapsed time says as much about the
# other programs), elapsed time, and peak resident memory; then the ratios
# tarvo / llvm-mc. TARVO=path measures another build.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
tarvo="${TARVO:-$here/build/bin/tarvo}"
[ -x "$tarvo" ] || { echo "build the release first: make" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# generate LINES FILE: the instruction source, LINES lines.
generate() {
    lines=$1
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
    }' > "$2"
}

# generate64 LINES FILE: the same kind of source as 64-bit code (REX
# prefixes, rip-relative and indexed operands, SSE, calls through @PLT, GOT
# loads, jumps that relax both ways).
generate64() {
    awk -v lines="$1" 'BEGIN {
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
    }' > "$2"
}

# measure COMMAND...: sets cpu and elapsed (seconds per run) and memory
# (peak KiB) to the best of three sets of $runs runs. Each set is
# timed as a whole (bench/repeat.sh).
export ERRORS="$work/errors"
sets=3
runs=5
measure() {
    cpu="" elapsed=""
    for set in $(seq $sets); do
        /usr/bin/time -f "%e %U %S %M" -o "$work/time" sh "$here/bench/repeat.sh" $runs "$@" || exit 1
        read -r wall user system memory < "$work/time"
        cpu=$(awk -v u="$user" -v s="$system" -v n=$runs -v best="$cpu" \
            'BEGIN { t = (u + s) / n; print (best == "" || t < best) ? t : best }')
        elapsed=$(awk -v e="$wall" -v n=$runs -v best="$elapsed" \
            'BEGIN { t = e / n; print (best == "" || t < best) ? t : best }')
    done
}

heading() {
    echo "$1"
    printf '  %-22s %8s %10s %12s %10s\n' "" "cpu s" "elapsed s" "lines/cpu s" "peak KiB"
}

# row LABEL LINES: the figures of the last measure.
row() {
    awk -v label="$1" -v c="$cpu" -v e="$elapsed" -v m="$memory" -v n="$2" 'BEGIN {
        printf "  %-22s %8.4f %10.4f %12.0f %10d\n", label, c, e, n / (c > 0 ? c : 0.001), m }'
}

# compare LINES TARVO_LABEL LLVM_LABEL LLVM_COMMAND...: after a measure of
# tarvo, llvm-mc's row and the ratios.
compare() {
    lines=$1 tarvo_label=$2 llvm_label=$3
    shift 3
    row "$tarvo_label" "$lines"
    if ! command -v llvm-mc >/dev/null 2>&1; then
        echo "  llvm-mc is not installed: no comparison"
        return
    fi
    tarvo_cpu=$cpu tarvo_elapsed=$elapsed tarvo_memory=$memory
    measure "$@"
    row "$llvm_label" "$lines"
    awk -v tc="$tarvo_cpu" -v te="$tarvo_elapsed" -v tm="$tarvo_memory" -v c="$cpu" -v e="$elapsed" -v m="$memory" 'BEGIN {
        printf "  tarvo / llvm-mc: time %.3f (cpu), %.3f (elapsed); memory %.3f; %.1f times as fast\n",
               tc / (c > 0 ? c : 0.001), te / (e > 0 ? e : 0.001), tm / m, c / (tc > 0 ? tc : 0.001)
    }'
}

generate 200000 "$work/code.s"
count=$(wc -l < "$work/code.s")
heading "generated instructions: $count lines, $(wc -c < "$work/code.s") bytes"
measure "$tarvo" -o "$work/tarvo.o" "$work/code.s"
row "tarvo (a.out)" "$count"
# The comparison with llvm-mc uses the ELF run: both then write the same format.
measure "$tarvo" --oformat elf -o "$work/tarvo.elf" "$work/code.s"
compare "$count" "tarvo (ELF)" "llvm-mc (ELF)" llvm-mc -triple=i386-pc-linux -filetype=obj -o "$work/llvm.o" "$work/code.s"
# The relaxed jumps of both must come out the same.
if command -v llvm-mc >/dev/null 2>&1 && command -v objcopy >/dev/null 2>&1; then
    objcopy -O binary -j .text "$work/tarvo.elf" "$work/tarvo.text"
    objcopy -O binary -j .text "$work/llvm.o" "$work/llvm.text"
    if cmp -s "$work/tarvo.text" "$work/llvm.text"; then
        echo "  the .text bytes are the same as llvm-mc's"
    else
        echo "  the .text bytes differ from llvm-mc's"
    fi
fi

generate64 200000 "$work/code64.s"
count=$(wc -l < "$work/code64.s")
heading "generated x86-64 instructions: $count lines, $(wc -c < "$work/code64.s") bytes"
measure "$tarvo" --64 --oformat elf -o "$work/tarvo64.o" "$work/code64.s"
compare "$count" "tarvo (ELF64)" "llvm-mc (ELF64)" llvm-mc -triple=x86_64-pc-linux -filetype=obj -o "$work/llvm64.o" "$work/code64.s"
if command -v llvm-mc >/dev/null 2>&1 && command -v objcopy >/dev/null 2>&1; then
    objcopy -O binary -j .text "$work/tarvo64.o" "$work/tarvo.text"
    objcopy -O binary -j .text "$work/llvm64.o" "$work/llvm.text"
    if cmp -s "$work/tarvo.text" "$work/llvm.text"; then
        echo "  the .text bytes are the same as llvm-mc's"
    else
        echo "  the .text bytes differ from llvm-mc's"
    fi
fi

if command -v gcc >/dev/null 2>&1 && gcc -m32 -S -o "$work/probe.s" -x c /dev/null 2>/dev/null; then
    sh "$here/bench/tarvo-corpus.sh" "$work/corpus"
    count=$(wc -l < "$work/corpus/corpus-i386.s")
    heading "compiler output, i386: gcc -m32 -S of the C suite joined, $count lines"
    measure "$tarvo" --oformat elf -o "$work/corpus.o" "$work/corpus/corpus-i386.s"
    compare "$count" "tarvo (ELF)" "llvm-mc (ELF)" llvm-mc -triple=i386-pc-linux -filetype=obj -o "$work/corpus.o" "$work/corpus/corpus-i386.s"
    count=$(wc -l < "$work/corpus/corpus-x86-64.s")
    heading "compiler output, x86-64: gcc -S of the C suite joined, $count lines"
    measure "$tarvo" --64 --oformat elf -o "$work/corpus.o" "$work/corpus/corpus-x86-64.s"
    compare "$count" "tarvo (ELF64)" "llvm-mc (ELF64)" llvm-mc -triple=x86_64-pc-linux -filetype=obj -o "$work/corpus.o" "$work/corpus/corpus-x86-64.s"

    # One process per file: each run of the set assembles every i386 file.
    files=$(ls "$work/corpus/i386"/*.s | wc -l)
    count=$(cat "$work/corpus/i386"/*.s | wc -l)
    cat > "$work/every-file.sh" <<END
for source in "$work/corpus/i386"/*.s; do
    "\$@" -o "$work/corpus.o" "\$source" || exit 1
done
END
    heading "compiler output, i386, one process per file: $files files, $count lines (one run a set)"
    runs=1
    measure sh "$work/every-file.sh" "$tarvo" --oformat elf
    compare "$count" "tarvo (ELF)" "llvm-mc (ELF)" sh "$work/every-file.sh" llvm-mc -triple=i386-pc-linux -filetype=obj
    runs=5
else
    echo "gcc -m32 cannot compile here: no compiler-output figures"
fi

# Scale: the time per line from 50,000 to 800,000 lines.
heading "scale: generated instructions, tarvo (ELF)"
per_line=""
for lines in 50000 100000 200000 400000 800000; do
    generate $lines "$work/scale.s"
    measure "$tarvo" --oformat elf -o "$work/scale.o" "$work/scale.s"
    row "$lines lines" $lines
    per_line="$per_line $(awk -v c="$cpu" -v n=$lines 'BEGIN { print c / n }')"
done
echo "$per_line" | awk '{
    low = high = $1
    for (i = 2; i <= NF; i++) {
        if ($i < low) low = $i
        if ($i > high) high = $i
    }
    printf "  time per line: 800,000 lines / 50,000 lines %.2f; largest / smallest %.2f\n",
           $NF / ($1 > 0 ? $1 : 1e-9), high / (low > 0 ? low : 1e-9)
}'
