#!/usr/bin/env bash
# A person starts the default installation through the real program's window under Xvfb and
# presses Escape while a package downloads: the question "Cancel the installation?" comes
# first, "y" answers Yes, and the window's run ends with exit code 5 after writing what it did
# not install on standard output (saved in OUT).
#   interactive_cancel.sh PROGRAM OUT   (run inside xvfb-run; the server must be slow)
set -u
program=$1 out=$2
"$program" >"$out" & pid=$!
fail() { echo "$1"; kill $pid 2>/dev/null; exit 1; }
win=$(timeout 60 xdotool search --sync --onlyvisible --name '^Install Tool$' | head -n1)
[ -n "$win" ] || fail "no installer window"
xdotool windowfocus --sync "$win" key --window "$win" Return Return Escape
question=$(timeout 60 xdotool search --sync --onlyvisible --name '^Solvane$' | head -n1)
[ -n "$question" ] || fail "no cancel question"
kill -0 $pid 2>/dev/null || fail "the run ended before the question was answered"
xdotool windowfocus --sync "$question" key --window "$question" y
wait $pid
