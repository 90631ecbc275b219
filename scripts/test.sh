#!/usr/bin/env bash
# Installs what the tests need, builds everything, then runs every test, on
# Debian 12 and on Debian 13:
# - here (Debian 12): the unit and end-to-end tests of the ordinary build, the
#   package test (which installs the Debian package with apt and purges it
#   again, so it needs root), the unit tests again under AddressSanitizer and
#   UndefinedBehaviorSanitizer, and every fuzz target for 15 seconds (so each
#   keeps building and running);
# - in a Debian 13 root made with debootstrap and kept in a cache
#   (scripts/debian13.sh): the programs and tests built there, and every test
#   of that tree (scripts/test-debian13.sh).
# The end-to-end tests start their own Xvfb displays (with openbox and
# xterm), compositors and sound servers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
mkdir -p build

# The Debian 13 root is made (or found in the cache) while Debian 12 builds.
debian13=$( (. /etc/os-release && [ "$VERSION_CODENAME" = bookworm ]) && echo yes || echo no)
if [ "$debian13" = yes ]; then
  scripts/debian13.sh prepare >build/debian13-prepare.log 2>&1 &
  prepare=$!
fi

scripts/build.sh
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-${KILVRA_CACHE_DIR:-/var/cache/kilvra}/ccache} CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKILVRA_SANITIZE=ON -DKILVRA_PROGRAMS=OFF -DKILVRA_WERROR=ON \
  "${launcher[@]}" >/dev/null
cmake --build build-sanitize -j"$(nproc)"

export LC_ALL=C.UTF-8
# CI runs as root: there the checks that run a peer as another user must run,
# and a skip for want of root fails them.
if [ -n "${CI:-}" ]; then export KILVRA_REQUIRE_ROOT_TESTS=1; fi
status=0
if [ "$debian13" = yes ]; then
  # The tests run only once the root's packages are in, so the two never
  # share the machine's cores.
  if wait "$prepare"; then
    tail -n 1 build/debian13-prepare.log
  else
    cat build/debian13-prepare.log
    echo "== Debian 13: the root could not be made"
    debian13=no
    status=1
  fi
fi
echo "== Debian 12: unit and end-to-end tests"
(cd build && ctest --output-on-failure --timeout 600 -j2) || status=1
echo "== Debian 12: unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2) || status=1
echo "== Debian 12: fuzz targets, 15 seconds each"
scripts/fuzz.sh 15 || status=1
if [ "$debian13" = yes ]; then
  echo "== Debian 13: build, unit, end-to-end and package tests (in the Debian 13 root)"
  scripts/debian13.sh run bash scripts/test-debian13.sh || status=1
fi
exit $status
