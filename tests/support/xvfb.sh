#!/bin/sh
# One virtual X server for a whole test run, shared by every test that opens windows.
#   xvfb.sh start DIR     starts Xvfb on a free display (never a fixed number) and waits for it
#   xvfb.sh stop DIR      stops it and waits until it has gone
#   xvfb.sh run DIR CMD…  runs CMD on that display; without a running server (e.g. when CTest
#                         only lists a program's tests) CMD runs without a display
# The server takes local connections only, and only with the run's own random cookie.
set -eu

command=$1
dir=$2
shift 2

# Polls `test` until it holds or `seconds` have passed; false on time-out.
xvfb_wait_for() {
    seconds=$1
    shift
    deadline=$(($(date +%s) + seconds))
    while ! "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

xvfb_display_known() { [ -s "$dir/display" ]; }
xvfb_gone() { ! kill -0 "$1" 2>/dev/null; }

xvfb_stop() {
    if [ -s "$dir/pid" ]; then
        pid=$(cat "$dir/pid")
        if kill "$pid" 2>/dev/null; then
            xvfb_wait_for 10 xvfb_gone "$pid" || kill -9 "$pid" 2>/dev/null || true
        fi
    fi
    rm -f "$dir/pid" "$dir/display" "$dir/server.auth" "$dir/Xauthority"
}

case "$command" in
start)
    mkdir -p "$dir"
    xvfb_stop   # a server left over from an interrupted run
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    : > "$dir/server.auth"
    xauth -q -f "$dir/server.auth" add :0 . "$cookie"
    # Detached and with its output in a file, so that CTest does not wait on the server's pipes.
    setsid Xvfb -displayfd 3 -auth "$dir/server.auth" -nolisten tcp -screen 0 1920x1080x24 \
        3>"$dir/display" >"$dir/xvfb.log" 2>&1 </dev/null &
    echo $! > "$dir/pid"
    if ! xvfb_wait_for 20 xvfb_display_known; then
        echo "Xvfb did not start:" >&2
        cat "$dir/xvfb.log" >&2
        xvfb_stop
        exit 1
    fi
    display=":$(head -n 1 "$dir/display" | tr -d ' \n')"
    : > "$dir/Xauthority"
    xauth -q -f "$dir/Xauthority" add "$display" . "$cookie"
    echo "Xvfb on display $display"
    ;;
stop)
    xvfb_stop
    ;;
run)
    if [ -s "$dir/display" ] && [ -s "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
        DISPLAY=":$(head -n 1 "$dir/display" | tr -d ' \n')"
        XAUTHORITY="$dir/Xauthority"
        export DISPLAY XAUTHORITY
    else
        unset DISPLAY XAUTHORITY
    fi
    exec "$@"
    ;;
*)
    echo "usage: xvfb.sh start|stop|run DIR [command…]" >&2
    exit 2
    ;;
esac
