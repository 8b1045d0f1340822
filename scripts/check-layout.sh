#!/usr/bin/env bash
# Checks the build's file lists: no CMake file globs (a glob lets a dropped or
# stray file join the build silently), and every C++ source of the checkout is
# named by a CMakeLists.txt: by its name in one of its folder or a folder above,
# or by its path from the top in any. Names what is wrong and exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake' | python3 -c '
import os, re, sys
files = [f for f in sys.stdin.read().split("\0") if f]
build_files = {f: open(f, encoding="utf-8").read() for f in files if not f.endswith(".cpp")}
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
if status == 0:
    print("check-layout: every C++ source is listed in the build files, and none globs")
sys.exit(status)
'
