#!/usr/bin/env bash
# Times the zoom stage (spreading and member passes, levels 3 and 6) and the
# cut-level choice on Monaco and a 4 x 4 replicated copy, beside osmium reading
# the same file (`osmium fileinfo -e`) in the same run for scale.
# Usage: bench/builder/compare-spread.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
shared="$(cd "$here/../../../shared" && pwd)"
bench="$build/bench/bench_spread"
[ -x "$bench" ] || { echo "build bench_spread first: cmake --build $build --target bench_spread" >&2; exit 2; }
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
printf '%-22s %12s %12s %12s %12s %10s %10s\n' input "zoom3 (ms)" "zoom6 (ms)" "cutlevel" "osmium (ms)" "z3/osm" records
for f in "$monaco" "$copy"; do
  csv=$(TAVRA_BENCH_INPUT="$f" "$bench" --benchmark_format=csv 2>/dev/null)
  z3=$(echo "$csv" | awk -F, '/BM_ZoomStage\/3/ {printf "%.1f", $3}')
  z6=$(echo "$csv" | awk -F, '/BM_ZoomStage\/6/ {printf "%.1f", $3}')
  cl=$(echo "$csv" | awk -F, '/BM_ChooseCutLevel/ {gsub(/"/, "", $8); printf "%.1f (%s)", $3, $8}')
  rec=$(echo "$csv" | awk -F, '/BM_ZoomStage\/3/ {gsub(/"/, "", $8); split($8, w, " "); printf "%s", w[1]}')
  theirs=$(ms_of osmium fileinfo -e "$f")
  ratio=$(awk -v a="$z3" -v b="$theirs" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  printf '%-22s %12s %12s %12s %12s %10s %10s\n' "$(basename "$f")" "$z3" "$z6" "$cl" "$theirs" "$ratio" "$rec"
done
