#!/usr/bin/env bash
# Times the builder's reading stage against `osmium fileinfo -e` on the same
# file in one run, whole process against whole process: bench_reading_run (one
# process that reads the file into the first-stage files and deletes them) and
# osmium, each started afresh and timed from outside, interleaved, 5 rounds,
# medians; on Monaco and a 4 x 4 replicated copy made into the build folder.
# Usage: bench/builder/compare-reading.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
shared="$(cd "$here/../../../shared" && pwd)"
run="$build/bench/bench_reading_run"
[ -x "$run" ] || { echo "build bench_reading_run first: cmake --build $build --target bench_reading_run" >&2; exit 2; }
command -v osmium >/dev/null || { echo "osmium is missing: scripts/install-deps.sh installs osmium-tool" >&2; exit 2; }
monaco="$shared/data/monaco.osm.pbf"
copy="$build/bench-data/monaco-4x4.osm.pbf"
if [ ! -f "$copy" ]; then
  mkdir -p "$(dirname "$copy")"
  "$shared/tools/replicate-osm" "$monaco" "$copy" 4 4 >/dev/null
fi
work="$build/bench-data/reading-run"
rm -rf "$work"
# Wall time in ms of one whole process; a failed run ends the script.
ms_of() {
  local s e
  s=$(date +%s%N)
  "$@" >/dev/null 2>"$build/bench-data/reading-run.log" || { echo "failed: $* (see $build/bench-data/reading-run.log)" >&2; exit 1; }
  e=$(date +%s%N)
  echo $(( (e - s) / 1000000 ))
}
median() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
load() { cut -d' ' -f1 /proc/loadavg; }
printf '%-22s %14s %14s %8s  %s\n' input "reading (ms)" "osmium (ms)" ratio "load (1 min, before-after)"
for f in "$monaco" "$copy"; do
  before=$(load)
  "$run" "$f" "$work" >/dev/null  # the file into the page cache, for both sides
  ours=() theirs=()
  for _ in 1 2 3 4 5; do
    ours+=("$(ms_of "$run" "$f" "$work")")
    theirs+=("$(ms_of osmium fileinfo -e "$f")")
  done
  o="$(median "${ours[@]}")" t="$(median "${theirs[@]}")"
  ratio=$(awk -v a="$o" -v b="$t" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  printf '%-22s %14s %14s %8s  %s\n' "$(basename "$f")" "$o" "$t" "$ratio" "$before-$(load)"
done
