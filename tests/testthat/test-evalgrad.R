test_that("metric criteria reproduce the worked example", {
  cases <- list(
    list(kind = 3L, f = sqrt(1 / 7), g = c(-1, 1, 0) * sqrt(7) / 14),
    list(kind = 4L, f = 5 / 7, g = c(-3, 2, 1) / 7),
    list(kind = 5L, f = 5 / 36, g = c(-1 / 6, 1 / 9, 1 / 18))
  )
  for (case in cases) {
    r <- worked(case$kind)
    expect_equal(r$f, case$f, tolerance = 1e-15)
    expect_equal(r$grad, matrix(case$g, 3), tolerance = 1e-15)
    expect_identical(r$dhat, c(0, 0, 0))
    expect_identical(names(r), c("f", "grad", "dhat"))
    expect_identical(attributes(r$grad), list(dim = c(3L, 1L)))
    expect_null(attributes(r$f))
    expect_null(attributes(r$dhat))
    # tie_mode does not matter for the metric kinds
    expect_identical(worked(case$kind, tie_mode = 2L), r)
  }
})

test_that("the configuration is read column-major", {
  # point 1 at (x1, y1): moving it along y changes only G[1, 2] and partners
  conf <- cbind(c(0, 1, 3), c(0, 0.5, 0))
  r <- evalgrad(c(1, 2, 3), pair_i = c(0L, 0L, 1L), pair_j = c(1L, 2L, 2L), n_points = 3L,
                conf = conf, criterion = 3L)
  f <- function(x) evalgrad(c(1, 2, 3), pair_i = c(0L, 0L, 1L), pair_j = c(1L, 2L, 2L),
                            n_points = 3L, conf = x, criterion = 3L)$f
  expect_equal(r$grad, fd_gradient(f, conf), tolerance = 1e-7)
  expect_equal(dim(r$grad), c(3L, 2L))
})

test_that("special shapes and kinds give the defined values", {
  pr <- list(d = c(1, 2, 3), i = c(0L, 0L, 1L), j = c(1L, 2L, 2L))
  # unknown kinds: value 0 and a zero gradient
  for (kind in c(0L, -1L, 9L)) {
    r <- evalgrad(pr$d, pair_i = pr$i, pair_j = pr$j, n_points = 3L,
                  conf = matrix(c(0, 1, 3), 3), criterion = kind)
    expect_identical(r$f, 0)
    expect_identical(r$grad, matrix(0, 3, 1))
  }
  # no pairs: the normalising sum is 0, so kinds 3 to 5 give NaN
  for (kind in 3:5) {
    r <- evalgrad(numeric(0), pair_i = integer(0), pair_j = integer(0), n_points = 2L,
                  conf = matrix(c(0, 1), 2), criterion = kind)
    expect_true(is.nan(r$f))
    expect_identical(r$grad, matrix(0, 2, 1))
    expect_identical(r$dhat, numeric(0))
  }
  # no columns: every distance is 0, metric stress is 1
  r <- evalgrad(pr$d, pair_i = pr$i, pair_j = pr$j, n_points = 3L,
                conf = matrix(0, 3, 0), criterion = 3L)
  expect_identical(r$f, 1)
  expect_identical(dim(r$grad), c(3L, 0L))
  # the same pair twice counts twice
  once <- evalgrad(c(1, 3), pair_i = c(0L, 0L), pair_j = c(1L, 2L), n_points = 3L,
                   conf = matrix(c(0, 1, 3), 3), criterion = 5L)
  twice <- evalgrad(c(1, 3, 1), pair_i = c(0L, 0L, 0L), pair_j = c(1L, 2L, 1L),
                    n_points = 3L, conf = matrix(c(0, 1, 3), 3), criterion = 5L)
  both <- evalgrad(c(1, 3, 1), weights = c(2, 1, 0), pair_i = c(0L, 0L, 0L),
                   pair_j = c(1L, 2L, 1L), n_points = 3L, conf = matrix(c(0, 1, 3), 3),
                   criterion = 5L)
  expect_equal(twice$f, both$f)
  expect_equal(twice$grad, both$grad)
})

test_that("the gradients match finite differences", {
  pr <- random_problem(n = 7, p = 3)
  for (kind in 1:5) {
    f <- function(x) evalgrad(pr$dissim, pr$weights, pr$pair_i, pr$pair_j, pr$n, x, kind)$f
    r <- evalgrad(pr$dissim, pr$weights, pr$pair_i, pr$pair_j, pr$n, pr$conf, kind)
    expect_equal(r$grad, fd_gradient(f, pr$conf), tolerance = 1e-6, label = paste("kind", kind))
  }
})

test_that("failures arrive as classed R conditions with the binding's messages", {
  call_with <- function(...) {
    args <- list(dissim = c(1, 2, 3), weights = c(1, 1, 1), pair_i = c(0L, 0L, 1L),
                 pair_j = c(1L, 2L, 2L), n_points = 3L, conf = matrix(c(0, 1, 3), 3),
                 criterion = 3L, tie_mode = 1L, target_products = empty_matrix(),
                 product_weights = empty_matrix(), point_weights = numeric(0))
    args[names(list(...))] <- list(...)
    do.call(.Call, c(list("_Tavimor_mdscale_evalgrad"), unname(args)))
  }
  cases <- list(
    list(args = list(conf = c(0, 1, 3)), class = "Rcpp::not_a_matrix",
         message = "Not a matrix."),
    list(args = list(target_products = 1:4), class = "Rcpp::not_a_matrix",
         message = "Not a matrix."),
    list(args = list(dissim = c("a", "b", "c")), class = "Rcpp::not_compatible",
         message = "Not compatible with requested type: [type=character; target=double]."),
    list(args = list(n_points = c(3L, 3L)), class = "Rcpp::not_compatible",
         message = "Expecting a single value: [extent=2]."),
    list(args = list(criterion = NULL), class = "Rcpp::not_compatible",
         message = "Expecting a single value: [extent=0]."),
    list(args = list(pair_j = c(1L, 2L, 9L)), class = "std::invalid_argument",
         message = "pair_j[3] = 9 is outside 0 ... n_points - 1 (n_points = 3)"),
    list(args = list(pair_i = c(0L, NA, 1L)), class = "std::invalid_argument",
         message = "pair_i[2] = NA is outside 0 ... n_points - 1 (n_points = 3)"),
    list(args = list(weights = c(1, 1)), class = "std::invalid_argument",
         message = "weights has 2 elements, fewer than the 3 of dissim"),
    list(args = list(pair_i = 0L), class = "std::invalid_argument",
         message = "pair_i has 1 elements, fewer than the 3 of dissim"),
    list(args = list(n_points = 4L), class = "std::invalid_argument",
         message = "conf has 3 rows, but n_points = 4"),
    list(args = list(n_points = -1L), class = "std::length_error",
         message = "cannot create std::vector larger than max_size()")
  )
  for (case in cases) {
    cnd <- tryCatch(do.call(call_with, case$args), error = function(e) e)
    expect_identical(class(cnd), c(case$class, "C++Error", "error", "condition"))
    expect_identical(names(cnd), c("message", "call", "cppstack"))
    expect_identical(conditionMessage(cnd), case$message)
  }
})

test_that("conversions accept integer matrices and coercible scalars, inputs untouched", {
  dissim <- c(1, 2, 3)
  conf_int <- matrix(c(0L, 1L, 3L), 3)
  keep <- list(dissim = dissim, conf = conf_int)
  r <- evalgrad(dissim, pair_i = c(0, 0, 1), pair_j = c(1, 2, 2), n_points = 3.0,
                conf = conf_int, criterion = 3.0, tie_mode = TRUE)
  expect_identical(r, worked(3L))
  expect_identical(list(dissim = dissim, conf = conf_int), keep)
  # strain reads integer matrices too
  s <- evalgrad(numeric(0), pair_i = integer(0), pair_j = integer(0), n_points = 2L,
                conf = matrix(c(0L, 4L), 2), criterion = 6L,
                target_products = matrix(c(1L, -1L, -1L, 1L), 2),
                product_weights = matrix(1L, 2, 2), point_weights = c(1, 1))
  expect_identical(s$f, 6)
})

test_that("the routines are registered and nothing else is reachable", {
  routines <- getDLLRegisteredRoutines("Tavimor")$.Call
  expect_identical(names(routines), c("_Tavimor_mdscale_engine", "_Tavimor_mdscale_evalgrad",
                                      "_Tavimor_mdscale_runs", "_Tavimor_transformation",
                                      "_Tavimor_place", "_Tavimor_tables"))
  expect_identical(vapply(routines, function(r) r$numParameters, numeric(1), USE.NAMES = FALSE),
                   c(17, 11, 19, 11, 13, 0))
  dll <- getLoadedDLLs()[["Tavimor"]]
  expect_false(unclass(dll)[["dynamicLookup"]])
  expect_length(getDLLRegisteredRoutines("Tavimor")$.C, 0)
  expect_length(getDLLRegisteredRoutines("Tavimor")$.External, 0)
})
