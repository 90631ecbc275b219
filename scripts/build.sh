#!/usr/bin/env bash
# Configures and builds the programs, their tests and the benchmarks into
# build/, or into the folder given (scripts/build.sh build-debian13).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILVRA_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
