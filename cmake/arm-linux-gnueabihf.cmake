# Cross build for Debian armhf with Debian's cross toolchain (crossbuild-essential-armhf) and the
# multiarch -dev packages of the libraries (libmodbus-dev:armhf, ...): the headless programs,
# velmor and velmor-sim, for a gateway on a small ARM board.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# The target's libraries are Debian's multiarch ones (/usr/lib/arm-linux-gnueabihf); programs are the
# build machine's. pkg-config reads only the target's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
set(VELMOR_CROSS_TRIPLET arm-linux-gnueabihf)
