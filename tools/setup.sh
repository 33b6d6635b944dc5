#!/usr/bin/env bash
# Installs, where missing, everything the tests need on a Debian machine:
# the tools with apt-get (g++, make, cmake, GoogleTest, valgrind, clang with
# its libFuzzer runtime, pandoc to build the vignettes, qpdf, which
# R CMD check --as-cran asks for once there are vignettes), then the R
# packages the build and the tests use (tools/install-deps.R) into
# build/lib. Quick when everything is there. Needs root (or sudo) only when
# it has something to install with apt-get.
#
#   bash tools/setup.sh        # what make test needs
#   bash tools/setup.sh site   # that, and what make site and make site-check
#                              # need: pkgdown and Chromium, from Debian
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-test}
case "$mode" in
  test|site) ;;
  *) echo "usage: bash tools/setup.sh [site]" >&2; exit 2 ;;
esac

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
apt_install() {
  local opts=()
  if [ "$1" = --no-install-recommends ]; then opts=("$1"); shift; fi
  echo "setup: installing $* with apt-get"
  export DEBIAN_FRONTEND=noninteractive
  if [ -z "${apt_updated:-}" ]; then
    "${as_root[@]}" apt-get update -qq
    apt_updated=1
  fi
  "${as_root[@]}" apt-get install -y -qq "${opts[@]}" "$@" >/dev/null
}

need=()
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
command -v cmake >/dev/null || need+=(cmake)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v valgrind >/dev/null || need+=(valgrind)
command -v clang++ >/dev/null || need+=(clang)
command -v pandoc >/dev/null || need+=(pandoc)
command -v qpdf >/dev/null || need+=(qpdf)
[ ${#need[@]} -eq 0 ] || apt_install "${need[@]}"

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

# The reference site's tools, for developers only: no step of make test uses
# them. pkgdown comes built from Debian (from CRAN it needs system libraries
# this machine lacks); without the recommended packages, which would add
# hundreds of R packages.
if [ "$mode" = site ]; then
  site=()
  Rscript -e 'quit(status = !requireNamespace("pkgdown", quietly = TRUE))' >/dev/null 2>&1 ||
    site+=(r-cran-pkgdown)
  command -v chromium >/dev/null || site+=(chromium)
  [ ${#site[@]} -eq 0 ] || apt_install --no-install-recommends "${site[@]}"
fi

mkdir -p "$ROOT/build/lib"
cd "$ROOT"
Rscript tools/install-deps.R "$ROOT/build/lib"
echo "setup: ready"
