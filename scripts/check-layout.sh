#!/usr/bin/env bash
# Checks the build's file lists: no CMake file globs (a glob lets a dropped or
# stray file join the build silently), and every C++ source of the checkout is
# named by a CMakeLists.txt: by its name in one of its folder or a folder above,
# or by its path from the top in any. Also checks that the viewer's folders
# include downhill only: each folder may include its own storey and the
# storeys below it (foundation, render, layers, mapview, startup, tools,
# mainwindow, from the ground up; viewer/README.md). Names what is wrong and
# exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake' | python3 -c '
import os, re, sys
files = [f for f in sys.stdin.read().split("\0") if f]
build_files = {f: open(f, encoding="utf-8").read() for f in files if not f.endswith((".cpp", ".h"))}
status = 0
globs = [f"{f}:{n}: {line.strip()}" for f, text in build_files.items()
         for n, line in enumerate(text.splitlines(), 1) if re.search(r"file\s*\(\s*GLOB", line, re.I)]
if globs:
    print("check-layout: file(GLOB ...) in the build files; list the files instead:", *globs, sep="\n  ", file=sys.stderr)
    status = 1
lists = {os.path.dirname(f): text for f, text in build_files.items() if f.endswith("CMakeLists.txt")}
everything = "\n".join(build_files.values())
unlisted = []
for src in (f for f in files if f.endswith(".cpp")):
    stem = re.escape(os.path.splitext(os.path.basename(src))[0])
    word = re.compile(r"(^|[\s/(\"])" + stem + r"(\.cpp)?([\s)\"]|$)", re.M)
    folder, found = os.path.dirname(src), src in everything
    while not found:
        found = folder in lists and word.search(lists[folder]) is not None
        if not folder:
            break
        folder = os.path.dirname(folder)
    if not found:
        unlisted.append(src)
if unlisted:
    print("check-layout: C++ sources that no CMakeLists.txt names (list them where they are built):", *unlisted,
          sep="\n  ", file=sys.stderr)
    status = 1
storeys = ["foundation", "render", "layers", "mapview", "startup", "tools", "mainwindow"]
include = re.compile(r"^\s*#\s*include\s+\"viewer/([^/\"]+)/", re.M)
upward = []
for src in (f for f in files if f.startswith("viewer/") and f.endswith((".cpp", ".h"))):
    room = src.split("/")[1]
    if room not in storeys:
        continue
    for n, line in enumerate(open(src, encoding="utf-8").read().splitlines(), 1):
        m = include.match(line)
        if m and m.group(1) in storeys and storeys.index(m.group(1)) > storeys.index(room):
            upward.append(f"{src}:{n}: {line.strip()}")
if upward:
    print("check-layout: viewer/ includes that run up a storey (" + " < ".join(storeys) + "):", *upward,
          sep="\n  ", file=sys.stderr)
    status = 1
if status == 0:
    print("check-layout: every C++ source is listed in the build files, none globs, and the viewer includes downhill")
sys.exit(status)
'
