#!/usr/bin/env bash
# Times the test command (what CI runs) step by step on a fresh clone of HEAD:
#   scripts/ci-time.sh [--cores N] [--cold] [--keep]
# --cores N  runs it on the first N cores only (taskset), as on a small machine
# --cold     with an empty compiler cache (a new ccache folder for this run)
# --keep     keeps the clone (removed otherwise)
# The clone is made beside this checkout, so ../shared is beside it too. The
# table gives each step's wall and CPU (user + system) time, then the totals,
# and then how each test step used the cores (scripts/test-timeline.py).
set -euo pipefail

cores=""; cold=0; keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --cold) cold=1; shift ;;
    --keep) keep=1; shift ;;
    *) echo "usage: scripts/ci-time.sh [--cores N] [--cold] [--keep]" >&2; exit 2 ;;
  esac
done

top=$(cd "$(dirname "$0")/.." && pwd)
clone=$(mktemp -d "$(dirname "$top")/ci-time-XXXXXX")
cache=""
cleanup() {
  if [ "$keep" = 0 ]; then rm -rf "$clone"; fi
  if [ -n "$cache" ]; then rm -rf "$cache"; fi
}
trap cleanup EXIT
git clone -q "$top" "$clone"

env_args=(CI=true TAVRA_STEP_TIMES="$clone/step-times.tsv" TAVRA_TEST_TIMELINE="$clone/test-timeline.tsv")
if [ "$cold" = 1 ]; then
  cache=$(mktemp -d)
  env_args+=(CCACHE_DIR="$cache")
fi
runner=()
if [ -n "$cores" ]; then runner=(taskset -c "0-$((cores - 1))"); fi

echo "ci-time: $(git -C "$clone" rev-parse --short HEAD) in $clone, $( [ -n "$cores" ] && echo "$cores cores" || echo "$(nproc) cores"), $( [ "$cold" = 1 ] && echo cold || echo warm) compiler cache"
status=0
(cd "$clone" && env "${env_args[@]}" /usr/bin/time -f '%e %U %S' -o "$clone/ci-time.txt" "${runner[@]}" bash .ci/run \
  > "$clone/ci.log" 2>&1) || status=$?
[ "$status" = 0 ] || { echo "ci-time: .ci/run failed (exit $status); the last lines of its log:" >&2; tail -n 30 "$clone/ci.log" >&2; }

# The total is the whole run's, measured around it (the layout checks and
# the set-up included).
awk -F '\t' 'BEGIN { printf "%-16s %10s %10s\n", "step", "wall (s)", "CPU (s)" }
  FNR == NR { printf "%-16s %10.1f %10.1f\n", $1, $2, $3; next }
  /^[0-9.]+ [0-9.]+ [0-9.]+$/ { split($0, t, " ")
    printf "%-16s %10.1f %10.1f   (%.1f min wall, %.1f CPU min)\n", "total", t[1], t[2] + t[3], t[1] / 60, (t[2] + t[3]) / 60 }' \
  "$clone/step-times.tsv" "$clone/ci-time.txt"
if [ -f "$clone/test-timeline.tsv" ]; then
  python3 "$top/scripts/test-timeline.py" "$clone/test-timeline.tsv" "${cores:-$(nproc)}"
fi
exit "$status"
