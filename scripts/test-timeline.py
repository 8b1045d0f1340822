#!/usr/bin/env python3
"""Shows how the test steps used the cores, from the timeline that
tests/support/run-on-cores writes when TAVRA_TEST_TIMELINE names a file.

  scripts/test-timeline.py TIMELINE [CORES]

For each build folder's tests: the span from the first start to the last end,
the average number of tests running and their CPU time, and the tests that
ran while fewer than half the cores had one (the step's tail), longest first.
  scripts/test-timeline.py TIMELINE --top N
lists the N tests of the most CPU time instead, with their wall time."""
import collections
import re
import sys


def main() -> int:
    args = sys.argv[1:]
    top = None
    if len(args) == 3 and args[1] == "--top" and args[2].isdigit():
        top = int(args[2])
        args = args[:1]
    if len(args) not in (1, 2) or (len(args) == 2 and not args[1].isdigit()):
        print(__doc__, file=sys.stderr)
        return 2
    cores = int(args[1]) if len(args) == 2 else None
    steps = collections.defaultdict(list)
    with open(sys.argv[1], encoding="utf-8") as timeline:
        for line in timeline:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 5:
                continue
            start, end, cpu, _, command = fields
            folder = re.search(r"/(build[^/]*)/", command)
            name = re.search(r"--gtest_filter=(\S+)", command)
            program = command.split()[0].rsplit("/", 1)[-1]
            steps[folder.group(1) if folder else "?"].append(
                (float(start), float(end), name.group(1) if name else program, float(cpu)))
    if top is not None:
        for folder, tests in steps.items():
            print(f"{folder}: the {top} tests of the most CPU time")
            for start, end, name, used in sorted(tests, key=lambda t: -t[3])[:top]:
                print(f"  {used:7.1f} CPU s  {end - start:6.1f} s  {name}")
        return 0
    for folder, tests in steps.items():
        first = min(t[0] for t in tests)
        last = max(t[1] for t in tests)
        span = last - first
        busy = sum(t[1] - t[0] for t in tests)
        cpu = sum(t[3] for t in tests)
        slots = cores or max(1, round(busy / span))
        print(f"{folder}: {len(tests)} tests, {span:.0f} s from first start to last end, "
              f"{busy / span:.1f} running on average, {cpu:.0f} CPU s")
        # The tail: from the last moment when half the cores or more had a test.
        events = sorted([(t[0], 1) for t in tests] + [(t[1], -1) for t in tests])
        running, tail_from = 0, first
        for when, step in events:
            running += step
            if running >= slots / 2:
                tail_from = when
        print(f"  fewer than {slots / 2:g} tests running for the last {last - tail_from:.0f} s; there ran:")
        for start, end, name, used in sorted((t for t in tests if t[1] > tail_from), key=lambda t: t[0] - t[1])[:8]:
            print(f"    {end - start:6.1f} s ({used:6.1f} CPU s)  started at {start - first:5.0f} s  {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
