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
