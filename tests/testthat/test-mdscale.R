# mdscale(): fits, starts, replicates, the result.

test_that("a nonmetric eurodist fit is no worse than isoMDS from the same start", {
  skip_if_not_installed("MASS")
  start <- cmdscale(eurodist, 2)
  iso <- MASS::isoMDS(eurodist, start, trace = FALSE)
  fit <- mdscale(eurodist, start = start)
  expect_lte(fit$value, iso$stress / 100)
  expect_true(fit$converged)
  # the default classical start is the same start
  expect_equal(mdscale(eurodist)$value, fit$value, tolerance = 1e-8)
})

test_that("set.seed makes a random start reproducible", {
  d <- dist(scale(swiss))
  set.seed(42)
  a <- mdscale(d, start = "random")
  set.seed(42)
  b <- mdscale(d, start = "random")
  set.seed(43)
  c <- mdscale(d, start = "random")
  expect_identical(a$conf, b$conf)
  expect_identical(a$value, b$value)
  expect_false(identical(a$conf, c$conf))
})

test_that("replicates return the best fit and a table of all", {
  d <- dist(scale(swiss))
  set.seed(1)
  starts <- replicate(3, matrix(rnorm(94), 47), simplify = FALSE)
  single <- lapply(starts, function(s) mdscale(d, start = s, criterion = "sammon"))
  fit <- mdscale(d, start = starts, criterion = "sammon")
  values <- vapply(single, `[[`, 0, "value")
  expect_identical(fit$replicates$value, values)
  expect_identical(fit$replicates$iter, vapply(single, `[[`, 0L, "iter"))
  expect_identical(fit$best, which.min(values))
  expect_identical(fit$conf, single[[which.min(values)]]$conf)
  expect_identical(fit$replicates$start, rep("given", 3))

  set.seed(2)
  mixed <- mdscale(d, replicates = 4)
  expect_identical(mixed$replicates$start, c("classical", rep("random", 3)))
  expect_identical(mixed$value, min(mixed$replicates$value))
  expect_identical(mixed$replicates$converged, mixed$replicates$reason %in% 1:3)
})

test_that("the configuration is centred and on its principal axes", {
  # a start away from the origin and off its axes (the classical start is
  # neither, and the criteria's gradients do not move the centroid)
  angle <- 0.6
  rot <- matrix(c(cos(angle), sin(angle), -sin(angle), cos(angle)), 2)
  start <- cmdscale(eurodist, 2) %*% rot + 800
  for (criterion in c("stress", "metric_stress", "strain")) {
    fit <- mdscale(eurodist, criterion = criterion, start = start)
    x <- fit$conf
    expect_equal(unname(colMeans(x)), c(0, 0), tolerance = 1e-9 * max(abs(x)))
    cp <- crossprod(x)
    expect_lt(abs(cp[1, 2]), 1e-9 * cp[1, 1])
    expect_gte(cp[1, 1], cp[2, 2])
    raw <- mdscale(eurodist, criterion = criterion, start = start, principal_axes = FALSE)
    expect_gt(abs(mean(raw$conf)), 100)
    expect_equal(fit$distances, raw$distances, tolerance = 1e-10)
    expect_identical(fit$value, raw$value)
  }
})

test_that("the result holds what a fit is", {
  fit <- mdscale(eurodist, max_iter = 4)
  expect_s3_class(fit, "mdscale")
  expect_identical(dim(fit$conf), c(21L, 2L))
  expect_identical(fit$criterion, "stress")
  expect_identical(c(fit$iter, fit$reason), c(4L, 0L))
  expect_identical(fit$stop, "iteration limit")
  expect_false(fit$converged)
  # the distances belong to the pairs listed, in their order
  i <- as.integer(fit$pairs$i)
  j <- as.integer(fit$pairs$j)
  expect_equal(fit$distances, unname(sqrt(rowSums((fit$conf[i, ] - fit$conf[j, ])^2))))
  expect_length(fit$disparities, 210)
  expect_identical(fit$call[[1]], as.name("mdscale"))
  expect_null(mdscale(eurodist, criterion = "sammon")$disparities)
})

test_that("secondary ties give tied dissimilarities one disparity", {
  d <- round(eurodist / 200)
  ties <- duplicated(as.numeric(d)) | duplicated(as.numeric(d), fromLast = TRUE)
  expect_true(any(ties))
  spread <- function(fit) max(tapply(fit$disparities, fit$pairs$dissim, function(v) diff(range(v))))
  expect_lt(spread(mdscale(d, ties = "secondary")), 1e-12)
  expect_gt(spread(mdscale(d, ties = "primary")), 1e-3)
})

test_that("trace prints the progress table and one line per replicate", {
  out <- capture.output(mdscale(eurodist, replicates = 2, trace = TRUE))
  header <- grep("Iteration +Criterion +Norm of gradient +Norm of step +Line search", out)
  expect_length(header, 2)
  expect_match(out, "^Replicate 1 of 2 \\(classical start\\): stress", all = FALSE)
  expect_match(out, "^Replicate 2 of 2 \\(random start\\): stress", all = FALSE)
  expect_silent(mdscale(eurodist))
})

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
