#!/usr/bin/env python3
"""Soak of dictation-relay: 200 runs in a row, then 10 at once, each through
the real relay to an echoing test worker in a test bundle (or, with
WORKER=real, to the real worker of build/bin in "--audio" mode). Half the runs
end by the host closing standard input, half by the worker closing the
channel (with the real worker: half by "abort", half by the host leaving).
After every batch no channel directory, relay or worker process may be left,
and the soak's own descriptors must be as they were; each relay's descriptor
count while connected must be the same in every run.
Usage: python3 soak/relay_soak.py [build-dir]"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from soaklib import BIN, BUILD, descriptors, need, processes_running, wait_until

RUNS = int(os.environ.get("RUNS", "200"))
REAL = os.environ.get("WORKER") == "real"
AT_ONCE = int(os.environ.get("AT_ONCE", "10"))


def channel_directories(worker):
    """The channel directories the running workers were given (--ipc PATH);
    other programs on the machine may have channels of their own."""
    found = set()
    for pid in processes_running(worker):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                arguments = f.read().split(b"\0")
        except OSError:
            continue
        if b"--ipc" in arguments:
            found.add(os.path.dirname(arguments[arguments.index(b"--ipc") + 1].decode()))
    return found


def start(relay, root):
    arguments = ["en-US", "--audio", "16000"] if REAL else ["echo"]
    process = subprocess.Popen([relay] + arguments, cwd=root, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    hello = process.stdout.readline()
    if not hello.startswith(b'{"status":"listening"}' if REAL else b'{"pid"'):
        raise RuntimeError("no hello from the worker: %r" % hello)
    return process


def finish(process, index):
    if REAL:
        process.stdin.write(b"abort\n")
        process.stdin.flush()
        rest = process.stdout.read()
        if not rest.endswith(b'{"status":"ended"}\n'):
            raise RuntimeError("no ended event after abort: %r" % rest)
        process.stdin.close()
        process.stdout.close()
        return process.wait(timeout=20), rest
    process.stdin.write(b'{"text":"ping %d"}\n' % index)
    process.stdin.flush()
    if process.stdout.readline() != b'{"text":"ping %d"}\n' % index:
        raise RuntimeError("echo lost")
    process.stdin.close()
    rest = process.stdout.read()
    process.stdout.close()
    return process.wait(timeout=20), rest


def check_clean(channels, relay, worker, own):
    wait_until(lambda: not processes_running(relay) and not processes_running(worker), 20, "processes to end")
    left = [channel for channel in channels if os.path.exists(channel)]
    if left:
        raise RuntimeError("channel directories left: %s" % sorted(left))
    if descriptors(os.getpid()) != own:
        raise RuntimeError("the soak's descriptors changed: %d, was %d" % (descriptors(os.getpid()), own))


def main():
    relay_built = need(os.path.join(BIN, "dictation-relay"))
    worker_built = need(os.path.join(BUILD, "tests", "dictation-relay", "relay_test_worker"))
    root = tempfile.mkdtemp(prefix="kilvra-relay-soak-")
    try:
        if REAL:
            relay = relay_built
            worker = need(os.path.join(BIN, "Kilvra Dictation.app", "Contents", "MacOS", "kilvra-dictation-worker"))
        else:
            macos = os.path.join(root, "Kilvra Dictation.app", "Contents", "MacOS")
            os.makedirs(macos)
            relay = os.path.join(root, "dictation-relay")
            worker = os.path.join(macos, "kilvra-dictation-worker")
            shutil.copy(relay_built, relay)
            shutil.copy(worker_built, worker)
            with open(os.path.join(root, "Kilvra Dictation.app", "Contents", "Info.plist"), "w") as plist:
                plist.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                            "<key>CFBundleExecutable</key><string>kilvra-dictation-worker</string></dict></plist>\n")
        relay, worker = os.path.realpath(relay), os.path.realpath(worker)
        channels = set()
        own = descriptors(os.getpid())
        relay_descriptors = set()
        statuses = {}
        started = time.monotonic()
        for index in range(RUNS):
            process = start(relay, root)
            channels |= channel_directories(worker)
            relay_descriptors.add(descriptors(process.pid))
            if index % 2 == 0:
                status, _ = finish(process, index)
            else:
                if REAL:
                    # The host leaves without a word.
                    process.stdin.close()
                else:
                    # The worker goes first: the host sees the end of output.
                    for pid in processes_running(worker):
                        os.kill(pid, 15)
                process.stdout.read()
                if not process.stdin.closed:
                    process.stdin.close()
                process.stdout.close()
                status = process.wait(timeout=20)
            statuses[status] = statuses.get(status, 0) + 1
            check_clean(channels, relay, worker, own)
        in_a_row = time.monotonic() - started
        started = time.monotonic()
        for batch in range(RUNS // AT_ONCE // 2 or 1):
            processes = [start(relay, root) for _ in range(AT_ONCE)]
            channels |= channel_directories(worker)
            for index, process in enumerate(processes):
                status, _ = finish(process, index)
                statuses[status] = statuses.get(status, 0) + 1
            check_clean(channels, relay, worker, own)
        at_once = time.monotonic() - started
        print("%d runs in a row in %.1f s, then %d batches of %d at once in %.1f s" %
              (RUNS, in_a_row, RUNS // AT_ONCE // 2 or 1, AT_ONCE, at_once))
        print("exit statuses: %s; relay descriptors while connected: %s" % (statuses, sorted(relay_descriptors)))
        print("after every batch: none of the %d channel directories, no relay or worker process left; "
              "soak descriptors %d as before" % (len(channels), own))
        if len(channels) < RUNS + (RUNS // AT_ONCE // 2 or 1) * AT_ONCE:
            print("FAILED: not every run's channel directory was seen")
            sys.exit(1)
        if len(relay_descriptors) != 1:
            print("FAILED: the relay's descriptor count changed between runs")
            sys.exit(1)
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()
