#!/bin/sh
# lumbo on three small objects: hello.o (a.out), util.o (COFF i386) and
# math64.o (COFF AMD64).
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
