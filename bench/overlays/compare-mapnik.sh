#!/usr/bin/env bash
# Median paint time of the shapefile overlay of the map control
# (tools/tavra-render with no OSM layer, --shp, --repeat 20) beside Mapnik (a
# bench-only peer, Debian's python3-mapnik) stroking the same lines in the same
# Mercator view 20 times. The lines are monaco's ways, converted once by
# ogr2ogr from the shared extract: in degrees for ours (imported into cells
# before timing), in EPSG:3857 for Mapnik, so it reprojects nothing, with
# the index shapeindex builds. Ours is timed twice: with the cells in memory
# (the paint of a view the user moves over) and reading every cell in view
# again at each paint (--reload-shp, as Mapnik reads its shapefile at each
# render); on one thread and on all cores.
# 1920 x 1080 pixels at 7.4200 E, 43.7350 N, zooms 12, 14 and 16.
# Target: ours (cells read again, all cores) at most half Mapnik's time.
# Usage: bench/overlays/compare-mapnik.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shared="$(cd "$root/../shared" && pwd)"
input="$shared/data/monaco.osm.pbf"
render="$build/tools/tavra-render"
lon=7.4200 lat=43.7350 width=1920 height=1080 repeat=20
zooms=(12 14 16)

[ -f "$input" ] || { echo "the shared monaco extract is missing: $input" >&2; exit 2; }
[ -x "$render" ] || { echo "build tavra-render first: cmake --build $build --target tavra-render" >&2; exit 2; }
python=/usr/bin/python3
"$python" -c 'import mapnik' 2>/dev/null || { echo "python3-mapnik is missing: scripts/install-deps.sh installs it" >&2; exit 2; }
command -v ogr2ogr >/dev/null || { echo "ogr2ogr is missing: scripts/install-deps.sh installs gdal-bin" >&2; exit 2; }
command -v shapeindex >/dev/null || { echo "shapeindex is missing: scripts/install-deps.sh installs mapnik-utils" >&2; exit 2; }

work="$build/bench-data/overlays"
mkdir -p "$work"
degrees="$work/monaco-lines.shp"
metres="$work/monaco-lines-3857.shp"
[ -f "$degrees" ] || ogr2ogr -f "ESRI Shapefile" "$degrees" "$input" lines 2>/dev/null
[ -f "$metres" ] || ogr2ogr -f "ESRI Shapefile" -t_srs EPSG:3857 "$metres" "$input" lines 2>/dev/null
# Mapnik reads its shapefile through the quadtree index its users build with
# shapeindex (which exits with 0 also when it indexed nothing: the index is checked).
index="${metres%.shp}.index"
if [ ! -s "$index" ]; then
  shapeindex --shape_files "$metres" >"$work/shapeindex.log" 2>&1 || true
  [ -s "$index" ] || { echo "shapeindex did not index $metres (see $work/shapeindex.log)" >&2; exit 1; }
fi
cores="$(nproc)"

# The median paint time in ms of one tavra-render run; further arguments go to tavra-render.
ours() {
  local zoom="$1" threads="$2" out; shift 2
  out="$("$render" none "$lon" "$lat" "$zoom" mercator "$width" "$height" "$work/tavra-z$zoom-t$threads.png" \
         --shp "$degrees" --threads "$threads" --repeat "$repeat" "$@")"
  sed -n 's/^median paint time: \([0-9.]*\) ms.*/\1/p' <<<"$out"
}

declare -A peer
while read -r zoom ms; do peer[$zoom]="$ms"; done < <("$python" "$here/mapnik_shp.py" "$metres" --lon "$lon" \
  --lat "$lat" --size "$width" "$height" --repeat "$repeat" --picture "$work/mapnik" "${zooms[@]}")

echo "median of $repeat paints, ${width} x ${height}, monaco's ways at $lon E, $lat N; all cores = $cores threads;"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-5s %14s %14s %16s %16s %10s %12s\n' zoom "in mem 1 t" "in mem $cores t" "read again 1 t" \
  "read again $cores t" "mapnik" "again/mk"
for zoom in "${zooms[@]}"; do
  mem1="$(ours "$zoom" 1)"
  memn="$(ours "$zoom" "$cores")"
  re1="$(ours "$zoom" 1 --reload-shp)"
  ren="$(ours "$zoom" "$cores" --reload-shp)"
  mk="${peer[$zoom]:-}"
  [ -n "$mem1" ] && [ -n "$memn" ] && [ -n "$re1" ] && [ -n "$ren" ] && [ -n "$mk" ] ||
    { echo "no time for zoom $zoom" >&2; exit 1; }
  awk -v z="$zoom" -v a="$mem1" -v b="$memn" -v c="$re1" -v d="$ren" -v m="$mk" 'BEGIN {
    printf "%-5s %14.2f %14.2f %16.2f %16.2f %10.2f %12.2f\n", z, a, b, c, d, m, d / m }'
done
echo "target: read again on all cores / mapnik <= 0.50; pictures in $work"
