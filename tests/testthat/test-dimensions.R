# The dimensions table: best values against the values of permutations.

# The ring round the suggested dimensionality in a recorded plot().
rings <- function(rec) {
  Filter(function(a) identical(a$pch, 1) && length(a$xy$x) == 1L, drawn(rec, "C_plotXY"))
}

test_that("the scree of a three-dimensional cloud falls and flattens after three", {
  set.seed(4)
  x <- matrix(rnorm(30 * 3), 30)
  d <- dist(x) * exp(rnorm(435, sd = 0.05))
  tab <- mds_dimensions(d, ndim = 1:5, replicates = 2, null = 3)
  expect_s3_class(tab, "mds_dimensions")
  expect_named(tab, c("ndim", "value", "spread", "found", "null_mean", "null_q05", "null_q95",
                      "ratio"))
  expect_true(all(diff(tab$value) < 0))
  drop <- -diff(tab$value)
  expect_lt(max(drop[3:4]), 0.2 * drop[2])
  # structure: far below the band of the permutations
  expect_true(all(tab$value < tab$null_q05))
  expect_true(all(tab$null_q05 <= tab$null_mean & tab$null_mean <= tab$null_q95))
  expect_equal(tab$ratio, tab$value / tab$null_mean)
  fits <- attr(tab, "fits")
  expect_identical(vapply(fits, `[[`, 0L, "ndim"), 1:5)
  expect_identical(tab$value, vapply(fits, `[[`, 0, "value"))
  expect_identical(dim(attr(tab, "null_values")), c(3L, 5L))
  expect_output(print(tab), "Best stress of 2 starts at each dimension, against 3 permutations")
  # the dimensionality suggested, said and marked
  expect_identical(attr(tab, "suggested")$ndim, 3L)
  expect_output(print(tab), "Suggested: 3 dimensions, the fewest whose value")
  rec <- record_plot(expect_identical(plot(tab), tab))
  ring <- rings(rec)
  expect_identical(c(ring[[1]]$xy$x, ring[[1]]$xy$y), c(3, tab$value[3]))
  skip_if_not_installed("ggplot2")
  p <- ggplot2::autoplot(tab)
  expect_identical(p$labels$subtitle, "suggested: 3 dimensions")
  at <- which(vapply(p$layers, function(l) identical(l$aes_params$shape, 1), NA))
  ring <- ggplot2::ggplot_build(p)$data[[at]]
  expect_identical(c(ring$x, ring$y, ring$shape), c(3, tab$value[3], 1))
})

test_that("the suggestion is the fewest dimensions well below noise beyond which the gain is small", {
  suggest <- function(ratio, ndim = seq_along(ratio)) {
    Tavimor:::suggest_dimension(data.frame(ndim = as.integer(ndim), ratio = ratio))
  }
  cases <- list(
    # road distances: far below noise at 2, and a third dimension gains nothing
    list(c(0.47, 0.19, 0.21, 0.24), 2L,
         "^Suggested: 2 dimensions, .*\\(ratio 0.19\\) .*\\(it rises by 0.02 to 3, after 0.28 from 1\\)$"),
    # an elbow: the fall into 2 is large, the one beyond it less than half of that
    list(c(0.46, 0.21, 0.11, 0), 2L, "\\(it falls by 0.1 to 3, after 0.25 from 1\\)$"),
    # falls of 0.05 and more, each more than half the one before: on to 3
    list(c(0.7, 0.49, 0.15, 0.178, 0.196), 3L, "^Suggested: 3 dimensions"),
    list(c(0.45, 0.39, 0.36), 2L, "^Suggested: 2 dimensions"),
    # dimensions fitted with gaps: the next and the last of the table count
    list(c(0.6, 0.3, 0.28), 3L, "\\(it falls by 0.02 to 5, after 0.3 from 1\\)$", c(1, 3, 5)),
    list(c(0.2, 0.19), 1L, "^Suggested: 1 dimension, .*\\(it falls by 0.01 to 2\\)$"),
    # the permutations fit exactly beyond: no fall can be measured
    list(c(0.3, 0.1, NA), 2L, "\\(the ratio is not defined at 3\\)$"),
    list(c(0.8, 0.67, 0.6, 0.55, 0.51), NA_integer_, "does not stand out from noise"),
    list(c(0.8, 0.55, 0.45, 0.39, 0.31), NA_integer_, "still falls much at 5 dimensions"),
    list(0.2, NA_integer_, "still falls much at 1 dimension, "),
    list(c(NA_real_, NA_real_), NA_integer_, "compares the values with those of permutations")
  )
  for (case in cases) {
    s <- do.call(suggest, case[-(2:3)])
    expect_identical(s$ndim, case[[2]], info = toString(case[[1]]))
    expect_match(s$why, case[[3]], info = toString(case[[1]]))
  }
})

test_that("without permutations the table has no null columns to show", {
  tab <- mds_dimensions(eurodist, ndim = 2:1, replicates = 1, null = 0,
                        criterion = "metric_stress")
  expect_identical(tab$ndim, 1:2)
  expect_true(all(is.na(tab$null_mean) & is.na(tab$ratio)))
  out <- capture.output(print(tab))
  expect_false(any(grepl("null_mean", out)))
  expect_true(any(grepl("Best metric_stress of 1 start at each dimension$", out)))
  expect_output(print(tab), "\nNo suggestion: the rule compares")
  expect_length(rings(record_plot(plot(tab))), 0L)
})

test_that("wrong arguments are errors that name them", {
  fit <- mdscale(eurodist)
  cases <- list(
    list(quote(mds_dimensions(eurodist, ndim = c(1, 1))), "'ndim' must hold different"),
    list(quote(mds_dimensions(eurodist, ndim = 0:2)), "'ndim' must hold different"),
    list(quote(mds_dimensions(eurodist, ndim = 1:2, null = -1)), "'null' must be"),
    list(quote(mds_dimensions(eurodist, ndim = 1:2, start = fit)), "'start' cannot be a fit"),
    list(quote(mds_dimensions(eurodist, ndim = 25, null = 0)), "'ndim' must be a whole number"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("the ratio is NA where the permutations fit exactly, and print keeps small spreads readable", {
  d <- dist(matrix(c(0, 0, 1, 0, 0, 2), 3, byrow = TRUE))
  set.seed(1)
  tab <- suppressWarnings(mds_dimensions(d, ndim = 1, replicates = 3, null = 3))
  expect_identical(tab$null_mean, 0)
  expect_false(is.nan(tab$ratio))
  expect_true(is.na(tab$ratio))
  expect_output(print(tab), " NA\nNo suggestion")
  # a spread of 5e-06 in one row leaves the other rows in plain digits
  set.seed(1)
  tab <- mds_dimensions(dist(scale(swiss)), ndim = 1:4, replicates = 5, null = 3,
                        criterion = "sammon")
  expect_lt(tab$spread[4], 1e-5)
  out <- capture.output(print(tab))
  expect_match(out[4], "^ +2 +0.0269 +0.01949 +4 ")
  expect_match(out[6], "^ +4 +0.001608 +4.984e-06 +4 ")
})

test_that("autoplot() draws the scree with the band of the permutations when there are any", {
  skip_if_not_installed("ggplot2")
  set.seed(1)
  tab <- mds_dimensions(eurodist, ndim = 1:3, replicates = 2, null = 3)
  built <- ggplot2::ggplot_build(ggplot2::autoplot(tab))
  band <- built$data[[1]]
  expect_equal(band$ymin, tab$null_q05)
  expect_equal(band$ymax, tab$null_q95)
  expect_equal(built$data[[3]]$y, tab$value)
  expect_lte(built$layout$panel_params[[1]]$y.range[1], 0)
  geoms <- function(p) unname(vapply(p$layers, function(l) class(l$geom)[1], ""))
  expect_identical(geoms(ggplot2::autoplot(tab))[1:2], c("GeomRibbon", "GeomLine"))
  plain <- ggplot2::autoplot(mds_dimensions(eurodist, ndim = 1:2, replicates = 1, null = 0))
  expect_false("GeomRibbon" %in% geoms(plain))
  expect_equal(ggplot2::ggplot_build(plain)$data[[1]]$y, vapply(attr(tab, "fits")[1:2], `[[`, 0, "value"),
               tolerance = 1e-6)
})

test_that("a single dimension shows the permutations' mean and band that the legend names", {
  set.seed(1)
  tab <- mds_dimensions(eurodist, ndim = 2, replicates = 1, null = 3)
  rec <- record_plot(plot(tab))
  box <- drawn(rec, "C_rect")
  expect_length(box, 1L)
  expect_equal(unname(unlist(box[[1]][c(2, 4)])), c(tab$null_q05, tab$null_q95))
  mean <- drawn(rec, "C_segments")[[1]]
  expect_equal(unname(unlist(mean[c(2, 4)])), rep(tab$null_mean, 2))
  expect_true(mean[[1]] < 2 && mean[[3]] > 2)
  skip_if_not_installed("ggplot2")
  built <- ggplot2::ggplot_build(ggplot2::autoplot(tab))$data
  expect_equal(c(built[[1]]$ymin, built[[1]]$ymax), c(tab$null_q05, tab$null_q95))
  expect_equal(c(built[[2]]$y, built[[2]]$yend), rep(tab$null_mean, 2))
})
