# Refits under the user's plan: the same results under every plan.

test_that("every result is identical under a sequential and a two-worker plan", {
  skip_on_cran()
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  sw <- swiss[1:20, ]
  d <- dist(scale(sw))
  scaled <- function(x) dist(scale(x))
  run <- function() {
    set.seed(1)
    fit <- mdscale(d, start = "random", replicates = 2)
    list(perm = mds_permtest(fit, times = 5),
         data = mds_permtest(fit, times = 3, data = sw, distance = scaled),
         dims = mds_dimensions(d, ndim = 1:2, replicates = 2, null = 3),
         jack = mds_stability(fit),
         boot = mds_stability(fit, "bootstrap", data = sw, distance = scaled, times = 3),
         after = runif(1))
  }
  here <- run()
  future::plan(future::multisession, workers = 2)
  there <- expect_no_warning(run())
  for (k in names(here)) {
    a <- here[[k]]
    b <- there[[k]]
    if (is.list(a) && !is.data.frame(a)) a$call <- b$call <- NULL
    attr(a, "call") <- attr(b, "call") <- NULL
    if (k == "dims") attr(a, "fits") <- attr(b, "fits") <- lapply(attr(a, "fits"), function(f) {
      f$call <- NULL
      f
    })
    expect_identical(b, a, info = k)
  }
})

test_that("a landmark fit is refused by the refits, which name the fit that works", {
  set.seed(1)
  x <- scale(quakes[1:120, 1:4])
  lm <- mds_landmarks(x, landmarks = 30)
  calls <- list(
    permtest = function() mds_permtest(lm, times = 3),
    jackknife = function() mds_stability(lm),
    bootstrap = function() mds_stability(lm, "bootstrap", data = x, distance = dist, times = 3))
  for (k in names(calls)) {
    expect_error(calls[[k]](), paste0("^'fit' is a fit of mds_landmarks\\(\\): only its 30 landmarks ",
                                      "were fitted, the other 90 objects placed.*",
                                      "mdscale\\(dist\\(x\\[fit\\$landmarks, \\]\\)"), info = k)
  }
  # the remedy the message gives runs
  fit <- mdscale(dist(x[lm$landmarks, ]), criterion = lm$criterion)
  expect_equal(fit$value, lm$value, tolerance = 1e-6)
  expect_s3_class(mds_permtest(fit, times = 3), "mds_permtest")
})

test_that("warnings of the user's distance function say in which refit they arose", {
  set.seed(2)
  x <- matrix(rnorm(60), 15, dimnames = list(NULL, letters[1:4]))
  # warns on any data other than the data of the fit
  picky <- function(y) {
    if (!identical(unname(y), unname(x))) warning("these are not the original data")
    dist(y)
  }
  fit <- mdscale(dist(x), criterion = "metric_stress")
  cases <- list(
    list(call = function() mds_stability(fit, "bootstrap", data = x, distance = picky, times = 2),
         prefix = "in a bootstrap resample of the columns of 'data': "),
    list(call = function() mds_permtest(fit, times = 2, data = x, distance = picky),
         prefix = "in a permutation of the values within each column of 'data': "))
  for (k in cases) {
    seen <- list()
    withCallingHandlers(k$call(), warning = function(w) {
      seen[[length(seen) + 1L]] <<- w
      invokeRestart("muffleWarning")
    })
    expect_length(seen, 2)
    expect_identical(conditionMessage(seen[[1]]), paste0(k$prefix, "these are not the original data"))
    expect_null(conditionCall(seen[[1]]))
  }
})
