#!/usr/bin/env python3
"""window-control on GNOME's Wayland session: "list" with 20 windows open and
500 mixed non-ASCII characters typed into a native Wayland GTK 4 entry, on a
private headless GNOME Shell with the build tree's extension (the tests'
headless-gnome.sh). Compare with the X11 rows measured on Xvfb
(bench/window_control_list.sh, bench/typing.py).

Usage: python3 bench/gnome_bench.py [rounds]   (default 200; needs a build in build/)"""
import json, os, random, statistics, subprocess, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The build tree measured: build/, or KILVRA_BENCH_BUILD (build-debian13 in the Debian 13 root).
BUILD = os.environ.get("KILVRA_BENCH_BUILD") or os.path.join(ROOT, "build")
PROGRAM = os.path.join(BUILD, "bin", "window-control")
SESSION = os.path.join(ROOT, "tests", "window-control", "gnome", "headless-gnome.sh")
ENTRY = os.path.join(ROOT, "tests", "window-control", "gnome", "gtk4-entry.js")


def mixed_text():
    # The same 500 characters as bench/typing.py.
    rng = random.Random(7)
    printable = [chr(c) for c in range(0x21, 0x7F)] + [" "] * 10
    "".join(rng.choice(printable) for _ in range(2000))  # typing.py draws its ASCII text first
    pool = ("àáâãäåæçèéêëìíîïñòóôõöøùúûüýÿßœŒŠšŽžğışłńőű€£¥©®±µ¶·αβγδεζηθλμπσφψωЖЗИЙКЛМНабвгд"
            "中文字日本語漢字仮名한국어문장テストカタカナひらがな∑∞→←↑↓✓✗★♥"
            "\U0001F600\U0001F389\U0001F44D\U0001F680\U0001F308\U0001F34E")
    return "".join(rng.choice(pool) for _ in range(500))


def open_xterms_and_time_list(host, env, clients, rounds):
    """Opens 19 xterms beside the one native window, waits for all 20, and times "list"."""
    for i in range(19):
        clients.append(subprocess.Popen(["xterm", "-T", f"Bench window {i}", "-geometry", "60x10"], env=env,
                                        stderr=subprocess.DEVNULL))
    deadline = time.time() + 120
    while len(host.ask(operation="list")["result"]["windows"]) < 20:
        if time.time() > deadline:
            sys.exit("the 20 windows did not all open")
        time.sleep(0.2)
    times = []
    for _ in range(rounds):
        started = time.perf_counter()
        reply = host.ask(operation="list")
        times.append((time.perf_counter() - started) * 1000)
    assert len(reply["result"]["windows"]) == 20
    times.sort()
    print(f'"list" with 20 windows, {rounds} rounds: median {statistics.median(times):.2f} ms, '
          f'p90 {times[int(len(times) * 0.9)]:.2f} ms, fastest {times[0]:.2f} ms')


def select(host, title):
    """The generation of the listed window with this title, once selected."""
    window = next(w for w in host.ask(operation="list")["result"]["windows"] if w["title"] == title)
    return host.ask(operation="select", windowId=window["windowId"], pid=window["pid"],
                    launched=window["launched"])["result"]["generation"]


class Host:
    """A persistent window-control (`argv`, by default the build's), asked
    one request at a time as a host does."""

    def __init__(self, env, argv=None):
        self.child = subprocess.Popen(argv or [PROGRAM], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, env=env, bufsize=0)
        self.pending = b""
        self.next = 0

    def ask(self, **request):
        self.next += 1
        request["id"] = str(self.next)
        os.write(self.child.stdin.fileno(), json.dumps(request).encode() + b"\n")
        while b"\n" not in self.pending:
            chunk = os.read(self.child.stdout.fileno(), 65536)
            if not chunk:
                raise RuntimeError("window-control ended")
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return json.loads(line)


def start_session():
    """The private headless GNOME Shell (stop it by closing its standard
    input) and the environment its clients get."""
    session = subprocess.Popen(["bash", SESSION, os.path.join(BUILD, "share")],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    env = dict(os.environ, XDG_CURRENT_DESKTOP="GNOME", XDG_SESSION_TYPE="wayland", LC_ALL="C.UTF-8")
    for line in session.stdout:
        line = line.strip()
        if line == "READY":
            return session, env
        if line == "FAILED":
            break
        name, _, value = line.partition("=")
        env[name] = value
    sys.exit("GNOME Shell did not start")


def consent(host, env):
    """Asks for consent and allows it in the shell's dialog, as the user does."""
    host.ask(operation="requestPermissions", screenCapture=True)
    deadline = time.time() + 10
    while not host.ask(operation="permissions")["result"]["screenCapture"]:
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.kilvra.TestShell", "--object-path",
                        "/org/kilvra/TestShell", "--method", "org.kilvra.TestShell.ClickButton", "Allow"],
                       env=env, capture_output=True)
        if time.time() > deadline:
            sys.exit("no consent")
        time.sleep(0.1)


def main():
    session, env = start_session()
    clients = []
    try:
        host = Host(env)
        consent(host, env)

        wayland = dict(env, GDK_BACKEND="wayland")
        entry = subprocess.Popen(["gjs", ENTRY, "Bench entry"], env=wayland, stdout=subprocess.PIPE, text=True)
        clients.append(entry)
        open_xterms_and_time_list(host, env, clients, int(sys.argv[1]) if len(sys.argv) > 1 else 200)

        text = mixed_text()
        generation = select(host, "Bench entry")
        started = time.perf_counter()
        reply = host.ask(operation="input", generation=generation, kind="submit", text=text)
        arrived = entry.stdout.readline().rstrip("\n")
        elapsed = time.perf_counter() - started
        intact = arrived == "text:" + text
        print(f"500 mixed non-ASCII characters into a GTK 4 entry: {elapsed:.2f} s until read back, "
              f'reply {reply.get("result", reply).get("state", reply)}, intact: {"yes" if intact else "no"}')
    finally:
        for client in clients:
            client.kill()
        session.stdin.close()
        session.wait(timeout=60)


if __name__ == "__main__":
    main()
