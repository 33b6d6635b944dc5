#!/usr/bin/env bash
# Builds the package and the C++ core tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (gcc) and runs both suites on them. Any
# sanitizer report, test failure or crash makes the run fail.
#
# Everything is built from a copy of the tree in build/san (or $SAN_DIR), so
# no object file is left in src/.
#
#   bash tools/sanitize.sh
#
# Environment: SAN_DIR (work directory, default build/san), R, RSCRIPT, JOBS
# (parallel compilation, default: the core count). The tools come from
# tools/setup.sh.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${SAN_DIR:-$ROOT/build/san}
R=${R:-R}
RSCRIPT=${RSCRIPT:-Rscript}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
start=$(date +%s)

for tool in g++ cmake; do
  command -v "$tool" >/dev/null || { echo "sanitize: $tool missing: run tools/setup.sh" >&2; exit 1; }
done
[ -f /usr/include/gtest/gtest.h ] || { echo "sanitize: GoogleTest missing: run tools/setup.sh" >&2; exit 1; }

ASAN_LIB=$(g++ -print-file-name=libasan.so)
if [ ! -e "$ASAN_LIB" ]; then
  echo "sanitize: gcc's libasan.so not found" >&2
  exit 1
fi

# A clean copy of the tree, without build products.
rm -rf "$OUT/pkg" "$OUT/reports" "$OUT/cpp"
mkdir -p "$OUT/pkg" "$OUT/lib" "$OUT/reports"
tar -C "$ROOT" --exclude=./build --exclude=./.git --exclude='*.o' --exclude='*.so' \
  --exclude=./tests/cpp/build --exclude=./fuzz/build -cf - . | tar -C "$OUT/pkg" -xf -

# R packages the build and the tests need, where none of the libraries on
# the path has them.
export R_LIBS="$OUT/lib:$ROOT/build/lib${R_LIBS:+:$R_LIBS}"
"$RSCRIPT" "$OUT/pkg/tools/install-deps.R" "$OUT/lib"

# Compiler settings for the package build, read by R CMD INSTALL.
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cat > "$OUT/Makevars" <<EOF
CXX = g++ -std=gnu++14 $SAN
CXX11 = g++ $SAN
CXX14 = g++ $SAN
CXX17 = g++ $SAN
CXXFLAGS = -g -O1
CXX11FLAGS = -g -O1
CXX14FLAGS = -g -O1
CXX17FLAGS = -g -O1
EOF

echo "== sanitize: installing the package built with $SAN"
# The load test runs in an R without the sanitizer runtime in front, where a
# sanitized library cannot load; the suite below loads it with the runtime.
if ! R_MAKEVARS_USER="$OUT/Makevars" MAKEFLAGS="-j$JOBS" "$R" CMD INSTALL --no-test-load --library="$OUT/lib" \
    "$OUT/pkg" >"$OUT/install.log" 2>&1; then
  cat "$OUT/install.log"
  exit 1
fi
grep -q -- "-fsanitize=address" "$OUT/install.log" || {
  echo "sanitize: the package was not compiled with the sanitizer flags" >&2
  exit 1
}

# Reports go to files (one per process, so a forked child's report is not
# lost) as well as failing the process that hit them.
report_opts="log_path=$OUT/reports/san:log_exe_name=1"
run_status=0

# Leak detection runs at the exit of R: a C++ frame skipped by a jump shows
# as a direct leak. Forked children leave through _exit, without the check.
echo "== sanitize: testthat suite under ASan+UBSan"
(
  cd "$OUT/pkg"
  LD_PRELOAD="$ASAN_LIB" \
  ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:$report_opts" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:$report_opts" \
    "$RSCRIPT" tools/run-tests.R
) || run_status=1

echo "== sanitize: C++ core tests under ASan+UBSan"
cmake -S "$OUT/pkg/tests/cpp" -B "$OUT/cpp" -DCMAKE_BUILD_TYPE=Debug -DTAVIMOR_SANITIZE=ON \
  >"$OUT/cmake.log" 2>&1 || { cat "$OUT/cmake.log"; exit 1; }
cmake --build "$OUT/cpp" -j "$JOBS" >>"$OUT/cmake.log" 2>&1 || {
  cat "$OUT/cmake.log"
  exit 1
}
ASAN_OPTIONS="detect_leaks=1:$report_opts" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:$report_opts" \
  ctest --test-dir "$OUT/cpp" --output-on-failure || run_status=1

# Report files are named san.<program>.<pid>. The runtime is preloaded into
# every program R starts (sh, sed, ...); a leak at the exit of one of those
# is theirs, not the package's, and is only listed.
for f in $(find "$OUT/reports" -type f | sort); do
  program=$(basename "$f" | cut -d. -f2)
  case "$program" in
    R|core_tests) ;;
    *)
      if grep -q "ERROR: LeakSanitizer" "$f" &&
         ! grep -q -E "ERROR: AddressSanitizer|runtime error" "$f"; then
        echo "sanitize: leak report of $program (not the package) ignored: $f"
        continue
      fi
      ;;
  esac
  echo "== sanitize: report $f"
  cat "$f"
  run_status=1
done

echo "== sanitize: $( [ $run_status -eq 0 ] && echo PASS || echo FAIL ) in $(( $(date +%s) - start )) s"
exit $run_status
