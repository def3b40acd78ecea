#!/usr/bin/env bash
# Builds the .deb from a build folder and checks it the way a distribution would: its contents
# and control data, lintian (no errors), the AppStream metadata, the desktop entry, the manual
# pages and the service's unit (systemd-analyze verify, and its exposure).   usage: scripts/check-package.sh BUILD_DIR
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
for page in velmor-config velmor-sim velmor velmor-report; do
  # The page must render without a warning.
  warnings=$(MANWIDTH=80 man --warnings -l "packaging/$page.1.gz" 2>&1 >/dev/null || true)
  if [ -n "$warnings" ]; then echo "$page.1: $warnings"; exit 1; fi
  lexgrog "packaging/$page.1.gz"
done
# The service's unit, as systemd reads it (an instance of the template, velmor the build's).
# Its Documentation= page is the package's.
units=$(mktemp -d)
sed "s|/usr/bin/velmor|$build/cli/velmor|" "$root/packaging/velmor@.service" >"$units/velmor@line1.service"
mkdir -p "$units/man/man1"
cp packaging/velmor.1.gz "$units/man/man1/"
verify=$(MANPATH="$units/man" systemd-analyze verify "$units/velmor@line1.service" 2>&1 || true)
# systemd's own measure of what the unit leaves exposed (0 to 10, lower is better): kept low.
exposure=$(systemd-analyze security --offline=true "$units/velmor@line1.service" 2>/dev/null |
  sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' || true)
rm -rf "$units"
if [ -n "$verify" ]; then echo "velmor@.service: $verify"; exit 1; fi
echo "velmor@.service: exposure $exposure (systemd-analyze security)"
if [ -z "$exposure" ] || awk -v e="$exposure" 'BEGIN { exit !(e > 2.0) }'; then
  echo "velmor@.service: exposure above 2.0"; exit 1
fi
echo "package checks: clean"
