#!/usr/bin/env bash
# compare-osmium.sh BUILD_DIR [INPUT.osm.pbf]
# Runs our decode benchmark and `osmium fileinfo -e` on the same file in the
# same run and prints both times and their ratio (ours / osmium's; below 1
# means we are faster). osmium's time is the mean wall time of whole runs,
# process start included.
set -euo pipefail
build="${1:?usage: compare-osmium.sh BUILD_DIR [INPUT.osm.pbf]}"
here="$(cd "$(dirname "$0")" && pwd)"
input="${2:-$here/../../../shared/data/monaco.osm.pbf}"
input="$(cd "$(dirname "$input")" && pwd)/$(basename "$input")"
runs=10
command -v osmium >/dev/null || { echo "osmium is not on PATH" >&2; exit 2; }

csv=$(TAVRA_BENCH_INPUT="$input" "$build/bench/bench_pbf_decode" --benchmark_format=csv \
      --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null)
ours_one=$(echo "$csv" | awk -F, '/BM_DecodeOneThread\/real_time_median/ {print $3}')
ours_all=$(echo "$csv" | awk -F, '/BM_DecodeAllCores\/real_time_median/ {print $3}')

osmium fileinfo -e "$input" >/dev/null  # warm the page cache like the benchmark does
start=$(date +%s%N)
for _ in $(seq $runs); do osmium fileinfo -e "$input" >/dev/null; done
end=$(date +%s%N)
osmium_ms=$(awk -v a="$start" -v b="$end" -v n="$runs" 'BEGIN {printf "%.2f", (b - a) / n / 1e6}')

echo "input: $input ($(stat -c %s "$input") bytes, $(nproc) cores)"
printf "ours, one thread:   %8.2f ms\n" "$ours_one"
printf "ours, all cores:    %8.2f ms\n" "$ours_all"
printf "osmium fileinfo -e: %8.2f ms\n" "$osmium_ms"
awk -v a="$ours_all" -v o="$osmium_ms" 'BEGIN {printf "ratio all cores / osmium: %.2f\n", a / o}'
awk -v a="$ours_one" -v o="$osmium_ms" 'BEGIN {printf "ratio one thread / osmium: %.2f\n", a / o}'
