#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package from the normal build (build/, configured as scripts/test.sh does)
# and checks it: the launcher and AppStream data validate, the package holds what it should,
# lintian's pedantic run finds no error, warning or hardening tag, the manual page of
# quellmark-cli covers every subcommand, and the programs run from the package unpacked into a
# scratch root.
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
    ./usr/share/quellmark/demo-firmware-R260-3.1.bin \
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

# Lintian, pedantic: an error or a warning fails the package, and so does any hardening tag
# (they are only informational, so they are looked for by name).
lintian_log="$build_dir/lintian.log"
lintian_status=0
lintian --pedantic --display-info --fail-on error,warning --tag-display-limit 0 "$deb" \
    > "$lintian_log" 2>&1 || lintian_status=$?
cat "$lintian_log"
[ "$lintian_status" -eq 0 ] || { echo "lintian found errors or warnings" >&2; exit 1; }
if grep -q ' hardening-' "$lintian_log"; then
    echo "lintian finds the programs built without Debian's hardening flags" >&2
    exit 1
fi

# Every subcommand the command line lists, and every subcommand of those (records list, ...),
# has its part in the manual page, with its options.
manual=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man1/quellmark-cli.1.gz | zcat)
listed() {
    "$build_dir/cli/quellmark-cli" "$@" --help |
        awk '/^Subcommands:$/ { listing = 1; next } listing && /^$/ { exit } listing { print $1 }'
}
for subcommand in $(listed); do
    parts=("$subcommand")
    for inner in $(listed "$subcommand"); do parts+=("$subcommand $inner"); done
    for part in "${parts[@]}"; do
        grep -qxF ".SS \"quellmark-cli $part\"" <<<"$manual" ||
            { echo "the manual page lacks the subcommand $part" >&2; exit 1; }
    done
done
# The job file, the trace, the environment, the files and the other pages.
for section in '"JOB FILE"' '"TRACE FORMAT"' ENVIRONMENT FILES '"SEE ALSO"'; do
    grep -qxF ".SH $section" <<<"$manual" ||
        { echo "the manual page lacks the section $section" >&2; exit 1; }
done
for name in QUELLMARK_RECORDS QUELLMARK_TRACE PGPASSWORD PGPASSFILE LANG parameters \
    wiegand_report region_change match_values records.sqlite; do
    grep -qF "$name" <<<"$manual" || { echo "the manual page never names $name" >&2; exit 1; }
done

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
