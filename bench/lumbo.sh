#!/bin/sh
# Timings of lumbo on generated archives: N a.out objects (default 3000) of
# about 1 KiB, each defining one external symbol, then N ELF objects of
# tarvo's, each defining four (two functions, data and a common). Runs the
# release build (make) from build/bin/.
set -e
N=${1:-3000}
BIN=$(cd "$(dirname "$0")/../build/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# a.out header: magic, text 1024 bytes, no data or bss, one 12-byte symbol,
# then the text; each object adds its symbol entry and string table.
{
    printf '\007\001\144\000\000\004\000\000\000\000\000\000\000\000\000\000'
    printf '\014\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000'
    head -c 1024 /dev/zero | tr '\000' '\220'
} > prefix.bin
mkdir objects
i=0
while [ $i -lt "$N" ]; do
    { cat prefix.bin
      printf '\004\000\000\000\005\000\000\000\000\000\000\000\015\000\000\000sym%05d\000' $i
    } > objects/m$i.o
    i=$((i + 1))
done
names=$(i=0; while [ $i -lt "$N" ]; do echo objects/m$i.o; i=$((i + 1)); done)

now() { date +%s%N; }
timed() {
    label=$1
    shift
    start=$(now)
    "$@" > /dev/null
    end=$(now)
    printf '%-44s %8.3f s\n' "$label" "$(echo "($end - $start) / 1000000000" | bc -l)"
}

echo "lumbo on an archive of $N members ($(du -sk objects | cut -f1) KiB of objects)"
# shellcheck disable=SC2086
timed "q: append all $N objects" "$BIN/lumbo" qc lib.a $names
timed "t: list" "$BIN/lumbo" t lib.a
timed "s: build the symbol index" "$BIN/lumbo" s lib.a
timed "s: again, over the old index" "$BIN/lumbo" s lib.a
timed "r: replace one member" "$BIN/lumbo" r lib.a objects/m1500.o
# shellcheck disable=SC2086
timed "r: replace all $N members" "$BIN/lumbo" r lib.a $names
# shellcheck disable=SC2086
timed "d: delete 100 members" "$BIN/lumbo" d lib.a $(echo "$names" | head -n 100)
mkdir out
timed "x: extract every member" sh -c "cd out && '$BIN/lumbo' x ../lib.a"
echo "archive: $(wc -c < lib.a) bytes, $("$BIN/lumbo" t lib.a | wc -l) members"

# ELF objects: one assembled by tarvo, then copies whose symbol names (the
# last 32 bytes of the string table, just before .shstrtab) are renumbered.
printf '\t.text\n\t.globl f00000_a\nf00000_a:\tret\n\t.globl f00000_b\nf00000_b:\t.space 1024, 0x90\n\t.data\n\t.globl d00000\nd00000:\t.long 1\n\t.comm c00000,4,4\n' > template.s
"$BIN/tarvo" --oformat elf -o template.o template.s 2>/dev/null
names_at=$(grep -obUa f00000_a template.o | cut -d: -f1)
head -c "$names_at" template.o > elf_prefix.bin
tail -c +$((names_at + 33)) template.o > elf_suffix.bin
mkdir elf
i=0
while [ $i -lt "$N" ]; do
    { cat elf_prefix.bin
      printf 'f%05d_a\000f%05d_b\000d%05d\000c%05d\000' $i $i $i $i
      cat elf_suffix.bin
    } > elf/e$i.o
    i=$((i + 1))
done
elf_names=$(i=0; while [ $i -lt "$N" ]; do echo elf/e$i.o; i=$((i + 1)); done)

echo
echo "lumbo on an archive of $N ELF members ($(du -sk elf | cut -f1) KiB of objects, $((4 * N)) symbols)"
# shellcheck disable=SC2086
timed "qc: append all $N objects" "$BIN/lumbo" qc libelf.a $elf_names
timed "s: build the symbol index" "$BIN/lumbo" s libelf.a
timed "s: again, over the old index" "$BIN/lumbo" s libelf.a
# shellcheck disable=SC2086
timed "rcs: replace all $N members and index them" "$BIN/lumbo" rcs libelf.a $elf_names
echo "index: $(nm --print-armap libelf.a 2>/dev/null | grep -c ' in ') entries"
