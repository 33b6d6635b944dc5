# Fits from random starts against vegan: per start against monoMDS() from the
# same random configuration, and many starts against metaMDS().
#
#   R_LIBS=build/lib Rscript bench/start_bench.R [part=starts,multi,engine]
#                                                [sets=varespec,BCI,mite,q500,q1000]
#                                                [starts=20] [seed=1] [tol=] [window=] [threads=1]
#
# Data: vegan's varespec (n = 24), BCI (n = 50) and mite (n = 70) as Bray-Curtis
# dissimilarities (vegan::vegdist()), and dist(scale(quakes)) of its first 500
# rows (q500) and of all 1,000 (q1000). Both tools fit Kruskal's stress-1 in two
# dimensions with primary (weak) ties at their default tolerances, and each
# configuration's stress is recomputed by mds_criterion(), so that both are
# measured by one definition.
#
# part=starts: `starts` random configurations per data set (normal coordinates
# scaled as mdscale()'s random start scales them); from each, mdscale(d, start
# = x) and vegan::monoMDS(d, y = x). Prints, per data set, how often mdscale()
# ended lower, higher or equal (within a relative 1e-6), the medians of both
# values, and the time of all starts of each tool (elapsed seconds, the least of
# three runs; at n <= 70 each fit is repeated 20 times within a run), and
# ("one call") the time of mdscale(d, start = <the list of all of them>),
# which runs them side by side on mdscale()'s threads. tol and
# window, when given, are passed to mdscale() (default: mdscale_control()'s);
# threads (default 1, as monoMDS and metaMDS run; threads=default leaves
# mdscale_control()'s default, the count looked up when a problem is large
# enough for a team) goes to every part.
#
# part=engine (not run by default): where a random start's time goes and what the settings change,
# at the engine alone (the core's routine on the prepared pairs, without
# mdscale()'s work around it), from the same configurations as part=starts.
# For each candidate: lower / higher / equal against monoMDS, the median and
# mean iterations (with a pre-fit, both fits' together), and the engine's
# time per start as a share of monoMDS's. Candidates: the defaults; tol 3e-5;
# memory 3 and 10; window 3 and 10; "preK": K iterations (at most) of metric
# stress from the random start, then the nonmetric fit from their result.
# First line per data set: the time per start of monoMDS, of a whole
# mdscale() call, and the classical start's iterations and evaluations.
#
# part=multi: mdscale(d, replicates = starts + 1) (one classical start and
# `starts` random ones, sequential) against vegan::metaMDS(d, k = 2, try =
# starts, trymax = starts, autotransform = FALSE, wascores = FALSE) (its metric
# start and `starts` random ones; try = trymax keeps it from stopping when the
# best repeats): elapsed seconds per call (the least of three runs of 20 calls
# at n <= 100, one call above; each tool called once before, untimed) and the
# best stress of each.
suppressPackageStartupMessages(library(Tavimor))
if (!requireNamespace("vegan", quietly = TRUE)) stop("this benchmark needs the package vegan")

args <- commandArgs(trailingOnly = TRUE)
setting <- function(name, default) {
  hit <- grep(paste0("^", name, "="), args, value = TRUE)
  if (length(hit)) sub("^[^=]*=", "", hit[1L]) else default
}
parts <- strsplit(setting("part", "starts,multi"), ",")[[1L]]
sets <- strsplit(setting("sets", "varespec,BCI,mite,q500,q1000"), ",")[[1L]]
starts <- as.integer(setting("starts", "20"))
seed <- as.integer(setting("seed", "1"))
settings <- list(tol = as.numeric(setting("tol", NA)), window = as.integer(setting("window", NA)),
                 threads = suppressWarnings(as.integer(setting("threads", "1"))))
settings <- do.call(mdscale_control, settings[!is.na(settings)])

cat(sprintf("cores: %d detected; mdscale() threads %s (OPENBLAS_NUM_THREADS=%s)\n",
            parallel::detectCores(), if (is.null(settings$threads)) "default" else settings$threads,
            Sys.getenv("OPENBLAS_NUM_THREADS", "unset")))

env <- new.env()
utils::data("varespec", "BCI", "mite", package = "vegan", envir = env)
data_set <- function(name) {
  switch(name,
         varespec = vegan::vegdist(env$varespec), BCI = vegan::vegdist(env$BCI),
         mite = vegan::vegdist(env$mite),
         q500 = dist(scale(datasets::quakes[1:500, ])), q1000 = dist(scale(datasets::quakes)),
         stop("unknown data set ", name))
}
stress_of <- function(d, x) mds_criterion(d, x, "stress")$value

# A random start as mdscale() scales it: normal coordinates times the
# least-squares factor that matches their distances to the dissimilarities.
random_configuration <- function(d) {
  n <- attr(d, "Size")
  x <- matrix(rnorm(2 * n), n, 2)
  e <- as.vector(dist(x))
  x * sum(d * e) / sum(e * e)
}

# Least of three elapsed times of running f on every start (`times` times each).
timed <- function(f, confs, times) {
  min(replicate(3, system.time(for (x in confs) for (k in seq_len(times)) f(x))[["elapsed"]]))
}

if ("starts" %in% parts) {
  cat(sprintf(paste0("\n== %d random starts per data set: mdscale(start = x) against monoMDS(y = x);",
                     " tol %g, window %d ==\n"), starts, settings$tol, settings$window))
  cat(sprintf("%-9s %5s %6s %6s %6s %12s %12s %10s %10s %8s %10s %8s\n", "data", "n", "lower",
              "higher", "equal", "median mds", "median mono", "mdscale s", "monoMDS s", "ratio",
              "one call s", "ratio"))
  for (name in sets) {
    d <- data_set(name)
    n <- attr(d, "Size")
    set.seed(seed)
    confs <- replicate(starts, random_configuration(d), simplify = FALSE)
    ours <- vapply(confs, function(x) {
      stress_of(d, mdscale(d, start = x, control = settings)$conf)
    }, 0)
    theirs <- vapply(confs, function(x) stress_of(d, vegan::monoMDS(d, y = x)$points), 0)
    same <- abs(ours - theirs) <= 1e-6 * theirs
    times <- if (n <= 70) 20L else 1L
    t_ours <- timed(function(x) mdscale(d, start = x, control = settings), confs, times) / times
    t_theirs <- timed(function(x) vegan::monoMDS(d, y = x), confs, times) / times
    # all the starts given to one call, which runs them side by side
    t_list <- timed(function(x) mdscale(d, start = confs, control = settings), list(NULL),
                    times) / times
    cat(sprintf("%-9s %5d %6d %6d %6d %12.6f %12.6f %10.4f %10.4f %8.3f %10.4f %8.3f\n", name, n,
                sum(!same & ours < theirs), sum(!same & ours > theirs), sum(same),
                stats::median(ours), stats::median(theirs), t_ours, t_theirs,
                t_ours / t_theirs, t_list, t_list / t_theirs))
  }
}

if ("engine" %in% parts) {
  cat(sprintf("\n== %d random starts per data set at the engine alone, against monoMDS(y = x) ==\n",
              starts))
  for (name in sets) {
    d <- data_set(name)
    n <- attr(d, "Size")
    set.seed(seed)
    confs <- replicate(starts, random_configuration(d), simplify = FALSE)
    p <- Tavimor:::clean_pairs(Tavimor:::as_pair_list(d, NULL), "stress")
    q <- Tavimor:::pairs_into_unit(p, Tavimor:::core_unit(p))
    core <- Tavimor:::core_inputs(q, "stress", "primary")
    metric <- Tavimor:::core_inputs(q, "metric_stress", "primary")
    ctl <- function(...) mdscale_control(..., threads = settings$threads)
    engine <- function(x, control = ctl(), k = core) Tavimor:::run_engine(k, x, control)
    prefit <- function(iter) function(x) {
      y <- engine(x, ctl(max_iter = iter), metric)
      r <- engine(y$conf)
      r$iter <- r$iter + y$iter
      r
    }
    candidates <- list(default = function(x) engine(x),
                       tol3e5 = function(x) engine(x, ctl(tol = 3e-5)),
                       mem3 = function(x) engine(x, ctl(memory = 3)),
                       mem10 = function(x) engine(x, ctl(memory = 10)),
                       win3 = function(x) engine(x, ctl(window = 3)),
                       win10 = function(x) engine(x, ctl(window = 10)),
                       pre5 = prefit(5), pre10 = prefit(10), pre25 = prefit(25),
                       pre200 = prefit(200))
    times <- if (n <= 70) 20L else 1L
    per_start <- function(f) timed(f, confs, times) / times / starts
    theirs <- vapply(confs, function(x) stress_of(d, vegan::monoMDS(d, y = x)$points), 0)
    t_theirs <- per_start(function(x) vegan::monoMDS(d, y = x))
    # line-search evaluations per iteration, from the progress table
    per_iteration <- function(start) {
      shown <- capture.output(fit <- mdscale(d, start = start, trace = TRUE,
                                             threads = settings$threads))
      steps <- grep("^ +[0-9]+( +[-0-9.e+]+){3} +[0-9]+ *$", shown, value = TRUE)
      c(sum(as.integer(sub(".* ([0-9]+) *$", "\\1", steps))), fit$iter)
    }
    classical <- per_iteration("classical")
    random <- rowSums(vapply(confs, per_iteration, c(0, 0)))
    cat(sprintf(paste0("%s, n = %d: monoMDS %.5f s per start, whole mdscale() call %.5f s;",
                       " evaluations per iteration %.2f (classical start, %d iterations),",
                       " %.2f (random)\n"),
                name, n, t_theirs, per_start(function(x) mdscale(d, start = x, control = settings)),
                classical[1] / classical[2], classical[2], random[1] / random[2]))
    cat(sprintf("  %-8s %6s %6s %6s %9s %9s %10s %8s\n", "setting", "lower", "higher", "equal",
                "iter med", "iter mean", "engine s", "ratio"))
    for (cand in names(candidates)) {
      f <- candidates[[cand]]
      res <- lapply(confs, f)
      ours <- vapply(res, function(r) stress_of(d, r$conf), 0)
      iter <- vapply(res, function(r) as.numeric(r$iter), 0)
      same <- abs(ours - theirs) <= 1e-6 * theirs
      t_ours <- per_start(f)
      cat(sprintf("  %-8s %6d %6d %6d %9.0f %9.1f %10.5f %8.3f\n", cand,
                  sum(!same & ours < theirs), sum(!same & ours > theirs), sum(same),
                  stats::median(iter), mean(iter), t_ours, t_ours / t_theirs))
    }
  }
}

if ("multi" %in% parts) {
  cat(sprintf(paste0("\n== many starts: mdscale(replicates = %d) against metaMDS(try = trymax = %d),",
                     " sequential ==\n"), starts + 1L, starts))
  cat(sprintf("%-9s %5s %10s %10s %8s %12s %12s\n", "data", "n", "mdscale s", "metaMDS s",
              "ratio", "best mds", "best meta"))
  ours <- function(d) mdscale(d, replicates = starts + 1L, threads = settings$threads)
  theirs <- function(d) vegan::metaMDS(d, k = 2, try = starts, trymax = starts,
                                       autotransform = FALSE, wascores = FALSE, trace = 0)
  # the least of three seeded runs at n <= 100, each of 20 calls (per call),
  # one call above, after a first call of each tool that loads what it uses
  timed <- function(tool, d) {
    small <- attr(d, "Size") <= 100
    calls <- if (small) 20L else 1L
    min(vapply(seq_len(if (small) 3L else 1L), function(r) {
      set.seed(seed)
      system.time(for (k in seq_len(calls)) tool(d))[["elapsed"]] / calls
    }, 0))
  }
  invisible(ours(data_set(sets[1])))
  invisible(theirs(data_set(sets[1])))
  for (name in sets) {
    d <- data_set(name)
    t_ours <- timed(ours, d)
    t_theirs <- timed(theirs, d)
    set.seed(seed)
    fit <- ours(d)
    set.seed(seed)
    meta <- theirs(d)
    cat(sprintf("%-9s %5d %10.5f %10.5f %8.3f %12.7f %12.7f\n", name, attr(d, "Size"), t_ours,
                t_theirs, t_ours / t_theirs, stress_of(d, fit$conf), stress_of(d, meta$points)))
  }
}
