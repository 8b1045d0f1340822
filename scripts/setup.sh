#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine (root, or a user with sudo):
#   scripts/setup.sh run [INPUT.osm.pbf]  install, build, run the main job
#   scripts/setup.sh test                 install, build, run every test
#                                          (normal build, ASan + UBSan build, then
#                                          ThreadSanitizer over the drawing code)
set -euo pipefail

cd "$(dirname "$0")/.."
mode="${1:-}"
jobs=$(nproc)

bash scripts/install-deps.sh

build() {  # build DIR [cmake options...]
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

case "$mode" in
  run)
    build build -DCMAKE_BUILD_TYPE=Release -DTAVRA_TESTS=OFF -DTAVRA_BENCH=OFF
    input="${2:-../shared/data/monaco.osm.pbf}"
    if [ ! -f "$input" ]; then
      echo "No sample input at $input: pass any .osm.pbf file, as in: scripts/setup.sh run FILE.osm.pbf" >&2
      exit 2
    fi
    bash scripts/main-job.sh build "$input"
    ;;
  test)
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    (cd build && ctest --output-on-failure -j "$jobs")
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DTAVRA_BENCH=OFF
    lsan="$(pwd)/tests/lsan-suppressions.txt"
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$lsan" UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --output-on-failure -j "$jobs")
    # ThreadSanitizer over the drawing code, whose workers share one canvas,
    # over the label pass, and over whole paints of small stores, where the
    # label task runs beside the passes. Monaco's labelled paints take far too
    # long under the checker and run in the other builds.
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=thread \
      -DTAVRA_BENCH=OFF -DTAVRA_GUI=OFF >/dev/null
    cmake --build build-tsan -j "$jobs" --target tests/viewer/render/all maplabels_LabelPassTest \
      maplabels_LabelCandidatesTest maplabels_LabelStyleTest mapview_DrawCycleTest mapview_OsmPassesTest
    supp="$(pwd)/tests/tsan-suppressions.txt"
    fontbuild="$(pwd)/build/tools/fontbuild"  # glyph files from the uninstrumented build
    tsan_ctest() {
      (cd "build-tsan/tests/viewer/$1" && shift &&
        TAVRA_FONTBUILD="$fontbuild" TSAN_OPTIONS="halt_on_error=1 suppressions=$supp" \
          ctest --output-on-failure -j "$jobs" "$@")
    }
    tsan_ctest render
    tsan_ctest mapview/labels -E '^MonacoLabels\.|_NOT_BUILT$'
    tsan_ctest mapview -R '^(DrawCycle|OsmPasses)\.'
    ;;
  *)
    echo "usage: scripts/setup.sh run [INPUT.osm.pbf] | scripts/setup.sh test" >&2
    exit 2
    ;;
esac
