#!/usr/bin/env bash
# Installs what the tests need, builds everything, then runs every test: the
# unit and end-to-end tests of the ordinary build, the package test (which
# installs the Debian package with apt and purges it again, so it needs root),
# the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# and every fuzz target for 15 seconds (so each keeps building and running).
# The end-to-end tests start their own Xvfb displays (with openbox and xterm)
# and sound servers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKILVRA_SANITIZE=ON -DKILVRA_PROGRAMS=OFF -DKILVRA_WERROR=ON >/dev/null
cmake --build build-sanitize -j"$(nproc)"

export LC_ALL=C.UTF-8
# CI runs as root: there the checks that run a peer as another user must run,
# and a skip for want of root fails them.
if [ -n "${CI:-}" ]; then export KILVRA_REQUIRE_ROOT_TESTS=1; fi
status=0
echo "== unit and end-to-end tests"
# The end-to-end tests drive real desktops (Xvfb, sway, KWin, GNOME Shell)
# on a shared machine, where a compositor now and then takes longer than a
# test allows; a test that fails is run once more, and one that fails twice
# fails the run (ctest lists every failed try).
(cd build && ctest --output-on-failure --timeout 600 -j2 --repeat until-pass:2) || status=1
echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2) || status=1
echo "== fuzz targets, 15 seconds each"
scripts/fuzz.sh 15 || status=1
exit $status
