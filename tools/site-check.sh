#!/usr/bin/env bash
# Opens the reference site that make site wrote (build/site) in headless
# Chromium, as a user would, and checks on each page what the browser shows:
# every picture loaded and decoded, the navigation bar's links and every
# link of the page leading to a page of the site, the examples' or the
# articles' output there, no error in any output; and that no page refers
# to a file of the machine that built it. Writes a screenshot of
# each page (1280 x 2000; also of the examples of mdscale and mds_stability)
# to build/site-check/ to look at. Exits non-zero on the first page that
# fails.
#
#   bash tools/site-check.sh [SITE]      # SITE defaults to build/site
#
# The pages' links to other hosts (CDN scripts, other packages' help) are
# not followed: Chromium resolves no host name here, so the check needs no
# network and sends nothing out.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SITE=$(cd "${1:-$ROOT/build/site}" 2>/dev/null && pwd) ||
  { echo "site-check: no site at ${1:-build/site}; run make site" >&2; exit 1; }
OUT=$ROOT/build/site-check
command -v chromium >/dev/null ||
  { echo "site-check: chromium is missing; run bash tools/setup.sh site" >&2; exit 1; }
[ -f "$SITE/index.html" ] || { echo "site-check: $SITE/index.html is missing; run make site" >&2; exit 1; }
rm -rf "$OUT"
mkdir -p "$OUT"

flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --hide-scrollbars
       --allow-file-access-from-files "--host-resolver-rules=MAP * ~NOTFOUND"
       --virtual-time-budget=10000)
# Chromium's sandbox refuses to run as root.
[ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)

chromium_run() {
  local profile status=0
  profile=$(mktemp -d)
  chromium "${flags[@]}" --user-data-dir="$profile" "$@" 2>"$OUT/chromium.log" || status=$?
  rm -rf "$profile"
  return $status
}

# A frame page that shows the site's page at 1280 x 2000, from an element
# down when one is named, and that writes, once the page has loaded, one
# line per fact into its own <pre id="report">:
#   img ok|broken WIDTH SRC     each picture, decoded or not
#   link nav|page URL TEXT      the navigation bar's links, the page's others
#   output N                    lines of R output ("#>") in the page
#   error N                     such lines that report an error
#   heading TEXT                the page's headings
frame() {
  local page=$1 scroll=$2
  cat <<EOF
<!DOCTYPE html>
<html><head><style>
body { margin: 0; } #view { height: 2000px; overflow: hidden; } iframe { border: 0; display: block; }
</style></head><body>
<div id="view"><iframe id="page" src="file://$SITE/$page" width="1280" height="2000"></iframe></div>
<pre id="report">no report: the page did not load</pre>
<script>
document.getElementById("page").addEventListener("load", function () {
  var doc = this.contentDocument, out = [];
  if (!doc) { document.getElementById("report").textContent = "no access to the page"; return; }
  Array.prototype.forEach.call(doc.images, function (im) {
    if (!im.getAttribute("src")) return;   // the place of a logo the site does not have
    out.push("img " + (im.complete && im.naturalWidth > 0 ? "ok " : "broken ") +
             im.naturalWidth + " " + im.getAttribute("src"));
  });
  Array.prototype.forEach.call(doc.querySelectorAll("a[href]"), function (a) {
    out.push("link " + (a.closest("nav") ? "nav " : "page ") + a.href + " " +
             a.textContent.replace(/\\s+/g, " ").trim());
  });
  var lines = [];
  Array.prototype.forEach.call(doc.querySelectorAll("pre"), function (p) {
    lines = lines.concat(p.textContent.split("\\n"));
  });
  var output = lines.filter(function (l) { return /^#>/.test(l); });
  out.push("output " + output.length);
  out.push("error " + output.filter(function (l) { return /^#> *Error\\b/.test(l); }).length);
  Array.prototype.forEach.call(doc.querySelectorAll("h1, h2, h3"), function (h) {
    out.push("heading " + h.textContent.replace(/\\s+/g, " ").trim());
  });
  // headless Chromium paints no scrolled view: the frame is made as tall as
  // the page and moved up instead
  var target = doc.getElementById("$scroll");
  if ("$scroll" && !target) out.push("missing anchor $scroll");
  if (target) {
    var top = target.getBoundingClientRect().top;
    this.height = doc.documentElement.scrollHeight;
    this.style.marginTop = -Math.max(0, top - 20) + "px";
  }
  document.getElementById("report").textContent = out.join("\\n");
});
</script></body></html>
EOF
}

fail() { echo "site-check: $page: $*" >&2; exit 1; }

# check PAGE SHOT SCROLL MIN_IMAGES MIN_OUTPUT HEADING...
check() {
  page=$1
  local shot=$2 scroll=$3 min_img=$4 min_out=$5
  shift 5
  frame "$page" "$scroll" >"$OUT/frame.html"
  chromium_run --dump-dom "file://$OUT/frame.html" >"$OUT/dom.html" ||
    fail "chromium failed (see $OUT/chromium.log)"
  sed -n '/<pre id="report">/,/<\/pre>/p' "$OUT/dom.html" |
    sed -e 's/<pre id="report">//' -e 's/<\/pre>.*//' -e 's/&amp;/\&/g' >"$OUT/report.txt"
  grep -q '^output ' "$OUT/report.txt" || fail "$(head -n 1 "$OUT/report.txt")"
  ! grep -q '^missing anchor' "$OUT/report.txt" || fail "no element with the id $scroll"
  chromium_run --screenshot="$OUT/$shot.png" --window-size=1280,2000 "file://$OUT/frame.html" ||
    fail "no screenshot (see $OUT/chromium.log)"

  local n broken out err
  n=$(grep -c '^img ok ' "$OUT/report.txt" || true)
  broken=$(grep '^img broken ' "$OUT/report.txt" | head -n 3 || true)
  [ -z "$broken" ] || fail "pictures that did not load: $broken"
  [ "$n" -ge "$min_img" ] || fail "$n pictures, expected at least $min_img"
  out=$(sed -n 's/^output //p' "$OUT/report.txt")
  err=$(sed -n 's/^error //p' "$OUT/report.txt")
  [ "$out" -ge "$min_out" ] || fail "$out lines of R output, expected at least $min_out"
  [ "$err" -eq 0 ] || fail "$err lines of R output report an error"
  # the navigation bar: the reference and both articles, on every page
  for want in reference/index.html articles/tavimor.html articles/solution-quality.html; do
    grep -q "^link nav file://$SITE/$want" "$OUT/report.txt" ||
      fail "the navigation bar has no link to $want"
  done
  # every link into the site leads to a file of the site
  local url file
  while read -r url; do
    file=${url#file://}
    file=${file%%#*}
    [ -f "$file" ] || fail "link to a missing page: $url"
  done < <(sed -n 's/^link [a-z]* \(file:[^ ]*\).*/\1/p' "$OUT/report.txt" | sort -u)
  for want in "$@"; do
    grep -q "^heading $want" "$OUT/report.txt" || fail "no heading \"$want\""
  done
  echo "site-check: $page: $n pictures, $out lines of output, navigation and links ok ($shot.png)"
}

# A page on a web server cannot reach the files of the machine that built it.
local_refs=$(grep -rl --include='*.html' 'file://' "$SITE" | head -n 3 | tr '\n' ' ' || true)
[ -z "$local_refs" ] ||
  { echo "site-check: pages that refer to files of this machine: $local_refs" >&2; exit 1; }

check index.html index "" 3 0 "Tavimor" "Quick start"
check reference/index.html reference "" 0 0 "Fitting" "Checking" "Plotting" "Interop"
check reference/mdscale.html mdscale "" 2 20 "Multidimensional scaling" "Examples"
check reference/mdscale.html mdscale-examples ref-examples 2 20 "Examples"
check reference/mds_stability.html mds_stability ref-examples 2 10 "Examples"
check articles/tavimor.html tavimor "" 8 40 "Getting started with Tavimor" "Choosing the criterion"
check articles/solution-quality.html solution-quality "" 7 40 "Is this solution good?" \
  "Many starts and local minima"
rm -f "$OUT/frame.html" "$OUT/dom.html" "$OUT/report.txt" "$OUT/chromium.log"
echo "site-check: the site renders; screenshots in ${OUT#$ROOT/}/"
