#!/bin/sh
# lumbo on three small objects: hello.o (a.out), util.o (COFF i386) and
# math64.o (COFF AMD64); then a static library of tarvo's ELF objects, made
# with the letters a build system passes, linked with ld and run.
set -e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp hello.o util.o math64.o "$work"
cd "$work"

# Runs lumbo with its messages in line with the rest.
lumbo() {
    echo "\$ lumbo $*"
    "$BIN/lumbo" "$@" 2>&1 || echo "(status $?)"
}

lumbo q libdemo.a hello.o util.o
lumbo t libdemo.a
echo "# r replaces a member in place, or adds the file at the end"
lumbo r libdemo.a math64.o util.o
lumbo t libdemo.a
echo "# s puts an index of the defined external symbols first"
lumbo s libdemo.a
echo "\$ nm --print-armap libdemo.a   (its index, as the binary tools read it)"
nm --print-armap libdemo.a 2>/dev/null | sed -n '/^Archive index:/,/^$/p'
echo "# only objects go in"
echo "plain text" > notes.txt
lumbo q libdemo.a notes.txt
echo "# x writes members to the current directory"
mkdir out && cd out
lumbo x ../libdemo.a util.o
cmp util.o ../util.o && echo "util.o: the same $(wc -c <util.o) bytes as went in"
cd ..
lumbo d libdemo.a hello.o
lumbo t libdemo.a
echo "# d dropped the index too: rebuild it with s"
lumbo s libdemo.a
nm --print-armap libdemo.a 2>/dev/null | sed -n '/^Archive index:/,/^$/p'

echo "# a static library for ld from tarvo's ELF objects, as a build system makes it"
cat > start.s <<'EOF'
        .globl _start
_start: call square_of_seven            # pulled from the library
        movl %eax, %ebx
        movl $1, %eax                   # exit with the square as status
        int $0x80
EOF
cat > square_of_seven.s <<'EOF'
        .globl square_of_seven
square_of_seven:
        movl $7, %eax
        imull %eax, %eax
        ret
EOF
cat > cube.s <<'EOF'
        .globl cube
cube:   movl 4(%esp), %eax
        imull 4(%esp), %eax
        imull 4(%esp), %eax
        ret
EOF
for f in start square_of_seven cube; do "$BIN/tarvo" --oformat elf -o $f.o $f.s; done
echo "# r c s: replace or add, create without a notice, write the index; the long"
echo "# name square_of_seven.o is kept whole"
lumbo rcs libmath.a square_of_seven.o cube.o
lumbo t libmath.a
echo "\$ readelf --archive-index libmath.a"
readelf --archive-index libmath.a
if command -v ld >/dev/null; then
    echo "\$ ld -m elf_i386 -o square start.o -L. -lmath   (-t -t names the members it pulls)"
    ld -m elf_i386 -o square start.o -L. -lmath -t -t | grep 'libmath.a)'
    status=0
    if command -v qemu-i386 >/dev/null; then
        qemu-i386 ./square || status=$?
    else
        ./square 2>/dev/null || status=$?
    fi
    echo "square exits with status $status"
fi
