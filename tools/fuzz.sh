#!/usr/bin/env bash
# Builds the core's libFuzzer target (fuzz/fuzz_core.cpp) with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, replays every committed
# regression input (fuzz/regressions/) and then fuzzes for a bounded time
# from the committed seed corpus (fuzz/corpus/). Fails on any crash,
# sanitizer report, leak, unexpected exception or time-out.
#
# Everything is built from a copy of src/ and fuzz/ in build/fuzz (or
# $FUZZ_DIR); the growing working corpus and any crash input stay there.
#
#   bash tools/fuzz.sh                  # 60 s of fuzzing
#   FUZZ_SECONDS=600 bash tools/fuzz.sh
#   FUZZ_SECONDS=0 bash tools/fuzz.sh   # replay regressions and seeds only
#
# Environment: FUZZ_SECONDS (default 60), FUZZ_DIR, CLANGXX (default clang++).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${FUZZ_DIR:-$ROOT/build/fuzz}
SECONDS_TO_FUZZ=${FUZZ_SECONDS:-60}
CLANGXX=${CLANGXX:-clang++}
start=$(date +%s)

mkdir -p "$OUT"
# clang with the libFuzzer runtime (tools/setup.sh installs both).
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
  'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$OUT/probe.cpp"
if ! "$CLANGXX" -fsanitize=fuzzer,address,undefined "$OUT/probe.cpp" -o "$OUT/probe" \
    >/dev/null 2>&1; then
  echo "fuzz: $CLANGXX cannot build a libFuzzer target: run tools/setup.sh" >&2
  exit 1
fi

# A copy of the sources, so that edits during the run do not mix in.
rm -rf "$OUT/tree" "$OUT/artifacts"
mkdir -p "$OUT/tree" "$OUT/artifacts" "$OUT/corpus"
tar -C "$ROOT" --exclude='*.o' --exclude='*.so' -cf - src fuzz tests/cpp/bits.h | tar -C "$OUT/tree" -xf -

echo "== fuzz: building the target with $("$CLANGXX" --version | head -n 1)"
# The core's sources (src/core/sources.mk); one compiler per file.
flags=(-std=c++14 -g -O1 -pthread -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I"$OUT/tree/src/core" -I"$OUT/tree/tests/cpp")
sources=$(sh "$ROOT/tools/core-sources.sh" "$OUT/tree/src")
mkdir -p "$OUT/obj"
rm -f "$OUT"/obj/*.o
# shellcheck disable=SC2086
printf '%s\n' "$OUT/tree/fuzz/fuzz_core.cpp" $sources |
  xargs -P "$(nproc 2>/dev/null || echo 2)" -I{} sh -c \
    'f="$1"; shift; exec "$@" -c "$f" -o "'"$OUT"'/obj/$(basename "$f" .cpp).o"' _ {} \
    "$CLANGXX" "${flags[@]}"
"$CLANGXX" "${flags[@]}" "$OUT"/obj/*.o -o "$OUT/fuzz_core"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
opts=(-max_len=4096 -timeout=10 -rss_limit_mb=2048 "-artifact_prefix=$OUT/artifacts/")
status=0

regressions=$(find "$OUT/tree/fuzz/regressions" -type f ! -name '*.md' 2>/dev/null | sort)
if [ -n "$regressions" ]; then
  echo "== fuzz: replaying $(echo "$regressions" | wc -l) regression inputs"
  # shellcheck disable=SC2086
  "$OUT/fuzz_core" "${opts[@]}" $regressions >"$OUT/regressions.log" 2>&1 || {
    cat "$OUT/regressions.log"
    status=1
  }
  [ $status -eq 0 ] && echo "regression inputs: all passed"
fi

if [ $status -eq 0 ]; then
  if [ "$SECONDS_TO_FUZZ" -gt 0 ]; then
    echo "== fuzz: fuzzing for $SECONDS_TO_FUZZ s from fuzz/corpus (working corpus in $OUT/corpus)"
    run=(-max_total_time="$SECONDS_TO_FUZZ" -print_final_stats=1)
  else
    echo "== fuzz: replaying the seed corpus"
    run=(-runs=0)
  fi
  "$OUT/fuzz_core" "${opts[@]}" "${run[@]}" "$OUT/corpus" "$OUT/tree/fuzz/corpus" \
    >"$OUT/fuzz.log" 2>&1 || status=1
  grep -E "^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|peak_rss_mb)|^Done " \
    "$OUT/fuzz.log" || true
fi

crashes=$(ls "$OUT/artifacts" 2>/dev/null || true)
if [ $status -ne 0 ]; then
  echo "== fuzz: finding"
  # the report: from the first sanitizer or target message on
  sed -n '/ERROR: \|runtime error\|fuzz_core: \|deadly signal\|out-of-memory\|timeout/,$p' \
    "$OUT/fuzz.log" 2>/dev/null | grep -v -E "^ *0x[0-9a-f]+: " | head -n 80 || true
  for c in $crashes; do
    echo "input: $OUT/artifacts/$c (keep it as a regression: cp it to fuzz/regressions/)"
  done
fi
echo "== fuzz: $( [ $status -eq 0 ] && echo PASS || echo FAIL ) in $(( $(date +%s) - start )) s"
exit $status
