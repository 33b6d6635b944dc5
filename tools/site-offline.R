# Makes the reference site that pkgdown wrote (build/site) work without the
# network, opened from disk as well as from a server. pkgdown's pages load
# their libraries from the web: each such script and style sheet is served
# from a copy in the site (deps/offline/) instead. A copy taken from an npm
# package must be the very file the page asks for (its checksum, which the
# page gives, is checked); MathJax comes from Debian's package (a later 2.7
# release than the pages name). The search index is written as a script as
# well, which pkgdown/extra.js loads where a page may not fetch() a file
# (extra.js also gives the table of contents, in place of bootstrap-toc).
#
#   Rscript tools/site-offline.R [SITE]
#
# The npm packages are fetched once with `npm pack` into the cache of
# `sh tools/cache-dir.sh site-assets`. Fails on a page that still loads a
# script or a style sheet from elsewhere than the site.
args <- commandArgs(trailingOnly = TRUE)
site <- normalizePath(if (length(args)) args[[1]] else file.path("build", "site"), mustWork = TRUE)
offline <- file.path(site, "deps", "offline")
mathjax <- "/usr/share/javascript/mathjax"

# What the pages load, by the end of its address: from which npm package and
# which of its files, from Debian's MathJax, or nothing (bootstrap-toc, which
# pkgdown/extra.js replaces; respond.js, for Internet Explorer 8).
assets <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
tail                                            source                               file
font-awesome/5.12.1/css/all.min.css             @fortawesome/fontawesome-free@5.12.1 css/all.min.css
font-awesome/5.12.1/css/v4-shims.min.css        @fortawesome/fontawesome-free@5.12.1 css/v4-shims.min.css
headroom/0.11.0/headroom.min.js                 headroom.js@0.11.0                   dist/headroom.min.js
headroom/0.11.0/jQuery.headroom.min.js          headroom.js@0.11.0                   dist/jQuery.headroom.min.js
clipboard.js/2.0.6/clipboard.min.js             clipboard@2.0.6                      dist/clipboard.min.js
fuse.js/6.4.6/fuse.js                           fuse.js@6.4.6                        dist/fuse.js
autocomplete.js/0.38.0/autocomplete.jquery.min.js autocomplete.js@0.38.0             dist/autocomplete.jquery.min.js
mark.js/8.11.1/mark.min.js                      mark.js@8.11.1                       dist/mark.min.js
/mathjax/MathJax.js                             debian                               MathJax.js
/mathjax/2.7.5/MathJax.js                       debian                               MathJax.js
/mathjax/2.7.5/config/TeX-AMS-MML_HTMLorMML.js  debian                               config/TeX-AMS-MML_HTMLorMML.js
bootstrap-toc@v1.0.1/dist/bootstrap-toc.min.js  none                                 -
respond/1.4.2/respond.min.js                    none                                 -
")
# Files an npm package's copy needs beside the one named (the fonts of the
# icons' style sheet).
companions <- list("@fortawesome/fontawesome-free@5.12.1" = "webfonts/*.woff*")

cache <- system2("sh", c("tools/cache-dir.sh", "site-assets"), stdout = TRUE)
# The unpacked npm package, fetched into the cache the first time.
npm_package <- function(pkg_ref) {
  dir <- path.expand(file.path(cache, gsub("[@/]", "_", sub("^@", "", pkg_ref))))
  if (!dir.exists(file.path(dir, "package"))) {
    if (!nzchar(Sys.which("npm"))) stop("npm is missing: run bash tools/setup.sh site", call. = FALSE)
    tmp <- tempfile(tmpdir = dirname(dir))
    dir.create(tmp, recursive = TRUE)
    out <- system2("npm", c("pack", "--silent", "--pack-destination", shQuote(tmp), shQuote(pkg_ref)),
                   stdout = TRUE, stderr = TRUE)
    tgz <- list.files(tmp, "\\.tgz$", full.names = TRUE)
    if (length(tgz) != 1) stop("npm pack ", pkg_ref, " failed:\n", paste(out, collapse = "\n"), call. = FALSE)
    utils::untar(tgz, exdir = tmp)
    unlink(dir, recursive = TRUE)
    dir.create(dir)
    file.rename(file.path(tmp, "package"), file.path(dir, "package"))
    unlink(tmp, recursive = TRUE)
  }
  file.path(dir, "package")
}

# A file's checksum in the form of a page's integrity attribute.
integrity <- function(file, algorithm) {
  hash <- system2("sh", c("-c", shQuote(sprintf("openssl dgst -%s -binary %s | base64 -w0",
                                                algorithm, shQuote(file)))), stdout = TRUE)
  paste0(algorithm, "-", hash)
}

copy_file <- function(from, to) {
  dir.create(dirname(to), recursive = TRUE, showWarnings = FALSE)
  if (!file.copy(from, to, overwrite = TRUE)) stop("cannot copy ", from, call. = FALSE)
}

# The copy of asset i in the site (made on first use), as a path from the
# site's root; checked against the checksum the page gives.
placed <- character(0)
place <- function(i, checksum) {
  a <- assets[i, ]
  if (a$source == "debian") {
    if (!"mathjax" %in% placed) {
      if (!file.exists(file.path(mathjax, "MathJax.js"))) {
        stop("Debian's MathJax is missing: run bash tools/setup.sh site", call. = FALSE)
      }
      # The script, the configuration the pages name, and what it loads: the
      # TeX and MathML input, the HTML-CSS output with its TeX fonts, the
      # output a reader can choose in MathJax's menu, the extensions.
      keep <- c("MathJax.js", "config/TeX-AMS-MML_HTMLorMML.js", "extensions", "jax/element",
                "jax/input", "jax/output/HTML-CSS", "jax/output/CommonHTML",
                "jax/output/NativeMML", "jax/output/PreviewHTML", "jax/output/SVG",
                "fonts/HTML-CSS/TeX/woff")
      for (k in keep) {
        dest <- file.path(offline, "mathjax", dirname(k))
        dir.create(dest, recursive = TRUE, showWarnings = FALSE)
        status <- system2("cp", c("-RL", shQuote(file.path(mathjax, k)), shQuote(dest)))
        if (status != 0) stop("cannot copy ", file.path(mathjax, k), call. = FALSE)
      }
      fonts <- file.path(offline, "mathjax", "jax", "output", c("HTML-CSS", "SVG"), "fonts")
      unlink(setdiff(list.dirs(fonts, recursive = FALSE), file.path(fonts, "TeX")), recursive = TRUE)
      placed <<- c(placed, "mathjax")
    }
    return(file.path("deps", "offline", "mathjax", a$file))
  }
  package <- npm_package(a$source)
  from <- file.path(package, a$file)
  if (!file.exists(from)) stop(a$source, " has no file ", a$file, call. = FALSE)
  if (!is.na(checksum)) {
    got <- integrity(from, sub("-.*", "", checksum))
    if (!identical(got, checksum)) {
      stop(a$source, "'s ", a$file, " is not the file the pages load from ", a$tail,
           " (checksum ", got, ", the page's ", checksum, ")", call. = FALSE)
    }
  }
  home <- file.path("deps", "offline", gsub("[@/]", "_", sub("^@", "", a$source)))
  if (!a$tail %in% placed) {
    copy_file(from, file.path(site, home, a$file))
    for (pattern in companions[[a$source]]) {
      for (f in Sys.glob(file.path(package, pattern))) {
        copy_file(f, file.path(site, home, substring(f, nchar(package) + 2)))
      }
    }
    placed <<- c(placed, a$tail)
  }
  file.path(home, a$file)
}

attribute <- function(tag, name) {
  m <- regmatches(tag, regexec(sprintf('\\s%s="([^"]*)"', name), tag))[[1]]
  if (length(m)) m[[2]] else NA_character_
}

remote <- '(https?:)?//|file:'
pages <- list.files(site, "\\.html$", recursive = TRUE)
for (page in pages) {
  file <- file.path(site, page)
  html <- paste(readLines(file, warn = FALSE, encoding = "UTF-8"), collapse = "\n")
  # Internet Explorer's conditional comments (respond.js for version 8)
  html <- gsub("<!--\\[if lt IE 9\\]>.*?<!\\[endif\\]-->", "", html, perl = TRUE)
  root <- strrep("../", lengths(regmatches(page, gregexpr("/", page))))
  tags <- regmatches(html, gregexpr("<script\\b[^>]*>\\s*</script>|<link\\b[^>]*>", html, perl = TRUE))[[1]]
  for (tag in unique(tags)) {
    url <- attribute(tag, if (startsWith(tag, "<script")) "src" else "href")
    if (is.na(url) || !grepl(paste0("^(", remote, ")"), url)) next
    if (startsWith(tag, "<link") && !grepl('rel="(stylesheet|preload|modulepreload)"', tag)) next
    i <- which(endsWith(url, assets$tail))
    if (!length(i)) {
      stop(page, " loads ", url, " from the network, which no line of the table in ",
           "tools/site-offline.R serves: add one", call. = FALSE)
    }
    new <- ""
    if (assets$source[[i[1]]] != "none") {
      local <- paste0(root, place(i[1], attribute(tag, "integrity")))
      new <- sub(' integrity="[^"]*"', "", sub(' crossorigin="[^"]*"', "", tag))
      new <- sub(sprintf('(\\s(src|href))="%s"', gsub("([.?*+^$(){}|\\[\\]\\\\])", "\\\\\\1", url)),
                 sprintf('\\1="%s"', local), new)
    }
    html <- gsub(tag, new, html, fixed = TRUE)
  }
  writeLines(html, file, useBytes = TRUE)
}

# The search index as a script, for pkgdown/extra.js.
index <- file.path(site, "search.json")
if (file.exists(index)) {
  writeLines(c("window.tavimorSearchIndex = ",
               readLines(index, warn = FALSE, encoding = "UTF-8"), ";"),
             file.path(site, "search.js"), useBytes = TRUE)
}
cat(sprintf("site-offline: %d pages load their %d libraries from deps/offline/\n",
            length(pages), length(placed)))
