#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# An installed tree moved to another folder still finds its side files; without them, the window
# says once on standard error which file it could not find and where it looked.
# Usage: relocated_install_test.sh BUILD_DIR
set -euo pipefail
build_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build_dir" --prefix "$scratch/staged" >/dev/null
mv "$scratch/staged" "$scratch/moved"
program=$scratch/moved/bin/quellmark
mkdir "$scratch/elsewhere"

run_window() {
    (cd "$scratch/elsewhere" && QT_QPA_PLATFORM=offscreen "$program" --screenshot "$scratch/shots")
}

run_window 2> "$scratch/found.err"
if grep -q "cannot" "$scratch/found.err"; then
    echo "the moved install did not find its side files:" >&2
    cat "$scratch/found.err" >&2
    exit 1
fi

rm "$scratch/moved/share/quellmark/area.ini"
run_window 2> "$scratch/missing.err"
reports=$(grep -c "^quellmark: cannot find area.ini; looked in: " "$scratch/missing.err" || true)
if [ "$reports" != 1 ]; then
    echo "expected one report of the missing area.ini, got $reports:" >&2
    cat "$scratch/missing.err" >&2
    exit 1
fi
grep -q "looked in: .*$scratch/elsewhere, .*$scratch/moved/bin, $scratch/moved/share/quellmark" \
    "$scratch/missing.err" || { echo "the report does not list the folders:" >&2;
                                cat "$scratch/missing.err" >&2; exit 1; }
if grep -q "area.bin\|ini.ini" "$scratch/missing.err"; then
    echo "files that are there were reported:" >&2
    cat "$scratch/missing.err" >&2
    exit 1
fi
echo "relocated install: side files found; a missing one reported once"
