strain_at <- function(conf, target, weights = matrix(1, nrow(conf), nrow(conf)),
                      point_weights = rep(1, nrow(conf))) {
  evalgrad(numeric(0), pair_i = integer(0), pair_j = integer(0), n_points = nrow(conf),
           conf = conf, criterion = 6L, target_products = target,
           product_weights = weights, point_weights = point_weights)
}

# Centred scalar products of a configuration, centred with point weights w.
products <- function(x, w = rep(1, nrow(x))) {
  y <- sweep(x, 2, colSums(x * w) / sum(w))
  y %*% t(y)
}

test_that("strain reproduces the two-point example", {
  r <- strain_at(matrix(c(0, 4), 2), matrix(c(1, -1, -1, 1), 2))
  expect_identical(r$f, 6)
  expect_identical(r$grad, matrix(c(-4, 4), 2))
  expect_identical(r$dhat, numeric(0))
})

test_that("strain is zero at an exact fit and never reads a target left out", {
  set.seed(2)
  x <- matrix(rnorm(10), 5)
  r <- strain_at(x, products(x))
  expect_lt(r$f, 1e-12)
  nan_target <- matrix(NaN, 5, 5)
  r <- strain_at(x, nan_target, weights = matrix(0, 5, 5))
  expect_identical(r$f, 0)
  expect_identical(r$grad, matrix(0, 5, 2))
})

test_that("strain is translation invariant and its gradient is exact", {
  set.seed(4)
  n <- 6
  x <- matrix(rnorm(n * 3), n)
  target <- products(matrix(rnorm(n * 2), n))
  b <- matrix(runif(n * n), n)
  b <- b + t(b)
  pw <- runif(n, 0.5, 2)
  f <- function(z) strain_at(z, target, b, pw)$f
  r <- strain_at(x, target, b, pw)
  shifted <- strain_at(sweep(x, 2, c(10, -3, 2), "+"), target, b, pw)
  expect_equal(shifted$f, r$f, tolerance = 1e-12)
  expect_equal(colSums(r$grad), c(0, 0, 0), tolerance = 1e-12)
  expect_equal(r$grad, fd_gradient(f, x), tolerance = 1e-6)
})

test_that("strain handles empty shapes and reads larger matrices with their own strides", {
  target <- matrix(c(1, 2, 2, 5), 2)
  # no columns: sqrt(sum B A^2)
  expect_identical(strain_at(matrix(0, 2, 0), target)$f, sqrt(1 + 4 + 4 + 25))
  # no points
  expect_identical(strain_at(matrix(0, 0, 2), matrix(0, 0, 0), matrix(0, 0, 0),
                             numeric(0))$f, 0)
  # a 3 x 3 target of which the first 2 x 2 block is used
  x <- matrix(c(0, 4), 2)
  big <- matrix(99, 3, 3)
  big[1:2, 1:2] <- c(1, -1, -1, 1)
  expect_identical(strain_at(x, big, matrix(1, 3, 3)), strain_at(x, big[1:2, 1:2]))
})

test_that("missing columns raise the subscript warning and give NaN", {
  x <- matrix(c(0, 4, 1), 3)
  # product_weights with 3 rows and 2 columns: pairs (j, 2) are missing, three
  # accesses each for j = 0, 1, 2
  w <- character(0)
  r <- withCallingHandlers(strain_at(x, products(x), weights = matrix(1, 3, 2)),
                           warning = function(c) {
                             w <<- c(w, conditionMessage(c))
                             invokeRestart("muffleWarning")
                           })
  expect_identical(w, rep(sprintf("subscript out of bounds (index %d >= vector size 6)",
                                  6:8), each = 3))
  expect_true(is.nan(r$f))
  # fewer rows but enough elements: read in place, no warning
  expect_silent(strain_at(x, matrix(0, 1, 9), weights = matrix(1, 1, 9)))
  # a NaN weight makes the value NaN
  b <- matrix(1, 3, 3)
  b[2, 3] <- NaN
  expect_true(is.nan(strain_at(x, products(x), b)$f))
})

test_that("strain needs one weight per point and survives warnings turned into errors", {
  x <- matrix(c(0, 4, 1), 3)
  expect_error(strain_at(x, products(x), point_weights = c(1, 1)),
               "point_weights has 2 elements, fewer than n_points = 3",
               class = "std::invalid_argument")
  old <- options(warn = 2)
  on.exit(options(old))
  expect_error(strain_at(x, products(x), weights = matrix(1, 3, 2)), "subscript out of bounds")
  options(old)
  expect_identical(strain_at(matrix(c(0, 4), 2), matrix(c(1, -1, -1, 1), 2))$f, 6)
})

test_that("a strain run from a random start reaches the classical solution", {
  d <- datasets::eurodist
  n <- attr(d, "Size")
  a <- -0.5 * (diag(n) - 1 / n) %*% as.matrix(d)^2 %*% (diag(n) - 1 / n)
  classical <- stats::cmdscale(d, 2)
  best <- strain_at(classical, a)$f
  set.seed(7)
  start <- matrix(rnorm(n * 2, sd = 1000), n)
  r <- engine(numeric(0), pair_i = integer(0), pair_j = integer(0), n_points = n,
              conf = start, criterion = 6L, target_products = a,
              product_weights = matrix(1, n, n), point_weights = rep(1, n),
              max_iter = 2000L, tol = 1e-12)
  expect_equal(r$stress, best, tolerance = 1e-6)
  expect_gte(r$stress, best * (1 - 1e-9))
})
