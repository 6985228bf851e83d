#!/usr/bin/env bash
# A person's default installation through the real program's window under Xvfb: start it,
# keep Default, press Enter twice (Enter means Next), wait until the progress page shows the
# closing text (by default the Linux installation's), save the screen, close with Escape.
#   interactive_run.sh PROGRAM SCREENSHOT [CLOSING_TEXT_REGEX]   (run inside xvfb-run)
set -u
program=$1 shot=$2 closing=${3:-'Successfull ( /usr/local/bin/Solvane )'}
"$program" & pid=$!
fail() { echo "$1"; kill $pid 2>/dev/null; exit 1; }
win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Install Tool$' | head -n1)
[ -n "$win" ] || fail "no installer window"
xdotool windowfocus --sync "$win"
sleep 0.5
xdotool key --window "$win" Return
sleep 0.5
xdotool key --window "$win" Return
for _ in $(seq 120); do
  sleep 1
  /usr/bin/import -window root "$shot" 2>/dev/null || continue
  /usr/bin/convert "$shot" -resize 300% -colorspace Gray -negate -threshold 45% "$shot.ocr.png"
  text=$(tesseract "$shot.ocr.png" - 2>/dev/null | tr '\n' ' ')
  if echo "$text" | grep -q "$closing"; then
    xdotool key --window "$win" Escape
    for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    kill -0 $pid 2>/dev/null && fail "the window did not close"
    wait $pid
    exit $?
  fi
done
fail "no closing text on the progress page; last text read: $text"
