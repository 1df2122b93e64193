#!/bin/sh
# A short tour of tamso, the 8086 assembler: assemble hello.asm, look inside
# the object file, disassemble its code, trace a run, and see the messages
# for a source with mistakes. Run from examples/tamso/ with $BIN set.
set -e
here=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp hello.asm broken.asm "$work"
cd "$work"

echo "\$ tamso -v hello.asm"
"$BIN/tamso" -v hello.asm
echo "status $?, wrote hello.o ($(wc -c < hello.o) bytes)"
echo

# The header: 'O', 0, then six 16-bit offsets and the data size.
set -- $(od -A n -t u2 -j 2 -N 14 hello.o)
echo "header: publics at $1, externals at $2, DOS relocations at $3,"
echo "        relocation records at $4, code at $5, data at $6 ($7 bytes)"
section() { # name, offset, length
    echo "$1 ($3 bytes):"
    od -A d -t x1 -j "$2" -N "$3" hello.o | sed '$d'
}
section "public symbols, 21 bytes each" "$1" $(($2 - $1))
section "externals with their marks" "$2" $(($3 - $2))
section "DOS relocation table" "$3" $(($4 - $3))
section "relocation records" "$4" $(($5 - $4))
section "data" "$6" "$7"
echo

echo "code, as objdump reads it (the jump to the external holds a placeholder):"
dd if=hello.o of=code.bin bs=1 skip="$5" count=$(($6 - $5)) 2>/dev/null
if command -v objdump >/dev/null; then
    objdump -D -b binary -m i8086 -M intel code.bin | sed -n '/<.data>:/,$p' | tail -n +2
else
    od -A x -t x1 code.bin
fi
echo

echo "\$ tamso -d -o trace.o hello.asm   (first lines of the trace)"
"$BIN/tamso" -d -o trace.o hello.asm > trace.txt
head -n 12 trace.txt
echo "... the working files named on its first line stay with -d:" $(ls asc00000.tmp asd00000.tmp asr00000.tmp)
echo

echo "\$ tamso broken.asm"
status=0
"$BIN/tamso" broken.asm || status=$?
echo "status $status; broken.o $( [ -e broken.o ] && echo kept || echo removed)"
cd "$here"
