# Installs the R packages this package needs where the libraries on R's path
# have none, or only one older than a version asked for, with
# install.packages() from the repositories R is configured with, into the
# library given first (created if needed). A dependency whose installed
# version is older than the one a package to install asks for is installed
# too. Ends with one line saying what it installed; the compilers' output
# goes to the caller's log.
#
#   Rscript tools/install-deps.R LIB use        # to build and use the package
#   Rscript tools/install-deps.R LIB vignettes  # that, and to build the vignettes
#   Rscript tools/install-deps.R LIB test       # that, and to test and check
#   Rscript tools/install-deps.R LIB all        # that, and what test leaves out
#
# use: the Imports and LinkingTo of DESCRIPTION. vignettes: those and the
# suggested packages named below. test: those and the Suggests, except the
# ones left out below. Environment: JOBS (packages built at once, default:
# the core count).
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1) args[[1]] else .libPaths()[[1]]
purpose <- if (length(args) >= 2) args[[2]] else "test"
stopifnot(purpose %in% c("use", "vignettes", "test", "all"))

# The suggested packages the vignettes need: their builder, and what their
# code calls (autoplot() labels with ggrepel).
for_vignettes <- c("knitr", "rmarkdown", "MASS", "vegan", "ggplot2", "ggrepel")

# Suggested packages that the vignettes and tests do without (what uses them
# is skipped when they are absent) and that would cost more than they test:
#   smacof: one comparison in a vignette; it brings some 50 packages (Hmisc,
#           lme4, mice, ...) to the 90 the rest takes on an R of its base
#           and recommended packages alone.
# (plotly, with some 25 packages of its own, stays: mds_plot3d() is made of it.)
left_out <- if (purpose %in% c("vignettes", "test")) "smacof" else character(0)

dir.create(lib, recursive = TRUE, showWarnings = FALSE)
.libPaths(c(lib, .libPaths()))
# The libraries of the tests have one install at a time (the callers hold a
# lock on the cache; the others are a step's own): a lock folder there is one
# that a stopped install left, which would make R refuse that package.
if (purpose != "use") unlink(Sys.glob(file.path(lib, "00LOCK*")), recursive = TRUE)
start <- Sys.time()

# A dependency field as a table of package, operator and version ("" and NA
# where no version is asked for).
requirements <- function(field) {
  if (is.na(field) || !nzchar(trimws(field))) {
    return(data.frame(package = character(0), op = character(0), version = character(0)))
  }
  items <- trimws(strsplit(gsub("\\s+", " ", field), ",")[[1]])
  items <- items[nzchar(items)]
  data.frame(package = trimws(sub("\\(.*", "", items)),
             op = ifelse(grepl("\\(", items), sub(".*\\(\\s*([<>=!]+).*", "\\1", items), ""),
             version = ifelse(grepl("\\(", items), sub(".*[<>=!]+\\s*([^) ]+).*", "\\1", items), NA))
}

base <- rownames(installed.packages(lib.loc = .Library, priority = "base"))
satisfied <- function(package, op, version) {
  have <- tryCatch(utils::packageVersion(package, lib.loc = .libPaths()),
                   error = function(e) NULL)
  if (is.null(have)) return(FALSE)
  !nzchar(op) || is.na(version) || do.call(op, list(have, package_version(version)))
}
# The requirements not met, other than R and its base packages.
unmet <- function(reqs) {
  reqs <- reqs[!reqs$package %in% c("R", base), , drop = FALSE]
  keep <- !mapply(satisfied, reqs$package, reqs$op, reqs$version)
  unique(reqs$package[keep])
}

fields <- read.dcf("DESCRIPTION", c("Imports", "LinkingTo", "Suggests"))
wanted <- rbind(requirements(fields[, "Imports"]), requirements(fields[, "LinkingTo"]))
suggests <- requirements(fields[, "Suggests"])
if (purpose == "vignettes") suggests <- suggests[suggests$package %in% for_vignettes, , drop = FALSE]
if (purpose != "use") wanted <- rbind(wanted, suggests)
wanted <- wanted[!wanted$package %in% left_out, , drop = FALSE]
install <- unmet(wanted)

if (length(install)) {
  available <- utils::available.packages()
  # Walk the dependencies of what is to be installed: one that is absent or too
  # old for a package to install is installed too (install.packages() only
  # adds the absent ones).
  queue <- install
  while (length(queue)) {
    package <- queue[[1]]
    queue <- queue[-1]
    if (!package %in% rownames(available)) {
      stop("no repository of R's has the package ", package, call. = FALSE)
    }
    deps <- do.call(rbind, lapply(c("Depends", "Imports", "LinkingTo"),
                                  function(f) requirements(available[package, f])))
    new <- setdiff(unmet(deps), install)
    install <- c(install, new)
    queue <- c(queue, new)
  }
  jobs <- suppressWarnings(as.integer(Sys.getenv("JOBS")))
  if (is.na(jobs) || jobs < 1) jobs <- max(1L, parallel::detectCores(), na.rm = TRUE)
  shown <- paste0(paste(utils::head(install, 8), collapse = ", "),
                  if (length(install) > 8) sprintf(" and %d more", length(install) - 8) else "")
  message(sprintf("installing %d R packages into %s, from %s (minutes the first time): %s",
                  length(install), sub(path.expand("~"), "~", lib, fixed = TRUE),
                  paste(getOption("repos"), collapse = ", "), shown))
  utils::install.packages(install, lib = lib, Ncpus = jobs, quiet = TRUE)
  still <- union(setdiff(install, rownames(utils::installed.packages(lib.loc = lib))),
                 unmet(wanted))
  if (length(still)) {
    stop("could not install ", paste(still, collapse = ", "), " into ", lib, call. = FALSE)
  }
  cat(sprintf("installed %d R packages into %s in %.0f s\n", length(install), lib,
              as.numeric(Sys.time() - start, units = "secs")))
} else {
  cat(sprintf("the %d R packages %s are present\n", length(unique(wanted$package)),
              c(use = "the package imports", vignettes = "the vignettes use",
                test = "the tests use", all = "the tests and the site use")[[purpose]]))
}
