# Installs the R packages this package needs, where R finds none, with
# install.packages() from the repositories R is configured with, into the
# library given first (created if needed).
#
#   Rscript tools/install-deps.R LIB       # to build, test and check
#   Rscript tools/install-deps.R LIB use   # to build and use the package only
#
# To use: the Imports and LinkingTo of DESCRIPTION. To test: those, the
# Suggests, and the packages the R suite and R CMD check use.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1) args[[1]] else .libPaths()[[1]]
purpose <- if (length(args) >= 2) args[[2]] else "test"
stopifnot(purpose %in% c("test", "use"))
dir.create(lib, recursive = TRUE, showWarnings = FALSE)
.libPaths(c(lib, .libPaths()))

fields <- read.dcf("DESCRIPTION", c("Imports", "LinkingTo", "Suggests"))
packages_in <- function(field) {
  if (is.na(field)) return(character(0))
  names <- trimws(sub("\\(.*", "", strsplit(field, ",")[[1]]))
  names[nzchar(names)]
}
needed <- c(packages_in(fields[, "Imports"]), packages_in(fields[, "LinkingTo"]))
if (purpose == "test") {
  needed <- c(needed, packages_in(fields[, "Suggests"]),
              "testthat", "MASS", "future", "future.apply", "generics", "progressr",
              "parallelly", "vegan", "ggplot2", "ggrepel", "smacof", "knitr", "rmarkdown")
}
base <- rownames(installed.packages(lib.loc = .Library, priority = "base"))
needed <- setdiff(unique(needed), base)
found <- function(p) nzchar(system.file(package = p))
missing <- needed[!vapply(needed, found, logical(1))]
if (length(missing)) {
  message("installing into ", lib, ": ", paste(missing, collapse = ", "))
  ncpus <- max(1L, parallel::detectCores(), na.rm = TRUE)
  install.packages(missing, lib = lib, Ncpus = ncpus)
  still <- missing[!vapply(missing, requireNamespace, logical(1), quietly = TRUE)]
  if (length(still)) stop("could not install: ", paste(still, collapse = ", "))
}
