# Species scores: weighted averages of the sites, and where they are shown.

dune_table <- function() {
  skip_if_not_installed("vegan")
  env <- new.env()
  utils::data("dune", package = "vegan", envir = env)
  env$dune
}

test_that("species scores are vegan's expanded weighted averages of the site scores", {
  skip_if_not_installed("vegan")
  env <- new.env()
  utils::data("varespec", "dune", package = "vegan", envir = env)
  for (case in list(list(x = env$dune, transform = "none", ndim = 2),
                    list(x = env$varespec, transform = "auto", ndim = 3))) {
    fit <- mdscale(case$x, distance = "bray", transform = case$transform, ndim = case$ndim)
    want <- vegan::wascores(fit$conf, fit$data$table, expand = TRUE)
    expect_equal(unclass(fit$species), unclass(want), tolerance = 1e-10, ignore_attr = FALSE,
                 info = case$transform)
    # without the expansion: the weighted averages themselves
    expect_equal(vegan::scores(fit, "species", shrink = TRUE),
                 vegan::wascores(fit$conf, fit$data$table), tolerance = 1e-10,
                 ignore_attr = TRUE, info = case$transform)
  }
  # a species absent from every site has no score; negative data have none
  x <- cbind(env$dune, absent = 0)
  expect_true(all(is.na(mdscale(x, distance = "bray")$species["absent", ])))
  expect_null(mdscale(scale(env$dune), distance = "euclidean")$species)
})

test_that("sppscores<- gives a fit of dissimilarities the species scores of a fit of the table", {
  dune <- dune_table()
  fit <- mdscale(vegan::vegdist(dune))
  vegan::sppscores(fit) <- dune
  expect_identical(fit$species, mdscale(dune, distance = "bray", scaling = "none")$species)
  # rows matched by name
  shuffled <- fit
  vegan::sppscores(shuffled) <- dune[rev(seq_len(nrow(dune))), ]
  expect_identical(shuffled$species, fit$species)
  expect_error(vegan::sppscores(fit) <- dune[-1, ], "has 19 rows but the fit has 20 objects")
  expect_error(vegan::sppscores(fit) <- dune - 1, "negative values")
})

test_that("scores() gives sites, species or both, by vegan's conventions", {
  dune <- dune_table()
  fit <- mdscale(dune, distance = "bray")
  both <- vegan::scores(fit, "both")
  expect_named(both, c("sites", "species"))
  expect_identical(both, vegan::scores(fit, c("species", "sites")))
  expect_identical(both$species, fit$species[, 1:2])
  expect_identical(vegan::scores(fit, "species", choices = 2), fit$species[, 2, drop = FALSE])
  td <- vegan::scores(fit, "both", tidy = TRUE)
  expect_identical(as.character(td$score), rep(c("sites", "species"), c(20, 30)))
  expect_identical(td$label, c(rownames(dune), names(dune)))
  tt <- tidy(fit)
  expect_identical(tt$type, rep(c("sites", "species"), c(20, 30)))
  expect_identical(as.vector(as.matrix(tt[tt$type == "species", c("D1", "D2")])),
                   as.vector(fit$species))
  expect_true(all(is.na(tt$contribution[tt$type == "species"])))
})

test_that("plot(), autoplot(), ordiplot() and ordipointlabel() show the species with the sites", {
  dune <- dune_table()
  fit <- mdscale(dune, distance = "bray")
  crosses <- function(rec) {
    pts <- Filter(function(a) identical(a$type, "p"), drawn(rec, "C_plotXY"))
    sum(unlist(lapply(pts, `[[`, "pch")) == 3)
  }
  cases <- list(list(display = NULL, sites = 20, species = 30),
                list(display = "sites", sites = 20, species = 0),
                list(display = "species", sites = 0, species = 30))
  for (case in cases) {
    rec <- record_plot(if (is.null(case$display)) plot(fit) else plot(fit, display = case$display))
    expect_identical(crosses(rec), as.integer(case$species), info = case$display)
    expect_setequal(rec$text$label, c(if (case$sites) rownames(dune), if (case$species) names(dune)))
  }
  expect_error(plot(mdscale(vegan::vegdist(dune)), display = "species"), "no species scores")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  op <- suppressMessages(vegan::ordiplot(fit))
  expect_identical(op$species, fit$species[, 1:2])
  pl <- vegan::ordipointlabel(fit)
  expect_identical(nrow(pl$points), 50L)
  skip_if_not_installed("ggplot2")
  g <- ggplot2::autoplot(fit)
  built <- ggplot2::ggplot_build(g)
  rows <- vapply(built$data, nrow, 0L)
  expect_true(all(c(20L, 30L) %in% rows))
  expect_identical(sum(rows == 30L), 2L)   # the species' crosses and their labels
  expect_false(any(vapply(ggplot2::ggplot_build(ggplot2::autoplot(fit, display = "sites"))$data,
                          nrow, 0L) == 30L))
})
