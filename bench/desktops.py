#!/usr/bin/env python3
"""window-control on one desktop beside X11, in the same run: "list" with 20
windows open and 500 mixed non-ASCII characters typed into a native window,
each against the tool a user would pick there, and the X11 rows (Xvfb with
openbox and xterm, against `wmctrl -lpG` and `xdotool type`) measured in the
same run for the desktop's goals.

Usage: python3 bench/desktops.py --desktop x11|gnome|sway|kde [--rounds N]
  x11    the X11 rows alone
  gnome  a private headless GNOME Shell with the build tree's extension
         (tests/window-control/gnome/headless-gnome.sh): "list" and typing
         into a GTK 4 entry on Wayland; GNOME has no peer tool, its goals are
         the X11 rows
  sway   a private headless sway (scripts/headless-sway.sh, run as root: sway
         runs as the spare user 65534): "list" against `swaymsg -t get_tree`,
         typing into foot against `wtype -`
  kde    a private headless KWin (bench/kde_bench.py's, with the build
         tree's input method chosen): "list" over a Qt window on Wayland and
         19 xterms on XWayland, typing into the Qt window through the input
         method; KDE's goals are the X11 rows
Needs a build in build/ (for gnome also the extension: cmake --build build
--target window-control window-control-gnome-extension; for kde also
kilvra-input-method). In the Debian 13 root (GNOME 48, KWin 6, sway 1.10),
with the root's build:
  scripts/debian13.sh run env KILVRA_BENCH_BUILD=/src/build-debian13 \
      python3 bench/desktops.py --desktop gnome"""
import argparse, importlib.util, json, os, shutil, statistics, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The build tree measured: build/, or KILVRA_BENCH_BUILD (build-debian13 in the Debian 13 root).
BUILD = os.environ.get("KILVRA_BENCH_BUILD") or os.path.join(ROOT, "build")
PROGRAM = os.path.join(BUILD, "bin", "window-control")
SPARE_USER = 65534


def load(name, path):
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


# The texts, the private Xvfb, the terminal that writes what it reads to a
# file and the wait until a file is whole, as in bench/typing.py.
typing_bench = load("typing_bench", os.path.join(ROOT, "bench", "typing.py"))
MIXED = typing_bench.texts()[1][1]


gnome_bench = load("gnome_bench", os.path.join(ROOT, "bench", "gnome_bench.py"))
kde_bench = load("kde_bench", os.path.join(ROOT, "bench", "kde_bench.py"))


class Host(gnome_bench.Host):
    """The benchmarks' host (bench/gnome_bench.py), started as `argv`."""

    def __init__(self, argv, env):
        super().__init__(env, argv)

    def select(self, title):
        for window in self.ask(operation="list")["result"]["windows"]:
            if window.get("title") == title:
                return self.ask(operation="select", windowId=window["windowId"], pid=window["pid"],
                                launched=window["launched"])["result"]["generation"]
        raise SystemExit(f"window {title} not listed")

    def close(self):
        self.child.stdin.close()
        self.child.wait(timeout=30)


def wait(condition, timeout=60, what="a condition"):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise SystemExit(f"gave up waiting for {what}")
        time.sleep(0.05)


def xterms(count, env):
    """`count` xterms titled "Bench window N" on the display `env` names."""
    return [subprocess.Popen(["xterm", "-T", f"Bench window {i}", "-geometry", "60x10"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for i in range(count)]


def stop(clients):
    for client in clients:
        client.kill()
        client.wait()


def wait_listed(host, desktop, count=20):
    """Waits until window-control lists `count` windows; a failed list ends the run with its reply."""
    def listed():
        reply = host.ask(operation="list")
        if "result" not in reply:
            raise SystemExit(f"window-control failed to list on {desktop}: {reply}")
        return len(reply["result"]["windows"])
    wait(lambda: listed() >= count, 120, f"{count} windows")


def time_list(host, rounds, peer=None):
    """Medians (ms) of "list" round trips, alternating with one run of `peer` (argv) each."""
    ours, theirs = [], []
    null = os.open(os.devnull, os.O_WRONLY)
    for _ in range(rounds):
        started = time.perf_counter()
        reply = host.ask(operation="list")
        ours.append((time.perf_counter() - started) * 1000)
        if peer:
            started = time.perf_counter()
            pid = os.posix_spawnp(peer[0], peer[1], peer[2], file_actions=[(os.POSIX_SPAWN_DUP2, null, 1)])
            os.waitpid(pid, 0)
            theirs.append((time.perf_counter() - started) * 1000)
    os.close(null)
    if len(reply["result"]["windows"]) < 20:
        raise SystemExit(f"only {len(reply['result']['windows'])} windows listed")
    return statistics.median(ours), statistics.median(theirs) if theirs else None


def typed(path, text, started):
    seconds = typing_bench.settle(path, len(text.encode()), started)
    ok, lost, _ = typing_bench.intact(text, path)
    return seconds, ok, lost


def typed_by_us(host, title, path, desktop):
    """Types MIXED into the terminal titled `title` (writing to `path`) through window-control."""
    generation = host.select(title)
    started = time.monotonic()
    reply = host.ask(operation="input", generation=generation, kind="text", text=MIXED)
    if "result" not in reply:
        raise SystemExit(f"window-control failed on {desktop}: {reply}")
    return typed(path, MIXED, started)


def x11_rows(rounds, folder):
    display = typing_bench.Display()
    rows = {}
    clients = []
    try:
        clients += xterms(20, display.env)
        wait(lambda: display.run("wmctrl", "-l").count(b"Bench window") >= 20, what="20 xterms")
        host = Host([PROGRAM], display.env)
        ours, theirs = time_list(host, rounds, ["wmctrl", ["wmctrl", "-lpG"], display.env])
        rows["list"] = (ours, theirs)
        # Typing, each into a fresh terminal.
        path = os.path.join(folder, "x11-ours")
        display.terminal("x11-ours", path)
        ours = typed_by_us(host, "x11-ours", path, "X11")
        host.close()
        path = os.path.join(folder, "x11-xdotool")
        window = display.terminal("x11-xdotool", path)
        display.run("xdotool", "windowactivate", "--sync", window)
        text_file = os.path.join(folder, "text")
        with open(text_file, "w", encoding="utf-8") as out:
            out.write(MIXED)
        started = time.monotonic()
        display.run("xdotool", "type", "--delay", "0", "--file", text_file)
        rows["typing"] = (ours, typed(path, MIXED, started))
    finally:
        stop(clients)
        display.close()
    return rows


def gnome_rows(rounds, folder):
    session, env = gnome_bench.start_session()
    clients = []
    rows = {}
    try:
        host = Host([PROGRAM], env)
        gnome_bench.consent(host, env)
        entry = subprocess.Popen(["gjs", gnome_bench.ENTRY, "Bench entry"], env=dict(env, GDK_BACKEND="wayland"),
                                 stdout=subprocess.PIPE, text=True)
        clients.append(entry)
        clients += xterms(19, env)
        wait_listed(host, "GNOME")
        rows["list"] = (time_list(host, rounds)[0], None)
        generation = host.select("Bench entry")
        started = time.perf_counter()
        reply = host.ask(operation="input", generation=generation, kind="submit", text=MIXED)
        arrived = entry.stdout.readline().rstrip("\n")
        seconds = time.perf_counter() - started
        if "result" not in reply:
            raise SystemExit(f"window-control failed on GNOME: {reply}")
        ok = arrived == "text:" + MIXED
        rows["typing"] = ((seconds, ok, 0 if ok else None), None)
        host.close()
    finally:
        stop(clients)
        session.stdin.close()
        session.wait(timeout=60)
    return rows


def kde_rows(rounds):
    root = tempfile.mkdtemp(prefix="kilvra-kde-bench-")
    session, env = kde_bench.start_kwin(root)
    clients = []
    rows = {}
    try:
        host = Host([PROGRAM], env)
        notes = subprocess.Popen(["/usr/bin/python3", kde_bench.TEXT_WINDOW, "Bench notes"],
                                 env=dict(env, QT_QPA_PLATFORM="wayland"), stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True)
        clients.append(notes)
        clients += xterms(19, env)
        wait_listed(host, "KDE")
        rows["list"] = (time_list(host, rounds)[0], None)
        # The Qt window reports its whole text after each change.
        generation = host.select("Bench notes")
        started = time.perf_counter()
        reply = host.ask(operation="input", generation=generation, kind="text", text=MIXED)
        if "result" not in reply:
            raise SystemExit(f"window-control failed on KDE: {reply}")
        arrived = ""
        while arrived != MIXED and time.perf_counter() - started < 30:
            line = notes.stdout.readline()
            if not line:
                break
            arrived = json.loads(line).get("text", arrived)
        seconds = time.perf_counter() - started
        ok = arrived == MIXED
        rows["typing"] = ((seconds, ok, 0 if ok else None), None)
        host.close()
    finally:
        stop(clients)
        kde_bench.stop_kwin(root, session)
    return rows


class Sway:
    def __init__(self):
        self.directory = tempfile.mkdtemp(prefix="kilvra-bench-sway-")
        self.home = os.path.join(self.directory, "home")
        self.process = subprocess.Popen(["sh", os.path.join(ROOT, "scripts", "headless-sway.sh"), self.directory,
                                         str(SPARE_USER)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        run = os.path.join(self.directory, "run")
        self.socket = ""
        def started():
            names = os.listdir(run) if os.path.isdir(run) else []
            sockets = [n for n in names if n.startswith("sway-ipc.")]
            if sockets and "wayland-1" in names:
                self.socket = os.path.join(run, sockets[0])
                return b"major" in self.message("get_version")
            return False
        wait(started, 15, "sway")
        self.env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "XDG_RUNTIME_DIR": run, "WAYLAND_DISPLAY": "wayland-1",
                    "SWAYSOCK": self.socket, "HOME": self.home, "LC_ALL": "C.UTF-8"}
        if json.loads(self.message("get_outputs")) == []:
            self.message("command", "create_output")
        marker = os.path.join(self.home, ".display")
        self.message("command", f"exec printf %s \"$DISPLAY\" > {marker}")
        wait(lambda: os.path.exists(marker) and os.path.getsize(marker) > 0, 15, "XWayland's display")
        self.env["DISPLAY"] = open(marker).read()

    def message(self, kind, payload=None):
        argv = ["swaymsg", "-r", "-s", self.socket, "-t", kind] + ([payload] if payload else [])
        return subprocess.run(argv, capture_output=True).stdout

    def as_user(self, argv):
        return ["setpriv", f"--reuid={SPARE_USER}", f"--regid={SPARE_USER}", "--clear-groups"] + argv

    def titles(self):
        found = []
        def walk(node):
            if node.get("shell") and node.get("name"):
                found.append(node["name"])
            for key in ("nodes", "floating_nodes"):
                for child in node.get(key, []):
                    walk(child)
        walk(json.loads(self.message("get_tree") or b"{}"))
        return found

    def terminal(self, title, path):
        ready = path + ".ready"
        self.message("command", f"exec foot -T {title} -- sh -c 'stty -icanon -echo; touch {ready}; exec cat > {path}'")
        wait(lambda: os.path.exists(ready) and title in self.titles(), 30, title)

    def close(self):
        # The clients started through sway end with the connection to it.
        self.process.kill()
        self.process.wait()
        shutil.rmtree(self.directory, ignore_errors=True)


def sway_rows(rounds):
    sway = Sway()
    rows = {}
    try:
        for i in range(19):
            sway.message("command", f"exec foot -T 'Bench window {i}' -- cat")
        path_ours = os.path.join(sway.home, "sway-ours")
        sway.terminal("sway-ours", path_ours)
        wait(lambda: len(sway.titles()) >= 20, 60, "20 windows")
        host = Host(sway.as_user([PROGRAM]), sway.env)
        swaymsg = ["swaymsg", ["swaymsg", "-s", sway.socket, "-t", "get_tree"], sway.env]
        rows["list"] = time_list(host, rounds, swaymsg)
        ours = typed_by_us(host, "sway-ours", path_ours, "sway")
        host.close()
        path_wtype = os.path.join(sway.home, "sway-wtype")
        sway.terminal("sway-wtype", path_wtype)
        sway.message("command", "[title=\"^sway-wtype$\"] focus")
        started = time.monotonic()
        subprocess.run(sway.as_user(["wtype", "-"]), input=MIXED.encode(), env=sway.env, capture_output=True)
        rows["typing"] = (ours, typed(path_wtype, MIXED, started))
    finally:
        sway.close()
    return rows


def desktop_version(desktop):
    """The measured desktop's package and version, as dpkg knows them."""
    package = {"x11": "xvfb", "gnome": "gnome-shell", "sway": "sway", "kde": "kwin-wayland"}[desktop]
    out = subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${Version}", package], capture_output=True, text=True)
    return out.stdout.strip() if out.returncode == 0 else f"{package}: not installed"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--desktop", choices=["x11", "gnome", "sway", "kde"], required=True)
    parser.add_argument("--rounds", type=int, default=200)
    options = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="kilvra-bench-")
    load_before = open("/proc/loadavg").read().split()[:3]
    try:
        x11 = x11_rows(options.rounds, folder)
        other = None
        if options.desktop == "gnome":
            other = gnome_rows(options.rounds, folder)
        elif options.desktop == "sway":
            other = sway_rows(options.rounds)
        elif options.desktop == "kde":
            other = kde_rows(options.rounds)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    load_after = open("/proc/loadavg").read().split()[:3]

    def typing_cell(result):
        seconds, ok, lost = result
        return f"{seconds:.2f} s, " + ("intact" if ok else f"{lost if lost is not None else '?'} of 500 lost")

    lines = [("row", "ours", "peer", "ratio", "goal", "met")]
    (x11_list, wmctrl), (x11_typed, xdotool) = x11["list"], x11["typing"]
    lines.append(("X11 \"list\", 20 windows", f"{x11_list:.2f} ms", f"wmctrl -lpG {wmctrl:.2f} ms",
                  f"{x11_list / wmctrl:.2f}", "≤ 0.1", "yes" if x11_list / wmctrl <= 0.1 else "no"))
    speed = xdotool[0] / x11_typed[0]
    lines.append(("X11 typing 500 mixed", typing_cell(x11_typed), "xdotool " + typing_cell(xdotool),
                  f"{speed:.2f}× speed", "≥ 2×, intact", "yes" if speed >= 2 and x11_typed[1] else "no"))
    # GNOME and KDE have no peer tool: their goals are the X11 rows.
    against_x11 = {"gnome": ("GNOME", "GTK 4"), "kde": ("KDE", "Qt, input method")}
    if options.desktop in against_x11:
        name, client = against_x11[options.desktop]
        (desktop_list, _), (desktop_typed, _) = other["list"], other["typing"]
        ratio = desktop_list / x11_list
        lines.append((f"{name} \"list\", 20 windows", f"{desktop_list:.2f} ms", f"X11 {x11_list:.2f} ms",
                      f"{ratio:.2f}", "≤ 1.5 × X11", "yes" if ratio <= 1.5 else "no"))
        ratio = desktop_typed[0] / x11_typed[0]
        lines.append((f"{name} typing 500 mixed, {client}", typing_cell(desktop_typed), f"X11 {x11_typed[0]:.2f} s",
                      f"{ratio:.2f}", "≤ 1 × X11, intact", "yes" if ratio <= 1 and desktop_typed[1] else "no"))
    elif options.desktop == "sway":
        (sway_list, swaymsg), (sway_typed, wtype) = other["list"], other["typing"]
        ratio = sway_list / x11_list
        lines.append(("sway \"list\", 20 windows", f"{sway_list:.2f} ms",
                      f"swaymsg -t get_tree {swaymsg:.2f} ms; X11 {x11_list:.2f} ms",
                      f"{sway_list / swaymsg:.2f}; {ratio:.2f} × X11", "< 1; ≤ 1.5 × X11",
                      "yes" if sway_list < swaymsg and ratio <= 1.5 else "no"))
        speed = wtype[0] / sway_typed[0]
        lines.append(("sway typing 500 mixed, foot", typing_cell(sway_typed), "wtype " + typing_cell(wtype),
                      f"{speed:.2f}× speed", "> 1×, intact", "yes" if speed > 1 and sway_typed[1] else "no"))
    print(f"load average {' '.join(load_before)} before, {' '.join(load_after)} after; "
          f"\"list\": medians of {options.rounds} round trips; {desktop_version(options.desktop)}")
    widths = [max(len(line[i]) for line in lines) for i in range(6)]
    for line in lines:
        print("  ".join(cell.ljust(width) for cell, width in zip(line, widths)).rstrip())


if __name__ == "__main__":
    main()
