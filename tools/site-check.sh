#!/usr/bin/env bash
# Opens the reference site that make site wrote (build/site) in headless
# Chromium with no network, as a user would open it from disk, and checks on
# each page what the browser shows: every picture loaded and decoded, the
# navigation bar's links and every link of the page leading to a page of the
# site, the examples' or the articles' output there, no error in any output;
# nothing loaded from another host (a script, a style sheet, a font, a
# picture, a fetch); the "On this page" list of the page's sections filled;
# formulas typeset by MathJax, none left as raw TeX; the search box finding
# pages; no line of code running past its box. Also that no page refers to a
# file of the machine that built it and that every page of the search index
# exists. First it opens a page of its own that loads a script from another
# host, and fails unless it sees that. Writes a screenshot of each page
# (1280 x 2000; also of the examples of mdscale and mds_stability) to
# build/site-check/ to look at. Exits non-zero on the first page that fails.
#
#   bash tools/site-check.sh [SITE]      # SITE defaults to build/site
#
# Chromium resolves no host name here (--host-resolver-rules), so the check
# sends nothing out, whatever a page asks for.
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

# A frame page that shows a page (a path under the site, or an absolute
# one) at 1280 x 2000, from an element down when one is named, and that,
# once the page has loaded, types a query into its search box, waits for the
# suggestions and for MathJax, and then writes one line per fact into its own
# <pre id="report">:
#   img ok|broken WIDTH SRC     each picture, decoded or not
#   link nav|page URL TEXT      the navigation bar's links, the page's others
#   output N                    lines of R output ("#>") in the page
#   error N                     such lines that report an error
#   heading TEXT                the page's headings
#   remote URL                  what the page loaded, or has an element to
#                               load, from elsewhere than a file
#   toc LINKS SECTIONS          links in "On this page", sections (h2) of the
#                               page's main part (no line: no such list)
#   math TYPESET RAW ERRORS     formulas typeset, TeX delimiters left in the
#                               text, MathJax's errors
#   bracket N                   displayed formulas that are only numbers (an
#                               interval written \[0, 1\] in Markdown, which
#                               R Markdown takes for display math)
#   search N TEXT               suggestions for the query, the first one
#   clipped N                   code boxes whose lines run past their edge
SEARCH_QUERY=stress
frame() {
  local page=$1 scroll=$2 src
  case "$page" in /*) src=file://$page ;; *) src=file://$SITE/$page ;; esac
  cat <<EOF
<!DOCTYPE html>
<html><head><style>
body { margin: 0; } #view { height: 2000px; overflow: hidden; } iframe { border: 0; display: block; }
</style></head><body>
<div id="view"><iframe id="page" src="$src" width="1280" height="2000"></iframe></div>
<pre id="report">no report: the page did not load</pre>
<script>
document.getElementById("page").addEventListener("load", function () {
  var frame = this, win = this.contentWindow, doc = this.contentDocument, out = [];
  if (!doc) { document.getElementById("report").textContent = "no access to the page"; return; }
  // jQuery runs the page's ready handlers, which bind the search box, after
  // the load event: the box is used a little later
  var box = doc.getElementById("search-input");
  if (box) {
    setTimeout(function () { box.dispatchEvent(new win.FocusEvent("focus")); }, 300);  // loads the index
    setTimeout(function () {
      box.value = "$SEARCH_QUERY";
      box.dispatchEvent(new win.Event("input", { bubbles: true }));
    }, 800);
  }
  setTimeout(function () {
    if (win.MathJax && win.MathJax.Hub) win.MathJax.Hub.Queue(report); else report();
  }, 2500);

  function report() {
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

    var remote = {};
    function note(url) {
      if (url && !/^(file|data|blob|about|javascript):/.test(url)) remote[url] = true;
    }
    Array.prototype.forEach.call(doc.querySelectorAll("script[src], link[href], img[src], " +
        "iframe[src], source[src], video[src], audio[src], embed[src], object[data]"),
      function (el) {
        if (el.tagName === "LINK" && !/stylesheet|preload|icon/.test(el.rel)) return;
        note(el.src || el.href || el.data);
      });
    win.performance.getEntriesByType("resource").forEach(function (e) { note(e.name); });
    Object.keys(remote).forEach(function (url) { out.push("remote " + url); });

    var main = doc.querySelector("main") || doc.body;
    if (doc.getElementById("toc")) {
      out.push("toc " + doc.querySelectorAll("#toc a").length + " " +
               main.querySelectorAll("h2").length);
    }
    var text = main.innerText;
    out.push("math " +
             doc.querySelectorAll(".MathJax, .MathJax_Display, .MathJax_SVG, .MathJax_CHTML").length +
             " " + (text.match(/\\\\[(\\[]/g) || []).length + " " +
             (doc.querySelectorAll(".MathJax_Error, merror").length +
              (text.match(/Math Processing Error/g) || []).length));
    out.push("bracket " + Array.prototype.filter.call(
      doc.querySelectorAll('script[type^="math/tex"][type*="mode=display"]'), function (s) {
        return /^[\\s\\d.,;:+-]*$/.test(s.textContent);
      }).length);
    if (box) {
      var hits = doc.querySelectorAll(".aa-suggestion");
      out.push("search " + hits.length + " " +
               (hits.length ? hits[0].textContent.replace(/\\s+/g, " ").trim() : ""));
    }
    out.push("clipped " + Array.prototype.filter.call(doc.querySelectorAll("pre"), function (p) {
      return p.scrollWidth > p.clientWidth + 1;
    }).length);
    // the suggestions closed again, for the screenshot
    Array.prototype.forEach.call(doc.querySelectorAll(".aa-dropdown-menu"), function (m) {
      m.style.display = "none";
    });

    // headless Chromium paints no scrolled view: the frame is made as tall as
    // the page and moved up instead
    var target = doc.getElementById("$scroll");
    if ("$scroll" && !target) out.push("missing anchor $scroll");
    if (target) {
      var top = target.getBoundingClientRect().top;
      frame.height = doc.documentElement.scrollHeight;
      frame.style.marginTop = -Math.max(0, top - 20) + "px";
    }
    document.getElementById("report").textContent = out.join("\\n");
  }
});
</script></body></html>
EOF
}

fail() { echo "site-check: $page: $*" >&2; exit 1; }

# The report of PAGE (see frame) in $OUT/report.txt.
inspect() {
  frame "$1" "$2" >"$OUT/frame.html"
  chromium_run --dump-dom "file://$OUT/frame.html" >"$OUT/dom.html" ||
    fail "chromium failed (see $OUT/chromium.log)"
  sed -n '/<pre id="report">/,/<\/pre>/p' "$OUT/dom.html" |
    sed -e 's/<pre id="report">//' -e 's/<\/pre>.*//' -e 's/&amp;/\&/g' >"$OUT/report.txt"
}

# check PAGE SHOT SCROLL MIN_IMAGES MIN_OUTPUT MIN_FORMULAS HEADING...
check() {
  page=$1
  local shot=$2 scroll=$3 min_img=$4 min_out=$5 min_math=$6
  shift 6
  inspect "$page" "$scroll"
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

  local remote toc math bracket search clipped
  remote=$(sed -n 's/^remote //p' "$OUT/report.txt" | head -n 3 | tr '\n' ' ')
  [ -z "$remote" ] || fail "needs the network: it loads $remote"
  toc=$(sed -n 's/^toc //p' "$OUT/report.txt")
  if [ -n "$toc" ]; then
    set -- $toc
    [ "$1" -gt 0 ] && [ "$1" -ge "$2" ] || fail "\"On this page\" has $1 links for $2 sections"
  fi
  math=$(sed -n 's/^math //p' "$OUT/report.txt")
  set -- $math
  [ "$2" -eq 0 ] || fail "$2 formulas left as raw TeX, not typeset"
  [ "$3" -eq 0 ] || fail "$3 formulas that MathJax could not typeset"
  [ "$1" -ge "$min_math" ] || fail "$1 formulas typeset, expected at least $min_math"
  bracket=$(sed -n 's/^bracket //p' "$OUT/report.txt")
  [ "$bracket" -eq 0 ] ||
    fail "$bracket displayed formulas of numbers alone: an interval written \\[a, b\\] became display math"
  search=$(sed -n 's/^search //p' "$OUT/report.txt")
  case "$search" in
    "" | 0* | *"No results found"*) fail "the search box finds nothing for \"$SEARCH_QUERY\"" ;;
  esac
  clipped=$(sed -n 's/^clipped //p' "$OUT/report.txt")
  [ "$clipped" -eq 0 ] || fail "$clipped code boxes with lines running past their edge"
  echo "site-check: $page: $n pictures, $out lines of output, $1 formulas," \
       "${toc:+${toc%% *} contents links, }${search%% *} search hits; links ok, offline ($shot.png)"
}

# The check itself: a page that loads a script from another host fails.
page=remote-probe.html
cat >"$OUT/$page" <<'EOF'
<!DOCTYPE html>
<html><head><script src="https://tavimor.invalid/probe.js"></script></head>
<body><main><h2>A page that needs the network</h2></main></body></html>
EOF
inspect "$OUT/$page" ""
grep -q '^remote https://tavimor.invalid/probe.js' "$OUT/report.txt" ||
  fail "the check does not see that this page loads a script from another host"
rm -f "$OUT/$page"

# A page on a web server cannot reach the files of the machine that built it.
local_refs=$(grep -rl --include='*.html' 'file://' "$SITE" | head -n 3 | tr '\n' ' ' || true)
[ -z "$local_refs" ] ||
  { echo "site-check: pages that refer to files of this machine: $local_refs" >&2; exit 1; }

# Every page the search index leads to.
page=search.json
[ -f "$SITE/search.js" ] || fail "no search.js (tools/site-offline.R writes it)"
missing=$(grep -o '"path":"[^"]*"' "$SITE/search.json" | sed 's/^"path":"\/*//; s/"$//' | sort -u |
            while read -r p; do [ -f "$SITE/$p" ] || echo "$p"; done | head -n 3 | tr '\n' ' ')
[ -z "$missing" ] || fail "the index leads to pages that do not exist: $missing"

check index.html index "" 2 0 0 "Tavimor" "A first fit"
check reference/index.html reference "" 0 0 0 "Fitting" "Checking" "Plotting" "Interop"
check reference/mdscale.html mdscale "" 2 20 5 "Multidimensional scaling" "Examples"
check reference/mdscale.html mdscale-examples ref-examples 2 20 5 "Examples"
check reference/mds_criterion.html mds_criterion "" 0 1 5 "Examples"
check reference/mds_stability.html mds_stability ref-examples 2 10 0 "Examples"
check reference/mds_plot3d.html mds_plot3d ref-examples 0 0 0 "Examples"
check articles/tavimor.html tavimor "" 8 40 0 "Getting started with Tavimor" "Choosing the criterion"
check articles/solution-quality.html solution-quality "" 7 40 0 "Is this solution good?" \
  "Many starts and local minima"
rm -f "$OUT/frame.html" "$OUT/dom.html" "$OUT/report.txt" "$OUT/chromium.log"
echo "site-check: the site renders offline; screenshots in ${OUT#$ROOT/}/"
