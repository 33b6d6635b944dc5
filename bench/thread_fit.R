# Whole mdscale() fits with different thread counts (mdscale_control(threads
# =)): elapsed time of each, the ratio to one thread, and whether the fits
# are identical. The data: the numeric columns of ggplot2's diamonds
# (carat, depth, table, price, x, y, z), scaled, n rows drawn with a fixed
# seed, full dist; synthetic points in 5-D when ggplot2 is not installed.
#
# Usage: Rscript bench/thread_fit.R [n=4000] [criteria=stress,metric_stress,sammon]
#          [threads=1,8] [reps=1] [only | nofit | engine]
#   only: the fits are not compared (for a run under /usr/bin/time -v, see
#   bench/large_fit.sh); nofit builds the data and stops; engine times the
#   engine call alone (see below).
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

# engine: the engine call alone (the package's internal run_engine(), as
# mdscale() calls it, from the classical start), without the R layer's
# copies and result, paired rounds as below.
if ("engine" %in% args) {
  ns <- asNamespace("Tavimor")
  q <- local({
    p <- ns$clean_pairs(ns$as_pair_list(data$d, NULL), "stress")
    ns$pairs_into_unit(p, ns$core_unit(p))
  })
  data$d <- NULL
  x0 <- ns$classical_start(q, 2)
  for (criterion in criteria) {
    core <- ns$core_inputs(q, criterion, "primary")
    secs <- matrix(NA_real_, reps, length(threads))
    for (r in seq_len(reps)) {
      for (i in seq_along(threads)) {
        gc()
        secs[r, i] <- system.time(
          fit <- ns$run_engine(core, x0, mdscale_control(threads = threads[[i]])))[["elapsed"]]
      }
    }
    for (i in seq_along(threads)) {
      ratio <- secs[, i] / secs[, 1]
      cat(sprintf(paste("engine %-15s threads %d: median %.2f s (%.2f-%.2f), ratio %.2f",
                        "(%.2f-%.2f), %d iterations, value %.6f\n"), criterion, threads[[i]],
                  median(secs[, i]), min(secs[, i]), max(secs[, i]), median(ratio), min(ratio),
                  max(ratio), fit$iter, fit$stress))
    }
  }
  quit(save = "no")
}

# Fits of each criterion at every thread count in turn, round after round
# (paired, as the machine's load from other jobs varies): the median time
# of each count over the rounds, the range, and the median and range of the
# per-round ratio to the first count.
cat(sprintf("%-15s %8s %9s %17s %6s %10s %7s %13s  %s\n", "criterion", "threads",
            "median s", "range s", "iter", "value", "ratio", "ratio range",
            "identical to first"))
for (criterion in criteria) {
  secs <- matrix(NA_real_, reps, length(threads))
  fits <- vector("list", length(threads))
  for (r in seq_len(reps)) {
    for (i in seq_along(threads)) {
      gc()
      secs[r, i] <- system.time(
        fits[[i]] <- mdscale(data$d, criterion = criterion, threads = threads[[i]]))[["elapsed"]]
    }
  }
  for (i in seq_along(threads)) {
    fit <- fits[[i]]
    ratio <- secs[, i] / secs[, 1]
    same <- if (i == 1 || only) "" else
      if (identical(fit$conf, fits[[1]]$conf) && identical(fit$value, fits[[1]]$value))
        "yes" else "NO"
    cat(sprintf("%-15s %8d %9.2f %8.2f-%-8.2f %6d %10.6f %7.2f %6.2f-%-6.2f  %s\n", criterion,
                threads[[i]], median(secs[, i]), min(secs[, i]), max(secs[, i]), fit$iter,
                fit$value, median(ratio), min(ratio), max(ratio), same))
  }
}
