#!/usr/bin/env bash
# Configures and builds the programs, their tests and the benchmarks into build/.
#
# Usage: scripts/build.sh [TARGET...]. With targets only those are built (the
# demo builds `kilvra_programs`, the programs alone); without, everything.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILVRA_WERROR=ON >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j"$(nproc)" "${targets[@]}"
