#!/usr/bin/env bash
# Builds bench/golden.cpp against the core in src/core/ (without R, with the
# flags R uses: g++ -O2) and compares its output with the recorded
# reference bench/golden.ref, bit for bit. `golden.sh --record` rewrites the
# reference; do that only from a core whose results are known to be right.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="${TAVIMOR_SRC:-$here/../src}"
out="${TMPDIR:-/tmp}/tavimor-golden-$$"
mkdir -p "$out"
trap 'rm -rf "$out"' EXIT
mapfile -t core < <(sh "$here/../tools/core-sources.sh" "$src")
${CXX:-g++} -std=gnu++14 -O2 -I"$src/core" "${core[@]}" "$here/golden.cpp" -o "$out/golden"
"$out/golden" > "$out/golden.out"
if [ "${1:-}" = "--record" ]; then
  cp "$out/golden.out" "$here/golden.ref"
  echo "recorded $(wc -l < "$here/golden.ref") lines in bench/golden.ref"
  exit 0
fi
if diff -u "$here/golden.ref" "$out/golden.out" > "$out/diff"; then
  echo "golden: identical ($(wc -l < "$here/golden.ref") lines)"
else
  head -40 "$out/diff"
  echo "golden: DIFFERENT ($(grep -c '^+[^+]' "$out/diff") lines changed)"
  exit 1
fi
