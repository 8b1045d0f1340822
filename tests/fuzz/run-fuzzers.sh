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
# Every target the build made (fuzz_<Target>), so that none is left out.
targets=()
for program in "$build"/tests/fuzz/fuzz_*; do
  name="${program##*/fuzz_}"
  [[ -x "$program" && "$name" != seeds ]] && targets+=("$name")
done
(( ${#targets[@]} > 0 )) || { echo "run-fuzzers.sh: no fuzz_* programs in $build/tests/fuzz" >&2; exit 1; }
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$runs/$target/corpus" "$runs/seeds/$target"
  (cd "$runs/$target" && "$build/tests/fuzz/fuzz_$target" corpus "$runs/seeds/$target" \
      "$here/../data/fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 \
      -print_final_stats=1 >log.txt 2>&1 || true) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
for target in "${targets[@]}"; do
  echo "== $target: $(grep -E '^stat::number_of_executed_units' "$runs/$target/log.txt" || echo 'no stats')"
  ls "$runs/$target" | grep -E '^(crash|leak|timeout|oom)-' || echo "   nothing found"
done
