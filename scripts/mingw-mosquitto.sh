#!/usr/bin/env bash
# libmosquitto for the Windows build of velmor: Debian has none for mingw-w64, so its own source
# package is fetched (a deb-src list of our own, apt's state kept under .tools/) and the client
# library alone built static with the mingw-w64 toolchain into .tools/mingw/. Without TLS:
# Debian has no OpenSSL for mingw-w64 either, so the Windows velmor speaks mqtt:// only.
#   scripts/mingw-mosquitto.sh     (does nothing when .tools/mingw/lib/libmosquitto_static.a is there)
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$PWD/.tools/mingw
[ -f "$prefix/lib/libmosquitto_static.a" ] && exit 0

work=$PWD/.tools/mingw-build
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/source"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
echo "deb-src http://deb.debian.org/debian $codename main" >"$work/apt/sources.list"
apt_options=(-o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache" -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" update -q >/dev/null
(cd "$work/source" && apt-get "${apt_options[@]}" source --download-only -q mosquitto >/dev/null)
tar -xzf "$work"/source/mosquitto_*.orig.tar.gz -C "$work/source"
src=$(find "$work/source" -maxdepth 1 -type d -name 'mosquitto-*' | head -n 1)
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DWITH_TLS=OFF -DWITH_TLS_PSK=OFF -DWITH_EC=OFF -DWITH_SOCKS=OFF -DWITH_UNIX_SOCKETS=OFF -DWITH_THREADING=OFF \
  -DWITH_CJSON=OFF -DWITH_LIB_CPP=OFF -DWITH_BROKER=OFF -DWITH_APPS=OFF -DWITH_CLIENTS=OFF -DWITH_PLUGINS=OFF \
  -DDOCUMENTATION=OFF -DWITH_STATIC_LIBRARIES=ON >"$work/configure.log"
cmake --build "$work/build" --target libmosquitto_static >"$work/build.log"
mkdir -p "$prefix/include" "$prefix/lib"
cp "$src/include/mosquitto.h" "$src/include/mqtt_protocol.h" "$prefix/include/"
cp "$work/build/lib/libmosquitto_static.a" "$prefix/lib/"
rm -rf "$work"
echo "mingw-mosquitto: libmosquitto $(basename "$src" | sed 's/mosquitto-//') for mingw-w64 in $prefix"
