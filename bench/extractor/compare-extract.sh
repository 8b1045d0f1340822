#!/usr/bin/env bash
# Wall time and peak memory of an extraction by the extractor
# (tools/tavjoin-batch over a store built beforehand, untimed, by
# tools/tavsplit-batch), multipolygons, boundaries and line relations
# rebuilt, beside osmium extract -s complete_ways (the ratios) and -s smart
# over the source file, for the same box: the middle of the data's extent (a tenth
# of it left off on every side), on Monaco and its replicated copies, one
# after the other on this machine.
# Usage: bench/extractor/compare-extract.sh [BUILD_DIR] [COPIES...]
#   COPIES: replication factors of the copies (default none; "4" adds 4 x 4).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
shift || true
factors=("$@")
shared="$(cd "$here/../../../shared" && pwd)"
split="$build/root/PRG/tavsplit-batch"
join="$build/root/PRG/tavjoin-batch"
for tool in "$split" "$join"; do
  [ -x "$tool" ] || { echo "build $(basename "$tool") first: cmake --build $build --target $(basename "$tool")" >&2; exit 2; }
done
command -v osmium >/dev/null || { echo "osmium is missing: scripts/install-deps.sh installs it" >&2; exit 2; }

work="$build/bench-data/extract"
mkdir -p "$work"
inputs=("$shared/data/monaco.osm.pbf")
for f in "${factors[@]}"; do
  copy="$build/bench-data/monaco-${f}x${f}.osm.pbf"
  [ -f "$copy" ] || "$shared/tools/replicate-osm" "$shared/data/monaco.osm.pbf" "$copy" "$f" "$f" >/dev/null
  inputs+=("$copy")
done

# Runs a command under /usr/bin/time -v; prints "seconds kib".
measure() {
  local log="$work/time.log"
  /usr/bin/time -v "$@" >"$work/run.log" 2>"$log" || { echo "failed: $* (see $work/run.log, $log)" >&2; exit 1; }
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
              /Maximum resident set size/ { m = $2 } END { printf "%.2f %d\n", s, m }' "$log"
}

# The middle of the data's extent as W,S,E,N in degrees.
middle_box() {
  osmium fileinfo -e -j "$1" | python3 -c '
import json, sys
w, s, e, n = json.load(sys.stdin)["data"]["bbox"]
dx, dy = (e - w) / 10, (n - s) / 10
print(f"{w + dx:.7f},{s + dy:.7f},{e - dx:.7f},{n - dy:.7f}")'
}

printf '%-24s %12s %12s %12s %14s %14s %8s %8s\n' input "tavjoin s" "osmium s" "smart s" "tavjoin MiB" "osmium MiB" "time %" "mem %"
for input in "${inputs[@]}"; do
  name="$(basename "$input" .osm.pbf)"
  widths=()
  [ "$name" = monaco ] || widths=(env TAVSPLIT_BUCKET_WIDTH=160000000)
  store="$work/$name.osmtile.pbf"
  if [ ! -f "$store" ]; then
    rm -rf "$work/split-work"
    "${widths[@]}" "$split" "$input" "$work/$name" "$work/split-work" >"$work/split.log" 2>&1 ||
      { echo "the store of $name could not be built (see $work/split.log)" >&2; exit 1; }
    rm -rf "$work/split-work"
  fi
  box="$(middle_box "$input")"
  rm -rf "$work/root" "$work/out" && mkdir -p "$work/root" "$work/out"
  # Every feature of the rules file, as the extraction tests take them.
  cp "$here/../../data/NewTreeViewZoomFinal.txt" "$work/root/"
  read -r ts tm < <(measure "$join" --root "$work/root" --store "$store" --bbox "$box" "$work/out/$name-tavjoin")
  read -r os om < <(measure osmium extract -b "$box" -s complete_ways -O -o "$work/out/$name-osmium.osm.pbf" "$input")
  read -r ss _ < <(measure osmium extract -b "$box" -s smart -O -o "$work/out/$name-smart.osm.pbf" "$input")
  awk -v n="$name" -v ts="$ts" -v tm="$tm" -v os="$os" -v ss="$ss" -v om="$om" 'BEGIN {
    printf "%-24s %12.2f %12.2f %12.2f %14.1f %14.1f %7.0f%% %7.0f%%\n", n, ts, os, ss, tm / 1024, om / 1024,
      100 * ts / os, 100 * tm / om }'
done
rm -rf "$work/root" "$work/out"
