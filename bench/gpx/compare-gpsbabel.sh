#!/usr/bin/env bash
# compare-gpsbabel.sh BUILD_DIR [INPUT.gpx]
# Reads one GPX file with our reader, with gpsbabel (`-i gpx -f F -o unicsv
# -F /dev/null`) and with gpxpy, in the same run, and prints the times and the
# ratios (ours / theirs; below 1 means we are faster). Without INPUT a track of
# 1,000,000 points is made first (make-track.py, about 130 MB, in a scratch
# folder). Every tool is timed as whole runs of a fresh process, start-up,
# reading, building its points and freeing them included (mean of 3 runs; gpxpy
# once); ours is also shown as the benchmark's steady state (its heap warm).
set -euo pipefail
build="${1:?usage: compare-gpsbabel.sh BUILD_DIR [INPUT.gpx]}"
here="$(cd "$(dirname "$0")" && pwd)"
runs=3
command -v gpsbabel >/dev/null || { echo "gpsbabel is not on PATH (scripts/install-deps.sh)" >&2; exit 2; }
/usr/bin/python3 -c 'import gpxpy' || { echo "gpxpy is missing (python3-gpxpy)" >&2; exit 2; }
scratch=""
if [ $# -ge 2 ]; then
  input="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
else
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  input="$scratch/track-1m.gpx"
  /usr/bin/python3 "$here/make-track.py" "$input" 1000000
fi
bench="$build/bench/bench_gpx_read"

# Mean wall milliseconds of $runs runs of a command.
mean_ms() {
  "$@" >/dev/null 2>&1  # warm the page cache
  local start end
  start=$(date +%s%N)
  for _ in $(seq $runs); do "$@" >/dev/null 2>&1; done
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" -v n="$runs" 'BEGIN {printf "%.0f", (b - a) / n / 1e6}'
}

export TAVRA_BENCH_INPUT="$input"
ours=$(mean_ms "$bench" --benchmark_filter=BM_ReadGpx)
steady=$("$bench" --benchmark_filter=BM_LoadGpxOverlay --benchmark_format=csv 2>/dev/null |
         awk -F, '/BM_LoadGpxOverlay/ {printf "%.0f", $3}')
babel=$(mean_ms gpsbabel -i gpx -f "$input" -o unicsv -F /dev/null)
start=$(date +%s%N)
/usr/bin/python3 -c 'import gpxpy, sys; gpxpy.parse(open(sys.argv[1], encoding="utf-8"))' "$input"
end=$(date +%s%N)
gpxpy_ms=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.0f", (b - a) / 1e6}')

echo "input: $input ($(stat -c %s "$input") bytes; load $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores)"
printf "ours, whole runs:                 %8s ms\n" "$ours"
printf "ours, steady state (read + lines): %6s ms\n" "$steady"
printf "gpsbabel -o unicsv:               %8s ms\n" "$babel"
printf "gpxpy.parse:                      %8s ms\n" "$gpxpy_ms"
awk -v o="$ours" -v b="$babel" -v p="$gpxpy_ms" -v s="$steady" 'BEGIN {
  printf "ratio ours / gpsbabel: %.2f (steady state %.2f)\n", o / b, s / b
  printf "ratio ours / gpxpy:    %.3f\n", o / p }'
