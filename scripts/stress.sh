#!/usr/bin/env bash
# Runs each desktop's end-to-end suites N times in a row while two busy
# loops keep two cores loaded, the condition under which a desktop test that
# waits on a clock instead of on an event fails now and then. Run by hand; CI
# does not run it. Each failed case is printed with everything its test wrote
# (the replies it checked), and the whole output of every run is kept in the
# log folder.
#
# Usage: scripts/stress.sh [-n N] [--build DIR] [--debian13] [--filter GTEST_FILTER]
#                          [--no-load] [DESKTOP ...]
#   DESKTOP   x11, gnome, kde, sway (default: all four)
#   -n N      runs of each suite (default 10)
#   --build   the build tree holding the test programs (default build/)
#   --debian13  runs each suite inside the Debian 13 root, through
#             scripts/debian13.sh run (its build tree given with --build)
#   --filter  a GoogleTest filter, for one case over and over
#   --no-load without the busy loops
#
# Exits 1 when any run failed. Builds nothing: build the tests first
# (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=10
build=build
filter=""
load=1
prefix=()
desktops=()
while [ $# -gt 0 ]; do
  case $1 in
    -n) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --filter) filter=$2; shift 2 ;;
    --debian13) prefix=(scripts/debian13.sh run); shift ;;
    --no-load) load=0; shift ;;
    x11|gnome|kde|sway) desktops+=("$1"); shift ;;
    *) echo "usage: $0 [-n N] [--build DIR] [--debian13] [--filter F] [--no-load] [x11|gnome|kde|sway ...]"; exit 2 ;;
  esac
done
[ ${#desktops[@]} -gt 0 ] || desktops=(x11 gnome kde sway)

# Each desktop's suites: a test program of the build tree, with its arguments.
suites() {
  case $1 in
    x11) echo "window_control_e2e_tests"
         echo "window_control_x11_conformance_tests" ;;
    gnome) echo "window_control_gnome_e2e_tests"
           echo "window_control_gnome_conformance_tests" ;;
    # KWin's lock screen ends only with the user's password, so its lock case is left out as in ctest.
    kde) echo "window_control_kde_e2e_tests"
         echo "window_control_kde_input_method_tests"
         echo "window_control_kde_conformance_tests --gtest_filter=-*ALockedSessionPausesWindowControl*" ;;
    sway) echo "window_control_wlroots_platform_tests"
          echo "window_control_sway_e2e_tests"
          echo "window_control_sway_conformance_tests" ;;
  esac
}

busy=()
stop_load() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
trap stop_load EXIT
if [ "$load" = 1 ]; then
  for _ in 1 2; do
    sh -c 'while :; do :; done' &
    busy+=($!)
  done
fi

logs=$(mktemp -d /tmp/kilvra-stress-XXXXXX)
echo "== logs in $logs; load: ${#busy[@]} busy loops"
export LC_ALL=C.UTF-8
failed=0
passed=0
for desktop in "${desktops[@]}"; do
  while read -r program arguments; do
    # (A file of the tree that vanishes while it is searched, as a test's
    # scratch copy does, is no reason to stop.)
    binary=$(find "$build" -type f -name "$program" -perm -u+x 2>/dev/null | head -n 1 || true)
    if [ -z "$binary" ]; then
      echo "== $desktop: $program is not built in $build"
      failed=$((failed + 1))
      continue
    fi
    args=()
    [ -n "$arguments" ] && read -r -a args <<< "$arguments"
    [ -n "$filter" ] && args+=("--gtest_filter=$filter")
    for run in $(seq 1 "$runs"); do
      log="$logs/$desktop-$program-$run.log"
      start=$(date +%s)
      status=0
      # Standard input is not the list of suites being read: a test (or what
      # it starts) that reads it would take the next suites' names.
      timeout 900 "${prefix[@]}" "$binary" "${args[@]}" < /dev/null > "$log" 2>&1 || status=$?
      took=$(( $(date +%s) - start ))
      if [ "$status" = 0 ]; then
        passed=$((passed + 1))
        echo "== $desktop $program run $run/$runs: passed in ${took}s"
        continue
      fi
      failed=$((failed + 1))
      echo "== $desktop $program run $run/$runs: FAILED (status $status) in ${took}s; log $log"
      # Each failed case with all it printed, from its RUN line to its FAILED line.
      awk '/^\[ RUN      \]/ { buffer = ""; inside = 1 }
           inside { buffer = buffer $0 "\n" }
           /^\[  FAILED  \].*\(/ && inside { printf "%s", buffer; inside = 0 }
           /^\[       OK \]/ { inside = 0 }' "$log"
      # A run that ended without a gtest verdict (a crash, the time-out): its last lines.
      grep -q '^\[  FAILED  \]' "$log" || tail -n 30 "$log"
    done
  done < <(suites "$desktop")
done
echo "== $passed runs passed, $failed failed"
[ "$failed" = 0 ]
