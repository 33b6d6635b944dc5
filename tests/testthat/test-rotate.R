# mds_rotate(): the first axes along environmental variables.

test_that("mds_rotate() turns a fit as MDSrotate() turns monoMDS's, distances unchanged", {
  skip_if_not_installed("vegan")
  env <- new.env()
  utils::data("dune", "dune.env", package = "vegan", envir = env)
  d <- vegan::vegdist(env$dune)
  a1 <- env$dune.env$A1
  for (ndim in 2:3) {
    fit <- mdscale(env$dune, distance = "bray", ndim = ndim)
    mono <- vegan::monoMDS(d, y = fit$conf, k = ndim, maxit = 0)
    mono$points <- structure(fit$conf, pc = TRUE)
    mono$species <- fit$species
    want <- vegan::MDSrotate(mono, a1)
    rot <- mds_rotate(fit, a1)
    expect_equal(as.vector(dist(rot$conf)), as.vector(dist(fit$conf)), tolerance = 1e-12)
    # the first axis is the same; the axes after it are principal axes,
    # whose signs are arbitrary
    same_sign <- sign(colSums(rot$conf * want$points))
    expect_equal(unname(rot$conf), unname(want$points) * rep(same_sign, each = 20),
                 tolerance = 1e-10, ignore_attr = TRUE, info = ndim)
    expect_identical(unname(same_sign[1]), 1)
    expect_equal(unname(rot$species), unname(want$species) * rep(same_sign, each = 30),
                 tolerance = 1e-10, ignore_attr = TRUE, info = ndim)
    # the variable has no gradient along the other axes
    b <- stats::lm.fit(cbind(1, rot$conf), a1)$coefficients
    expect_lt(max(abs(b[-(1:2)])), 1e-10 * abs(b[2]))
    expect_match(printed(rot), "Rotated: axis 1 follows a1")
  }
  fit2 <- mdscale(env$dune, distance = "bray", ndim = 3)
  two <- mds_rotate(fit2, cbind(A1 = a1, moist = as.numeric(env$dune.env$Moisture)))
  expect_equal(unname(two$conf %*% t(two$rotation$matrix)), unname(fit2$conf), tolerance = 1e-12)
  b <- stats::lm.fit(cbind(1, two$conf), as.numeric(env$dune.env$Moisture))$coefficients
  expect_lt(abs(b[4]), 1e-10 * max(abs(b[2:3])))
})

test_that("mds_rotate() checks its variable", {
  fit <- mdscale(dist(scale(swiss[, -1])))
  cases <- list(
    list(quote(mds_rotate(fit, swiss$Fertility[-1])), "has 46 values per column but the fit has 47"),
    list(quote(mds_rotate(fit, cbind(swiss$Fertility, swiss$Agriculture))), "takes at most 1"),
    list(quote(mds_rotate(fit, factor(swiss$Fertility > 70))), "'variable' must be numeric"),
    list(quote(mds_rotate(fit, replace(swiss$Fertility, 2, NA))), "give na.rm = TRUE"),
    list(quote(mds_rotate(fit, rep(1, 47))), "has no direction"),
    # names instead of values
    list(quote(mds_rotate(fit, "Fertility")),
         "not their names: e.g. mds_rotate\\(fit, env\\$Fertility\\) for the column Fertility"),
    list(quote(mds_rotate(fit, c("Fertility", "Education"))),
         "mds_rotate\\(fit, env\\[, c\\(\"Fertility\", \"Education\"\\)\\]\\)"),
    list(quote(mds_rotate(mdscale(eurodist, ndim = 1), 1:21)), "one dimension cannot be rotated")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
  kept <- mds_rotate(fit, replace(swiss$Fertility, 2, NA), na.rm = TRUE)
  expect_equal(as.vector(dist(kept$conf)), as.vector(dist(fit$conf)), tolerance = 1e-12)
})
