# Warnings for fits whose low criterion does not mean a map.

# The messages of the degenerate-solution warnings raised by expr, and its value.
degenerate_warnings <- function(expr) {
  messages <- character(0)
  value <- withCallingHandlers(expr, mdscale_degenerate = function(w) {
    expect_identical(class(w), c("mdscale_degenerate", "warning", "condition"))
    messages <<- c(messages, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, messages = messages)
}

# Objects of two groups compared only across the groups (8 x 5 pairs).
across_groups <- function(rows, cols, seed) {
  set.seed(seed)
  g <- expand.grid(row = seq_len(rows), col = rows + seq_len(cols))
  mds_pairs(g$row, g$col, runif(nrow(g), 1, 10))
}

test_that("a nonmetric fit of objects compared only across two groups warns twice", {
  # it ends at stress 9.6e-05 with all 40 distances within 0.3% of each other
  r <- degenerate_warnings(mdscale(across_groups(8, 5, seed = 3)))
  fit <- r$value
  expect_lt(fit$value, 1e-4)
  expect_true(fit$converged)
  expect_length(r$messages, 2)
  expect_match(r$messages[1], paste0("^the stress is 9.6e-05 but the monotone regression has merged ",
                                     "the dissimilarities into 5 distinct disparities \\(34 distinct ",
                                     "dissimilarities; values within 1% of their range count as ",
                                     "one\\).*use a metric criterion"))
  expect_match(r$messages[2], "^all 40 distances of the fit are within 0.29% of each other.*use a metric criterion")
  expect_identical(fit$degenerate, r$messages)
  out <- capture.output(print(fit))
  expect_match(paste(out, collapse = " "), "Warning: the stress is 9.6e-05 but the monotone", fixed = TRUE)
  expect_match(paste(out, collapse = " "), "Warning: all 40 distances", fixed = TRUE)
  expect_output(print(summary(fit)), "Warning: all 40 distances")
  # the metric fit of the same pairs is not degenerate
  expect_length(degenerate_warnings(mdscale(across_groups(8, 5, seed = 3),
                                            criterion = "metric_stress"))$messages, 0)
})

test_that("few distinct disparities warn even when the distances spread", {
  r <- degenerate_warnings(mdscale(across_groups(12, 8, seed = 1)))
  expect_length(r$messages, 1)
  expect_match(r$messages, "merged the dissimilarities into 2 distinct disparities \\(63 distinct")
})

# Two or three groups of ten objects: dissimilarities 0.1-0.5 within a
# group, 1 between groups. A nonmetric fit collapses each group to a point.
tight_groups <- function(groups) {
  set.seed(1)
  g <- rep(seq_len(groups), each = 10)
  m <- matrix(1, length(g), length(g))
  same <- outer(g, g, "==")
  m[same] <- runif(sum(same), 0.1, 0.5)
  as.dist(m)
}

test_that("points collapsed into a few clusters warn though their disparities differ by rounding", {
  # exactly, the disparities take 100-300 values: within a cluster they
  # differ by about 1e-4, and under S-stress those between clusters spread
  # over 3% of the range
  for (criterion in c("stress", "sstress")) {
    for (groups in 2:3) {
      r <- degenerate_warnings(mdscale(tight_groups(groups), criterion = criterion))
      info <- paste(criterion, groups)
      expect_lt(r$value$value, 1e-3)
      expect_gt(length(unique(r$value$disparities)), 100)
      expect_length(r$messages, 1)
      expect_match(r$messages, sprintf(
        "^the %s is .* merged the dissimilarities into [2-9] distinct disparities \\([0-9]+ distinct", criterion),
        info = info)
    }
  }
  # near-perfect and perfect fits of points in the plane do not warn
  set.seed(3)
  x <- matrix(rnorm(80), 40)
  for (d in list(dist(x), dist(cbind(x, rnorm(40, sd = 0.01))))) {
    for (criterion in c("stress", "sstress")) {
      r <- degenerate_warnings(mdscale(d, criterion = criterion))
      expect_lt(r$value$value, 1e-3)
      expect_length(r$messages, 0)
    }
  }
})

test_that("too few objects for the dimensions warn under the nonmetric criteria only", {
  set.seed(2)
  d <- dist(matrix(rnorm(10), 5))
  for (criterion in c("stress", "sstress")) {
    r <- degenerate_warnings(mdscale(d, criterion = criterion))
    expect_match(r$messages[1], paste0("^5 objects are too few for a nonmetric fit in 2 dimensions ",
                                       "\\(it needs more than 2 \\* ndim \\+ 1 = 5\\).*use fewer ",
                                       "dimensions or a metric criterion"), info = criterion)
  }
  expect_length(degenerate_warnings(mdscale(d, ndim = 1))$messages, 0)
  expect_length(degenerate_warnings(mdscale(d, criterion = "metric_stress"))$messages, 0)
})

test_that("the rules for few disparities and equal distances", {
  rule <- function(..., criterion = "stress", n = 50L, ndim = 2L, value = 1e-4) {
    Tavimor:::degenerate_sentences(criterion, n, ndim, value, ...)
  }
  spread <- seq(1, 2, length.out = 100)
  cases <- list(
    # distinct disparities against max(3, min(k / 4, 2 sqrt(k))), k = 100: 20
    list(rule(spread, rep(1:19, length.out = 100), spread), "19 distinct disparities"),
    list(rule(spread, rep(1:20, length.out = 100), spread), NA),
    list(rule(spread, rep(1:19, length.out = 100), spread, value = 1e-3), NA),
    # values within 1% of the range count as one: two clusters of 50
    list(rule(spread, c(1e-4 * 1:50, 1 + 1e-4 * 1:50), spread), "2 distinct disparities \\(100 distinct"),
    # k = 8: at least 3
    list(rule(spread[1:8], rep(1:2, 4), spread[1:8]), "2 distinct disparities"),
    list(rule(spread[1:8], rep(1:3, length.out = 8), spread[1:8]), NA),
    # distances within 1% of the largest
    list(rule(c(1, 1.0099), NULL, c(1, 2), criterion = "sammon"), "within 0.98% of each other"),
    list(rule(c(1, 1.011), NULL, c(1, 2), criterion = "sammon"), NA),
    list(rule(c(0, 0), NULL, c(1, 2), criterion = "sammon"), "every distance of the fit is zero"),
    # a metric fit of equal dissimilarities is right to have equal distances
    list(rule(c(1, 1), NULL, c(3, 3), criterion = "sammon"), NA),
    list(rule(c(1, 1), c(3, 3), c(3, 3), value = 0.1), "within 0% of each other"),
    # one distance cannot spread
    list(rule(1, NULL, 2, criterion = "sammon"), NA)
  )
  for (k in seq_along(cases)) {
    got <- cases[[k]][[1]]
    want <- cases[[k]][[2]]
    if (is.na(want)) expect_identical(got, character(0), info = k) else expect_match(got, want, all = FALSE, info = k)
  }
})

# Two groups of ten objects, each pair within a group observed, no pair
# between the groups.
two_groups <- function() {
  set.seed(1)
  x <- matrix(rnorm(40), 20)
  g <- subset(expand.grid(i = 1:20, j = 1:20), i < j & ((i <= 10) == (j <= 10)))
  mds_pairs(g$i, g$j, sqrt(rowSums((x[g$i, ] - x[g$j, ])^2)))
}

test_that("pairs in separate groups warn under every criterion that takes a pair list", {
  for (criterion in c("metric_stress", "stress")) {
    r <- degenerate_warnings(mdscale(two_groups(), criterion = criterion))
    expect_match(r$messages[1], paste0("^the pairs connect the objects into 2 separate groups ",
                                       "\\(of 10, 10 objects\\), whose positions relative to each ",
                                       "other are arbitrary.*fit each group alone, or add pairs"),
                 info = criterion)
    expect_identical(r$value$degenerate, r$messages)
    expect_output(print(r$value), "Warning: the pairs connect the objects into 2 separate")
  }
  # a zero weight removes the only pair between two groups; a missing
  # dissimilarity in a matrix does so too
  p <- two_groups()
  linked <- mds_pairs(c(p$i, 1L), c(p$j, 11L), c(p$dissim, 2))
  expect_length(degenerate_warnings(mdscale(linked, criterion = "metric_stress"))$messages, 0)
  cut <- mds_pairs(c(p$i, 1L), c(p$j, 11L), c(p$dissim, 2), weight = c(rep(1, 90), 0))
  expect_match(degenerate_warnings(mdscale(cut, criterion = "metric_stress"))$messages[1],
               "into 2 separate groups")
  m <- matrix(1, 6, 6)
  diag(m) <- 0
  m[1:3, 4:6] <- m[4:6, 1:3] <- NA
  m[1, 2] <- m[2, 1] <- 2
  expect_match(degenerate_warnings(mdscale(m, criterion = "metric_stress", ndim = 1))$messages[1],
               "into 2 separate groups \\(of 3, 3 objects\\)")
  # a dist object with zero weights: connected when a few pairs go, in groups
  # when the weights cut every pair between them
  d <- dist(matrix(c(1:6, 2, 6, 1, 5, 3, 4), 6))
  w <- rep(1, 15)
  w[c(1, 7)] <- 0
  expect_length(degenerate_warnings(mdscale(d, weights = w, criterion = "metric_stress"))$messages, 0)
  # strain keeps zero-weight pairs, so its pairs stay a full triangle
  expect_length(degenerate_warnings(mdscale(d, weights = w, criterion = "strain"))$messages, 0)
  w <- as.numeric(as.dist(outer(1:6, 1:6, function(a, b) (a <= 3) == (b <= 3))))
  expect_match(degenerate_warnings(mdscale(d, weights = w, criterion = "metric_stress",
                                           ndim = 1))$messages[1],
               "into 2 separate groups \\(of 3, 3 objects\\)")
})

test_that("the groups are found along a long chain and among many small groups", {
  # a chain numbered against the order of its links takes many rounds
  n <- 2000L
  o <- sample.int(n)
  expect_identical(Tavimor:::pair_groups(o[-n], o[-1], n), rep(1L, n))
  # 500 groups of four: 1-2-3-4, 5-6-7-8, ...
  i <- rep(seq(1, n, 4), each = 3) + rep(0:2, n / 4)
  g <- Tavimor:::pair_groups(i + 1L, i, n)
  expect_identical(g, rep(seq.int(1L, n, 4L), each = 4L))
})

test_that("an object with fewer pairs than dimensions warns, naming it", {
  set.seed(4)
  x <- matrix(rnorm(16), 8)
  g <- subset(expand.grid(i = 1:8, j = 1:8), i < j & j < 8)
  g <- rbind(g, data.frame(i = 1, j = 8))
  d <- mds_pairs(g$i, g$j, sqrt(rowSums((x[g$i, ] - x[g$j, ])^2)))
  r <- degenerate_warnings(mdscale(d, criterion = "metric_stress"))
  expect_identical(r$messages, paste0("object 8 has fewer than ndim = 2 pairs, so its position is ",
                                      "not determined by the dissimilarities; add pairs for it ",
                                      "or use fewer dimensions"))
  expect_length(degenerate_warnings(mdscale(d, criterion = "metric_stress", ndim = 1))$messages, 0)
  # a full dist object is not checked, and gives no such warning
  expect_length(degenerate_warnings(mdscale(dist(x), criterion = "metric_stress"))$messages, 0)
})

test_that("two or three objects under a nonmetric criterion warn only that they are too few", {
  cases <- list(list(d = dist(c(0, 1)), ndim = 1),
                list(d = dist(c(0, 1, 3)), ndim = 1),
                list(d = as.dist(matrix(c(0, 1, 1, 1, 0, 1, 1, 1, 0), 3)), ndim = 2))
  for (k in cases) {
    for (criterion in c("stress", "sstress")) {
      r <- degenerate_warnings(mdscale(k$d, ndim = k$ndim, criterion = criterion))
      expect_length(r$messages, 1)
      expect_match(r$messages, "objects are too few for a nonmetric fit", info = criterion)
    }
  }
})

test_that("dissimilarities of one value warn where they say nothing about the objects", {
  # before, stress 0, "Converged after 0 iterations" and no warning
  ones <- as.dist(matrix(1, 10, 10))
  ring <- mds_pairs(1:10, c(2:10, 1), rep(1, 10))
  nonmetric <- "a nonmetric criterion fits only their order, which here says nothing"
  cases <- list(
    list(quote(mdscale(ones)), paste0("^all 45 dissimilarities are equal \\(to 1\\): ", nonmetric,
                                      ".*check how the dissimilarities were computed$")),
    list(quote(mdscale(ones, criterion = "sstress", start = "random")), nonmetric),
    list(quote(mdscale(ones, ties = "secondary")), nonmetric),
    list(quote(mdscale(ones, criterion = "metric_stress")),
         "^all 45 dissimilarities are equal \\(to 1\\): the objects are all equally far apart, so any rearrangement"),
    list(quote(mdscale(ones * 3, criterion = "sammon")), "are equal \\(to 3\\): the objects are all equally far"),
    list(quote(mdscale(ring)), paste0(nonmetric, ".*use a metric criterion")),
    # the edges of a graph: a metric fit places the objects by which pairs are present
    list(quote(mdscale(ring, criterion = "metric_stress")), NA),
    list(quote(mds_criterion(ones, cmdscale(dist(1:10), 2))), nonmetric))
  for (case in cases) {
    set.seed(1)
    r <- degenerate_warnings(eval(case[[1]]))
    info <- deparse(case[[1]])
    if (is.na(case[[2]])) {
      expect_length(r$messages, 0)
    } else {
      expect_match(r$messages, case[[2]], all = FALSE, info = info)
      expect_length(grep("dissimilarities are equal", r$messages), 1)
      if (inherits(r$value, "mdscale")) expect_identical(r$value$degenerate, r$messages, info = info)
    }
  }
})

test_that("a fit without spread along a principal axis warns that it has fewer dimensions", {
  # points on a line fitted in two dimensions: the classical start and the
  # fit are flat in the second (before, no warning)
  r <- degenerate_warnings(mdscale(dist(1:10), criterion = "metric_stress"))
  expect_identical(r$messages, sprintf(paste0(
    "the configuration has no spread along 1 of its 2 principal axes (at most %.2g of the ",
    "spread along the first): it is 1-dimensional; use ndim = 1, or restart from another ",
    "configuration"), sd(r$value$conf[, 2]) / sd(r$value$conf[, 1])))
  # points in a plane fitted in three dimensions, without principal axes
  set.seed(2)
  plane <- dist(cbind(matrix(rnorm(40), 20), 0))
  r <- degenerate_warnings(mdscale(plane, ndim = 3, criterion = "metric_stress",
                                   principal_axes = FALSE))
  expect_match(r$messages, "no spread along 1 of its 3 principal axes .* it is 2-dimensional; use ndim = 2")
  # a small but visible spread is not flagged
  r <- degenerate_warnings(mdscale(dist(cbind(1:10, rep(c(0, 0.01), 5))),
                                   criterion = "metric_stress"))
  expect_length(r$messages, 0)
})

test_that("a constant fitted transformation warns, and many starts pass it over", {
  truth <- matrix(c(0, 1, 3, 2, 0.5, 4, 2.5, 1.5, 3.5, 0.2,
                    0, 0.5, 1, 3, 2, 0.3, 2.2, 4, 3.1, 1.7), 10)
  d <- 2 + 3 * dist(truth)
  # a start whose distances fall as the dissimilarities rise: the slope is 0
  # there and stays 0, the points spreading into an even cloud
  falling <- cmdscale(max(d) + 1 - d, 2)
  for (case in list(list(criterion = "interval", what = "slope 0"),
                    list(criterion = "spline", what = "every spline coefficient 0"))) {
    r <- degenerate_warnings(mdscale(d, criterion = case$criterion, start = falling))
    flat <- r$value
    expect_equal(diff(range(flat$disparities)), 0, info = case$criterion)
    expect_true(flat$converged, info = case$criterion)
    expect_length(r$messages, 1)
    expect_match(r$messages, paste0("^the fitted transformation is constant \\(", case$what,
                                    "\\): every disparity is the mean distance.*similarity = TRUE.*",
                                    "start = \"classical\""), info = case$criterion)
    expect_output(print(summary(flat)), "Warning: the fitted transformation is constant")
    # beside a start of rising distances (half of its points in reverse
    # order), left where it is (no iteration) at a higher value, the
    # constant run is not the best
    rising <- truth[c(1:5, 10:6), ]
    both <- degenerate_warnings(mdscale(d, criterion = case$criterion, max_iter = 0,
                                        start = list(flat$conf, rising)))
    fit <- both$value
    expect_gt(fit$value, flat$value)
    expect_identical(fit$best, 2L, info = case$criterion)
    expect_identical(fit$replicates$constant, c(TRUE, FALSE))
    expect_length(both$messages, 0)
    expect_output(print(fit), "1 of 2 starts ended at a constant transformation, no map")
    # when every run is constant, the lowest is the fit, with the warning
    all_flat <- degenerate_warnings(mdscale(d, criterion = case$criterion, max_iter = 0,
                                            start = list(flat$conf * 1.01 + 0.01 * truth, flat$conf)))
    expect_identical(all_flat$value$best, 2L)
    expect_match(all_flat$messages, "transformation is constant")
  }
  # a proper fit is not flagged
  expect_length(degenerate_warnings(mdscale(d, criterion = "interval"))$messages, 0)
})
