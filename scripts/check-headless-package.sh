#!/usr/bin/env bash
# Checks a headless package (velmor and velmor-sim, the gateway's; amd64, arm64 or armhf) the way
# a distribution would: lintian (no errors), what it carries, no Qt among its dependencies, and
# its manual pages.   usage: scripts/check-headless-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
deb=$(ls "$build"/velmor_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Package Architecture Depends Conflicts
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/velmor ./usr/bin/velmor-sim ./usr/lib/systemd/system/velmor@.service \
  ./usr/share/doc/velmor/examples/line1.conf ./usr/share/doc/velmor/copyright \
  ./usr/share/man/man1/velmor.1.gz ./usr/share/man/man1/velmor-sim.1.gz; do
  grep -qx "$file" <<<"$contents" || { echo "$(basename "$deb"): $file is missing"; exit 1; }
done
if dpkg-deb -f "$deb" Depends | grep -qi "qt"; then
  echo "$(basename "$deb"): depends on Qt"; exit 1
fi
for page in velmor velmor-sim; do
  warnings=$(MANWIDTH=80 man --warnings -l "$build/packaging/$page.1.gz" 2>&1 >/dev/null || true)
  if [ -n "$warnings" ]; then echo "$page.1: $warnings"; exit 1; fi
done
echo "$(basename "$deb"): clean"
