# The core's unit: dissimilarities and weights far from 1 give, bit for bit,
# the results of the rescaled data.

criteria <- c("stress", "sstress", "metric_stress", "metric_sstress", "sammon", "strain")

test_that("very small and very large dissimilarities are fitted as at a unit near 1", {
  # Scaling by a power of two is exact, so a fit of d0 * 2^k (d0's largest in
  # [1, 2)) must be, bit for bit, the fit of d0 scaled by 2^k (strain's value
  # by 4^k). Unhandled, the line search stops after one step at 2^-40, and
  # fourth powers overflow at 2^300.
  d <- dist(quakes[1:100, ])
  d0 <- d / 2^floor(log2(max(d)))
  for (criterion in c("stress", "sstress", "metric_stress", "metric_sstress", "sammon",
                      "strain")) {
    set.seed(1)
    ref <- mdscale(d0, criterion = criterion, replicates = 2)
    for (k in c(-40, 300)) {
      set.seed(1)
      fit <- mdscale(d0 * 2^k, criterion = criterion, replicates = 2)
      info <- paste(criterion, k)
      expect_identical(fit$conf, ref$conf * 2^k, info = info)
      expect_identical(fit$distances, ref$distances * 2^k, info = info)
      expect_identical(fit$disparities, if (!is.null(ref$disparities)) ref$disparities * 2^k,
                       info = info)
      value_unit <- if (criterion == "strain") 4^k else 1
      expect_identical(fit$replicates$value, ref$replicates$value * value_unit, info = info)
      expect_identical(fit$replicates[c("iter", "reason")], ref$replicates[c("iter", "reason")],
                       info = info)
    }
  }
  x <- cmdscale(d0, 2) + 1
  expect_identical(mdscale(d0 * 2^-40, start = x * 2^-40)$conf, mdscale(d0, start = x)$conf * 2^-40)

  # at 2^-600 strain's values underflow to 0 in the user's unit; the best
  # replicate is still the one with the lowest value
  d0 <- dist(scale(swiss)) / 8
  set.seed(2)
  ref <- mdscale(d0, criterion = "strain", start = "random", replicates = 4, max_iter = 3)
  expect_false(ref$best == 1)
  set.seed(2)
  fit <- mdscale(d0 * 2^-600, criterion = "strain", start = "random", replicates = 4, max_iter = 3)
  expect_identical(fit$best, ref$best)
  expect_identical(fit$conf, ref$conf * 2^-600)
})

test_that("very small and very large dissimilarities are evaluated as at a unit near 1", {
  d <- dist(quakes[1:50, ])
  x <- cmdscale(d, 2)
  for (criterion in c("stress", "metric_sstress", "strain")) {
    ref <- mds_criterion(d, x, criterion)
    for (k in c(-300, 300)) {
      r <- mds_criterion(d * 2^k, x * 2^k, criterion)
      strain <- criterion == "strain"
      info <- paste(criterion, k)
      expect_identical(r$value, ref$value * if (strain) 4^k else 1, info = info)
      expect_identical(r$gradient, ref$gradient * if (strain) 2^k else 2^-k, info = info)
      expect_identical(r$disparities, if (!is.null(ref$disparities)) ref$disparities * 2^k,
                       info = info)
    }
  }
})

test_that("weights far from 1 are fitted and evaluated as at a unit near 1", {
  # Equal weights far from 1 (xmax, 1e-320 below the smallest normal double,
  # powers of two) give the unit-weight fit; strain's value and gradient
  # change by the root of the weight. Unhandled, the small ones lost their
  # digits and the large ones overflowed (NaN under metric stress).
  d <- dist(USArrests[1:10, ])
  x <- cmdscale(d, 2)
  for (criterion in criteria) {
    set.seed(1)
    ref <- mdscale(d, criterion = criterion, replicates = 2)
    at_ref <- mds_criterion(d, x, criterion)
    for (w in c(.Machine$double.xmax, 1e-320, 2^-1060, 2^1000)) {
      info <- paste(criterion, w)
      root <- if (criterion == "strain") sqrt(w) else 1
      set.seed(1)
      fit <- mdscale(d, criterion = criterion, weights = rep(w, 45), replicates = 2)
      expect_identical(fit$conf, ref$conf, info = info)
      expect_equal(fit$replicates$value, ref$replicates$value * root, tolerance = 1e-15,
                   info = info)
      expect_identical(fit$replicates[c("iter", "reason")], ref$replicates[c("iter", "reason")],
                       info = info)
      at <- mds_criterion(d, x, criterion, weights = rep(w, 45))
      expect_equal(at$value, at_ref$value * root, tolerance = 1e-15, info = info)
      expect_equal(at$gradient, at_ref$gradient * root, tolerance = 1e-15, info = info)
      expect_identical(summary(fit)$contributions, summary(ref)$contributions, info = info)
    }
  }
  # unequal weights far from 1 are divided by the largest: the fit is that of
  # the weights so divided
  w <- seq(1, 2, length.out = 45) * 1e-300
  fit <- mdscale(d, criterion = "metric_stress", weights = w)
  expect_identical(fit$conf, mdscale(d, criterion = "metric_stress", weights = w / max(w))$conf)
  expect_true(fit$converged)
})
