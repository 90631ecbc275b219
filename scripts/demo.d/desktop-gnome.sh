# window-control on GNOME's Wayland session (demo.sh --desktop gnome): a
# private headless GNOME Shell with the window-control extension, a native
# Wayland text entry (zenity, GTK on Wayland), and the host's lines: the
# consent the user gives in the shell's dialog, the list, the selection, text
# with accents, CJK and emoji typed and read back, and a capture.
[ "${demo_desktop:-}" = gnome ] || return 0

show "GNOME Shell (Wayland, headless) with the window-control extension"
if [ -z "$installed" ]; then extensions=$PWD/$build_dir/share; else extensions=/usr/share; fi
# The session lasts while its standard input is open; the clients started
# below get that descriptor closed, so closing it here ends the session.
gnome_fifo=$(mktemp -u /tmp/kilvra-demo-gnome-XXXXXX)
mkfifo "$gnome_fifo"
exec {gnome_out}< <(bash tests/window-control/gnome/headless-gnome.sh "$extensions" <"$gnome_fifo")
gnome_pid=$!
exec {gnome_in}>"$gnome_fifo"
rm -f "$gnome_fifo"
while read -r -t 90 line <&"$gnome_out"; do
  case $line in
    READY) break ;;
    FAILED) echo "GNOME Shell did not start"; exit 1 ;;
    *=*) export "${line?}" ;;
  esac
done
[ -n "${WAYLAND_DISPLAY:-}" ] || { echo "GNOME Shell did not start"; exit 1; }
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
echo "GNOME Shell $(gnome-shell --version | cut -d' ' -f3) ready on $WAYLAND_DISPLAY (XWayland $DISPLAY)"
end_gnome() {
  exec {gnome_in}>&- 2>/dev/null || true
  wait "$gnome_pid" 2>/dev/null || true
}

typed="Grüße, café — naïve 日本語 👍🏽🎉"
exec {entry_out}< <(GDK_BACKEND=wayland zenity --entry --title "Notes" --text "Type a note" 2>/dev/null {gnome_in}>&-)

show "window-control asks for consent; the user allows it in the shell's dialog"
start_program "$programs"/window-control
ask '{"id":"1","operation":"permissions"}'
ask '{"id":"2","operation":"requestPermissions","screenCapture":true,"accessibility":true}'
# The demo's stand-in for the user: a click on Allow through the shell's own
# input (the tests' helper extension, loaded only in this private shell).
for _ in $(seq 100); do
  gdbus call --session --dest org.kilvra.TestShell --object-path /org/kilvra/TestShell \
    --method org.kilvra.TestShell.ClickButton Allow 2>/dev/null | grep -q true && break
  sleep 0.1
done
echo "(the user pressed Allow)"
for _ in $(seq 50); do
  ask '{"id":"3","operation":"permissions"}' >/dev/null
  case $LAST_REPLY in *'"screenCapture":true'*) break ;; esac
  sleep 0.1
done
ask '{"id":"3","operation":"permissions"}'

show "window-control: list and select the native Wayland window"
window=
for _ in $(seq 100); do
  ask '{"id":"4","operation":"list"}' >/dev/null
  window=$(printf '%s' "$LAST_REPLY" | python3 -c '
import json, sys
for w in json.load(sys.stdin).get("result", {}).get("windows", []):
    if w["title"] == "Notes":
        print(json.dumps({"windowId": w["windowId"], "pid": w["pid"], "launched": w["launched"]}))' 2>/dev/null)
  [ -n "$window" ] && break
  sleep 0.1
done
ask '{"id":"4","operation":"list"}'
[ -n "$window" ] || { echo "the entry window was not listed"; exit 1; }
ask "{\"id\":\"5\",\"operation\":\"select\",${window:1}"
generation=$(printf '%s' "$LAST_REPLY" | python3 -c 'import json,sys; print(json.load(sys.stdin)["result"]["generation"])')

show "window-control types text with accents, CJK and emoji, and submits it"
ask "{\"id\":\"6\",\"operation\":\"input\",\"generation\":\"$generation\",\"kind\":\"submit\",\"text\":\"$typed\"}"
read -r -t 10 arrived <&"$entry_out" || arrived=
echo "the entry read back: $arrived"
[ "$arrived" = "$typed" ] || { echo "the text did not arrive exactly"; exit 1; }

show "window-control captures a window (an XWayland xterm, covered by another)"
xterm -title "Build log" -geometry 80x24+100+100 -bg '#1060c0' -fg white -e sh -c 'seq 1 24; sleep 600' >/dev/null 2>&1 {gnome_in}>&- &
for _ in $(seq 100); do
  ask '{"id":"7","operation":"list"}' >/dev/null
  window=$(printf '%s' "$LAST_REPLY" | python3 -c '
import json, sys
for w in json.load(sys.stdin).get("result", {}).get("windows", []):
    if w["title"] == "Build log":
        print(json.dumps({"windowId": w["windowId"], "pid": w["pid"], "launched": w["launched"]}))' 2>/dev/null)
  [ -n "$window" ] && break
  sleep 0.1
done
ask "{\"id\":\"8\",\"operation\":\"select\",${window:1}"
generation=$(printf '%s' "$LAST_REPLY" | python3 -c 'import json,sys; print(json.load(sys.stdin)["result"]["generation"])')
xterm -title "Cover" -geometry 60x20+50+50 -bg '#d02020' -e sleep 600 >/dev/null 2>&1 {gnome_in}>&- &
sleep 0.5
printf 'host → %s\n' "{\"id\":\"9\",\"operation\":\"capture\",\"generation\":\"$generation\"}"
printf '%s\n' "{\"id\":\"9\",\"operation\":\"capture\",\"generation\":\"$generation\"}" >&"${PROGRAM[1]}"
read -r -t 20 reply <&"${PROGRAM[0]}"
printf '%s' "$reply" | python3 -c '
import base64, json, sys
r = json.load(sys.stdin)["result"]
open("demo-output/gnome-capture.jpg", "wb").write(base64.b64decode(r["data"]))
print("host ← {\"id\":\"9\",\"result\":{\"mediaType\":\"%s\",\"width\":%d,\"height\":%d,\"data\":\"(%d bytes of JPEG)\"}}" % (r["mediaType"], r["width"], r["height"], len(base64.b64decode(r["data"]))))'
echo "saved demo-output/gnome-capture.jpg"
stop_program
end_gnome
