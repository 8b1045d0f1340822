#!/usr/bin/env bash
# The tile-pyramid export of monaco, zooms 14 to 17 around 7.4200 E, 43.7350 N
# (765 tiles of 256 x 256 pixels written as PNG files), by tools/tile-export on
# one thread and on all cores, beside Mapnik (a bench-only peer, Debian's
# python3-mapnik, one process) writing the same tiles from the same OSM file
# with the map view bench's style (bench/mapview/mapnik_render.py). Each side
# times the rendering and the writing of the tiles, not the loading of its
# data. One run; the ratios are printed.
# Targets: all cores at most half Mapnik's time, and under 8 ms a tile.
# Usage: bench/tools/compare-mapnik.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shared="$(cd "$root/../shared" && pwd)"
input="$shared/data/monaco.osm.pbf"
batch="$build/root/PRG/tavsplit-batch"
export_tool="$build/tools/tile-export"
lon=7.4200 lat=43.7350 zmin=14 zmax=17

[ -f "$input" ] || { echo "the shared monaco extract is missing: $input" >&2; exit 2; }
for tool in "$batch" "$export_tool"; do
  [ -x "$tool" ] || { echo "build $(basename "$tool") first: cmake --build $build --target $(basename "$tool")" >&2; exit 2; }
done
python=/usr/bin/python3
"$python" -c 'import mapnik' 2>/dev/null || { echo "python3-mapnik is missing: scripts/install-deps.sh installs it" >&2; exit 2; }
command -v ogr2ogr >/dev/null || { echo "ogr2ogr is missing: scripts/install-deps.sh installs gdal-bin" >&2; exit 2; }
command -v shapeindex >/dev/null || { echo "shapeindex is missing: scripts/install-deps.sh installs mapnik-utils" >&2; exit 2; }

# The same store the map view bench uses, built on the first run.
stores="$build/bench-stores"
store="$stores/monaco.osmtile.pbf"
if [ ! -f "$store" ]; then
  mkdir -p "$stores"
  "$batch" "$input" "$stores/monaco" "$stores/work" >/dev/null
fi

work="$build/bench-data/tile-export"
mkdir -p "$work"
cores="$(nproc)"

# "TILES SECONDS" of one tile-export run on that many threads.
ours() {
  local out
  out="$("$export_tool" "$store" "$lon" "$lat" "$zmin" "$zmax" "monaco-t$1" --out "$work" --threads "$1")"
  awk '/^tiles / { t = $2 } /^seconds / { s = $2 } END { print t, s }' <<<"$out"
}

read -r one_tiles one_s < <(ours 1)
read -r all_tiles all_s < <(ours "$cores")
read -r mk_tiles mk_s < <("$python" "$here/mapnik_tiles.py" "$input" "$work/mapnik" --style "$root/viewer/mapview/TestStyle.cpp" \
  --catalogue "$root/data/NewTreeViewZoomFinal.txt" --lon "$lon" --lat "$lat" "$zmin" "$zmax" |
  awk '/^tiles / { t = $2 } /^seconds / { s = $2 } END { print t, s }')
[ "$one_tiles" = "$mk_tiles" ] && [ "$all_tiles" = "$mk_tiles" ] ||
  { echo "the sides wrote different tile counts: ours $one_tiles and $all_tiles, mapnik $mk_tiles" >&2; exit 1; }

echo "monaco tile pyramid, zooms $zmin to $zmax around $lon E, $lat N: $mk_tiles tiles; all cores = $cores threads"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %10s %12s %12s\n' side seconds "ms a tile" "/ mapnik"
awk -v n="$mk_tiles" -v a="$one_s" -v b="$all_s" -v m="$mk_s" -v c="$cores" 'BEGIN {
  printf "%-16s %10.3f %12.2f %12.2f\n", "ours 1 thread", a, a * 1000 / n, a / m
  printf "%-16s %10.3f %12.2f %12.2f\n", "ours " c " threads", b, b * 1000 / n, b / m
  printf "%-16s %10.3f %12.2f %12.2f\n", "mapnik", m, m * 1000 / n, 1 }'
echo "targets: all cores / mapnik <= 0.50 and under 8 ms a tile; tiles in $work"
