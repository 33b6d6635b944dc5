#!/usr/bin/env bash
# Runs one step of make test with its whole output in build/logs/STEP.log and
# prints one line: the step, PASS or FAIL, its time, what it counted and where
# its log is. A step that fails prints the end of its log as well.
#
#   bash tools/step.sh STEP COMMAND...
set -uo pipefail
step=$1
shift
log=build/logs/$step.log
mkdir -p build/logs
start=$SECONDS
status=0
"$@" >"$log" 2>&1 </dev/null || status=$?
took=$((SECONDS - start))

# What the step counted, from the closing lines of its tools.
count() { grep -E "$1" "$log" | tail -n 1 | sed -E "s/$2/\\1/"; }
case $step in
  check) what="$(grep -m 1 '^Status: ' build/check/Tavimor.Rcheck/00check.log 2>/dev/null);"
         what="$what expectations $(sed 's/^check: //' build/check/summary.txt 2>/dev/null)" ;;
  test-cpp) what=$(count '^[0-9]+% tests passed' '.*out of ([0-9]+)$')" C++ tests passed" ;;
  golden) what="$(grep -c ': identical' "$log") thread counts bit-identical to bench/golden.ref" ;;
  sanitize) what="test blocks $(count '^[0-9]+ passed, [0-9]+ failed' '^(.*)$');"
            what="$what $(count '^[0-9]+% tests passed' '.*out of ([0-9]+)$') C++ tests passed" ;;
  tsan) what=$(count '^\[  PASSED  \]' '^\[  PASSED  \] ([0-9]+) .*$')" C++ tests passed without a race" ;;
  valgrind-fast) what="test blocks $(count '^valgrind: [0-9]+ passed' '^valgrind: (.*)$')" ;;
  fuzz-replay) what="$(count '^== fuzz: replaying [0-9]+ regression' '.*replaying ([0-9]+) .*$') regression"
               what="$what inputs and $(count '^Done [0-9]+ runs' '^Done ([0-9]+) runs.*$') seeds replayed" ;;
  *) what="" ;;
esac
if [ $status -eq 0 ]; then
  printf '%-14s PASS %4d s  %s  (%s)\n' "$step" "$took" "$what" "$log"
else
  echo "== $step: the end of $log"
  tail -n 60 "$log"
  printf '%-14s FAIL %4d s  (the whole output: %s)\n' "$step" "$took" "$log"
fi
exit $status
