#!/bin/sh
# repeat.sh COUNT COMMAND...: runs the command COUNT times with its output
# thrown away, for the benchmarks to time a set of runs as a whole (runs
# shorter than the clock's hundredth of a second then count). Its messages
# go to the file $ERRORS and are shown when a run fails, which stops the set.
count=$1
shift
while [ "$count" -gt 0 ]; do
    "$@" >/dev/null 2>"$ERRORS" || { cat "$ERRORS" >&2; exit 1; }
    count=$((count - 1))
done
