#!/usr/bin/env bash
# Configures and builds the programs, their tests and the benchmarks into
# build/, or into the folder KILVRA_BUILD_DIR names (the demo inside the
# Debian 13 root builds into build-debian13).
#
# Usage: scripts/build.sh [TARGET...]. With targets only those are built (the
# demo builds `kilvra_programs`, the programs alone); without, everything.
# Compiled objects are kept between runs by ccache, where it is installed, in
# a cache shared by every clone of the repository on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KILVRA_BUILD_DIR:-build}
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-${KILVRA_CACHE_DIR:-/var/cache/kilvra}/ccache} CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILVRA_WERROR=ON "${launcher[@]}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
