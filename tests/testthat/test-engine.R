euro <- function() dist_pairs(datasets::eurodist)

run_euro <- function(criterion, start = stats::cmdscale(datasets::eurodist, 2), ...) {
  pr <- euro()
  engine(pr$dissim, pair_i = pr$pair_i, pair_j = pr$pair_j, n_points = pr$n, conf = start,
         criterion = criterion, ...)
}

test_that("the result list has the documented names and types", {
  r <- run_euro(3L, max_iter = 5L)
  expect_identical(names(r), c("conf", "stress", "dhat", "iter", "reason"))
  expect_identical(attributes(r$conf), list(dim = c(21L, 2L)))
  expect_type(r$stress, "double")
  expect_type(r$iter, "integer")
  expect_type(r$reason, "integer")
  expect_identical(r$dhat, numeric(210))
  expect_identical(r$iter, 5L)
  expect_identical(r$reason, 0L)
})

test_that("start tests end the run before any iteration", {
  start <- stats::cmdscale(datasets::eurodist, 2)
  # reason 1: the criterion is already below tol
  r <- run_euro(3L, start, tol = 1)
  expect_identical(r[c("iter", "reason")], list(iter = 0L, reason = 1L))
  expect_identical(r$conf, unname(start))
  # reason 3: f * tol > |g| |x| with f >= tol, at a converged 1-D configuration
  start1 <- stats::cmdscale(datasets::eurodist, 1)
  conv <- run_euro(3L, start1, max_iter = 50L, tol = 0, step_tol = 0)$conf
  pr <- euro()
  f0 <- evalgrad(pr$dissim, pair_i = pr$pair_i, pair_j = pr$pair_j, n_points = 21L,
                 conf = conv, criterion = 3L)
  expect_true(f0$f >= 0.1 && f0$f * 0.1 > sqrt(sum(f0$grad^2)) * sqrt(sum(conv^2)))
  r <- run_euro(3L, conv, tol = 0.1)
  expect_identical(r[c("iter", "reason")], list(iter = 0L, reason = 3L))
  expect_identical(r$conf, conv)
  expect_identical(r$stress, f0$f)
  # no iterations at all
  r <- run_euro(3L, start, max_iter = 0L)
  expect_identical(r[c("iter", "reason")], list(iter = 0L, reason = 0L))
  expect_identical(r$conf, unname(start))
  # an exactly zero gradient: two points at their dissimilarity
  r <- engine(1, pair_i = 0L, pair_j = 1L, n_points = 2L, conf = matrix(c(0, 1), 2),
              criterion = 5L, tol = 0)
  expect_identical(r[c("iter", "reason")], list(iter = 0L, reason = 3L))
})

test_that("the window sets the lag of the relative-change test", {
  # From the 1-D classical start the criterion falls by 12%, 23% and 24% of
  # its start value in the first three iterations and stays above 0.27, so
  # with tol = 0.25 the relative-change test holds as soon as it is made.
  start <- stats::cmdscale(datasets::eurodist, 1)
  for (w in 1:3) {
    r <- run_euro(3L, start, tol = 0.25, window = w, step_tol = 0)
    expect_identical(r[c("iter", "reason")], list(iter = w, reason = 2L))
  }
  # window 3 cannot stop the run before iteration 3
  r <- run_euro(3L, start, tol = 0.25, window = 3L, step_tol = 0, max_iter = 2L)
  expect_identical(r[c("iter", "reason")], list(iter = 2L, reason = 0L))
})

test_that("bad memory and window arguments are rejected", {
  expect_error(run_euro(3L, memory_size = 0L), "memory_size = 0 must be at least 1",
               class = "std::invalid_argument")
  expect_error(run_euro(3L, window = -1L), "window = -1 must be at least 0",
               class = "std::invalid_argument")
  expect_error(run_euro(3L, trace = integer(0)), "Expecting a single value: [extent=0].",
               fixed = TRUE, class = "Rcpp::not_compatible")
  expect_error(run_euro(3L, product_weights = 1:3), "Not a matrix.", fixed = TRUE,
               class = "Rcpp::not_a_matrix")
})

test_that("scalars are coerced and inputs are never modified", {
  start <- stats::cmdscale(datasets::eurodist, 2)
  pr <- euro()
  copy <- list(start + 0, pr$dissim + 0)
  a <- run_euro(3L, start, max_iter = 10, tol = 0L)
  b <- run_euro(3L, start, max_iter = 10L, tol = 0)
  expect_identical(a, b)
  expect_identical(list(start, pr$dissim), copy)
})

test_that("the progress table is printed exactly with trace = 2 and not otherwise", {
  pr <- euro()
  start <- stats::cmdscale(datasets::eurodist, 2)
  out <- capture.output(r <- run_euro(3L, start, max_iter = 2L, trace = 2L))
  # rebuild the table from the evaluations at the accepted configurations
  f0 <- evalgrad(pr$dissim, pair_i = pr$pair_i, pair_j = pr$pair_j, n_points = 21L,
                 conf = start, criterion = 3L)
  expect_identical(out[1], "")
  expect_identical(out[2], paste0("   Iteration       Criterion   Norm of gradient",
                                  "    Norm of step   Line search"))
  expect_identical(out[3], sprintf("  %10d  %14.6g  %16.6g", 0L, f0$f, sqrt(sum(f0$grad^2))))
  expect_length(out, 5)
  expect_match(out[4], "^ {11}1  ")
  expect_match(out[5], "^ {11}2  ")
  one <- run_euro(3L, start, max_iter = 1L)
  g1 <- evalgrad(pr$dissim, pair_i = pr$pair_i, pair_j = pr$pair_j, n_points = 21L,
                 conf = one$conf, criterion = 3L)
  fields <- strsplit(trimws(out[4]), " +")[[1]]
  expect_identical(fields[2:4], c(sprintf("%.6g", one$stress),
                                  sprintf("%.6g", sqrt(sum(g1$grad^2))),
                                  sprintf("%.6g", sqrt(sum((one$conf - start)^2)))))
  expect_identical(nchar(out[4]), 74L)
  expect_silent(run_euro(3L, start, max_iter = 2L, trace = 1L))
  expect_identical(capture.output(quiet <- run_euro(3L, start, max_iter = 2L, trace = 3L)),
                   character(0))
})

test_that("metric stress and Sammon fits of eurodist match or beat MASS::sammon", {
  skip_if_not_installed("MASS")
  start <- stats::cmdscale(datasets::eurodist, 2)
  s5 <- run_euro(5L, start, max_iter = 1000L, tol = 1e-10)
  peer <- MASS::sammon(datasets::eurodist, y = start, niter = 1000, trace = FALSE, tol = 1e-10)
  expect_lte(s5$stress, peer$stress * (1 + 1e-9))
  expect_true(s5$reason %in% 1:4)
  # metric stress decreases from the classical start and converges
  s3 <- run_euro(3L, start, max_iter = 1000L, tol = 1e-10)
  f0 <- run_euro(3L, start, max_iter = 0L)$stress
  expect_lt(s3$stress, f0)
  expect_true(s3$reason %in% 1:4)
  # the returned value belongs to the returned configuration
  pr <- euro()
  at <- evalgrad(pr$dissim, pair_i = pr$pair_i, pair_j = pr$pair_j, n_points = 21L,
                 conf = s3$conf, criterion = 3L)
  expect_identical(at$f, s3$stress)
})

test_that("an elapsed time limit stops a run with R's own error", {
  set.seed(1)
  pr <- dist_pairs(dist(matrix(rnorm(400 * 5), 400)))
  start <- matrix(rnorm(800), 400)
  res <- tryCatch({
    setTimeLimit(elapsed = 0.2, transient = TRUE)
    engine(pr$dissim, pair_i = pr$pair_i, pair_j = pr$pair_j, n_points = pr$n, conf = start,
           criterion = 1L, max_iter = 100000L, tol = 0, step_tol = 0)
  }, error = function(e) conditionMessage(e), interrupt = function(i) "interrupt")
  setTimeLimit()
  expect_match(res, "time limit")
  # the session goes on normally
  expect_identical(worked(3L)$f, sqrt(sum(c(0, 1, 1)^2) / 14))
})
