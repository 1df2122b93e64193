# Drives zelpa in a private tmux server for end-to-end cases; sourced by the
# case scripts. The server is killed when the script ends, whatever happens.
#   zt_start ROWS COLS ARGS...  run zelpa in a fresh terminal of that size
#   zt_keys KEYS...             tmux send-keys (key names or -l literal text)
#   zt_wait TEXT                wait until the screen shows TEXT
#   zt_wait_row ROW TEXT        wait until screen row ROW (from 0) shows TEXT
#   zt_rows FIRST LAST          print screen rows FIRST..LAST (from 0)
#   zt_wait_exit                wait until zelpa has ended; prints its status
#   zt_pid                      the process id of the running zelpa
#   zt_cursor                   the terminal cursor as "row col" (from 0)
# ZT_LOCALE, when set before zt_start, is the editor's LC_ALL; ZT_BEFORE a
# command the terminal runs before the editor.
ZT_SOCKET="zelpa-e2e-$$"
zt_tmux() { tmux -L "$ZT_SOCKET" -f /dev/null "$@"; }
zt_stop() { zt_tmux kill-server 2>/dev/null; }
trap zt_stop EXIT

zt_start() {
    rows=$1 cols=$2
    shift 2
    # The pane records the terminal mode around the run, to show it is given
    # back. The time limit ends an editor left waiting when the case is killed
    # before its trap can stop the server.
    locale=${ZT_LOCALE:+LC_ALL=$ZT_LOCALE }
    before=${ZT_BEFORE:+$ZT_BEFORE; }
    printf '%s\n' "${before}stty -g > stty.before; ${locale}timeout --foreground -s HUP 60 \"$BIN/zelpa\" $*; echo \$? > status; stty -g > stty.after" > run.sh
    zt_tmux new-session -d -x "$cols" -y "$rows" "sh run.sh; sleep 30"
}

zt_keys() { zt_tmux send-keys -t 0 "$@"; }

zt_screen() { zt_tmux capture-pane -p -t 0; }

# Retries a check for up to ten seconds; on time-out shows the screen and fails.
zt_poll() {
    what=$1
    shift
    tries=0
    while ! "$@"; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ]; then
            echo "timed out waiting for $what" >&2
            zt_screen >&2
            exit 1
        fi
        sleep 0.05
    done
}

zt_shows() { zt_screen | grep -qF -- "$1"; }
zt_row_shows() { zt_rows "$1" "$1" | grep -qF -- "$2"; }
zt_wait() { zt_poll "$1" zt_shows "$1"; }
zt_wait_row() { zt_poll "row $1 to show $2" zt_row_shows "$1" "$2"; }

zt_rows() { zt_screen | sed -n "$(($1 + 1)),$(($2 + 1))p"; }

zt_cursor() { zt_tmux display-message -p -t 0 '#{cursor_y} #{cursor_x}'; }

# Down the pane's processes (shell, run.sh, timeout) to the editor, through
# /proc so that nothing depends on how a process lister pads its columns.
zt_pid() {
    pid=$(zt_tmux list-panes -t 0 -F '#{pane_pid}')
    while [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != zelpa ]; do
        set -- $(cat "/proc/$pid/task/$pid/children" 2>/dev/null)
        pid=${1:-}
    done
    echo "$pid"
}

zt_ended() { [ -s stty.after ]; }
zt_wait_exit() {
    zt_poll "zelpa to end" zt_ended
    echo "status $(cat status)"
    cmp -s stty.before stty.after && echo "terminal restored"
}
