#!/bin/sh
# Prints the library that holds the R packages the build, the vignettes and
# the tests use. It lies outside the work tree, so that a rerun, a fresh
# clone and make clean reuse it, and there is one per R version and
# platform, so that no R loads packages another R built. TAVIMOR_CACHE
# moves it (default: $XDG_CACHE_HOME/tavimor, else ~/.cache/tavimor).
set -eu
key=$(${RSCRIPT:-Rscript} --vanilla -e 'cat(paste0("R-", getRversion(), "-", R.version$platform))')
cache=${TAVIMOR_CACHE:-${XDG_CACHE_HOME:-${HOME:?HOME is not set: set TAVIMOR_CACHE}/.cache}/tavimor}
echo "$cache/$key/lib"
