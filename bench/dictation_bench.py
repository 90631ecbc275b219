#!/usr/bin/env python3
"""Voice typing through dictation-relay side by side with pocketsphinx_continuous.

Renders twelve known sentences with flite (about 30 seconds of speech), then:
  1. runs `pocketsphinx_continuous -infile` on the 16 kHz audio (wall and CPU time, words);
  2. sends the same speech through build/bin/dictation-relay in "--audio" mode at
     16,000, 22,050 and 48,000 Hz, in real time as a live host would, and measures the
     worker's CPU time, the delay from "stop" to the final text, and the word error rate;
  3. streams 60 seconds of speech in one session and samples the worker's resident
     memory every second until the 55-second session limit ends it.
Usage: python3 bench/dictation_bench.py [build-dir]
"""
import base64, json, os, resource, shutil, subprocess, sys, tempfile, threading, time, uuid

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'build'))
RELAY = os.path.join(BUILD, 'bin', 'dictation-relay')
TICKS = os.sysconf('SC_CLK_TCK')
SENTENCES = [
    "the quick brown fox jumps over the lazy dog",
    "please call me back tomorrow morning",
    "the meeting has been moved to next week",
    "i would like a cup of coffee",
    "we need to buy some milk and bread",
    "the weather is nice today",
    "can you send me the report",
    "my phone number has changed",
    "let us meet at the station at noon",
    "thank you very much for your help",
    "the children are playing in the garden",
    "turn left at the next corner",
]


def word_errors(reference, hypothesis):
    ref, hyp = reference.split(), hypothesis.split()
    row = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        previous, row[0] = row[0], i
        for j, h in enumerate(hyp, 1):
            previous, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, previous + (r != h))
    return row[len(hyp)]


def render(folder):
    parts = []
    for index, sentence in enumerate(SENTENCES):
        wav = os.path.join(folder, 'sentence%02d.wav' % index)
        subprocess.run(['flite', '-voice', 'slt', '-t', sentence, '-o', wav], check=True)
        parts.append(wav)
    speech = os.path.join(folder, 'speech16.wav')
    # Each sentence followed by 0.6 s of silence, all at the model's 16 kHz.
    padded = []
    for wav in parts:
        out = wav[:-4] + '-padded.wav'
        subprocess.run(['sox', wav, '-r', '16000', '-c', '1', '-b', '16', out, 'pad', '0', '0.6'], check=True)
        padded.append(out)
    subprocess.run(['sox'] + padded + [speech], check=True)
    return speech


def raw_pcm(wav, rate, folder, repeat=1):
    out = os.path.join(folder, 'speech-%d-%d.raw' % (rate, repeat))
    subprocess.run(['sox'] + [wav] * repeat + ['-r', str(rate), '-c', '1', '-b', '16', '-e', 'signed-integer', '-L',
                                              '-t', 'raw', out], check=True)
    with open(out, 'rb') as f:
        return f.read()


def run_tool(wav):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    out = subprocess.run(['pocketsphinx_continuous', '-infile', wav, '-logfn', '/dev/null'], check=True,
                         capture_output=True, text=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return ' '.join(out.stdout.split()), wall, cpu


def find_worker(tag, deadline):
    while time.monotonic() < deadline:
        for pid in filter(str.isdigit, os.listdir('/proc')):
            try:
                with open('/proc/%s/cmdline' % pid, 'rb') as f:
                    words = f.read().split(b'\0')
            except OSError:
                continue
            if tag.encode() in words and any(w.endswith(b'kilvra-dictation-worker') for w in words):
                return int(pid)
        time.sleep(0.02)
    return None


class Watcher(threading.Thread):
    """Samples a process's CPU time and resident size until it exits."""

    def __init__(self, pid, every):
        super().__init__(daemon=True)
        self.pid, self.every, self.cpu, self.rss = pid, every, 0.0, []

    def run(self):
        start = time.monotonic()
        while True:
            try:
                with open('/proc/%d/stat' % self.pid) as f:
                    fields = f.read().rsplit(')', 1)[1].split()
                with open('/proc/%d/status' % self.pid) as f:
                    rss = next(int(l.split()[1]) for l in f if l.startswith('VmRSS:'))
            except (OSError, StopIteration):
                return
            self.cpu = (int(fields[11]) + int(fields[12])) / TICKS
            self.rss.append((time.monotonic() - start, rss))
            time.sleep(self.every)


def run_relay_fast(pcm, rate, expected):
    """All audio at once, then "stop" as soon as the worker has written the tool's whole transcript (the same
    decoder and settings give the same words at 16 kHz), or else once it has gone idle. Returns (wall to
    transcript, worker cpu, whether the transcript was seen)."""
    tag = '--bench-' + str(uuid.uuid4())
    start = time.monotonic()
    relay = subprocess.Popen([RELAY, 'en-US', '--audio', str(rate), tag], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    assert relay.stdout.readline() == b'{"status":"listening"}\n'
    pid = find_worker(tag, time.monotonic() + 10)
    watcher = Watcher(pid, 0.05)
    watcher.start()
    events = []
    reader = threading.Thread(target=lambda: events.extend((time.monotonic(), l) for l in relay.stdout), daemon=True)
    reader.start()
    step = 65536
    for offset in range(0, len(pcm), step):
        relay.stdin.write(b'{"audio":"' + base64.b64encode(pcm[offset:offset + step]) + b'"}\n')
    relay.stdin.flush()
    # Waiting for idleness (no CPU time used for half a second) would add that half second to the
    # worker's time, so the whole transcript arriving is the signal; idleness is only the fallback.
    wanted = json.dumps({'text': expected}, ensure_ascii=False, separators=(',', ':')).encode()
    seen, checked = False, 0
    last, since = -1.0, time.monotonic()
    while time.monotonic() - since < 0.5 and not seen:
        time.sleep(0.005)
        arrived = len(events)
        seen = any(l.strip() == wanted for _, l in events[checked:arrived])
        checked = arrived
        if watcher.cpu != last:
            last, since = watcher.cpu, time.monotonic()
    relay.stdin.write(b'stop\n')
    relay.stdin.flush()
    relay.wait(30)
    reader.join(5)
    watcher.join(5)
    texts = [t for t, l in events if l.startswith(b'{"text"')]
    return texts[-1] - start, watcher.cpu, seen


def run_relay(pcm, rate, every=0.02, stop=True):
    tag = '--bench-' + str(uuid.uuid4())
    relay = subprocess.Popen([RELAY, 'en-US', '--audio', str(rate), tag], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    events = []
    start = time.monotonic()
    assert relay.stdout.readline() == b'{"status":"listening"}\n'
    pid = find_worker(tag, time.monotonic() + 10)
    watcher = Watcher(pid, every)
    watcher.start()
    reader = threading.Thread(target=lambda: events.extend((time.monotonic(), l) for l in relay.stdout), daemon=True)
    reader.start()
    step = rate // 10 * 2
    due = time.monotonic()
    for offset in range(0, len(pcm), step):
        try:
            relay.stdin.write(b'{"audio":"' + base64.b64encode(pcm[offset:offset + step]) + b'"}\n')
            relay.stdin.flush()
        except BrokenPipeError:
            break
        due += 0.1
        time.sleep(max(0, due - time.monotonic()))
    stopped = time.monotonic()
    if stop:
        relay.stdin.write(b'stop\n')
        relay.stdin.flush()
    relay.wait(30)
    reader.join(5)
    watcher.join(5)
    texts = [(t, l) for t, l in events if l.startswith(b'{"text"')]
    final = texts[-1] if texts else (stopped, b'{"text":""}')
    return {
        'text': json.loads(final[1])['text'],
        'latency': final[0] - stopped,
        'cpu': watcher.cpu,
        'wall': final[0] - start,
        'rss': watcher.rss,
        'stderr': relay.stderr.read(),
        'events': [l for _, l in events],
    }


def main():
    folder = tempfile.mkdtemp(prefix='kilvra-dictation-bench-')
    try:
        reference = ' '.join(SENTENCES)
        words = len(reference.split())
        wav = render(folder)
        seconds = float(subprocess.run(['soxi', '-D', wav], capture_output=True, text=True).stdout)
        print('speech: %.1f s, %d sentences, %d words; load average %.1f' %
              (seconds, len(SENTENCES), words, os.getloadavg()[0]))

        # The machine may be shared: tool and worker runs alternate, and the
        # median of the pairwise ratios is reported.
        pcm16 = raw_pcm(wav, 16000, folder)
        pairs = []
        for _ in range(5):
            tool_text, tool_wall, tool_cpu = run_tool(wav)
            wall, cpu, seen = run_relay_fast(pcm16, 16000, tool_text)
            pairs.append((tool_wall, tool_cpu, wall, cpu))
            print('  pair: tool wall %.2f s cpu %.2f s; relay+worker wall %.2f s, worker cpu %.2f s (%s)' %
                  (pairs[-1] + ('stopped on the whole transcript' if seen else 'stopped when idle, +0.5 s',)))
        median = lambda values: sorted(values)[len(values) // 2]
        tool_cpu = median([p[1] for p in pairs])
        tool_wer = word_errors(reference, tool_text) / words
        print('pocketsphinx_continuous -infile: WER %.1f%%' % (100 * tool_wer))
        print('relay --audio 16000, all audio at once: time to transcript %.2fx the tool\'s (goal: at most 1.05), '
              'worker cpu %.2fx (medians of 5 alternating pairs)' % (median([p[2] / p[0] for p in pairs]),
                                                   median([p[3] / p[1] for p in pairs])))
        for rate in (16000, 22050, 48000):
            result = run_relay(raw_pcm(wav, rate, folder), rate)
            wer = word_errors(reference, result['text']) / words
            print('relay --audio %5d in real time: final text %.0f ms after stop, WER %.1f%%, worker cpu %.2f s, '
                  'stderr %d bytes' % (rate, 1000 * result['latency'], 100 * wer, result['cpu'], len(result['stderr'])))
            if rate == 16000:
                print('  transcript: ' + result['text'])

        # 54 seconds of audio and no "stop": the 55-second session limit ends the run.
        result = run_relay(raw_pcm(wav, 48000, folder, repeat=2)[:54 * 48000 * 2], 48000, every=1.0, stop=False)
        samples = result['rss']
        print('60-second session at 48 kHz: resident memory (MiB) ' +
              ', '.join('%.0fs %.1f' % (t, kib / 1024) for t, kib in samples[::5]))
        early = max(k for t, k in samples if 4 <= t <= 10)
        late = max(k for t, k in samples if t >= 45)
        print('  growth from 10 s to the end: %.1f MiB; last events %s; load average %.1f' %
              ((late - early) / 1024, b' '.join(e.strip() for e in result['events'][-3:]).decode(),
               os.getloadavg()[0]))
    finally:
        shutil.rmtree(folder)


if __name__ == '__main__':
    main()
