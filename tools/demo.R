# Metric stress fit of the road distances between 21 European cities
# (datasets::eurodist) from the classical start, with the progress table.
library(Tavimor)
d <- datasets::eurodist
n <- attr(d, "Size")
ij <- which(lower.tri(matrix(0, n, n)), arr.ind = TRUE)
start <- stats::cmdscale(d, 2)
fit <- .Call("_Tavimor_mdscale_engine", as.numeric(d), rep(1, length(d)),
             ij[, 2] - 1L, ij[, 1] - 1L, n, start, 3L, 1L, matrix(0, 0, 0), matrix(0, 0, 0),
             numeric(0), 500L, 1e-6, 1e-8, 2L, 5L, 1L)
cat(sprintf("\nmetric stress %.6f after %d iterations, stop reason %d\n",
            fit$stress, fit$iter, fit$reason))
