#!/usr/bin/env python3
"""Peak resident memory and disk of each stage of one builder run.

Runs tools/tavsplit-batch on INPUT, samples the process's resident set every
10 ms and the disk its work folder and store take (allocated blocks) every
50 ms, and cuts the samples at the step-log lines that begin and end the
stages. Prints, per stage, its wall time, peak resident memory and peak disk
(also as a multiple of the input's size), then the peaks of the whole run
(the memory figure /usr/bin/time -v reports). Below each stage, its steps that
the log times ("WaysLOLa : 0.16 Sec" ends the step WaysLOLa), and at the end
the counts the log gives (nodes, ways, relations).

Usage: bench/builder/stage-memory.py BUILD_DIR INPUT [KEY=VALUE ...]
  KEY=VALUE pairs go to the tool's environment (e.g. TAVSPLIT_BATCH_BLOBS=8).
"""
import os
import re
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


# A step-log line that ends a timed step: "WaysLOLa : .16 Sec".
STEP_END = re.compile(r"^(.*?)\s*:\s*[\d.]+ Sec$")
# Step-log lines that give counts of the input.
COUNTS = ("Nodes:", "Nodes KV:", "Ways:", "Relations:")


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
        state = {"stage": 0, "since": time.monotonic(), "step_since": time.monotonic(), "step_peak": 0,
                 "step_disk": 0}
        steps = [[] for _ in STAGES]  # per stage: (name, wall, peak KiB, disk bytes)
        counts = []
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
                                    state["step_peak"] = max(state["step_peak"], kib)
                except (FileNotFoundError, ProcessLookupError, ValueError):
                    break
                time.sleep(0.01)

        disks = [0] * len(STAGES)

        def used(path):
            total = 0
            for root, _, files in os.walk(path):
                for name in files:
                    try:
                        total += os.lstat(os.path.join(root, name)).st_blocks * 512
                    except FileNotFoundError:
                        pass
            return total

        def sample_disk():
            while process.poll() is None:
                taken = used(folder)
                with lock:
                    stage = state["stage"]
                    disks[stage] = max(disks[stage], taken)
                    state["step_disk"] = max(state["step_disk"], taken)
                time.sleep(0.05)

        sampler = threading.Thread(target=sample)
        sampler.start()
        disk_sampler = threading.Thread(target=sample_disk)
        disk_sampler.start()
        for line in process.stdout:
            with lock:
                text = line.strip()
                if text.startswith(COUNTS):
                    counts.append(text)
                following = stage_of(text, state["stage"])
                ended = STEP_END.match(text)
                if ended or following != state["stage"]:
                    now = time.monotonic()
                    if ended and ended.group(1) != "Total Time":
                        steps[state["stage"]].append((ended.group(1), now - state["step_since"], state["step_peak"],
                                                      state["step_disk"]))
                    elif not ended and steps[state["stage"]] and state["step_peak"] > 0:
                        # What the stage does after its last timed step.
                        steps[state["stage"]].append(("rest", now - state["step_since"], state["step_peak"],
                                                      state["step_disk"]))
                    state["step_since"], state["step_peak"], state["step_disk"] = now, 0, 0
                if following != state["stage"]:
                    now = time.monotonic()
                    walls[state["stage"]] += now - state["since"]
                    state["stage"], state["since"] = following, now
        process.wait()
        walls[state["stage"]] += time.monotonic() - state["since"]
        sampler.join()
        disk_sampler.join()
        if process.returncode != 0:
            print("tavsplit-batch failed on %s" % source, file=sys.stderr)
            return 1
        size = os.path.getsize(source)
        print("%-30s %9s %12s %12s %8s" % ("stage of " + os.path.basename(source), "wall s", "peak MiB",
                                           "disk MiB", "x input"))
        for (name, _), wall, peak, disk, parts in zip(STAGES, walls, peaks, disks, steps):
            print("%-30s %9.2f %12.1f %12.1f %8.1f" % (name, wall, peak / 1024, disk / 2**20, disk / size))
            if len(parts) > 1:
                for step, step_wall, step_peak, step_disk in parts:
                    print("  %-28s %9.2f %12.1f %12.1f %8.1f" % (step[:28], step_wall, step_peak / 1024,
                                                                 step_disk / 2**20, step_disk / size))
        print("%-30s %9.2f %12.1f %12.1f %8.1f" % ("whole run", sum(walls), max(peaks) / 1024, max(disks) / 2**20,
                                                   max(disks) / size))
        print("input: %d bytes; %s" % (size, ", ".join(counts)))
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
