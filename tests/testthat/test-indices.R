# Fit indices, against their formulas computed independently.

test_that("the indices follow their formulas, with and without weights", {
  set.seed(2)
  d <- dist(matrix(rnorm(40), 10)) * runif(45, 0.8, 1.2)
  w <- runif(45, 0.5, 2)
  wcor2 <- function(x, y, ww) stats::cov.wt(cbind(x, y), wt = ww / sum(ww), cor = TRUE)$cor[1, 2]^2
  for (weights in list(NULL, w)) {
    ww <- if (is.null(weights)) rep(1, 45) else w
    nm <- mdscale(d, weights = weights)
    dd <- fitted(nm)
    t <- nm$disparities
    ind <- Tavimor:::fit_indices(nm)
    s1 <- sqrt(sum(ww * (t - dd)^2) / sum(ww * dd^2))
    expect_equal(ind$stress1, s1)
    expect_equal(ind$stress2, sqrt(sum(ww * (t - dd)^2) /
                                     sum(ww * (dd - weighted.mean(dd, ww))^2)))
    expect_equal(ind$r2_nonmetric, 1 - s1^2)
    expect_equal(ind$r2_dissim, wcor2(dd, as.vector(d), ww))
    # the linear fit of vegan's stress plot correlates with the disparities
    expect_equal(ind$r2_disparities, wcor2(dd, t, ww))
    expect_equal(ind$stress1, nm$value)
    if (is.null(weights)) expect_equal(ind$r2_dissim, cor(dd, as.vector(d))^2)
    met <- mdscale(d, criterion = "sammon", weights = weights)
    ind <- Tavimor:::fit_indices(met)
    expect_identical(unlist(ind[c("stress1", "stress2", "r2_nonmetric")]),
                     c(stress1 = NA_real_, stress2 = NA_real_, r2_nonmetric = NA_real_))
    expect_equal(ind$r2_dissim, wcor2(fitted(met), as.vector(d), ww))
    expect_identical(ind$r2_disparities, ind$r2_dissim)
  }
})

test_that("the eigenvalue share is cmdscale's GOF for Euclidean data, else relative to the trace", {
  euclid <- dist(quakes[1:250, 1:3])
  cases <- list(list(d = dist(scale(swiss)), ndim = 2), list(d = euclid, ndim = 1),
                list(d = eurodist, ndim = 3))
  for (case in cases) {
    ref <- cmdscale(case$d, case$ndim, eig = TRUE)
    for (criterion in c("stress", "strain")) {
      fit <- mdscale(case$d, ndim = case$ndim, criterion = criterion)
      share <- Tavimor:::fit_indices(fit)$eigen_share
      expect_equal(share, sum(ref$eig[seq_len(case$ndim)]) / sum(ref$eig), tolerance = 1e-8)
      if (min(ref$eig) > -1e-8 * max(ref$eig)) expect_equal(share, ref$GOF[2], tolerance = 1e-8)
    }
  }
  # eurodist is far from Euclidean: more than the whole trace in 3 dimensions
  expect_gt(Tavimor:::fit_indices(mdscale(eurodist, ndim = 3))$eigen_share, 1)
  # the iterative start (n > 200) reads the trace from its operator
  expect_equal(mdscale(euclid, ndim = 1)$classical$trace, sum(as.vector(euclid)^2) / 250)
  # pair lists with missing pairs: the trace of the filled matrix, from the
  # full decomposition (n <= 200) and from the product without the matrix
  set.seed(4)
  for (n in c(40, 300)) {
    m <- as.matrix(dist(matrix(rnorm(3 * n), n)))
    ij <- which(lower.tri(m), arr.ind = TRUE)
    ij <- ij[sort(sample(nrow(ij), 10 * n)), ]
    fit <- mdscale(mds_pairs(ij[, 2], ij[, 1], m[ij]), criterion = "metric_stress")
    p <- Tavimor:::fit_pair_list(fit)
    b <- Tavimor:::double_centre(Tavimor:::squared_matrix(p, Tavimor:::fill_values(p)))
    ev <- eigen(b, symmetric = TRUE, only.values = TRUE)$values
    expect_equal(fit$classical$values, ev[1:2], tolerance = 1e-5)
    expect_equal(fit$classical$trace, sum(ev))
  }
  # no classical start, no share
  set.seed(1)
  expect_identical(Tavimor:::fit_indices(mdscale(eurodist, start = "random"))$eigen_share,
                   NA_real_)
})

test_that("the indices do not depend on the unit and are NA where nothing varies", {
  d <- eurodist / max(eurodist)
  ref <- Tavimor:::fit_indices(mdscale(d))
  for (s in c(2^-700, 2^700)) expect_equal(Tavimor:::fit_indices(mdscale(d * s)), ref)
  # equal dissimilarities: the targets do not vary
  flat <- suppressWarnings(mdscale(as.dist(matrix(1, 4, 4)), criterion = "metric_stress",
                                   ndim = 1))
  expect_identical(Tavimor:::fit_indices(flat)$r2_dissim, NA_real_)
})

test_that("summary() prints the indices that are defined", {
  s <- summary(mdscale(eurodist))
  expect_named(s$indices, c("stress1", "stress2", "r2_nonmetric", "r2_dissim", "eigen_share"))
  out <- capture.output(print(s))
  expect_true(any(grepl("^  stress-2 \\(Kruskal's formula 2\\) +0\\.1", out)))
  out <- capture.output(print(summary(mdscale(eurodist, criterion = "sammon"))))
  expect_false(any(grepl("stress-1", out)))
  expect_true(any(grepl("^  R\\^2 of distances and dissimilarities +0\\.9", out)))
})
