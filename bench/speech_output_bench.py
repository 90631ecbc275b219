#!/usr/bin/env python3
"""Times speech-output against the engines' own command-line tools.

For a 400-character reply, side by side with `flite -voice slt -t TEXT -o FILE`
and `espeak-ng -v en-us -w FILE TEXT` (the same voices): when the first
"audio" event arrives and when the rendering has ended, both counted from the
start of the process, against the tool's whole run. Then "--voices" against
`espeak-ng --voices`. Each figure is given as the median and the fastest of
several runs (the fastest is the one least disturbed by other load).

Run from the repository root after building: python3 bench/speech_output_bench.py
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = os.path.join(ROOT, "build", "bin", "speech-output")
RUNS = 7
TEXT = ("Thank you for your question. The report you asked about is ready, and it covers the sales of the "
        "last three months in every region. Sales grew in the north and the west, stayed level in the south, "
        "and fell a little in the east, mostly because of the late delivery in March. I can send you the "
        "full table, or read out the figures for one region if you prefer. Which region shall I read you first, Sam?")


def render(voice):
    """Seconds from process start to the first audio event and to the ended event."""
    started = time.perf_counter()
    program = subprocess.Popen([PROGRAM, "--render"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    program.stdin.write((json.dumps({"text": TEXT, "voice": voice}) + "\n").encode())
    program.stdin.flush()
    first = None
    for line in program.stdout:
        event = json.loads(line)
        if "audio" in event and first is None:
            first = time.perf_counter() - started
        if event.get("status") == "ended":
            if "problem" in event:
                sys.exit("rendering failed: " + event["problem"])
            break
    whole = time.perf_counter() - started
    program.stdin.close()
    program.wait()
    return first, whole


def timed(command):
    started = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - started


def median(values):
    return statistics.median(values)


def main():
    if len(TEXT) != 400:
        sys.exit("the reply text must be 400 characters, not %d" % len(TEXT))
    with tempfile.TemporaryDirectory() as scratch:
        wav = os.path.join(scratch, "tool.wav")
        cases = [
            ("flite slt", "flite:slt", ["flite", "-voice", "slt", "-t", TEXT, "-o", wav]),
            ("espeak-ng en-us", "espeak-ng:gmw/en-US", ["espeak-ng", "-v", "en-us", "-w", wav, TEXT]),
        ]
        print("%-16s %-7s %10s %10s %10s %12s %12s" % ("voice", "", "tool (s)", "first (s)", "whole (s)",
                                                        "first/tool", "whole/tool"))
        for label, voice, command in cases:
            render(voice)  # warm the page cache
            timed(command)
            tools = [timed(command) for _ in range(RUNS)]
            results = [render(voice) for _ in range(RUNS)]
            for kind, pick in (("median", median), ("fastest", min)):
                tool = pick(tools)
                first = pick([r[0] for r in results])
                whole = pick([r[1] for r in results])
                print("%-16s %-7s %10.3f %10.3f %10.3f %12.2f %12.2f" % (label, kind, tool, first, whole,
                                                                          first / tool, whole / tool))
        timed([PROGRAM, "--voices"])
        ours_runs = [timed([PROGRAM, "--voices"]) for _ in range(RUNS)]
        tool_runs = [timed(["espeak-ng", "--voices"]) for _ in range(RUNS)]
        for kind, pick in (("median", median), ("fastest", min)):
            ours, tool = pick(ours_runs), pick(tool_runs)
            print("%-16s %-7s %10.3f %10s %10.3f %12s %12.2f" % ("--voices", kind, tool, "", ours, "", ours / tool))
    print("goals: first/tool <= 0.3, whole/tool <= 1.15, --voices <= 1.5")


if __name__ == "__main__":
    main()
