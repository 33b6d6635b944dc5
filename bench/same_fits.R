# Whether two builds of the package give the same fits, bit for bit: a table of
# mdscale() calls (every criterion, dist, matrix and pair-list input, missing
# pairs, weights, ties, units far from 1, given, random and previous starts,
# many starts, 1 and 2 threads, sizes around the thread and memory thresholds)
# and the classical start itself, run under each library in a child process;
# every result is compared with identical(), a fit component by component as
# `fit[[name]]` gives it.
#
#   Rscript bench/same_fits.R ref=<library of the reference build> [new=build/lib]
#                             [large=1]   (large=0 leaves out n = 1,500 and 3,000)
#
# Prints one line per case that differs and the count of cases; exits with
# status 1 when any differs.
args <- commandArgs(trailingOnly = TRUE)
setting <- function(name, default) {
  hit <- grep(paste0("^", name, "="), args, value = TRUE)
  if (length(hit)) sub("^[^=]*=", "", hit[1L]) else default
}

if (setting("part", "") == "child") {
  suppressPackageStartupMessages(library(Tavimor))
  ns <- asNamespace("Tavimor")
  large <- setting("large", "1") == "1"
  cases <- list()
  # a fit as its user reads it: each component through `[[`, so that builds
  # that store the pairs and distances differently compare by what they give
  readable <- function(x) {
    if (!inherits(x, "mdscale")) return(x)
    structure(stats::setNames(lapply(names(x), function(k) x[[k]]), names(x)), class = class(x))
  }
  add <- function(name, expr) {
    set.seed(11)
    cases[[name]] <<- readable(tryCatch(withCallingHandlers(expr, warning = function(w) {
      invokeRestart("muffleWarning")
    }), error = function(e) paste("error:", conditionMessage(e))))
  }
  points <- function(n, k = 3, seed = 1) {
    set.seed(seed)
    matrix(rnorm(n * k), n, k)
  }
  criteria <- c("stress", "sstress", "metric_stress", "metric_sstress", "sammon", "strain")
  euro <- eurodist
  swiss_d <- dist(scale(swiss))
  d400 <- dist(points(400))
  missing_d <- swiss_d
  missing_d[c(3, 50, 400)] <- NA
  w <- swiss_d
  w[] <- seq_along(w) %% 3 + 0.5
  pl <- with(expand.grid(i = 1:30, j = 1:30)[c(TRUE, FALSE, FALSE), ], {
    keep <- i < j
    mds_pairs(i[keep], j[keep], sqrt(i[keep] + j[keep]))
  })
  for (criterion in criteria) {
    add(paste("euro", criterion), mdscale(euro, criterion = criterion))
    add(paste("swiss random 3", criterion),
        mdscale(swiss_d, criterion = criterion, start = "random", replicates = 3))
    add(paste("swiss weights", criterion), mdscale(swiss_d, criterion = criterion, weights = w))
    add(paste("d400 threads 2", criterion), mdscale(d400, criterion = criterion, threads = 2))
    add(paste("swiss tiny unit", criterion), mdscale(swiss_d * 1e-9, criterion = criterion))
    if (criterion != "strain") {
      add(paste("swiss missing", criterion), mdscale(missing_d, criterion = criterion))
      add(paste("pair list", criterion), mdscale(pl, criterion = criterion))
    }
  }
  # the criteria on a fitted transformation (a build without them gives its error)
  for (criterion in c("interval", "spline")) {
    add(paste("euro", criterion), mdscale(euro, criterion = criterion))
    add(paste("swiss given", criterion), mdscale(swiss_d, criterion = criterion,
                                                 start = points(47, 2, 5)))
    add(paste("swiss random 3", criterion),
        mdscale(swiss_d, criterion = criterion, start = "random", replicates = 3))
    add(paste("swiss weights", criterion), mdscale(swiss_d, criterion = criterion, weights = w))
    add(paste("swiss missing", criterion), mdscale(missing_d, criterion = criterion))
    add(paste("pair list", criterion), mdscale(pl, criterion = criterion))
  }
  add("matrix", mdscale(as.matrix(euro)))
  add("secondary", mdscale(swiss_d, ties = "secondary"))
  add("secondary sstress", mdscale(swiss_d, criterion = "sstress", ties = "secondary"))
  add("ndim 1", mdscale(swiss_d, ndim = 1))
  add("ndim 3", mdscale(swiss_d, ndim = 3, criterion = "sammon"))
  add("no axes", mdscale(swiss_d, principal_axes = FALSE))
  add("given start", mdscale(swiss_d, start = points(47, 2, 5)))
  add("given list", mdscale(swiss_d, start = list(points(47, 2, 5), points(47, 2, 6))))
  add("until_found", mdscale(euro, start = "random", replicates = 30, until_found = 2))
  add("previous", mdscale(swiss_d, start = mdscale(swiss_d), replicates = 2))
  add("max_iter 0", mdscale(swiss_d, max_iter = 0))
  add("trace", utils::capture.output(mdscale(euro, trace = TRUE, replicates = 2)))
  add("criterion", mds_criterion(swiss_d, mdscale(swiss_d)$conf, "stress"))
  add("degenerate", mdscale(mds_pairs(rep(1:4, each = 5), rep(5:9, 4), runif(20, 1, 10))))
  add("error all zero start", mdscale(swiss_d, start = matrix(0, 47, 2)))
  for (n in c(3L, 24L, 200L, 201L, 700L)) {
    set.seed(n)
    p <- ns$clean_pairs(ns$as_pair_list(dist(points(n, 4)), NULL), "stress")
    add(paste("classical", n), ns$classical_scaling(p, 2))
  }
  if (large) {
    d1500 <- dist(points(1500, 5))
    for (criterion in c("stress", "metric_stress", "sammon")) {
      add(paste("d1500", criterion), mdscale(d1500, criterion = criterion))
    }
    add("d1500 random 2", mdscale(d1500, start = "random", replicates = 2, max_iter = 20))
    add("d3000 metric", mdscale(dist(points(3000, 5)), criterion = "metric_stress"))
  }
  saveRDS(cases, setting("out", ""))
  quit(save = "no")
}

ref <- setting("ref", "")
if (!nzchar(ref)) stop("give ref=<library of the reference build>")
new <- setting("new", "build/lib")
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
run_child <- function(lib) {
  out <- tempfile(fileext = ".rds")
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c(script, "part=child", paste0("out=", out),
                      paste0("large=", setting("large", "1"))),
                    env = paste0("R_LIBS=", paste(c(normalizePath(lib), .libPaths()),
                                                  collapse = .Platform$path.sep)))
  if (status != 0) stop("the child process under ", lib, " failed")
  readRDS(out)
}
a <- run_child(ref)
b <- run_child(new)
if (!identical(names(a), names(b))) stop("the two builds ran different cases")
# a field of a fit (or of its control) that only one build makes is named
# once, and the fits are compared without it
extra <- character()
common_names <- function(x, y, prefix = "") {
  only <- c(setdiff(names(x), names(y)), setdiff(names(y), names(x)))
  if (length(only)) extra <<- union(extra, paste0(prefix, only))
  keep <- function(f, g) structure(unclass(f)[intersect(names(f), names(g))], class = class(f))
  list(keep(x, y), keep(y, x))
}
common_fields <- function(x, y) {
  if (!inherits(x, "mdscale") || !inherits(y, "mdscale")) return(list(x, y))
  if (is.list(x$control) && is.list(y$control)) {
    ctl <- common_names(x$control, y$control, "control$")
    x$control <- ctl[[1L]]
    y$control <- ctl[[2L]]
  }
  common_names(x, y)
}
pairs <- Map(common_fields, a, b)
a <- lapply(pairs, `[[`, 1L)
b <- lapply(pairs, `[[`, 2L)
if (length(extra)) cat("fields in one build only, left out:", paste(extra, collapse = ", "), "\n")
differ <- names(a)[!mapply(identical, a, b)]
for (name in differ) cat("differs:", name, "\n")
cat(sprintf("%d cases, %d identical, %d differ\n", length(a), length(a) - length(differ),
            length(differ)))
if (length(differ)) quit(status = 1)
