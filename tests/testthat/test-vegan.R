# vegan's functions on a fit of the dune meadows (Bray-Curtis).

dune_fit <- function() {
  skip_if_not_installed("vegan")
  env <- new.env()
  utils::data("dune", "dune.env", package = "vegan", envir = env)
  list(fit = mdscale(vegan::vegdist(env$dune)), dune = env$dune, env = env$dune.env,
       d = vegan::vegdist(env$dune))
}

test_that("scores() gives the configuration by vegan's conventions", {
  x <- dune_fit()
  fit <- x$fit
  expect_identical(fit$points, fit$conf)
  # the columns of a nonmetric fit named as vegan names metaMDS's and monoMDS's
  nmds <- function(m) `colnames<-`(m, sub("^D", "NMDS", colnames(m)))
  expect_identical(vegan::scores(fit), nmds(fit$conf))
  expect_identical(vegan::scores(fit, display = "sites", choices = 2), nmds(fit$conf[, 2, drop = FALSE]))
  expect_identical(vegan::scores(fit, choices = 1:3), nmds(fit$conf))
  expect_identical(colnames(fit$conf), c("D1", "D2"))
  td <- vegan::scores(fit, tidy = TRUE)
  expect_named(td, c("score", "label", "NMDS1", "NMDS2"))
  expect_identical(td$label, rownames(x$dune))
  expect_identical(levels(td$score), "sites")
  cases <- list(
    list(quote(vegan::scores(fit, "species")),
         "no species scores: it was made from dissimilarities.*vegan::sppscores\\(fit\\) <- comm"),
    list(quote(vegan::scores(fit, "points")), "'display' must be \"sites\", \"species\" or \"both\""),
    list(quote(vegan::scores(fit, choices = 3)), "'choices' has no dimension of the fit, which has 2"),
    list(quote(vegan::scores(fit, choices = 0.5)), "'choices' must be whole numbers >= 1"),
    list(quote(vegan::scores(fit, tidy = NA)), "'tidy' must be TRUE or FALSE")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("scores() name their columns as vegan does for its fits of the same kind", {
  x <- dune_fit()
  set.seed(1)
  mono <- vegan::monoMDS(x$d)
  meta <- suppressWarnings(vegan::metaMDS(x$dune, trace = 0, trymax = 1))
  cases <- list(list("stress", colnames(vegan::scores(mono))),
                list("sstress", colnames(vegan::scores(mono))),
                list("interval", c("D1", "D2")),
                list("metric_stress", c("D1", "D2")),
                list("sammon", c("D1", "D2")),
                list("strain", c("D1", "D2")))
  for (case in cases) {
    fit <- mdscale(x$d, criterion = case[[1]], max_iter = 10)
    expect_identical(colnames(vegan::scores(fit)), case[[2]], info = case[[1]])
    expect_identical(colnames(fit$conf), c("D1", "D2"), info = case[[1]])
  }
  eco <- mdscale(x$dune, distance = "bray", max_iter = 10)
  expect_identical(lapply(vegan::scores(eco, "both"), colnames),
                   lapply(vegan::scores(meta, c("sites", "species")), colnames))
})

test_that("envfit, ordisurf, ordiplot, ordihull, procrustes and protest accept a fit", {
  x <- dune_fit()
  fit <- x$fit
  set.seed(1)
  ef <- vegan::envfit(fit, x$env, permutations = 0)
  expect_equal(ef$vectors$r, vegan::envfit(fit$conf, x$env, permutations = 0)$vectors$r)
  expect_identical(rownames(ef$factors$centroids)[1], "Moisture1")
  surf <- vegan::ordisurf(fit, x$env$A1, plot = FALSE)
  expect_equal(unname(surf$model$x1), unname(fit$conf[, 1]))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  op <- suppressMessages(vegan::ordiplot(fit))
  expect_equal(unname(op$sites), unname(fit$conf))
  hulls <- vegan::ordihull(fit, x$env$Management)
  expect_named(hulls, levels(x$env$Management))
  # a reflected, rotated and scaled copy is the same configuration
  turn <- matrix(c(cos(1), sin(1), sin(1), -cos(1)), 2)
  copy <- fit
  copy$conf <- copy$points <- 3 * fit$conf %*% turn
  expect_lt(vegan::procrustes(fit, copy)$ss, 1e-20)
  p <- vegan::protest(fit, copy, permutations = 19)
  expect_equal(p$t0, 1)
})

test_that("stressplot() and goodness() agree with vegan's own nonmetric scaling", {
  x <- dune_fit()
  for (ties in c("primary", "secondary")) {
    fit <- mdscale(x$d, ties = ties)
    # vegan's scaling evaluated at this configuration, without iterating
    mono <- vegan::monoMDS(x$d, y = fit$conf, maxit = 0, weakties = ties == "primary")
    expect_equal(mono$stress, fit$value)
    ind <- glance(fit)
    expect_equal(ind$r2_nonmetric, 1 - mono$stress^2)
    # the linear fit of vegan's stress plot, which stressplot() shows
    expect_equal(Tavimor:::fit_indices(fit)$r2_disparities, cor(mono$dist, mono$dhat)^2)
    expect_equal(vegan::goodness(fit), stats::setNames(vegan::goodness(mono), labels(x$d)))
  }
  rec <- record_plot(vegan::stressplot(fit, col = "blue", main = "M"))
  expect_identical(rec$value, list(x = fit$pairs$dissim, y = fit$distances, yf = fit$disparities))
  expect_identical(drawn(rec, "C_title")[[1]]$main, "M")
  pts <- Filter(function(a) a$type == "p", drawn(rec, "C_plotXY"))
  expect_true(all(pts[[1]]$col == "blue") && length(pts[[1]]$xy$x) == 190L)
  # the legend's linear fit is vegan's, not glance()'s r2_dissim, and says so
  shown <- function(v, of) {
    sprintf('"linear fit" ~ R^2 ~ "(distances and %s)" == "%s"', of, format(v, digits = 3))
  }
  expect_true(shown(cor(mono$dist, mono$dhat)^2, "disparities") %in% rec$text$label)
  expect_false(any(grepl(format(glance(fit)$r2_dissim, digits = 3), rec$text$label, fixed = TRUE)))
  # a metric criterion's targets are the dissimilarities: the two are the same
  metric <- mdscale(x$d, criterion = "metric_stress")
  rec <- record_plot(vegan::stressplot(metric))
  expect_true(shown(glance(metric)$r2_dissim, "dissimilarities") %in% rec$text$label)
})

test_that("stressplot() and plot() take vegan's argument names, without a flood of warnings", {
  x <- dune_fit()
  fit <- x$fit
  rec <- expect_silent(record_plot(vegan::stressplot(fit, p.col = "blue", l.col = "darkgreen",
                                                     lwd = 3)))
  drew <- drawn(rec, "C_plotXY")
  pts <- Filter(function(a) a$type == "p", drew)[[1]]
  step <- Filter(function(a) a$type == "s", drew)[[1]]
  expect_true(all(pts$col == "blue"))
  expect_identical(c(step$col, step$lwd), c("darkgreen", "3"))
  expect_silent(record_plot(plot(fit, display = "sites")))
  expect_silent(record_plot(plot(fit, "shepard", l.col = "blue")))
  expect_error(plot(fit, display = "species"), "no species scores")
  expect_error(plot(fit, display = "biplot"), "'display' must be \"sites\"")
  # arguments that are not graphical: one warning naming them, not one per
  # call that draws
  for (call in list(quote(plot(fit, foo = 1, choices = 1:2)),
                    quote(vegan::stressplot(fit, foo = 1, choices = 1:2)))) {
    w <- character()
    withCallingHandlers(record_plot(eval(call)), warning = function(cond) {
      w <<- c(w, conditionMessage(cond))
      invokeRestart("muffleWarning")
    })
    # plot() takes choices, vegan's name for dims; the Shepard diagram has none
    expected <- if (identical(call[[1]], as.name("plot"))) "'foo' is" else "'foo', 'choices' are"
    expect_identical(w, paste(expected, "not used: not graphical arguments"), info = deparse(call))
  }
})

test_that("goodness() adds up to the value on every criterion", {
  x <- dune_fit()
  for (criterion in c("sstress", "metric_stress", "strain")) {
    fit <- mdscale(x$d, criterion = criterion)
    expect_equal(sum(vegan::goodness(fit)^2), fit$value^2, info = criterion)
  }
  fit <- mdscale(x$d, criterion = "sammon")
  expect_equal(sum(vegan::goodness(fit)), fit$value)
})
