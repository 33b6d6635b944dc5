# Installs the packages the build and the tests need, where they are missing,
# from the repository R is configured with, into the library given as the
# first argument.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args)) args[[1]] else .libPaths()[[1]]
.libPaths(c(lib, .libPaths()))
needed <- c("Rcpp", "testthat", "MASS")
missing <- needed[!vapply(needed, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing)) {
  install.packages(missing, lib = lib)
  still <- missing[!vapply(missing, requireNamespace, logical(1), quietly = TRUE)]
  if (length(still)) stop("could not install: ", paste(still, collapse = ", "))
}
