#!/usr/bin/env bash
# The window's start as a user waits for it: Tavra_OSM launched on the monaco
# store (offscreen), timed from the process's launch to the first complete
# paint of the store's view, which the viewer reports and then ends
# (TAVRA_QUIT_AFTER_FIRST_VIEW=1); the peak resident memory of the whole
# process from /usr/bin/time. The program root is made once in the build
# tree: the minimal start data (tools/startdata-minimal), the default style
# (tools/make-default-style), the six glyph files (tools/fontbuild) and a copy
# of the viewer in its PRG folder. A first run fills the file cache, untimed;
# then ROUNDS runs (default 5), median and all. VIEWER names another Tavra_OSM
# build to time (a build before a change), copied into the same root.
# A run that has not ended after LIMIT seconds (default 120: a store that
# failed to open never paints its view) is stopped and the script fails.
# Targets: the first paint at most 1.0 s after launch, peak memory at most 200 MB.
# Usage: bench/window/measure-start.sh [BUILD_DIR [INPUT.osm.pbf]]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# The folders, the input, its name and its store, as the map view's benches set them.
source "$here/../mapview/peer-setup.sh"
rounds="${ROUNDS:-5}"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS must be a whole number of 1 or more" >&2; exit 2; }
limit="${LIMIT:-120}"
[[ "$limit" =~ ^[1-9][0-9]*$ ]] || { echo "LIMIT must be a whole number of seconds, 1 or more" >&2; exit 2; }
viewer="${VIEWER:-$build/root/PRG/Tavra_OSM}"
require_input_and_tools "$viewer" "$batch" "$build/tools/startdata-minimal" "$build/tools/make-default-style" \
  "$build/tools/fontbuild"
build_bench_store

# The program root: made once, the viewer copied in at every run of the script.
program_root="$build/bench-data/window-root"
if [ ! -f "$program_root/StartData/Fonts/NormalFont.bin" ]; then
  rm -rf "$program_root" && mkdir -p "$program_root/PRG"
  "$build/tools/startdata-minimal" "$program_root" >/dev/null
  "$build/tools/make-default-style" "$program_root" >/dev/null
  build_glyph_files "$program_root/StartData/Fonts"
fi
program="$program_root/PRG/Tavra_OSM"
cp "$viewer" "$program.new" && mv "$program.new" "$program"

work="$build/bench-data/window-start"
mkdir -p "$work"
run() {
  local log="$work/time.log"
  local status=0
  QT_QPA_PLATFORM=offscreen TAVRA_QUIT_AFTER_FIRST_VIEW=1 timeout -k 10 "$limit" /usr/bin/time -v "$program" "$store" \
    >"$work/run.log" 2>"$log" || status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "the viewer had not painted its first view after $limit s and was stopped (see $work/run.log)" >&2
    exit 1
  fi
  [ "$status" -eq 0 ] || { echo "failed: $program $store (see $work/run.log, $log)" >&2; exit 1; }
  local ms kib
  ms="$(sed -n 's/^Tavra_OSM: first view painted \(-\{0,1\}[0-9]*\) ms after launch$/\1/p' "$work/run.log")"
  [[ "$ms" =~ ^[0-9]+$ ]] || { echo "the viewer did not report its first view (see $work/run.log)" >&2; exit 1; }
  kib="$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")"
  echo "$ms $kib"
}
load() { cut -d' ' -f1 /proc/loadavg; }

run >/dev/null  # the files into the page cache, untimed
before="$(load)" times=() peak=0
for ((i = 0; i < rounds; i++)); do
  read -r ms kib < <(run)
  times+=("$ms")
  [ "$kib" -gt "$peak" ] && peak="$kib"
done
sorted="$(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' ')"
median="$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
echo "Tavra_OSM ($viewer) on $name, offscreen, $(nproc) cores; load $before-$(load)"
echo "first complete view: median $median ms after launch (all: $sorted); peak $((peak / 1024)) MiB"
echo "targets: at most 1000 ms, peak at most 200 MB"
