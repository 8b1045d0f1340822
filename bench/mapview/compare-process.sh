#!/usr/bin/env bash
# The whole view as a user waits for it, process against process: one
# tools/tavra-render run (the store opened, the default style and the glyph
# files loaded, the view's tiles decoded, map and labels painted, the PNG
# written) beside one Mapnik process (bench/mapview/mapnik_view.py: Python
# started, Mapnik's style file with labels loaded, the shapefiles read through
# their shapeindex index, map and labels drawn, a full-colour PNG written).
# 1920 x 1080 pixels at 7.4200 E, 43.7350 N, Mercator, zooms 14 to 18 (ZOOMS
# chooses others); ours on all cores (THREADS=N for N threads), Mapnik on the
# one thread it draws a map with. Our style is the default style
# (tools/make-default-style), Mapnik's the map view bench's test style with
# names, places and road shields (mapnik_render.py --labels); the glyph files
# come from tools/fontbuild. Set-up (stores, style, glyph files, shapefiles
# and their index, a first run of each side to fill the file cache) is not
# timed; a peer that did not set up stops the script.
# Times are the medians of ROUNDS rounds (default 3), the two sides
# interleaved in each round; memory is the largest peak resident set of the
# rounds; "load" the 1-minute load average before and after the rounds of a
# zoom. Targets: ours at most half Mapnik's time, peak memory at most Mapnik's.
# RENDER names another tavra-render program to time (a build before a change).
# Usage: bench/mapview/compare-process.sh [BUILD_DIR [INPUT.osm.pbf]]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/peer-setup.sh"
render="${RENDER:-$build/tools/tavra-render}"
fontbuild="$build/tools/fontbuild"
make_style="$build/tools/make-default-style"
lon=7.4200 lat=43.7350 width=1920 height=1080
rounds="${ROUNDS:-3}"
threads="${THREADS:-0}"
read -ra zooms <<< "${ZOOMS:-14 15 16 17 18}"
[ "${#zooms[@]}" -gt 0 ] || { echo "ZOOMS names no zoom" >&2; exit 2; }
for zoom in "${zooms[@]}"; do
  [[ "$zoom" =~ ^[0-9]+$ ]] && [ "$zoom" -ge 3 ] && [ "$zoom" -le 20 ] ||
    { echo "ZOOMS holds zooms from 3 to 20 only, not '$zoom'" >&2; exit 2; }
done
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS must be a whole number of 1 or more" >&2; exit 2; }
[[ "$threads" =~ ^[0-9]+$ ]] || { echo "THREADS must be a whole number (0: all cores)" >&2; exit 2; }

require_input_and_tools "$batch" "$render" "$fontbuild" "$make_style"
require_mapnik
fonts_dir=/usr/share/fonts/truetype/dejavu
[ -f "$fonts_dir/DejaVuSans.ttf" ] || { echo "DejaVu Sans is missing: scripts/install-deps.sh installs fonts-dejavu-core" >&2; exit 2; }

# The same store as the paint bench's (compare-mapnik.sh).
build_bench_store

# Mapnik's shapefiles, index and styles, and our glyph files, shared with compare-mapnik.sh.
mkdir -p "$mapnik_work"
glyphs="$build/bench-data/mapnik/glyphs"
build_glyph_files "$glyphs"
style_root="$build/bench-data/default-style"
style="$style_root/StartData/Config/Default.cfg"
if [ ! -d "$style" ] || [ "$make_style" -nt "$style" ]; then
  rm -rf "$style_root" && mkdir -p "$style_root"
  "$make_style" "$style_root" >/dev/null
fi
"$python" "$here/mapnik_render.py" "$input" "$mapnik_work" --style "$root/viewer/mapview/TestStyle.cpp" \
  --catalogue "$root/data/NewTreeViewZoomFinal.txt" --lon "$lon" --lat "$lat" --size "$width" "$height" \
  --repeat 1 --labels "${zooms[@]}" >/dev/null
for zoom in "${zooms[@]}"; do
  [ -f "$mapnik_work/mapnik-z$zoom-labels.xml" ] || { echo "Mapnik's style for zoom $zoom was not written" >&2; exit 1; }
done

work="$build/bench-data/process-$name"
mkdir -p "$work"
# measure CMD...: prints "seconds kib".
source "$here/../measure.sh"
ours() {
  measure "$render" "$store" "$lon" "$lat" "$1" mercator "$width" "$height" "$work/tavra-z$1.png" \
    --style "$style" --fonts "$glyphs" --threads "$threads"
}
theirs() {
  measure "$python" "$here/mapnik_view.py" "$mapnik_work/mapnik-z$1-labels.xml" "$lon" "$lat" "$1" "$width" "$height" \
    "$work/mapnik-z$1.png" --fonts "$fonts_dir"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
load() { cut -d' ' -f1 /proc/loadavg; }

echo "whole processes, ${width} x ${height}, $name at $lon E, $lat N; ours ($render) on ${threads/#0/all} threads" \
  "($(nproc) cores); medians of $rounds interleaved rounds"
printf '%-5s %9s %10s %7s %9s %11s %7s  %s\n' zoom "ours s" "mapnik s" ratio "ours MiB" "mapnik MiB" "mem" "load"
for zoom in "${zooms[@]}"; do
  ours "$zoom" >/dev/null && theirs "$zoom" >/dev/null  # the files into the page cache, untimed
  before="$(load)" ot=() tt=() om=0 tm=0
  for ((round = 0; round < rounds; round++)); do
    read -r t m < <(ours "$zoom")
    ot+=("$t") && [ "$m" -gt "$om" ] && om="$m"
    read -r t m < <(theirs "$zoom")
    tt+=("$t") && [ "$m" -gt "$tm" ] && tm="$m"
  done
  awk -v z="$zoom" -v a="$(median "${ot[@]}")" -v b="$(median "${tt[@]}")" -v c="$om" -v d="$tm" \
      -v l="$before-$(load)" 'BEGIN {
    printf "%-5s %9.2f %10.2f %7.2f %9.1f %11.1f %7.2f  %s\n", z, a, b, a / b, c / 1024, d / 1024, c / d, l }'
done
echo "targets: time ratio <= 0.50, memory ratio <= 1.00; pictures in $work"
