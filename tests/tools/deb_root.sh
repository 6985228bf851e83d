#!/bin/sh
# Installs a Debian package with apt-get in a minimal Debian root of its own (Debian's "apt"
# variant of mmdebstrap: no Qt, no libcurl, no build packages), then runs COMMAND there as root,
# in a private mount namespace with /proc of its own.
#   deb_root.sh CACHE ROOT DEB COMMAND [ARG...]
# CACHE keeps the minimal root as a tar file (made on first use, of the release this machine runs,
# from the package sources its apt uses) and apt's
# downloads between runs; ROOT is made from it and must not exist. Exit codes: COMMAND's, or 90
# when the root could not be made, 91 when apt-get failed (its output on standard error).
set -eu
cache=$1 root=$2 deb=$3
shift 3
mkdir -p "$cache/archives/partial"
# The release this machine runs, from the package sources apt uses here.
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
sources=/etc/apt/sources.list.d/debian.sources
[ -f "$sources" ] || sources=/etc/apt/sources.list
tarball="$cache/$suite-apt.tar"
if [ ! -f "$tarball" ]; then
  # The file name tells mmdebstrap to write a tar file.
  rm -f "$cache/partial.tar"
  mmdebstrap --quiet --variant=apt "$suite" "$cache/partial.tar" "$sources" >&2 || exit 90
  mv "$cache/partial.tar" "$tarball"
fi
mkdir "$root" && tar -xf "$tarball" -C "$root" || exit 90
cp "$deb" "$root/tmp/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
DEB_FILE=/tmp/$(basename "$deb")
export DEB_ROOT="$root" DEB_CACHE="$cache" DEB_FILE
exec unshare --mount --propagation private -- sh -c '
  set -e
  # The root is a mount of its own, as on a machine: what a program reads of its mounts then
  # covers every path (the free space below a folder).
  mount --bind "$DEB_ROOT" "$DEB_ROOT"
  mount -t proc proc "$DEB_ROOT/proc"
  mount --bind "$DEB_CACHE/archives" "$DEB_ROOT/var/cache/apt/archives"
  if ! chroot "$DEB_ROOT" sh -c "apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $DEB_FILE" \
       >"$DEB_ROOT/tmp/apt.log" 2>&1; then
    cat "$DEB_ROOT/tmp/apt.log" >&2
    exit 91
  fi
  exec chroot "$DEB_ROOT" "$@"' deb_root "$@"
