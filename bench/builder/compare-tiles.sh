#!/usr/bin/env bash
# Times the tile stage (every cell cut into store tiles) on Monaco and a 4 x 4
# replicated copy, on one thread and on all cores, at the usual size limit
# (2000 KiB) and at 40 KiB, which makes cells split; prints the time per tile.
# Usage: bench/builder/compare-tiles.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
shared="$(cd "$here/../../../shared" && pwd)"
bench="$build/bench/bench_tiles"
[ -x "$bench" ] || { echo "build bench_tiles first: cmake --build $build --target bench_tiles" >&2; exit 2; }
monaco="$shared/data/monaco.osm.pbf"
copy="$build/bench-data/monaco-4x4.osm.pbf"
if [ ! -f "$copy" ]; then
  mkdir -p "$(dirname "$copy")"
  "$shared/tools/replicate-osm" "$monaco" "$copy" 4 4 >/dev/null
fi
printf '%-22s %-8s %8s %7s %12s %14s\n' input threads "limit" tiles "stage (ms)" "per tile (ms)"
for f in "$monaco" "$copy"; do
  TAVRA_BENCH_INPUT="$f" "$bench" --benchmark_format=csv 2>/dev/null |
    awk -F, -v name="$(basename "$f")" '/BM_TileStage/ {
      split($1, a, "/"); gsub(/"/, "", a[2]); threads = a[2] == "0" ? "all" : a[2]
      per = $(NF-1); tiles = $NF
      printf "%-22s %-8s %6sKiB %7s %12.1f %14.2f\n", name, threads, a[3], tiles, $3, per * 1000
    }'
done
