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

test_that("permutations fitted side by side give the values of one refit at a time", {
  # under the criteria whose refits run side by side, with ties, missing pairs
  # and a null table of two dimensions
  d <- dist(scale(quakes[1:30, ]))
  holes <- d
  holes[c(3, 70)] <- NA
  cases <- list(list(d = d, criterion = "stress", ties = "primary"),
                list(d = round(d, 1), criterion = "stress", ties = "primary"),
                list(d = round(d, 1), criterion = "sstress", ties = "secondary"),
                list(d = holes, criterion = "metric_stress", ties = "primary"),
                list(d = d, criterion = "sammon", ties = "primary"),
                list(d = d, criterion = "interval", ties = "primary"))
  one_at_a_time <- function(base, k, refit) {
    set.seed(5)
    lapply(Tavimor:::refit_tasks(k), function(task) {
      Tavimor:::with_stream(task$seed, refit(task, base$q, base))
    })
  }
  for (case in cases) {
    fit <- mdscale(case$d, criterion = case$criterion, ties = case$ties, threads = 2)
    set.seed(5)
    pt <- mds_permtest(fit, times = 5)
    base <- Tavimor:::refit_base(fit)
    expect_identical(pt$null, unlist(one_at_a_time(base, 5, Tavimor:::permuted_refit)),
                     info = case$criterion)
  }
  set.seed(5)
  dims <- mds_dimensions(d, 1:2, replicates = 1, null = 3, threads = 2)
  base <- Tavimor:::refit_base(attr(dims, "fits")[[1L]])
  base$dims <- 1:2
  expect_identical(unname(attr(dims, "null_values")),
                   do.call(rbind, one_at_a_time(base, 3, Tavimor:::null_refits)))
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

test_that("the warnings of the refits come once each, with how many refits gave them", {
  skip_on_cran()
  set.seed(2)
  x <- matrix(rnorm(60), 15)
  fit <- mdscale(dist(x), criterion = "metric_stress")
  # warns when the first or the second value of the first column moved,
  # counting the calls that warned
  seen <- new.env()
  loud <- function(y) {
    for (k in 1:2) {
      if (y[k, 1] != x[k, 1]) {
        seen$n[k] <- seen$n[k] + 1
        warning(sprintf("value %d moved", k))
      }
    }
    dist(y)
  }
  refits <- list(
    perm = function(distance) mds_permtest(fit, times = 12, data = x, distance = distance),
    boot = function(distance) {
      mds_stability(fit, "bootstrap", data = x, distance = distance, times = 12)
    })
  run <- function(distance) {
    lapply(refits, function(f) {
      set.seed(3)
      r <- f(distance)
      r[names(r) != "call"]
    })
  }
  caught <- function(expr) {
    w <- character()
    value <- withCallingHandlers(expr, warning = function(cond) {
      w <<- c(w, conditionMessage(cond))
      invokeRestart("muffleWarning")
    })
    list(value = value, warnings = w)
  }
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  want <- character()
  for (f in refits) {
    seen$n <- c(0, 0)
    set.seed(3)
    caught(f(loud))
    want <- c(want, sprintf("in %d of 12 refits: value %d moved", seen$n, 1:2)[seen$n > 0])
  }
  expect_true(any(grepl("^in ([1-9]|1[01]) of 12", want)))
  here <- caught(run(loud))
  expect_identical(here$warnings, want)
  # the results are those of the same distances without warnings
  expect_identical(here$value, run(function(y) dist(y)))
  future::plan(future::multisession, workers = 2)
  expect_identical(caught(run(loud)), here)
})
