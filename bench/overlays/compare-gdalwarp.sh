#!/usr/bin/env bash
# compare-gdalwarp.sh BUILD_DIR
# Runs our imagery pass benchmark (1920 x 1080, globe and Mercator, every tile
# loaded) and, in the same run, `gdalwarp -r near -multi` of the same tiles
# into the same view (a file in memory below /dev/shm), and prints both times
# and their ratio (ours / gdalwarp's; below 1 means we are faster).
# gdalwarp's time is the mean wall time of whole runs, process start and the
# decoding of the tiles included; ours is the pass alone, on decoded tiles.
set -euo pipefail
build="${1:?usage: compare-gdalwarp.sh BUILD_DIR}"
runs=5
command -v gdalwarp >/dev/null || { echo "gdalwarp is not on PATH (gdal-bin)" >&2; exit 2; }
work="$(mktemp -d)"
out="$(mktemp -d /dev/shm/tavra-gdalwarp.XXXXXX)"
trap 'rm -rf "$work" "$out"' EXIT

csv=$(TAVRA_BENCH_DIR="$work" "$build/bench/bench_imagery_pass" --benchmark_format=csv \
      --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null)
median() { echo "$csv" | awk -F, -v n="\"BM_ImageryPass/$1/real_time_median\"" '$1 == n {print $3}'; }

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for view in globe mercator; do
  Name="$(tr '[:lower:]' '[:upper:]' <<<"${view:0:1}")${view:1}"
  ours_all=$(median "${Name}AllCores")
  ours_one=$(median "${Name}OneThread")
  dir="$work/$view"
  srs=$(sed -n 1p "$dir/view.txt")
  read -r xmin ymin xmax ymax < <(sed -n 2p "$dir/view.txt")
  gdalbuildvrt -q -a_srs EPSG:3857 "$dir/tiles.vrt" "$dir"/gdal/*.png
  warp() {
    gdalwarp -q -overwrite -r near -multi -wo NUM_THREADS=ALL_CPUS -t_srs "$srs" -te "$xmin" "$ymin" "$xmax" "$ymax" \
      -ts 1920 1080 -of GTiff "$dir/tiles.vrt" "$out/$view.tif"
  }
  warp  # warms the page cache like the benchmark's own load
  start=$(date +%s%N)
  for _ in $(seq $runs); do warp; done
  end=$(date +%s%N)
  gdal_ms=$(awk -v a="$start" -v b="$end" -v n="$runs" 'BEGIN {printf "%.2f", (b - a) / n / 1e6}')
  echo "$view: $(sed -n 3p "$dir/view.txt")"
  printf "  ours, all cores:  %8.2f ms\n" "$ours_all"
  printf "  ours, one thread: %8.2f ms\n" "$ours_one"
  printf "  gdalwarp -multi:  %8.2f ms\n" "$gdal_ms"
  awk -v a="$ours_all" -v g="$gdal_ms" 'BEGIN {printf "  ratio all cores / gdalwarp: %.3f\n", a / g}'
done
