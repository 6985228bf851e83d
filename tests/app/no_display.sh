#!/usr/bin/env bash
# The real program started for its window where there is no display: one line on standard
# error that says so and how to install without a window, nothing on standard output, exit
# code 2, nothing created (no temporary download folder) and no toolkit abort.
#   no_display.sh PROGRAM
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/tmp"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TMPDIR="$work/tmp" \
  VXSETUP_SERVER_URL=http://127.0.0.1:9/Setup_install/ "$program" >"$work/out" 2>"$work/err"
code=$?
fail() { echo "$1"; echo "stdout:"; cat "$work/out"; echo "stderr:"; cat "$work/err"; exit 1; }
[ $code -eq 2 ] || fail "exit code $code, expected 2"
[ ! -s "$work/out" ] || fail "standard output is not empty"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "not exactly one line on standard error"
grep -q "no display" "$work/err" || fail "the line does not say that a display is missing"
grep -q "Kestrel Vesper" "$work/err" || fail "the line does not show how to name applications"
[ -z "$(ls -A "$work/tmp")" ] || fail "something was created in the temporary folder"
echo "no display: $(cat "$work/err")"
