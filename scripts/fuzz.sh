#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the fuzz targets with clang and runs each for a bounded time, then prints each
# target's coverage (libFuzzer's final cov: edges and ft: features).
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]   (default 20 s, every target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
only=("$@")

scripts/install-deps.sh fuzz
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQUELLMARK_FUZZ=ON -DQUELLMARK_WERROR=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz --parallel

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
summary=""
while IFS='|' read -r target corpus; do
    [ -n "$target" ] || continue
    if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " == *" $target "* ]]; then continue; fi
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
    echo "== fuzzing $target for ${seconds}s"
    if ! "build-fuzz/$(find build-fuzz -name "$target" -type f -perm -u+x -printf '%P\n' | head -n1)" \
            -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$work" >"$work.log" 2>&1; then
        echo "!! $target found a fault:"; tail -n 60 "$work.log"; status=1
        summary+=$(printf '%-22s FAULT\n' "$target")$'\n'
    else
        grep -E '^(stat::number_of_executed_units|Done)' "$work.log" || true
        coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$work.log" | tail -n1 || true)
        summary+=$(printf '%-22s %s edges, %s features' "$target" \
            "$(echo "$coverage" | awk '{print $2}')" "$(echo "$coverage" | awk '{print $4}')")$'\n'
    fi
    rm -rf "$work" "$work.log"
done < build-fuzz/fuzzers.txt
echo "== coverage after ${seconds}s each"
printf '%s' "$summary"
exit $status
