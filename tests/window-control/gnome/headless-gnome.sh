#!/bin/bash
# Starts a private headless GNOME Shell (Wayland, with XWayland) for tests,
# the demo and the benchmarks, and keeps it until standard input ends.
#
#   headless-gnome.sh EXTENSIONS_DATA_DIR
#
# EXTENSIONS_DATA_DIR holds gnome-shell/extensions/window-control@kilvra
# (the build tree's share/ folder, or /usr/share for the installed one). The
# shell gets a private system bus (it needs one to start), its own session
# bus (dbus-run-session), a private home and runtime folder, and the two
# extensions enabled through gsettings. Once the shell has finished starting
# and the Overview is hidden, the script prints the session's variables as
# NAME=value lines and then READY; it prints FAILED and exits 1 when that does
# not happen within a minute. The shell's own messages go to shell.log in the
# session's folder, which is removed at the end.
set -u
data_dir=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/kilvra-gnome-XXXXXX)
mkdir -m 0700 "$work/run" "$work/home"

cleanup() {
  [ -n "${system_bus:-}" ] && kill "$system_bus" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Mutter refuses to start XWayland unless /tmp/.X11-unix is world-writable
# and sticky, which is what systemd-tmpfiles makes it; an X server started
# elsewhere may have left it stricter.
if [ -d /tmp/.X11-unix ] && [ "$(id -u)" = 0 ] && [ "$(stat -c %a /tmp/.X11-unix)" != 1777 ]; then
  chmod 1777 /tmp/.X11-unix
fi

# The tests' helper extension in the form this shell loads: GNOME 43 and 44
# import extension.js as a script, GNOME 45 and later as an ES module (the
# entry helper/esm/extension.js, helper.js exporting its factory). The same
# choice as the package makes for window-control's extension.
for kind in 43 45; do
  mkdir -p "$work/helper/$kind"
  cp "$here/helper/helper.js" "$work/helper/$kind/helper.js"
done
cp "$here/helper/extension.js" "$here/helper/metadata.json" "$work/helper/43/"
cp "$here/helper/esm/extension.js" "$work/helper/45/"
echo 'export {createTestHelper};' >>"$work/helper/45/helper.js"
sed 's/"shell-version": \[[^]]*\]/"shell-version": ["45", "46", "47", "48", "49"]/' \
  "$here/helper/metadata.json" >"$work/helper/45/metadata.json"
sh "$here/../../../window-control/gnome/select-extension.sh" "$work/helper" \
  "$work/share/gnome-shell/extensions/test-helper@kilvra"

cat > "$work/system.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/system.conf" --fork --print-pid=3 3>"$work/system.pid" >/dev/null 2>&1
system_bus=$(cat "$work/system.pid")

cat > "$work/session.sh" <<'SESSION'
set -u
work=$1
gsettings set org.gnome.shell disable-user-extensions false
gsettings set org.gnome.shell enabled-extensions "['window-control@kilvra', 'test-helper@kilvra']"
gsettings set org.gnome.desktop.interface enable-animations false
gnome-shell --headless --wayland --virtual-monitor 1280x800 &
shell=$!
deadline=$((SECONDS + 60))
while :; do
  reply=$(gdbus call --session --dest org.kilvra.TestShell --object-path /org/kilvra/TestShell \
    --method org.kilvra.TestShell.Ready 2>/dev/null)
  case $reply in "(true, '"*) break ;; esac
  if [ $SECONDS -ge $deadline ] || ! kill -0 $shell 2>/dev/null; then
    echo FAILED >&3
    kill $shell 2>/dev/null
    exit 1
  fi
  sleep 0.1
done
# (true, ':1', '/run/.../.mutter-Xwaylandauth.ABC123')
IFS="'" read -r _ display _ xauthority _ <<<"$reply"
# Without a systemd unit the shell starts XWayland, and with it its X11
# frames helper, while it starts, before the extensions have given the seat
# its only pointer and keyboard (the virtual ones; a headless session has no
# others). XWayland adds its pointer and keyboard devices once the seat has
# them, and a frames helper that listed XWayland's devices before that meets
# events from a device it does not know: it fails on the first click and the
# shell takes its framed windows on again as new ones. So once XWayland has
# its devices the session starts the frames helper afresh and waits for the
# new one before any X client is used. The shell starts a new helper when the
# old one ends by any signal but SIGTERM or SIGKILL, hence SIGINT. Shells
# before GNOME 44 draw the frames themselves and have no such helper.
failed() {
  echo FAILED >&3
  kill $shell 2>/dev/null
  exit 1
}
if [ -x /usr/libexec/mutter-x11-frames ]; then
  until DISPLAY=$display XAUTHORITY=$xauthority python3 "$2/xwayland-devices.py"; do
    if [ $SECONDS -ge $deadline ] || ! kill -0 $shell 2>/dev/null; then failed; fi
    sleep 0.1
  done
  frames() { pgrep -P $shell -f mutter-x11-frames | head -n1; }
  until old=$(frames); [ -n "$old" ]; do
    if [ $SECONDS -ge $deadline ] || ! kill -0 $shell 2>/dev/null; then failed; fi
    sleep 0.1
  done
  kill -INT $old
  while :; do
    new=$(frames)
    [ -n "$new" ] && [ "$new" != "$old" ] && break
    if [ $SECONDS -ge $deadline ] || ! kill -0 $shell 2>/dev/null; then failed; fi
    sleep 0.1
  done
fi
{
  echo "DISPLAY=$display"
  echo "XAUTHORITY=$xauthority"
  echo "WAYLAND_DISPLAY=wayland-0"
  echo "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
  echo "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
  echo "HOME=$HOME"
  echo "SHELL_LOG=$work/shell.log"
  echo READY
} >&3
cat >/dev/null
kill $shell 2>/dev/null
wait $shell
SESSION

env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
  XDG_DATA_DIRS="$data_dir:$work/share:/usr/local/share:/usr/share" \
  XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland \
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus_socket" \
  dbus-run-session -- bash "$work/session.sh" "$work" "$here" 3>&1 >"$work/shell.log" 2>&1
