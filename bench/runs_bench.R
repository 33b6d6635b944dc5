# Many runs in one call and the R work around a fit.
#
#   R_LIBS=build/lib Rscript bench/runs_bench.R [part=proxy,cores,object] [n=2000] [reps=3]
#
# part=proxy: mdscale(d) of dist(scale(x)) (n points normal in 5 dimensions,
# seeded) in child processes, with and without the package proxy loaded
# (which registers methods for dist objects, `[.dist` among them), in turn,
# `reps` rounds; elapsed seconds of the fit, least and median per side, and
# their ratio. Needs proxy.
#
# part=cores: mdscale(d, replicates = 20) of varespec (vegan, Bray-Curtis),
# mite and dist(scale(quakes)) (n = 1,000), with threads = 1 and threads = 2,
# the least of `reps` seeded runs each (after one untimed call), and the ratio
# 2 / 1; every pair of fits checked identical. Meant to be run on two cores:
# `taskset -c 0,1 Rscript bench/runs_bench.R part=cores`.
#
# part=object: the fit object of mdscale(d) at n (default 4,000) points
# (dist(scale(x)) as above, max_iter = 5), object.size() in bytes per pair,
# for the nonmetric and the metric stress.
suppressPackageStartupMessages(library(Tavimor))
args <- commandArgs(trailingOnly = TRUE)
setting <- function(name, default) {
  hit <- grep(paste0("^", name, "="), args, value = TRUE)
  if (length(hit)) sub("^[^=]*=", "", hit[1L]) else default
}
parts <- strsplit(setting("part", "proxy,cores,object"), ",")[[1L]]
reps <- as.integer(setting("reps", "3"))
points_dist <- function(n) {
  set.seed(1)
  dist(scale(matrix(rnorm(5 * n), n)))
}
cat(sprintf("cores: %d detected, %s available to this process\n", parallel::detectCores(),
            format(parallelly::availableCores())))

if (setting("part", "") == "child") {
  if (setting("proxy", "0") == "1") loadNamespace("proxy")
  d <- points_dist(as.integer(setting("n", "2000")))
  cat(system.time(mdscale(d))[["elapsed"]], "\n")
  quit(save = "no")
}

if ("proxy" %in% parts) {
  if (!requireNamespace("proxy", quietly = TRUE)) stop("part=proxy needs the package proxy")
  n <- as.integer(setting("n", "2000"))
  script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
  child <- function(proxy) {
    out <- system2(file.path(R.home("bin"), "Rscript"),
                   c(script, "part=child", paste0("n=", n), paste0("proxy=", proxy)),
                   stdout = TRUE)
    as.numeric(out[length(out)])
  }
  times <- matrix(NA_real_, reps, 2, dimnames = list(NULL, c("without", "with")))
  for (r in seq_len(reps)) {
    order <- if (r %% 2) 0:1 else 1:0
    for (proxy in order) times[r, proxy + 1L] <- child(proxy)
  }
  cat(sprintf("\n== mdscale(d), n = %d, with and without proxy loaded (%d rounds) ==\n", n, reps))
  cat(sprintf("%-8s %8s %8s\n", "proxy", "least s", "median s"))
  for (k in 1:2) {
    cat(sprintf("%-8s %8.2f %8.2f\n", colnames(times)[k], min(times[, k]),
                stats::median(times[, k])))
  }
  cat(sprintf("with / without: least %.3f, median %.3f\n", min(times[, 2]) / min(times[, 1]),
              stats::median(times[, 2]) / stats::median(times[, 1])))
}

if ("cores" %in% parts) {
  if (!requireNamespace("vegan", quietly = TRUE)) stop("part=cores needs the package vegan")
  env <- new.env()
  utils::data("varespec", "mite", package = "vegan", envir = env)
  sets <- list(varespec = vegan::vegdist(env$varespec), mite = vegan::vegdist(env$mite),
               q1000 = dist(scale(datasets::quakes)))
  cat("\n== mdscale(d, replicates = 20), threads = 1 and 2 ==\n")
  cat(sprintf("%-9s %5s %10s %10s %8s %10s\n", "data", "n", "1 thread", "2 threads", "2 / 1",
              "identical"))
  for (name in names(sets)) {
    d <- sets[[name]]
    fit <- function(threads) {
      set.seed(1)
      mdscale(d, replicates = 20, threads = threads)
    }
    timed <- function(threads) {
      invisible(fit(threads))
      min(vapply(seq_len(reps), function(r) system.time(fit(threads))[["elapsed"]], 0))
    }
    t1 <- timed(1L)
    t2 <- timed(2L)
    same <- identical(fit(1L)[names(fit(1L)) != "control"], fit(2L)[names(fit(2L)) != "control"])
    cat(sprintf("%-9s %5d %10.3f %10.3f %8.3f %10s\n", name, attr(d, "Size"), t1, t2, t2 / t1,
                same))
  }
}

if ("object" %in% parts) {
  n <- as.integer(setting("n", "4000"))
  d <- points_dist(n)
  cat(sprintf("\n== the fit object of mdscale(d), n = %d (%.0f pairs), max_iter = 5 ==\n", n,
              as.numeric(length(d))))
  for (criterion in c("stress", "metric_stress")) {
    fit <- mdscale(d, criterion = criterion, max_iter = 5)
    cat(sprintf("%-14s object.size %.1f bytes per pair\n", criterion,
                as.numeric(utils::object.size(fit)) / length(d)))
  }
}
