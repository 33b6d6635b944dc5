# mdscale(): fits, starts, replicates, the result.

test_that("a nonmetric eurodist fit is no worse than isoMDS from the same start", {
  skip_if_not_installed("MASS")
  start <- cmdscale(eurodist, 2)
  iso <- MASS::isoMDS(eurodist, start, trace = FALSE)
  fit <- mdscale(eurodist, start = start)
  expect_lte(fit$value, iso$stress / 100)
  expect_true(fit$converged)
  # $stress on the scale of a proportion, as vegan and MASS's sammon() report
  # it (isoMDS in percent, see test-methods.R)
  expect_identical(fit$stress, fit$value)
  sam <- mdscale(eurodist, criterion = "sammon")
  expect_equal(sam$stress, MASS::sammon(eurodist, sam$conf, niter = 0, trace = FALSE)$stress)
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
  # the peers' name for the value: every criterion but strain, which is no stress
  for (criterion in c("sstress", "metric_stress", "metric_sstress")) {
    f <- mdscale(eurodist, criterion = criterion, max_iter = 4)
    expect_identical(f$stress, f$value, info = criterion)
  }
  expect_false("stress" %in% names(mdscale(eurodist, criterion = "strain", max_iter = 4)))
})

test_that("the disparities are those at the returned configuration, from one start or many", {
  # rounded dissimilarities have ties, which the two tie rules treat apart
  d <- round(dist(scale(swiss)), 1)
  for (case in list(list("stress", "primary", 1, 200), list("stress", "secondary", 1, 200),
                    list("sstress", "primary", 1, 3), list("sstress", "secondary", 3, 200),
                    list("stress", "primary", 3, 3))) {
    set.seed(2)
    fit <- mdscale(d, criterion = case[[1]], ties = case[[2]], replicates = case[[3]],
                   max_iter = case[[4]], principal_axes = FALSE)
    at <- mds_criterion(d, fit$conf, case[[1]], ties = case[[2]])
    expect_identical(fit$disparities, at$disparities, info = paste(case, collapse = " "))
  }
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

test_that("a start at one position, or where the criterion is not finite, is an error before any run", {
  x <- cmdscale(eurodist, 2)
  cases <- list(
    list(matrix(0, 21, 2), "^start places all 21 points at one position$"),
    # the squares of these differences underflow to zero (before, the message
    # said "places all 21 points at one position")
    list(x * 1e-170, paste0("^the distances of start are too small beside the dissimilarities ",
                            "for double precision \\(its coordinates spread [0-9.e-]+ times the ",
                            "largest dissimilarity\\), so their squares are zero; give a start")),
    list(list(x, matrix(5, 21, 2)), "^start\\[\\[2\\]\\] places all 21 points at one position$"),
    # and these overflow
    list(x * 1e160, "^the criterion or its gradient is not finite at start \\(the criterion is (NaN|Inf)\\)")
  )
  for (criterion in c("stress", "sstress", "metric_stress", "metric_sstress", "sammon", "strain")) {
    for (case in cases) {
      # nothing runs: the progress table of a first start is not printed
      expect_silent(expect_error(mdscale(eurodist, criterion = criterion, start = case[[1]],
                                         trace = TRUE), case[[2]], info = criterion))
    }
  }
  # a start on the scale of very small dissimilarities is not at one position
  expect_true(mdscale(eurodist * 1e-170, start = x * 1e-170)$converged)
})

test_that("a fit without weights is, bit for bit, the fit with every weight 1", {
  # unit weights reach the core as no array at all (NULL); the same fits with
  # an array of ones: every criterion, a full triangle and a pair list with
  # missing pairs (ties, NaN left out), a classical start and random starts
  # side by side on two threads
  d <- dist(scale(swiss))
  set.seed(4)
  pairs <- which(upper.tri(matrix(0, 47, 47)), arr.ind = TRUE)
  pairs <- pairs[sample(nrow(pairs), 700), ]
  dissim <- round(as.matrix(d)[pairs], 1)
  dissim[c(3, 50)] <- NA
  listed <- mds_pairs(pairs[, 1], pairs[, 2], dissim)
  inputs <- list(triangle = list(d, rep(1, attr(d, "Size") * 46 / 2)),
                 listed = list(listed, rep(1, length(dissim))))
  for (criterion in c("stress", "sstress", "metric_stress", "metric_sstress", "sammon", "strain",
                      "interval", "spline")) {
    for (input in names(inputs)) {
      if (criterion == "strain" && input == "listed") next  # strain needs every pair
      for (start in c("classical", "random")) {
        info <- paste(criterion, input, start)
        run <- function(weights) {
          set.seed(9)
          mdscale(inputs[[input]][[1]], criterion = criterion, weights = weights, start = start,
                  replicates = if (start == "random") 3 else 1, threads = 2, max_iter = 60)
        }
        unit <- run(NULL)
        ones <- run(inputs[[input]][[2]])
        for (part in c("conf", "value", "disparities", "transformation", "iter", "replicates",
                       "pairs", "distances", "degenerate")) {
          expect_identical(unit[[part]], ones[[part]], info = paste(info, part))
        }
      }
    }
  }
})

test_that("a weighted fit minimises the criterion with its weights", {
  d <- dist(scale(swiss))
  w <- d
  w[] <- (seq_along(w) %% 5 + 1) / 2
  for (criterion in c("stress", "metric_stress", "metric_sstress", "sammon", "interval")) {
    fit <- mdscale(d, criterion = criterion, weights = w, threads = 2)
    plain <- mdscale(d, criterion = criterion, threads = 2)
    expect_identical(fit$pairs$weight, as.vector(w), info = criterion)
    # its value is the weighted criterion at its configuration, which the
    # unweighted fit does not reach
    weighted <- mds_criterion(d, fit$conf, criterion = criterion, weights = w)$value
    expect_equal(fit$value, weighted, tolerance = 1e-9, info = criterion)
    expect_gt(mds_criterion(d, plain$conf, criterion = criterion, weights = w)$value,
              weighted * (1 + 1e-6))
    expect_gt(mds_criterion(d, fit$conf, criterion = criterion)$value, plain$value * (1 + 1e-6))
  }
})

test_that("a fit of a full triangle makes its pairs and distances when they are read", {
  d <- dist(scale(swiss))
  m <- as.matrix(d)
  w <- d
  w[] <- seq_along(w) %% 3 + 1
  for (case in list(list(d, NULL), list(m, NULL), list(d, w), list(d * 1e-9, NULL))) {
    fit <- mdscale(case[[1]], weights = case[[2]], criterion = "metric_stress")
    p <- Tavimor:::clean_pairs(Tavimor:::as_pair_list(case[[1]], case[[2]]), "metric_stress")
    frame <- Tavimor:::pair_frame(p, Tavimor:::pair_weights(p))
    expect_identical(fit$pairs, frame)
    expect_identical(fit[["pairs"]], frame)
    expect_identical(as.data.frame(fit$pairs)$weight, Tavimor:::pair_weights(p))
    # the distances of the configuration, in its unit, as mdscale() computed them
    expect_identical(fit$distances, as.vector(dist(fit$conf)))
    expect_identical(fit$dist, fit$distances)  # partial matching, as for a list
    expect_identical(fitted(fit), fit$distances)
  }
  # 8 bytes per pair (dissimilarities) and 8 more for the disparities, besides
  # the configurations, the table of starts and the settings (about 25 kB here)
  big <- dist(matrix(rnorm(600), 300))
  fit <- mdscale(big, max_iter = 5)
  expect_lt(as.numeric(object.size(fit)) - 16 * length(big), 64e3)
  expect_identical(nrow(fit$pairs), length(big))
  expect_output(print(fit), "300 objects, 44850 pairs")
  # a pair list keeps its frame and distances
  pl <- mds_pairs(c(1, 1, 2, 3), c(2, 3, 3, 4), c(1, 2, 1.5, 1))
  fit <- mdscale(pl, ndim = 1, criterion = "metric_stress")
  expect_s3_class(unclass(fit)$pairs, "data.frame")
  expect_length(unclass(fit)$distances, 4L)
})

test_that("a classical or random start whose run ends at no finite value is checked as a given start", {
  # a problem the input checks would have refused: Sammon's criterion with a
  # zero dissimilarity, so the criterion is infinite at every start (before,
  # a fit of value Inf, "not converged", and no error)
  ns <- asNamespace("Tavimor")
  p <- ns$as_pair_list(eurodist)
  p$dissim <- replace(as.vector(eurodist), 1, 0)
  problem <- list(q = p, core = ns$core_inputs(p, "sammon", "primary"))
  settings <- list(ndim = 2L, control = mdscale_control(threads = 1), unit = ns$core_unit(p),
                   criterion = "sammon", n_rep = 1L, progress = FALSE)
  for (kind in c("classical", "random")) {
    task <- list(r = 1L, kind = kind, seed = if (kind == "random") ns$seed_source()(),
                 what = paste("the", kind, "start"))
    expect_error(ns$run_starts(list(task), problem, settings),
                 sprintf(paste0("^the criterion or its gradient is not finite at the %s start ",
                                "\\(the criterion is (Inf|NaN)\\); check the dissimilarities"), kind),
                 info = kind)
  }
})

test_that("a given start without spread along an axis gets spread there, and unfolds", {
  # points in the plane from a start on their first classical axis: by
  # symmetry no minimisation leaves the line (before, stress 0.27 and a
  # second column of zeros where the classical start reaches 0)
  set.seed(42)
  d <- dist(matrix(rnorm(30), 15))
  line <- cmdscale(d, 1)
  starts <- list(axis = cbind(line, 0), slanted = cbind(line, 2 * line + 1))
  for (criterion in c("stress", "sstress", "metric_stress", "metric_sstress", "strain")) {
    for (name in names(starts)) {
      fit <- expect_silent(mdscale(d, criterion = criterion, start = starts[[name]]))
      info <- paste(criterion, name)
      expect_lt(fit$value, 1e-3, label = info)
      expect_gt(sd(fit$conf[, 2]), 0.2 * sd(fit$conf[, 1]), label = info)
    }
  }
  # the spread: a fixed pattern of one hundredth of the largest axis
  ns <- asNamespace("Tavimor")
  spread <- ns$spread_start(starts$axis)
  expect_identical(spread, ns$spread_start(starts$axis))
  expect_equal(ns$axis_spreads(spread)[2] / ns$axis_spreads(spread)[1], 0.01)
  expect_identical(spread[, 1], starts$axis[, 1])
  # a start with spread on every axis, and one at a single position, are used as they are
  ordinary <- cbind(line, rnorm(15, sd = 0.1))
  expect_identical(ns$spread_start(ordinary), ordinary)
  expect_identical(ns$spread_start(matrix(1, 15, 2)), matrix(1, 15, 2))
})

test_that("a fit of another MDS function as start gives its configuration", {
  d <- dist(scale(swiss))
  x <- cmdscale(d, 2) + 0.1 * sin(seq_len(2 * attr(d, "Size")))
  foreign <- list(cmdscale = cmdscale(d, 2, eig = TRUE),
                  isoMDS = list(points = x, stress = 10),
                  sammon = MASS::sammon(d, x, trace = FALSE))
  if (requireNamespace("vegan", quietly = TRUE)) {
    foreign$monoMDS <- vegan::monoMDS(d, x)
    foreign$metaMDS <- suppressWarnings(vegan::metaMDS(d, trace = 0, trymax = 1))
  }
  if (requireNamespace("smacof", quietly = TRUE)) foreign$smacof <- smacof::mds(d, init = x)
  for (name in names(foreign)) {
    f <- foreign[[name]]
    conf <- if (name == "smacof") f$conf else f$points
    fit <- mdscale(d, start = f, max_iter = 0, criterion = "metric_stress")
    expect_equal(as.vector(dist(fit$conf)), as.vector(dist(conf)), tolerance = 1e-12, info = name)
    expect_identical(fit$replicates$start, "given", info = name)
  }
  expect_error(mdscale(d, start = lm(Fertility ~ ., swiss)),
               "'start' is an object of class \"lm\", which holds no configuration")
})
