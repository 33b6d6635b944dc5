# Fits the same problems with Tavimor and with established MDS tools, side
# by side in one run from the same cmdscale() start, and prints time, final
# criterion (recomputed from each configuration in one common definition)
# and the ratios.
#
# Problems: n points drawn in 5-D, distances with multiplicative noise,
# scaled to 2-D. Criteria: Kruskal's stress-1 (nonmetric, kind 1), metric
# stress (kind 3) and Sammon's error (kind 5).
#
# Usage: Rscript bench/fit_bench.R [quick] [sizes=500,1000,2000] [part=...]
#   part: nonmetric, metric, sammon, growth, defaults, side, start
#   (comma-separated); default all but defaults, side and start. side takes
#   iter=N and reps=N; start takes reps=N.
# Peers are installed on first use (install.packages, default repository)
# into the first library path; they are never dependencies of the package.

args <- commandArgs(trailingOnly = TRUE)
quick <- "quick" %in% args || nzchar(Sys.getenv("QUICK")) && Sys.getenv("QUICK") != "0"
arg_value <- function(name, default) {
  hit <- grep(paste0("^", name, "="), args, value = TRUE)
  if (length(hit)) sub(paste0("^", name, "="), "", hit[[1]]) else default
}
sizes <- as.integer(strsplit(arg_value("sizes", if (quick) "500" else "500,1000,2000"), ",")[[1]])
parts <- strsplit(arg_value("part", "nonmetric,metric,sammon,growth"), ",")[[1]]

suppressPackageStartupMessages(library(Tavimor))

need_peer <- function(pkg) {
  if (requireNamespace(pkg, quietly = TRUE)) return(TRUE)
  message("installing peer package ", pkg)
  try(utils::install.packages(pkg, lib = .libPaths()[[1]], quiet = TRUE), silent = TRUE)
  requireNamespace(pkg, quietly = TRUE)
}
has_mass <- need_peer("MASS")
has_vegan <- need_peer("vegan")
has_smacof <- if ("metric" %in% parts) need_peer("smacof") else FALSE

# ---------------------------------------------------------------------------
# Problems

make_problem <- function(n, seed = 1) {
  set.seed(seed)
  x <- matrix(runif(n * 5), n, 5)
  d <- dist(x)
  d[] <- d * exp(rnorm(length(d), sd = 0.2))
  pairs <- list(
    dissim = as.vector(d),
    weights = rep(1, length(d)),
    pair_i = sequence((n - 1):1, from = 2:n) - 1L,
    pair_j = rep.int(seq_len(n - 1), (n - 1):1) - 1L
  )
  t_start <- system.time(start <- cmdscale(d, 2))[["elapsed"]]
  list(n = n, d = d, pairs = pairs, start = start, t_start = t_start)
}

# ---------------------------------------------------------------------------
# Tavimor through the engine entry, from the same start as the peers

empty <- matrix(0, 0, 0)

# The settings default to mdscale()'s (mdscale_control()).
defaults <- mdscale_control()
tavimor_fit <- function(pr, criterion, tie_mode = 1L, max_iter = defaults$max_iter,
                        tol = defaults$tol, step_tol = defaults$step_tol,
                        memory_size = defaults$memory, window = defaults$window) {
  p <- pr$pairs
  .Call("_Tavimor_mdscale_engine", p$dissim, p$weights, p$pair_i, p$pair_j,
        as.integer(pr$n), pr$start, as.integer(criterion), as.integer(tie_mode),
        empty, empty, numeric(0), as.integer(max_iter), as.double(tol),
        as.double(step_tol), 0L, as.integer(memory_size), as.integer(window),
        PACKAGE = "Tavimor")
}

tavimor_value <- function(pr, conf, criterion, tie_mode = 1L) {
  p <- pr$pairs
  .Call("_Tavimor_mdscale_evalgrad", p$dissim, p$weights, p$pair_i, p$pair_j,
        as.integer(pr$n), conf, as.integer(criterion), as.integer(tie_mode),
        empty, empty, numeric(0), PACKAGE = "Tavimor")$f
}

# Common definitions of the final values:
#  nonmetric: Kruskal's stress-1 sqrt(sum (dhat - d)^2 / sum d^2) with dhat
#    the monotone regression of the configuration's distances on the
#    dissimilarities (primary ties; these data have no ties);
#  metric stress: sqrt(sum (delta - b d)^2 / sum delta^2) at the best scale
#    b of the configuration (peers may return another scale);
#  Sammon: sum (delta - d)^2 / delta / sum delta.
kruskal_stress <- function(pr, conf) tavimor_value(pr, conf, 1L)
metric_stress <- function(pr, conf) {
  dd <- as.vector(dist(conf))
  b <- sum(pr$pairs$dissim * dd) / sum(dd^2)
  tavimor_value(pr, conf * b, 3L)
}
sammon_value <- function(pr, conf) tavimor_value(pr, conf, 5L)

timed <- function(expr) {
  gc(FALSE)
  t <- system.time(value <- force(expr))[["elapsed"]]
  list(value = value, time = t)
}

row <- function(method, n, time, value, extra = "") {
  data.frame(method = method, n = n, time = time, value = value, extra = extra,
             stringsAsFactors = FALSE)
}

print_table <- function(tab, title, ref) {
  cat("\n==", title, "==\n")
  for (n in unique(tab$n)) {
    sub <- tab[tab$n == n, ]
    r <- sub[sub$method == ref, ]
    cat(sprintf("n = %d (%d pairs)\n", n, n * (n - 1) / 2))
    cat(sprintf("  %-34s %9s %10s %10s %12s  %s\n", "method", "time [s]", "value",
                "time/ref", "value-ref", "notes"))
    for (k in seq_len(nrow(sub))) {
      cat(sprintf("  %-34s %9.3f %10.6f %10.3f %12.2e  %s\n", sub$method[k], sub$time[k],
                  sub$value[k], if (nrow(r)) sub$time[k] / r$time[1] else NA,
                  if (nrow(r)) sub$value[k] - r$value[1] else NA, sub$extra[k]))
    }
  }
}

# The cheapest fit (fewest iterations, tol = 0 so nothing else stops it)
# whose final value is no higher than `target`: a fit to the peer's value.
# With tol = 0 a fit of k iterations is the first k iterations of any
# longer one and the value never rises with k, so a coarse ladder brackets
# the least k and bisection finds it.
time_to_reach <- function(pr, criterion, value_of, target, memory_size = 5L) {
  fit_k <- function(k) {
    f <- timed(tavimor_fit(pr, criterion, max_iter = k, tol = 0, step_tol = 0,
                           memory_size = memory_size))
    list(fit = f, value = value_of(pr, f$value$conf))
  }
  lo <- 0L
  hit <- NULL
  for (k in c(1L, 2L, 3L, 5L, 8L, 12L, 16L, 20L, 25L, 30L, 40L, 50L, 60L, 80L, 100L, 150L,
              200L, 300L)) {
    r <- fit_k(k)
    if (r$value <= target) {
      hit <- list(k = k, r = r)
      break
    }
    lo <- k
  }
  if (is.null(hit)) return(NULL)
  while (hit$k - lo > 1L) {
    mid <- (lo + hit$k) %/% 2L
    r <- fit_k(mid)
    if (r$value <= target) hit <- list(k = mid, r = r) else lo <- mid
  }
  row("Tavimor to the reference's value", pr$n, hit$r$fit$time, hit$r$value,
      sprintf("max_iter %d, tol 0", hit$k))
}

results <- list()

# ---------------------------------------------------------------------------
# Nonmetric stress

tavimor_settings <- list(
  default = list(),
  tuned = list(max_iter = 500L, tol = 1e-5, memory_size = 5L, window = 5L)
)

nonmetric_part <- function(n) {
  pr <- make_problem(n)
  out <- list(row("cmdscale start (not counted)", n, pr$t_start, kruskal_stress(pr, pr$start)))
  if (has_vegan) {
    f <- timed(vegan::monoMDS(pr$d, y = pr$start, k = 2, model = "global"))
    out[[length(out) + 1]] <- row("vegan::monoMDS", n, f$time, kruskal_stress(pr, f$value$points),
                                  sprintf("own stress %.6f, iters %d", f$value$stress, f$value$iters))
  }
  if (has_mass) {
    f <- timed(MASS::isoMDS(pr$d, y = pr$start, k = 2, trace = FALSE))
    out[[length(out) + 1]] <- row("MASS::isoMDS default", n, f$time, kruskal_stress(pr, f$value$points),
                                  sprintf("own stress %.6f", f$value$stress / 100))
    if (n <= 1000) {
      f <- timed(MASS::isoMDS(pr$d, y = pr$start, k = 2, trace = FALSE, maxit = 1000, tol = 1e-7))
      out[[length(out) + 1]] <- row("MASS::isoMDS to convergence", n, f$time,
                                    kruskal_stress(pr, f$value$points),
                                    sprintf("maxit 1000, tol 1e-7; own %.6f", f$value$stress / 100))
    }
  }
  if (has_vegan) out[[length(out) + 1]] <- time_to_reach(pr, 1L, kruskal_stress, out[[2]]$value)
  for (name in names(tavimor_settings)) {
    s <- tavimor_settings[[name]]
    f <- timed(do.call(tavimor_fit, c(list(pr, 1L), s)))
    out[[length(out) + 1]] <- row(paste("Tavimor", name), n, f$time, kruskal_stress(pr, f$value$conf),
                                  sprintf("iter %d, reason %d, own %.6f", f$value$iter,
                                          f$value$reason, f$value$stress))
  }
  do.call(rbind, out)
}

# ---------------------------------------------------------------------------
# Metric stress and Sammon

metric_part <- function(n) {
  pr <- make_problem(n)
  out <- list(row("cmdscale start (not counted)", n, pr$t_start, metric_stress(pr, pr$start)))
  if (has_smacof) {
    f <- timed(smacof::mds(pr$d, ndim = 2, type = "ratio", init = pr$start))
    out[[length(out) + 1]] <- row("smacof::mds ratio", n, f$time, metric_stress(pr, f$value$conf),
                                  sprintf("iters %d", f$value$niter))
    if (n <= 1000) {
      f <- timed(smacof::mds(pr$d, ndim = 2, type = "ratio", init = pr$start, eps = 1e-10, itmax = 10000))
      out[[length(out) + 1]] <- row("smacof::mds to convergence", n, f$time,
                                    metric_stress(pr, f$value$conf),
                                    sprintf("eps 1e-10; iters %d", f$value$niter))
    }
    out[[length(out) + 1]] <- time_to_reach(pr, 3L, metric_stress, out[[2]]$value)
  }
  for (name in names(tavimor_settings)) {
    s <- tavimor_settings[[name]]
    f <- timed(do.call(tavimor_fit, c(list(pr, 3L), s)))
    out[[length(out) + 1]] <- row(paste("Tavimor", name), n, f$time, metric_stress(pr, f$value$conf),
                                  sprintf("iter %d, reason %d, own %.6f", f$value$iter,
                                          f$value$reason, f$value$stress))
  }
  do.call(rbind, out)
}

sammon_part <- function(n) {
  pr <- make_problem(n)
  out <- list(row("cmdscale start (not counted)", n, pr$t_start, sammon_value(pr, pr$start)))
  if (has_mass) {
    f <- timed(MASS::sammon(pr$d, y = pr$start, k = 2, trace = FALSE))
    out[[length(out) + 1]] <- row("MASS::sammon default", n, f$time, sammon_value(pr, f$value$points),
                                  sprintf("own %.6f", f$value$stress))
    f <- timed(MASS::sammon(pr$d, y = pr$start, k = 2, trace = FALSE, niter = 10000, tol = 1e-9))
    out[[length(out) + 1]] <- row("MASS::sammon to convergence", n, f$time,
                                  sammon_value(pr, f$value$points),
                                  sprintf("niter 1e4, tol 1e-9; own %.6f", f$value$stress))
    out[[length(out) + 1]] <- time_to_reach(pr, 5L, sammon_value, out[[2]]$value)
  }
  for (name in names(tavimor_settings)) {
    s <- tavimor_settings[[name]]
    f <- timed(do.call(tavimor_fit, c(list(pr, 5L), s)))
    out[[length(out) + 1]] <- row(paste("Tavimor", name), n, f$time, sammon_value(pr, f$value$conf),
                                  sprintf("iter %d, reason %d, own %.6f", f$value$iter,
                                          f$value$reason, f$value$stress))
  }
  do.call(rbind, out)
}

# ---------------------------------------------------------------------------
# Growth with n: Tavimor nonmetric fits with fixed work (50 iterations, no
# early stop), time per iteration and per pair.

growth_part <- function() {
  ns <- if (quick) c(500, 1000) else c(500, 1000, 2000, 4000)
  cat("\n== growth: Tavimor criterion 1, 50 iterations without early stop ==\n")
  cat(sprintf("  %6s %10s %9s %12s %14s\n", "n", "pairs", "time [s]", "ms/iter", "ns/pair/iter"))
  for (n in ns) {
    pr <- make_problem(n)
    f <- timed(tavimor_fit(pr, 1L, max_iter = 50L, tol = 0, step_tol = 0))
    m <- n * (n - 1) / 2
    it <- max(f$value$iter, 1L)
    cat(sprintf("  %6d %10d %9.3f %12.2f %14.2f\n", n, m, f$time, 1000 * f$time / it,
                1e9 * f$time / it / m))
  }
}

# ---------------------------------------------------------------------------
# Side by side: vegan::monoMDS with its defaults and a Tavimor nonmetric fit
# of `iter=` iterations (tol 0; the count that reaches monoMDS's stress, from
# part nonmetric), alternated `reps=` times; the least time of each.

side_part <- function(n, iter, reps) {
  if (!has_vegan) return(invisible())
  pr <- make_problem(n)
  tm <- tt <- Inf
  for (r in seq_len(reps)) {
    m <- timed(vegan::monoMDS(pr$d, y = pr$start, k = 2, model = "global"))
    f <- timed(tavimor_fit(pr, 1L, max_iter = iter, tol = 0, step_tol = 0))
    tm <- min(tm, m$time)
    tt <- min(tt, f$time)
  }
  cat(sprintf("\n== side by side, n = %d, least of %d ==\n", n, reps))
  cat(sprintf("  monoMDS %.2f s (stress %.6f); Tavimor %d iterations %.2f s (stress %.6f); ratio %.3f\n",
              tm, kruskal_stress(pr, m$value$points), iter, tt, kruskal_stress(pr, f$value$conf),
              tt / tm))
}

# ---------------------------------------------------------------------------
# The classical start of mdscale() against the whole default fit (which
# includes it) and against stats::cmdscale(d, 2): its time, its share of the
# fit, and how far its configuration is from cmdscale's, relative to the
# largest coordinate, after matching the signs of the columns.

start_part <- function(n, reps) {
  pr <- make_problem(n)
  p <- Tavimor:::clean_pairs(Tavimor:::as_pair_list(pr$d), "stress")
  cat(sprintf("\n== classical start, n = %d (cmdscale %.2f s) ==\n", n, pr$t_start))
  for (r in seq_len(reps)) {
    s <- timed(Tavimor:::classical_start(p, 2L))
    f <- timed(mdscale(pr$d, 2))
    x <- unname(s$value)
    x <- x * rep(sign(colSums(x * pr$start)), each = n)
    cat(sprintf("  start %.3f s, mdscale(d, 2) %.2f s: %.1f %% of the fit; difference from cmdscale %.1e\n",
                s$time, f$time, 100 * s$time / f$time, max(abs(x - pr$start)) / max(abs(pr$start))))
  }
}

# ---------------------------------------------------------------------------
# Choice of defaults: for each control setting, the cost of a fit and how
# far its stress is from the best stress reachable from the same start.

defaults_part <- function(n) {
  pr <- make_problem(n)
  crits <- c(1L, 3L, 5L)
  value_of <- list(`1` = kruskal_stress, `3` = metric_stress, `5` = sammon_value)
  grid <- expand.grid(tol = c(1e-4, 3e-5, 1e-5, 3e-6, 1e-6), window = c(1L, 2L, 3L, 5L, 10L),
                      memory_size = c(5L, 10L, 20L))
  cat("\n== defaults, n =", n, "==\n")
  for (cr in crits) {
    best <- tavimor_fit(pr, cr, max_iter = 5000L, tol = 1e-10, step_tol = 0, memory_size = 10L,
                        window = 10L)
    vbest <- value_of[[as.character(cr)]](pr, best$conf)
    cat(sprintf("criterion %d: best %.8f (iter %d, reason %d)\n", cr, vbest, best$iter, best$reason))
    cat(sprintf("  %8s %6s %6s %9s %6s %12s %10s\n", "tol", "window", "memory", "time [s]",
                "iter", "value", "rel.excess"))
    for (g in seq_len(nrow(grid))) {
      s <- grid[g, ]
      f <- timed(tavimor_fit(pr, cr, max_iter = 1000L, tol = s$tol, step_tol = 1e-8,
                             memory_size = s$memory_size, window = s$window))
      v <- value_of[[as.character(cr)]](pr, f$value$conf)
      cat(sprintf("  %8.0e %6d %6d %9.3f %6d %12.8f %10.2e\n", s$tol, s$window, s$memory_size,
                  f$time, f$value$iter, v, (v - vbest) / vbest))
    }
  }
}

for (n in sizes) {
  if ("nonmetric" %in% parts) results$nonmetric <- rbind(results$nonmetric, nonmetric_part(n))
  if ("metric" %in% parts) results$metric <- rbind(results$metric, metric_part(n))
  if ("sammon" %in% parts) results$sammon <- rbind(results$sammon, sammon_part(n))
}
if (!is.null(results$nonmetric))
  print_table(results$nonmetric, "nonmetric: Kruskal stress-1 (primary ties)", "vegan::monoMDS")
if (!is.null(results$metric))
  print_table(results$metric, "metric stress (criterion 3, at best scale)", "smacof::mds ratio")
if (!is.null(results$sammon))
  print_table(results$sammon, "Sammon's error (criterion 5)", "MASS::sammon default")
if ("growth" %in% parts) growth_part()
if ("defaults" %in% parts) for (n in sizes) defaults_part(n)
if ("start" %in% parts) for (n in sizes) start_part(n, as.integer(arg_value("reps", "3")))
if ("side" %in% parts) {
  for (n in sizes) side_part(n, as.integer(arg_value("iter", "62")), as.integer(arg_value("reps", "2")))
}
