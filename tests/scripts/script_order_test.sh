#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The README's two commands in either order on a fresh copy of the source: scripts/test.sh always
# configures with the tests (whatever scripts/run.sh left in the build folder) and they are
# there to run; run.sh never turns them off again. Configure-only, so it costs seconds, not a
# build. Also: run.sh without a display says so in one line before building anything.
# Usage: script_order_test.sh SOURCE_DIR
set -uo pipefail
src=$1
command -v git >/dev/null && git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || {
    echo "SKIP: $src is not a git checkout"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A fresh clone of the files as they are now (uncommitted changes and new files included), with the
# package installer stubbed: the test must never reach apt.
fresh_clone() {
    local clone=$scratch/$1
    mkdir -p "$clone"
    git -C "$src" ls-files -z --cached --others --exclude-standard | (cd "$src" && tar --null -T - --ignore-failed-read -cf - 2>/dev/null) |
        tar -xf - -C "$clone"
    printf '#!/bin/sh\necho "$1" >> "%s/install-deps.calls"\n' "$clone" > "$clone/scripts/install-deps.sh"
    chmod +x "$clone/scripts/install-deps.sh"
    echo "$clone"
}

cached_tests_option() {
    sed -n 's/^QUELLMARK_BUILD_TESTS:BOOL=//p' "$1/build/CMakeCache.txt"
}

listed_tests() {
    ctest --test-dir "$1/build" -N 2>/dev/null | sed -n 's/^Total Tests: //p'
}

# run.sh and test.sh as a newcomer runs them; the program needs no display to be configured.
run_script() {
    local clone=$1 script=$2
    (cd "$clone" && env QUELLMARK_CONFIGURE_ONLY=1 QT_QPA_PLATFORM=offscreen \
        "scripts/$script" > "$clone/$script.log" 2>&1)
}

check_tests_run() {
    local clone=$1 order=$2
    [ "$(cached_tests_option "$clone")" = ON ] ||
        fail "$order: the build folder has QUELLMARK_BUILD_TESTS=$(cached_tests_option "$clone")"
    local listed
    listed=$(listed_tests "$clone")
    [ "${listed:-0}" -gt 0 ] || fail "$order: ctest finds no test after test.sh"
}

# run.sh, then test.sh: run.sh's first configuration leaves the tests out; test.sh turns them on.
clone=$(fresh_clone run-then-test)
run_script "$clone" run.sh || fail "run.sh (first): $(tail -5 "$clone/run.sh.log")"
[ "$(cached_tests_option "$clone")" = OFF ] ||
    fail "run.sh on a fresh clone: QUELLMARK_BUILD_TESTS=$(cached_tests_option "$clone")"
run_script "$clone" test.sh || fail "test.sh (after run.sh): $(tail -5 "$clone/test.sh.log")"
check_tests_run "$clone" "run.sh, test.sh"
grep -qx test "$clone/install-deps.calls" || fail "test.sh did not install the test packages"

# test.sh, then run.sh, then test.sh again: run.sh keeps the tests on.
clone=$(fresh_clone test-then-run)
run_script "$clone" test.sh || fail "test.sh (first): $(tail -5 "$clone/test.sh.log")"
check_tests_run "$clone" "test.sh"
run_script "$clone" run.sh || fail "run.sh (after test.sh): $(tail -5 "$clone/run.sh.log")"
[ "$(cached_tests_option "$clone")" = ON ] || fail "run.sh turned the tests off after test.sh"
run_script "$clone" test.sh || fail "test.sh (again): $(tail -5 "$clone/test.sh.log")"
check_tests_run "$clone" "test.sh, run.sh, test.sh"

# No display: one line, exit 1, before any package, configuration or build.
clone=$(fresh_clone no-display)
output=$(cd "$clone" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM scripts/run.sh 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "run.sh without a display exited $status"
[ "$(printf '%s\n' "$output" | wc -l)" -eq 1 ] || fail "run.sh without a display said: $output"
case "$output" in *xvfb-run*) ;; *) fail "run.sh without a display does not name xvfb-run: $output" ;; esac
[ ! -e "$clone/build" ] && [ ! -e "$clone/install-deps.calls" ] ||
    fail "run.sh without a display installed or configured before saying so"

[ "$failures" -eq 0 ] && echo "PASS" && exit 0
exit 1
