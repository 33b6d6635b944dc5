#!/usr/bin/env bash
# R CMD build, which builds the vignettes, then R CMD check --as-cran
# --no-manual of the tarball, in build/check. The check runs the testthat
# suite (tests/testthat.R) once, and the vignettes' code and their build.
# The checks that need the network (CRAN incoming, the clock) are off, and
# NOT_CRAN=true runs the tests that skip themselves on CRAN too.
# Fails on any ERROR or WARNING; ends with the suite's count of
# expectations, "check: N passed, N failed, N skipped" (also written to
# build/check/summary.txt).
#
# Environment: R, JOBS (parallel compilation, default: the core count).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
R=${R:-R}
OUT=$ROOT/build/check
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
pkg=$(sed -n 's/^Package: //p' "$ROOT/DESCRIPTION")
version=$(sed -n 's/^Version: //p' "$ROOT/DESCRIPTION")
start=$(date +%s)

rm -rf "$OUT"
mkdir -p "$OUT/tree"
# R CMD build copies the whole folder before it drops what .Rbuildignore
# names, so it builds from a copy without build/, whose files the other
# steps of make test write meanwhile.
tar -C "$ROOT" --exclude=./build --exclude=./.git --exclude='*.o' --exclude='*.so' \
  --exclude=./tests/cpp/build --exclude=./fuzz/build -cf - . | tar -C "$OUT/tree" -xf -
cd "$OUT"
MAKEFLAGS="-j$JOBS" "$R" CMD build "$OUT/tree" >build.log 2>&1 || { cat build.log; exit 1; }
# Every vignette is built into the tarball, with the index of the vignettes
# that R CMD build writes into the tarball's build/ (which .Rbuildignore
# keeps, the rest of build/ being this tree's outputs).
for file in build/vignette.rds "$ROOT"/vignettes/*.Rmd; do
  case "$file" in *.Rmd) file="inst/doc/$(basename "${file%.Rmd}").html" ;; esac
  tar -tzf "${pkg}_${version}.tar.gz" "$pkg/$file" >/dev/null 2>&1 ||
    { echo "check: R CMD build did not write $file"; cat build.log; exit 1; }
done
# For a suggested package that is not installed (tools/install-deps.R leaves
# some out), --as-cran asks whether CRAN has orphaned it, from a table in
# CRAN's web area that no package registry here serves: the check reads an
# empty table of this tree instead.
mkdir -p "$OUT/cran-web/web/packages"
"${RSCRIPT:-Rscript}" -e 'saveRDS(data.frame(Package = character(0), Maintainer = character(0)),
                          commandArgs(TRUE))' "$OUT/cran-web/web/packages/packages.rds"
status=0
_R_CHECK_CRAN_INCOMING_=false _R_CHECK_CRAN_INCOMING_REMOTE_=false \
_R_CHECK_FUTURE_FILE_TIMESTAMPS_=false _R_CHECK_SYSTEM_CLOCK_=false \
R_CRAN_WEB="file://$OUT/cran-web" _R_CHECK_FORCE_SUGGESTS_=false NOT_CRAN=true MAKEFLAGS="-j$JOBS" \
  "$R" CMD check --as-cran --no-manual "${pkg}_${version}.tar.gz" || status=1
log=$OUT/$pkg.Rcheck/00check.log
if grep -q -E '^Status: .*(ERROR|WARNING)' "$log"; then status=1; fi

# The suite's closing count, from its output inside the check.
rout=$(ls "$OUT/$pkg.Rcheck/tests/testthat.Rout"* 2>/dev/null | head -n 1 || true)
count=$(grep -E '^\[ FAIL [0-9]+ \| WARN [0-9]+ \| SKIP [0-9]+ \| PASS [0-9]+ \]' "$rout" \
          2>/dev/null | tail -n 1 || true)
echo "== check: $( [ $status -eq 0 ] && echo PASS || echo FAIL ) in $(( $(date +%s) - start )) s"
if [ -n "$count" ]; then
  echo "$count" | sed -E 's/^\[ FAIL ([0-9]+) \| WARN [0-9]+ \| SKIP ([0-9]+) \| PASS ([0-9]+) \]/check: \3 passed, \1 failed, \2 skipped/' \
    >"$OUT/summary.txt"
else
  echo "check: the test suite did not report" >"$OUT/summary.txt"
  status=1
fi
cat "$OUT/summary.txt"
exit $status
