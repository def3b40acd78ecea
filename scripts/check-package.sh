#!/usr/bin/env bash
# Builds the .deb from a build folder and checks it the way a distribution would: its contents
# and control data, lintian (no errors), the AppStream metadata, the desktop entry and both
# manual pages.   usage: scripts/check-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$build"
rm -f velmor-config_*.deb
cpack -G DEB >/dev/null
deb=$(ls velmor-config_*.deb)
echo "package: $deb"
dpkg-deb -I "$deb"
dpkg-deb -c "$deb" | awk '{print $6}'
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb"
appstreamcli validate --no-net packaging/io.velmor.Config.metainfo.xml
desktop-file-validate "$root/res/velmor-config.desktop"
for page in velmor-config velmor-sim velmor; do
  # The page must render without a warning.
  warnings=$(MANWIDTH=80 man --warnings -l "packaging/$page.1.gz" 2>&1 >/dev/null || true)
  if [ -n "$warnings" ]; then echo "$page.1: $warnings"; exit 1; fi
  lexgrog "packaging/$page.1.gz"
done
echo "package checks: clean"
