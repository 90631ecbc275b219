#!/usr/bin/env bash
# The Debian 13 part of the test command, run by scripts/test.sh inside the
# Debian 13 root (scripts/debian13.sh run): builds the programs and their
# tests there (no benchmarks; the sanitizer and fuzz trees run on Debian 12
# only), then runs every test of that tree: unit, platform, end-to-end (X11,
# GNOME, KDE, sway and the other programs) and the package test, which builds
# the Debian 13 package, installs it with apt and purges it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(. /etc/os-release && echo "$VERSION_CODENAME")" != trixie ]; then
  echo "test-debian13.sh: runs inside the Debian 13 root (scripts/debian13.sh run)" >&2
  exit 1
fi
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-debian13 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILVRA_WERROR=ON \
  -DKILVRA_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
cmake --build build-debian13 -j"$(nproc)"
export LC_ALL=C.UTF-8
cd build-debian13
ctest --output-on-failure --timeout 600 -j2
