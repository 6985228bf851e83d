# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VXSETUP_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VXSETUP_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VXSETUP_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VXSETUP_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VXSETUP_MINGW_TRIPLET})
# pkg-config sees the Windows libraries only: the root's and, through CMAKE_PREFIX_PATH, the
# toolchain caches' (libcurl's). The host's .pc files would hand FindCURL the Linux libcurl.
set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_FIND_ROOT_PATH}/lib/pkgconfig)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
# Qt, QuaZip and libcurl come from the toolchain caches, outside the root.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
