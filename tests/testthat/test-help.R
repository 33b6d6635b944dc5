# The help pages as a terminal shows them, and the overview's list of
# functions.

help_pages <- function() tools::Rd_db("Tavimor", lib.loc = dirname(system.file(package = "Tavimor")))

test_that("no line of any help page is wider than an 80-column terminal", {
  pages <- help_pages()
  expect_gt(length(pages), 10L)
  for (name in names(pages)) {
    out <- tempfile()
    tools::Rd2txt(pages[[name]], out, options = list(width = 80L, underline_titles = FALSE))
    lines <- readLines(out, encoding = "UTF-8")
    wide <- lines[nchar(lines, type = "width") > 80L]
    expect_identical(wide, character(), info = name)
  }
})

test_that("the overview lists every function of the package", {
  pages <- help_pages()
  overview <- paste(capture.output(tools::Rd2txt(pages[["Tavimor-package.Rd"]],
                                                 options = list(width = 80L))),
                    collapse = " ")
  listed <- sub(".*Functions:(.*)References:.*", "\\1", overview)
  exported <- setdiff(getNamespaceExports("Tavimor"), c("tidy", "glance", "augment"))
  for (f in c(exported, "predict.mdscale")) {
    expect_true(grepl(paste0(f, "()"), listed, fixed = TRUE), info = f)
  }
})

# The reference index of the site (_pkgdown.yml of the source tree; an
# installed package has none): pkgdown stops on a help page it does not list
# and on an entry that names no page.
site_index_entries <- function(file) {
  lines <- readLines(file)
  start <- grep("^reference:", lines)
  rest <- lines[-seq_len(start)]
  end <- grep("^[^[:space:]#-]", rest)
  if (length(end)) rest <- rest[seq_len(end[1L] - 1L)]
  entries <- sub("^\\s+- ", "", grep("^\\s+- [^:]+$", rest, value = TRUE))
  trimws(entries)
}

# The \name and then the \alias entries of a parsed help page.
page_topics <- function(page) {
  tags <- vapply(page, function(x) attr(x, "Rd_tag"), "")
  keep <- page[tags %in% c("\\name", "\\alias")]
  vapply(keep, function(x) trimws(paste(unlist(x), collapse = "")), "")
}

test_that("every help page is in the reference index of the site, and every entry is a page", {
  file <- test_path("..", "..", "_pkgdown.yml")
  skip_if_not(file.exists(file), "no _pkgdown.yml: not run from the source tree")
  listed <- site_index_entries(file)
  topics <- lapply(help_pages(), page_topics)
  for (t in topics) expect_true(any(t %in% listed), info = t[1L])
  expect_identical(setdiff(listed, unlist(topics)), character())
})

test_that("every page has examples, and an example that needs a suggested package says so when it is absent", {
  for (page in help_pages()) {
    tags <- vapply(page, function(x) attr(x, "Rd_tag"), "")
    name <- page_topics(page)[1L]
    internal <- any(grepl("internal", unlist(page[tags == "\\keyword"])))
    if (internal) next
    expect_true("\\examples" %in% tags, info = name)
    code <- paste(unlist(page[tags == "\\examples"]), collapse = "")
    needed <- unique(sub('.*"(.*)"', "\\1",
                         regmatches(code, gregexpr('requireNamespace\\("[^"]+"', code))[[1L]]))
    for (pkg in setdiff(needed, c("future"))) {
      expect_match(code, sprintf('message\\("[^"]*needs %s', pkg), info = paste(name, pkg))
    }
  }
})
