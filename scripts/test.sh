#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds and runs the whole test suite with CTest in parallel.
# Usage: scripts/test.sh [--sanitize]   (--sanitize: AddressSanitizer + UBSan build in build-asan/)
# QUELLMARK_CONFIGURE_ONLY=1 configures and lists the tests without building them (the scripts'
# own test uses it).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
# The tests always: scripts/run.sh leaves them out of a build folder it configured first.
flags=(-DQUELLMARK_WERROR=ON -DQUELLMARK_BUILD_TESTS=ON)
if [ "${1:-}" = "--sanitize" ]; then
    build_dir=build-asan
    flags+=(-DQUELLMARK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
else
    flags+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi

scripts/install-deps.sh test
cmake -S . -B "$build_dir" -G Ninja "${flags[@]}"
if [ "${QUELLMARK_CONFIGURE_ONLY:-0}" = 1 ]; then
    exec ctest --test-dir "$build_dir" --show-only
fi
# A sanitizer build of a large test file takes well over a gigabyte: keep to what memory allows.
mem_jobs=$(( $(awk '/MemAvailable/ {print $2}' /proc/meminfo) / (2 * 1024 * 1024) ))
jobs=$(nproc)
[ "$mem_jobs" -lt "$jobs" ] && jobs=$mem_jobs
[ "$jobs" -lt 1 ] && jobs=1
cmake --build "$build_dir" --parallel "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# A suite that finds no test fails: "No tests were found" is no pass.
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --parallel "$(nproc)"
