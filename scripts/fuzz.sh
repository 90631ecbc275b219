#!/usr/bin/env bash
# Builds every libFuzzer target (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz/) and runs each for SECONDS
# seconds (default 60), one after another. Prints one line per target with
# its executions; ends non-zero when any target finds a crash, a leak or a
# failed property, or does not build. A failing input is kept in
# build-fuzz/artifacts/ and the tail of the target's log is printed.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
root=$PWD
build=$root/build-fuzz

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILVRA_FUZZ=ON \
  -DKILVRA_PROGRAMS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_targets >/dev/null

mkdir -p "$build/corpus" "$build/artifacts" "$build/logs"
status=0
for program in "$build"/fuzz/*_fuzz; do
  name=$(basename "$program" _fuzz)
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$build/artifacts/$name-")
  [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")
  # The speech target's request lines run to 9,000 bytes.
  [ "$name" = speech_request ] && options+=(-max_len=20000)
  log=$build/logs/$name.log
  # New inputs go to the first folder; the seeds in the repository stay as they are.
  if "$program" "${options[@]}" "$corpus" "fuzz/seeds/$name" >"$log" 2>&1; then
    result=ok
  else
    result="FAILED (log: $log)"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  printf '%-24s %12s executions in %ss  %s\n' "$name" "${runs:-?}" "$seconds" "$result"
  if [ "$result" != ok ]; then
    grep -E 'property failed|ERROR|SUMMARY|runtime error' "$log" | head -5 | sed 's/^/    /'
  fi
done
exit $status
