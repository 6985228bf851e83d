#!/usr/bin/env bash
# A person uninstalls through the real program's window under Xvfb while the server gives
# nothing usable. With "box", the failed start-up's box comes first and "u" picks its Uninstall
# button; without, the program was started with --uninstall. The wizard then offers only its
# Uninstall choice: Enter (Next), "y" answers the question Yes, and once the run log holds the
# closing text, Escape closes the window; the program's exit code is the script's.
#   interactive_uninstall.sh PROGRAM LOG box|direct [ARGS...]   (run inside xvfb-run)
set -u
program=$1 log=$2 start=$3
shift 3
"$program" --log "$log" "$@" & pid=$!
fail() { echo "$1"; kill $pid 2>/dev/null; exit 1; }
if [ "$start" = box ]; then
  box=$(timeout 60 xdotool search --sync --onlyvisible --name '^ERROR$' | head -n1)
  [ -n "$box" ] || fail "no start-up failure box"
  xdotool windowfocus --sync "$box" key --window "$box" u
fi
win=$(timeout 60 xdotool search --sync --onlyvisible --name '^Install Tool$' | head -n1)
[ -n "$win" ] || fail "no installer window"
xdotool windowfocus --sync "$win" key --window "$win" Return
question=$(timeout 60 xdotool search --sync --onlyvisible --name '^Solvane$' | head -n1)
[ -n "$question" ] || fail "no uninstall question"
xdotool windowfocus --sync "$question" key --window "$question" y
timeout 120 sh -c 'until grep -q "Closing text: " "$1" 2>/dev/null; do sleep 0.2; done' sh "$log" ||
  fail "no closing text in the run log"
xdotool key --window "$win" Escape
wait $pid
