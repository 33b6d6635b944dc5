# Interval and spline fits side by side with smacof::mds(type = "interval")
# and type = "mspline" (smacof's defaults: itmax 1000, eps 1e-6,
# spline.degree 2, spline.intKnots 2), in one run, from the same Torgerson
# start (smacof::torgerson(), given to both), on smacof's judgement data,
# USArrests and a synthetic rating-scale problem of 500 objects.
#
# Stress-1 is computed by one definition for both: Kruskal's formula 1,
# sqrt(sum w (dhat - d)^2 / sum w d^2), of each tool's final configuration
# against its own optimal transformation of those distances (Tavimor's as
# fitted, smacof's by its own transform() without normalisation). The column
# "smacof conf, Tavimor's T" is Tavimor's criterion at smacof's
# configuration, which differs where smacof's interval slope is negative.
# Times are medians of `reps` runs (elapsed seconds), Tavimor with the
# default thread count and with one thread (smacof runs on one); the ratios
# are Tavimor's time over smacof's.
#
# Usage: Rscript bench/smacof_bench.R [reps=3] [n=500] [sets=ekman,wish,...]

args <- commandArgs(trailingOnly = TRUE)
arg_value <- function(name, default) {
  hit <- grep(paste0("^", name, "="), args, value = TRUE)
  if (length(hit)) sub(paste0("^", name, "="), "", hit[[1]]) else default
}
reps <- as.integer(arg_value("reps", "3"))
n_synth <- as.integer(arg_value("n", "500"))
sets <- strsplit(arg_value("sets", "ekman,wish,kinshipdelta,USArrests,rating500"), ",")[[1]]

suppressPackageStartupMessages({
  library(Tavimor)
  library(smacof)
})

# The synthetic problem: n points in 2-D, distances with noise, rounded to
# 7 levels of equal width (a rating scale).
rating_problem <- function(n, seed = 1) {
  set.seed(seed)
  x <- matrix(rnorm(2 * n), n)
  d <- dist(x)
  d[] <- d * exp(rnorm(length(d), sd = 0.15))
  d[] <- cut(d, 7, labels = FALSE)
  d
}

data_sets <- list(
  ekman = function() as.dist(1 - ekman),
  wish = function() sim2diss(wish, method = 7, to.dist = TRUE),
  kinshipdelta = function() as.dist(kinshipdelta),
  USArrests = function() dist(scale(USArrests)),
  rating500 = function() rating_problem(n_synth)
)
names(data_sets)[5] <- sprintf("rating%d", n_synth)
sets <- sub("^rating500$", sprintf("rating%d", n_synth), sets)

# Kruskal's stress-1 of distances d against disparities dhat, weights w.
stress1 <- function(dhat, d, w) sqrt(sum(w * (dhat - d)^2) / sum(w * d^2))

# smacof's optimal transformation of its own distances d (no normalisation).
smacof_stress1 <- function(delta, conf, type) {
  trans <- if (type == "interval") "interval" else "mspline"
  obj <- smacof:::transPrep(delta, trans = trans, spline.intKnots = 2, spline.degree = 2)
  if (trans == "mspline") obj$base <- cbind(1, obj$base)
  d <- as.vector(dist(conf))
  w <- rep(1, length(d))
  dhat <- smacof:::transform(d, obj, w = w, normq = 0)$res
  stress1(dhat, d, w)
}

# The median time of `reps` runs; a run of a small problem repeats the fit
# until it has taken 0.2 s, and counts the mean time of one fit.
timed <- function(expr_fun) {
  t <- numeric(reps)
  out <- NULL
  for (r in seq_len(reps)) {
    gc(FALSE)
    k <- 0L
    start <- proc.time()[["elapsed"]]
    repeat {
      out <- expr_fun()
      k <- k + 1L
      took <- proc.time()[["elapsed"]] - start
      if (took >= 0.2) break
    }
    t[r] <- took / k
  }
  list(value = out, time = stats::median(t))
}

cat(sprintf("cores: %d (parallel::detectCores()); Tavimor threads: default; reps: %d\n",
            parallel::detectCores(), reps))
cat(sprintf("load average: %s\n\n", paste(readLines("/proc/loadavg", warn = FALSE), collapse = "")))

rows <- list()
for (set in sets) {
  delta <- data_sets[[set]]()
  n <- attr(delta, "Size")
  start <- torgerson(delta, p = 2)
  for (type in c("interval", "mspline")) {
    criterion <- if (type == "interval") "interval" else "spline"
    sm <- timed(function() mds(delta, ndim = 2, type = type, init = start))
    tv <- timed(function() mdscale(delta, ndim = 2, criterion = criterion, start = start))
    tv1 <- timed(function() mdscale(delta, ndim = 2, criterion = criterion, start = start,
                                    threads = 1))
    s_tv <- tv$value$value
    s_sm <- smacof_stress1(delta, sm$value$conf, type)
    s_cross <- mds_criterion(delta, sm$value$conf, criterion)$value
    rows[[length(rows) + 1L]] <- data.frame(
      data = set, n = n, type = type,
      stress1_tavimor = s_tv, stress1_smacof = s_sm, smacof_conf_tavimor_T = s_cross,
      lower_or_equal = s_tv <= s_sm * (1 + 1e-6),
      iter_tavimor = tv$value$iter, iter_smacof = sm$value$niter,
      time_tavimor = tv$time, time_tavimor_1 = tv1$time, time_smacof = sm$time,
      ratio = tv$time / sm$time, ratio_1 = tv1$time / sm$time)
    cat(sprintf(paste("%-13s n=%4d %-8s stress-1 Tavimor %.6f smacof %.6f (smacof conf, Tavimor's T",
                      "%.6f)  time %.4f s (1 thread %.4f s) / %.4f s = %.3f (%.3f)\n"),
                set, n, type, s_tv, s_sm, s_cross, tv$time, tv1$time, sm$time, tv$time / sm$time,
                tv1$time / sm$time))
  }
}
tab <- do.call(rbind, rows)
cat("\n")
print(format(tab, digits = 4), row.names = FALSE)
