#!/usr/bin/env python3
"""Builds the feature catalogue table "NewTreeViewZoomFinal.txt" from catalogue.src.

Usage: make_catalogue.py catalogue.src NewTreeViewZoomFinal.txt

Feature numbers written in the source stay as they are; every other element kind of a row gets the
smallest number of its kind that is still free, in row order, and the last numbered row of a kind
takes the top of that kind's range. The script refuses a source that breaks the table's invariants.
"""
import re
import sys

NONE = 65535
# Lowest and highest feature number of each element kind.
RANGES = {"N": (0, 557), "L": (2, 188), "A": (1, 584)}
# Numbers the builder's matcher uses internally (wood and forest before their type is known).
RESERVED = {"N": set(), "L": set(), "A": {33, 40}}
EXPECTED = {"rows": 803, "groups": 71, "multi": 51, "wildcards": 20, "areayes": 42}


class Row:
    def __init__(self, num, level, name):
        self.num, self.level, self.name = num, level, name
        self.conditions = []
        self.kinds = {}  # kind letter -> fixed number or None
        self.zoom = {}
        self.areayes = False
        self.checklist = None

    @property
    def group(self):
        return not self.conditions


def fail(message):
    sys.exit("make_catalogue: " + message)


def parse(path):
    rows, zoom_defaults = [], {}
    for lineno, raw in enumerate(open(path, encoding="utf-8"), 1):
        line = raw.rstrip("\n")
        if not line.strip() or line.startswith("#"):
            continue
        where = f"{path}:{lineno}"
        if line.startswith("@z"):
            zoom_defaults = {t[0]: int(t[1:]) for t in line.split()[1:]}
            continue
        parts = [p.strip() for p in line.split("|")]
        m = re.fullmatch(r"(\d+) (\d) (.+)", parts[0])
        if not m:
            fail(f"{where}: expected 'Num level Name'")
        row = Row(int(m.group(1)), int(m.group(2)), m.group(3))
        if len(parts) not in (1, 3):
            fail(f"{where}: expected 'Num level Name | conditions | kinds'")
        if len(parts) == 3:
            for cond in parts[1].split():
                cm = re.fullmatch(r"([a-z0-9_:]+)(!?=)([A-Za-z0-9_]*)", cond)
                if not cm or (cm.group(2) == "!=") != (cm.group(3) == ""):
                    fail(f"{where}: bad condition {cond!r}")
                row.conditions.append((cm.group(1), cm.group(2), cm.group(3)))
            for token in parts[2].split():
                if token == "ay":
                    row.areayes = True
                elif token.startswith("cl="):
                    row.checklist = token[3:].replace("~", " ")
                elif re.fullmatch(r"z[NLA]\d+", token):
                    row.zoom[token[1]] = int(token[2:])
                elif re.fullmatch(r"[NLA]\d*", token):
                    row.kinds[token[0]] = int(token[1:]) if len(token) > 1 else None
                else:
                    fail(f"{where}: unknown option {token!r}")
            if not row.kinds:
                fail(f"{where}: a feature row needs at least one element kind")
            for kind in row.kinds:
                row.zoom.setdefault(kind, zoom_defaults.get(kind, 15))
        rows.append(row)
    return rows


def checklist_of(row):
    if row.checklist:
        return row.checklist
    key, sign, value = row.conditions[0]
    key = key.replace(":", "_")
    if sign == "!=":
        return key + "_wildcard"
    return key + "_" + value.lower()


def number_rows(rows):
    for kind, (low, high) in RANGES.items():
        fixed = {r.kinds[kind] for r in rows if r.kinds.get(kind) is not None}
        for n in fixed:
            if not low <= n <= high:
                fail(f"fixed {kind} number {n} outside {low}..{high}")
        taken = fixed | RESERVED[kind]
        auto = [r for r in rows if kind in r.kinds and r.kinds[kind] is None]
        free = (n for n in range(low, high + 1) if n not in taken)
        for r in auto:
            n = next(free, None)
            if n is None:
                fail(f"out of {kind} numbers")
            r.kinds[kind] = n
        used = [r.kinds[kind] for r in rows if kind in r.kinds]
        if high not in used:
            if not auto:
                fail(f"no {kind} row can take {high}")
            auto[-1].kinds[kind] = high
        used = [r.kinds[kind] for r in rows if kind in r.kinds]
        if min(used) != low or max(used) != high:
            fail(f"{kind} numbers run {min(used)}..{max(used)}, not {low}..{high}")
        dup = {n for n in used if used.count(n) > 1}
        if kind == "N" and dup != {264}:
            fail(f"shared N numbers {sorted(dup)}; only 264 is shared")
        if kind != "N" and dup:
            fail(f"shared {kind} numbers {sorted(dup)}")


def check(rows):
    nums = [r.num for r in rows]
    if nums != sorted(set(nums)):
        fail("Num values must be unique and ascending")
    for prev, row in zip(rows, rows[1:]):
        if row.level < 1 or row.level > prev.level + 1 or row.level > 5:
            fail(f"row {row.num}: level {row.level} after level {prev.level}")
    counts = {
        "rows": len(rows),
        "groups": sum(r.group for r in rows),
        "multi": sum(len(r.conditions) > 1 for r in rows),
        "wildcards": sum(bool(r.conditions) and r.conditions[-1][1] == "!=" for r in rows),
        "areayes": sum(r.areayes for r in rows),
    }
    if counts != EXPECTED:
        fail(f"counts {counts}, expected {EXPECTED}")
    for r in rows:
        for kind, z in r.zoom.items():
            if not 3 <= z <= 15:
                fail(f"row {r.num}: zoom {z} outside 3..15")
        if r.areayes and "A" not in r.kinds:
            fail(f"row {r.num}: areayes without an area number")
        if any(c[1] == "!=" for c in r.conditions[1:]):
            fail(f"row {r.num}: a wildcard condition must come first")


def render(rows):
    seen, out = {}, []
    for r in rows:
        digit = seen.get(r.name, 0)
        seen[r.name] = digit + 1
        text = f"{digit}{r.name}"
        if r.group:
            fields = [str(r.num), str(r.level), text] + [""] * 9
        else:
            kv = " ".join(f"[{k}]{s}{v}" for k, s, v in r.conditions)
            num = [str(r.kinds.get(k, NONE)) for k in "NLA"]
            zoom = [str(r.zoom.get(k, NONE)) for k in "NLA"]
            fields = [str(r.num), str(r.level), text, kv, checklist_of(r)] + num + \
                     ["areayes" if r.areayes else ""] + zoom
        assert len(fields) == 12
        out.append("\t".join(fields) + "\n")
    return "".join(out)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    rows = parse(sys.argv[1])
    check(rows)
    number_rows(rows)
    with open(sys.argv[2], "w", encoding="utf-8", newline="\n") as f:
        f.write(render(rows))


if __name__ == "__main__":
    main()
