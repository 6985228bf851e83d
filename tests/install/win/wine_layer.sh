#!/usr/bin/env bash
# Runs the real Win32 layer's test program under Wine, headless, with its prefix in the build
# folder and HOME and TMPDIR in private folders there, so nothing reaches the real home or /tmp.
# Where Wine's server keeps its socket below /tmp/.wine-UID instead, that folder is removed
# again when this run made it.
# Runs on its own X server (Xvfb): the wait test needs a top-level window. Skipped (exit 77)
# without wine64.
#   wine_layer.sh TEST_EXE WORK_DIR
set -euo pipefail
if [ -z "${VX_WINE_LAYER_XVFB:-}" ]; then
  VX_WINE_LAYER_XVFB=1 exec xvfb-run -a -s "-screen 0 640x480x24" "$0" "$@"
fi
# The work folder is the running user's own: root's and another user's runs share the build.
exe=$(realpath "$1") work=$(realpath -m "$2")-$(id -u)
wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver64
if [ ! -x "$wine" ]; then
  echo "SKIP: wine64 is not installed"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/home" "$work/prefix" "$work/tmp"
server_dir=/tmp/.wine-$(id -u)
server_dir_existed=0
[ -d "$server_dir" ] && server_dir_existed=1
# Wine makes a folder for its server in TMPDIR (wine-XXXXXX): keep it in the work folder too.
export TMPDIR=$work/tmp
export HOME=$work/home WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
export WINEARCH=win64 WAYLAND_DISPLAY= XDG_CACHE_HOME=$work/home/.cache XDG_DATA_HOME=$work/home/.local/share
export XDG_CONFIG_HOME=$work/home/.config
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  rm -rf "$server_dir/server-$(printf '%x-%x' "$(stat -c %d "$work/prefix")" "$(stat -c %i "$work/prefix")")" 2>/dev/null || true
  [ "$server_dir_existed" = 1 ] || rmdir "$server_dir" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$wine" wineboot -i >/dev/null 2>&1
cp "$exe" "$work/prefix/drive_c/wine_layer_test.exe"
# A link planted from the Unix side, as another user would plant one: Wine shows it as a reparse point.
mkdir "$work/prefix/drive_c/link-target"
echo keep >"$work/prefix/drive_c/link-target/keep.txt"
ln -s "$work/prefix/drive_c/link-target" "$work/prefix/drive_c/planted-link"
# The same in a folder whose Windows path has 316 characters.
a=$(printf '%0100d' 0 | tr 0 a) b=$(printf '%0100d' 0 | tr 0 b) c=$(printf '%0100d' 0 | tr 0 c)
mkdir -p "$work/prefix/drive_c/deep-links/$a/$b/$c"
ln -s "$work/prefix/drive_c/link-target" "$work/prefix/drive_c/deep-links/$a/$b/$c/planted"
# A file whose name ends with a dot, as another system may make one: only the long form names it.
mkdir "$work/prefix/drive_c/dotted"
echo dotted >"$work/prefix/drive_c/dotted/x."
status=0
"$wine" 'C:\wine_layer_test.exe' || status=$?
# What the layer did in the folder of 316 characters, seen from the Unix side.
fail() {
  echo "FAIL (Unix side): $1"
  status=1
}
deep=$work/prefix/drive_c/deep-layer/$a/$b/$c
[ -d "$deep" ] || fail "the deep folder was not made"
[ "$(cat "$deep/Qt.zip.backup/Qt5Core.dll" 2>/dev/null)" = "old core" ] || fail "the deep file is not aside with its content"
[ ! -e "$deep/Qt5Core.dll" ] || fail "the deep file is still at its place"
[ "$(cat "$work/prefix/drive_c/link-target/keep.txt")" = keep ] || fail "the planted links' target lost its file"
exit "$status"
