#!/usr/bin/env bash
# run-fuzzers.sh BUILD_DIR [SECONDS] [INPUT.osm.pbf]
# Builds seeds from a real file, runs every fuzz target for SECONDS (default
# 600) in parallel, and lists what they found (crash-*, leak-*, timeout-*
# files in BUILD_DIR/fuzz-runs/<target>/). Keep small findings as regression
# inputs in tests/data/fuzz/.
set -euo pipefail
build="${1:?usage: run-fuzzers.sh BUILD_DIR [SECONDS] [INPUT.osm.pbf]}"
seconds="${2:-600}"
here="$(cd "$(dirname "$0")" && pwd)"
input="${3:-$here/../../../shared/data/monaco.osm.pbf}"
runs="$build/fuzz-runs"
mkdir -p "$runs"
"$build/tests/fuzz/fuzz_seeds" "$input" "$runs/seeds"
pids=()
for target in MessageWalker PrimitiveBlock PrimitiveBlockLoLa BlobFraming BlobInflate StoreTile PackedStoreIndex \
    PngImage JpegImage BmpImage ElevationTile ElevationFiles VtsFile SvgImageList SvgDocument; do
  mkdir -p "$runs/$target/corpus" "$runs/seeds/$target"
  (cd "$runs/$target" && "$build/tests/fuzz/fuzz_$target" corpus "$runs/seeds/$target" \
      "$here/../data/fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 \
      -print_final_stats=1 >log.txt 2>&1 || true) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
for target in MessageWalker PrimitiveBlock PrimitiveBlockLoLa BlobFraming BlobInflate StoreTile PackedStoreIndex \
    PngImage JpegImage BmpImage ElevationTile ElevationFiles VtsFile SvgImageList SvgDocument; do
  echo "== $target: $(grep -E '^stat::number_of_executed_units' "$runs/$target/log.txt" || echo 'no stats')"
  ls "$runs/$target" | grep -E '^(crash|leak|timeout|oom)-' || echo "   nothing found"
done
