#!/bin/sh
# A short tour of tarvo, the i386 assembler: a data-only source as a.out
# and ELF objects, a listing, a COFF object, a message in the assembler's
# format, two programs, one in AT&T and one in Intel syntax, assembled,
# linked with ld and run, and a C program through gcc -m32 -S, tarvo and
# gcc -m32 (with the make rule of --MD).
set -e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Assembles $1.s, links it with ld and runs it: natively where the kernel
# runs i386 programs, else under qemu-i386 (make demo installs it); with
# neither, its linked code is shown instead.
assemble_link_run() {
    "$BIN/tarvo" --oformat elf -o "$work/$1.o" "$1.s"
    if ! command -v ld >/dev/null; then
        echo "(no ld on this machine to link $1.o)"
        return
    fi
    ld -m elf_i386 -o "$work/$1" "$work/$1.o"
    if "$work/$1" 2>/dev/null; then
        :
    elif command -v qemu-i386 >/dev/null; then
        qemu-i386 "$work/$1"
    else
        echo "(this machine cannot run i386 programs; the linked code instead)"
        objdump -d -M intel "$work/$1" | sed -n '/<_start>:/,$p'
    fi
}

echo "--- data.s assembled into an a.out object (its 32-byte header)"
"$BIN/tarvo" -o "$work/data.o" data.s
od -A d -t x4 -N 32 "$work/data.o"

echo "--- the same source as an ELF32 object"
"$BIN/tarvo" --oformat elf -o "$work/data.elf" data.s
readelf -S -s -r -W "$work/data.elf" | sed -n '/Section Headers/,$p'

echo "--- the listing of hello.s (-a): bytes, addresses, source, symbols"
"$BIN/tarvo" -a --oformat elf -o "$work/hello.o" hello.s

echo "--- the same program as a COFF object, as objdump reads it"
"$BIN/tarvo" --oformat coff -o "$work/hello.obj" hello.s
objdump -dr "$work/hello.obj" | sed -n '/Disassembly/,$p'

echo "--- a mistake is reported with file and line; no object is left"
printf '.byte 300\n.long 1 2\n' > "$work/bad.s"
(cd "$work" && "$BIN/tarvo" -o bad.o bad.s) || echo "(exit status $?; bad.o left behind: $(ls "$work"/bad.o 2>/dev/null || echo none))"

echo "--- hello.s assembled, linked with ld -m elf_i386 and run"
assemble_link_run hello

echo "--- intel.s, in Intel syntax, assembled, linked and run: the squares of 1 to 9"
assemble_link_run intel

echo "--- greet.c: gcc -m32 -S, then tarvo (with a make rule by --MD), then gcc -m32 to link"
if gcc -m32 -S -o "$work/greet.s" greet.c 2>/dev/null; then
    "$BIN/tarvo" --oformat elf --MD "$work/greet.d" -o "$work/greet.o" "$work/greet.s"
    sed "s|$work/||g" "$work/greet.d"
    readelf -r -W "$work/greet.o" | grep -E 'GOTOFF|PLT32|TLS' | sort -k3 -u | awk '{ print "  " $3 " " $5 }'
    gcc -m32 -o "$work/greet" "$work/greet.o"
    if "$work/greet" 2>/dev/null; then
        :
    elif command -v qemu-i386 >/dev/null; then
        qemu-i386 "$work/greet"
    else
        echo "(this machine cannot run i386 programs)"
    fi
else
    echo "(gcc -m32 cannot compile here: gcc-multilib is missing)"
fi
