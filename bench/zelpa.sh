#!/bin/sh
# Times scripted zelpa sessions on a generated 58 MB file of 1,000,000 lines
# (and one session on a 50 MB file of a single line), with each session's
# peak memory and the bytes it sends to the terminal. Keys are piped in, so
# the editor runs at its default 25 x 80 size. Opening and saving are timed
# best of three. Uses the release build, or the zelpa given as argument (to
# compare with another build).
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
zelpa=$(realpath "${1:-$here/build/bin/zelpa}")
[ -x "$zelpa" ] || { echo "build the release first: make" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time) for its -f format" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

awk 'BEGIN { for (i = 1; i <= 1000000; i++) printf "line %07d of the benchmark file, padded to fifty bytes\n", i }' > big.txt
echo "input: $(wc -c < big.txt) bytes, $(wc -l < big.txt) lines"
awk 'BEGIN { for (i = 0; i < 10000000; i++) printf "word "; print "" }' > one.txt

esc=$(printf '\033')
ctl() { printf "\\$(printf '%03o' "$1")"; }
CX=$(ctl 24) CC=$(ctl 3) CS=$(ctl 19) CW=$(ctl 23) CY=$(ctl 25) CN=$(ctl 14) CF=$(ctl 6)
QUIT="${esc}1${CX}${CC}" # leave without saving

# session NAME KEYS [FILE [RUNS]]: the best time of RUNS runs, with its peak
# memory; a session that saves works on a fresh copy each time.
session() {
    name=$1 keys=$2 file=${3:-big.txt} runs=${4:-1}
    printf '%s' "$keys" > keys
    best=
    for run in $(seq "$runs"); do
        cp "$file" work.txt
        /usr/bin/time -f '%e %M' -o time.out "$zelpa" work.txt < keys > screen.out
        read -r seconds kbytes < time.out
        if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc)" = 1 ]; then
            best=$seconds peak=$kbytes
        fi
    done
    printf '%-44s %7.2f s %6d MB %9d bytes to the terminal\n' "$name" "$best" "$((peak / 1024))" \
        "$(wc -c < screen.out)"
}

session "open and leave" "$QUIT" big.txt 3
session "open, go to the end, leave" "${esc}>$QUIT"
session "open, goto-line 500000, leave" "${esc}g500000
$QUIT"
session "search for the last line" "${CS}line 1000000${esc}$QUIT"
session "replace all 1,000,000 'line' by 'LINE'" "${esc}rline${esc}LINE${esc}$QUIT"
CU=$(ctl 31) # C-_, undo
session "the same, then undo it" "${esc}rline${esc}LINE${esc}${CU}$QUIT"
session "the same, undo, redo" "${esc}rline${esc}LINE${esc}${CU}${CX}r$QUIT"
session "replace all 10,000,000 on one 50 MB line" "${esc}rword${esc}WORDS${esc}$QUIT" one.txt
session "kill the whole buffer and yank it back" "${esc} ${esc}>${CW}${CY}$QUIT"
session "kill the whole buffer, then undo it" "${esc} ${esc}>${CW}${CU}$QUIT"
typing=$(awk 'BEGIN { for (i = 0; i < 2000; i++) printf "x" }')
session "2000 keys typed in the middle" "${esc}g500000
${typing}$QUIT"
moves=$(awk 'BEGIN { for (i = 0; i < 2000; i++) printf "\016" }')
session "2000 next-line moves" "${esc}g500000
${moves}$QUIT"
session "save the file" "x${CX}$(ctl 19)$QUIT" big.txt 3
