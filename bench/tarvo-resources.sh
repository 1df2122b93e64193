#!/bin/sh
# Shows that tarvo's memory does not grow with the number of source lines:
# generated sources of 250,000 to 2,000,000 lines of memory-operand
# instructions, in AT&T and in Intel syntax, assembled by the release build.
# For each size it prints the processor time, the peak resident memory, the object's
# size, and the memory beyond the object's bytes (held twice at the end of a
# run: in the frags and in the object image), which stays flat when a
# statement keeps nothing once it is assembled. A benchmark: it prints
# figures and fails only when a run fails. TARVO=path measures another build.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
tarvo="${TARVO:-$here/build/bin/tarvo}"
[ -x "$tarvo" ] || { echo "build the release first: make" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Eight lines, repeated: loads, stores, address arithmetic and immediates,
# with no labels or symbols, so that nothing a line makes must outlive it.
generate() {
    awk -v lines="$2" -v syntax="$1" 'BEGIN {
        if (syntax == "intel") {
            print ".intel_syntax noprefix"
            split("mov eax, [ebx+4]|mov dword ptr [esi+ecx*4+8], edx|lea edx, [eax+ecx*2+12]|add eax, [ebp-8]|" \
                  "cmp byte ptr [edi], 7|mov cx, word ptr [ebx+esi]|xor eax, dword ptr [esp+16]|and edx, 0xff", body, "|")
        } else {
            split("movl 4(%ebx), %eax|movl %edx, 8(%esi,%ecx,4)|leal 12(%eax,%ecx,2), %edx|addl -8(%ebp), %eax|" \
                  "cmpb $7, (%edi)|movw (%ebx,%esi), %cx|xorl 16(%esp), %eax|andl $0xff, %edx", body, "|")
        }
        for (i = 0; i < lines; i++)
            print "    " body[i % 8 + 1]
    }' > "$work/$1.s"
}

# Best of three runs: processor seconds (user and system: on a shared
# machine the elapsed time says more about the other programs) and peak
# resident memory in KiB.
measure() {
    seconds=""
    for run in 1 2 3; do
        /usr/bin/time -f "%M %U %S" -o "$work/time" "$tarvo" "$@" >/dev/null 2>"$work/errors" ||
            { cat "$work/errors" >&2; exit 1; }
        read -r memory user system < "$work/time"
        seconds=$(awk -v u="$user" -v s="$system" -v best="$seconds" \
            'BEGIN { t = u + s; print (best == "" || t < best) ? t : best }')
    done
}

echo "tarvo resource benchmark: peak memory by number of lines"
printf '%-6s %10s %12s %12s %12s %18s\n' syntax lines "cpu seconds" "peak KiB" "object KiB" "peak - 2 x object"
for syntax in att intel; do
    for lines in 250000 500000 1000000 2000000; do
        generate "$syntax" "$lines"
        measure -o "$work/$syntax.o" "$work/$syntax.s"
        object=$(($(wc -c < "$work/$syntax.o") / 1024))
        printf '%-6s %10d %12.2f %12d %12d %18d\n' "$syntax" "$lines" "$seconds" "$memory" "$object" \
            $((memory - 2 * object))
        eval "seconds_${syntax}_$lines=\$seconds"
    done
done
# The same statements in both syntaxes: Intel's operand parsing should cost
# no more than half again the time of AT&T's.
printf 'Intel syntax / AT&T, cpu time:'
for lines in 250000 500000 1000000 2000000; do
    eval "a=\$seconds_att_$lines i=\$seconds_intel_$lines"
    awk -v a="$a" -v i="$i" -v n="$lines" 'BEGIN { printf " %d lines %.2f;", n, i / (a > 0 ? a : 0.001) }'
done
echo
