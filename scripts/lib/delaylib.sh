#!/bin/sh
# Makes a delay-load import library from an ordinary mingw-w64 import library: the same
# functions, their DLL loaded at the first call instead of at the program's start.
#   delaylib.sh NM DLLTOOL IMPORT_LIBRARY DLL_NAME OUTPUT
set -eu
nm=$1 dlltool=$2 implib=$3 dll=$4 out=$5
def=$out.def
{
  echo "LIBRARY $dll"
  echo "EXPORTS"
  "$nm" "$implib" | awk '$2 == "I" && $3 ~ /^__imp_/ { print substr($3, 7) }' | sort -u
} > "$def"
# dlltool leaves its empty temporary files behind: they go into a folder beside OUTPUT, removed
# afterwards, not into the system's /tmp.
scratch=$(mktemp -d "$out.tmp.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
TMPDIR=$scratch "$dlltool" --input-def "$def" --dllname "$dll" --output-delaylib "$out"
