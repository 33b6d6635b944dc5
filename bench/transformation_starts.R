# Random starts of the interval and spline criteria: how often each way of
# starting reaches the lowest minimum found, and how often it ends at a
# constant transformation (slope 0, or every spline coefficient 0: the
# disparities are the mean distance and the points an even cloud), side by
# side with smacof::mds() from the same random configurations.
#
#   R_LIBS=build/lib Rscript bench/transformation_starts.R [starts=20] [seed=10]
#                    [sets=wish,ekman,morse,kinshipdelta,helm,perception,bread,affine12]
#                    [criteria=interval,spline] [tol=0.01]
#
# Per data set, `starts` random configurations (normal coordinates, 2-D).
# From each:
#   given     mdscale(d, criterion, start = x): the engine from x as it is (a
#             given start is used unchanged);
#   metric5, metric20, metric
#             the fit of metric stress from x (at most 5 or 20 iterations, or
#             to convergence with the default settings), then the criterion
#             from its configuration; "metric" is what mdscale() does with a
#             random start of these criteria;
#   ordinal   the same with nonmetric stress (stress-1 on a monotone
#             regression) to convergence;
#   smacof    smacof::mds(d, type = "interval" or "mspline", init = x) at its
#             defaults.
# and, as shipped, mdscale(d, criterion, start = "random", replicates =
# starts) (its own random configurations, stream per start).
# Every final configuration is measured by one definition, Tavimor's
# criterion at it (mds_criterion(): stress-1 against the optimal
# transformation with non-negative slope or coefficients of that
# configuration's distances). "best" counts the runs within a relative `tol`
# of the lowest value any run reached on the data set (or below 1e-3, an
# exact fit, for exact data such as affine12), "const" those whose
# transformation at their configuration is constant (disparities spread
# over at most 1e-3 of their mean; for smacof, whose interval slope may be
# negative, these are its runs that ended with a slope below 0, the map
# turned inside out), and "s" is the time of all `starts` runs (elapsed
# seconds, one thread).

args <- commandArgs(trailingOnly = TRUE)
arg_value <- function(name, default) {
  hit <- grep(paste0("^", name, "="), args, value = TRUE)
  if (length(hit)) sub(paste0("^", name, "="), "", hit[[1]]) else default
}
starts <- as.integer(arg_value("starts", "20"))
seed <- as.integer(arg_value("seed", "10"))
tol <- as.numeric(arg_value("tol", "0.01"))
sets <- strsplit(arg_value("sets", paste0("wish,ekman,morse,kinshipdelta,helm,perception,",
                                          "bread,affine12")), ",")[[1]]
criteria <- strsplit(arg_value("criteria", "interval,spline"), ",")[[1]]

suppressPackageStartupMessages({
  library(Tavimor)
  library(smacof)
})
cat(sprintf("%d cores; one thread; %d random starts per data set, seed %d\n",
            parallel::detectCores(), starts, seed))

data_sets <- list(
  wish = function() sim2diss(wish, method = 7, to.dist = TRUE),
  ekman = function() as.dist(1 - ekman),
  morse = function() morse,
  kinshipdelta = function() as.dist(kinshipdelta),
  helm = function() helm$N1,
  perception = function() as.dist(perception[[1]]),
  bread = function() as.dist(bread[[1]]),
  # 12 points in the plane, dissimilarities 3 + 2.5 x their distances
  affine12 = function() {
    set.seed(7)
    3 + 2.5 * dist(matrix(rnorm(24), 12, 2))
  }
)

quiet <- function(expr) suppressWarnings(expr)
one <- list(threads = 1)

remedies <- list(
  given = function(d, crit, x) quiet(mdscale(d, criterion = crit, start = x, control = one))$conf,
  metric5 = function(d, crit, x) prefit(d, crit, x, "metric_stress", 5),
  metric20 = function(d, crit, x) prefit(d, crit, x, "metric_stress", 20),
  metric = function(d, crit, x) prefit(d, crit, x, "metric_stress", 200),
  ordinal = function(d, crit, x) prefit(d, crit, x, "stress", 200),
  smacof = function(d, crit, x) {
    mds(d, type = if (crit == "interval") "interval" else "mspline", init = x)$conf
  }
)

prefit <- function(d, crit, x, first, iterations) {
  y <- quiet(mdscale(d, criterion = first, start = x,
                     control = mdscale_control(max_iter = iterations, threads = 1)))$conf
  quiet(mdscale(d, criterion = crit, start = y, control = one))$conf
}

measure <- function(d, crit, conf) {
  r <- quiet(mds_criterion(d, conf, crit))
  c(value = r$value, constant = diff(range(r$disparities)) <= 1e-3 * mean(abs(r$disparities)))
}

for (crit in criteria) {
  cat(sprintf("\n%s: runs within %g of the lowest value (best), runs of constant transformation (const), seconds of all runs\n",
              crit, tol))
  cat(sprintf("%-12s %9s  %s\n", "data", "lowest",
              paste(sprintf("%-16s", c(names(remedies), "random (shipped)")), collapse = "")))
  for (nm in sets) {
    d <- data_sets[[nm]]()
    n <- attr(d, "Size")
    set.seed(seed)
    xs <- lapply(seq_len(starts), function(i) matrix(rnorm(n * 2), n, 2))
    res <- lapply(remedies, function(r) {
      secs <- system.time(confs <- lapply(xs, function(x) r(d, crit, x)))[["elapsed"]]
      m <- vapply(confs, measure, c(value = 0, constant = 0), d = d, crit = crit)
      list(value = m["value", ], constant = m["constant", ] == 1, secs = secs)
    })
    set.seed(seed)
    secs <- system.time(fit <- quiet(mdscale(d, criterion = crit, start = "random",
                                             replicates = starts, control = one)))[["elapsed"]]
    shipped <- list(value = fit$replicates$value, constant = fit$replicates$constant, secs = secs)
    res$shipped <- shipped
    lowest <- min(unlist(lapply(res, `[[`, "value")))
    cells <- vapply(res, function(r) {
      sprintf("%2d %2d %5.2fs     ", sum(r$value <= lowest * (1 + tol) | r$value < 1e-3), sum(r$constant), r$secs)
    }, "")
    cat(sprintf("%-12s %9.6f  %s\n", nm, lowest, paste(cells, collapse = "")))
  }
}
cat("\ncells: best const seconds\n")
