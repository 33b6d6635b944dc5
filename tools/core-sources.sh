#!/usr/bin/env sh
# Prints the paths of the core's sources, one a line, from the one list in
# src/core/sources.mk. Usage: tools/core-sources.sh [SRC_DIR] (default: this
# tree's src/).
src=${1:-$(cd "$(dirname "$0")/../src" && pwd)}
grep -o 'core/[A-Za-z0-9_]*\.cpp' "$src/core/sources.mk" | sed "s|^|$src/|"
