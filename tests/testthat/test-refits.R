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
