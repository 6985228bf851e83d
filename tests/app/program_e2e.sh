#!/usr/bin/env bash
# Runs a test binary as root inside scripts/sandbox, so that the installations it makes land in
# overlay layers and the machine stays untouched. Skipped (exit 77) when not root.
#   program_e2e.sh SOURCE_DIR TEST_BINARY LAYER_ROOT
set -euo pipefail
source_dir=$1 test_binary=$2 layer_root=$3
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the sandbox (mount namespaces, overlays, users, sudo) needs root"
  exit 77
fi
# The layers must lie outside the overlaid trees; a build below one of them uses /srv.
case "$layer_root/" in
  /usr/*|/etc/*|/var/*|/home/*|/root/*|/opt/*|/run/*|/tmp/*) layer_root=/srv/vxsetup-sandbox ;;
esac
mkdir -p "$layer_root"
layers=$(mktemp -d "$layer_root/e2e.XXXXXX")
trap 'rm -rf "$layers"' EXIT
# A /tmp of its own: what other programs on this machine leave in the shared /tmp (the lower
# layer of the sandbox's /tmp) must not count as the installer's leftovers.
VX_IN_SANDBOX=1 VX_E2E_LAYERS=$layers "$source_dir/scripts/sandbox" "$layers" -- \
  sh -c 'mount -t tmpfs -o mode=1777 vxtmp /tmp && exec "$0"' "$test_binary"
