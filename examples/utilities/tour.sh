#!/bin/sh
# The five console utilities, each run once on small inputs.
set -e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "\$ numtra 255; numtra -1"
"$BIN/numtra" 255
"$BIN/numtra" -1

echo "\$ bincount   (four presses of Enter, then 'exit')"
printf '\n\n\n\nexit\n' | "$BIN/bincount"

echo "\$ filbo zeros.bin 0x2000"
"$BIN/filbo" "$work/zeros.bin" 0x2000
echo "zeros.bin: $(wc -c <"$work/zeros.bin") bytes, $(tr -d '\000' <"$work/zeros.bin" | wc -c) of them non-zero"

echo "\$ mirrel copy.txt < lines.txt"
"$BIN/mirrel" "$work/copy.txt" <lines.txt
cat "$work/copy.txt"

echo "\$ havra 0 received.bin 0   (no bytes asked: no port needed)"
"$BIN/havra" 0 "$work/received.bin" 0
echo "received.bin: $(wc -c <"$work/received.bin") bytes"
