#!/bin/sh
# A short tour of corvan: compile a small program, look at its bytes, run it
# in the emulator corvan-run, then the token trace and two refusals.
set -e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "--- stars.c"
cat stars.c
echo
echo "--- corvan stars.c stars.com"
"$BIN/corvan" stars.c "$work/stars.com"
echo "$(wc -c < "$work/stars.com") bytes; the start-up code sets DS to the data segment,"
echo "calls _start and ends with the low byte of ret as exit code:"
od -An -tx1 -N21 "$work/stars.com"

echo
echo "--- corvan-run stars.com"
status=0
"$BIN/corvan-run" "$work/stars.com" || status=$?
echo "exit code $status"

echo
echo "--- corvan -d: every token and its hash"
echo 'int ret ; void _start() { ret = 2 + 3 ; }' > "$work/five.c"
cat "$work/five.c"
"$BIN/corvan" -d "$work/five.c" "$work/five.com"
od -An -tx1 -j21 "$work/five.com"

# The refusals run in the work directory, so that messages show short names.
cd "$work"
echo
echo "--- 7198 hashes like ret: names are only their hashes"
echo 'int ret ; int 7198 ; void _start() { }' > clash.c
cat clash.c
"$BIN/corvan" clash.c clash.com || echo "(status $?; no clash.com is left)"

echo
echo "--- a call to a function that is never defined"
printf 'void _start() {\n  greet() ;\n}\n' > greet.c
cat greet.c
"$BIN/corvan" greet.c greet.com || echo "(status $?)"
