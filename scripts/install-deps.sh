#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian 12 packages the project needs, only those that are missing.
# Usage: scripts/install-deps.sh [build|test|fuzz|bench|package|all]   (default: build)
set -euo pipefail

build_pkgs=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-serialport-dev libgl-dev libcli11-dev
            fonts-arphic-ukai fonts-noto-cjk qt6-translations-l10n librsvg2-bin help2man dpkg-dev
            libqt6sql6-sqlite libqt6sql6-psql libudev-dev qt6-svg-dev libpq-dev)
test_pkgs=(libgtest-dev libgmock-dev xvfb xauth postgresql-15 at-spi2-core python3-pyatspi dbus
           chromium poppler-utils)
fuzz_pkgs=(clang libclang-rt-14-dev)
bench_pkgs=(libbenchmark-dev linux-perf stress-ng sqlite3 time)
package_pkgs=(file lintian desktop-file-utils appstream)

want=("${build_pkgs[@]}")
case "${1:-build}" in
    build) ;;
    test) want+=("${test_pkgs[@]}" "${fuzz_pkgs[@]}") ;;
    fuzz) want+=("${fuzz_pkgs[@]}") ;;
    bench) want+=("${bench_pkgs[@]}" postgresql-15) ;;
    package) want+=("${test_pkgs[@]}" "${package_pkgs[@]}") ;;
    all) want+=("${test_pkgs[@]}" "${fuzz_pkgs[@]}" "${bench_pkgs[@]}" "${package_pkgs[@]}") ;;
    *) echo "usage: $0 [build|test|fuzz|bench|package|all]" >&2; exit 2 ;;
esac

missing=()
for pkg in "${want[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
