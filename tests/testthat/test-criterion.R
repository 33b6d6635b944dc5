# mds_criterion(): the criteria at given configurations.

line3 <- mds_pairs(c(1, 1, 2), c(2, 3, 3), c(1, 2, 3))
x3 <- matrix(c(0, 1, 3), 3)

test_that("worked examples of three points on a line", {
  cases <- list(
    list("metric_stress", sqrt(1 / 7), c(-1, 1, 0) * sqrt(7) / 14, NULL),
    list("metric_sstress", 5 / 7, c(-3, 2, 1) / 7, NULL),
    list("sammon", 5 / 36, c(-1 / 6, 1 / 9, 1 / 18), NULL),
    list("stress", sqrt(1 / 28), 5 / (28 * sqrt(7)) * c(-2, 3, -1), c(1, 2.5, 2.5)),
    list("sstress", sqrt(101) / 28, 225 / (196 * sqrt(101)) * c(-2, 3, -1), c(1, 2.5, 2.5))
  )
  for (case in cases) {
    r <- mds_criterion(line3, x3, case[[1]])
    expect_equal(r$value, case[[2]], tolerance = 1e-14)
    expect_equal(as.vector(r$gradient), case[[3]], tolerance = 1e-14)
    expect_equal(r$disparities, case[[4]], tolerance = 1e-14)
  }
})

test_that("strain: worked example of two points", {
  # target -1/2 J D2 J for a dissimilarity of 2 is (1, -1; -1, 1); at (0, 4)
  # the centred products are (4, -4; -4, 4): strain 6, gradient (-4, 4)
  r <- mds_criterion(mds_pairs(1, 2, 2), matrix(c(0, 4), 2), "strain")
  expect_equal(r$value, 6, tolerance = 1e-14)
  expect_equal(as.vector(r$gradient), c(-4, 4), tolerance = 1e-14)
})

test_that("strain with unit weights is what classical scaling leaves over", {
  d <- dist(scale(swiss))
  n <- attr(d, "Size")
  b <- -0.5 * (diag(n) - 1 / n) %*% as.matrix(d)^2 %*% (diag(n) - 1 / n)
  lambda <- eigen(b, symmetric = TRUE)$values
  r <- mds_criterion(d, cmdscale(d, 2), "strain")
  expect_equal(r$value, sqrt(sum(lambda[-(1:2)]^2)), tolerance = 1e-10)
  expect_lt(max(abs(r$gradient)), 1e-8 * r$value)
  fit <- mdscale(d, criterion = "strain")
  expect_identical(fit$iter, 0L)
  expect_true(fit$converged)
})

test_that("weighted strain vanishes at an exact Euclidean configuration", {
  # the target products are double centred with the same point weights the
  # criterion centres the configuration with, so they are met exactly
  set.seed(9)
  x <- matrix(rnorm(30), 10)
  w <- runif(45, 0.2, 3)
  r <- mds_criterion(dist(x), x, "strain", weights = w)
  expect_lt(r$value, 1e-10 * sum(x^2))
  expect_gt(mds_criterion(dist(x), x * 1.1, "strain", weights = w)$value, 1)
})

test_that("the value at the returned configuration is the returned value", {
  d <- dist(scale(swiss))
  w <- as.numeric(dist(seq_len(47))) %% 4 + 1
  for (criterion in c("stress", "sstress", "metric_stress", "metric_sstress", "sammon", "strain")) {
    for (weights in list(NULL, w)) {
      fit <- mdscale(d, criterion = criterion, weights = weights, replicates = 2)
      r <- mds_criterion(d, fit, criterion, weights = weights)
      expect_equal(r$value, fit$value, tolerance = 1e-10, info = criterion)
      if (criterion %in% c("stress", "sstress")) {
        expect_equal(r$disparities, fit$disparities, tolerance = 1e-8, info = criterion)
      }
      # the fit's criterion, ties and weights by default
      expect_identical(mds_criterion(d, fit)$value, r$value, info = criterion)
    }
  }
  # rounded dissimilarities have ties
  tied <- round(d)
  fit <- mdscale(tied, ties = "secondary", weights = w)
  expect_identical(mds_criterion(tied, fit)$value,
                   mds_criterion(tied, fit$conf, ties = "secondary", weights = w)$value)
  expect_false(identical(mds_criterion(tied, fit, ties = "primary")$value,
                         mds_criterion(tied, fit)$value))
  expect_false(identical(mds_criterion(tied, fit, weights = rep(1, 1081))$value,
                         mds_criterion(tied, fit)$value))
})

test_that("every criterion ignores translation, rotation and reflection", {
  x <- cmdscale(eurodist, 2)
  angle <- 0.7
  rot <- matrix(c(cos(angle), sin(angle), -sin(angle), cos(angle)), 2) %*% diag(c(1, -1))
  moved <- x %*% rot + rep(c(300, -1200), each = 21)
  for (criterion in c("stress", "sstress", "metric_stress", "metric_sstress", "sammon", "strain")) {
    expect_equal(mds_criterion(eurodist, moved, criterion)$value,
                 mds_criterion(eurodist, x, criterion)$value, tolerance = 1e-10, info = criterion)
  }
})

test_that("configuration rows are matched to the objects by name", {
  x <- cmdscale(eurodist, 2)
  shuffled <- x[21:1, ]
  a <- mds_criterion(eurodist, x, "metric_stress")
  b <- mds_criterion(eurodist, shuffled, "metric_stress")
  expect_identical(a$value, b$value)
  expect_identical(rownames(b$gradient), labels(eurodist))
  bad <- x
  rownames(bad)[1] <- "Atlantis"
  expect_error(mds_criterion(eurodist, bad), "row names of 'conf' do not match")
})

test_that("the criterion at a configuration with every distance zero comes with a warning", {
  x <- cmdscale(eurodist, 2)
  for (criterion in c("stress", "metric_stress")) {
    expect_warning(mds_criterion(eurodist, matrix(0, 21, 2), criterion),
                   "every distance of 'conf' is zero \\(all points at one position\\), where the criterion is not defined")
  }
  expect_silent(mds_criterion(eurodist, x))
})

test_that("the criterion is computed free of the configuration's scale where it is scale-free", {
  # before, stress was NaN at x * 1e200 (squares overflowed) and 0 with "every
  # distance of 'conf' is zero" at x * 1e-200 (squares underflowed)
  set.seed(42)
  x <- matrix(rnorm(30), 15)
  d <- dist(x)
  y <- x + rnorm(30, sd = 0.3)
  for (criterion in c("stress", "sstress")) {
    ref <- mds_criterion(d, y, criterion)
    for (s in c(1e200, 1e-200, 2^-1000, 2^1000)) {
      r <- expect_silent(mds_criterion(d, y * s, criterion))
      info <- paste(criterion, s)
      expect_equal(r$value, ref$value, tolerance = 1e-14, info = info)
      expect_equal(r$gradient * s, ref$gradient, tolerance = 1e-12, info = info)
      expect_equal(r$disparities / s, ref$disparities, tolerance = 1e-14, info = info)
    }
  }
  # the metric criteria compare the configuration with the dissimilarities:
  # where their scales are too far apart for double precision, the warning
  # says so (before: Inf without a warning, or the false "every distance of
  # 'conf' is zero")
  cases <- list(
    list(x * 1e200, "metric_stress", "^the criterion or its gradient is not finite at 'conf' \\(the criterion is Inf\\): the coordinates of 'conf' spread [0-9.e+]+ times the largest dissimilarity; give 'conf' on the scale of the dissimilarities$"),
    list(x * 1e-200, "metric_stress", "^the distances of 'conf' are too small beside the dissimilarities for double precision, so their squares are zero and the criterion is evaluated as at one position: the coordinates of 'conf' spread [0-9.e-]+ times the largest"),
    list(x * 1e-200, "sammon", "distances of 'conf' are too small beside the dissimilarities"))
  for (case in cases) {
    expect_warning(mds_criterion(d, case[[1]], case[[2]]), case[[3]], info = case[[2]])
  }
})
