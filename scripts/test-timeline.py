#!/usr/bin/env python3
"""Shows how the test steps used the cores, from the timeline that
tests/support/run-on-cores writes when TAVRA_TEST_TIMELINE names a file.

  scripts/test-timeline.py TIMELINE [CORES]

For each build folder's tests: the span from the first start to the last end,
the average number of tests running, and the tests that ran while fewer than
half the cores had one (the step's tail), longest first."""
import collections
import re
import sys


def main() -> int:
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    cores = int(sys.argv[2]) if len(sys.argv) == 3 else None
    steps = collections.defaultdict(list)
    with open(sys.argv[1], encoding="utf-8") as timeline:
        for line in timeline:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 4:
                continue
            start, end, _, command = fields
            folder = re.search(r"/(build[^/]*)/", command)
            name = re.search(r"--gtest_filter=(\S+)", command)
            program = command.split()[0].rsplit("/", 1)[-1]
            steps[folder.group(1) if folder else "?"].append(
                (float(start), float(end), name.group(1) if name else program))
    for folder, tests in steps.items():
        first = min(t[0] for t in tests)
        last = max(t[1] for t in tests)
        span = last - first
        busy = sum(t[1] - t[0] for t in tests)
        slots = cores or max(1, round(busy / span))
        print(f"{folder}: {len(tests)} tests, {span:.0f} s from first start to last end, "
              f"{busy / span:.1f} running on average")
        # The tail: from the last moment when half the cores or more had a test.
        events = sorted([(t[0], 1) for t in tests] + [(t[1], -1) for t in tests])
        running, tail_from = 0, first
        for when, step in events:
            running += step
            if running >= slots / 2:
                tail_from = when
        print(f"  fewer than {slots / 2:g} tests running for the last {last - tail_from:.0f} s; there ran:")
        for start, end, name in sorted((t for t in tests if t[1] > tail_from), key=lambda t: t[0] - t[1])[:8]:
            print(f"    {end - start:6.1f} s  started at {start - first:5.0f} s  {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
