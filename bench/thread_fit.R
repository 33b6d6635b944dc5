# Whole mdscale() fits with different thread counts (mdscale_control(threads
# =)): elapsed time of each, the ratio to one thread, and whether the fits
# are identical. The data: the numeric columns of ggplot2's diamonds
# (carat, depth, table, price, x, y, z), scaled, n rows drawn with a fixed
# seed, full dist; synthetic points in 5-D when ggplot2 is not installed.
#
# Usage: Rscript bench/thread_fit.R [n=4000] [criteria=stress,metric_stress,sammon]
#          [threads=1,8] [reps=1] [only]
#   only: one fit per criterion and thread count, nothing compared (for a
#   run under /usr/bin/time -v, see bench/large_fit.sh); nofit builds the
#   data and stops.
# Expects the package installed where R finds it (make install, then
# R_LIBS=build/lib). Uses OPENBLAS_NUM_THREADS as set by the caller.

args <- commandArgs(trailingOnly = TRUE)
arg_value <- function(name, default) {
  hit <- grep(paste0("^", name, "="), args, value = TRUE)
  if (length(hit)) sub(paste0("^", name, "="), "", hit[[1]]) else default
}
n <- as.integer(arg_value("n", "4000"))
criteria <- strsplit(arg_value("criteria", "stress,metric_stress,sammon"), ",")[[1]]
threads <- as.integer(strsplit(arg_value("threads", "1,8"), ",")[[1]])
reps <- as.integer(arg_value("reps", "1"))
only <- "only" %in% args

suppressPackageStartupMessages(library(Tavimor))

make_data <- function(n, seed = 1) {
  set.seed(seed)
  if (requireNamespace("ggplot2", quietly = TRUE)) {
    x <- as.data.frame(ggplot2::diamonds)[, c("carat", "depth", "table", "price", "x", "y", "z")]
    x <- x[sample(nrow(x), n), ]
    what <- "diamonds (ggplot2), 7 numeric columns scaled"
  } else {
    x <- matrix(runif(n * 5), n, 5)
    what <- "uniform points in 5-D"
  }
  list(d = dist(scale(x)), what = what)
}

data <- make_data(n)
cat(sprintf("cores: %d (parallelly::availableCores()); n = %d, %.0f pairs: %s\n",
            parallelly::availableCores(), n, n * (n - 1) / 2, data$what))
if ("nofit" %in% args) quit(save = "no")

time_fit <- function(criterion, t) {
  best <- Inf
  for (r in seq_len(reps)) {
    gc()
    el <- system.time(fit <- mdscale(data$d, criterion = criterion, threads = t))[["elapsed"]]
    best <- min(best, el)
  }
  list(fit = fit, seconds = best)
}

cat(sprintf("%-15s %8s %9s %6s %10s %7s  %s\n", "criterion", "threads", "seconds", "iter",
            "value", "ratio", "identical to 1 thread"))
for (criterion in criteria) {
  first <- NULL
  for (t in threads) {
    r <- time_fit(criterion, t)
    same <- if (is.null(first) || only) "" else
      if (identical(r$fit$conf, first$fit$conf) && identical(r$fit$value, first$fit$value))
        "yes" else "NO"
    if (is.null(first)) first <- r
    cat(sprintf("%-15s %8d %9.2f %6d %10.6f %7.2f  %s\n", criterion, t, r$seconds, r$fit$iter,
                r$fit$value, r$seconds / first$seconds, same))
    if (only) first <- NULL
  }
}
