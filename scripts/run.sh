#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds, and starts Quellmark on the built-in simulated reader.
# Extra arguments go to the program (for example --port /dev/ttyUSB0 for a real reader).
# QUELLMARK_CONFIGURE_ONLY=1 stops after the configuration (the scripts' own test uses it).
set -euo pipefail
cd "$(dirname "$0")/.."

# Whether the program will open its window: only the options that start it do (--help,
# --version, --screenshot and options it does not know are answered without a display).
opens_window() {
    local expect_value=0 arg
    for arg in "$@"; do
        if [ "$expect_value" -eq 1 ]; then expect_value=0; continue; fi
        case "$arg" in
            --demo) ;;
            --port|--lang|--trace) expect_value=1 ;;
            --port=*|--lang=*|--trace=*) ;;
            *) return 1 ;;
        esac
    done
    return 0
}

# Platforms that draw without a display server.
case "${QT_QPA_PLATFORM:-}" in
    offscreen*|minimal*|vnc*|linuxfb*|eglfs*) needs_display=0 ;;
    *) needs_display=1 ;;
esac
# Checked before minutes of building: a window without a display cannot start.
if [ "$needs_display" -eq 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
    opens_window "$@"; then
    echo "run.sh: no display: the window needs a desktop session, or start it as" \
        "xvfb-run scripts/run.sh" >&2
    exit 1
fi

scripts/install-deps.sh build
# The first configuration leaves the tests out, as they are not run here; later ones keep what
# the build folder has (scripts/test.sh turns them on), so the two scripts run in either order.
tests=()
[ -f build/CMakeCache.txt ] || tests=(-DQUELLMARK_BUILD_TESTS=OFF)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tests[@]}" >/dev/null
[ "${QUELLMARK_CONFIGURE_ONLY:-0}" = 1 ] && exit 0
# Only what the window needs: the program and its side files (and the demo firmware image).
cmake --build build --parallel --target quellmark quellmark_side_files

cd build
if [ "$#" -eq 0 ]; then
    exec ./app/quellmark --demo
fi
exec ./app/quellmark "$@"
