# Placing new objects and scaling by landmarks: prints the figures, with the
# core count. Not a test; run by hand after installing the package.
#
# Usage: Rscript bench/predict_bench.R [part=predict,landmarks,subset] [reps=3]
#          [criterion=stress] [workers=1] [ref=LIB] [threads=]
#   predict   predict() of 10,000 new objects against a fit of 1,000 (time,
#             iterations), and agreement with a full refit of the fit's
#             objects and 2,000 of the new ones (median displacement after
#             Procrustes alignment, as a fraction of the configuration's
#             root mean square radius). With ref=LIB, the package in the
#             library LIB and the one R finds first are timed side by side
#             (a child R for each, in turn, reps rounds), and their
#             placements compared object by object: the displacement
#             between them (fraction of the rms radius) and the relative
#             change of each object's value (negative: lower now). threads=
#             is passed to predict() of the package R finds first.
#   landmarks mds_landmarks() on 100,000 rows of a 10-column data set: time
#             and peak resident memory of a child Rscript (/usr/bin/time -v;
#             the largest single process, so with workers > 1 the main R
#             process, not the workers: the script sets a multisession plan)
#   subset    on 5,000 of those rows, the stress of the landmark solution
#             (on the full dissimilarities) against a full fit's
# The data set: the 53,940 diamonds of ggplot2 (carat, cut, colour, clarity,
# depth, table, price, x, y, z; the ordered factors as their codes, price
# and carat on a log scale, every column standardised), resampled to the
# size wanted with a jitter of 1% of each column's spread. Without ggplot2 a
# simulated table of the same shape is used, and the script says so.

args <- commandArgs(trailingOnly = TRUE)
arg_value <- function(name, default) {
  hit <- grep(paste0("^", name, "="), args, value = TRUE)
  if (length(hit)) sub(paste0("^", name, "="), "", hit[[1]]) else default
}
parts <- strsplit(arg_value("part", "predict,landmarks,subset"), ",")[[1]]
reps <- as.integer(arg_value("reps", "3"))
criterion <- arg_value("criterion", "stress")
workers <- as.integer(arg_value("workers", "1"))
ref <- arg_value("ref", "")
threads <- arg_value("threads", "")
lib <- arg_value("lib", "")

suppressPackageStartupMessages(library(Tavimor, lib.loc = if (nzchar(lib)) lib))
cores <- parallel::detectCores()

elapsed <- function(expr) system.time(expr)[["elapsed"]]

# Points in 5 dimensions, two of them dominant (standard deviations 1, 0.7,
# 0.25, 0.15, 0.1), dissimilarities their distances with multiplicative
# noise (sd 0.1 on the log scale): fitted objects among themselves, and new
# objects to fitted ones.
predict_problem <- function(n, m, seed = 1) {
  set.seed(seed)
  x <- matrix(rnorm((n + m) * 5), n + m, 5) %*% diag(c(1, 0.7, 0.25, 0.15, 0.1))
  noisy <- function(d) d * exp(rnorm(length(d), sd = 0.1))
  fitted <- dist(x[seq_len(n), ])
  fitted[] <- noisy(fitted)
  a <- x[n + seq_len(m), ]
  b <- x[seq_len(n), ]
  cross <- sqrt(pmax(outer(rowSums(a^2), rowSums(b^2), "+") - 2 * tcrossprod(a, b), 0))
  cross[] <- noisy(cross)
  list(x = x, fitted = fitted, cross = cross)
}

# The Procrustes transform of x onto target, applied to z.
align <- function(x, target, z) {
  p <- mds_procrustes(x, target)
  p$scale * z %*% p$rotation + rep(p$translation, each = nrow(z))
}

radius <- function(conf) sqrt(mean(rowSums(sweep(conf, 2, colMeans(conf))^2)))

# predict() of the problem's new objects, timed; with `threads` when given.
timed_predict <- function(fit, cross, threads) {
  extra <- if (nzchar(threads)) list(threads = as.integer(threads))
  res <- NULL
  time <- elapsed(res <- do.call(predict, c(list(fit, cross, type = "full"), extra)))
  list(res = res, time = time)
}

part_predict <- function() {
  n <- 1000
  m <- 10000
  pr <- predict_problem(n, m)
  cat(sprintf("== predict(): %d new objects against a fit of %d (criterion %s) ==\n", m, n,
              criterion))
  fit <- mdscale(pr$fitted, criterion = criterion)
  if (nzchar(ref)) return(side_by_side(fit))
  res <- NULL
  times <- vapply(seq_len(reps), function(r) {
    t <- timed_predict(fit, pr$cross, threads)
    res <<- t$res
    t$time
  }, 0)
  cat(sprintf("time: %s s (median %.2f); iterations per object: mean %.2f, largest %d; converged %d of %d\n",
              paste(sprintf("%.2f", times), collapse = ", "), stats::median(times),
              mean(res$iter), max(res$iter), sum(res$converged), m))
  # refit the fitted objects together with the first k new ones
  k <- 2000
  both <- as.matrix(dist(pr$x[seq_len(n + k), ]))
  both[seq_len(n), seq_len(n)] <- as.matrix(pr$fitted)
  both[n + seq_len(k), seq_len(n)] <- pr$cross[seq_len(k), ]
  both[seq_len(n), n + seq_len(k)] <- t(pr$cross[seq_len(k), ])
  t_refit <- elapsed(refit <- mdscale(as.dist(both), criterion = criterion))
  # the refit's extra pairs among new objects are noise-free distances; the
  # placement saw none of them
  placed <- res$conf[seq_len(k), ]
  common <- align(refit$conf[seq_len(n), ], fit$conf, refit$conf[seq_len(n), ])
  in_fit <- align(refit$conf[seq_len(n), ], fit$conf, refit$conf[n + seq_len(k), ])
  moved <- sqrt(rowSums((placed - in_fit)^2)) / radius(fit$conf)
  shift <- sqrt(rowSums((common - fit$conf)^2)) / radius(fit$conf)
  cat(sprintf("fit %s = %.4f; refit %.4f; the %d fitted objects move by a median %.4f in the refit\n",
              criterion, fit$value, refit$value, n, stats::median(shift)))
  cat(sprintf(paste0("agreement with a full refit of %d + %d objects (refit %.1f s): displacement ",
                     "after Procrustes as a fraction of the rms radius: median %.4f, 90%% %.4f, ",
                     "largest %.4f\n"),
              n, k, t_refit, stats::median(moved), stats::quantile(moved, 0.9), max(moved)))
}

# One timed predict() of the problem in this process (the child of
# side_by_side()), saved with the time to `out`.
part_predict_child <- function() {
  pr <- predict_problem(1000, 10000)
  fit <- mdscale(pr$fitted, criterion = criterion)
  saveRDS(timed_predict(fit, pr$cross, threads), arg_value("out", ""))
}

# The package in `ref` and the one R finds first, in a child R each, in
# turn for `reps` rounds; times side by side and the placements compared.
side_by_side <- function(fit) {
  self <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  run <- function(which) {
    out <- tempfile(fileext = ".rds")
    lib_arg <- if (which == "ref") paste0("lib=", ref)
    thread_arg <- if (which == "new" && nzchar(threads)) paste0("threads=", threads)
    status <- system2(file.path(R.home("bin"), "Rscript"),
                      c(self, "part=predict_child", paste0("criterion=", criterion),
                        paste0("out=", out), lib_arg, thread_arg))
    if (status != 0) stop("the child R of ", which, " failed")
    readRDS(out)
  }
  rounds <- lapply(seq_len(reps), function(r) list(ref = run("ref"), new = run("new")))
  times <- function(which) vapply(rounds, function(x) x[[which]]$time, 0)
  cat(sprintf("time: ref %s s (median %.2f); new %s s (median %.2f); new / ref %.2f\n",
              paste(sprintf("%.2f", times("ref")), collapse = ", "), stats::median(times("ref")),
              paste(sprintf("%.2f", times("new")), collapse = ", "), stats::median(times("new")),
              stats::median(times("new") / times("ref"))))
  a <- rounds[[1]]$ref$res
  b <- rounds[[1]]$new$res
  for (x in list(list("ref", a), list("new", b))) {
    cat(sprintf("%s: iterations per object mean %.2f, largest %d; converged %d of %d\n", x[[1]],
                mean(x[[2]]$iter), max(x[[2]]$iter), sum(x[[2]]$converged), length(x[[2]]$iter)))
  }
  moved <- sqrt(rowSums((a$conf - b$conf)^2)) / radius(fit$conf)
  change <- (b$value - a$value) / a$value
  q <- c(0, 0.5, 0.9, 0.99, 1)
  cat(sprintf("placements new against ref, displacement / rms radius: quantiles 0, .5, .9, .99, 1: %s\n",
              paste(sprintf("%.1e", stats::quantile(moved, q)), collapse = ", ")))
  cat(sprintf("relative change of the value (new - ref) / ref: quantiles 0, .5, .9, .99, 1: %s\n",
              paste(sprintf("%.1e", stats::quantile(change, q)), collapse = ", ")))
  cat(sprintf("objects whose value is higher now by more than 1e-12, 1e-10, 1e-8 relative: %d, %d, %d of %d\n",
              sum(change > 1e-12), sum(change > 1e-10), sum(change > 1e-8), length(change)))
}

diamond_table <- function(rows, seed = 1) {
  set.seed(seed)
  if (requireNamespace("ggplot2", quietly = TRUE)) {
    d <- as.data.frame(ggplot2::diamonds)
    # the usual cleaning: no zero sizes, none of the few mistyped huge ones
    d <- d[d$x > 0 & d$y > 0 & d$z > 0 & d$y < 20 & d$z < 20, ]
    base <- data.frame(carat = log(d$carat), cut = as.integer(d$cut),
                       color = as.integer(d$color), clarity = as.integer(d$clarity),
                       depth = d$depth, table = d$table, price = log(d$price),
                       x = d$x, y = d$y, z = d$z)
    source <- sprintf("ggplot2::diamonds (%d after cleaning), resampled", nrow(d))
  } else {
    z <- matrix(rnorm(53940 * 4), ncol = 4)
    base <- as.data.frame(cbind(z, z %*% matrix(runif(24), 4, 6) + rnorm(53940 * 6, sd = 0.3)))
    d <- base
    source <- "simulated (ggplot2 not installed)"
  }
  base <- as.data.frame(scale(base))
  pick <- sample.int(nrow(base), rows, replace = rows > nrow(base))
  x <- as.matrix(base[pick, ])
  x <- x + matrix(rnorm(length(x), sd = 0.01), nrow(x))
  structure(unname(x), source = source)
}

part_landmarks <- function() {
  cat("== mds_landmarks(): 100,000 rows, 10 columns, 1,000 landmarks ==\n")
  self <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  out <- tempfile()
  status <- system2("/usr/bin/time", c("-v", file.path(R.home("bin"), "Rscript"), self,
                                       "part=landmarks_child", paste0("criterion=", criterion),
                                       paste0("workers=", workers)),
                    stdout = out, stderr = out)
  lines <- readLines(out)
  cat(grep("^(data|fit|time|placed)", lines, value = TRUE), sep = "\n")
  rss <- grep("Maximum resident set size", lines, value = TRUE)
  kb <- as.numeric(sub(".*: *", "", rss))
  cat(sprintf("peak resident memory of the child Rscript: %.0f MB (exit status %s)\n",
              kb / 1024, status))
}

part_landmarks_child <- function() {
  if (workers > 1L) future::plan(future::multisession, workers = workers)
  x <- diamond_table(100000)
  cat(sprintf("data: %s, %d x %d\n", attr(x, "source"), nrow(x), ncol(x)))
  set.seed(1)
  t <- elapsed(fit <- mds_landmarks(x, landmarks = 1000, criterion = criterion))
  cat(sprintf("fit: %s = %.4f on the landmarks\n", criterion, fit$value))
  cat(sprintf("placed: %d objects, median value %.4f, %d not converged\n", nrow(fit$placed),
              stats::median(fit$placed$value), sum(!fit$placed$converged)))
  cat(sprintf("time: %.1f s (future plan: %s, %d workers)\n", t,
              setdiff(class(future::plan()), c("FutureStrategy", "tweaked", "function"))[1L],
              future::nbrOfWorkers()))
}

part_subset <- function() {
  cat("== 5,000 rows: landmark solution against a full fit ==\n")
  x <- diamond_table(5000, seed = 2)
  d <- dist(x)
  t_full <- elapsed(full <- mdscale(d, criterion = criterion))
  for (k in c(250, 500, 1000)) {
    set.seed(1)
    t_lm <- elapsed(lm <- mds_landmarks(x, landmarks = k, criterion = criterion))
    value <- mds_criterion(d, lm$conf, criterion)$value
    cat(sprintf("%4d landmarks: %s on all pairs %.4f (%.2f s); full fit %.4f (%.1f s); ratio %.3f\n",
                k, criterion, value, t_lm, full$value, t_full, value / full$value))
  }
}

if (!identical(parts, "predict_child")) {
  cat(sprintf("cores: %d; R %s; %s; load %s\n", cores, getRversion(), Sys.time(),
              readLines("/proc/loadavg", warn = FALSE)))
}
for (p in parts) {
  switch(p,
         predict = part_predict(),
         predict_child = part_predict_child(),
         landmarks = part_landmarks(),
         landmarks_child = part_landmarks_child(),
         subset = part_subset(),
         stop("unknown part ", p))
}
