#!/usr/bin/env bash
# Builds the Debian package build-package/kelvimon_<version>_amd64.deb: a build of its own with
# Debian's build flags, installed under /usr, without the tests; then checks the package with
# lintian (no error allowed) and its desktop entry and metainfo with their validators.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
umask 022
# The dates in the changelog, the manual pages and the metainfo: the last commit's.
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}"
export SOURCE_DATE_EPOCH
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"

out=build-package
cmake -S . -B "$out" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX=/usr \
    -DKELVIMON_BUILD_TESTS=OFF -DKELVIMON_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build "$out" -j"$(nproc)"
rm -f "$out"/kelvimon_*.deb
(cd "$out" && cpack -G DEB)
deb="$(ls "$out"/kelvimon_*_amd64.deb)"
echo "== $deb"
dpkg-deb --field "$deb"
dpkg-deb --contents "$deb" | awk '{print $1, $6}'

echo "== lintian"
lintian --info --display-info --fail-on error "$deb"

echo "== desktop entry and metainfo"
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked"
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
echo "== package ready: $deb"
