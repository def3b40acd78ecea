#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that the project needs. Only missing packages are
# installed, so a second run returns at once.
#   scripts/setup.sh run    what building, running and packaging the three programs needs
#   scripts/setup.sh        that, and what the tests, benchmarks, fuzzing and package checks need,
#                           and the Windows cross build with Wine to test it
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev libgl-dev libmodbus-dev libmosquitto-dev libssl-dev nlohmann-json3-dev
  libsystemd-dev libprotobuf-c-dev protobuf-c-compiler
  fonts-dejavu-core fonts-wqy-microhei
)
if [ "${1:-}" != "run" ]; then
  packages+=(
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    clang libclang-rt-14-dev
    lintian appstream desktop-file-utils man-db systemd
    g++-mingw-w64-x86-64-posix wine64 xvfb nsis
    mosquitto mosquitto-clients openssl
    chromium poppler-utils python3 python3-serial python3-serial-asyncio python3-pymodbus python3-jsonschema
    libgensio4 libyaml-0-2 mbpoll
    locales
  )
  # The gateway's ARM packages: Debian's cross toolchains, the target's libraries (multiarch),
  # and qemu-user to run what they build.
  for arch in arm64 armhf; do
    packages+=("libmodbus-dev:$arch" "libmosquitto-dev:$arch" "libssl-dev:$arch" "libsystemd-dev:$arch"
      "libprotobuf-c-dev:$arch" "libstdc++6:$arch")
  done
  packages+=(crossbuild-essential-arm64 crossbuild-essential-armhf qemu-user)
  # Node.js runs the tests' Sparkplug B host; Debian's, unless the machine has one already.
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
  fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  if [ "${1:-}" != "run" ]; then
    for arch in arm64 armhf; do
      dpkg --print-foreign-architectures | grep -qx "$arch" || "${sudo_cmd[@]}" dpkg --add-architecture "$arch"
    done
  fi
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# ser2net, the tests' serial device server, is taken out of its package into .tools/ rather
# than installed: the package's service starts with a configuration that names /dev/ttyS0, the
# console on these machines. The tests start it only with a file of their own.
if [ "${1:-}" != "run" ] && [ ! -x .tools/ser2net/usr/sbin/ser2net ]; then
  rm -rf .tools/ser2net .tools/download
  mkdir -p .tools/download
  if ! (cd .tools/download && apt-get download -q ser2net >/dev/null 2>&1); then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -q
    (cd .tools/download && apt-get download -q ser2net)
  fi
  dpkg-deb -x .tools/download/ser2net_*.deb .tools/ser2net
  rm -rf .tools/download
fi

# The tests' Sparkplug B host (npm's mqtt client, Eclipse Tahu's codec), at the versions of
# tests/support/node's lock, under .tools/node: never installed globally.
if [ "${1:-}" != "run" ] && ! cmp -s tests/support/node/package-lock.json .tools/node/package-lock.json; then
  rm -rf .tools/node
  mkdir -p .tools/node
  cp tests/support/node/package.json tests/support/node/package-lock.json .tools/node/
  (cd .tools/node && npm ci --no-audit --no-fund --loglevel=error)
fi

# libmosquitto (the Windows velmor's broker) and protobuf-c (its Sparkplug B): built from Debian's
# source packages (Debian has no mingw-w64 build of them) into .tools/mingw/.
if [ "${1:-}" != "run" ]; then
  bash scripts/mingw-libraries.sh
fi
