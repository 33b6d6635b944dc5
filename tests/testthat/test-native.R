# The code tables of R/native.R against what the core does with the codes.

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
