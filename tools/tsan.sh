#!/usr/bin/env bash
# Builds the C++ core tests with ThreadSanitizer (gcc, -fsanitize=thread)
# and runs them: the thread tests split every problem among teams of up to
# 13 threads. Any data race report, test failure or crash fails the run.
# Builds in build/tsan (or $TSAN_DIR).
#
#   bash tools/tsan.sh
#
# Environment: TSAN_DIR, JOBS (parallel compilation, default: the core
# count). The tools come from tools/setup.sh.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${TSAN_DIR:-$ROOT/build/tsan}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
start=$(date +%s)
mkdir -p "$(dirname "$OUT")"

for tool in g++ cmake; do
  command -v "$tool" >/dev/null || { echo "tsan: $tool missing: run tools/setup.sh" >&2; exit 1; }
done

cmake -S "$ROOT/tests/cpp" -B "$OUT" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIMOR_TSAN=ON \
  >"$OUT.cmake.log" 2>&1 || { cat "$OUT.cmake.log"; exit 1; }
cmake --build "$OUT" -j "$JOBS" --target core_tests >>"$OUT.cmake.log" 2>&1 || {
  cat "$OUT.cmake.log"
  exit 1
}
status=0
# halt_on_error: the first race ends the run with TSan's exit code.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" "$OUT/core_tests" \
  >"$OUT.log" 2>&1 || status=1
grep -E "^\[  (PASSED|FAILED) " "$OUT.log" || true
if [ $status -ne 0 ]; then
  grep -A40 -m1 "WARNING: ThreadSanitizer" "$OUT.log" || tail -40 "$OUT.log"
fi
echo "== tsan: $( [ $status -eq 0 ] && echo PASS || echo FAIL ) in $(( $(date +%s) - start )) s"
exit $status
