#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package from the normal build (build/, configured as scripts/test.sh does)
# and checks it: the launcher and AppStream data validate, the package holds what it should,
# lintian finds no error, and the programs run from the package unpacked into a scratch root.
# Usage: scripts/package.sh   (the .deb is left in build/)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh package
desktop-file-validate packaging/example.quellmark.Quellmark.desktop
appstreamcli validate --no-net packaging/example.quellmark.Quellmark.metainfo.xml

build_dir=build
cmake -S . -B "$build_dir" -G Ninja -DQUELLMARK_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" --parallel "$(nproc)"
rm -f "$build_dir"/quellmark_*.deb
(cd "$build_dir" && cpack -G DEB)
deb=$(ls "$build_dir"/quellmark_*.deb)
echo "Built $deb"
dpkg-deb --info "$deb"

# What a user and the desktop look for.
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for wanted in ./usr/bin/quellmark ./usr/bin/quellmark-cli ./usr/bin/quellmark-sim \
    ./usr/share/quellmark/area.ini ./usr/share/quellmark/area.bin ./usr/share/quellmark/ini.ini \
    ./usr/share/applications/example.quellmark.Quellmark.desktop \
    ./usr/share/metainfo/example.quellmark.Quellmark.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/example.quellmark.Quellmark.svg \
    ./usr/share/icons/hicolor/16x16/apps/example.quellmark.Quellmark.png \
    ./usr/share/icons/hicolor/256x256/apps/example.quellmark.Quellmark.png \
    ./usr/share/man/man1/quellmark.1.gz ./usr/share/man/man1/quellmark-cli.1.gz \
    ./usr/share/man/man1/quellmark-sim.1.gz \
    ./usr/share/doc/quellmark/copyright ./usr/share/doc/quellmark/changelog.gz; do
    grep -qxF "$wanted" <<<"$contents" || { echo "package lacks $wanted" >&2; exit 1; }
done
dpkg-deb --field "$deb" Depends | grep -q libqt6widgets6 ||
    { echo "package depends on no Qt library: dpkg-shlibdeps did not run" >&2; exit 1; }

# Errors fail the package; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb"

# Unpacked elsewhere than its prefix, the package still finds its data and runs.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
"$root/usr/bin/quellmark-cli" --version
(cd "$root" && env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/quellmark" --version)
(cd / && QT_QPA_PLATFORM=offscreen "$root/usr/bin/quellmark" --screenshot "$root/shots" \
    2> "$root/stderr") || { cat "$root/stderr" >&2; exit 1; }
if grep -q "cannot find\|cannot read" "$root/stderr"; then
    cat "$root/stderr" >&2
    echo "the unpacked program did not find its side files" >&2
    exit 1
fi
ls "$root/shots"/page-settings.png >/dev/null
echo "Package checked: $deb"
