#!/usr/bin/env bash
# A box left open never keeps a program alive through a logout: on a virtual display, tolbex with a
# new account's warning box up (no Clinic Code) and vond with its card dialog up each end on
# SIGTERM, SIGINT and SIGHUP within seconds with 128 plus the signal's number; tolbex writes its end
# entry first. Usage: stop_signal_window_test.sh BUILD_DIR.
set -uo pipefail
# Job control: a background job of a shell without it starts with SIGINT ignored.
set -m
build=$(cd "$1" && pwd)
tolbex=$build/tolbex/tolbex vond=$build/vond/vond
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
ok() { echo "ok: $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/stop-signal-window.XXXXXX")
root=$work/root events=$work/root/log/eventlog.txt
mkdir -p "$root/registry" "$work/home" "$work/tmp" "$work/out"
source "$(dirname "$0")/virtual_display.sh"
display_runtime=$work/run
mkdir -m 700 "$display_runtime"
program=
finish() {
    [[ -n $program ]] && kill -KILL "$program" 2>/dev/null
    [[ -n ${display_pid:-} ]] && kill "$display_pid" 2>/dev/null
    wait
    rm -rf "$work"
}
trap finish EXIT
# Logging on, no Clinic Code: the first window of a new account is the warning.
printf 'descriptor' >"$work/msg.so"
printf 'TORVANE REGISTRY 1\r\n\r\n[Software\\Torvane Medical\\Quorril]\r\n"Enable Logging"="Yes"\r\n[Software\\Torvane Medical\\Log]\r\n"DLL Install Path"="%s"\r\n' \
    "$work/msg.so" >"$root/registry/HKLM.reg"
start_display "$work" || exit 1
run=(env -u QT_QPA_PLATFORM TORVANE_ROOT="$root" HOME="$work/home" TMPDIR="$work/tmp" TZ=UTC
    DISPLAY=":$display" XDG_RUNTIME_DIR="$display_runtime")

# Starts a program, waits until `count` visible windows of this title are up (a minute at most),
# sends the signal; the exit status and the time it took to end, in tenths of a second.
signal_at_window() {  # signal, title, count, program and arguments...
    local sig=$1 title=$2 count=$3 tenths=0
    shift 3
    "${run[@]}" "$@" >>"$work/out.txt" 2>&1 &
    program=$!
    for _ in $(seq 600); do
        (($(on_display xdotool search --onlyvisible --name "$title" 2>/dev/null | wc -l) >= count)) && break
        sleep 0.1
    done
    (($(on_display xdotool search --onlyvisible --name "$title" 2>/dev/null | wc -l) >= count)) ||
        { shown; tail -5 "$work/out.txt"; fail "no window \"$title\""; }
    kill "-$sig" "$program"
    while kill -0 "$program" 2>/dev/null && ((tenths < 600)); do
        sleep 0.1
        ((tenths++))
    done
    kill -0 "$program" 2>/dev/null && { shown; fail "$1 is still running a minute after SIG$sig"; kill -KILL "$program"; }
    wait "$program"
    status=$?
    program=
    took=$tenths
}

for sig in TERM INT HUP; do
    number=$(kill -l "$sig")
    rm -f "$events"
    signal_at_window "$sig" '^Calvera$' 2 "$tolbex"  # the main window and the box
    [[ $status == $((128 + number)) ]] && ok "tolbex with the box up ends on SIG$sig with $status in ${took}00 ms" ||
        fail "tolbex with the box up ended on SIG$sig with $status"
    lines=$(grep -c . "$events" 2>/dev/null)
    [[ $lines == 2 ]] && grep -q $'\t0\t3\t' <(tail -1 "$events") && ok "tolbex wrote its end entry on SIG$sig" ||
        fail "tolbex's event log after SIG$sig: $(cat "$events" 2>/dev/null)"

    signal_at_window "$sig" '^Ostrabel CF Interface Program 1' 1 "$vond" /write=stand "/dir=$work/out"
    [[ $status == $((128 + number)) ]] && ok "vond with its card dialog up ends on SIG$sig with $status in ${took}00 ms" ||
        fail "vond with its card dialog up ended on SIG$sig with $status"
done
exit $failed
