#!/usr/bin/env bash
# The main job on a built tree: BUILD_DIR INPUT.osm.pbf
# Makes the start data the viewer needs below the program root (the glyph
# files, built from installed fonts, and the least start data where the full
# set is absent), then runs the builder on the input.
set -euo pipefail
build="$1"; input="$2"
root="$build/root"
if [ -x "$build/tools/fontbuild" ]; then
  echo "Glyph files into $root/StartData/Fonts"
  start=$(date +%s)
  "$build/tools/fontbuild" "$root/StartData/Fonts"
  echo "Glyph files built in $(( $(date +%s) - start )) s"
fi
if [ -x "$build/tools/startdata-minimal" ]; then
  # Where the full start data is absent, the least the viewer needs to start;
  # files already present are left alone.
  mkdir -p "$root"
  "$build/tools/startdata-minimal" "$root"
fi
if [ -x "$root/PRG/tavsplit-batch" ]; then
  out="$build/out/$(basename "${input%.osm.pbf}")"
  mkdir -p "$(dirname "$out")"
  "$root/PRG/tavsplit-batch" "$input" "$out"
else
  "$build/tools/pbfinfo" "$input"
fi
