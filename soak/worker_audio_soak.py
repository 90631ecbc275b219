#!/usr/bin/env python3
"""Soak of the dictation worker's host-supplied audio: one run through
dictation-relay at 48,000 Hz fed 55 seconds of speech in real time (the
session allows 60), sampling the worker's resident memory every second.
Memory must stay flat: the last sample at most 1 MiB above the one at 10 s.
Usage: python3 soak/worker_audio_soak.py [build-dir]"""
import base64
import os
import subprocess
import sys
import tempfile
import threading
import time

from soaklib import BIN, need, processes_running, rss_kib

RATE = 48000
SECONDS = int(os.environ.get("SECONDS_OF_AUDIO", "55"))
SENTENCES = ["the quick brown fox jumps over the lazy dog", "please call me back tomorrow morning",
             "the meeting has been moved to next week", "thank you very much for your help"]


def speech(folder):
    """SECONDS of 48 kHz speech: the sentences with pauses, repeated."""
    parts = []
    for index, sentence in enumerate(SENTENCES):
        wav = os.path.join(folder, "s%d.wav" % index)
        subprocess.run(["flite", "-voice", "slt", "-t", sentence, "-o", wav], check=True)
        padded = os.path.join(folder, "p%d.wav" % index)
        subprocess.run(["sox", wav, "-r", str(RATE), "-c", "1", "-b", "16", padded, "pad", "0", "0.8"], check=True)
        parts.append(padded)
    raw = os.path.join(folder, "speech.raw")
    subprocess.run(["sox"] + parts * 6 + ["-t", "raw", "-e", "signed", "-b", "16", "-c", "1", raw], check=True)
    with open(raw, "rb") as f:
        pcm = f.read()
    need_bytes = SECONDS * RATE * 2
    return (pcm * (need_bytes // len(pcm) + 1))[:need_bytes]


def main():
    relay = need(os.path.join(BIN, "dictation-relay"))
    worker_path = need(os.path.join(BIN, "Kilvra Dictation.app", "Contents", "MacOS", "kilvra-dictation-worker"))
    with tempfile.TemporaryDirectory(prefix="kilvra-worker-soak-") as folder:
        pcm = speech(folder)
    process = subprocess.Popen([relay, "en-US", "--audio", str(RATE)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    first = process.stdout.readline()
    if first != b'{"status":"listening"}\n':
        sys.exit("expected listening, got %r" % first)
    workers = processes_running(os.path.realpath(worker_path))
    if len(workers) != 1:
        sys.exit("expected one worker, found %s" % workers)
    worker = workers[0]
    events = []
    def read_events():
        for line in process.stdout:
            events.append(line)

    reader = threading.Thread(target=read_events)
    reader.start()
    samples = []
    chunk = RATE * 2 // 10  # 100 ms
    started = time.monotonic()
    next_sample = 0
    for offset in range(0, len(pcm), chunk):
        line = b'{"audio":"' + base64.b64encode(pcm[offset:offset + chunk]) + b'"}\n'
        process.stdin.write(line)
        process.stdin.flush()
        elapsed = offset / (RATE * 2)
        if elapsed >= next_sample:
            samples.append((round(elapsed), rss_kib(worker)))
            next_sample += 1
        # Real time: chunk n goes out at n x 100 ms.
        delay = started + elapsed + 0.1 - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    samples.append((SECONDS, rss_kib(worker)))
    process.stdin.write(b"stop\n")
    process.stdin.flush()
    # The host keeps its side open until the run has ended: closing it first
    # would end the run before the final text.
    deadline = time.monotonic() + 30
    while not any(b'"ended"' in e for e in events) and time.monotonic() < deadline:
        time.sleep(0.05)
    process.stdin.close()
    reader.join(timeout=30)
    status = process.wait(timeout=30)
    at10 = next(rss for second, rss in samples if second >= 10)
    texts = [e for e in events if e.startswith(b'{"text"')]
    print("%d s of 48 kHz audio in real time; relay exit %d; %d text events; last events: %s"
          % (SECONDS, status, len(texts), b"".join(events[-2:]).decode().strip().replace("\n", " ")))
    print("worker RSS KiB every 5 s: %s" % " ".join(str(rss) for second, rss in samples if second % 5 == 0))
    print("RSS at 10 s: %d, last: %d, peak: %d; growth after 10 s: %d KiB"
          % (at10, samples[-1][1], max(r for _, r in samples), samples[-1][1] - at10))
    if samples[-1][1] - at10 > 1024:
        print("FAILED: memory grew by more than 1 MiB after 10 s")
        sys.exit(1)


if __name__ == "__main__":
    main()
