# Fit indices, against their formulas computed independently.

test_that("the R^2 indices follow their formulas, with and without weights", {
  set.seed(2)
  d <- dist(matrix(rnorm(40), 10)) * runif(45, 0.8, 1.2)
  w <- runif(45, 0.5, 2)
  for (weights in list(NULL, w)) {
    ww <- if (is.null(weights)) rep(1, 45) else w
    nm <- mdscale(d, weights = weights)
    dd <- fitted(nm)
    t <- nm$disparities
    ind <- Tavimor:::fit_indices(nm)
    expect_equal(ind$r2_nonmetric, 1 - sum(ww * (t - dd)^2) / sum(ww * dd^2))
    expect_equal(ind$r2_linear, stats::cov.wt(cbind(dd, t), wt = ww / sum(ww), cor = TRUE)$cor[1, 2]^2)
    if (is.null(weights)) {
      expect_equal(ind$r2_nonmetric, 1 - nm$value^2)
      expect_equal(ind$r2_linear, cor(dd, t)^2)
    }
    met <- mdscale(d, criterion = "sammon", weights = weights)
    ind <- Tavimor:::fit_indices(met)
    expect_identical(ind$r2_nonmetric, NA_real_)
    expect_equal(ind$r2_linear,
                 stats::cov.wt(cbind(fitted(met), d), wt = ww / sum(ww), cor = TRUE)$cor[1, 2]^2)
  }
})

test_that("the indices do not depend on the unit and are NA where nothing varies", {
  d <- eurodist / max(eurodist)
  ref <- Tavimor:::fit_indices(mdscale(d))
  for (s in c(2^-700, 2^700)) expect_equal(Tavimor:::fit_indices(mdscale(d * s)), ref)
  # equal dissimilarities: the targets do not vary
  flat <- suppressWarnings(mdscale(as.dist(matrix(1, 4, 4)), criterion = "metric_stress",
                                   ndim = 1))
  expect_identical(Tavimor:::fit_indices(flat)$r2_linear, NA_real_)
})
