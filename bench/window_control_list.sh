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

# The timing runs in Python: a host reads each reply line with a buffered
# reader, where a shell's `read` takes a pipe one byte at a time (0.5-0.75 ms
# of a 3.5 kB reply). wmctrl is started with posix_spawn, the cheapest way
# to start a process, so its figure is the best it can show.
python3 - "$program" "$rounds" <<'PY'
import os, subprocess, sys, time

program, rounds = sys.argv[1], int(sys.argv[2])
child = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, bufsize=0)
pending = b""

def ask(line):
    global pending
    os.write(child.stdin.fileno(), line.encode() + b"\n")
    while b"\n" not in pending:
        chunk = os.read(child.stdout.fileno(), 65536)
        if not chunk:
            sys.exit("window-control ended")
        pending += chunk
    reply, _, pending = pending.partition(b"\n")
    return reply.decode()

first = ask('{"id":"0","operation":"list"}')
listed = first.count('"windowId"')
wmctrl_lines = subprocess.run(["wmctrl", "-l"], capture_output=True, text=True).stdout.count("\n")
print(f"windows listed: {listed} (wmctrl sees {wmctrl_lines})")
if listed < 20:
    sys.exit(f"unexpected reply: {first}")

null = os.open(os.devnull, os.O_WRONLY)
actions = [(os.POSIX_SPAWN_DUP2, null, 1)]
list_times, wmctrl_times = [], []
for i in range(1, rounds + 1):
    start = time.perf_counter()
    ask(f'{{"id":"{i}","operation":"list"}}')
    list_times.append(time.perf_counter() - start)
    start = time.perf_counter()
    pid = os.posix_spawnp("wmctrl", ["wmctrl", "-lpG"], os.environ, file_actions=actions)
    os.waitpid(pid, 0)
    wmctrl_times.append(time.perf_counter() - start)
child.stdin.close()
child.wait()

def median(values):
    values = sorted(values)
    n = len(values)
    return values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2

lst, wm = median(list_times), median(wmctrl_times)
print(f"rounds: {rounds}")
print(f"list round trip, median: {lst * 1000:.2f} ms")
print(f"wmctrl -lpG run, median: {wm * 1000:.2f} ms")
print(f"ratio list / wmctrl: {lst / wm:.2f} (goal: at most 0.10)")
PY
