# The Windows toolchain: OpenSSL, Qt 5 and QuaZip cross-built with mingw-w64 from Debian's own
# source packages, once per machine, into a cache folder keyed by the versions and the options.
# Sourced by scripts/test and scripts/build-windows after lib/common.sh.
#
#   vx_wintoolchain_find     prints the complete cache folder, or fails (nothing is built)
#   vx_wintoolchain_ensure   prints the complete cache folder, building it first when needed;
#                            returns 3 (after saying why on stderr) when it cannot be built here
#   vx_wincurl_find TOOLCHAIN, vx_wincurl_ensure TOOLCHAIN
#                            the same for the static libcurl built against TOOLCHAIN's OpenSSL,
#                            in a cache folder of its own (a few minutes to build)
#   vx_wincompress_find, vx_wincompress_ensure
#                            the same for the static libbz2 and liblzma, in a cache folder of
#                            their own (a few seconds to build)

VX_WIN_TRIPLET=x86_64-w64-mingw32
VX_WIN_PACKAGES=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev perl)

# Qt's options. The tablet feature needs a header Debian's tarball leaves out; the rest trims
# what the installer does not use.
VX_WIN_QT_OPTIONS=(-opensource -confirm-license -xplatform win32-g++ -device-option
  CROSS_COMPILE=$VX_WIN_TRIPLET- -static -static-runtime -release -optimize-size -nomake examples
  -nomake tests -no-opengl -no-dbus -no-icu -system-zlib -qt-pcre -qt-libpng -no-libjpeg
  -no-feature-sql -no-feature-printer -no-feature-concurrent -no-feature-tabletevent -openssl-linked)
VX_WIN_OPENSSL_OPTIONS=(mingw64 no-shared no-dso no-tests)
# Where OpenSSL looks for its configuration, engines and modules on Windows. Configure would
# derive them from the prefix, a path of this machine that on Windows names a folder under C:\,
# which every user may create: an elevated installer must never read a configuration they
# wrote. These folders need administrator rights (no-dso loads no engine or module at all).
VX_WIN_OPENSSL_DIRS=("OPENSSLDIR=C:/Program Files/Common Files/SSL"
  "ENGINESDIR=C:/Program Files/OpenSSL/lib/engines-3" "MODULESDIR=C:/Program Files/OpenSSL/lib/ossl-modules")
VX_WIN_QUAZIP_OPTIONS=(-DQUAZIP_QT_MAJOR_VERSION=5 -DBUILD_SHARED_LIBS=OFF -DQUAZIP_BZIP2=OFF
  -DQUAZIP_FETCH_LIBS=OFF -DQUAZIP_ENABLE_TESTS=OFF)
# Bumped whenever the build steps below change in a way the options do not show.
VX_WIN_RECIPE=1

# The source version behind apt's candidate of a binary package (the newest one apt knows,
# security updates included), without a binary rebuild's +bN suffix.
vx_win_source_version() {
  local version
  version=$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p')
  [ -n "$version" ] && [ "$version" != "(none)" ] || return 1
  echo "${version%+b[0-9]*}"
}

# The cache key: the Qt and QuaZip source versions, the compiler's version and a digest of the
# options. OpenSSL is left out: the newest source a mirror serves is not always the one apt
# lists first (see vx_win_fetch_openssl); the cache records the one it was built from.
vx_wintoolchain_key() {
  local qt quazip gcc digest
  qt=$(vx_win_source_version libqt5core5a) || return 1
  quazip=$(vx_win_source_version libquazip1-qt5-1) || return 1
  gcc=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix 2>/dev/null) || return 1
  digest=$(printf '%s\n' "$VX_WIN_RECIPE" "${VX_WIN_QT_OPTIONS[*]}" "${VX_WIN_OPENSSL_OPTIONS[*]}" "${VX_WIN_OPENSSL_DIRS[*]}" \
    "${VX_WIN_QUAZIP_OPTIONS[*]}" | sha256sum | cut -c1-12)
  echo "win64-qt$qt-quazip$quazip-gcc$gcc-$digest" | tr -c 'A-Za-z0-9.+_\n-' '_'
}

vx_wintoolchain_home() {
  if [ "$(id -u)" -eq 0 ]; then echo /var/cache/vxsetup; else echo "${XDG_CACHE_HOME:-$HOME/.cache}/vxsetup"; fi
}

# A cache counts only when it holds its completion mark: a build in progress lives elsewhere
# and is renamed into place at its end.
vx_wintoolchain_complete() {
  [ -f "$1/complete" ] && [ -x "$1/qt/bin/qmake" ] && compgen -G "$1/quazip/lib/libquazip*.a" >/dev/null
}

# The complete cache folder of KEY (COMPLETE tells one), this user's or root's.
vx_cache_find() {
  local key=$1 complete=$2 dir
  for dir in "$(vx_wintoolchain_home)/$key" "/var/cache/vxsetup/$key"; do
    # Another user's cache is trusted only when root owns it.
    if [ "$dir" = "/var/cache/vxsetup/$key" ] && [ "$(id -u)" -ne 0 ] &&
       [ "$(stat -c %u "$dir" 2>/dev/null)" != 0 ]; then
      continue
    fi
    if "$complete" "$dir"; then echo "$dir"; return 0; fi
  done
  return 1
}

vx_wintoolchain_find() {
  local key
  key=$(vx_wintoolchain_key) || return 1
  vx_cache_find "$key" vx_wintoolchain_complete
}

# Whether apt has a deb-src entry for each suite of the Debian source list.
vx_win_has_deb_src() {
  grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/
}

# The deb-src entries matching the machine's Debian binary entries (deb822 form).
vx_win_deb_src_entries() {
  local list=/etc/apt/sources.list.d/debian.sources
  [ -f "$list" ] || return 1
  sed -e 's/^Types:.*$/Types: deb-src/' -e '/^#/d' "$list"
}

vx_win_ensure_deb_src() {
  vx_win_has_deb_src && return 0
  local entries
  if ! entries=$(vx_win_deb_src_entries); then
    echo "The Windows toolchain needs Debian source entries (deb-src) in apt's lists; none found." >&2
    return 3
  fi
  if [ "$(id -u)" -ne 0 ]; then
    {
      echo "The Windows toolchain is built from Debian's source packages. As root, create"
      echo "/etc/apt/sources.list.d/debian-src.sources with these lines, then run apt-get update:"
      echo "$entries"
    } >&2
    return 3
  fi
  echo "Adding /etc/apt/sources.list.d/debian-src.sources" >&2
  printf '%s\n' "$entries" > /etc/apt/sources.list.d/debian-src.sources
  apt-get update -q >/dev/null
}

# Posix-thread compilers under the plain names Qt's and OpenSSL's build systems call.
vx_win_compiler_links() {
  local bin=$1 tool
  mkdir -p "$bin"
  for tool in gcc g++; do
    ln -sf "/usr/bin/$VX_WIN_TRIPLET-$tool-posix" "$bin/$VX_WIN_TRIPLET-$tool"
  done
}

# The newest OpenSSL source that downloads completely (a security update's source can lag
# behind its binaries on a mirror).
vx_win_fetch_openssl() {
  local version
  for version in $(apt-cache showsrc openssl | sed -n 's/^Version: //p' | sort -V -r); do
    if apt-get source -q --download-only "openssl=$version" >/dev/null 2>&1; then
      echo "$version" > openssl.version
      return 0
    fi
  done
  echo "No OpenSSL source package could be downloaded" >&2
  return 1
}

vx_win_fetch_sources() {
  local src=$1
  mkdir -p "$src"
  (cd "$src" &&
   apt-get source -q --download-only "qtbase-opensource-src=$(vx_win_source_version libqt5core5a)" \
     "libquazip1-qt5=$(vx_win_source_version libquazip1-qt5-1)" >/dev/null &&
   vx_win_fetch_openssl &&
   for dsc in qtbase-*.dsc libquazip*.dsc "openssl_$(cat openssl.version).dsc"; do
     dpkg-source -q -x "$dsc" >/dev/null || return 1
   done)
}

vx_win_build_openssl() {
  local src=$1 final=$2 stage=$3
  (cd "$src"/openssl-*/ &&
   ./Configure "${VX_WIN_OPENSSL_OPTIONS[@]}" --cross-compile-prefix=$VX_WIN_TRIPLET- \
     --prefix="$final/openssl" --libdir=lib &&
   make -j"$(nproc)" "${VX_WIN_OPENSSL_DIRS[@]}" build_libs && make install_dev DESTDIR="$stage")
}

vx_win_build_qt() {
  local src=$1 final=$2 stage=$3 ssl="$3$2/openssl"
  (cd "$src"/qtbase-opensource-src-*/ &&
   ./configure -prefix "$final/qt" "${VX_WIN_QT_OPTIONS[@]}" -I "$ssl/include" -L "$ssl/lib" \
     OPENSSL_LIBS="-lssl -lcrypto -lws2_32 -lcrypt32 -luser32 -ladvapi32" &&
   make -j"$(nproc)" && make install INSTALL_ROOT="$stage")
}

vx_win_build_quazip() {
  local src=$1 final=$2 stage=$3 dir
  dir=$(cd "$src" && ls -d */ | grep -i quazip | head -n1)
  cmake -S "$src/$dir" -B "$src/quazip-build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$VX_ROOT/scripts/lib/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$stage$final/qt" \
    -DCMAKE_INSTALL_PREFIX="$final/quazip" "${VX_WIN_QUAZIP_OPTIONS[@]}" &&
  cmake --build "$src/quazip-build" -j"$(nproc)" &&
  DESTDIR="$stage" cmake --install "$src/quazip-build"
}

# Builds the toolchain into a work folder beside the cache and renames it into place at the end.
vx_win_build() {
  local home=$1 key=$2 final="$1/$2" work
  work=$(mktemp -d "$home/.build-$key.XXXXXX") || return 1
  local src="$work/src" stage="$work/stage" started=$SECONDS
  echo "Building the Windows toolchain in $work (about 30 minutes the first time)" >&2
  vx_win_compiler_links "$work/bin"
  PATH="$work/bin:$PATH"
  vx_win_fetch_sources "$src" &&
  vx_win_build_openssl "$src" "$final" "$stage" &&
  vx_win_build_qt "$src" "$final" "$stage" &&
  vx_win_build_quazip "$src" "$final" "$stage" || {
    echo "The Windows toolchain build failed; its work folder stays for inspection: $work" >&2
    return 1
  }
  echo "built in $((SECONDS - started)) s on $(date -u +%FT%TZ); OpenSSL $(cat "$src/openssl.version")" \
    > "$stage$final/complete"
  mv -T "$stage$final" "$final" && rm -rf "$work"
  echo "Windows toolchain ready in $final ($((SECONDS - started)) s)" >&2
}

# The packages the builds below need: installed as root, else asked for (returns 3).
vx_win_ensure_packages() {
  if [ "$(id -u)" -eq 0 ]; then
    vx_ensure_packages "${VX_WIN_PACKAGES[@]}"
  else
    local pkg
    for pkg in "${VX_WIN_PACKAGES[@]}"; do
      dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || {
        echo "The Windows toolchain needs the Debian package $pkg. As root:" \
          "apt-get install -y --no-install-recommends ${VX_WIN_PACKAGES[*]}" >&2
        return 3
      }
    done
  fi
}

# Prints the cache folder HOME/KEY, running BUILD... first unless COMPLETE says it is there. One
# build at a time per cache: a second caller waits and then finds the finished cache. A work
# folder left by a build that was killed is removed under the lock: no build of this key runs then.
vx_cache_build_once() {
  local home=$1 key=$2 complete=$3
  shift 3
  mkdir -p "$home" && chmod 0755 "$home"
  (
    flock 9
    "$complete" "$home/$key" && exit 0
    rm -rf "$home/.build-$key".*
    "$@"
  ) 9>"$home/$key.lock" >&2 || return 1
  echo "$home/$key"
}

vx_wintoolchain_ensure() {
  local found key home
  if found=$(vx_wintoolchain_find); then echo "$found"; return 0; fi
  vx_win_ensure_packages || return
  key=$(vx_wintoolchain_key) || { echo "Cannot tell the Windows toolchain's versions" >&2; return 3; }
  vx_win_ensure_deb_src || return 3
  home=$(vx_wintoolchain_home)
  vx_cache_build_once "$home" "$key" vx_wintoolchain_complete vx_win_build "$home" "$key"
}

# libcurl lives beside the toolchain, not in it: adding or changing it must not cost a new
# half-hour toolchain build. Only HTTP and HTTPS, TLS through the toolchain's static OpenSSL,
# resolver on Win32 threads, and nothing else that links a library: no zlib (the program takes
# no compressed answers), no HTTP/2, IDN, PSL, SSH or LDAP.
# Certificates: no CA bundle or folder is compiled in and OpenSSL's own default locations are
# not a fallback, so only what the program sets is trusted (CURLSSLOPT_NATIVE_CA: the Windows
# root store, which configure's Win32 crypto check makes available). A compiled-in path would
# name a folder under C:\ that every user may create. openssl.cnf is not read either: the
# program's TLS settings are its own.
VX_WIN_CURL_OPTIONS=(--disable-shared --enable-static --disable-dependency-tracking --disable-manual
  --without-ca-bundle --without-ca-path --without-ca-fallback --disable-openssl-auto-load-config
  --disable-pthreads --without-zlib --without-brotli --without-zstd --without-libpsl --without-libidn2
  --without-winidn --without-nghttp2 --without-ngtcp2 --without-nghttp3 --without-quiche --without-msh3
  --without-libssh2 --without-libssh --without-wolfssh --without-librtmp --without-libgsasl --without-hyper
  --disable-ldap --disable-ldaps --disable-ftp --disable-file --disable-rtsp --disable-dict --disable-telnet
  --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp --disable-gopher --disable-mqtt
  --disable-ntlm-wb --without-zsh-functions-dir --without-fish-functions-dir)
# Bumped whenever the curl build steps below change in a way the options do not show.
VX_WIN_CURL_RECIPE=1

# The cache key: the curl source version, the toolchain's key, and a digest of the options and
# of the OpenSSL libraries and headers it links against (a toolchain rebuilt under the same key
# may bring another OpenSSL).
vx_wincurl_key() {
  local toolchain=$1 curl ssl digest file
  local ssl_files=("$toolchain"/openssl/lib/libssl.a "$toolchain"/openssl/lib/libcrypto.a
    "$toolchain"/openssl/include/openssl/opensslv.h "$toolchain"/openssl/include/openssl/configuration.h)
  for file in "${ssl_files[@]}"; do [ -f "$file" ] || return 1; done
  curl=$(vx_win_source_version libcurl4-openssl-dev) || return 1
  ssl=$(cat "${ssl_files[@]}" | sha256sum | cut -c1-64)
  digest=$(printf '%s\n' "$VX_WIN_CURL_RECIPE" "${VX_WIN_CURL_OPTIONS[*]}" "$ssl" | sha256sum | cut -c1-12)
  echo "win64-curl$curl-$(basename "$toolchain")-$digest" | tr -c 'A-Za-z0-9.+_\n-' '_'
}

vx_wincurl_complete() {
  [ -f "$1/complete" ] && [ -f "$1/curl/lib/libcurl.a" ] && [ -f "$1/curl/include/curl/curl.h" ]
}

vx_wincurl_find() {
  local key
  key=$(vx_wincurl_key "$1") || return 1
  vx_cache_find "$key" vx_wincurl_complete
}

# Debian builds its OpenSSL flavour of libcurl with the series' last two patches taken off
# again (they rename the library for the GnuTLS and NSS flavours).
vx_wincurl_fetch_source() {
  local src=$1 version=$2
  mkdir -p "$src"
  (cd "$src" &&
   apt-get source -q --download-only "curl=$version" >/dev/null &&
   dpkg-source -q -x "curl_$version.dsc" curl >/dev/null &&
   cd curl &&
   for patch in $(grep -v '^#' debian/patches/series | grep . | tail -n 2 | tac); do
     patch -R -p1 -s < "debian/patches/$patch" || exit 1
   done)
}

# Static OpenSSL needs its system libraries on every link, configure's checks included.
vx_wincurl_build_lib() {
  local src=$1 final=$2 stage=$3 ssl=$4 ssl_libs
  ssl_libs=$(sed -n 's/^Libs.private: *//p' "$ssl/lib/pkgconfig/libcrypto.pc")
  (cd "$src/curl" &&
   ./configure --host=$VX_WIN_TRIPLET --prefix="$final/curl" --with-openssl="$ssl" \
     "${VX_WIN_CURL_OPTIONS[@]}" LIBS="$ssl_libs" &&
   make -j"$(nproc)" -C lib &&
   make -C lib install DESTDIR="$stage" && make -C include install DESTDIR="$stage" &&
   make install-pkgconfigDATA DESTDIR="$stage" &&
   rm -f "$stage$final/curl/lib/libcurl.la")
}

vx_wincurl_build() {
  local home=$1 key=$2 toolchain=$3 version=$4 final="$1/$2" work
  work=$(mktemp -d "$home/.build-$key.XXXXXX") || return 1
  local src="$work/src" stage="$work/stage" started=$SECONDS
  echo "Building libcurl for Windows in $work (a few minutes)" >&2
  vx_win_compiler_links "$work/bin"
  PATH="$work/bin:$PATH"
  vx_wincurl_fetch_source "$src" "$version" &&
  vx_wincurl_build_lib "$src" "$final" "$stage" "$toolchain/openssl" || {
    echo "The libcurl build for Windows failed; its work folder stays for inspection: $work" >&2
    return 1
  }
  echo "built in $((SECONDS - started)) s on $(date -u +%FT%TZ); curl $version; against the OpenSSL of $toolchain" \
    > "$stage$final/complete"
  mv -T "$stage$final" "$final" && rm -rf "$work"
  echo "libcurl for Windows ready in $final ($((SECONDS - started)) s)" >&2
}

# TOOLCHAIN: a complete toolchain folder (vx_wintoolchain_ensure).
vx_wincurl_ensure() {
  local toolchain=$1 found key home version
  if found=$(vx_wincurl_find "$toolchain"); then echo "$found"; return 0; fi
  vx_win_ensure_packages || return
  if [ ! -f "$toolchain/openssl/lib/pkgconfig/libcrypto.pc" ]; then
    echo "The Windows toolchain in $toolchain has no OpenSSL to build libcurl against" >&2
    return 3
  fi
  if ! version=$(vx_win_source_version libcurl4-openssl-dev); then
    echo "apt knows no libcurl4-openssl-dev: cannot tell which curl source to build for Windows" >&2
    return 3
  fi
  key=$(vx_wincurl_key "$toolchain") || { echo "Cannot tell the Windows libcurl's cache key" >&2; return 3; }
  vx_win_ensure_deb_src || return 3
  home=$(vx_wintoolchain_home)
  vx_cache_build_once "$home" "$key" vx_wincurl_complete vx_wincurl_build "$home" "$key" "$toolchain" "$version"
}

# bzip2's and xz-utils' libraries (libbz2, liblzma) for the packages' bzip2 and LZMA entries live
# beside the toolchain as well, static, in a cache folder of their own: they depend on nothing
# of it. Only the libraries are built: no programs, scripts, translations or documents; liblzma
# without threads (the installer unpacks single streams).
VX_WIN_XZ_OPTIONS=(--disable-shared --enable-static --disable-dependency-tracking --disable-threads
  --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links --disable-scripts
  --disable-doc --disable-nls)
VX_WIN_BZIP2_CFLAGS="-O2 -D_FILE_OFFSET_BITS=64"
# Bumped whenever the build steps below change in a way the options do not show.
VX_WIN_COMPRESS_RECIPE=1

# The cache key: the two source versions, the compiler's version and a digest of the options.
vx_wincompress_key() {
  local bzip2 xz gcc digest
  bzip2=$(vx_win_source_version libbz2-dev) || return 1
  xz=$(vx_win_source_version liblzma-dev) || return 1
  gcc=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix 2>/dev/null) || return 1
  digest=$(printf '%s\n' "$VX_WIN_COMPRESS_RECIPE" "${VX_WIN_XZ_OPTIONS[*]}" "$VX_WIN_BZIP2_CFLAGS" | sha256sum | cut -c1-12)
  echo "win64-bzip2$bzip2-xz$xz-gcc$gcc-$digest" | tr -c 'A-Za-z0-9.+_\n-' '_'
}

vx_wincompress_complete() {
  [ -f "$1/complete" ] && [ -f "$1/bzip2/lib/libbz2.a" ] && [ -f "$1/bzip2/include/bzlib.h" ] &&
    [ -f "$1/xz/lib/liblzma.a" ] && [ -f "$1/xz/include/lzma.h" ]
}

vx_wincompress_find() {
  local key
  key=$(vx_wincompress_key) || return 1
  vx_cache_find "$key" vx_wincompress_complete
}

vx_wincompress_fetch_sources() {
  local src=$1
  mkdir -p "$src"
  (cd "$src" &&
   apt-get source -q --download-only "bzip2=$(vx_win_source_version libbz2-dev)" \
     "xz-utils=$(vx_win_source_version liblzma-dev)" >/dev/null &&
   dpkg-source -q -x bzip2_*.dsc bzip2 >/dev/null && dpkg-source -q -x xz-utils_*.dsc xz >/dev/null)
}

# bzip2's own Makefile builds the library; its header and the archive are all it installs.
vx_wincompress_build_bzip2() {
  local src=$1 final=$2 stage=$3 out="$3$2/bzip2"
  make -C "$src/bzip2" -j"$(nproc)" libbz2.a CC=$VX_WIN_TRIPLET-gcc AR=$VX_WIN_TRIPLET-ar \
    RANLIB=$VX_WIN_TRIPLET-ranlib CFLAGS="$VX_WIN_BZIP2_CFLAGS" &&
  mkdir -p "$out/lib" "$out/include" &&
  cp "$src/bzip2/libbz2.a" "$out/lib/" && cp "$src/bzip2/bzlib.h" "$out/include/"
}

vx_wincompress_build_xz() {
  local src=$1 final=$2 stage=$3
  (cd "$src/xz" &&
   ./configure --host=$VX_WIN_TRIPLET --prefix="$final/xz" "${VX_WIN_XZ_OPTIONS[@]}" &&
   make -j"$(nproc)" -C src/liblzma &&
   make -C src/liblzma install DESTDIR="$stage" &&
   rm -f "$stage$final/xz/lib/liblzma.la")
}

vx_wincompress_build() {
  local home=$1 key=$2 final="$1/$2" work
  work=$(mktemp -d "$home/.build-$key.XXXXXX") || return 1
  local src="$work/src" stage="$work/stage" started=$SECONDS
  echo "Building libbz2 and liblzma for Windows in $work (about a minute)" >&2
  vx_win_compiler_links "$work/bin"
  PATH="$work/bin:$PATH"
  vx_wincompress_fetch_sources "$src" &&
  vx_wincompress_build_bzip2 "$src" "$final" "$stage" &&
  vx_wincompress_build_xz "$src" "$final" "$stage" || {
    echo "The libbz2 and liblzma build for Windows failed; its work folder stays for inspection: $work" >&2
    return 1
  }
  echo "built in $((SECONDS - started)) s on $(date -u +%FT%TZ); $key" > "$stage$final/complete"
  mv -T "$stage$final" "$final" && rm -rf "$work"
  echo "libbz2 and liblzma for Windows ready in $final ($((SECONDS - started)) s)" >&2
}

vx_wincompress_ensure() {
  local found key home
  if found=$(vx_wincompress_find); then echo "$found"; return 0; fi
  vx_win_ensure_packages || return
  key=$(vx_wincompress_key) || { echo "Cannot tell the Windows libbz2's and liblzma's versions" >&2; return 3; }
  vx_win_ensure_deb_src || return 3
  home=$(vx_wintoolchain_home)
  vx_cache_build_once "$home" "$key" vx_wincompress_complete vx_wincompress_build "$home" "$key"
}

# Configures (once per toolchain, libcurl and compression libraries) and builds the Windows
# program in BUILD_DIR with the toolchain in TOOLCHAIN, libcurl in CURL and libbz2 and liblzma
# in COMPRESS, trusting the public keys of KEYS (default: the test key the sample tree is signed
# with), with further CMake options. VX_WIN_TARGETS names what is built (default: the program
# and the Win32 layer's test program). Another key file, or new content in it, is no reason to
# start again: CMake reads the key file again by itself and rebuilds the one source made from it.
vx_build_windows() {
  local toolchain=$1 curl=$2 compress=$3 dir=$4 keys=${5:-$VX_TEST_PUBLIC_KEY} werror=OFF
  shift $(( $# < 5 ? $# : 5 ))
  [ -n "${CI:-}" ] && werror=ON
  if [ ! -f "$dir/CMakeCache.txt" ] || ! grep -q "^VXSETUP_WIN_TOOLCHAIN:INTERNAL=$toolchain\$" "$dir/CMakeCache.txt" \
     || ! grep -qxF "VXSETUP_WIN_CURL:INTERNAL=$curl" "$dir/CMakeCache.txt" \
     || ! grep -qxF "VXSETUP_WIN_COMPRESS:INTERNAL=$compress" "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  if [ ! -f "$dir/CMakeCache.txt" ] || [ $# -gt 0 ] || ! grep -qxF "VXSETUP_TRUST_KEYS:FILEPATH=$keys" "$dir/CMakeCache.txt"; then
    cmake --no-warn-unused-cli -S "$VX_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVXSETUP_WERROR=$werror \
      -DVXSETUP_TRUST_KEYS="$keys" -DCMAKE_TOOLCHAIN_FILE="$VX_ROOT/scripts/lib/mingw-w64.cmake" \
      -DCMAKE_PREFIX_PATH="$toolchain/qt;$toolchain/quazip;$toolchain/openssl;$curl/curl;$compress/bzip2;$compress/xz" \
      -DVXSETUP_WIN_TOOLCHAIN:INTERNAL="$toolchain" -DVXSETUP_WIN_CURL:INTERNAL="$curl" \
      -DVXSETUP_WIN_COMPRESS:INTERNAL="$compress" "$@" >/dev/null || return 1
  fi
  # shellcheck disable=SC2086
  cmake --build "$dir" -j"${VX_JOBS:-$(nproc)}" --target ${VX_WIN_TARGETS:-setup_win_solvane wine_layer_test}
}

# For scripts/test: the Windows program in $VX_BUILD/windows. When the toolchain cannot be had
# here, the reason goes to $VX_BUILD/windows-skipped (the Wine suite prints it and skips); when
# the toolchain or the program fails to build, the log goes to $VX_BUILD/windows-failed (the
# Wine suite fails with it), so the other suites still run.
vx_build_windows_for_tests() {
  local toolchain curl compress status=0 log="$VX_BUILD/windows-build.log"
  rm -f "$VX_BUILD/windows-skipped" "$VX_BUILD/windows-failed"
  echo "Windows toolchain: reusing its cache, or building it (about 30 minutes, once per machine;" \
    "progress in $log)" >&2
  toolchain=$(vx_wintoolchain_ensure 2>"$log") || status=$?
  if [ "$status" -eq 0 ]; then
    curl=$(vx_wincurl_ensure "$toolchain" 2>>"$log") || status=$?
  fi
  if [ "$status" -eq 0 ]; then
    compress=$(vx_wincompress_ensure 2>>"$log") || status=$?
  fi
  if [ "$status" -eq 0 ]; then
    vx_build_windows "$toolchain" "$curl" "$compress" "$VX_BUILD/windows" >>"$log" 2>&1 || status=$?
  fi
  case "$status" in
    0) return 0 ;;
    3) cp "$log" "$VX_BUILD/windows-skipped" ;;
    *) cp "$log" "$VX_BUILD/windows-failed" ;;
  esac
  tail -n 20 "$log" >&2
}
