#!/usr/bin/env bash
# Median paint time of the map control (tools/tavra-render --repeat 20) on the
# monaco store beside Mapnik (a bench-only peer, Debian's python3-mapnik)
# rendering the same Mercator view 20 times from the same OSM file (converted
# once by ogr2ogr to shapefiles; see mapnik_render.py). 1920 x 1080 pixels at
# 7.4200 E, 43.7350 N, zooms 14, 16 and 18 (ZOOMS="15 17" chooses others); ours
# on one thread and on all cores.
# Loading is left out on both sides. Targets: one thread at most half Mapnik's
# time, all cores at most a fifth.
# Then the label cost on both sides: the paint with labels minus the paint
# without (ours: the label pass with glyph files from tools/fontbuild; Mapnik:
# text symbolizers for names and places, shield symbolizers for ref, DejaVu
# Sans with halos). Target: ours at most half Mapnik's at each zoom.
# Another OSM file (the 4 x 4 copy of monaco, say) may replace monaco: the
# same view is drawn from its own store and shapefiles.
# Usage: bench/mapview/compare-mapnik.sh [BUILD_DIR [INPUT.osm.pbf]]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/peer-setup.sh"
render="$build/tools/tavra-render"
lon=7.4200 lat=43.7350 width=1920 height=1080 repeat=20
read -ra zooms <<< "${ZOOMS:-14 16 18}"
for zoom in "${zooms[@]}"; do
  [[ "$zoom" =~ ^[0-9]+$ ]] && [ "$zoom" -le 20 ] || { echo "ZOOMS holds zooms from 0 to 20 only, not '$zoom'" >&2; exit 2; }
done
[ "${#zooms[@]}" -gt 0 ] || { echo "ZOOMS names no zoom" >&2; exit 2; }

require_input_and_tools "$batch" "$render"
build_bench_store

# Mapnik's shapefiles are made once per input.
work="$mapnik_work"
mkdir -p "$work"
cores="$(nproc)"

# Prints the median paint time in ms of one tavra-render run; further
# arguments go to tavra-render (and name the picture).
ours() {
  local zoom="$1" threads="$2" out; shift 2
  local tag="${1:+-labels}"
  out="$("$render" "$store" "$lon" "$lat" "$zoom" mercator "$width" "$height" \
         "$work/tavra-z$zoom-t$threads$tag.png" --threads "$threads" --repeat "$repeat" "$@")"
  sed -n 's/^median paint time: \([0-9.]*\) ms.*/\1/p' <<<"$out"
}

require_mapnik

# Mapnik's median render time per zoom ("ZOOM MS" lines); arguments go to mapnik_render.py.
mapnik_times() {
  "$python" "$here/mapnik_render.py" "$input" "$work" --style "$root/viewer/mapview/TestStyle.cpp" \
    --catalogue "$root/data/NewTreeViewZoomFinal.txt" --lon "$lon" --lat "$lat" --size "$width" "$height" \
    --repeat "$repeat" "$@" "${zooms[@]}"
}

declare -A peer peer_labels
while read -r zoom ms; do peer[$zoom]="$ms"; done < <(mapnik_times)

echo "median of $repeat paints, ${width} x ${height}, $name at $lon E, $lat N; all cores = $cores threads"
printf '%-5s %12s %14s %12s %10s %12s\n' zoom "ours 1 t ms" "ours $cores t ms" "mapnik ms" "1 t / mk" "$cores t / mk"
for zoom in "${zooms[@]}"; do
  one="$(ours "$zoom" 1)"
  all="$(ours "$zoom" "$cores")"
  mk="${peer[$zoom]:-}"
  [ -n "$one" ] && [ -n "$all" ] && [ -n "$mk" ] || { echo "no time for zoom $zoom" >&2; exit 1; }
  awk -v z="$zoom" -v a="$one" -v b="$all" -v m="$mk" 'BEGIN {
    printf "%-5s %12.1f %14.1f %12.1f %10.2f %12.2f\n", z, a, b, m, a / m, b / m }'
done
echo "targets: 1 thread / mapnik <= 0.50, all cores / mapnik <= 0.20; pictures in $work"

# The label cost on both sides.
fonts="$work/glyphs"
build_glyph_files "$fonts"
while read -r zoom ms; do peer_labels[$zoom]="$ms"; done < <(mapnik_times --labels)
echo
echo "label cost = paint with labels - paint without (ms, median of $repeat)"
printf '%-5s %12s %14s %12s %10s %12s\n' zoom "ours 1 t" "ours $cores t" "mapnik" "1 t / mk" "$cores t / mk"
for zoom in "${zooms[@]}"; do
  one_plain="$(ours "$zoom" 1)" one_text="$(ours "$zoom" 1 --fonts "$fonts")"
  all_plain="$(ours "$zoom" "$cores")" all_text="$(ours "$zoom" "$cores" --fonts "$fonts")"
  awk -v z="$zoom" -v a="$one_plain" -v b="$one_text" -v c="$all_plain" -v d="$all_text" \
      -v m="${peer[$zoom]}" -v n="${peer_labels[$zoom]}" 'BEGIN {
    mk = n - m; one = b - a; all = d - c
    printf "%-5s %12.1f %14.1f %12.1f %10.2f %12.2f\n", z, one, all, mk, one / mk, all / mk }'
done
echo "target: our label cost / mapnik's <= 0.50; labels we place are counted by bench_mapview (counter labels)"
