# Cross build for Debian arm64 with Debian's cross toolchain (crossbuild-essential-arm64) and the
# multiarch -dev packages of the libraries (libmodbus-dev:arm64, ...): the headless programs,
# velmor and velmor-sim, for a gateway on a small ARM board.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The target's libraries are Debian's multiarch ones (/usr/lib/aarch64-linux-gnu); programs are the
# build machine's. pkg-config reads only the target's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
set(VELMOR_CROSS_TRIPLET aarch64-linux-gnu)
