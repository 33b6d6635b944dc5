#!/usr/bin/env bash
# Builds bench/golden.cpp against the core in src/core/ (without R, with the
# flags R uses: g++ -O2) and compares its output with the recorded
# reference bench/golden.ref, bit for bit, with every evaluation on 1, 2 and
# 8 threads (TAVIMOR_THREADS; GOLDEN_THREADS lists other counts): one
# reference for all. `golden.sh --record` rewrites the reference from the
# one-thread run; do that only from a core whose results are known to be
# right.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="${TAVIMOR_SRC:-$here/../src}"
out="${TMPDIR:-/tmp}/tavimor-golden-$$"
mkdir -p "$out"
trap 'rm -rf "$out"' EXIT
mapfile -t core < <(sh "$here/../tools/core-sources.sh" "$src")
${CXX:-g++} -std=gnu++14 -O2 -pthread -I"$src/core" "${core[@]}" "$here/golden.cpp" \
  -o "$out/golden"
if [ "${1:-}" = "--record" ]; then
  TAVIMOR_THREADS=1 "$out/golden" > "$here/golden.ref"
  echo "recorded $(wc -l < "$here/golden.ref") lines in bench/golden.ref"
  exit 0
fi
read -r -a counts <<< "${GOLDEN_THREADS:-1 2 8}"
for t in "${counts[@]}"; do
  TAVIMOR_THREADS=$t "$out/golden" > "$out/golden.$t.out" &
done
wait
status=0
for t in "${counts[@]}"; do
  if diff -u "$here/golden.ref" "$out/golden.$t.out" > "$out/diff.$t"; then
    echo "golden, $t thread(s): identical ($(wc -l < "$here/golden.ref") lines)"
  else
    head -40 "$out/diff.$t"
    echo "golden, $t thread(s): DIFFERENT ($(grep -c '^+[^+]' "$out/diff.$t") lines changed)"
    status=1
  fi
done
exit $status
