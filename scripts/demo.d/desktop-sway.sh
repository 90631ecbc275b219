# window-control on sway: a headless sway of the demo's own (as the spare
# user nobody, since sway refuses root), a foot terminal whose text goes to
# a file, and window-control run as that user in that session, as a user's
# host would start it there.
sway_user=65534
sway_dir=$(mktemp -d /tmp/kilvra-demo-sway-XXXXXX)
scripts/headless-sway.sh "$sway_dir" "$sway_user" >"$sway_dir.log" 2>&1 &
sway_pid=$!
trap 'kill $sway_pid 2>/dev/null; wait 2>/dev/null; rm -rf "$sway_dir" "$sway_dir.log"' EXIT
for _ in $(seq 300); do
  sway_socket=
  for candidate in "$sway_dir"/run/sway-ipc.*.sock; do [ -S "$candidate" ] && sway_socket=$candidate; done
  [ -n "$sway_socket" ] && swaymsg -s "$sway_socket" -t get_version >/dev/null 2>&1 && break
  sleep 0.05
done
[ -n "$sway_socket" ] || { echo "sway did not start; see $sway_dir.log" >&2; exit 1; }
# The headless backend starts with one output; should it have none, sway makes one on request.
if [ "$(swaymsg -s "$sway_socket" -t get_outputs -r | tr -d ' \n')" = "[]" ]; then
  swaymsg -s "$sway_socket" create_output >/dev/null
fi
sway_env=(env XDG_RUNTIME_DIR="$sway_dir/run" WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$sway_socket" HOME="$sway_dir/home" LC_ALL=C.UTF-8)
as_sway_user=(setpriv --reuid="$sway_user" --regid="$sway_user" --clear-groups)

show "sway headless (WLR_BACKENDS=headless), a foot terminal that writes what it is typed to a file"
typed_file="$sway_dir/home/typed.txt"
swaymsg -s "$sway_socket" "exec foot -T 'Kilvra demo notes' -- sh -c 'cat > $typed_file'" >/dev/null
for _ in $(seq 200); do
  swaymsg -s "$sway_socket" -t get_tree -r | grep -q '"name": "Kilvra demo notes"' && break
  sleep 0.05
done
sleep 0.2  # sway settles a new window's size a moment after mapping it
swaymsg -s "$sway_socket" -t get_tree -r | python3 -c '
import json, sys
def walk(node):
    if "shell" in node:
        print("  sway shows %r (%s, pid %s) at %s" % (node["name"], node["shell"], node.get("pid"), node["rect"]))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'

show "window-control on sway: consents, list, select"
start_program "${as_sway_user[@]}" "${sway_env[@]}" "$programs"/window-control
ask '{"id":"1","operation":"permissions"}'
ask '{"id":"2","operation":"list"}'
demo_window=$(printf '%s' "$LAST_REPLY" | python3 -c '
import json, sys
for w in json.load(sys.stdin).get("result", {}).get("windows", []):
    if w.get("title") == "Kilvra demo notes":
        print(json.dumps({"windowId": w["windowId"], "pid": w["pid"], "launched": w["launched"]})[1:-1])
        break')
ask "{\"id\":\"3\",\"operation\":\"select\",$demo_window}"
demo_generation=$(printf '%s' "$LAST_REPLY" | python3 -c 'import json, sys; print(json.load(sys.stdin).get("result", {}).get("generation", ""))' || true)

show "window-control on sway: text with accents, CJK and emoji typed into the native Wayland window"
demo_text='Grüße aus Köln, café crème — 你好，世界 こんにちは 👩‍💻👍🏽'
ask "$(python3 -c 'import json, sys; print(json.dumps({"id": "4", "operation": "input", "generation": sys.argv[1], "kind": "submit", "text": sys.argv[2]}, ensure_ascii=False))' "$demo_generation" "$demo_text")"
for _ in $(seq 200); do [ -s "$typed_file" ] && break; sleep 0.05; done
read_back=$(cat "$typed_file" 2>/dev/null || true)
printf 'foot received: %s\n' "${read_back:-(nothing)}"
if [ "$read_back" = "$demo_text" ]; then echo 'read back byte for byte: yes'; else echo 'read back byte for byte: NO'; exit 1; fi

show "window-control on sway: a capture of the window (a screen copy of its region)"
capture_request='{"id":"5","operation":"capture","generation":"'"$demo_generation"'"}'
printf 'host → %s\n' "$capture_request"
ask "$capture_request" >/dev/null
printf 'host ← %s…\n' "${LAST_REPLY:0:160}"
printf '%s' "$LAST_REPLY" | python3 -c '
import base64, json, sys
reply = json.load(sys.stdin)["result"]
data = base64.b64decode(reply["data"])
open("demo-output/sway-capture.jpg", "wb").write(data)
print("capture: %dx%d JPEG, %d bytes, saved as demo-output/sway-capture.jpg" % (reply["width"], reply["height"], len(data)))'
stop_program
