#!/usr/bin/env bash
# Times the builder's reading stage against `osmium fileinfo -e` on the same
# file in one run: Monaco and a 4 x 4 replicated copy made into the build folder.
# Usage: bench/builder/compare-reading.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
shared="$(cd "$here/../../../shared" && pwd)"
bench="$build/bench/bench_reading"
[ -x "$bench" ] || { echo "build bench_reading first: cmake --build $build --target bench_reading" >&2; exit 2; }
monaco="$shared/data/monaco.osm.pbf"
copy="$build/bench-data/monaco-4x4.osm.pbf"
if [ ! -f "$copy" ]; then
  mkdir -p "$(dirname "$copy")"
  "$shared/tools/replicate-osm" "$monaco" "$copy" 4 4 >/dev/null
fi
ms_of() {  # median wall time in ms of a command, 5 runs
  local times=()
  for _ in 1 2 3 4 5; do
    local s e
    s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N)
    times+=($(( (e - s) / 1000000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}
# Median in ms of 5 fresh processes each reading the file once, as a build
# does: later runs in one process reuse memory that a build maps afresh.
ms_of_reading() {
  local times=()
  for _ in 1 2 3 4 5; do
    times+=($(TAVRA_BENCH_INPUT="$1" "$bench" --benchmark_min_time=0.01 --benchmark_format=csv 2>/dev/null |
              awk -F, '/BM_ReadingStage/ {printf "%.0f", $3}'))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}
load() { cut -d' ' -f1 /proc/loadavg; }
printf '%-22s %14s %14s %8s  %s\n' input "reading (ms)" "osmium (ms)" ratio "load (1 min, before-after)"
for f in "$monaco" "$copy"; do
  before=$(load)
  ours=$(ms_of_reading "$f")
  theirs=$(ms_of osmium fileinfo -e "$f")
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  printf '%-22s %14s %14s %8s  %s\n' "$(basename "$f")" "$ours" "$theirs" "$ratio" "$before-$(load)"
done
