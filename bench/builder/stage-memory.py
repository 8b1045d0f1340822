#!/usr/bin/env python3
"""Peak resident memory of each stage of one builder run.

Runs tools/tavsplit-batch on INPUT, samples the process's resident set every
10 ms and cuts the samples at the step-log lines that begin and end the stages.
Prints, per stage, its wall time and peak resident memory, then the peak of the
whole run (the figure /usr/bin/time -v reports).

Usage: bench/builder/stage-memory.py BUILD_DIR INPUT [KEY=VALUE ...]
  KEY=VALUE pairs go to the tool's environment (e.g. TAVSPLIT_BATCH_BLOBS=8).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# The step-log line that begins each stage, in run order.
STAGES = [
    ("reading (ReadPbf, PbfToBin)", "BuildBin"),
    ("join (WaysLOLa .. Way Multi)", None),  # begins after the "PbfToBin" line
    ("features", "Build Features"),
    ("cut level and zoom cells", "CalcDecoupe"),
    ("tiles and packing", "Build Tiles"),
]


def stage_of(line, current):
    if line.startswith("PbfToBin"):
        return 1
    for index, (_, start) in enumerate(STAGES):
        if start is not None and line.startswith(start) and index > current:
            return index
    return current


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    build, source = sys.argv[1], os.path.abspath(sys.argv[2])
    tool = os.path.join(build, "root", "PRG", "tavsplit-batch")
    env = dict(os.environ)
    env.update(pair.split("=", 1) for pair in sys.argv[3:])
    folder = tempfile.mkdtemp(prefix="tavra-stage-memory-")
    try:
        process = subprocess.Popen([tool, source, os.path.join(folder, "out"), os.path.join(folder, "work")],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
        peaks = [0] * len(STAGES)
        walls = [0.0] * len(STAGES)
        state = {"stage": 0, "since": time.monotonic()}
        lock = threading.Lock()

        def sample():
            path = "/proc/%d/status" % process.pid
            while process.poll() is None:
                try:
                    with open(path) as status:
                        for row in status:
                            if row.startswith("VmRSS:"):
                                kib = int(row.split()[1])
                                with lock:
                                    stage = state["stage"]
                                    peaks[stage] = max(peaks[stage], kib)
                except (FileNotFoundError, ProcessLookupError, ValueError):
                    break
                time.sleep(0.01)

        sampler = threading.Thread(target=sample)
        sampler.start()
        for line in process.stdout:
            with lock:
                following = stage_of(line.strip(), state["stage"])
                if following != state["stage"]:
                    now = time.monotonic()
                    walls[state["stage"]] += now - state["since"]
                    state["stage"], state["since"] = following, now
        process.wait()
        walls[state["stage"]] += time.monotonic() - state["since"]
        sampler.join()
        if process.returncode != 0:
            print("tavsplit-batch failed on %s" % source, file=sys.stderr)
            return 1
        print("%-30s %9s %12s" % ("stage of " + os.path.basename(source), "wall s", "peak MiB"))
        for (name, _), wall, peak in zip(STAGES, walls, peaks):
            print("%-30s %9.2f %12.1f" % (name, wall, peak / 1024))
        print("%-30s %9.2f %12.1f" % ("whole run", sum(walls), max(peaks) / 1024))
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
