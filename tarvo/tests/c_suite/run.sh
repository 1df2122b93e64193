#!/bin/sh
# The C suite: every program of programs/ (a directory of C files) is
# compiled by the machine's gcc -S with its default flags, assembled by
# tarvo and, for reference, by llvm-mc, linked by gcc and run; both builds
# must print the same and end the same, tarvo must say nothing, and
# readelf must find nothing to say of its objects.
#   run.sh TARVO CONFIGURATION WORK_DIRECTORY [MACHINE]
# CONFIGURATION: O0 or O2 (programs), or shared (each program at -O2 -fPIC
# as a shared library, loaded at run time by loader.c and its main called).
# MACHINE: i386 (the default: gcc -m32, run under qemu-i386) or x86_64
# (run natively; objdump must also show the same instructions, bytes and
# addresses in tarvo's objects as in llvm-mc's, and readelf relocations of
# the same types at the same places).
# Ends with status 77 (skipped) when a tool it needs is missing.
set -u
tarvo=$1
configuration=$2
machine=${4:-i386}
work=$3/$configuration
here=$(cd "$(dirname "$0")" && pwd)

case $machine in
i386)
    cc="gcc -m32"
    tarvo_flags=
    triple=i386-pc-linux
    run=qemu-i386
    ;;
x86_64)
    cc=gcc
    tarvo_flags=--64
    triple=x86_64-pc-linux
    run=
    ;;
*) echo "unknown machine $machine" >&2; exit 2 ;;
esac

for tool in gcc llvm-mc readelf objdump $run; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work"
printf 'int main(void) { return 0; }\n' > "$work/probe.c"
if ! $cc -S -o "$work/probe.s" "$work/probe.c" 2>/dev/null ||
    ! llvm-mc -triple=$triple -filetype=obj -o "$work/probe.o" "$work/probe.s" ||
    ! $cc -o "$work/probe" "$work/probe.o" 2>/dev/null; then
    echo "skipped: $cc cannot build programs for $machine here"
    exit 77
fi

case $configuration in
O0) flags=-O0 ;;
O2 | shared) flags=-O2 ;;
*) echo "unknown configuration $configuration" >&2; exit 2 ;;
esac
[ "$configuration" = shared ] && flags="$flags -fPIC"

failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# Assembles $1.s into $1.o with tarvo (checking its silence and readelf's)
# and into $1.ref.o with llvm-mc; for x86_64, compares their disassembly.
assemble() {
    if ! "$tarvo" $tarvo_flags --oformat elf -o "$1.o" "$1.s" 2> "$1.tarvo-messages" || [ -s "$1.tarvo-messages" ]; then
        fail "tarvo on $1.s:"
        head -20 "$1.tarvo-messages"
        return 1
    fi
    readelf -a -W "$1.o" > /dev/null 2> "$1.readelf-messages"
    if [ -s "$1.readelf-messages" ]; then
        fail "readelf on tarvo's $1.o:"
        head -20 "$1.readelf-messages"
        return 1
    fi
    llvm-mc -triple=$triple -filetype=obj -o "$1.ref.o" "$1.s" || { fail "llvm-mc on $1.s"; return 1; }
    [ "$machine" = x86_64 ] || return 0
    objdump -d "$1.o" | sed 1,2d > "$1.disassembly"
    objdump -d "$1.ref.o" | sed 1,2d > "$1.ref.disassembly"
    if ! cmp -s "$1.disassembly" "$1.ref.disassembly"; then
        fail "objdump shows other instructions in tarvo's $1.o:"
        diff "$1.ref.disassembly" "$1.disassembly" | head -20
        return 1
    fi
    # The relocations of the code and data (not of the frames, whose
    # entries are padded differently): same places, same types.
    relocations "$1.o" > "$1.relocations"
    relocations "$1.ref.o" > "$1.ref.relocations"
    if ! cmp -s "$1.relocations" "$1.ref.relocations"; then
        fail "other relocations in tarvo's $1.o:"
        diff "$1.ref.relocations" "$1.relocations" | head -20
        return 1
    fi
}

relocations() {
    readelf -r -W "$1" | awk '/^Relocation section/ { keep = $3 !~ /eh_frame/ } keep && /R_X86/ { print $1, $3 }'
}

# The loader of shared programs is built the same way, by each assembler.
if [ "$configuration" = shared ]; then
    $cc -O2 -S -o "$work/loader.s" "$here/loader.c" && assemble "$work/loader" || exit 1
    $cc -o "$work/loader" "$work/loader.o" -ldl && $cc -o "$work/loader.ref" "$work/loader.ref.o" -ldl ||
        { echo "FAIL linking the loader"; exit 1; }
fi

for program_dir in "$here"/programs/*/; do
    program=$(basename "$program_dir")
    out=$work/$program
    mkdir -p "$out"
    ok=1
    for source in "$program_dir"*.c; do
        stem=$out/$(basename "$source" .c)
        if ! $cc $flags -S -o "$stem.s" "$source"; then
            fail "$program: gcc -S $(basename "$source")"
            ok=0
        elif ! assemble "$stem"; then
            ok=0
        fi
    done
    [ $ok = 1 ] || continue
    for build in tarvo ref; do
        if [ $build = tarvo ]; then
            objects=$(ls "$out"/*.o | grep -v '\.ref\.o$')
        else
            objects=$(ls "$out"/*.ref.o)
        fi
        if [ "$configuration" = shared ]; then
            $cc -shared -o "$out/lib$build.so" $objects -lm -pthread || { fail "$program: linking $build"; ok=0; continue; }
            loader=$work/loader
            [ $build = ref ] && loader=$work/loader.ref
            (cd "$out" && $run "$loader" "./lib$build.so" > "$build.output" 2>&1; echo "status $?" >> "$build.output")
        else
            $cc -o "$out/$build" $objects -lm -pthread || { fail "$program: linking $build"; ok=0; continue; }
            (cd "$out" && $run "./$build" > "$build.output" 2>&1; echo "status $?" >> "$build.output")
        fi
    done
    [ $ok = 1 ] || continue
    if [ "$(wc -l < "$out/ref.output")" -lt 2 ]; then
        fail "$program: the reference build printed nothing"
        cat "$out/ref.output"
    elif ! cmp -s "$out/tarvo.output" "$out/ref.output"; then
        fail "$program: runs differently through tarvo"
        diff "$out/ref.output" "$out/tarvo.output" | head -20
    else
        echo "ok   $program ($configuration): $(tail -1 "$out/tarvo.output")"
    fi
done
[ $failures = 0 ] || { echo "$failures failure(s)"; exit 1; }
