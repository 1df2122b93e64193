#!/bin/sh
# A scripted zelpa session in a private tmux terminal: open a letter, fill a
# paragraph, replace a word, show two windows and the buffer list, save.
set -e
command -v tmux > /dev/null || { echo "the tour needs tmux"; exit 0; }
work=$(mktemp -d)
socket="zelpa-tour-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
cp letter.txt "$work/"
cd "$work"

keys() { tmux -L "$socket" send-keys -t 0 "$@"; }
screen() { tmux -L "$socket" capture-pane -p -t 0; }
wait_for() {
    n=0
    until screen | grep -qF -- "$1"; do
        n=$((n + 1)); [ $n -lt 200 ] || { echo "tour: no '$1' on the screen"; exit 1; }
        sleep 0.05
    done
}
show() { echo "---- $1"; screen | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }

tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 16 "\"$BIN/zelpa\" letter.txt; sleep 30"
wait_for "[Read 6 lines]"
show "zelpa letter.txt"

keys C-u 4 0 C-x f            # fill column 40
keys C-n C-n M-q              # fill the paragraph
keys 'M-<' M-r                # replace-string
keys -l 'tour'
keys Escape
keys -l 'walk'
keys Escape
wait_for "substitutions"
show "after M-q at fill column 40 and M-r tour -> walk"

keys C-x 2 C-x C-b
wait_for "Global Modes"
show "C-x 2 splits the window, C-x C-b lists the buffers"

keys C-x 1 C-x C-s
wait_for "[Wrote"
keys C-x C-c
sleep 0.3
echo "---- letter.txt as saved"
cat letter.txt
