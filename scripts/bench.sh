#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the benchmarks (optimised; some drive the window through the test support libraries,
# so the tests are configured too) and runs every one of them, or those matching $1.
# Usage: scripts/bench.sh [NAME_SUBSTRING]
# QUELLMARK_BENCH_LOAD=N runs them beside N busy stress-ng workers (CPU and scheduler churn),
# to see how the figures hold on a loaded machine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh all
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELLMARK_BUILD_TESTS=ON \
    -DQUELLMARK_BUILD_BENCH=ON >/dev/null
cmake --build build-bench --parallel

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
if [ -n "${QUELLMARK_BENCH_LOAD:-}" ]; then
    stress-ng --cpu "$QUELLMARK_BENCH_LOAD" --switch 1 --quiet &
    stress_pid=$!
    trap 'kill "$stress_pid" 2>/dev/null; wait "$stress_pid" 2>/dev/null || true' EXIT
    sleep 5
    echo "load: stress-ng --cpu $QUELLMARK_BENCH_LOAD --switch 1"
fi
echo "uptime:$(uptime)"
cd build-bench
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for bench in $(find bench -type f -perm -u+x -not -path '*CMakeFiles*' | sort); do
    case "$bench" in *"${1:-}"*) ;; *) continue ;; esac
    echo "== $bench ($(cut -d' ' -f1-3 /proc/loadavg))"
    "./$bench"
done
