#!/usr/bin/env bash
# Installs the package for use into the R user library (R_LIBS_USER, created
# if needed), with the packages it imports where R has none and with its
# vignettes built, so that library(Tavimor) and vignette(package = "Tavimor")
# work in any new R session. One line per step; the output of R's installs
# goes to build/logs/install-user.log.
#
# The vignettes are built with the packages of the test library
# (tools/cache-dir.sh; `tools/setup.sh vignettes` installs what it lacks).
# Where that cannot be done (pandoc missing and no root to install it), the
# package is installed without them, and a line says how to get them.
#
# The package is compiled once, in the work tree; the install with the
# vignettes reuses those objects.
#
# Environment: R, RSCRIPT, JOBS, DEPS_LIB.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
R=${R:-R}
RSCRIPT=${RSCRIPT:-Rscript}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cd "$ROOT"
pkg=$(sed -n 's/^Package: //p' DESCRIPTION)
mkdir -p build/logs
LOG=build/logs/install-user.log
: >"$LOG"
fail() { tail -n 40 "$LOG" >&2; echo "install-user: FAIL: $* (the whole output: $LOG)" >&2; exit 1; }

# R alone, without a library of this work tree or of the tests on its path.
userlib=$(R_LIBS= "$RSCRIPT" -e 'cat(path.expand(Sys.getenv("R_LIBS_USER")))')
mkdir -p "$userlib"
t0=$SECONDS
R_LIBS= "$RSCRIPT" tools/install-deps.R "$userlib" use >>"$LOG" 2>&1 ||
  fail "the packages $pkg imports"
line=$(tail -n 1 "$LOG")
case "$line" in installed*) ;; *) line="$line ($((SECONDS - t0)) s)" ;; esac
echo "install-user: $line"

# install DIR [LIBS]: R CMD INSTALL with the libraries LIBS on R's path too
install() {
  R_LIBS=${2:-} MAKEFLAGS="-j$JOBS" "$R" CMD INSTALL --no-test-load --library="$userlib" "$1" \
    >>"$LOG" 2>&1
}
t0=$SECONDS
install . || fail "R CMD INSTALL"
echo "install-user: compiled and installed $pkg into $userlib ($((SECONDS - t0)) s)"

t0=$SECONDS
if ! bash tools/setup.sh vignettes; then
  echo "install-user: the vignettes are not installed: building them needs pandoc and the" \
       "R packages that bash tools/setup.sh vignettes installs; make demo again after it"
  exit 0
fi
DEPS_LIB=${DEPS_LIB:-$(sh tools/cache-dir.sh r-lib)}
# The vignettes, knitted with the package just installed (and the libraries
# the caller has, where the vignettes' packages may be too).
rm -rf build/vignettes
mkdir -p build/vignettes
cp -R DESCRIPTION vignettes build/vignettes/
R_LIBS="$userlib${R_LIBS:+:$R_LIBS}:$DEPS_LIB" "$RSCRIPT" -e \
  'tools::buildVignettes(dir = "build/vignettes", tangle = TRUE, quiet = TRUE)' >>"$LOG" 2>&1 ||
  fail "building the vignettes"
# The tree as it is, its objects included, with the vignettes' pages in
# inst/doc: R installs them with an index that vignette() reads.
rm -rf build/user-pkg
mkdir -p build/user-pkg/inst/doc
tar -C "$ROOT" --exclude=./build --exclude=./.git --exclude=./tests/cpp/build \
  --exclude=./fuzz/build -cf - . | tar -C build/user-pkg -xf -
for rmd in vignettes/*.Rmd; do
  name=$(basename "${rmd%.Rmd}")
  for out in "build/vignettes/vignettes/$name.html" "build/vignettes/vignettes/$name.R"; do
    [ -f "$out" ] || fail "the vignettes' build wrote no $out"
    cp "$out" build/user-pkg/inst/doc/
  done
done
# (the index of the vignettes names their pages only where R finds their
# builder, knitr)
install build/user-pkg "$DEPS_LIB${R_LIBS:+:$R_LIBS}" || fail "R CMD INSTALL with the vignettes"
rm -rf build/user-pkg
n=$(R_LIBS="$userlib" "$RSCRIPT" -e "cat(nrow(vignette(package = '$pkg')\$results))")
[ "$n" -eq "$(ls vignettes/*.Rmd | wc -l)" ] || fail "R lists $n vignettes of $pkg"
echo "install-user: built and installed the $n vignettes ($((SECONDS - t0)) s):" \
     "vignette(package = \"$pkg\") lists them"
