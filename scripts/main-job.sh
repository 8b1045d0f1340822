#!/usr/bin/env bash
# The main job on a built tree: BUILD_DIR INPUT.osm.pbf
set -euo pipefail
build="$1"; input="$2"
if [ -x "$build/tools/tavsplit-batch" ]; then
  out="$build/out/$(basename "${input%.osm.pbf}")"
  mkdir -p "$(dirname "$out")"
  "$build/tools/tavsplit-batch" "$input" "$out"
else
  "$build/tools/pbfinfo" "$input"
fi
