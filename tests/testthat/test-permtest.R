# The permutation test: the fit against refits of its dissimilarities in
# random order, or of its data with every column shuffled.

test_that("a map of cities is far better than chance: the p-value is at its floor", {
  set.seed(1)
  fit <- mdscale(eurodist)
  pt <- mds_permtest(fit, times = 19)
  expect_identical(pt$p_value, 1 / 20)
  expect_length(pt$null, 19L)
  expect_true(all(pt$null > 4 * fit$value))
  expect_output(print(pt), "p = 0.05 \\(0 of 19 permutations at or below the observed value\\)")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(pt), pt)
})

test_that("points at random in ten dimensions pass only against permuted dissimilarities", {
  set.seed(3)
  x <- matrix(rnorm(25 * 10), 25)
  fit <- mdscale(dist(x))
  # their distances still share the geometry of any set of points
  expect_identical(mds_permtest(fit, times = 19)$p_value, 1 / 20)
  # unrelated variables: the fit is one of the fits of shuffled columns
  pt <- mds_permtest(fit, times = 19, data = x, distance = dist)
  expect_identical(pt$permuted, "data")
  expect_gt(pt$p_value, 0.2)
})

test_that("each refit is a fit of the permuted dissimilarities, weights kept with their pairs", {
  set.seed(8)
  w <- runif(210, 0.5, 2)
  fit <- mdscale(eurodist, criterion = "metric_stress", weights = w)
  set.seed(5)
  pt <- mds_permtest(fit, times = 2)
  # refit 1 permutes with stream 1 of the streams seeded by one draw
  set.seed(5)
  perm <- Tavimor:::with_stream(Tavimor:::seed_source()(), sample.int(210))
  shuffled <- eurodist
  shuffled[] <- as.vector(eurodist)[perm]
  expect_equal(pt$null[1], mdscale(shuffled, criterion = "metric_stress", weights = w)$value)
})

test_that("wrong arguments are errors that name them", {
  fit <- mdscale(dist(scale(swiss)))
  cases <- list(
    list(quote(mds_permtest(eurodist)), "'fit' must be a fit of mdscale\\(\\)"),
    list(quote(mds_permtest(fit, times = 0)), "'times' must be a single whole number from 1"),
    list(quote(mds_permtest(fit, data = swiss)), "give both 'data'"),
    list(quote(mds_permtest(fit, data = swiss, distance = 1)),
         "^distance = 1 is not a method of vegan::vegdist\\(\\)"),
    list(quote(mds_permtest(fit, data = swiss, distance = "euclidean")),
         "distance\\(data\\) does not give the dissimilarities of the fit"),
    list(quote(mds_permtest(fit, data = swiss[-1, ], distance = dist)),
         "'data' has 46 rows but the fit has 47 objects"),
    list(quote(mds_permtest(fit, data = swiss, distance = dist)),
         "distance\\(data\\) does not give the dissimilarities of the fit"),
    list(quote(mds_permtest(fit, data = swiss, distance = function(x) dist(x[-1, ]))),
         "'distance' returned a dist object of size 46 for 47 objects"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("the x axis of the plot reaches the observed value", {
  skip_if_not_installed("vegan")
  data("dune", package = "vegan", envir = environment())
  set.seed(1)
  fit <- mdscale(vegan::vegdist(dune), replicates = 20)
  pt <- mds_permtest(fit, times = 49)
  # the permutations lie far above the fit, as in this example
  expect_gt(min(pt$null) - pt$observed, diff(range(pt$null)))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  plot(pt)
  ticks <- graphics::axTicks(1)
  expect_lte(min(ticks), pt$observed)
  expect_gte(max(ticks), max(pt$null))
})

test_that("autoplot(), tidy() and glance() of a permutation test", {
  set.seed(3)
  fit <- mdscale(eurodist)
  pt <- mds_permtest(fit, times = 9)
  expect_identical(tidy(pt), data.frame(permutation = 1:9, value = pt$null))
  g <- glance(pt)
  expect_identical(nrow(g), 1L)
  expect_identical(unlist(g[c("observed", "p_value", "times", "null_mean")]),
                   c(observed = pt$observed, p_value = 0.1, times = 9, null_mean = mean(pt$null)))
  expect_identical(g$permuted, "dissimilarities")
  skip_if_not_installed("ggplot2")
  built <- ggplot2::ggplot_build(ggplot2::autoplot(pt))
  # the fit's line at the observed value, within the x scale far below the
  # permutations
  expect_identical(built$data[[2]]$xintercept, pt$observed)
  range_x <- built$layout$panel_params[[1]]$x.range
  expect_lt(range_x[1], pt$observed)
  expect_gt(range_x[2], max(pt$null))
  expect_identical(sum(built$data[[1]]$count), 9)
  # the bins cover the permutations, not the gap down to the observed value
  set.seed(1)
  wide <- mds_permtest(mdscale(dist(scale(swiss))), times = 100)
  bins <- ggplot2::ggplot_build(ggplot2::autoplot(wide))$data[[1]]
  expect_equal(bins$xmin, utils::head(graphics::hist(wide$null, plot = FALSE)$breaks, -1))
  expect_gt(min(bins$xmin), wide$observed)
  expect_gt(sum(bins$count > 0), 4)
})
