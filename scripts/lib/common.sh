# Shared by the scripts in scripts/: the project root and the Debian packages each one needs.
VX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
VX_BUILD=${VX_BUILD:-$VX_ROOT/build}

# Installs the named Debian packages when any is missing: as root with apt-get, otherwise it
# prints the exact command to run and stops.
vx_ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local line="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Run as root:" >&2
    echo "  $line" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

VX_BUILD_PACKAGES=(cmake make g++ qtbase5-dev libquazip1-qt5-dev zlib1g-dev)

# Configures (once) and builds the program, its tools and its tests, showing its progress (a
# first build takes minutes).
vx_build() {
  local werror=OFF
  [ -n "${CI:-}" ] && werror=ON
  if [ ! -f "$VX_BUILD/CMakeCache.txt" ]; then
    echo "Configuring the build in $VX_BUILD" >&2
    cmake -S "$VX_ROOT" -B "$VX_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVXSETUP_WERROR=$werror >/dev/null
  fi
  cmake --build "$VX_BUILD" -j"$(nproc)"
}
