# The code tables the core defines and R reads at load, against what the core
# does with the codes.

native <- asNamespace("Tavimor")

test_that("each criterion name reaches the core as its own code", {
  # three points at 0, 1, 3; pairs (1,2), (1,3), (2,3) with dissimilarities 1, 2, 3
  p <- native$as_pair_list(structure(c(1, 2, 3), Size = 3L, class = "dist"))
  x <- matrix(c(0, 1, 3), 3)
  # strain from its definition: centred products against -1/2 J D2 J
  j <- diag(3) - 1 / 3
  y <- j %*% x
  target <- -0.5 * j %*% as.matrix(as.dist(matrix(c(0, 1, 2, 1, 0, 3, 2, 3, 0), 3)))^2 %*% j
  expected <- c(stress = sqrt(1 / 28), sstress = sqrt(101) / 28, metric_stress = sqrt(1 / 7),
                metric_sstress = 5 / 7, sammon = 5 / 36,
                strain = sqrt(sum((tcrossprod(y) - target)^2)),
                # the line 1 + delta / 2 through the distances 1, 3, 2; the
                # spline reaches the monotone regression (1, 2.5, 2.5)
                interval = sqrt(3 / 28), spline = sqrt(1 / 28))
  expect_setequal(names(expected), native$criterion_names)
  for (name in native$criterion_names) {
    r <- native$evaluate_once(native$core_inputs(p, name, "primary"), x)
    expect_equal(r$f, expected[[name]], tolerance = 1e-12, info = name)
    # the core fits disparities for the nonmetric, interval and spline criteria only
    expect_identical(any(r$dhat != 0), native$has_disparities(name), info = name)
  }
})

test_that("each tie name reaches the core as its own code", {
  # one tie block of two pairs at distances 5 and 2
  p <- list(i = c(1L, 1L), j = c(2L, 3L), dissim = c(1, 1), weight = c(1, 1), n = 3L)
  x <- matrix(c(0, 5, 0, 0, 0, 2), 3)
  dhat <- function(ties) native$evaluate_once(native$core_inputs(p, "stress", ties), x)$dhat
  expect_identical(dhat("primary"), c(5, 2))
  expect_identical(dhat("secondary"), c(3.5, 3.5))
  expect_identical(native$tie_names, c("primary", "secondary"))
})

test_that("each stop reason the core gives has its own text", {
  euro <- native$as_pair_list(eurodist)
  core <- native$core_inputs(euro, "metric_stress", "primary")
  two <- native$core_inputs(native$as_pair_list(structure(1, Size = 2L, class = "dist")),
                            "sammon", "primary")
  x2 <- cmdscale(eurodist, 2)
  x1 <- cmdscale(eurodist, 1)
  settings <- function(...) utils::modifyList(mdscale_control(), list(...))
  cases <- list(
    list(core, x2, settings(max_iter = 0), "iteration limit"),
    list(core, x2, settings(tol = 1), "criterion below tol"),
    # the criterion falls by more than a quarter in the first iteration only
    list(core, x1, settings(tol = 0.25, window = 1, step_tol = 0), "slow progress"),
    # two points at their dissimilarity: an exactly zero gradient
    list(two, matrix(c(0, 1), 2), settings(tol = 0), "small gradient"),
    list(core, x2, settings(step_tol = 10), "small step or failed line search")
  )
  for (case in cases) {
    r <- native$run_engine(case[[1]], case[[2]], case[[3]])
    expect_identical(native$stop_text(r$reason), case[[4]], info = case[[4]])
  }
  expect_identical(native$stop_text(0:4), vapply(cases, `[[`, "", 4))
})

test_that("trace = TRUE prints the progress table and FALSE prints nothing", {
  core <- native$core_inputs(native$as_pair_list(eurodist), "metric_stress", "primary")
  x <- cmdscale(eurodist, 2)
  out <- capture.output(r <- native$run_engine(core, x, mdscale_control(max_iter = 2, trace = TRUE)))
  expect_match(out[2], "Iteration +Criterion")
  expect_length(out, 5)
  expect_silent(native$run_engine(core, x, mdscale_control(max_iter = 2)))
})

# Many runs of one problem in one call, side by side on a number of threads.

test_that("runs side by side give, run for run, what the engine gives from each start", {
  swiss_d <- dist(scale(swiss))
  rating <- round(swiss_d)  # tie blocks
  set.seed(3)
  starts <- replicate(5, matrix(rnorm(94), 47), simplify = FALSE)
  starts[[4]] <- starts[[2]]  # equal values: the first is the best
  cases <- list(list(swiss_d, "stress", "primary"), list(rating, "stress", "primary"),
                list(rating, "sstress", "secondary"), list(swiss_d, "metric_sstress", "primary"),
                list(swiss_d, "sammon", "primary"), list(swiss_d, "strain", "primary"),
                list(swiss_d, "interval", "primary"), list(rating, "spline", "primary"))
  control <- mdscale_control(max_iter = 30)
  for (case in cases) {
    p <- native$as_pair_list(case[[1]])
    core <- native$core_inputs(p, case[[2]], case[[3]])
    alone <- lapply(starts, function(x) native$run_engine(core, x, control))
    best <- which.min(vapply(alone, `[[`, 0, "stress"))
    for (threads in c(1L, 2L, 7L)) {
      r <- native$run_engines(core, starts, control, threads)
      info <- paste(case[[2]], case[[3]], threads)
      expect_identical(r$conf, lapply(alone, `[[`, "conf"), info = info)
      expect_identical(r$stress, vapply(alone, `[[`, 0, "stress"), info = info)
      expect_identical(r$iter, vapply(alone, `[[`, 0L, "iter"), info = info)
      expect_identical(r$reason, vapply(alone, `[[`, 0L, "reason"), info = info)
      expect_identical(r$best, best, info = info)
      expect_identical(r$dhat, if (native$is_nonmetric(case[[2]])) alone[[best]]$dhat else
        numeric(0), info = info)
      expect_true(all(r$start_finite), info = info)
    }
  }
})

test_that("a start where the criterion is not finite is reported and not minimised", {
  core <- native$core_inputs(native$as_pair_list(eurodist), "metric_stress", "primary")
  x <- cmdscale(eurodist, 2)
  starts <- list(x, x * 1e160, x * 2)
  for (threads in 1:2) {
    r <- native$run_engines(core, starts, mdscale_control(), threads)
    expect_identical(r$start_finite, c(TRUE, FALSE, TRUE))
    expect_false(is.finite(r$start_value[2]))
    expect_identical(r$conf[[2]], unname(x * 1e160))
    expect_identical(r$iter[2], 0L)
    expect_identical(r$conf[[3]], native$run_engine(core, x * 2, mdscale_control())$conf)
    expect_identical(r$start_value[1], native$evaluate_once(core, x)$f)
  }
})

test_that("runs side by side print their progress tables in the order of the starts", {
  core <- native$core_inputs(native$as_pair_list(eurodist), "sammon", "primary")
  set.seed(2)
  starts <- replicate(3, matrix(rnorm(42), 21) * 1000, simplify = FALSE)
  control <- mdscale_control(max_iter = 4, trace = TRUE)
  alone <- unlist(lapply(starts, function(x) {
    utils::capture.output(invisible(native$run_engine(core, x, control)))
  }))
  expect_length(alone, 3 * 7)
  together <- utils::capture.output(invisible(native$run_engines(core, starts, control, 2L)))
  expect_identical(together, alone)
})

test_that("the routine of many runs rejects a bad thread count and starts of another shape", {
  core <- native$core_inputs(native$as_pair_list(eurodist), "stress", "primary")
  x <- cmdscale(eurodist, 2)
  cases <- list(list(list(x), 0L, "threads = 0 must be at least 1"),
                list(list(x, x[, 1, drop = FALSE]), 2L, "conf has 1 columns, but the first has 2"),
                list(list(x, x[-1, ]), 2L, "conf has 20 rows, but n_points = 21"),
                list(list(x[-1, ]), 1L, "conf has 20 rows, but n_points = 21"))
  for (case in cases) {
    expect_error(native$run_engines(core, case[[1]], mdscale_control(), case[[2]]), case[[3]],
                 info = case[[3]])
  }
  expect_length(native$run_engines(core, list(), mdscale_control(), 2L)$conf, 0L)
})
