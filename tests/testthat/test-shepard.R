# The Shepard diagram.

test_that("the disparities make a monotone step line along the dissimilarities", {
  for (ties in c("primary", "secondary")) {
    fit <- mdscale(round(eurodist / 100), ties = ties)
    o <- order(fit$pairs$dissim, fit$disparities)
    expect_true(all(diff(fit$disparities[o]) >= -1e-9 * max(fit$disparities)))
  }
})

test_that("long pair lists are thinned evenly, ends included", {
  expect_identical(Tavimor:::thin_positions(5, 10), 1:5)
  k <- Tavimor:::thin_positions(1e6, 1000)
  expect_length(k, 1000)
  expect_identical(range(k), c(1, 1e6))
  expect_lt(diff(range(diff(k))), 2)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_invisible(plot(mdscale(dist(quakes[1:300, ])), "shepard", max_points = 500))
})
