#!/usr/bin/env bash
# Wall time and peak memory of the whole builder (tools/tavsplit-batch) and of
# tilemaker (a bench-only peer, Debian package "tilemaker", with its shipped
# OpenMapTiles example profile less the layers read from shapefiles) on
# Monaco and its replicated copies, one after the other on this machine.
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

printf '%-24s %12s %12s %14s %14s %8s %8s\n' input "tavsplit s" "tilemaker s" "tavsplit MiB" "tilemaker MiB" "time %" "mem %"
for input in "${inputs[@]}"; do
  name="$(basename "$input" .osm.pbf)"
  rm -rf "$work/out" "$work/tavsplit-work" && mkdir -p "$work/out"
  read -r ts tm < <(measure "$batch" "$input" "$work/out/$name" "$work/tavsplit-work")
  read -r ks km < <(measure tilemaker --input "$input" --output "$work/out/$name.mbtiles" \
                     --config "$work/tilemaker-config.json" --process "$process")
  awk -v n="$name" -v ts="$ts" -v tm="$tm" -v ks="$ks" -v km="$km" 'BEGIN {
    printf "%-24s %12.2f %12.2f %14.1f %14.1f %7.0f%% %7.0f%%\n", n, ts, ks, tm / 1024, km / 1024, 100 * ts / ks, 100 * tm / km }'
done
rm -rf "$work/out" "$work/tavsplit-work"
