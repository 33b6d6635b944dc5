# Calls of the two native routines with defaults for the arguments a test
# does not care about.
empty_matrix <- function() matrix(0, 0, 0)

evalgrad <- function(dissim, weights = rep(1, length(dissim)), pair_i, pair_j, n_points,
                     conf, criterion, tie_mode = 1L, target_products = empty_matrix(),
                     product_weights = empty_matrix(), point_weights = numeric(0)) {
  .Call("_Tavimor_mdscale_evalgrad", dissim, weights, pair_i, pair_j, n_points, conf,
        criterion, tie_mode, target_products, product_weights, point_weights)
}

# The engine's settings in these tests: mdscale()'s defaults (from
# mdscale_control()), but a tighter tolerance and a window of one iteration,
# which the tests of the core's stopping rules are written for.
engine_settings <- local({
  ctl <- Tavimor::mdscale_control()
  list(max_iter = ctl$max_iter, tol = 1e-6, step_tol = ctl$step_tol, memory_size = ctl$memory,
       window = 1L)
})

engine <- function(dissim, weights = rep(1, length(dissim)), pair_i, pair_j, n_points, conf,
                   criterion, tie_mode = 1L, target_products = empty_matrix(),
                   product_weights = empty_matrix(), point_weights = numeric(0),
                   max_iter = engine_settings$max_iter, tol = engine_settings$tol,
                   step_tol = engine_settings$step_tol, trace = 0L,
                   memory_size = engine_settings$memory_size, window = engine_settings$window) {
  .Call("_Tavimor_mdscale_engine", dissim, weights, pair_i, pair_j, n_points, conf,
        criterion, tie_mode, target_products, product_weights, point_weights,
        max_iter, tol, step_tol, trace, memory_size, window)
}

# The pair list (0-based indices) of a dist object, in its own storage order.
dist_pairs <- function(d) {
  n <- attr(d, "Size")
  ij <- which(lower.tri(matrix(0, n, n)), arr.ind = TRUE)
  list(dissim = as.numeric(d), pair_i = ij[, 2] - 1L, pair_j = ij[, 1] - 1L, n = n)
}

# The worked example: three points on a line at 0, 1, 3; pairs (0,1), (0,2),
# (1,2) with dissimilarities 1, 2, 3 and unit weights.
worked <- function(criterion, tie_mode = 1L, conf = matrix(c(0, 1, 3), 3)) {
  evalgrad(c(1, 2, 3), pair_i = c(0L, 0L, 1L), pair_j = c(1L, 2L, 2L), n_points = 3L,
           conf = conf, criterion = criterion, tie_mode = tie_mode)
}

# Central finite differences of f at x (a matrix), entry by entry.
fd_gradient <- function(f, x, h = 1e-6) {
  g <- x
  for (k in seq_along(x)) {
    xp <- x; xm <- x
    xp[k] <- x[k] + h
    xm[k] <- x[k] - h
    g[k] <- (f(xp) - f(xm)) / (2 * h)
  }
  g
}

# A random problem: n points in p dimensions, every pair, noisy distances
# from a configuration in 4 dimensions, non-unit weights.
random_problem <- function(n = 8, p = 2, seed = 1) {
  set.seed(seed)
  truth <- matrix(rnorm(n * 4), n)
  pr <- dist_pairs(dist(truth))
  pr$dissim <- pr$dissim * exp(rnorm(length(pr$dissim), sd = 0.1))
  pr$weights <- runif(length(pr$dissim), 0.5, 2)
  pr$conf <- matrix(rnorm(n * p), n)
  pr
}
