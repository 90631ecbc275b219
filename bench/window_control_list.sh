#!/usr/bin/env bash
# Times one "list" round trip of window-control against one run of
# `wmctrl -lpG` on the same private display with 20 xterm windows open.
# Usage: bench/window_control_list.sh [rounds] (default 200); needs a build in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-200}
program=build/bin/window-control
[ -x "$program" ] || { echo "build window-control first (scripts/build.sh)"; exit 1; }
export LC_ALL=C.UTF-8

exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
read -r -u "$displayfd" number
export DISPLAY=":$number"
pids=()
cleanup() {
  kill "${pids[@]}" 2>/dev/null || true
  [ -n "${PROGRAM_PID:-}" ] && kill "$PROGRAM_PID" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
# wait_for SECONDS COMMAND...: polls until the command succeeds, or gives up.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "gave up waiting for: $*"; exit 1; }
    sleep 0.05
  done
}
wait_for 20 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'"
sleep 0.5  # openbox may miss windows mapped while it is still starting

for i in $(seq 1 20); do
  xterm -T "Bench window $i" -geometry 60x10 >/dev/null 2>&1 &
  pids+=($!)
done
wait_for 60 sh -c '[ "$(wmctrl -l | grep -c "Bench window")" -ge 20 ]'

coproc PROGRAM { "$program" 2>/dev/null; }
ask() {
  printf '%s\n' "$1" >&"${PROGRAM[1]}"
  read -r REPLY_LINE <&"${PROGRAM[0]}"
}
ask '{"id":"0","operation":"list"}'
listed=$(grep -o '"windowId"' <<<"$REPLY_LINE" | wc -l)
echo "windows listed: $listed (wmctrl sees $(wmctrl -l | wc -l))"
[ "$listed" -ge 20 ] || { echo "unexpected reply: $REPLY_LINE"; exit 1; }

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
microseconds() { local s=${1%.*} f=${1#*.}; echo $(( 10#$s * 1000000 + 10#$f )); }

# Timestamps are taken with $EPOCHREALTIME alone (no subshell inside the timed span).
listTimes=() wmctrlTimes=()
for i in $(seq 1 "$rounds"); do
  start=$EPOCHREALTIME
  ask "{\"id\":\"$i\",\"operation\":\"list\"}"
  end=$EPOCHREALTIME
  listTimes+=($(( $(microseconds "$end") - $(microseconds "$start") )))
  start=$EPOCHREALTIME
  wmctrl -lpG >/dev/null
  end=$EPOCHREALTIME
  wmctrlTimes+=($(( $(microseconds "$end") - $(microseconds "$start") )))
done
list=$(printf '%s\n' "${listTimes[@]}" | median)
wmctrl=$(printf '%s\n' "${wmctrlTimes[@]}" | median)
echo "rounds: $rounds"
echo "list round trip, median: $(awk -v v="$list" 'BEGIN { printf "%.2f ms", v / 1000 }')"
echo "wmctrl -lpG run, median: $(awk -v v="$wmctrl" 'BEGIN { printf "%.2f ms", v / 1000 }')"
echo "ratio list / wmctrl: $(awk -v a="$list" -v b="$wmctrl" 'BEGIN { printf "%.2f", a / b }') (goal: at most 0.10)"
