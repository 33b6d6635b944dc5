#!/usr/bin/env bash
# A nonmetric fit of a full dist at large n (default 16,000: 128 M pairs),
# each thread count in its own R under /usr/bin/time -v: elapsed time and
# peak resident memory of mdscale() and of the engine call alone (the
# package's internal run_engine(), without the R layer's copies and result),
# next to the same R that only builds the data.
#
#   bash bench/large_fit.sh [n] [threads ...]     (defaults 16000, 1 8)
#
# Expects the package installed where R finds it (make install, then
# R_LIBS=build/lib).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
n=${1:-16000}
shift || true
counts=("${@:-1 8}")
read -r -a counts <<< "${counts[*]}"
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
echo "machine: $(getconf _NPROCESSORS_ONLN) cores, $(free -g | awk '/^Mem:/ {print $2}') GB"
measure() {
  local label=$1 log="${TMPDIR:-/tmp}/large_fit.$$"
  shift
  /usr/bin/time -v "$@" 2> "$log" | grep -v '^criterion' || true
  # R's own messages (an error, say) come before time's report.
  sed -n '/Command being timed/q; p' "$log"
  awk -v label="$label" -F': ' '
    /Exit status/ {s = $2}
    /Elapsed \(wall clock\)/ {t = $2}
    /Maximum resident set size/ {m = $2}
    END {printf "%-28s exit %s, elapsed %s, max RSS %.2f GB\n", label, s, t, m / 1048576}' "$log"
  rm -f "$log"
}
measure "data only (no fit)" Rscript "$here/thread_fit.R" n="$n" nofit
for t in "${counts[@]}"; do
  measure "stress, $t thread(s)" Rscript "$here/thread_fit.R" n="$n" criteria=stress threads="$t" only
  measure "engine alone, $t thread(s)" Rscript "$here/thread_fit.R" n="$n" criteria=stress \
    threads="$t" engine
done
