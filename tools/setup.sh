#!/usr/bin/env bash
# Installs, where missing, what the tests need on a Debian machine: the tools
# with apt-get (g++, make, cmake, GoogleTest, valgrind, clang with its
# libFuzzer runtime, pandoc to build the vignettes, qpdf, which
# R CMD check --as-cran asks for once there are vignettes, Chromium), then
# the R packages the build, the vignettes and the tests use
# (tools/install-deps.R) into the library that tools/cache-dir.sh names,
# outside the work tree, which later runs reuse. Prints one line per step
# with its time; the output of the installs goes to build/logs/setup.log.
# Needs root (or sudo) only when it has something to install with apt-get.
#
#   bash tools/setup.sh             # what make test needs
#   bash tools/setup.sh vignettes   # what building the vignettes needs (make demo)
#   bash tools/setup.sh site        # what make test needs, and what make site and
#                                   # make site-check need: pkgdown and MathJax
#                                   # from Debian, npm, every suggested package
#
# Environment: DEPS_LIB (the library, default: as tools/cache-dir.sh says),
# JOBS (R packages built at once).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-test}
case "$mode" in
  test|vignettes|site) ;;
  *) echo "usage: bash tools/setup.sh [vignettes|site]" >&2; exit 2 ;;
esac
cd "$ROOT"
mkdir -p build/logs
LOG=build/logs/setup.log
: >"$LOG"
DEPS_LIB=${DEPS_LIB:-$(sh tools/cache-dir.sh r-lib)}

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  # the demo asks for no password: without one, it goes on without vignettes
  if [ "$mode" = vignettes ]; then as_root=(sudo -n); else as_root=(sudo); fi
fi
apt_install() {
  local opts=() t0=$SECONDS
  if [ "$1" = --no-install-recommends ]; then opts=("$1"); shift; fi
  export DEBIAN_FRONTEND=noninteractive
  if [ -z "${apt_updated:-}" ]; then
    "${as_root[@]}" apt-get update -qq >>"$LOG" 2>&1 ||
      { echo "setup: apt-get update failed (see $LOG)" >&2; return 1; }
    apt_updated=1
  fi
  "${as_root[@]}" apt-get install -y -qq "${opts[@]}" "$@" >>"$LOG" 2>&1 ||
    { echo "setup: apt-get could not install $* (see $LOG)" >&2; return 1; }
  echo "setup: installed $* with apt-get in $((SECONDS - t0)) s"
}

need=()
command -v pandoc >/dev/null || need+=(pandoc)
if [ "$mode" != vignettes ]; then
  command -v g++ >/dev/null || need+=(g++)
  command -v make >/dev/null || need+=(make)
  command -v cmake >/dev/null || need+=(cmake)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  command -v valgrind >/dev/null || need+=(valgrind)
  command -v clang++ >/dev/null || need+=(clang)
  command -v qpdf >/dev/null || need+=(qpdf)
fi
[ ${#need[@]} -eq 0 ] || apt_install "${need[@]}"
# Headless Chromium shows the 3-D view's saved page in a test (and the site
# in make site-check); without the recommended packages.
if [ "$mode" != vignettes ] && ! command -v chromium >/dev/null; then
  apt_install --no-install-recommends chromium
fi

if [ "$mode" != vignettes ]; then
  # clang's libFuzzer and sanitizer runtimes come in a package of their own,
  # named by clang's major version.
  probe=$(mktemp -d)
  trap 'rm -rf "$probe"' EXIT
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$probe/p.cpp"
  fuzzer_ok() {
    clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1
  }
  if ! fuzzer_ok; then
    major=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
    apt_install "libclang-rt-$major-dev"
    fuzzer_ok || { echo "setup: clang cannot build a libFuzzer target" >&2; exit 1; }
  fi
fi

# The reference site's tools, for developers only: no step of make test uses
# them. pkgdown comes built from Debian (from CRAN it needs system libraries
# this machine lacks), without the recommended packages, which would add
# hundreds of R packages; MathJax typesets the formulas of the site offline.
# The R packages of "all" include the suggested ones the tests leave out, so
# that the articles show every comparison.
if [ "$mode" = site ]; then
  site=()
  Rscript -e 'quit(status = !requireNamespace("pkgdown", quietly = TRUE))' >/dev/null 2>&1 ||
    site+=(r-cran-pkgdown)
  [ -f /usr/share/javascript/mathjax/MathJax.js ] || site+=(libjs-mathjax)
  # npm fetches the pages' other libraries (tools/site-offline.R)
  command -v npm >/dev/null || site+=(npm)
  [ ${#site[@]} -eq 0 ] || apt_install --no-install-recommends "${site[@]}"
fi

# The R packages, one run at a time per library (a flock on it), since
# clones on one machine share the library.
t0=$SECONDS
mkdir -p "$DEPS_LIB"
case "$mode" in site) purpose=all ;; *) purpose=$mode ;; esac
# the line install-deps.R writes before it installs anything (what and
# where) is shown as it comes, the rest goes to the log
announce() { { grep --line-buffered '^installing ' || true; } | sed -u 's/^/setup: /'; }
if ! flock "$DEPS_LIB" Rscript tools/install-deps.R "$DEPS_LIB" "$purpose" 2>&1 |
     tee -a "$LOG" | announce; then
  tail -n 30 "$LOG" >&2
  echo "setup: FAIL: the R packages (the whole output: $LOG)" >&2
  exit 1
fi
line=$(tail -n 1 "$LOG")
case "$line" in
  installed*) echo "setup: $line (log: $LOG)" ;;
  *) echo "setup: $line ($((SECONDS - t0)) s; what is missing goes to ${DEPS_LIB/#$HOME/\~})" ;;
esac
