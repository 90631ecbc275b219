#!/usr/bin/env python3
"""Pushes bytes through dictation-relay into an echoing test worker, side by
side with socat relaying the same bytes between its standard input and a
Unix socket that the same echoing worker connects to.

Run after building (scripts/build.sh): python3 bench/relay_bench.py [build dir]
Measures: 256 MiB one way and back (throughput), then 100,000 short lines one
at a time (round trip per line)."""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import uuid

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build"))
RELAY = os.path.join(BUILD, "bin", "dictation-relay")
WORKER = os.path.join(BUILD, "tests", "dictation-relay", "relay_test_worker")
BULK = int(os.environ.get("BULK_MIB", "256")) * 1024 * 1024
CHUNK = 1024 * 1024
LINES = int(os.environ.get("LINES", "100000"))
ROUNDS = int(os.environ.get("ROUNDS", "3"))


def read_line(fd, pending):
    while b"\n" not in pending[0]:
        got = os.read(fd, 65536)
        if not got:
            raise RuntimeError("output ended")
        pending[0] += got
    line, _, rest = pending[0].partition(b"\n")
    pending[0] = rest
    return line


def measure(command, cwd):
    process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    to_child, from_child = process.stdin.fileno(), process.stdout.fileno()
    pending = [b""]
    read_line(from_child, pending)  # the worker's hello line: the channel is up

    block = os.urandom(CHUNK)

    def push():
        sent = 0
        while sent < BULK:
            sent += os.write(to_child, block[: min(CHUNK, BULK - sent)])

    started = time.perf_counter()
    writer = threading.Thread(target=push)
    writer.start()
    received = len(pending[0])
    pending[0] = b""
    while received < BULK:
        got = os.read(from_child, CHUNK)
        if not got:
            raise RuntimeError("output ended after %d bytes" % received)
        received += len(got)
    bulk_seconds = time.perf_counter() - started
    writer.join()

    started = time.perf_counter()
    for n in range(LINES):
        os.write(to_child, b'{"audio":"AAAA%06d"}\n' % n)
        read_line(from_child, pending)
    line_seconds = time.perf_counter() - started

    process.stdin.close()
    process.wait(timeout=10)
    process.stdout.close()
    return BULK / bulk_seconds / (1024 * 1024), line_seconds / LINES * 1e6


def main():
    for needed in (RELAY, WORKER):
        if not os.path.exists(needed):
            sys.exit("missing %s: build first" % needed)
    if not shutil.which("socat"):
        sys.exit("socat is not installed")
    root = tempfile.mkdtemp(prefix="kilvra-relay-bench-")
    try:
        macos = os.path.join(root, "Kilvra Dictation.app", "Contents", "MacOS")
        os.makedirs(macos)
        shutil.copy(RELAY, root)
        shutil.copy(WORKER, os.path.join(macos, "kilvra-dictation-worker"))
        with open(os.path.join(root, "Kilvra Dictation.app", "Contents", "Info.plist"), "w") as plist:
            plist.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                        "<key>CFBundleExecutable</key><string>kilvra-dictation-worker</string></dict></plist>\n")

        def socat(buffer):
            def command():
                path = os.path.join(root, "s-" + uuid.uuid4().hex[:8])
                # socat listens; the echoing worker connects as it would to the relay.
                # socat stays in the foreground: sh gives background commands /dev/null as input.
                script = ('(while [ ! -S %s ]; do sleep 0.01; done; exec "%s" echo --ipc %s >/dev/null) & '
                          'exec socat %s STDIO UNIX-LISTEN:%s' % (path, WORKER, path, buffer, path))
                return ["/bin/sh", "-c", script]
            return command

        contenders = [
            ("dictation-relay", lambda: [os.path.join(root, "dictation-relay"), "echo"]),
            ("socat (default 8 KiB buffer)", socat("")),
            ("socat -b 131072", socat("-b 131072")),
        ]
        results = {name: [] for name, _ in contenders}
        for _ in range(ROUNDS):
            for name, command in contenders:
                results[name].append(measure(command(), root))
        print("%-30s %18s %22s" % ("", "throughput MiB/s", "round trip µs/line"))
        best = {}
        for name, runs in results.items():
            best[name] = (max(r[0] for r in runs), min(r[1] for r in runs))
            print("%-30s %18.0f %22.1f" % (name, best[name][0], best[name][1]))
        relay, socat_default = best["dictation-relay"], best["socat (default 8 KiB buffer)"]
        socat_large = best["socat -b 131072"]
        print("relay / socat throughput: %.2f (goal >= 0.9); relay / socat round trip: %.2f (goal <= 1.0)"
              % (relay[0] / socat_default[0], relay[1] / socat_default[1]))
        print("relay / socat -b 131072 throughput: %.2f (goal >= 1.2); round trip: %.2f (goal <= 0.7)"
              % (relay[0] / socat_large[0], relay[1] / socat_large[1]))
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()
