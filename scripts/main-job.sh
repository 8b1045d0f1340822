#!/usr/bin/env bash
# The main job on a built tree: BUILD_DIR INPUT.osm.pbf
set -euo pipefail
build="$1"; input="$2"
if [ -x "$build/root/PRG/tavsplit-batch" ]; then
  out="$build/out/$(basename "${input%.osm.pbf}")"
  mkdir -p "$(dirname "$out")"
  "$build/root/PRG/tavsplit-batch" "$input" "$out"
else
  "$build/tools/pbfinfo" "$input"
fi
