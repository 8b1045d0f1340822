#!/usr/bin/env bash
# Wall time and peak memory of the whole builder (tools/tavsplit-batch) and of
# tilemaker (a bench-only peer, Debian package "tilemaker", with its shipped
# OpenMapTiles example profile less the layers read from shapefiles) on
# Monaco and its replicated copies, one after the other on this machine.
# Times are the medians of ROUNDS rounds (default 3), ours and tilemaker
# interleaved in each round; memory the largest peak; "load" the machine's
# load average (1 minute) before the first and after the last round of a row.
# Usage: bench/builder/compare-tilemaker.sh [BUILD_DIR] [COPIES...]
#   COPIES: replication factors of the copies (default "4 8": the 4 x 4 and the
#   8 x 8 copy; the 8 x 8 takes a few minutes for tilemaker).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
shift || true
factors=("$@")
[ "${#factors[@]}" -gt 0 ] || factors=(4 8)
shared="$(cd "$here/../../../shared" && pwd)"
batch="$build/root/PRG/tavsplit-batch"
[ -x "$batch" ] || { echo "build tavsplit-batch first: cmake --build $build --target tavsplit-batch" >&2; exit 2; }
command -v tilemaker >/dev/null || { echo "tilemaker is missing: scripts/install-deps.sh installs it" >&2; exit 2; }
examples=/usr/share/doc/tilemaker/examples
[ -f "$examples/config-openmaptiles.json" ] || { echo "no tilemaker example profile in $examples" >&2; exit 2; }

work="$build/bench-data"
mkdir -p "$work"
# The example profile without its shapefile-backed layers.
python3 - "$examples/config-openmaptiles.json" "$work/tilemaker-config.json" <<'PY'
import json, sys
config = json.load(open(sys.argv[1]))
config["layers"] = {name: layer for name, layer in config["layers"].items() if "source" not in layer}
json.dump(config, open(sys.argv[2], "w"), indent=1)
PY
process="$examples/process-openmaptiles.lua"

inputs=("$shared/data/monaco.osm.pbf")
for f in "${factors[@]}"; do
  copy="$work/monaco-${f}x${f}.osm.pbf"
  [ -f "$copy" ] || "$shared/tools/replicate-osm" "$shared/data/monaco.osm.pbf" "$copy" "$f" "$f" >/dev/null
  inputs+=("$copy")
done

# measure CMD...: prints "seconds kib".
source "$here/../measure.sh"
rounds="${ROUNDS:-3}"
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
load() { cut -d' ' -f1 /proc/loadavg; }

printf '%-24s %12s %12s %14s %14s %8s %8s %11s\n' input "tavsplit s" "tilemaker s" "tavsplit MiB" "tilemaker MiB" \
  "time %" "mem %" "load"
for input in "${inputs[@]}"; do
  name="$(basename "$input" .osm.pbf)"
  load_before="$(load)"
  ours_s=() theirs_s=() tm=0 km=0
  for ((round = 0; round < rounds; round++)); do
    rm -rf "$work/out" "$work/tavsplit-work" && mkdir -p "$work/out"
    read -r t m < <(measure "$batch" "$input" "$work/out/$name" "$work/tavsplit-work")
    ours_s+=("$t") && [ "$m" -gt "$tm" ] && tm="$m"
    read -r t m < <(measure tilemaker --input "$input" --output "$work/out/$name.mbtiles" \
                     --config "$work/tilemaker-config.json" --process "$process")
    theirs_s+=("$t") && [ "$m" -gt "$km" ] && km="$m"
  done
  ts="$(median "${ours_s[@]}")" ks="$(median "${theirs_s[@]}")"
  awk -v n="$name" -v ts="$ts" -v tm="$tm" -v ks="$ks" -v km="$km" -v ld="$load_before-$(load)" 'BEGIN {
    printf "%-24s %12.2f %12.2f %14.1f %14.1f %7.0f%% %7.0f%% %11s\n", n, ts, ks, tm / 1024, km / 1024, 100 * ts / ks,
      100 * tm / km, ld }'
done
rm -rf "$work/out" "$work/tavsplit-work"
