#!/usr/bin/env bash
# Walks the real Windows program's wizard under Wine on the X server in DISPLAY, the way a
# person would, saving a screenshot of each page in SHOTS and checking its key text by text
# recognition before going on:
#   install:   "Default" page -> Enter -> "Select installation directory" -> Enter -> "Successfull"
#   uninstall: "Uninstall" chosen with a click on its word -> Enter -> "Continue?" answered "Yes"
#              -> "Successfull"
#   entry:     the same uninstallation, the program started by Wine's uninstaller from the
#              uninstall entry named WINDOWS_PROGRAM (as Apps & features starts it)
# then closes with Escape and ends with the program's exit code. Wine's environment (WINEPREFIX
# and the rest) comes from the caller.
#   wine_wizard.sh install|uninstall|entry SHOTS WINDOWS_PROGRAM
set -u
mode=$1 shots=$2 program=$3
mkdir -p "$shots"
if [ "$mode" = entry ]; then
  /usr/lib/wine/wine64 uninstaller --remove "$program" & pid=$!
else
  /usr/lib/wine/wine64 "$program" & pid=$!
fi
fail() { echo "$mode: $1"; kill $pid 2>/dev/null; exit 1; }

# Reads the screen into SHOT and its words with their boxes into SHOT.tsv (scaled by 3).
read_screen() {
  /usr/bin/import -window root "$1" 2>/dev/null || return 1
  /usr/bin/convert "$1" -resize 300% -colorspace Gray -negate -threshold 45% "$1.ocr.png" &&
  tesseract "$1.ocr.png" "$1" tsv >/dev/null 2>&1
}

# Waits until the screen shows TEXT (a word sequence), keeping that screen as SHOTS/NAME.png.
await_page() {
  local text=$1 shot="$shots/$2.png"
  for _ in $(seq 240); do
    if read_screen "$shot" && awk -F'\t' 'NR > 1 && $12 != "" { printf "%s ", $12 }' "$shot.tsv" | grep -qF "$text"; then
      return 0
    fi
    kill -0 $pid 2>/dev/null || fail "the program ended before the page with \"$text\""
    sleep 0.5
  done
  fail "no page with \"$text\"; last words read: $(awk -F'\t' 'NR > 1 { printf "%s ", $12 }' "$shot.tsv")"
}

# Clicks the middle of WORD as recognised on SHOTS/NAME.png.
click_word() {
  local box
  box=$(awk -F'\t' -v word="$1" 'NR > 1 && $12 == word { print int(($7 + $9 / 2) / 3), int(($8 + $10 / 2) / 3); exit }' "$shots/$2.png.tsv")
  [ -n "$box" ] || fail "no word \"$1\" to click"
  # shellcheck disable=SC2086
  xdotool mousemove $box click 1
}

# The installer's X window, once it is shown. The bound only ends a run whose window never comes;
# Wine on a loaded machine can take minutes. Debian's xdotool ends a search with an X error when a
# window goes away while it looks (the program's connecting window does): it searches again then.
find_window() {
  local out
  for _ in $(seq 20); do
    if out=$(timeout 600 xdotool search --sync --onlyvisible --name '^Install Tool$' 2>&1); then
      echo "$out" | head -n1
      return 0
    fi
    case "$out" in *BadWindow*) ;; *) return 1 ;; esac
  done
  return 1
}
win=$(find_window)
[ -n "$win" ] || fail "no installer window"
if [ "$mode" = install ]; then
  await_page "Default" 1-mode
  xdotool windowfocus --sync "$win" key --window "$win" Return
  await_page "Select installation directory" 2-folder
  xdotool key --window "$win" Return
  await_page "Successfull" 3-done
else
  await_page "Uninstall" 1-mode
  click_word Uninstall 1-mode
  xdotool windowfocus --sync "$win" key --window "$win" Return
  await_page "Continue?" 2-confirm
  # "No" is the question's default; the text recognition cannot read the button's white on
  # orange, so the answer goes by its shortcut, to the question, which has the focus.
  xdotool key alt+y
  await_page "Successfull" 3-done
fi
# The window was hidden while the driver installers ran: it has to get the focus back, or the key
# goes as a synthetic event, which Wine ignores.
xdotool windowfocus --sync "$win" key --window "$win" Escape
for _ in $(seq 120); do
  kill -0 $pid 2>/dev/null || break
  sleep 0.5
done
kill -0 $pid 2>/dev/null && { read_screen "$shots/still-open.png"; fail "the window stayed open after Escape"; }
wait $pid
