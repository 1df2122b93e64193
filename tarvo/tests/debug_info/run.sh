#!/bin/sh
# Debugging information of gcc -g output assembled by tarvo, i386 and
# x86-64, at -O0 and -O2.
#   run.sh TARVO CHECK WORK_DIRECTORY
# CHECK lines: walk is compiled with gcc -S -g (DWARF 5, location views),
#   -gdwarf-4, and -gdwarf-4 -gno-variable-location-views (what llvm-mc
#   takes); tarvo must say nothing; readelf must find nothing to say of any
#   section; llvm-dwarfdump --verify must pass (it cannot read DWARF 4
#   view lists, so not on those, and at -O2 it checks the line tables
#   only, see below); the DWARF 5 and 4 line tables must hold
#   the same rows; against llvm-mc's object of the last form the rows must
#   be the same, and where the code is byte for byte the same, every debug
#   section and its relocations too.
# CHECK gdb: walk built by tarvo from gcc -g output (and for -O2 from
#   -gdwarf-4) is debugged by gdb (i386 through qemu-i386's gdb stub): a
#   breakpoint at walk.c:15 stops there, bt names the C functions, next
#   moves to line 16, print shows the locals; the transcript, addresses
#   aside, must be the one of the build llvm-mc assembled.
# Ends with status 77 (skipped) when a tool it needs is missing.
set -u
tarvo=$1
check=$2
work=$3/$check
here=$(cd "$(dirname "$0")" && pwd)

tools="gcc llvm-mc readelf objdump"
[ "$check" = lines ] && tools="$tools llvm-dwarfdump"
[ "$check" = gdb ] && tools="$tools gdb qemu-i386 ss"
for tool in $tools; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 2
cp "$here/walk.c" .
printf 'int main(void) { return 0; }\n' > probe.c
if ! gcc -m32 -S -o probe.s probe.c 2>/dev/null || ! llvm-mc -triple=i386-pc-linux -filetype=obj -o probe.o probe.s ||
    ! gcc -m32 -o probe probe.o 2>/dev/null; then
    echo "skipped: gcc -m32 cannot build 32-bit programs here (gcc-multilib)"
    exit 77
fi

failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# compile BITS STEM FLAGS...: walk through gcc -S into STEM.s.
compile() {
    bits=$1 stem=$2
    shift 2
    gcc -m"$bits" "$@" -S -o "$stem.s" walk.c || { fail "gcc -m$bits $* -S"; return 1; }
}

# assemble BITS STEM: STEM.s into STEM.o by tarvo, which must say nothing.
assemble() {
    option=
    [ "$1" = 64 ] && option=--64
    if ! "$tarvo" $option --oformat elf -o "$2.o" "$2.s" 2> "$2.messages" || [ -s "$2.messages" ]; then
        fail "tarvo on $2.s:"
        head -20 "$2.messages"
        return 1
    fi
}

# reference BITS STEM: STEM.s into STEM.ref.o by llvm-mc.
reference() {
    triple=x86_64-pc-linux
    [ "$1" = 32 ] && triple=i386-pc-linux
    llvm-mc -triple=$triple -filetype=obj -o "$2.ref.o" "$2.s" || { fail "llvm-mc on $2.s"; return 1; }
}

# The rows of an object's line table: address, line, column, file, ISA,
# discriminator, flags.
rows() {
    llvm-dwarfdump --debug-line "$1" | grep '^0x'
}

# The contents of the named sections, one dump after another.
sections() {
    object=$1
    shift
    for name in "$@"; do
        echo "== $name"
        objdump -s -j "$name" "$object" 2>&1 | tail -n +4
    done
}

# Relocations of the debug sections: place, type, symbol and addend.
debug_relocations() {
    readelf -r -W "$1" | awk '/^Relocation section/ { keep = $3 ~ /debug/ } keep && /^0/ { print $1, $3, $5, $6, $7 }'
}

check_lines() {
    bits=$1 level=$2 label="$1-bit -$2"
    compile "$bits" dwarf5 "-$level" -g && assemble "$bits" dwarf5 || return
    compile "$bits" dwarf4 "-$level" -gdwarf-4 && assemble "$bits" dwarf4 || return
    compile "$bits" plain "-$level" -gdwarf-4 -gno-variable-location-views && assemble "$bits" plain || return
    reference "$bits" plain || return
    for stem in dwarf5 dwarf4 plain; do
        readelf -a -W --debug-dump "$stem.o" > /dev/null 2> "$stem.readelf"
        [ -s "$stem.readelf" ] && { fail "$label: readelf on $stem.o:"; head -10 "$stem.readelf"; }
    done
    # llvm-dwarfdump 14 does not finish verifying the units of walk at -O2
    # (llvm-mc's object neither): there it verifies the line tables only.
    scope=
    [ "$level" = O2 ] && scope=--debug-line
    for stem in dwarf5 plain; do
        if ! timeout 60 llvm-dwarfdump --verify $scope "$stem.o" > "$stem.verify" 2>&1 || ! grep -q '^No errors' "$stem.verify"; then
            fail "$label: llvm-dwarfdump --verify $stem.o:"
            grep -i -m 10 'error\|warning' "$stem.verify"
        fi
    done
    rows dwarf5.o > dwarf5.rows
    rows dwarf4.o > dwarf4.rows
    rows plain.o > plain.rows
    rows plain.ref.o > plain.ref.rows
    [ -s dwarf5.rows ] || fail "$label: no line table"
    cmp -s dwarf5.rows dwarf4.rows || { fail "$label: DWARF 5 and 4 rows differ"; diff dwarf5.rows dwarf4.rows | head; }
    code=$(readelf -S -W plain.ref.o | sed -n 's/.*\] \(\.text[^ ]*\) .*/\1/p')
    if [ "$(sections plain.o $code)" = "$(sections plain.ref.o $code)" ]; then
        cmp -s plain.rows plain.ref.rows || { fail "$label: rows differ from llvm-mc's"; diff plain.ref.rows plain.rows | head; }
        debug=$(readelf -S -W plain.ref.o | sed -n 's/.*\] \(\.debug[^ ]*\) .*/\1/p')
        sections plain.o $debug > plain.debug
        sections plain.ref.o $debug > plain.ref.debug
        cmp -s plain.debug plain.ref.debug || { fail "$label: debug sections differ from llvm-mc's"; diff plain.ref.debug plain.debug | head; }
        debug_relocations plain.o > plain.relocations
        debug_relocations plain.ref.o > plain.ref.relocations
        cmp -s plain.relocations plain.ref.relocations ||
            { fail "$label: debug relocations differ from llvm-mc's"; diff plain.ref.relocations plain.relocations | head; }
        compared="rows, debug sections and relocations as llvm-mc's"
    else
        # Other code bytes (another form of an instruction): the same rows at other addresses.
        cut -c19- plain.rows > plain.lines
        cut -c19- plain.ref.rows > plain.ref.lines
        cmp -s plain.lines plain.ref.lines || { fail "$label: rows differ from llvm-mc's"; diff plain.ref.lines plain.lines | head; }
        compared="rows as llvm-mc's (code differs)"
    fi
    echo "ok   $label: $(wc -l < dwarf5.rows) rows, checkers clean, $compared"
}

# debug BITS PROGRAM: gdb's transcript of the session, addresses masked.
debug() {
    if [ "$1" = 64 ]; then
        timeout 120 gdb -nx -batch -ex 'break walk.c:15' -ex run -ex bt -ex next -ex 'print product' \
            -ex 'print factor' -ex 'print *it' "./$2" > "$2.gdb" 2>&1
    else
        # The emulator waits for gdb on a port of its own; a port in use is
        # tried again with another. gdb connects once the port listens.
        attempt=0
        while [ $attempt -lt 5 ]; do
            port=$((20000 + ($$ * 7 + attempt * 1009) % 30000))
            qemu-i386 -g $port "./$2" > "$2.output" 2>&1 &
            emulator=$!
            waited=0
            while [ $waited -lt 100 ] && kill -0 $emulator 2>/dev/null &&
                ! ss -ltn 2>/dev/null | grep -q ":$port "; do
                sleep 0.1
                waited=$((waited + 1))
            done
            kill -0 $emulator 2>/dev/null && break
            attempt=$((attempt + 1))
        done
        timeout 120 gdb -nx -batch -ex "target remote :$port" -ex 'break walk.c:15' -ex continue -ex bt -ex next \
            -ex 'print product' -ex 'print factor' -ex 'print *it' -ex kill "./$2" > "$2.gdb" 2>&1
        kill $emulator 2>/dev/null
        wait $emulator 2>/dev/null
    fi
    # What the session says of the source: from the stop at the breakpoint on.
    sed -n '/^Breakpoint 1, /,$p' "$2.gdb" | grep -v '^\[\|^Kill the program\|^Using host' |
        sed 's/0x[0-9a-f]*/ADDRESS/g' > "$2.transcript"
}

check_gdb() {
    bits=$1 level=$2 version=$3 label="$1-bit -$2 $3"
    compile "$bits" tarvo "-$level" "$version" && assemble "$bits" tarvo || return
    # llvm-mc takes neither views nor gcc's DWARF 5 file table: its build is of DWARF 4 without views.
    compile "$bits" ref "-$level" -gdwarf-4 -gno-variable-location-views && reference "$bits" ref || return
    gcc -m"$bits" -o walk.tarvo tarvo.o && gcc -m"$bits" -o walk.ref ref.ref.o || { fail "$label: linking"; return; }
    debug "$bits" walk.tarvo
    debug "$bits" walk.ref
    t=walk.tarvo.transcript
    for expected in '^Breakpoint 1, scaled (it=.*factor=2) at walk\.c:15$' '^15	    int product = it->weight \* factor;$' \
        '^#0  scaled (' '^#1  .* in total_weight (factor=2) at walk\.c:25$' '^#2  .* in main (.*) at walk\.c:34$' \
        '^16	    if (product > 20)$' '^\$1 = 14$' '^\$2 = 2$' '^\$3 = {name = ADDRESS "anchor", weight = 7}$'; do
        grep -q "$expected" $t || { fail "$label: gdb did not show $expected:"; cat walk.tarvo.gdb; return; }
    done
    cmp -s walk.ref.transcript $t || { fail "$label: gdb shows other things than with llvm-mc's build"; diff walk.ref.transcript $t; return; }
    echo "ok   $label: stopped at walk.c:15, bt, next to 16, locals printed, as with llvm-mc's build"
}

for bits in 32 64; do
    case $check in
    lines)
        check_lines $bits O0
        check_lines $bits O2
        ;;
    gdb)
        check_gdb $bits O0 -g
        check_gdb $bits O2 -gdwarf-4
        ;;
    *) echo "unknown check $check" >&2; exit 2 ;;
    esac
done
[ $failures = 0 ] || { echo "$failures failure(s)"; exit 1; }
