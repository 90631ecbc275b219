#!/usr/bin/env python3
"""Types the same texts into xterm with window-control and with
`xdotool type --delay 0`, each into its own fresh xterm running `cat` into a
file, and reports the time until the text had arrived and how many
characters arrived intact.

Usage: python3 bench/typing.py [path/to/window-control]   (default build/bin/window-control)
Runs on a private Xvfb display with openbox; needs xterm, xdotool, Xvfb, openbox."""
import json, os, random, shutil, subprocess, sys, tempfile, time
from difflib import SequenceMatcher

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The build tree measured: build/, or KILVRA_BENCH_BUILD (build-debian13 in the Debian 13 root).
BUILD = os.environ.get("KILVRA_BENCH_BUILD") or os.path.join(ROOT, "build")
PROGRAM = sys.argv[1] if len(sys.argv) > 1 else os.path.join(BUILD, "bin", "window-control")


def texts():
    rng = random.Random(7)
    printable = [chr(c) for c in range(0x21, 0x7F)] + [" "] * 10
    ascii_text = "".join(rng.choice(printable) for _ in range(2000))
    pool = ("àáâãäåæçèéêëìíîïñòóôõöøùúûüýÿßœŒŠšŽžğışłńőű€£¥©®±µ¶·αβγδεζηθλμπσφψωЖЗИЙКЛМНабвгд"
            "中文字日本語漢字仮名한국어문장テストカタカナひらがな∑∞→←↑↓✓✗★♥"
            "\U0001F600\U0001F389\U0001F44D\U0001F680\U0001F308\U0001F34E")
    mixed_text = "".join(rng.choice(pool) for _ in range(500))
    return [("2,000 ASCII characters", ascii_text), ("500 mixed non-ASCII characters", mixed_text)]


class Display:
    def __init__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1200x24",
                                        "-nolisten", "tcp", "+extension", "XTEST"], pass_fds=[write],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise SystemExit("Xvfb did not start")
            number += chunk
        os.close(read)
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip(), LC_ALL="C.UTF-8")
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.wait(lambda: b"window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"))
        self.clients = []

    def run(self, *argv):
        return subprocess.run(argv, env=self.env, capture_output=True).stdout

    @staticmethod
    def wait(condition, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return True
            time.sleep(0.01)
        return False

    def terminal(self, title, path):
        ready = path + ".ready"
        self.clients.append(subprocess.Popen(
            ["xterm", "-u8", "-T", title, "-e", "sh", "-c", f"stty -icanon -echo; touch '{ready}'; exec cat > '{path}'"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True))
        self.wait(lambda: os.path.exists(ready))
        window = b""
        def found():
            nonlocal window
            window = self.run("xdotool", "search", "--onlyvisible", "--name", f"^{title}$").split(b"\n")[0]
            return bool(window)
        self.wait(found)
        return window.decode()

    def close(self):
        for client in self.clients + [self.wm, self.server]:
            client.kill()
            client.wait()


def settle(path, expected_bytes, started):
    """Seconds from `started` until the file held all bytes, or until it stopped growing."""
    last_size, last_change = -1, time.monotonic()
    while True:
        size = os.path.getsize(path) if os.path.exists(path) else 0
        now = time.monotonic()
        if size >= expected_bytes:
            return now - started
        if size != last_size:
            last_size, last_change = size, now
        elif now - last_change > 3:
            return last_change - started
        time.sleep(0.002)


def intact(expected, path):
    got = open(path, encoding="utf-8", errors="replace").read()
    matched = sum(block.size for block in SequenceMatcher(None, expected, got, autojunk=False).get_matching_blocks())
    return got == expected, len(expected) - matched, len(got)


class WindowControl:
    def __init__(self, display):
        self.process = subprocess.Popen([PROGRAM], env=display.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.counter = 0

    def ask(self, request):
        self.counter += 1
        request["id"] = str(self.counter)
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def select(self, title):
        for window in self.ask({"operation": "list"})["result"]["windows"]:
            if window.get("title") == title:
                reply = self.ask({"operation": "select", "windowId": window["windowId"], "pid": window["pid"],
                                  "launched": window["launched"]})
                return reply["result"]["generation"]
        raise SystemExit(f"window {title} not listed")

    def close(self):
        self.process.stdin.close()
        self.process.wait()
        return self.process.stderr.read()


def main():
    folder = tempfile.mkdtemp(prefix="kilvra-bench-")
    display = Display()
    program = WindowControl(display)
    rows = []
    try:
        for number, (name, text) in enumerate(texts()):
            size = len(text.encode())
            # window-control
            path = os.path.join(folder, f"wc{number}")
            display.terminal(f"wc{number}", path)
            generation = program.select(f"wc{number}")
            started = time.monotonic()
            reply = program.ask({"operation": "input", "generation": generation, "kind": "text", "text": text})
            if "result" not in reply:
                raise SystemExit(f"window-control failed: {reply}")
            ours = settle(path, size, started)
            ours_intact = intact(text, path)
            # xdotool on the same text
            path = os.path.join(folder, f"xdo{number}")
            window = display.terminal(f"xdo{number}", path)
            display.run("xdotool", "windowactivate", "--sync", window)
            text_file = os.path.join(folder, f"text{number}")
            open(text_file, "w", encoding="utf-8").write(text)
            started = time.monotonic()
            display.run("xdotool", "type", "--delay", "0", "--file", text_file)
            theirs = settle(path, size, started)
            theirs_intact = intact(text, path)
            rows.append((name, ours, ours_intact, theirs, theirs_intact, len(text)))
    finally:
        errors = program.close()
        display.close()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"{'text':34} {'tool':14} {'seconds':>8} {'chars/s':>8}  intact  lost")
    for name, ours, (ok, lost, _), theirs, (their_ok, their_lost, _), count in rows:
        print(f"{name:34} {'window-control':14} {ours:8.2f} {count / ours:8.0f}  {str(ok):6} {lost:5}")
        print(f"{'':34} {'xdotool':14} {theirs:8.2f} {count / theirs:8.0f}  {str(their_ok):6} {their_lost:5}")
        print(f"{'':34} speed ratio window-control / xdotool: {theirs / ours:.2f}")
    if errors:
        print("window-control wrote to standard error:", errors)


if __name__ == "__main__":
    main()
