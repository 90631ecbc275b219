# window-control on KDE Plasma's Wayland session (scripts/demo.sh --desktop
# kde): a headless KWin with XWayland in a D-Bus session of its own, a
# native Qt window, and window-control listing, selecting, typing accents,
# CJK and emoji through the keyboard layout, and capturing the window; then
# the same desktop where the user has chosen the project's input method
# (kilvra-input-method) as KWin's, typing text no key of the layout makes.
[ "${demo_desktop:-}" = kde ] || return 0

kde_root=$(mktemp -d /tmp/kilvra-kde-demo-XXXXXX)
kde_home=$kde_root/home
mkdir -p "$kde_root/run" "$kde_home/.config/xkb/symbols" "$kde_home/.local/share/applications"
chmod 700 "$kde_root/run"
# The user's keyboard layouts: a US layout that also has é, ü, 中, 文, 😀 and
# 👋 on AltGr, and German. Fake input types through the layout in use.
cat > "$kde_home/.config/xkb/symbols/kilvra" <<'LAYOUT'
default partial alphanumeric_keys
xkb_symbols "basic" {
    include "us(basic)"
    name[Group1] = "English (Kilvra demo)";
    key <AD03> { [ e, E, eacute, Eacute ] };
    key <AD07> { [ u, U, udiaeresis, Udiaeresis ] };
    key <AB01> { [ z, Z, U4E2D, U6587 ] };
    key <AB02> { [ x, X, U1F600, U1F44B ] };
    include "level3(ralt_switch)"
};
LAYOUT
printf '[Layout]\nLayoutList=kilvra,de\nUse=true\nModel=pc105\n' > "$kde_home/.config/kxkbrc"
# What the package installs for /usr/libexec/kilvra/window-control, here for
# the program the demo runs: KWin grants fake input and window capture to
# the executable a desktop entry names.
kde_program=$(readlink -f "$programs/window-control")
sed "s|@KILVRA_WINDOW_CONTROL_PATH@|$kde_program|" window-control/kde/kilvra-window-control.desktop.in \
  > "$kde_home/.local/share/applications/kilvra-window-control.desktop"
# KWin 6 finds desktop entries only through an XDG applications menu, which
# a Plasma session has (XDG_MENU_PREFIX=plasma-, plasma-workspace's menu);
# the headless KWin gets one of its own, applications.menu.
mkdir -p "$kde_home/.config/menus"
echo '<Menu><Name>Applications</Name><DefaultAppDirs/></Menu>' > "$kde_home/.config/menus/applications.menu"
# The installed kwin_wayland carries a file capability that containers refuse.
install -m755 "$(command -v kwin_wayland)" "$kde_root/kwin_wayland"

# Starts a headless KWin (stopping one already running) and waits until its
# scripting answers.
kde_start() {
  [ -s "$kde_root/kwin.pid" ] && kill "$(cat "$kde_root/kwin.pid")" 2>/dev/null || true
  wait "${kde_session:-}" 2>/dev/null || true
  rm -f "$kde_root/bus" "$kde_root/display" "$kde_root/kwin.pid"
  kde_socket=kilvra-demo-$$-$1
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$kde_home" XDG_CONFIG_HOME="$kde_home/.config" \
    XDG_DATA_HOME="$kde_home/.local/share" XDG_CACHE_HOME="$kde_home/.cache" XDG_RUNTIME_DIR="$kde_root/run" \
    dbus-run-session -- sh -c "echo \"\$DBUS_SESSION_BUS_ADDRESS\" > '$kde_root/bus'; echo \$\$ > '$kde_root/kwin.pid'; \
      exec '$kde_root/kwin_wayland' --virtual --width 1280 --height 800 --socket $kde_socket --xwayland \
      --no-lockscreen --no-kactivities '$kde_root/report-display' > '$kde_root/kwin.log' 2>&1" 2>/dev/null &
  kde_session=$!
  for _ in $(seq 400); do
    if [ -s "$kde_root/bus" ] && [ -s "$kde_root/display" ] &&
      dbus-send --bus="$(cat "$kde_root/bus")" --print-reply --dest=org.kde.KWin /Scripting \
        org.kde.kwin.Scripting.isScriptLoaded string:probe >/dev/null 2>&1; then
      break
    fi
    sleep 0.05
  done
  export WAYLAND_DISPLAY=$kde_socket XDG_RUNTIME_DIR=$kde_root/run DBUS_SESSION_BUS_ADDRESS=$(cat "$kde_root/bus")
  export DISPLAY=$(cat "$kde_root/display") XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland HOME=$kde_home
  echo "KWin answers on $WAYLAND_DISPLAY (XWayland $DISPLAY)"
}
kde_finish() {
  kill "$(cat "$kde_root/kwin.pid" 2>/dev/null)" 2>/dev/null || true
  kill "$(jobs -p)" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$kde_root"
}
trap kde_finish EXIT
# KWin starts this once XWayland is up, with the display it chose.
printf '#!/bin/sh\necho "$DISPLAY" > %s/display\n' "$kde_root" > "$kde_root/report-display"
chmod +x "$kde_root/report-display"

show "window-control on KDE Plasma (Wayland): starting a headless KWin"
kde_start 1

kde_window_out=$kde_root/window.out
# Opens the native Qt window, starts window-control and selects the window;
# $1 is the id of the first request.
kde_open_and_select() {
  QT_QPA_PLATFORM=wayland /usr/bin/python3 tests/window-control/kde/text_window.py "Kilvra notes" > "$kde_window_out" 2>/dev/null &
  for _ in $(seq 200); do grep -q ready "$kde_window_out" 2>/dev/null && break; sleep 0.05; done
  start_program "$programs"/window-control
  ask "{\"id\":\"$1\",\"operation\":\"list\"}"
  kde_window=$(printf '%s' "$LAST_REPLY" | python3 -c '
import json, sys
for w in json.load(sys.stdin).get("result", {}).get("windows", []):
    if w.get("title") == "Kilvra notes":
        print(json.dumps({"windowId": w["windowId"], "pid": w["pid"], "launched": w["launched"]})[1:-1])
        break')
  ask "{\"id\":\"$(($1 + 1))\",\"operation\":\"select\",$kde_window}"
  kde_generation=$(printf '%s' "$LAST_REPLY" | python3 -c 'import json, sys; print(json.load(sys.stdin).get("result", {}).get("generation", ""))' || true)
}
# Types $2 into the selected window (request id $1) and reads it back.
kde_type_and_read_back() {
  ask "$(python3 -c 'import json, sys; print(json.dumps({"id": sys.argv[1], "operation": "input", "generation": sys.argv[2], "kind": "text", "text": sys.argv[3]}, ensure_ascii=False))' "$1" "$kde_generation" "$2")"
  kde_read=""
  for _ in $(seq 200); do
    kde_read=$(tail -n 1 "$kde_window_out" | python3 -c 'import json, sys; print(json.load(sys.stdin).get("text", ""))' 2>/dev/null || true)
    [ "$kde_read" = "$2" ] && break
    sleep 0.05
  done
  printf 'the window reads back: %s\n' "$kde_read"
  [ "$kde_read" = "$2" ] || { echo "the text did not arrive intact" >&2; exit 1; }
}

kde_open_and_select 2
ask '{"id":"4","operation":"permissions"}'
show "window-control on KDE: text with accents, CJK and emoji typed into the native Qt window"
kde_type_and_read_back 5 'Grün café 中文 😀👋'

show "window-control on KDE: a character the layout cannot make is refused, nothing typed"
ask "$(python3 -c 'import json, sys; print(json.dumps({"id": "6", "operation": "input", "generation": sys.argv[1], "kind": "text", "text": "Straße"}, ensure_ascii=False))' "$kde_generation")"
ask "{\"id\":\"7\",\"operation\":\"input\",\"generation\":\"$kde_generation\",\"kind\":\"key\",\"key\":\"Enter\"}"

show "window-control on KDE: capturing the window"
# The reply holds the whole JPEG in base64: shown cut short.
kde_request="{\"id\":\"8\",\"operation\":\"capture\",\"generation\":\"$kde_generation\"}"
printf 'host → %s\n' "$kde_request"
printf '%s\n' "$kde_request" >&"${PROGRAM[1]}"
read -r -t 20 LAST_REPLY <&"${PROGRAM[0]}" || LAST_REPLY='{}'
printf 'host ← %s…\n' "${LAST_REPLY:0:160}"
# A KWin that composites without OpenGL (KWin 6 with no render node, as in
# the Debian 13 root) captures for nobody: the host is told so.
printf '%s' "$LAST_REPLY" | python3 -c '
import base64, json, sys
reply = json.load(sys.stdin)
unavailable = "KWin offers no window capture in this session: its screenshot effect needs OpenGL compositing."
if reply.get("error") == unavailable:
    print("capture: not offered by this KWin, as the reply says")
    sys.exit(0)
result = reply["result"]
open("demo-output/kde-capture.jpg", "wb").write(base64.b64decode(result["data"]))
print("capture: %dx%d JPEG written to demo-output/kde-capture.jpg" % (result["width"], result["height"]))'
stop_program

show "window-control on KDE: the user has chosen Kilvra typing as KWin's input method"
# What the package installs for /usr/libexec/kilvra/kilvra-input-method, and
# what System Settings writes when the user picks it; KWin starts it.
kde_method=$(readlink -f "$programs/kilvra-input-method")
sed "s|@KILVRA_INPUT_METHOD_PATH@|$kde_method|" window-control/kde/kilvra-input-method.desktop.in \
  > "$kde_home/.local/share/applications/kilvra-input-method.desktop"
printf '[Wayland]\nInputMethod=%s\n' "$kde_home/.local/share/applications/kilvra-input-method.desktop" \
  > "$kde_home/.config/kwinrc"
kde_start 2
kde_open_and_select 1
kde_type_and_read_back 3 'Straße, Grüße aus Köln — 你好，世界 こんにちは 👩‍💻👍🏽'
stop_program
kde_finish
trap - EXIT
