# Sourced by compare-mapnik.sh and compare-process.sh, which set `here` (their
# folder) and pass their arguments [BUILD_DIR [INPUT.osm.pbf]]: the folders,
# the input and its name, the store both draw from and the checks of the
# tools both need. Sets root, build, shared, input, name, batch, stores, store
# (built on the first run), mapnik_work (Mapnik's shapefiles, one folder per
# input) and python.
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shared="$(cd "$root/../shared" && pwd)"
input="${2:-$shared/data/monaco.osm.pbf}"
name="$(basename "$input" .osm.pbf)"
[[ "$name" =~ ^[A-Za-z0-9._-]+$ ]] || { echo "the input's name may hold letters, digits, '.', '_' and '-' only: $input" >&2; exit 2; }
batch="$build/root/PRG/tavsplit-batch"
stores="$build/bench-stores"
store="$stores/$name.osmtile.pbf"
mapnik_work="$build/bench-data/mapnik"
[ "$name" = monaco ] || mapnik_work="$mapnik_work-$name"
# Debian's interpreter: python3-mapnik installs its module for it only.
python=/usr/bin/python3

# Stops the script unless the input and every program named are there.
require_input_and_tools() {
  [ -f "$input" ] || { echo "the OSM input is missing: $input" >&2; exit 2; }
  local tool
  for tool in "$@"; do
    [ -x "$tool" ] || { echo "build $(basename "$tool") first: cmake --build $build --target $(basename "$tool")" >&2; exit 2; }
  done
}

# The input's store, shared by the benches of the map view, built on the first run.
build_bench_store() {
  if [ ! -f "$store" ]; then
    mkdir -p "$stores"
    "$batch" "$input" "$stores/$name" "$stores/work" >/dev/null
  fi
}

# Stops the script unless Mapnik's module and the shapefile tools are installed.
require_mapnik() {
  "$python" -c 'import mapnik' 2>/dev/null || { echo "python3-mapnik is missing: scripts/install-deps.sh installs it" >&2; exit 2; }
  command -v ogr2ogr >/dev/null || { echo "ogr2ogr is missing: scripts/install-deps.sh installs gdal-bin" >&2; exit 2; }
  command -v shapeindex >/dev/null || { echo "shapeindex is missing: scripts/install-deps.sh installs mapnik-utils" >&2; exit 2; }
}

# Our glyph files in folder $1, made by tools/fontbuild on the first run.
build_glyph_files() {
  if [ ! -f "$1/NormalFont.bin" ]; then
    [ -x "$build/tools/fontbuild" ] || { echo "build fontbuild first: cmake --build $build --target fontbuild" >&2; exit 2; }
    mkdir -p "$1"
    "$build/tools/fontbuild" "$1" >/dev/null
  fi
}
