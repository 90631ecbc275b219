#!/usr/bin/env python3
"""Soak of window-control: 100,000 mixed requests (list, applications,
select, capture, text typed into a window running cat, and bad lines) to one
process on an Xvfb desktop. Every reply must match its request's id; the
resident memory after a warm-up of 10,000 requests must grow by less than
1 MiB. REQUESTS in the environment shrinks a run.
Usage: python3 soak/window_control_soak.py [build-dir]"""
import json
import os
import random
import subprocess
import sys
import time

from soaklib import BIN, Desktop, need, rss_kib

REQUESTS = int(os.environ.get("REQUESTS", "100000"))
WARM_UP = min(10000, REQUESTS // 10)


def main():
    program = need(os.path.join(BIN, "window-control"))
    desktop = Desktop()
    try:
        desktop.start(["xterm", "-title", "soak-cat", "-geometry", "80x24", "-e", "cat"])
        control = subprocess.Popen([program], env=desktop.environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        sequence = [0]

        def ask(request=None, raw=None):
            sequence[0] += 1
            ident = "r%d" % sequence[0]
            if raw is None:
                request = dict(request, id=ident)
                raw = json.dumps(request)
            control.stdin.write(raw.encode() + b"\n")
            control.stdin.flush()
            reply = json.loads(control.stdout.readline())
            if request is not None and reply.get("id") != ident:
                raise RuntimeError("reply %r does not match request %s" % (reply, ident))
            if ("result" in reply) == ("error" in reply):
                raise RuntimeError("reply %r has not exactly one of result and error" % reply)
            return reply

        def cat_window():
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                for window in ask({"operation": "list"}).get("result", {}).get("windows", []):
                    if window["title"] == "soak-cat":
                        return window
                time.sleep(0.2)
            raise RuntimeError("the cat window never appeared")

        window = cat_window()
        selection = {"operation": "select", "windowId": window["windowId"], "pid": window["pid"],
                     "launched": window["launched"]}
        generation = ask(selection)["result"]["generation"]
        bad_lines = ["not json", "[1,2]", '{"id":5,"operation":"list"}', '{"operation":"nothing"}',
                     '{"id":"x","operation":"input","generation":"stale","kind":"text","text":"a"}', "{" * 50,
                     '{"id":"y","operation":"input","kind":"key","key":"F13"}', "x" * 70000]
        random.seed(14)
        counts = {}
        samples = []
        errors = {}
        started = time.monotonic()
        for n in range(REQUESTS):
            kind = random.choices(["list", "applications", "select", "capture", "input", "bad"],
                                  weights=[30, 15, 10, 5, 20, 20])[0]
            counts[kind] = counts.get(kind, 0) + 1
            if kind == "select":
                reply = ask(selection)
                generation = reply.get("result", {}).get("generation", generation)
            elif kind == "capture":
                reply = ask({"operation": "capture", "generation": generation})
            elif kind == "input":
                reply = ask({"operation": "input", "generation": generation, "kind": "text",
                             "text": "soak %d ünïcødé 😀 " % n})
            elif kind == "bad":
                line = random.choice(bad_lines)
                reply = ask(raw=line)
                if '"input"' in line:
                    # A stale or missing token drops the selection, as it must; choose the window again.
                    generation = ask(selection)["result"]["generation"]
            else:
                reply = ask({"operation": kind})
            if "error" in reply:
                key = "%s: %s" % (kind, reply["error"])
                errors[key] = errors.get(key, 0) + 1
            if (n + 1) % 1000 == 0:
                samples.append((n + 1, rss_kib(control.pid)))
        elapsed = time.monotonic() - started
        control.stdin.close()
        status = control.wait(timeout=10)
        warm = next(rss for count, rss in samples if count >= WARM_UP)
        after = [rss for count, rss in samples if count >= WARM_UP]
        print("requests: %d in %.0f s (%s)" % (REQUESTS, elapsed, ", ".join("%s %d" % kv for kv in sorted(counts.items()))))
        print("every reply matched its id; exit status %d" % status)
        print("errors by message: %s" % json.dumps(errors, ensure_ascii=False))
        print("RSS KiB at 1k: %d, after warm-up (%d): %d, peak after: %d, last: %d; growth after warm-up: %d KiB"
              % (samples[0][1], WARM_UP, warm, max(after), after[-1], max(after) - warm))
        print("RSS every 10k: %s" % " ".join(str(rss) for count, rss in samples if count % 10000 == 0))
        if max(after) - warm >= 1024:
            print("FAILED: memory grew by 1 MiB or more after warm-up")
            sys.exit(1)
    finally:
        desktop.close()


if __name__ == "__main__":
    main()
