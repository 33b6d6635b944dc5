#!/usr/bin/env bash
# Builds the reference site into build/site with pkgdown, from the package
# installed in build/lib, and makes its pages work without the network
# (tools/site-offline.R). A site built from the same sources is reused: the
# digest of what the pages are made of (DESCRIPTION, NAMESPACE, R/, man/,
# src/, vignettes/, pkgdown/, _pkgdown.yml, these scripts, and the versions
# of R and of the packages the examples and articles use) is kept in
# build/site/.sources, so make site-check checks a site again without
# building it again. rm -rf build/site builds it anew.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RSCRIPT=${RSCRIPT:-Rscript}
cd "$ROOT"
stamp=build/site/.sources
versions='
  f <- read.dcf("DESCRIPTION", c("Imports", "Suggests"))
  p <- trimws(sub("\\(.*", "", unlist(strsplit(gsub("\\s+", " ", f), ","))))
  p <- sort(c("pkgdown", p[nzchar(p) & !is.na(p)]))
  v <- vapply(p, function(x) tryCatch(as.character(packageVersion(x)), error = function(e) "absent"), "")
  cat(R.version.string, paste(p, v), sep = "\n")'
digest=$( { find DESCRIPTION NAMESPACE R man src vignettes pkgdown _pkgdown.yml tools/site.sh \
                 tools/site-offline.R -type f ! -name '*.o' ! -name '*.so' -print0 |
              sort -z | xargs -0 sha256sum
            "$RSCRIPT" -e "$versions"; } | sha256sum | cut -d ' ' -f 1)
if [ -f "$stamp" ] && [ -f build/site/index.html ] && [ "$(cat "$stamp")" = "$digest" ]; then
  echo "site: build/site was built from these sources; reused (rm -rf build/site to build it anew)"
  exit 0
fi
start=$SECONDS
echo "site: building the reference site with pkgdown into build/site (every example and both" \
     "articles run)"
rm -f "$stamp"
"$RSCRIPT" -e 'options(pkgdown.internet = FALSE)' \
  -e 'pkgdown::build_site(install = FALSE, preview = FALSE)'
"$RSCRIPT" tools/site-offline.R build/site
echo "$digest" >"$stamp"
echo "site: built in $((SECONDS - start)) s; open build/site/index.html"
