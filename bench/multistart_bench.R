# Many random starts of a nonmetric fit: mdscale(replicates = ) run
# sequentially and on multisession workers, against vegan::metaMDS() with the
# same numbers of workers.
#
#   R_LIBS=build/lib Rscript bench/multistart_bench.R [workers=2,4] [starts=20] [reps=1]
#                                                     [n=1000] [seed=1]
#   R_LIBS=build/lib Rscript bench/multistart_bench.R part=small
#
# part=small times the R-side cost of many starts on a small table, under the
# default sequential plan: mdscale() of vegan's varespec (Bray-Curtis, n = 24)
# with 20 random starts, with 20 given starts (the same for every build of
# the package, so that builds can be compared), and with one classical start;
# milliseconds per call, the least of 9 means of 20 calls.
#
# Data: dist(scale(quakes)), n = 1,000 (the first n rows for n < 1,000).
# Both tools run the same number of fits: metaMDS() runs one fit from its
# metric start and then `starts` random ones (try = trymax = starts, so that
# it does not stop early when the best repeats); mdscale() runs one classical
# start and `starts` random ones
# (replicates = starts + 1). Both fit Kruskal's stress-1 with primary ties at
# their default tolerances; the best stress of each is recomputed from its
# configuration by mds_criterion(). Times are elapsed seconds, the least of
# `reps` runs, with the workers started (and the package loaded in them)
# before the clock starts; metaMDS() forks its workers itself.
suppressPackageStartupMessages(library(Tavimor))
for (pkg in c("vegan", "future")) {
  if (!requireNamespace(pkg, quietly = TRUE)) stop("this benchmark needs the package ", pkg)
}

args <- commandArgs(trailingOnly = TRUE)
setting <- function(name, default) {
  hit <- grep(paste0("^", name, "="), args, value = TRUE)
  if (length(hit)) sub("^[^=]*=", "", hit[1L]) else default
}
workers <- as.integer(strsplit(setting("workers", "2,4"), ",")[[1L]])
starts <- as.integer(setting("starts", "20"))
reps <- as.integer(setting("reps", "1"))
n <- as.integer(setting("n", "1000"))
seed <- as.integer(setting("seed", "1"))

cat(sprintf("cores: %d detected, %d available\n", parallel::detectCores(),
            parallelly::availableCores()))

if (setting("part", "compare") == "small") {
  env <- new.env()
  utils::data("varespec", package = "vegan", envir = env)
  vare <- vegan::vegdist(env$varespec)
  set.seed(5)
  given <- replicate(20, matrix(rnorm(48), 24), simplify = FALSE)
  per_call <- function(f, calls) {
    f()
    1000 * min(replicate(9, system.time(for (k in seq_len(calls)) f())[["elapsed"]] / calls))
  }
  random <- function() { set.seed(1); mdscale(vare, replicates = 20) }
  cat(sprintf("varespec, 20 random starts: %.2f ms (%d iterations in all)\n",
              per_call(random, 20), sum(random()$replicates$iter)))
  cat(sprintf("varespec, 20 given starts:  %.2f ms (%d iterations in all)\n",
              per_call(function() mdscale(vare, start = given), 20),
              sum(mdscale(vare, start = given)$replicates$iter)))
  cat(sprintf("varespec, 1 classical start: %.3f ms\n", per_call(function() mdscale(vare), 100)))
  quit(save = "no")
}
d <- dist(scale(quakes[seq_len(n), ]))
cat(sprintf("data: dist(scale(quakes)), n = %d; %d fits per run (1 + %d random); seed %d\n\n",
            attr(d, "Size"), starts + 1L, starts, seed))

least_time <- function(run) {
  best <- NULL
  for (r in seq_len(reps)) {
    set.seed(seed)
    t <- system.time(res <- run())[["elapsed"]]
    if (is.null(best) || t < best$time) best <- list(time = t, res = res)
  }
  best
}

tavimor_run <- function() mdscale(d, replicates = starts + 1L)
vegan_run <- function(w) {
  function() {
    vegan::metaMDS(d, k = 2, try = starts, trymax = starts, parallel = w,
                   autotransform = FALSE, wascores = FALSE, noshare = FALSE, trace = FALSE)
  }
}

rows <- list()
reference <- NULL
for (w in c(1L, workers)) {
  if (w == 1L) {
    future::plan(future::sequential)
  } else {
    future::plan(future::multisession, workers = w)
    invisible(future.apply::future_lapply(seq_len(w), function(i) loadNamespace("Tavimor")))
  }
  tav <- least_time(tavimor_run)
  if (is.null(reference)) reference <- tav$res
  same_fit <- identical(tav$res$conf, reference$conf)
  veg <- least_time(vegan_run(w))
  rows[[length(rows) + 1L]] <- data.frame(
    workers = w,
    tavimor_s = tav$time, metaMDS_s = veg$time, speedup = veg$time / tav$time,
    tavimor_stress = mds_criterion(d, tav$res$conf, "stress")$value,
    metaMDS_stress = mds_criterion(d, veg$res$points, "stress")$value,
    tavimor_found = sprintf("%d/%d", sum(tav$res$replicates$same), nrow(tav$res$replicates)),
    metaMDS_found = sprintf("%d/%d", veg$res$converged + 1L, veg$res$tries + 1L),
    same_fit_as_sequential = same_fit)
  cat(sprintf("workers %d: mdscale %.2f s, metaMDS %.2f s\n", w, tav$time, veg$time))
}
future::plan(future::sequential)

tab <- do.call(rbind, rows)
tab$tavimor_vs_seq <- tab$tavimor_s / tab$tavimor_s[1L]
cat("\n")
print(tab, digits = 6, row.names = FALSE)
cat("\nfound: fits that reached each tool's best solution, by its own rule (mdscale: the",
    "'same' column of its replicates; metaMDS: 1 + the times its best was repeated,",
    "symmetric Procrustes rmse < 0.005 and largest residual < 0.01 on configurations",
    "scaled to unit sum of squares)\n", fill = 90)
four <- tab[tab$workers == 4L, ]
if (nrow(four)) {
  cat(sprintf("goal: 4 workers in at most 0.35 of the sequential time: %.2f\n",
              four$tavimor_vs_seq))
}
cat(sprintf("goal: at least 10x faster than metaMDS at each worker count: %s\n",
            paste(sprintf("%.1fx", tab$speedup), collapse = ", ")))
cat(sprintf("goal: best stress no higher than metaMDS's: %s\n",
            paste(sprintf("%s (%+.2g relative)",
                          ifelse(tab$tavimor_stress <= tab$metaMDS_stress, "yes", "no"),
                          tab$tavimor_stress / tab$metaMDS_stress - 1), collapse = ", ")))
