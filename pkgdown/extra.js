// The reference site works without the network, also opened from disk.
// pkgdown's pages load their libraries from the web; make site serves local
// copies instead (tools/site-offline.sh), and this file gives the two pieces
// that a local copy cannot: the table of contents and the search index.
(function () {
  // "On this page": pkgdown.js builds it with Toc.init(), the interface of
  // bootstrap-toc, of which no package has a copy. A list of links to the
  // page's headings of the first two levels present, the second nested under
  // the first, as bootstrap-toc writes it.
  window.Toc = {
    init: function (options) {
      var $ = window.jQuery, $nav = options.$nav;
      var $headings = options.$scope.filter(function () {
        return !this.hasAttribute("data-toc-skip");
      });
      if (!$nav.length || !$headings.length) return;
      var top = Math.min.apply(null, $headings.map(function () {
        return Number(this.tagName.charAt(1));
      }).get());
      var taken = {};
      $("[id]").each(function () { taken[this.id] = true; });
      var $list = $('<ul class="nav nav-pills flex-column"></ul>'), $sub = null;
      $headings.each(function () {
        var level = Number(this.tagName.charAt(1));
        if (level > top + 1) return;
        if (!this.id) {
          var base = $(this).text().trim().toLowerCase().replace(/[^a-z0-9]+/g, "-") || "section";
          var id = base, k = 1;
          while (taken[id]) id = base + "-" + k++;
          this.id = id;
          taken[id] = true;
        }
        var text = this.getAttribute("data-toc-text") || $(this).text().trim();
        var $item = $("<li></li>").append(
          $('<a class="nav-link"></a>').attr("href", "#" + this.id).text(text));
        if (level === top || !$list.children().length) {
          $list.append($item);
          $sub = null;
        } else {
          if (!$sub) {
            $sub = $('<ul class="nav nav-pills flex-column"></ul>');
            $list.children().last().append($sub);
          }
          $sub.append($item);
        }
      });
      $nav.append($list);
    }
  };

  // Search: pkgdown.js reads the index with fetch(), which a page opened
  // from disk may not do. The same index comes as a script (search.js, the
  // index assigned to tavimorSearchIndex), and its paths, written from the
  // site's root, are made to lead to the pages wherever the site lies.
  var fetchOther = window.fetch;
  window.fetch = function (url) {
    var input = document.getElementById("search-input");
    if (!input || url !== input.getAttribute("data-search-index")) {
      return fetchOther.apply(this, arguments);
    }
    var index = new URL(url, document.baseURI);
    return new Promise(function (resolve, reject) {
      var script = document.createElement("script");
      script.src = index.href.replace(/\.json$/, ".js");
      script.onload = function () {
        // (pkgdown writes an entry without a page, {"path": []}, for some pages)
        var items = window.tavimorSearchIndex.filter(function (item) {
          return typeof item.path === "string";
        }).map(function (item) {
          var copy = Object.assign({}, item);
          copy.path = new URL(item.path.replace(/^\//, ""), index).href;
          return copy;
        });
        resolve({ json: function () { return Promise.resolve(items); } });
      };
      script.onerror = function () { reject(new Error("cannot load " + script.src)); };
      document.head.appendChild(script);
    });
  };
})();
