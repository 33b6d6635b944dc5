test_that("nonmetric criteria reproduce the worked example", {
  for (tie in 1:2) {
    r1 <- worked(1L, tie_mode = tie)
    expect_identical(r1$dhat, c(1, 2.5, 2.5))
    expect_equal(r1$f, sqrt(1 / 28), tolerance = 1e-15)
    expect_equal(r1$grad, matrix(5 / (28 * sqrt(7)) * c(-2, 3, -1), 3), tolerance = 1e-15)
    r2 <- worked(2L, tie_mode = tie)
    expect_identical(r2$dhat, c(1, 2.5, 2.5))
    expect_equal(r2$f, sqrt(101) / 28, tolerance = 1e-15)
    expect_equal(r2$grad, matrix(225 / (196 * sqrt(101)) * c(-2, 3, -1), 3), tolerance = 1e-15)
  }
})

test_that("ties are treated by the primary or the secondary approach", {
  # one tie block of two pairs at distances 5 and 2
  conf <- matrix(c(0, 5, 0, 0, 0, 2), 3)
  call <- function(tie) evalgrad(c(1, 1), pair_i = c(0L, 0L), pair_j = c(1L, 2L),
                                 n_points = 3L, conf = conf, criterion = 1L, tie_mode = tie)
  expect_identical(call(1L)$dhat, c(5, 2))
  expect_identical(call(1L)$f, 0)
  expect_identical(call(0L)$dhat, c(3.5, 3.5))
  expect_identical(call(2L)$dhat, c(3.5, 3.5))
})

test_that("nonmetric values are scale free and gradients sum to zero", {
  pr <- random_problem(n = 9, p = 2, seed = 3)
  for (kind in 1:2) {
    at <- function(x) evalgrad(pr$dissim, pr$weights, pr$pair_i, pr$pair_j, pr$n, x, kind)
    base <- at(pr$conf)
    scaled <- at(pr$conf * 3)
    expect_equal(scaled$f, base$f, tolerance = 1e-14)
    expect_equal(scaled$grad, base$grad / 3, tolerance = 1e-13)
    expect_equal(scaled$dhat, base$dhat * 3, tolerance = 1e-14)
    expect_equal(colSums(base$grad), c(0, 0), tolerance = 1e-14)
    # all points coincident: value 0, zero gradient, disparities all 0
    zero <- at(matrix(1, pr$n, 2))
    expect_identical(zero$f, 0)
    expect_identical(zero$grad, matrix(0, pr$n, 2))
    expect_identical(zero$dhat, numeric(length(pr$dissim)))
  }
})

test_that("a nonmetric run keeps the starting norm and returns its own disparities", {
  pr <- random_problem(n = 12, p = 2, seed = 5)
  norm0 <- sqrt(sum(pr$conf^2))
  for (kind in 1:2) {
    for (k in 1:6) {
      r <- engine(pr$dissim, pr$weights, pr$pair_i, pr$pair_j, pr$n, pr$conf, kind,
                  max_iter = k, tol = 0, step_tol = 0)
      expect_equal(sqrt(sum(r$conf^2)), norm0, tolerance = 1e-14)
    }
    at <- evalgrad(pr$dissim, pr$weights, pr$pair_i, pr$pair_j, pr$n, r$conf, kind)
    expect_identical(r$dhat, at$dhat)
    expect_identical(r$stress, at$f)
  }
  # a metric run is not rescaled
  r <- engine(pr$dissim, pr$weights, pr$pair_i, pr$pair_j, pr$n, pr$conf, 3L, max_iter = 3L)
  expect_false(isTRUE(all.equal(sqrt(sum(r$conf^2)), norm0)))
})

test_that("nonmetric stress of swiss is no worse than MASS::isoMDS from the same start", {
  skip_if_not_installed("MASS")
  d <- dist(datasets::swiss)
  start <- stats::cmdscale(d, 2)
  pr <- dist_pairs(d)
  ours <- engine(pr$dissim, pair_i = pr$pair_i, pair_j = pr$pair_j, n_points = pr$n,
                 conf = start, criterion = 1L, max_iter = 1000L, tol = 1e-8, window = 5L)
  peer <- MASS::isoMDS(d, y = start, maxit = 1000, tol = 1e-8, trace = FALSE)
  expect_lte(ours$stress, peer$stress / 100 * (1 + 1e-6))
})
