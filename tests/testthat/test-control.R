# Settings of the minimisation.

test_that("settings reach the engine and are checked", {
  fit <- mdscale(eurodist, max_iter = 3)
  expect_identical(fit$control$max_iter, 3L)
  expect_identical(fit$iter, 3L)
  expect_identical(fit$reason, 0L)
  same <- mdscale(eurodist, control = list(max_iter = 3))
  expect_identical(same$conf, fit$conf)
  expect_identical(mdscale(eurodist, control = mdscale_control(max_iter = 3))$conf, fit$conf)
  # a looser tolerance stops earlier
  expect_lt(mdscale(eurodist, tol = 1e-3)$iter, mdscale(eurodist)$iter)
})

test_that("bad settings give a message", {
  cases <- list(
    list(quote(mdscale_control(max_iter = NA_integer_)), "'max_iter' must be a single whole number"),
    list(quote(mdscale_control(max_iter = -1)), "'max_iter' must be a single whole number from 0"),
    list(quote(mdscale_control(max_iter = 3e9)), "'max_iter' must be a single whole number"),
    list(quote(mdscale_control(tol = 0)), "'tol' must be a single finite number > 0"),
    list(quote(mdscale_control(tol = Inf)), "'tol' must be a single finite number > 0"),
    list(quote(mdscale_control(step_tol = NaN)), "'step_tol' must be a single finite number >= 0"),
    list(quote(mdscale_control(memory = 0)), "'memory' must be a single whole number from 1"),
    list(quote(mdscale_control(window = 2.5)), "'window' must be a single whole number from 1"),
    list(quote(mdscale_control(trace = NA)), "'trace' must be TRUE or FALSE"),
    list(quote(mdscale_control(until_found = 0)),
         "'until_found' must be NULL or a single whole number from 1 to 1000000"),
    list(quote(mdscale_control(until_found = "twice")), "'until_found' must be NULL or a single"),
    list(quote(mdscale(eurodist, replicates = 2, until_found = 3)),
         "^until_found = 3 needs at least 3 starts, but the fit has only 2 \\(see 'replicates'\\)$"),
    list(quote(mdscale(eurodist, until_found = 2)),
         "^until_found = 2 needs at least 2 starts, but the fit has only one \\(see 'replicates'\\)$"),
    list(quote(mdscale(eurodist, control = list(maxit = 3))), "'control' has unknown settings: maxit"),
    list(quote(mdscale(eurodist, control = 3)), "'control' must be a list"),
    list(quote(mdscale(eurodist, max_iter = 3, control = list(tol = 1e-3))),
         "either in 'control' or as further arguments, not both")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("a mdscale_control object edited by hand is checked again", {
  cases <- list(list("max_iter", -1, "'max_iter' must be a single whole number from 0"),
                list("tol", "small", "'tol' must be a single finite number > 0"),
                list("trace", NA, "'trace' must be TRUE or FALSE"),
                list("maxit", 3, "'control' has unknown settings: maxit"))
  for (case in cases) {
    ctl <- mdscale_control(max_iter = 3)
    # checked once as it was made, then again when edited
    expect_s3_class(mdscale(eurodist, control = ctl), "mdscale")
    ctl[[case[[1]]]] <- case[[2]]
    expect_error(mdscale(eurodist, control = ctl), case[[3]], info = case[[1]])
  }
})

test_that("an unknown argument is named without printing its value", {
  m <- as.matrix(eurodist)
  msg <- tryCatch(mdscale(eurodist, foo = m), error = conditionMessage)
  expect_identical(msg, paste("unknown argument 'foo'; the settings of mdscale_control() are",
                              "max_iter, tol, step_tol, memory, window, trace, principal_axes,",
                              "until_found, threads, spline_degree, spline_knots"))
  expect_error(mdscale(eurodist, 2, "stress", NULL, "primary", "classical", 1, m),
               "^further arguments must be named settings of mdscale_control\\(\\)")
  # settings are given by their full names; an abbreviation is unknown
  expect_identical(mdscale(eurodist, max_iter = 3)$iter, 3L)
  expect_error(mdscale(eurodist, max = 3), "^unknown argument 'max'")
})

test_that("the settings print as a short listing", {
  out <- capture.output(print(mdscale_control(max_iter = 50, until_found = 3)))
  expect_identical(out[1], "Settings of the minimisation (mdscale_control):")
  expect_length(out, 1 + length(formals(mdscale_control)))
  expect_match(out, "^  max_iter +50$", all = FALSE)
  expect_match(out, "^  until_found +3$", all = FALSE)
  expect_match(out, "^  threads +NULL \\(the cores available\\)$", all = FALSE)
  expect_false(any(grepl("attr", out)))
  expect_invisible(print(mdscale_control()))
})
