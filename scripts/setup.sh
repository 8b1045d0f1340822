#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine (root, or a user with sudo):
#   scripts/setup.sh run [INPUT.osm.pbf]  install, build, run the main job
#   scripts/setup.sh test                 install, build, run every test:
#     the Release build that `run` ships (with warnings as errors) and its
#     tests, the main job's headless steps on monaco with their outputs
#     checked, an ASan + UBSan build and its tests, then ThreadSanitizer over
#     the drawing code.
# Every step prints its wall and CPU time; TAVRA_STEP_TIMES=FILE also appends
# them to FILE (scripts/ci-time.sh reads it).
set -euo pipefail

cd "$(dirname "$0")/.."
mode="${1:-}"
jobs=$(nproc)

# step NAME COMMAND...: runs the command and reports its wall and CPU time
# (user + system time of everything it ran).
times_file=$(mktemp)
# Each test process runs on a pair of the cores, two processes a pair
# (tests/support/run-on-cores): free to use every core, eight of them side by
# side took about a quarter more CPU time.
slots=$(mktemp -d)
trap 'rm -f "$times_file"; rm -rf "$slots"' EXIT
step() {
  local name="$1"; shift
  local start cpu0 wall cpu
  start=$(date +%s.%N)
  times > "$times_file"  # in this shell: a command substitution would be a new process, with no children
  cpu0=$(children_cpu)
  "$@"
  times > "$times_file"
  wall=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  cpu=$(awk -v a="$cpu0" -v b="$(children_cpu)" 'BEGIN { printf "%.1f", b - a }')
  printf 'step %-16s wall %8s s   cpu %8s s\n' "$name" "$wall" "$cpu" >&2
  if [ -n "${TAVRA_STEP_TIMES:-}" ]; then printf '%s\t%s\t%s\n' "$name" "$wall" "$cpu" >> "$TAVRA_STEP_TIMES"; fi
}

# User + system seconds of the finished children, from the second line of `times`.
children_cpu() {
  awk 'NR == 2 { s = 0; for (i = 1; i <= NF; ++i) { split($i, p, "m"); s += p[1] * 60 + p[2] } print s }' "$times_file"
}

configure() {  # configure DIR [cmake options...]
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

step install bash scripts/install-deps.sh

case "$mode" in
  run)
    # The user's build: warnings are never errors here.
    configure build -DCMAKE_BUILD_TYPE=Release -DTAVRA_WERROR=OFF -DTAVRA_TESTS=OFF -DTAVRA_BENCH=OFF -DTAVRA_UNITY=ON
    step build cmake --build build -j "$jobs"
    input="${2:-../shared/data/monaco.osm.pbf}"
    if [ ! -f "$input" ]; then
      echo "No sample input at $input: pass any .osm.pbf file, as in: scripts/setup.sh run FILE.osm.pbf" >&2
      exit 2
    fi
    bash scripts/main-job.sh build "$input"
    ;;
  test)
    # The configuration `run` ships, with warnings as errors, its tests and benchmarks.
    configure build -DCMAKE_BUILD_TYPE=Release -DTAVRA_WERROR=ON -DTAVRA_TESTS=ON -DTAVRA_BENCH=ON \
      -DTAVRA_UNITY=ON -DTAVRA_TESTS_GROUPED=ON -DTAVRA_TESTS_PER_SUITE=ON
    step release-build cmake --build build -j "$jobs"
    step release-tests bash -c "cd build && TAVRA_TEST_SLOTS='$slots' ctest --output-on-failure -j $jobs"
    # The main job's headless steps on monaco (no window), and a look at what they made.
    monaco=../shared/data/monaco.osm.pbf
    if [ -f "$monaco" ]; then
      step main-job env -u DISPLAY -u WAYLAND_DISPLAY bash scripts/main-job.sh build "$monaco"
      step main-job-check python3 scripts/check-main-job.py build monaco
    elif [ -n "${CI:-}" ]; then
      echo "CI: $monaco is missing, so the main job cannot be checked" >&2
      exit 1
    else
      echo "No $monaco: the main job's check is skipped" >&2
    fi

    # Every build here, as `run`'s, compiles each library's sources in batches
    # (a unity build: about half the compiling from scratch), and the test
    # files of all folders as shared programs. A source that misses an
    # include of its own shows in a developer's build, which compiles every
    # source alone (the default).
    # Each of its test processes starts in about half a second (the checker's
    # set-up, and the leak check at exit), longer than most cases run: the
    # test programs run a whole suite per process there, the long ones too.
    configure build-asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DTAVRA_BENCH=OFF -DTAVRA_LINE_TABLES_ONLY=ON \
      -DTAVRA_UNITY=ON -DTAVRA_TESTS_PER_SUITE=ON -DTAVRA_TESTS_GROUPED=ON -DTAVRA_LONG_TESTS_PER_CASE=OFF
    step asan-build cmake --build build-asan -j "$jobs"
    lsan="$(pwd)/tests/lsan-suppressions.txt"
    # The glyph files that the drawing tests read come from the Release
    # build's fontbuild: made by the checked one they cost a minute of one
    # core while the first label tests wait for them. fontbuild's own tests
    # still run the checked build's tool over the same fonts.
    fontbuild="$(pwd)/build/tools/fontbuild"
    step asan-tests bash -c "cd build-asan && TAVRA_TEST_SLOTS='$slots' TAVRA_FONTBUILD='$fontbuild' ASAN_OPTIONS=detect_leaks=1 \
      LSAN_OPTIONS='suppressions=$lsan' UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $jobs"

    # ThreadSanitizer over the drawing code, whose workers share one canvas
    # (the rasteriser and the tile-model drawing that feeds it),
    # over the label pass, over whole paints of small stores, where the label
    # task runs beside the passes, and over two paints of monaco cut into small
    # tiles, drawn side by side by the parallel passes, and over the row bands
    # of a tile drawn at once (monaco whole and cut), and two map controls
    # painting at once, and over the imagery: its tile loads and its pass,
    # whose parallel loop draws every tile straight into the map layer, and over
    # the selection's highlight and population discs on monaco, and over the
    # relief: its resampling and shading on one thread and on all, and its
    # coast pass, whose tiles' lines are drawn side by side. A test first
    # checks that the suppressions hide no race of our own code run by a
    # worker. Monaco's labelled paints take far too long under the checker and
    # run in the other builds.
    # Its short test programs run a whole suite per process too; those of
    # which single cases are picked below keep a test per case.
    configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=thread -DTAVRA_BENCH=OFF -DTAVRA_GUI=OFF \
      -DTAVRA_LINE_TABLES_ONLY=ON -DTAVRA_UNITY=ON -DTAVRA_TESTS_PER_SUITE=ON
    step tsan-build cmake --build build-tsan -j "$jobs" --target tests/viewer/render/all tests/viewer/mapview/tiledraw/all maplabels_LabelPassTest \
      maplabels_LabelCandidatesTest maplabels_LabelStyleTest mapview_DrawCycleTest mapview_OsmPassesTest \
      mapview_MonacoRenderTest mapview_TwoMapsTest imagery_TMapTileTest mapview_ImageryPassTest \
      mapview_MonacoSelectionTest mapview_ReliefOraclesTest mapview_ReliefPlacementTest foundation_base_TaskHandOverTest \
      support_make_shared_input
    supp="$(pwd)/tests/tsan-suppressions.txt"
    # The glyph files (fontbuild, above), the monaco stores and the relief's
    # start data and tiles come from the uninstrumented build here.
    tavsplit="$(pwd)/build/root/PRG/tavsplit-batch"
    tools="$(pwd)/build/tools"
    # The cases are chosen folder by folder, then run by one ctest from the top
    # of the build tree, by their numbers there: a run per folder, one after the
    # other, would end each with its longest case alone on the cores.
    tsan_names() {  # tsan_names FOLDER [ctest filters...]: the chosen cases of a folder, one a line
      (cd "build-tsan/tests/viewer/$1" && shift && ctest -N "$@") | sed -n 's/^ *Test *#[0-9]*: //p'
    }
    tsan_tests() {
      local chosen numbers
      chosen=$(tsan_names foundation/base -R '^TaskHandOverUnderTsan\.' &&
        tsan_names render &&
        tsan_names mapview/tiledraw &&
        tsan_names mapview/labels -E '^MonacoLabels\.|_NOT_BUILT$' &&
        tsan_names mapview -R '^(DrawCycle|OsmPasses|TwoMaps)\.|^Views/MonacoSmallTiles\..*/(mercator_14|globe_15)|^Views/MonacoBands\..*/(one_tile_mercator_16|small_tiles_mercator_14)|^ImageryPassView\.EveryDrawnPixel|^MonacoSelection\.AWaySelected|^Views/ReliefGoldens\.|^ReliefPlacementTest\.CoastLines' &&
        tsan_names layers/imagery -R '^ImageryTiles\.')
      numbers=$( (cd build-tsan && ctest -N) | sed -n 's/^ *Test *#\([0-9]*\): /\1\t/p' |
        awk -F '\t' 'NR == FNR { chosen[$0] = 1; next } ($2 in chosen) { printf ",%s", $1 }' <(printf '%s\n' "$chosen") -)
      # Every chosen case found once at the top, none lost on the way.
      if [ -z "$numbers" ] || [ "$(tr -cd , <<< "$numbers" | wc -c)" != "$(grep -c . <<< "$chosen")" ]; then
        echo "The cases chosen for ThreadSanitizer were not all found at the top of build-tsan" >&2
        return 1
      fi
      # The longest history lets a report show the earlier access of a task the
      # library handed over (often long before), which the suppressions match.
      (cd build-tsan &&
        TAVRA_TEST_SLOTS="$slots" TAVRA_FONTBUILD="$fontbuild" TAVRA_TAVSPLIT="$tavsplit" \
          TAVRA_MAKE_START_DATA="$tools/make-start-data" \
          TAVRA_MAKE_RELIEF_TILES="$tools/make-relief-tiles" \
          TSAN_OPTIONS="halt_on_error=1 history_size=7 suppressions=$supp" \
          ctest --output-on-failure -j "$jobs" -I "0,0,0$numbers")
    }
    step tsan-tests tsan_tests
    ;;
  *)
    echo "usage: scripts/setup.sh run [INPUT.osm.pbf] | scripts/setup.sh test" >&2
    exit 2
    ;;
esac
