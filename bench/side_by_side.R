# Side by side on one problem of fit_bench.R: vegan::monoMDS with its
# defaults and a Tavimor nonmetric fit of a given iteration count (tol 0),
# alternated `reps` times; prints the least time of each and the ratio.
# Usage: Rscript bench/side_by_side.R n iterations reps
# (the iteration count that reaches monoMDS's stress comes from
# fit_bench.R part=nonmetric: 35 at n = 1000, 62 at n = 2000).
suppressPackageStartupMessages(library(Tavimor))
args <- commandArgs(TRUE); n <- as.integer(args[1]); k <- as.integer(args[2]); reps <- as.integer(args[3])
set.seed(1); x <- matrix(runif(n * 5), n, 5); d <- dist(x); d[] <- d * exp(rnorm(length(d), sd = 0.2))
pi <- sequence((n - 1):1, from = 2:n) - 1L; pj <- rep.int(seq_len(n - 1), (n - 1):1) - 1L
start <- cmdscale(d, 2); e <- matrix(0, 0, 0); dv <- as.vector(d); w <- rep(1, length(d))
tm <- tt <- Inf
for (r in seq_len(reps)) {
  gc(FALSE); t <- system.time(m <- vegan::monoMDS(d, y = start, k = 2, model = "global"))[[3]]; tm <- min(tm, t)
  gc(FALSE); t <- system.time(f <- .Call("_Tavimor_mdscale_engine", dv, w, pi, pj, n, start, 1L, 1L, e, e, numeric(0), k, 0, 0, 0L, 5L, 5L, PACKAGE = "Tavimor"))[[3]]; tt <- min(tt, t)
}
cat(sprintf("n = %d: monoMDS %.2f s (stress %.6f), Tavimor %d iterations %.2f s (own stress %.6f), ratio %.3f\n", n, tm, m$stress, k, tt, f$stress, tt / tm))
