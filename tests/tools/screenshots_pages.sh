#!/usr/bin/env bash
# tools/screenshots against a sample tree: every page is pictured (exit 0); with the package it
# holds for the progress picture missing from the tree, it stops at that page, names it and
# exits 1 at once, without the pictures that follow.
#   screenshots_pages.sh SCREENSHOTS SAMPLE_REPO SETUP_PROGRAM
set -euo pipefail
tool=$1 sample_repo=$2 setup=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/xdg"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/xdg TMPDIR=$work
"$sample_repo" "$work/www" --setup "$setup" --payload-mib 6 >/dev/null

code=0
"$tool" --www "$work/www" "$work/all" >/dev/null 2>"$work/err" || code=$?
[ "$code" -eq 0 ] || { cat "$work/err"; echo "FAIL: exit $code with every page there"; exit 1; }
count=$(ls "$work/all" | grep -c '\.png$')
[ "$count" -eq 36 ] || { ls "$work/all"; echo "FAIL: $count pictures, expected 36"; exit 1; }
cmp -s "$work/all/5-progress.png" "$work/all/7-closing.png" && { echo "FAIL: the progress picture shows the closing page"; exit 1; }

rm "$work/www/Setup_install/Lin/Kestrel.zip"
code=0
"$tool" --www "$work/www" "$work/some" >/dev/null 2>"$work/err" || code=$?
[ "$code" -eq 1 ] || { cat "$work/err"; echo "FAIL: exit $code without the held package, expected 1"; exit 1; }
grep -qx 'screenshots: page not reached: 5-progress' "$work/err" || { cat "$work/err"; echo "FAIL: the page is not named"; exit 1; }
[ ! -e "$work/some/7-closing.png" ] || { echo "FAIL: it went on after the missing page"; exit 1; }
ls "$work" | grep -q VxSetupTemp && { echo "FAIL: its temporary folder stayed"; exit 1; }
echo "every page pictured; a page not reached is named (exit 1)"
