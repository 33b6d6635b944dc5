# The interval and spline criteria: their fits, their transformation, and the
# I-spline basis it is made of.

native <- asNamespace("Tavimor")

# Ten points in the plane and their distances.
truth <- matrix(c(0, 1, 3, 2, 0.5, 4, 2.5, 1.5, 3.5, 0.2,
                  0, 0.5, 1, 3, 2, 0.3, 2.2, 4, 3.1, 1.7), 10)
true_d <- dist(truth)

test_that("the I-spline basis is the tail sums of the B-splines of its degree", {
  skip_if_not_installed("splines")
  x <- c(0.5, 0.7, 1.3, 2, 2.2, 3.9, 4, 6)
  for (case in list(list(degree = 1L, k = 0L), list(degree = 2L, k = 2L),
                    list(degree = 3L, k = 4L))) {
    kn <- native$spline_knots(x, case$k)
    expect_length(kn$interior, case$k)
    all <- c(rep(0.5, case$degree + 1L), kn$interior, rep(6, case$degree + 1L))
    B <- splines::splineDesign(all, x, ord = case$degree + 1L)
    tails <- t(apply(B, 1, function(r) rev(cumsum(rev(r)))))[, -1L, drop = FALSE]
    I <- native$ispline_basis(x, kn, case$degree)
    expect_equal(I, tails, tolerance = 1e-12, info = case$degree)
    # each column rises from 0 to 1, and stays there outside the range
    expect_true(all(diff(native$ispline_basis(sort(c(x, 0, 9)), kn, case$degree)) >= -1e-15))
    expect_equal(I[c(1L, length(x)), , drop = FALSE], rbind(rep(0, ncol(I)), rep(1, ncol(I))))
  }
  # knots at the quantiles of the distinct values, position p (u + 1) of u;
  # heavy ties do not move them, and knots on the boundary are dropped
  expect_equal(native$spline_knots(c(9:1, 1, 1), 2)$interior, c(10 / 3, 20 / 3))
  expect_identical(native$spline_knots(rep(c(1, 2, 3), c(50, 1, 50)), 3)$interior, 2)
  expect_identical(native$spline_knots(c(1, 2, 1, 2), 2)$interior, numeric(0))
})

test_that("interval and spline fits of each input form are consistent", {
  d <- round(true_d * (1 + 0.2 * sin(seq_along(true_d))), 1)
  m <- as.matrix(d)
  k <- which(lower.tri(m), arr.ind = TRUE)
  keep <- seq_len(nrow(k)) %% 7 != 0
  pairs <- mds_pairs(k[keep, 1], k[keep, 2], m[k[keep, , drop = FALSE]])
  w <- as.dist(1 + (row(m) + col(m)) %% 3)
  forms <- list(dist = list(d = d), matrix = list(d = m), weights = list(d = d, weights = w),
                missing = list(d = pairs))
  for (criterion in c("interval", "spline")) {
    for (form in names(forms)) {
      info <- paste(criterion, form)
      args <- c(forms[[form]], list(criterion = criterion))
      fit <- do.call(mdscale, args)
      tr <- fit$transformation
      expect_identical(tr$criterion, criterion, info = info)
      expect_true(fit$converged, info = info)
      # the value is the criterion at the fit, and stress formula 1 of its disparities
      crit <- do.call(mds_criterion, c(args["d"], list(conf = fit)))
      expect_equal(crit$value, fit$value, tolerance = 1e-10, info = info)
      expect_equal(crit$disparities, fit$disparities, tolerance = 1e-10, info = info)
      expect_equal(summary(fit)$indices$stress1, fit$value, tolerance = 1e-10, info = info)
      # the disparities are the kept transformation at the dissimilarities,
      # which rises with them
      expect_equal(native$transform_values(tr, fit$pairs$dissim), fit$disparities,
                   tolerance = 1e-10, info = info)
      expect_true(all(tr$coefficients >= 0), info = info)
      # and the transformation is the one fitted to the fit's distances:
      # least squares over it moves no disparity nearer the distances
      basis <- if (criterion == "interval") cbind(1, fit$pairs$dissim) else
        cbind(1, native$ispline_basis(fit$pairs$dissim, tr$knots, tr$degree))
      free <- lm.wfit(basis, fit$distances, fit$pairs$weight)
      if (all(free$coefficients[-1L] >= 0, na.rm = TRUE)) {
        expect_equal(fit$disparities, unname(free$fitted.values), tolerance = 1e-8, info = info)
      }
    }
  }
})

test_that("an exact affine function of distances is fitted with stress 0 and recovered", {
  d <- 2 + 3 * true_d
  fit <- mdscale(d, criterion = "interval", tol = 1e-10)
  expect_lt(fit$value, 1e-5)
  # disparities proportional to delta - 2
  expect_equal(fit$transformation$intercept / fit$transformation$coefficients, -2,
               tolerance = 1e-6)
  aligned <- native$procrustes_fit(fit$conf, truth, TRUE)$x
  expect_lt(max(abs(aligned - truth)), 1e-4)
  # a decreasing function is not a fit: the slope stays at 0
  flat <- mds_criterion(max(d) + 1 - d, truth, "interval")
  expect_equal(diff(range(flat$disparities)), 0)
})

test_that("the spline of degree 1 without interior knots is the interval fit", {
  d <- round(dist(scale(USArrests)), 1)
  line <- mdscale(d, criterion = "interval")
  spline <- mdscale(d, criterion = "spline", spline_degree = 1, spline_knots = 0)
  expect_equal(spline$value, line$value, tolerance = 1e-10)
  expect_equal(spline$conf, line$conf, tolerance = 1e-7)
  expect_equal(spline$disparities, line$disparities, tolerance = 1e-7)
})

test_that("a fit in another unit is the same fit scaled", {
  d <- round(true_d * (1 + 0.2 * cos(seq_along(true_d))), 1)
  for (criterion in c("interval", "spline")) {
    fit <- mdscale(d, criterion = criterion)
    small <- mdscale(d * 2^-40, criterion = criterion)
    expect_equal(small$value, fit$value, tolerance = 1e-12, info = criterion)
    expect_equal(small$conf * 2^40, fit$conf, tolerance = 1e-10, info = criterion)
    expect_equal(native$transform_values(small$transformation, fit$pairs$dissim * 2^-40) * 2^40,
                 fit$disparities, tolerance = 1e-10, info = criterion)
  }
})

test_that("the transformation routine takes the two criteria only", {
  core <- native$core_inputs(native$as_pair_list(true_d), "metric_stress", "primary")
  err <- tryCatch(native$transformation_once(core, truth), error = identity)
  expect_s3_class(err, "std::invalid_argument")
  expect_match(conditionMessage(err), "criterion = 3 has no fitted transformation")
})

test_that("the spline settings are checked and reach the fit", {
  expect_error(mdscale_control(spline_degree = 0), "'spline_degree' must be a single whole")
  expect_error(mdscale_control(spline_knots = -1), "'spline_knots' must be a single whole")
  expect_error(mdscale_control(spline_knots = 1.5), "'spline_knots'")
  fit <- mdscale(true_d, criterion = "spline", spline_degree = 3, spline_knots = 1)
  expect_identical(fit$transformation$degree, 3L)
  expect_length(fit$transformation$knots$interior, 1L)
  expect_length(fit$transformation$coefficients, 4L)
  out <- capture.output(print(fit))
  expect_true(any(grepl("monotone spline of degree 3, 1 interior knot", out)))
  expect_true(any(grepl("Transformation: disparity = .* \\* dissimilarity",
                        capture.output(print(mdscale(true_d, criterion = "interval"))))))
})

test_that("predict() places a new object through the fitted transformation", {
  d <- round(dist(scale(USArrests)), 1)
  m <- as.matrix(d)
  for (criterion in c("interval", "spline")) {
    fit <- mdscale(as.dist(m[-1, -1]), criterion = criterion)
    new <- m[1, -1, drop = FALSE]
    y <- predict(fit, new)
    # the value is metric stress of the placed distances against the
    # transformed dissimilarities, relative to the fit's normalisation
    target <- native$transform_values(fit$transformation, new[1, ])
    dist_new <- sqrt(colSums((t(fit$conf) - y[1, ])^2))
    expected <- sqrt(mean((target - dist_new)^2) / mean(fit$distances^2))
    expect_equal(unname(attr(y, "value")), expected, tolerance = 1e-6, info = criterion)
    # and no point nearby does better
    around <- sapply(seq(0, 2 * pi, length.out = 9)[-9], function(a) {
      z <- y[1, ] + 1e-3 * c(cos(a), sin(a))
      sum((target - sqrt(colSums((t(fit$conf) - z)^2)))^2)
    })
    expect_true(all(around >= sum((target - dist_new)^2)), info = criterion)
  }
})

test_that("the Shepard diagram draws the fitted line or curve", {
  d <- round(true_d * (1 + 0.2 * sin(seq_along(true_d))), 1)
  # fits whose line or curve reaches below the smallest distance, and below 0
  cases <- list(list(criterion = "interval", d = sqrt(true_d) + 2),
                list(criterion = "spline", d = d))
  for (case in cases) {
    criterion <- case$criterion
    fit <- mdscale(case$d, criterion = criterion)
    rec <- record_plot(plot(fit, "shepard"))
    lines <- Filter(function(a) identical(a$type, "l"), drawn(rec, "C_plotXY"))
    expect_length(lines, 1L)
    xy <- lines[[1]]$xy
    expect_equal(range(xy$x), range(fit$pairs$dissim))
    expect_equal(xy$y, native$transform_values(fit$transformation, xy$x))
    expect_lt(min(xy$y), 0)
    expect_lte(rec$usr[3], min(xy$y))
    expect_gte(rec$usr[4], max(xy$y, fit$distances))
    legend <- unlist(lapply(drawn(rec, "C_text"), function(a) as.character(a$labels)))
    expect_true(any(grepl(if (criterion == "interval") "fitted line" else "fitted spline",
                          legend)), info = criterion)
  }
})

test_that("the fits take the same bits on one thread and on two", {
  set.seed(4)
  x <- matrix(runif(740), 370)
  d <- round(dist(x) * 10)
  for (criterion in c("interval", "spline")) {
    one <- mdscale(d, criterion = criterion, threads = 1, max_iter = 30)
    two <- mdscale(d, criterion = criterion, threads = 2, max_iter = 30)
    expect_identical(two$conf, one$conf, info = criterion)
    expect_identical(two$disparities, one$disparities, info = criterion)
    expect_identical(two$transformation, one$transformation, info = criterion)
  }
})

test_that("the refits of permutation tests, dimensions and stability take the new criteria", {
  d <- round(dist(scale(USArrests)), 1)
  set.seed(2)
  for (criterion in c("interval", "spline")) {
    fit <- mdscale(d, criterion = criterion)
    pt <- mds_permtest(fit, times = 4)
    expect_true(all(pt$null > fit$value), info = criterion)
    expect_output(print(pt), sprintf("^Permutation test of %s fit in 2 dimensions",
                                     c(interval = "an interval", spline = "a spline")[[criterion]]))
    dims <- mds_dimensions(d, ndim = 1:2, criterion = criterion, replicates = 1, null = 2)
    expect_equal(dims$value[2], fit$value, tolerance = 1e-6, info = criterion)
    st <- mds_stability(fit)
    expect_equal(dim(st$cloud), c(50L, 2L, 50L), info = criterion)
    expect_gt(st$stability, 0.9)
  }
})

test_that("random starts are fitted under metric stress first and reach no constant transformation", {
  # from random configurations as they are, 3 to 9 of 20 starts of each kind
  # ended with the slope (every coefficient) 0 on these data
  d <- round(true_d * (1 + 0.2 * sin(seq_along(true_d))), 1)
  set.seed(5)
  for (criterion in c("interval", "spline")) {
    best <- mdscale(d, criterion = criterion)$value
    values <- vapply(1:12, function(k) {
      fit <- mdscale(d, criterion = criterion, start = "random")
      expect_gt(diff(range(fit$disparities)), 0.1 * mean(fit$disparities))
      fit$value
    }, 0)
    expect_gte(sum(values <= best * 1.01), 6)
  }
  # a given start is the engine's alone: from a configuration whose distances
  # fall with the dissimilarities the slope stays 0
  falling <- cmdscale(max(d) + 1 - d, 2)
  expect_warning(flat <- mdscale(d, criterion = "interval", start = falling), "constant")
  expect_identical(flat$transformation$coefficients, 0)
})

test_that("a spline that gets fewer knots than asked says so, and mds_criterion() takes settings", {
  # seven rating levels hold 8 knots at distinct quantiles strictly inside
  ratings <- as.dist(pmin(1 + floor(as.matrix(true_d) * 1.4), 7))
  expect_warning(fit <- mdscale(ratings, criterion = "spline", spline_knots = 10),
                 paste0("^spline_knots = 10 asks for more interior knots than the 7 distinct ",
                        "dissimilarities give: 8 of the knots"))
  expect_length(fit$transformation$knots$interior, 8L)
  expect_identical(fit$control$spline_knots, 10L)
  expect_output(print(fit), "8 interior knots \\(10 asked\\)")
  expect_no_warning(mdscale(ratings, criterion = "spline", spline_knots = 3))
  # the settings as mdscale() takes them, and with a fit those replace the fit's
  at <- fit$conf
  given <- mds_criterion(ratings, at, "spline", spline_degree = 3, spline_knots = 1)
  expect_identical(given$value,
                   mds_criterion(ratings, at, "spline",
                                 control = mdscale_control(spline_degree = 3, spline_knots = 1))$value)
  expect_false(isTRUE(all.equal(given$value, mds_criterion(ratings, at, "spline")$value)))
  expect_warning(own <- mds_criterion(ratings, fit), "spline_knots = 10 asks")
  expect_equal(own$value, fit$value, tolerance = 1e-10)
  expect_identical(mds_criterion(ratings, fit, spline_knots = 1, spline_degree = 3)$value, given$value)
  expect_error(mds_criterion(ratings, at, "spline", spline_knots = 1, control = mdscale_control()),
               "either in 'control' or as further arguments")
  expect_error(mds_criterion(ratings, at, foo = 1), "unknown argument 'foo'")
})
