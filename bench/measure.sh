# Sourced by the comparison scripts of bench/. measure CMD... runs the
# command under /usr/bin/time -v, with its output and the timing log in
# "$work" (which the sourcing script sets), and prints "seconds kib": wall
# time and peak resident memory. A failed command ends the script.
measure() {
  local log="$work/time.log"
  /usr/bin/time -v "$@" >"$work/run.log" 2>"$log" || { echo "failed: $* (see $work/run.log, $log)" >&2; exit 1; }
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
              /Maximum resident set size/ { m = $2 } END { printf "%.2f %d\n", s, m }' "$log"
}
