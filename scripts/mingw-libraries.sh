#!/usr/bin/env bash
# The libraries of the Windows build of velmor that Debian has no mingw-w64 build of: each taken
# from Debian's own source package (a deb-src list of our own, apt's state kept under .tools/)
# and built static with the mingw-w64 toolchain into .tools/mingw/:
#   - libmosquitto, the client library alone, without TLS (Debian has no OpenSSL for mingw-w64
#     either, so the Windows velmor speaks mqtt:// only);
#   - protobuf-c's runtime, for Sparkplug B's payloads (the schema's code is generated on the
#     build machine by its protoc-c).
#   scripts/mingw-libraries.sh     (a library already in .tools/mingw/lib is left as it is)
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$PWD/.tools/mingw
have_mosquitto=$([ -f "$prefix/lib/libmosquitto_static.a" ] && echo yes || echo no)
have_protobuf_c=$([ -f "$prefix/lib/libprotobuf-c.a" ] && echo yes || echo no)
[ "$have_mosquitto" = yes ] && [ "$have_protobuf_c" = yes ] && exit 0

work=$PWD/.tools/mingw-build
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/source" "$prefix/include" "$prefix/lib"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
echo "deb-src http://deb.debian.org/debian $codename main" >"$work/apt/sources.list"
apt_options=(-o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache" -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" update -q >/dev/null

# The source package NAME unpacked; its folder on standard output.
unpacked() {
  (cd "$work/source" && apt-get "${apt_options[@]}" source --download-only -q "$1" >/dev/null)
  tar -xf "$work"/source/"$1"_*.orig.tar.* -C "$work/source"
  find "$work/source" -maxdepth 1 -type d -name "$1-*" | head -n 1
}

if [ "$have_mosquitto" = no ]; then
  src=$(unpacked mosquitto)
  cmake -S "$src" -B "$work/mosquitto" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DWITH_TLS=OFF -DWITH_TLS_PSK=OFF -DWITH_EC=OFF -DWITH_SOCKS=OFF -DWITH_UNIX_SOCKETS=OFF -DWITH_THREADING=OFF \
    -DWITH_CJSON=OFF -DWITH_LIB_CPP=OFF -DWITH_BROKER=OFF -DWITH_APPS=OFF -DWITH_CLIENTS=OFF -DWITH_PLUGINS=OFF \
    -DDOCUMENTATION=OFF -DWITH_STATIC_LIBRARIES=ON >"$work/mosquitto-configure.log"
  cmake --build "$work/mosquitto" --target libmosquitto_static >"$work/mosquitto-build.log"
  cp "$src/include/mosquitto.h" "$src/include/mqtt_protocol.h" "$prefix/include/"
  cp "$work/mosquitto/lib/libmosquitto_static.a" "$prefix/lib/"
  echo "mingw-libraries: libmosquitto $(basename "$src" | sed 's/mosquitto-//') for mingw-w64 in $prefix"
fi

if [ "$have_protobuf_c" = no ]; then
  # The runtime is one C file; the rest of the package is its compiler, which the build machine has.
  src=$(unpacked protobuf-c)
  mkdir -p "$work/protobuf-c" "$prefix/include/protobuf-c"
  x86_64-w64-mingw32-gcc-posix -O2 -c "$src/protobuf-c/protobuf-c.c" -I"$src" -o "$work/protobuf-c/protobuf-c.o"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libprotobuf-c.a" "$work/protobuf-c/protobuf-c.o"
  cp "$src/protobuf-c/protobuf-c.h" "$prefix/include/protobuf-c/"
  echo "mingw-libraries: protobuf-c $(basename "$src" | sed 's/protobuf-c-//') for mingw-w64 in $prefix"
fi
rm -rf "$work"
