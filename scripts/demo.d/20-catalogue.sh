# window-control: the applications and windows of the virtual display, and
# the selection of one window. Two xterm windows are listed; a small utility
# palette is not, because it is no ordinary window.
show "window-control: applications, windows and select"
catalogue_pids=()
xterm -title "Demo notes" -geometry 70x15+40+40 2>/dev/null &
catalogue_pids+=($!)
xterm -title "Demo build log ✓" -geometry 70x15+520+260 2>/dev/null &
catalogue_pids+=($!)
xterm -title "Demo palette" -geometry 20x4+1100+40 2>/dev/null &
catalogue_pids+=($!)
# catalogue_window PID: the id of that xterm's window once it is on screen.
catalogue_window() {
  local id=
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && break
    sleep 0.1
  done
  printf '%s' "$id"
}
catalogue_window "${catalogue_pids[0]}" >/dev/null
catalogue_window "${catalogue_pids[1]}" >/dev/null
palette=$(catalogue_window "${catalogue_pids[2]}")
# Marked as a utility window, the way tool palettes are.
[ -z "$palette" ] || xprop -id "$palette" -f _NET_WM_WINDOW_TYPE 32a -set _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_UTILITY || true

start_program "$programs"/window-control
ask '{"id":"a1","operation":"applications"}'
ask '{"id":"a2","operation":"list"}'
entry=$(printf '%s' "$LAST_REPLY" | grep -o '{[^{}]*"title":"Demo notes"[^{}]*}' | head -n 1)
field() { printf '%s' "$entry" | sed -n "s/.*\"$1\":\\([^,}]*\\).*/\\1/p"; }
ask "{\"id\":\"a3\",\"operation\":\"select\",\"windowId\":$(field windowId),\"pid\":$(field pid),\"launched\":$(field launched)}"
stop_program
kill "${catalogue_pids[@]}" 2>/dev/null || true
wait "${catalogue_pids[@]}" 2>/dev/null || true
