#!/usr/bin/env bash
# The real program under a name without any brand tag: it shows the information box titled
# "ERROR", creates nothing (no temporary download folder, so no server configuration ran) and
# ends with exit code 2 (a failed start-up) once the box is dismissed. Further arguments are passed on: the
# toolkit's own options (-reverse) must neither start an unattended run nor count as unknown.
#   oem_box.sh PROGRAM [ARGUMENT...]
set -euo pipefail
program=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/plain_installer"
mkdir -m 700 "$work/tmp" "$work/xdg"

cat > "$work/drive.sh" <<'DRIVE'
set -u
TMPDIR=$WORK/tmp XDG_RUNTIME_DIR=$WORK/xdg VXSETUP_SERVER_URL=http://127.0.0.1:9/Setup_install/ \
  "$WORK/plain_installer" "$@" 2>"$WORK/err" & pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^ERROR$' | head -n1)
[ -n "$win" ] || { echo "no ERROR box appeared"; kill $pid; exit 1; }
ls -A "$WORK/tmp" | grep -q VxSetupTemp && { echo "a temporary folder was created"; kill $pid; exit 1; }
xdotool windowfocus --sync "$win" key Return
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "the box did not close"; kill $pid; exit 1; fi
wait $pid; code=$?
[ $code -eq 2 ] || { echo "exit code $code, expected 2"; exit 1; }
grep -qx 'Start-up failed: no brand file beside the program and no brand tag in its name' "$WORK/err" ||
  { echo "no reason on standard error:"; cat "$WORK/err"; exit 1; }
echo "OEM box shown and dismissed; exit code 2"
DRIVE
WORK=$work xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/drive.sh" "$@"
