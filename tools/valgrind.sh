#!/usr/bin/env bash
# Runs the testthat suite inside R under valgrind's memcheck. Fails on any
# invalid read or write, use of uninitialised memory, or definitely lost
# block (valgrind's exit code), as well as on any test failure.
#
# The package is built (with -g -O1) from a copy of the tree in
# build/valgrind (or $VALGRIND_DIR), so no object file is left in src/.
#
# Each test file runs in its own R, JOBS of them at a time.
#
#   bash tools/valgrind.sh          # the whole suite
#   bash tools/valgrind.sh fast     # the reliability and evaluation tests only
#   TAVIMOR_VALGRIND_FILTER=regex bash tools/valgrind.sh   # test files matching regex
#
# Environment: VALGRIND_DIR, R, RSCRIPT, TAVIMOR_VALGRIND_FILTER, JOBS. valgrind
# comes from tools/setup.sh.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${VALGRIND_DIR:-$ROOT/build/valgrind}
R=${R:-R}
RSCRIPT=${RSCRIPT:-Rscript}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
FILTER=${TAVIMOR_VALGRIND_FILTER:-}
if [ "${1:-}" = fast ]; then
  FILTER=${FILTER:-reliability|evalgrad}
fi
start=$(date +%s)

command -v valgrind >/dev/null || { echo "valgrind: missing: run tools/setup.sh" >&2; exit 1; }

rm -rf "$OUT/pkg" "$OUT/logs"
mkdir -p "$OUT/pkg" "$OUT/lib" "$OUT/logs"
tar -C "$ROOT" --exclude=./build --exclude=./.git --exclude='*.o' --exclude='*.so' \
  --exclude=./tests/cpp/build --exclude=./fuzz/build -cf - . | tar -C "$OUT/pkg" -xf -

export R_LIBS="$OUT/lib:$ROOT/build/lib${R_LIBS:+:$R_LIBS}"
"$RSCRIPT" "$OUT/pkg/tools/install-deps.R" "$OUT/lib"

# Debug information and light optimisation, so that reports name lines.
cat > "$OUT/Makevars" <<'EOF'
CXXFLAGS = -g -O1
CXX11FLAGS = -g -O1
CXX14FLAGS = -g -O1
CXX17FLAGS = -g -O1
EOF
echo "== valgrind: installing the package"
if ! R_MAKEVARS_USER="$OUT/Makevars" MAKEFLAGS="-j$JOBS" "$R" CMD INSTALL --library="$OUT/lib" "$OUT/pkg" \
    >"$OUT/install.log" 2>&1; then
  cat "$OUT/install.log"
  exit 1
fi

cat > "$OUT/run-tests.R" <<'EOF'
# The testthat suite against the installed package, optionally only the
# files whose names match TAVIMOR_VALGRIND_FILTER.
suppressPackageStartupMessages(library(testthat))
filter <- Sys.getenv("TAVIMOR_VALGRIND_FILTER")
res <- as.data.frame(testthat::test_dir("tests/testthat", package = "Tavimor",
                                        load_package = "installed",
                                        filter = if (nzchar(filter)) filter,
                                        reporter = "summary", stop_on_failure = FALSE))
failed <- sum(res$failed > 0 | res$error)
skipped <- sum(res$skipped & !(res$failed > 0 | res$error))
passed <- nrow(res) - failed - skipped
slow <- head(res[order(-res$real), ], 8)
cat("\nSlowest tests under memcheck (seconds):\n")
cat(sprintf("%7.1f  %s: %s\n", slow$real, slow$file, substr(slow$test, 1, 70)), sep = "")
cat(sprintf("\n%d passed, %d failed, %d skipped\n", passed, failed, skipped))
if (failed > 0) quit(status = 1)
EOF

# One R under memcheck per test file, JOBS of them at a time.
files=$(cd "$OUT/pkg/tests/testthat" && ls test-*.R | sed 's/^test-\(.*\)\.R$/\1/' |
          { if [ -n "$FILTER" ]; then grep -E -- "$FILTER" || true; else cat; fi; })
[ -n "$files" ] || { echo "valgrind: no test file matches '$FILTER'" >&2; exit 1; }
echo "== valgrind: $(echo "$files" | wc -l) test files${FILTER:+ (matching '$FILTER')} under memcheck, $JOBS at a time"
VG_EXIT=97
VG="valgrind --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=$VG_EXIT"
VG="$VG --child-silent-after-fork=yes --track-origins=yes --num-callers=30"
# The driver is sourced from a one-line -e expression rather than read with
# -f: R reads its commands from a file descriptor that forked children
# (parallel::mcparallel in the tests) share, and under valgrind a child's
# exit can move its offset back, so that R would read the rest again.
run_file() {
  local name=$1 dir=$OUT/logs/$1 status=0
  mkdir -p "$dir"
  (cd "$OUT/pkg" && TAVIMOR_VALGRIND_FILTER="^$name\$" TAVIMOR_UNDER_VALGRIND=1 \
    "$R" -d "$VG --log-file=$dir/memcheck.%p.log" --vanilla --no-echo \
    -e "source('$OUT/run-tests.R')") >"$dir/output.txt" 2>&1 || status=$?
  echo "$status" >"$dir/status"
}
export -f run_file
export OUT R VG
echo "$files" | xargs -P "$JOBS" -I{} bash -c 'run_file "$1"' _ {}

status=0
passed=0 failed=0 skipped=0
for name in $files; do
  dir=$OUT/logs/$name
  file_status=$(cat "$dir/status")
  echo "== valgrind: test-$name.R (exit $file_status)"
  cat "$dir/output.txt"
  log=$(ls "$dir"/memcheck.*.log 2>/dev/null | head -n 1)
  if [ -n "$log" ]; then
    grep -E "ERROR SUMMARY|definitely lost|indirectly lost|possibly lost" "$log" |
      sed 's/^==[0-9]*== *//'
  fi
  if [ "$file_status" -eq "$VG_EXIT" ]; then
    echo "== valgrind: memcheck found errors in test-$name.R:"
    cat "$log"
  fi
  [ "$file_status" -eq 0 ] || status=1
  count=$(grep -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$dir/output.txt" | tail -n 1)
  if [ -n "$count" ]; then
    set -- $count
    passed=$((passed + $1)) failed=$((failed + $3)) skipped=$((skipped + $5))
  else
    failed=$((failed + 1))
  fi
done
echo "== valgrind: $( [ "$status" -eq 0 ] && echo PASS || echo FAIL ) in $(( $(date +%s) - start )) s"
echo "valgrind: $passed passed, $failed failed, $skipped skipped"
exit "$status"
