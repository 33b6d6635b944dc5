# The questions asked of a fit: the permutation test and the dimensions
# table, sequentially and on multisession workers, and the permutation test
# against smacof::permtest().
#
#   R_LIBS=build/lib Rscript bench/inference_bench.R [part=permtest|dimensions|all]
#        [sizes=200,1000] [times=100] [workers=4] [smacof_times=100,3] [seed=1]
#        [dims_n=1000] [replicates=10] [null=20]
#
# Data: dist(scale(quakes)), the first n rows (n = 1,000: all of them).
#
# part=permtest: at each size n, a nonmetric fit (Kruskal's stress-1,
# classical start) and mds_permtest(fit, times) under the sequential plan and
# on `workers` multisession workers (started, with the package loaded, before
# the clock starts); then smacof::mds(type = "ordinal") of the same
# dissimilarities and smacof::permtest(nrep = k), k from smacof_times (one per
# size; at n = 1,000 a few permutations, timed per permutation, as each takes
# minutes). Times are elapsed seconds, one run each.
#
# part=dimensions: mds_dimensions(d, 1:5, replicates, null) at n = dims_n,
# sequentially and on `workers` workers; the two tables must be identical.
suppressPackageStartupMessages(library(Tavimor))
for (pkg in c("future", "smacof")) {
  if (!requireNamespace(pkg, quietly = TRUE)) stop("this benchmark needs the package ", pkg)
}

args <- commandArgs(trailingOnly = TRUE)
setting <- function(name, default) {
  hit <- grep(paste0("^", name, "="), args, value = TRUE)
  if (length(hit)) sub("^[^=]*=", "", hit[1L]) else default
}
numbers <- function(x) as.integer(strsplit(x, ",")[[1L]])
part <- setting("part", "all")
sizes <- numbers(setting("sizes", "200,1000"))
times <- as.integer(setting("times", "100"))
workers <- as.integer(setting("workers", "4"))
smacof_times <- rep_len(numbers(setting("smacof_times", "100,3")), length(sizes))
seed <- as.integer(setting("seed", "1"))
dims_n <- as.integer(setting("dims_n", "1000"))
replicates <- as.integer(setting("replicates", "10"))
null <- as.integer(setting("null", "20"))

cat(sprintf("cores: %d detected, %d available; BLAS threads: OPENBLAS_NUM_THREADS=%s\n",
            parallel::detectCores(), parallelly::availableCores(),
            Sys.getenv("OPENBLAS_NUM_THREADS", "(unset)")))

quakes_d <- function(n) dist(scale(quakes[seq_len(n), ]))

on_plan <- function(w) {
  if (w == 1L) return(future::plan(future::sequential))
  future::plan(future::multisession, workers = w)
  invisible(future.apply::future_lapply(seq_len(w), function(i) loadNamespace("Tavimor")))
}

timed <- function(expr) {
  t <- system.time(value <- expr)[["elapsed"]]
  list(time = t, value = value)
}

without_call <- function(x) {
  x$call <- NULL
  x
}

if (part %in% c("permtest", "all")) {
  rows <- list()
  for (k in seq_along(sizes)) {
    n <- sizes[k]
    d <- quakes_d(n)
    fit <- mdscale(d)
    runs <- list()
    for (w in unique(c(1L, workers))) {
      on_plan(w)
      set.seed(seed)
      runs[[as.character(w)]] <- timed(mds_permtest(fit, times = times))
      cat(sprintf("n = %d, %d permutations, %d worker%s: %.2f s\n", n, times, w,
                  if (w == 1L) "" else "s", runs[[as.character(w)]]$time))
    }
    on_plan(1L)
    same <- identical(without_call(runs[[1L]]$value), without_call(runs[[length(runs)]]$value))
    sm_fit <- smacof::mds(d, type = "ordinal")
    set.seed(seed)
    sm <- timed(smacof::permtest(sm_fit, nrep = smacof_times[k], verbose = FALSE))
    cat(sprintf("n = %d, smacof::permtest, %d permutations: %.2f s\n", n, smacof_times[k],
                sm$time))
    seq_run <- runs[[1L]]
    rows[[k]] <- data.frame(
      n = n, times = times, tavimor_seq_s = seq_run$time,
      tavimor_workers_s = runs[[length(runs)]]$time,
      smacof_times = smacof_times[k], smacof_s = sm$time,
      smacof_per_perm_s = sm$time / smacof_times[k],
      speedup_per_perm = (sm$time / smacof_times[k]) / (seq_run$time / times),
      tavimor_p = seq_run$value$p_value, smacof_p = sm$value$pval,
      tavimor_stress = fit$value, smacof_stress = sm_fit$stress,
      tavimor_null_mean = mean(seq_run$value$null), smacof_null_mean = mean(sm$value$stressvec),
      same_on_workers = same)
  }
  tab <- do.call(rbind, rows)
  cat("\n")
  print(tab, digits = 4, row.names = FALSE)
  at200 <- tab[tab$n == 200L, ]
  if (nrow(at200)) {
    cat(sprintf("\ngoal: at n = 200, sequential, at least 20x faster per permutation than smacof: %.1fx\n",
                at200$speedup_per_perm))
  }
}

if (part %in% c("dimensions", "all")) {
  d <- quakes_d(dims_n)
  runs <- list()
  for (w in unique(c(1L, workers))) {
    on_plan(w)
    set.seed(seed)
    runs[[as.character(w)]] <- timed(mds_dimensions(d, 1:5, replicates = replicates,
                                                    null = null))
    cat(sprintf("\nmds_dimensions, n = %d, 1:5, replicates = %d, null = %d, %d worker%s: %.1f s\n",
                dims_n, replicates, null, w, if (w == 1L) "" else "s",
                runs[[as.character(w)]]$time))
  }
  on_plan(1L)
  strip <- function(x) {
    attr(x, "call") <- NULL
    attr(x, "fits") <- lapply(attr(x, "fits"), without_call)
    x
  }
  print(runs[[1L]]$value)
  cat(sprintf("same table on %d workers: %s; workers / sequential: %.2f\n", workers,
              identical(strip(runs[[1L]]$value), strip(runs[[length(runs)]]$value)),
              runs[[length(runs)]]$time / runs[[1L]]$time))
}
