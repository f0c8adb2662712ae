#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds, and starts Quellmark on the built-in simulated reader.
# Extra arguments go to the program (for example --port /dev/ttyUSB0 for a real reader).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLMARK_BUILD_TESTS=OFF >/dev/null
cmake --build build --parallel

cd build
if [ "$#" -eq 0 ]; then
    exec ./app/quellmark --demo
fi
exec ./app/quellmark "$@"
