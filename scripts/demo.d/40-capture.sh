# window-control: list the windows, select an xterm and capture it; the
# picture is saved as a JPEG file under demo-output/.
show "window-control: capture of a selected xterm"
xterm -title "Kilvra capture demo" -geometry 90x20+40+40 -bg '#10306a' -fg white \
  -e sh -c 'printf "\n  Kilvra capture demo\n\n"; ls -l /usr/bin | head -n 12; exec sleep 600' 2>/dev/null &
capture_xterm=$!
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^Kilvra capture demo$' >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 0.5 # let it draw its text

start_program "$programs"/window-control
ask '{"id":"c1","operation":"list"}'
entry=$(printf '%s' "$LAST_REPLY" | grep -o '{[^{}]*"title":"Kilvra capture demo"[^{}]*}' | head -n 1)
field() { printf '%s' "$entry" | sed -n "s/.*\"$1\":\\([^,}]*\\).*/\\1/p"; }
ask "{\"id\":\"c2\",\"operation\":\"select\",\"windowId\":$(field windowId),\"pid\":$(field pid),\"launched\":$(field launched)}"
generation=$(printf '%s' "$LAST_REPLY" | sed -n 's/.*"generation":"\([^"]*\)".*/\1/p')

# The reply carries the whole JPEG; only its start is shown.
request="{\"id\":\"c3\",\"operation\":\"capture\",\"generation\":\"$generation\"}"
printf 'host → %s\n' "$request"
printf '%s\n' "$request" >&"${PROGRAM[1]}"
if read -r -t 20 reply <&"${PROGRAM[0]}"; then
  printf 'host ← %s…\n' "${reply:0:120}"
  data=$(printf '%s' "$reply" | sed -n 's/.*"data":"\([^"]*\)".*/\1/p')
  if [ -n "$data" ]; then
    printf '%s' "$data" | base64 -d > demo-output/window-capture.jpg
    size=$(printf '%s' "$reply" | sed -n 's/.*"height":\([0-9]*\).*"width":\([0-9]*\).*/\2 x \1/p')
    echo "saved the capture ($size pixels, $(stat -c %s demo-output/window-capture.jpg) bytes) to demo-output/window-capture.jpg"
  else
    echo "the capture failed: $reply"
  fi
else
  echo 'host ← (no reply)'
fi
stop_program
kill "$capture_xterm" 2>/dev/null || true
wait "$capture_xterm" 2>/dev/null || true
