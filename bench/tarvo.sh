#!/bin/sh
# Times the release build of tarvo on generated sources: 100,000 labels
# with data directives and alignments (layout and fix-ups), the same in ELF,
# and about 100 MB of short commented lines (the line reader). TARVO=path
# times another build of the program.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
tarvo="${TARVO:-$here/build/bin/tarvo}"
[ -x "$tarvo" ] || { echo "build the release first: make" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk 'BEGIN {
    for (i = 0; i < 100000; i++) {
        printf "l%d: .long l%d, l%d - l0\n", i, (i * 7919) % 100000, i
        if (i % 100 == 0) print ".balign 8"
    }
}' > "$work/labels.s"
awk 'BEGIN { for (i = 0; i < 3800000; i++) print "  .byte 1 # a comment here" }' > "$work/lines.s"

run() {
    label=$1
    shift
    start=$(date +%s.%N)
    "$tarvo" "$@"
    end=$(date +%s.%N)
    awk -v label="$label" -v s="$start" -v e="$end" 'BEGIN { printf "%-44s %6.3f s\n", label, e - s }'
}

echo "tarvo benchmark ($(wc -c < "$work/labels.s") and $(wc -c < "$work/lines.s") bytes of source)"
run "100,000 labels and data, a.out" -o "$work/labels.o" "$work/labels.s"
run "100,000 labels and data, ELF" --oformat elf -o "$work/labels.elf" "$work/labels.s"
run "3,800,000 short lines (100 MB), a.out" -o "$work/lines.o" "$work/lines.s"
