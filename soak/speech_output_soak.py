#!/usr/bin/env python3
"""Soak of speech-output: 200 times, start it speaking a reply aloud into a
private PulseAudio server's null sink, wait for "speaking" and a random part
of the reply, then kill it (SIGKILL, as a host that gives up would). After
every run no sound stream and no client may be left on the server.
Usage: python3 soak/speech_output_soak.py [build-dir]"""
import json
import os
import random
import signal
import subprocess
import sys
import time

from soaklib import BIN, SoundServer, need, wait_until

RUNS = int(os.environ.get("RUNS", "200"))
TEXT = "This reply is spoken aloud and cut off somewhere along the way, over and over again."


def main():
    program = need(os.path.join(BIN, "speech-output"))
    server = SoundServer()
    random.seed(14)
    try:
        streams_seen = 0
        started = time.monotonic()
        for run in range(RUNS):
            process = subprocess.Popen([program], env=server.environment, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            process.stdin.write((json.dumps({"text": TEXT}) + "\n").encode())
            process.stdin.flush()
            first = process.stdout.readline()
            if json.loads(first) != {"status": "speaking"}:
                raise RuntimeError("run %d: expected speaking, got %r" % (run, first))
            time.sleep(random.uniform(0, 1.5))
            if server.count("sink-inputs") > 0:
                streams_seen += 1
            process.send_signal(signal.SIGKILL)
            process.wait()
            process.stdin.close()
            process.stdout.close()
            wait_until(lambda: server.count("sink-inputs") == 0, 10, "the sound stream to go (run %d)" % run)
            wait_until(lambda: server.count("clients") == 0, 10, "the client to go (run %d)" % run)
        print("%d runs killed mid-reply in %.0f s; a stream was playing at the kill in %d of them" %
              (RUNS, time.monotonic() - started, streams_seen))
        print("after every run: 0 sink inputs and 0 clients left on the server")
    finally:
        server.close()


if __name__ == "__main__":
    main()
