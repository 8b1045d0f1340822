#!/usr/bin/env bash
# Wall time, peak memory and completeness of an extraction by the extractor
# (tools/tavjoin-batch over a store built beforehand, untimed, by
# tools/tavsplit-batch; multipolygons, boundaries and line relations rebuilt)
# beside osmium extract -s complete_ways (the ratios) and -s smart over the
# source file, for two zones: a box, the middle of the data's extent (a tenth
# of it left off on every side), and a concave polygon drawn in that box; on
# Monaco and its replicated copies, one after the other on this machine.
# Completeness (tools/extract-compare --completeness-only): the featured ways
# (the store carries them with a feature) that osmium keeps for the zone and
# that our file lacks, against either strategy; every relation smart keeps
# that our file lacks (the whole set difference); of those, the ones with a
# member in our file; and the ones smart keeps with a featured member (a
# featured way or a tagged node of the store) in the zone that ours lacks.
# Times are the medians of ROUNDS rounds (default 3), ours and osmium's
# complete_ways interleaved in each round; memory the largest peak; "load"
# the machine's load average (1 minute) before the first and after the last
# round of a row.
# Usage: bench/extractor/compare-extract.sh [BUILD_DIR] [COPIES...]
#   COPIES: replication factors of the copies (default none; "4" adds 4 x 4);
#   a factor ending in "d" takes that copy with dense ids, renumbered by
#   osmium renumber ("1d" is Monaco renumbered, "4d" the 4 x 4 copy).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
shift || true
factors=("$@")
shared="$(cd "$here/../../../shared" && pwd)"
split="$build/root/PRG/tavsplit-batch"
join="$build/root/PRG/tavjoin-batch"
pbfinfo="$build/tools/pbfinfo"
compare="$here/../../tools/extract-compare/extract-compare"
for tool in "$split" "$join" "$pbfinfo"; do
  [ -x "$tool" ] || { echo "build $(basename "$tool") first: cmake --build $build --target $(basename "$tool")" >&2; exit 2; }
done
command -v osmium >/dev/null || { echo "osmium is missing: scripts/install-deps.sh installs it" >&2; exit 2; }
/usr/bin/python3 -c 'import osmium' 2>/dev/null ||
  { echo "python3-pyosmium is missing: scripts/install-deps.sh installs it" >&2; exit 2; }

work="$build/bench-data/extract"
mkdir -p "$work"
rounds="${ROUNDS:-3}"
inputs=("$shared/data/monaco.osm.pbf")
for f in "${factors[@]}"; do
  n="${f%d}"
  copy="$build/bench-data/monaco-${n}x${n}.osm.pbf"
  [ "$n" = 1 ] && copy="$shared/data/monaco.osm.pbf"
  [ -f "$copy" ] || "$shared/tools/replicate-osm" "$shared/data/monaco.osm.pbf" "$copy" "$n" "$n" >/dev/null
  if [ "$f" != "$n" ]; then
    dense="$build/bench-data/monaco-${n}x${n}-dense.osm.pbf"
    [ -f "$dense" ] || osmium renumber -O -o "$dense" "$copy" >/dev/null
    copy="$dense"
  fi
  inputs+=("$copy")
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
load() { cut -d' ' -f1 /proc/loadavg; }

# measure CMD...: prints "seconds kib".
source "$here/../measure.sh"

# The middle of the data's extent as W,S,E,N in degrees.
middle_box() {
  osmium fileinfo -e -j "$1" | python3 -c '
import json, sys
w, s, e, n = json.load(sys.stdin)["data"]["bbox"]
dx, dy = (e - w) / 10, (n - s) / 10
print(f"{w + dx:.7f},{s + dy:.7f},{e - dx:.7f},{n - dy:.7f}")'
}

# A concave zone drawn in the box W,S,E,N: its notch takes ways in and out.
zone_poly() {
  python3 - "$1" <<'PY'
import sys
w, s, e, n = (float(v) for v in sys.argv[1].split(","))
corners = [(0, 0.2), (1, 0), (0.8, 1), (0.4, 0.6), (0.2, 0.88), (0, 0.2)]
print("zone\n1")
for fx, fy in corners:
    print(f"   {w + fx * (e - w):.7f} {s + fy * (n - s):.7f}")
print("END\nEND")
PY
}

# Completeness of OUT against REFERENCE:
# "missing-featured-ways absent-relations A/M F/O", A every relation of the
# reference that OUT lacks, M those of them with a member in OUT, F the absent
# relations with a featured member in the zone, O those of them (areas) whose
# ways, as the source holds them, leave a ring open.
completeness() {
  local zone_args=("${@:3}")
  /usr/bin/python3 "$compare" --source "$input" --output "$1" --reference "$2" --featured "$work/featured.txt" \
    --featured-nodes "$work/featured-nodes.txt" "${zone_args[@]}" --completeness-only >"$work/compare.log" 2>&1 || true
  awk '/^featured ways in the reference/ { sub(/.*missing: /, ""); sub(/;.*/, ""); m = $0 }
       /^relations in the reference: / { sub(/.*absent: /, ""); sub(/ .*/, ""); a = $0 }
       /^relations in the reference with a member here/ { sub(/.*absent: /, ""); sub(/ .*/, ""); r = a "/" $0 }
       /^relations in the reference with a featured member/ {
         o = $0; sub(/.*ring open: /, "", o); sub(/,.*/, "", o); sub(/.*absent: /, ""); sub(/;.*/, ""); f = $0 "/" o }
       END { if (m == "" || a == "" || r == "" || f == "") print "? ? ?"; else print m, r, f }' "$work/compare.log"
}

printf '%-18s %-5s %9s %9s %9s %11s %11s %7s %7s %12s %12s %11s %9s %11s\n' input zone "tavjoin s" "c_ways s" "smart s" \
  "tavjoin MiB" "c_ways MiB" "time %" "mem %" "miss c_ways" "miss smart" "rel all/mem" "feat/open" "load"
for input in "${inputs[@]}"; do
  name="$(basename "$input" .osm.pbf)"
  widths=()
  [ "$name" = monaco ] || widths=(env TAVSPLIT_BUCKET_WIDTH=160000000)
  store="$work/$name.osmtile.pbf"
  # A store older than the builder is built again.
  if [ ! -f "$store" ] || [ "$split" -nt "$store" ]; then
    rm -rf "$work/split-work"
    "${widths[@]}" "$split" "$input" "$work/$name" "$work/split-work" >"$work/split.log" 2>&1 ||
      { echo "the store of $name could not be built (see $work/split.log)" >&2; exit 1; }
    rm -rf "$work/split-work"
  fi
  "$pbfinfo" --way-ids --featured "$store" >"$work/featured.txt"
  "$pbfinfo" --node-ids "$store" >"$work/featured-nodes.txt"
  box="$(middle_box "$input")"
  zone_poly "$box" >"$work/zone.poly"
  for zone in box polygon; do
    if [ "$zone" = box ]; then
      ours=(--bbox "$box") theirs=(-b "$box") check=(--bbox "$box")
    else
      ours=(--polygon "$work/zone.poly") theirs=(-p "$work/zone.poly") check=(--polygon "$work/zone.poly")
    fi
    rm -rf "$work/root" "$work/out" && mkdir -p "$work/root" "$work/out"
    # Every feature of the rules file, as the extraction tests take them.
    cp "$here/../../data/NewTreeViewZoomFinal.txt" "$work/root/"
    out="$work/out/$name-tavjoin"
    load_before="$(load)"
    ours_s=() cw_s=() tm=0 om=0
    for ((round = 0; round < rounds; round++)); do
      read -r t m < <(measure "$join" --root "$work/root" --store "$store" "${ours[@]}" "$out")
      ours_s+=("$t") && [ "$m" -gt "$tm" ] && tm="$m"
      read -r t m < <(measure osmium extract "${theirs[@]}" -s complete_ways -O -o "$work/out/cw.osm.pbf" "$input")
      cw_s+=("$t") && [ "$m" -gt "$om" ] && om="$m"
    done
    ts="$(median "${ours_s[@]}")" os="$(median "${cw_s[@]}")"
    read -r ss _ < <(measure osmium extract "${theirs[@]}" -s smart -O -o "$work/out/smart.osm.pbf" "$input")
    loads="$load_before-$(load)"
    read -r cw_missing _ _ < <(completeness "$out.osm.pbf" "$work/out/cw.osm.pbf" "${check[@]}")
    read -r smart_missing rel_missing rel_featured < <(
      completeness "$out.osm.pbf" "$work/out/smart.osm.pbf" "${check[@]}")
    awk -v n="$name" -v z="$zone" -v ts="$ts" -v tm="$tm" -v os="$os" -v ss="$ss" -v om="$om" \
        -v cm="$cw_missing" -v sm="$smart_missing" -v rm="$rel_missing" -v rf="$rel_featured" -v ld="$loads" 'BEGIN {
      printf "%-18s %-5s %9.2f %9.2f %9.2f %11.1f %11.1f %6.0f%% %6.0f%% %12s %12s %11s %9s %11s\n", n, z, ts, os, ss,
        tm / 1024, om / 1024, 100 * ts / os, 100 * tm / om, cm, sm, rm, rf, ld }'
  done
done
rm -rf "$work/root" "$work/out"
