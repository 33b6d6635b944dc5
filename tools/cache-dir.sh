#!/bin/sh
# Prints a folder of the cache that builds on this machine share, outside
# the work tree, so that a rerun, a fresh clone and make clean reuse it.
# TAVIMOR_CACHE moves the cache (default: $XDG_CACHE_HOME/tavimor, else
# ~/.cache/tavimor).
#
#   sh tools/cache-dir.sh r-lib         # the R packages that the build, the
#                                       # vignettes and the tests use: one
#                                       # library per R version and platform,
#                                       # so that no R loads packages another
#                                       # R built
#   sh tools/cache-dir.sh site-assets   # the libraries of the reference site's
#                                       # pages (tools/site-offline.R)
set -eu
cache=${TAVIMOR_CACHE:-${XDG_CACHE_HOME:-${HOME:?HOME is not set: set TAVIMOR_CACHE}/.cache}/tavimor}
case "${1:-}" in
  r-lib)
    key=$(${RSCRIPT:-Rscript} --vanilla -e 'cat(paste0("R-", getRversion(), "-", R.version$platform))')
    echo "$cache/$key/lib" ;;
  site-assets) echo "$cache/site-assets" ;;
  *) echo "usage: sh tools/cache-dir.sh r-lib|site-assets" >&2; exit 2 ;;
esac
