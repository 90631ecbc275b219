#!/usr/bin/env python3
"""window-control on KDE Plasma's Wayland session: "list" with 20 windows open
and 500 mixed non-ASCII characters typed into a native Qt window through the
project's input method, on a private headless KWin where kwinrc names the
build tree's kilvra-input-method as the input method. Compare with the X11
rows measured on Xvfb (bench/window_control_list.sh, bench/typing.py) and the
GNOME rows (bench/gnome_bench.py).

Usage: python3 bench/kde_bench.py [rounds]   (default 200; needs a build in build/)"""
import json, os, shutil, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gnome_bench import Host, mixed_text, open_xterms_and_time_list, select  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The build tree measured: build/, or KILVRA_BENCH_BUILD (build-debian13 in the Debian 13 root).
BUILD = os.environ.get("KILVRA_BENCH_BUILD") or os.path.join(ROOT, "build")
BIN = os.path.join(BUILD, "bin")
TEXT_WINDOW = os.path.join(ROOT, "tests", "window-control", "kde", "text_window.py")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


def start_kwin(root):
    """A headless KWin set up as a user's session with the input method chosen; its environment."""
    home = os.path.join(root, "home")
    applications = os.path.join(home, ".local", "share", "applications")
    program = os.path.realpath(os.path.join(BIN, "window-control"))
    method = os.path.realpath(os.path.join(BIN, "kilvra-input-method"))
    with open(os.path.join(ROOT, "window-control", "kde", "kilvra-window-control.desktop.in")) as entry:
        write(os.path.join(applications, "kilvra-window-control.desktop"),
              entry.read().replace("@KILVRA_WINDOW_CONTROL_PATH@", program))
    with open(os.path.join(ROOT, "window-control", "kde", "kilvra-input-method.desktop.in")) as entry:
        write(os.path.join(applications, "kilvra-input-method.desktop"),
              entry.read().replace("@KILVRA_INPUT_METHOD_PATH@", method))
    # KWin 6 reads desktop entries only through an XDG applications menu (a
    # Plasma session's own); KWin 5.27 reads the folders without one.
    write(os.path.join(home, ".config", "menus", "applications.menu"),
          "<Menu><Name>Applications</Name><DefaultAppDirs/></Menu>\n")
    write(os.path.join(home, ".config", "kwinrc"),
          "[Wayland]\nInputMethod=%s\n" % os.path.join(applications, "kilvra-input-method.desktop"))
    run = os.path.join(root, "run")
    os.makedirs(run, mode=0o700)
    # The installed kwin_wayland carries a file capability containers refuse.
    kwin = os.path.join(root, "kwin_wayland")
    shutil.copy(shutil.which("kwin_wayland"), kwin)
    os.chmod(kwin, 0o755)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_RUNTIME_DIR=run)
    socket = "kilvra-bench-%d" % os.getpid()
    script = ("echo \"$DBUS_SESSION_BUS_ADDRESS\" > {r}/bus; echo $$ > {r}/kwin.pid; exec {k} --virtual --width 1280 --height 800 "
              "--socket {s} --xwayland --no-lockscreen --no-kactivities "
              "'sh -c \"echo $DISPLAY > {r}/display\"' > {r}/kwin.log 2>&1").format(r=root, k=kwin, s=socket)
    session = subprocess.Popen(["dbus-run-session", "--", "sh", "-c", script], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    deadline = time.time() + 30
    while time.time() < deadline:
        try:
            bus = open(os.path.join(root, "bus")).read().strip()
            display = open(os.path.join(root, "display")).read().strip()
        except FileNotFoundError:
            time.sleep(0.05)
            continue
        if bus and display and subprocess.run(
                ["dbus-send", "--bus=" + bus, "--print-reply", "--dest=org.kde.KWin", "/Scripting",
                 "org.kde.kwin.Scripting.isScriptLoaded", "string:probe"], capture_output=True).returncode == 0:
            env.update(WAYLAND_DISPLAY=socket, DBUS_SESSION_BUS_ADDRESS=bus, DISPLAY=display,
                       XDG_CURRENT_DESKTOP="KDE", XDG_SESSION_TYPE="wayland", LC_ALL="C.UTF-8")
            return session, env
        time.sleep(0.05)
    session.kill()
    sys.exit("KWin did not start")


def stop_kwin(root, session):
    """Ends the KWin of start_kwin (by its process id) and its D-Bus session."""
    try:
        os.kill(int(open(os.path.join(root, "kwin.pid")).read()), 15)
    except (OSError, ValueError):
        pass
    session.wait(timeout=30)
    shutil.rmtree(root, ignore_errors=True)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    root = tempfile.mkdtemp(prefix="kilvra-kde-bench-")
    session, env = start_kwin(root)
    clients = []
    try:
        host = Host(env)
        notes = subprocess.Popen(["/usr/bin/python3", TEXT_WINDOW, "Bench notes"], env=dict(env, QT_QPA_PLATFORM="wayland"),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        clients.append(notes)
        open_xterms_and_time_list(host, env, clients, rounds)

        text = mixed_text()
        generation = select(host, "Bench notes")
        started = time.perf_counter()
        reply = host.ask(operation="input", generation=generation, kind="text", text=text)
        arrived = ""
        while arrived != text and time.perf_counter() - started < 30:
            report = json.loads(notes.stdout.readline() or "{}")
            arrived = report.get("text", arrived)
        elapsed = time.perf_counter() - started
        print(f"500 mixed non-ASCII characters into a Qt window through the input method: {elapsed:.2f} s until "
              f'read back, reply {reply.get("result", reply).get("state", reply)}, '
              f'intact: {"yes" if arrived == text else "no"}')
    finally:
        for client in clients:
            client.kill()
        stop_kwin(root, session)


if __name__ == "__main__":
    main()
