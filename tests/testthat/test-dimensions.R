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

test_that("the suggestion is the fewest dimensions well below noise beyond which the value falls little", {
  suggest <- function(value, null_mean, ndim = seq_along(value)) {
    Tavimor:::suggest_dimension(data.frame(ndim = as.integer(ndim), value = value,
                                           null_mean = null_mean,
                                           ratio = ifelse(null_mean > 0, value / null_mean, NA)))
  }
  # tables of mds_dimensions() (values, permutations' means), rounded
  cases <- list(
    # road distances: a third dimension gains less than a tenth of noise's value
    list(c(0.233, 0.058, 0.0453, 0.0369), c(0.494, 0.305, 0.213, 0.154), 2L,
         "^Suggested: 2 dimensions, .*\\(ratio 0.19\\) .*\\(it falls by 0.0127 to 3, less than 0.1 times the permutations' mean at 2 \\(0.305\\)\\)$"),
    # mite: the ratio stays near 0.4, but the value falls by a third into 2
    list(c(0.2226, 0.1491, 0.117, 0.0944), c(0.554, 0.384, 0.292, 0.234), 2L,
         "\\(it falls by 0.0321 to 3, less than 0.1 times the permutations' mean at 2 \\(0.384\\)\\)$"),
    # dune: an elbow, the fall into 3 less than half the fall into 2
    list(c(0.294, 0.118, 0.072, 0.051), c(0.482, 0.297, 0.202, 0.147), 2L,
         "\\(it falls by 0.046 to 3, less than 0.5 times its fall of 0.176 from 1\\)$"),
    # points in three dimensions; points near a line
    list(c(0.375, 0.182, 0, 0), c(0.549, 0.378, 0.286, 0.227), 3L, "\\(it falls by 0 to 4, "),
    list(c(0.0677, 0.035, 0.0162), c(0.542, 0.371, 0.278), 1L,
         "^Suggested: 1 dimension, .*\\(it falls by 0.0327 to 2, less than 0.1 times the permutations' mean at 1"),
    list(c(0.2, 0.05, 0.06), c(0.5, 0.3, 0.2), 2L, "\\(it rises by 0.01 to 3\\)$"),
    # dimensions fitted with gaps: the next and the last of the table count
    list(c(0.3, 0.1, 0.09), c(0.5, 0.3, 0.2), 3L, "\\(it falls by 0.01 to 5, ", c(1, 3, 5)),
    # the permutations fit exactly beyond 2: the values still tell the fall
    list(c(0.3, 0.1, 0.05), c(0.5, 0.3, 0), 2L, "less than 0.5 times its fall of 0.2 from 1\\)$"),
    # noise; falls each more than half the one before up to the end; one dimension
    list(c(0.44, 0.267, 0.18), c(0.535, 0.358, 0.263), NA_integer_, "does not stand out from noise"),
    list(c(0.4, 0.2, 0.1), c(0.5, 0.45, 0.4), NA_integer_, "the value still falls much at 3 dimensions"),
    list(0.2, 0.5, NA_integer_, "still falls much at 1 dimension, "),
    list(c(0.3, 0.2), c(NA_real_, NA_real_), NA_integer_, "compares the values with those of permutations")
  )
  for (case in cases) {
    s <- do.call(suggest, case[-(3:4)])
    expect_identical(s$ndim, case[[3]], info = toString(case[[1]]))
    expect_match(s$why, case[[4]], info = toString(case[[1]]))
  }
})

test_that("mite is given two dimensions, and the fits of a table name its data", {
  env <- vegan_data("mite")
  set.seed(1)
  tab <- mds_dimensions(env$mite, distance = "bray", transform = "auto", ndim = 1:3,
                        replicates = 3, null = 5)
  expect_identical(attr(tab, "suggested")$ndim, 2L)
  fit <- attr(tab, "fits")[[2]]
  expect_identical(fit$call, quote(mdscale(d = env$mite, ndim = 2, replicates = 3,
                                           distance = "bray", transform = "auto")))
  expect_match(printed(fit), " Data: Wisconsin double standardisation of sqrt\\(env\\$mite\\) ")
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
