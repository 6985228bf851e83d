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

VX_BUILD_PACKAGES=(cmake make g++ qtbase5-dev libquazip1-qt5-dev zlib1g-dev libbz2-dev liblzma-dev libssl-dev libcurl4-openssl-dev)

# The key pair for tests only (its private half is public here): the build the scripts make
# trusts it, and the sample tree they serve is signed with it. A release build names its own
# public keys with -DVXSETUP_TRUST_KEYS=FILE, or none.
VX_TEST_KEY=$VX_ROOT/tests/fixtures/manifest/test-signing-key.pem
VX_TEST_PUBLIC_KEY=$VX_ROOT/tests/fixtures/manifest/test-signing-key.pub

# Writes the sample server tree into OUT with the build's program in it (further arguments go to
# the tool). The tool gets a private runtime folder, removed again: without XDG_RUNTIME_DIR Qt
# would leave /tmp/runtime-$USER behind.
vx_sample_repo() {
  local out=$1 runtime status=0
  shift
  runtime=$(mktemp -d "$VX_BUILD/.runtime.XXXXXX")
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$runtime "$VX_BUILD/tools/sample_repo" "$out" \
    --setup "$VX_BUILD/setup_win_solvane" "$@" || status=$?
  rm -rf "$runtime"
  return "$status"
}

# Configures (once) and builds the program, its tools and its tests, showing its progress (a
# first build takes minutes). Arguments are further CMake options for the first configure.
# Two scripts started at once take turns: the second waits for the first one's build.
vx_build() {
  vx_locked_build "$*" cmake --build "$VX_BUILD" -j"$(nproc)"
}

# Builds only the named targets (and what they need), showing what is compiled and linked but
# not the lines of the targets that are up to date: with nothing to build it prints nothing.
vx_build_targets() {
  vx_locked_build "" vx_quiet_build "$@"
}

vx_quiet_build() {
  cmake --build "$VX_BUILD" -j"$(nproc)" --target "$@" 2>&1 |
    { grep -v -E '(Built target|Automatic (MOC|RCC) for target|Consolidate compiler generated dependencies) ' || true; }
}

# vx_locked_build "CMAKE_OPTIONS" COMMAND...: configures when needed, then runs COMMAND, under
# the build folder's lock.
vx_locked_build() {
  local options=$1 werror=OFF
  shift
  [ -n "${CI:-}" ] && werror=ON
  mkdir -p "$VX_BUILD"
  (
    exec 9>"$VX_BUILD/.vx-build.lock"
    if ! flock -n 9; then
      echo "Waiting for another build in $VX_BUILD to finish" >&2
      flock 9
    fi
    # A build folder configured before the test key existed is configured again with it.
    if [ ! -f "$VX_BUILD/CMakeCache.txt" ] \
       || ! grep -qxF "VXSETUP_TRUST_KEYS:FILEPATH=$VX_TEST_PUBLIC_KEY" "$VX_BUILD/CMakeCache.txt"; then
      echo "Configuring the build in $VX_BUILD" >&2
      # shellcheck disable=SC2086
      cmake -S "$VX_ROOT" -B "$VX_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVXSETUP_WERROR=$werror \
        -DVXSETUP_TRUST_KEYS="$VX_TEST_PUBLIC_KEY" $options >/dev/null
    fi
    "$@"
  )
}
