# print, summary, fitted, residuals, as.matrix and plot on every criterion.

criteria <- c("stress", "sstress", "metric_stress", "metric_sstress", "sammon", "strain")

test_that("every method runs on every criterion", {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  d <- dist(scale(swiss))
  for (criterion in criteria) {
    fit <- mdscale(d, criterion = criterion, replicates = 2)
    expect_output(print(fit), sprintf("%s = ", criterion))
    s <- summary(fit)
    expect_output(print(s), "Contribution of each point")
    expect_equal(sum(s$contributions$contribution), 100)
    expect_identical(s$contributions$object, rownames(fit$conf))
    expect_equal(fitted(fit), as.numeric(dist(fit$conf)), info = criterion)
    target <- if (criterion %in% c("stress", "sstress")) fit$disparities else as.numeric(d)
    expect_equal(residuals(fit), target - fitted(fit))
    expect_identical(as.matrix(fit), fit$conf)
    for (type in c("configuration", "shepard", "contributions")) {
      expect_invisible(plot(fit, type))
    }
  }
  expect_invisible(plot(mdscale(d, ndim = 1, criterion = "metric_stress")))
})

test_that("every method works on fits with missing, empty and repeated labels", {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  na_lab <- eurodist
  attr(na_lab, "Labels")[c(2, 5)] <- c(NA, "")
  dup <- as.matrix(eurodist)
  rownames(dup)[2] <- colnames(dup)[2] <- rownames(dup)[1]
  ref <- mdscale(eurodist)
  for (d in list(na_lab, dup)) {
    fit <- suppressWarnings(mdscale(d))
    expect_output(print(fit), "stress = 0.058")
    s <- summary(fit)
    expect_identical(s$contributions$contribution, summary(ref)$contributions$contribution)
    expect_output(print(s), "Contribution of each point")
    for (type in c("configuration", "shepard", "contributions")) expect_invisible(plot(fit, type))
    expect_identical(fitted(fit), fitted(ref))
    expect_identical(residuals(fit), residuals(ref))
    expect_identical(suppressWarnings(mds_criterion(d, fit))$value,
                     mds_criterion(eurodist, ref)$value)
  }
})

test_that("the contribution of each point: worked example", {
  # three points on a line at 0, 1, 3 against dissimilarities 1, 2, 3: the
  # pairs (1,3) and (2,3) are each off by one, so points 1 and 2 carry a
  # quarter of the squared residuals each and point 3 a half
  fit <- mdscale(mds_pairs(c(1, 1, 2), c(2, 3, 3), c(1, 2, 3)), ndim = 1,
                 criterion = "metric_stress", start = matrix(c(0, 1, 3), 3), max_iter = 0)
  expect_equal(summary(fit)$contributions$contribution, c(25, 25, 50))
  expect_equal(residuals(fit), c(0, -1, 1))
})

test_that("a perfect fit has no contributions to rank", {
  # points of the plane fitted exactly: the terms are rounding errors
  set.seed(5)
  x <- matrix(rnorm(40), 20)
  for (criterion in c("metric_stress", "stress", "sammon", "strain")) {
    fit <- mdscale(dist(x), criterion = criterion)
    expect_lt(fit$value, 1e-12)
    expect_identical(summary(fit)$contributions$contribution, rep(0, 20), info = criterion)
    expect_identical(tidy(fit)$contribution, rep(0, 20), info = criterion)
  }
  # a near-perfect fit still ranks its objects
  near <- mdscale(dist(cbind(x, rnorm(20, sd = 1e-4))), criterion = "metric_stress")
  expect_gt(near$value, 1e-10)
  expect_equal(sum(summary(near)$contributions$contribution), 100)
})

test_that("print says plainly why a fit did not converge", {
  limit <- mdscale(eurodist, max_iter = 2)
  expect_output(print(limit), "NOT converged: stopped at the iteration limit \\(max_iter = 2\\)")
  small_step <- mdscale(eurodist, step_tol = 10)
  expect_identical(small_step$reason, 4L)
  expect_match(printed(small_step), "NOT converged: .*step became too small or the line search found no lower point")
  expect_output(print(mdscale(eurodist)), "Converged after [0-9]+ iterations \\(slow progress\\)")
  set.seed(3)
  expect_output(print(mdscale(eurodist, replicates = 3)), "Best of 3 replicates \\(replicate [1-3]\\)")
})

test_that("contributions do not depend on the unit of the dissimilarities", {
  d <- eurodist / max(eurodist)
  for (criterion in c("sstress", "metric_sstress", "strain")) {
    ref <- summary(mdscale(d, criterion = criterion))$contributions
    for (s in c(2^-700, 2^700)) {
      expect_identical(summary(mdscale(d * s, criterion = criterion))$contributions, ref,
                       info = paste(criterion, s))
    }
  }
})

test_that("print shows the call and the scale of the value", {
  fit <- mdscale(eurodist)
  expect_output(print(fit), "^Call:\nmdscale\\(d = eurodist\\)\n\nMultidimensional scaling")
  expect_output(print(fit), "stress = 0.058007 \\(5.8007 in percent, as MASS::isoMDS reports stress\\)")
  expect_output(print(mdscale(eurodist, criterion = "strain")),
                "strain = [0-9.e+]+ \\(in squared units of the dissimilarities\\)")
  expect_output(print(mdscale(eurodist, criterion = "metric_sstress")),
                "metric_sstress = [0-9.e-]+ \\(a proportion\\)")
  expect_output(print(summary(fit)), "^Call:")
  fit$call <- NULL
  expect_output(print(fit), "^Multidimensional scaling")
})

test_that("print() wraps its lines at 80 columns, or the console's width when narrower", {
  set.seed(2)
  fits <- list(mdscale(eurodist),
               # a warning kept in the fit, and the verdict of many starts
               suppressWarnings(mdscale(dist(1:5), replicates = 3, start = "random")),
               mdscale(dist(scale(swiss)), ndim = 3, replicates = 4, start = "random",
                       criterion = "sammon", until_found = 2))
  if (requireNamespace("vegan", quietly = TRUE)) {
    # half-change scaling and species scores
    fits <- c(fits, list(mdscale(vegan_data("dune")$dune, distance = "bray")))
  }
  old <- options(width = 80L)
  on.exit(options(old))
  for (width in c(80L, 100L, 60L)) {
    options(width = width)
    for (fit in fits) {
      lines <- capture.output(print(fit))
      # the call as deparse() breaks it, at a narrower console
      if (width < 80L) lines <- lines[-seq_len(match("", lines))]
      if (width == 80L) lines <- c(lines, capture.output(print(summary(fit))))
      expect_identical(lines[nchar(lines) > min(80L, width)], character(), info = width)
    }
  }
  # the warning and the verdict are there, wrapped
  options(width = 80L)
  expect_match(capture.output(print(fits[[2]])), "^Warning: 5 objects", all = FALSE)
  expect_match(capture.output(print(fits[[3]])), "^  starts", all = FALSE)
})

test_that("the scale print states is that of MASS's functions", {
  skip_if_not_installed("MASS")
  d <- dist(scale(swiss))
  fit <- mdscale(d)
  expect_equal(MASS::isoMDS(d, fit$conf, maxit = 0, trace = FALSE)$stress, 100 * fit$value)
  fit <- mdscale(d, criterion = "sammon")
  expect_equal(MASS::sammon(d, fit$conf, niter = 0, trace = FALSE)$stress, fit$value)
})
