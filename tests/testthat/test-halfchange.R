# Half-change scaling of the axes.

test_that("the half-change factor is postMDS()'s on the same configuration", {
  skip_if_not_installed("vegan")
  env <- new.env()
  utils::data("dune", "varespec", package = "vegan", envir = env)
  cases <- list(list(x = env$dune, distance = "bray", transform = "none"),
                list(x = env$varespec, distance = "bray", transform = "auto"),
                list(x = env$dune, distance = "hellinger", transform = "none"))
  for (case in cases) {
    info <- paste(case$distance, case$transform)
    plain <- mdscale(case$x, distance = case$distance, transform = case$transform,
                     scaling = "none")
    half <- mdscale(case$x, distance = case$distance, transform = case$transform)
    d <- vegan::vegdist(plain$data$table, case$distance)
    post <- vegan::postMDS(plain$conf, d)
    expect_equal(half$scaling$factor, attr(post, "internalscaling"), tolerance = 1e-10, info = info)
    expect_equal(unname(half$conf), unname(post[, ]) * rep(sign(post[1, ] * half$conf[1, ]), each = nrow(post)),
                 tolerance = 1e-10, info = info)
    # everything of that length is scaled alike; the value is not
    hc <- half$scaling$factor
    expect_identical(half$value, plain$value, info = info)
    expect_equal(half$distances, as.vector(dist(half$conf)), tolerance = 1e-14, info = info)
    expect_equal(half$disparities, plain$disparities / hc, info = info)
    expect_match(printed(half), sprintf("Half-change scaling \\(the default .*divided by %s\\)",
                                  format(hc, digits = 5)), info = info)
  }
  expect_match(printed(plain), "Axes in the fitted scale: scaling = \"none\"")
})

test_that("half-change scaling needs a nonmetric fit, a ceiling and short pairs", {
  skip_if_not_installed("vegan")
  env <- new.env()
  utils::data("dune", package = "vegan", envir = env)
  d <- vegan::vegdist(env$dune)
  bare <- d
  attr(bare, "maxdist") <- NULL
  expect_error(mdscale(bare, scaling = "halfchange"), "attr\\(d, \"maxdist\"\\)")
  expect_error(mdscale(d, criterion = "sammon", scaling = "halfchange"), "not that of sammon")
  # a metric fit of a bounded distance keeps its units by default
  metric <- mdscale(env$dune, distance = "bray", criterion = "metric_stress")
  expect_identical(metric$scaling$why, "metric")
  # nearly every pair long: too few below the threshold for the line
  far <- d
  far[] <- 0.95 + seq_along(far) / 1e4
  far[1:5] <- 0.3
  expect_warning(fit <- mdscale(far, scaling = "halfchange"), "5 pairs are below 0.8 of the largest")
  expect_null(fit$scaling$factor)
  expect_same <- mdscale(far)
  expect_identical(fit$conf, expect_same$conf)
})
