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
    list(quote(mdscale(eurodist, control = list(maxit = 3))), "'control' has unknown settings: maxit"),
    list(quote(mdscale(eurodist, control = 3)), "'control' must be a list"),
    list(quote(mdscale(eurodist, max_iter = 3, control = list(tol = 1e-3))),
         "either in 'control' or as further arguments, not both")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})
