#!/bin/sh
# A short tour of the programs: runs examples/<program>/tour.sh for every
# program that has one, with the directory of the built programs as $BIN.
set -e
BIN=$(cd "${1:-build/bin}" && pwd)
export BIN
here=$(cd "$(dirname "$0")" && pwd)
for program in utilities tarvo lumbo tamso corvan zelpa; do
    tour="$here/$program/tour.sh"
    [ -x "$tour" ] || continue
    echo "==== $program"
    (cd "$here/$program" && "$tour")
    echo
done
