# predict(): placing new objects in a fitted configuration.

euro <- as.matrix(eurodist)

# The Procrustes transform of x onto target, applied to further points z.
procrustes_map <- function(x, target) {
  p <- mds_procrustes(x, target)
  function(z) p$scale * z %*% p$rotation + rep(p$translation, each = nrow(z))
}

spread <- function(conf) sqrt(mean(rowSums(sweep(conf, 2, colMeans(conf))^2)))

test_that("leaving a city out and predicting it lands near its place in the full fit", {
  for (criterion in c("stress", "metric_stress", "sammon")) {
    full <- mdscale(eurodist, criterion = criterion)
    moved <- vapply(rownames(euro), function(city) {
      keep <- rownames(euro) != city
      fit <- mdscale(as.dist(euro[keep, keep]), criterion = criterion)
      y <- predict(fit, euro[city, keep, drop = FALSE])
      to_full <- procrustes_map(fit$conf, full$conf[keep, ])
      sqrt(sum((to_full(y) - full$conf[city, , drop = FALSE])^2))
    }, 0) / spread(full$conf)
    expect_lt(median(moved), 0.04, label = sprintf("%s: median displacement", criterion))
    expect_lt(max(moved), 0.2, label = sprintf("%s: largest displacement", criterion))
  }
})

test_that("a fitted object predicted from its fitted distances returns to its position", {
  for (criterion in c("metric_stress", "metric_sstress", "sammon")) {
    fit <- mdscale(eurodist, criterion = criterion)
    own <- as.matrix(dist(fit$conf))
    diag(own) <- NA
    res <- predict(fit, own, type = "full")
    expect_equal(res$conf, fit$conf, tolerance = 1e-6 * spread(fit$conf), ignore_attr = TRUE,
                 label = criterion)
    expect_true(all(res$converged))
    expect_lt(max(res$value), 1e-6)
  }
})

test_that("an object with at most ndim pairs reaches its target distances, with a warning", {
  d <- as.matrix(eurodist)
  new <- c("Athens", "Lisbon", "Stockholm")
  keep <- setdiff(colnames(d), new)
  partners <- list(one = "Rome", two = c("Rome", "Vienna"))
  for (criterion in c("metric_stress", "sammon", "stress")) {
    fit <- mdscale(as.dist(d[keep, keep]), criterion = criterion)
    for (k in names(partners)) {
      nd <- d["Lisbon", partners[[k]], drop = FALSE]
      info <- paste(criterion, k)
      expect_warning(res <- predict(fit, nd, type = "full"),
                     "^new object Lisbon has at most ndim = 2 pairs, so its position is not determined")
      # the start was on the partner (one pair) or on the line through both
      # partners (two), where the iteration stopped at a saddle
      got <- sqrt(colSums((t(fit$conf[partners[[k]], , drop = FALSE]) - res$conf[1, ])^2))
      # nonmetric: the distances are the fit's disparities of these
      # dissimilarities, which the value measures
      if (criterion != "stress") expect_equal(unname(got), as.vector(nd), tolerance = 1e-6, info = info)
      expect_lt(res$value, 1e-8)
      expect_true(res$converged)
    }
  }
  # only the objects with few pairs are named, and the others are placed as
  # they are alone
  fit <- mdscale(as.dist(d[keep, keep]), criterion = "metric_stress")
  nd <- d[new, keep]
  nd[c(1, 3), -(1:2)] <- NA
  expect_warning(both <- predict(fit, nd), "^new objects Athens, Stockholm have at most ndim = 2")
  expect_equal(both[2, ], predict(fit, nd[2, , drop = FALSE])[1, ], tolerance = 1e-12)
  expect_warning(predict(fit, unname(nd)), "^new objects in rows 1, 3 of 'newdata' have")
  expect_no_warning(predict(fit, nd[2, , drop = FALSE]))
})

test_that("each new object is placed independently of the others", {
  set.seed(3)
  x <- matrix(rnorm(60 * 3), 60)
  d <- as.matrix(dist(x))
  fitted <- 1:40
  new <- d[41:60, fitted]
  new[cbind(1:5, 6:10)] <- NA
  w <- matrix(runif(length(new), 0.5, 2), nrow(new))
  for (criterion in c("stress", "metric_sstress", "sammon", "strain")) {
    fit <- mdscale(as.dist(d[fitted, fitted]), criterion = criterion)
    nd <- if (criterion == "strain") d[41:60, fitted] else new
    all_at_once <- predict(fit, nd, type = "full", weights = w)
    one_by_one <- t(vapply(seq_len(nrow(nd)), function(r) {
      predict(fit, nd[r, , drop = FALSE], weights = w[r, , drop = FALSE])[1, ]
    }, numeric(2)))
    shuffled <- rev(seq_len(nrow(nd)))
    reversed <- predict(fit, nd[shuffled, ], weights = w[shuffled, ])
    expect_equal(one_by_one, all_at_once$conf, tolerance = 1e-8, ignore_attr = TRUE,
                 label = criterion)
    expect_equal(reversed[shuffled, ], all_at_once$conf, tolerance = 1e-8, ignore_attr = TRUE)
    # side by side on two threads, the same bits
    expect_identical(predict(fit, nd, type = "full", weights = w, threads = 2), all_at_once)
  }
})

test_that("each object sits at a minimum of the criterion its value reports", {
  # the criteria of ?predict.mdscale, from their definitions: targets T(delta)
  # (the fit's mean disparity of each dissimilarity, interpolated) under the
  # nonmetric criteria, normalised by the fit's sum per unit of weight
  set.seed(5)
  x <- matrix(rnorm(50 * 2), 50)
  d <- as.matrix(dist(x)) * exp(matrix(rnorm(2500, sd = 0.15), 50))
  d <- (d + t(d)) / 2
  fitted <- 1:40
  for (criterion in c("stress", "sstress", "metric_stress", "metric_sstress", "sammon")) {
    fit <- mdscale(as.dist(d[fitted, fitted]), criterion = criterion)
    new <- d[41:50, fitted]
    res <- predict(fit, new, type = "full")
    nonmetric <- criterion %in% c("stress", "sstress")
    t <- if (nonmetric) {
      knots <- tapply(fit$disparities, fit$pairs$dissim, mean)
      matrix(approx(as.numeric(names(knots)), cummax(knots), xout = new, rule = 2)$y, nrow(new))
    } else new
    ref <- if (nonmetric) fit$distances else fit$pairs$dissim
    power <- switch(criterion, sammon = 1, metric_sstress = , sstress = 4, 2)
    norm <- mean(ref^power)
    value <- function(y, r) {
      dy <- sqrt(colSums((t(fit$conf) - y)^2))
      terms <- switch(criterion, sammon = (t[r, ] - dy)^2 / t[r, ],
                      metric_sstress = , sstress = (dy^2 - t[r, ]^2)^2, (t[r, ] - dy)^2)
      if (criterion == "sammon") mean(terms) / norm else sqrt(mean(terms) / norm)
    }
    h <- 1e-3 * spread(fit$conf)
    for (r in seq_len(nrow(new))) {
      y <- res$conf[r, ]
      expect_equal(value(y, r), res$value[[r]], tolerance = 1e-8, info = criterion)
      moved <- c(value(y + c(h, 0), r), value(y - c(h, 0), r), value(y + c(0, h), r),
                 value(y - c(0, h), r))
      expect_true(all(moved > res$value[[r]]), info = paste(criterion, r))
    }
  }
})

test_that("under strain a point with Euclidean distances is placed where it is", {
  set.seed(7)
  x <- matrix(rnorm(45 * 2), 45) %*% diag(c(3, 1))
  d <- as.matrix(dist(x))
  fit <- mdscale(as.dist(d[1:30, 1:30]), criterion = "strain")
  y <- predict(fit, d[31:45, 1:30])
  between <- as.matrix(dist(rbind(fit$conf, y)))[31:45, 1:30]
  expect_equal(between, d[31:45, 1:30], tolerance = 1e-6, ignore_attr = TRUE)
})

test_that("strain's placement is Gower's formula on the classical configuration", {
  # on non-Euclidean road distances, with the fit's configuration replaced by
  # cmdscale()'s P: y = 1/2 Lambda^-1 P' (b - delta^2), b the diagonal of the
  # doubly centred squared dissimilarities
  keep <- 1:16
  cl <- cmdscale(as.dist(euro[keep, keep]), k = 2, eig = TRUE, add = FALSE)
  fit <- mdscale(as.dist(euro[keep, keep]), criterion = "strain")
  fit$conf[] <- cl$points
  new <- euro[17:21, keep]
  d2 <- euro[keep, keep]^2
  b <- diag(-0.5 * (d2 - outer(rowMeans(d2), colMeans(d2), "+") + mean(d2)))
  gower <- t(0.5 * diag(1 / cl$eig[1:2]) %*% t(cl$points) %*% (b - t(new^2)))
  expect_equal(predict(fit, new), gower, tolerance = 1e-8, ignore_attr = TRUE)
})

test_that("nonmetric fits map new dissimilarities through the fit's transformation", {
  fit <- mdscale(eurodist)
  top <- max(fit$pairs$dissim)
  new <- euro[c("Athens", "Rome"), ]
  new[, "Athens"] <- c(NA, 400)
  new[2, "Rome"] <- NA
  beyond <- new
  beyond[1, "Lisbon"] <- top * 3
  at_top <- new
  at_top[1, "Lisbon"] <- top
  a <- predict(fit, beyond)
  b <- predict(fit, at_top)
  # flat beyond the largest fitted dissimilarity, and flagged
  expect_equal(a, b, ignore_attr = TRUE)
  # between the ends, the mean disparity of each distinct dissimilarity,
  # linearly interpolated (here with ties)
  set.seed(2)
  tied <- round(dist(matrix(rnorm(200), 50)), 1)
  fit2 <- mdscale(tied)
  knots <- tapply(fit2$disparities, fit2$pairs$dissim, mean)
  at <- as.numeric(names(knots))
  steps <- Tavimor:::step_knots(fit2$pairs$dissim, fit2$disparities, fit2$pairs$dissim * 0 + 1)
  probe <- c(at, (at[-1] + at[-length(at)]) / 2)
  expect_equal(Tavimor:::map_steps(steps, probe),
               approx(at, cummax(knots), xout = probe)$y)
  expect_equal(unname(attr(a, "extrapolated")), c(TRUE, FALSE))
  expect_false(attr(b, "extrapolated")[1])
})

test_that("dissimilarities far from 1 give the same placement in their unit", {
  fit <- mdscale(eurodist, criterion = "metric_stress")
  new <- euro[c("Athens", "Lisbon"), ] * 0.97
  base <- predict(fit, new, type = "full")
  for (s in c(1e-200, 1e200)) {
    scaled <- mdscale(eurodist * s, criterion = "metric_stress")
    res <- predict(scaled, new * s, type = "full")
    expect_equal(res$conf / s, base$conf, tolerance = 1e-8, label = format(s))
    expect_equal(res$value, base$value, tolerance = 1e-8)
  }
  w <- matrix(runif(length(new), 0.5, 2), nrow(new))
  for (s in c(1e-300, 1e300)) {
    expect_equal(predict(fit, new, weights = w * s), predict(fit, new, weights = w),
                 tolerance = 1e-10, label = sprintf("weights times %g", s))
  }
  # strain's value is in the squared unit
  strain <- mdscale(eurodist, criterion = "strain")
  small <- mdscale(eurodist * 2^-300, criterion = "strain")
  expect_equal(predict(small, euro * 2^-300, type = "full")$value * 2^600,
               predict(strain, euro, type = "full")$value, tolerance = 1e-8)
})

test_that("each object's value is normalised like the fit's value", {
  own <- euro
  diag(own) <- NA
  for (criterion in c("metric_stress", "sammon")) {
    fit <- mdscale(eurodist, criterion = criterion, tol = 1e-10)
    res <- predict(fit, own, type = "full")
    # every object has its 20 pairs: the mean over the objects is the fit's
    # value (its square for the criteria with a root), as the fit is a
    # minimum and each object sits (nearly) at its own minimum
    shown <- if (criterion == "sammon") mean(res$value) else sqrt(mean(res$value^2))
    expect_equal(shown, fit$value, tolerance = 1e-3, label = criterion)
  }
})

test_that("the full result lists values, flags and the iteration per object", {
  fit <- mdscale(eurodist)
  res <- predict(fit, euro[1:3, ] * 1.1, type = "full")
  expect_named(res, c("conf", "value", "extrapolated", "iter", "converged", "criterion"))
  expect_equal(dimnames(res$conf), list(rownames(euro)[1:3], c("D1", "D2")))
  expect_named(res$value, rownames(euro)[1:3])
  expect_true(all(res$converged) && all(res$iter >= 1))
  expect_equal(dim(predict(fit, euro[0, ])), c(0L, 2L))
})

test_that("a fit edited by hand is named where it is not as mdscale() made it", {
  # before, most of these failed with "missing value where TRUE/FALSE needed"
  fit <- mdscale(eurodist)
  new <- euro[1:2, ] + 1
  broken <- "^'object' is not a fit as mdscale\\(\\) returns it: "
  cases <- list(
    list(function(f) { f$conf[1, 1] <- NA; f }, "its 'conf' must be a numeric matrix of finite"),
    list(function(f) { f$conf[2, 2] <- Inf; f }, "its 'conf' must be a numeric matrix of finite"),
    list(function(f) { f$pairs$dissim[1] <- NA; f }, "the dissimilarities of its 'pairs' must be finite"),
    list(function(f) { f$pairs$weight[3] <- NA; f }, "the weights of its 'pairs' must be finite"),
    list(function(f) { f$pairs <- f$pairs[-1, ]; f }, "its 'distances' and 'disparities' must hold one"),
    list(function(f) { f$disparities <- NULL; f }, "its 'distances' and 'disparities' must hold one"),
    list(function(f) { f$criterion <- "kruskal"; f }, "its 'criterion' must be one of \"stress\""),
    list(function(f) { f$conf <- f$conf[-21, ]; f }, "the objects i and j of its 'pairs' must be rows of its 'conf'"))
  for (k in seq_along(cases)) {
    expect_error(predict(cases[[k]][[1]](fit), new), paste0(broken, cases[[k]][[2]]), info = k)
  }
  # an edit that keeps it a fit is fine
  plain <- fit
  plain$call <- NULL
  expect_identical(predict(plain, new), predict(fit, new))
})
