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

test_that("only a community table gets species scores; a table of variables is shown as objects", {
  dune <- dune_table()
  jaccard <- function(x) vegan::vegdist(x, "jaccard")
  cases <- list(
    list(quote(mdscale(dune, distance = "bray")), TRUE),
    list(quote(mdscale(dune, distance = "euclidean", transform = "sqrt")), TRUE),
    list(quote(mdscale(dune, distance = jaccard)), TRUE),
    list(quote(mdscale(mtcars, distance = "euclidean", transform = "auto")), TRUE),
    list(quote(mdscale(dune, distance = "euclidean")), FALSE),
    list(quote(mdscale(mtcars, distance = "euclidean")), FALSE),
    list(quote(mdscale(iris[, 1:4], distance = "manhattan")), FALSE),
    list(quote(mdscale(mtcars, distance = "gower")), FALSE),
    list(quote(mdscale(mtcars, distance = function(x) dist(scale(x)))), FALSE))
  for (case in cases) {
    info <- deparse(case[[1]])
    fit <- suppressWarnings(eval(case[[1]]))
    expect_identical(!is.null(fit$species), case[[2]], info = info)
    shows <- grepl("Species scores of", printed(fit))
    expect_identical(shows, case[[2]], info = info)
    expect_identical(unique(tidy(fit)$type), c("sites", if (case[[2]]) "species"), info = info)
    pch <- unlist(lapply(drawn(record_plot(plot(fit)), "C_plotXY"), `[[`, "pch"))
    expect_identical(any(pch == 3), case[[2]], info = info)
    if (!case[[2]]) {
      expect_error(vegan::scores(fit, "species"),
                   paste0("^the fit has no species scores: its table is of variables, not species ",
                          "\\(.*, no transformation\\).*vegan::envfit\\(fit, data\\)"),
                   info = info)
      # added on purpose, they are there
      vegan::sppscores(fit) <- eval(case[[1]][[2]])
      expect_identical(dim(fit$species), c(ncol(eval(case[[1]][[2]])), 2L), info = info)
    }
  }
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
  # the messages name the community table given, not the arguments of mdscale()
  env <- new.env()
  utils::data("dune.env", package = "vegan", envir = env)
  cases <- list(list(env$dune.env, "^the community table has 4 columns that are not numeric \\(\"Moisture\", .*\\); species scores"),
                list(as.list(dune), "^the community table must be a data frame or a matrix"),
                list(replace(dune, cbind(2, 3), NA), "^the community table has a value that is not finite \\(NA\\) in row 2"))
  for (case in cases) {
    msg <- tryCatch({
      vegan::sppscores(fit) <- case[[1]]
      ""
    }, error = conditionMessage)
    expect_match(msg, case[[2]])
    expect_false(grepl("'d'|'data'|'distance'|'value'", msg), info = msg)
  }
})

test_that("a fit without species scores says why", {
  dune <- dune_table()
  cases <- list(
    list(mdscale(vegan::vegdist(dune)), "it was made from dissimilarities"),
    list(mdscale(scale(dune), distance = "altGower", criterion = "metric_stress"),
         "^the fit has no species scores: its table has negative values \\(the smallest is -[0-9.]+\\); species scores are averages"))
  for (case in cases) {
    expect_error(vegan::scores(case[[1]], "species"), case[[2]])
    expect_error(plot(case[[1]], display = "species"), case[[2]])
  }
})

test_that("scores() gives sites, species or both, by vegan's conventions", {
  dune <- dune_table()
  fit <- mdscale(dune, distance = "bray")
  both <- vegan::scores(fit, "both")
  expect_named(both, c("sites", "species"))
  expect_identical(both, vegan::scores(fit, c("species", "sites")))
  nmds <- function(m) `colnames<-`(m, sub("^D", "NMDS", colnames(m)))
  expect_identical(both$species, nmds(fit$species[, 1:2]))
  expect_identical(vegan::scores(fit, "species", choices = 2), nmds(fit$species[, 2, drop = FALSE]))
  td <- vegan::scores(fit, "both", tidy = TRUE)
  expect_identical(as.character(td$score), rep(c("sites", "species"), c(20, 30)))
  expect_identical(td$label, c(rownames(dune), names(dune)))
  tt <- tidy(fit)
  expect_identical(tt$type, rep(c("sites", "species"), c(20, 30)))
  expect_identical(as.vector(as.matrix(tt[tt$type == "species", c("D1", "D2")])),
                   as.vector(fit$species))
  expect_true(all(is.na(tt$contribution[tt$type == "species"])))
  # matrix chooses the rows, by position too, as broom's tidy() of prcomp
  expect_identical(tidy(fit, "species"), `rownames<-`(tt[tt$type == "species", ], NULL))
  expect_identical(tidy(fit, matrix = "sites"), tt[tt$type == "sites", ])
  expect_identical(tidy(fit, matrix = "all"), tt)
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
  expect_identical(unname(op$species), unname(fit$species[, 1:2]))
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

test_that("points() and text() add a fit's sites or species to a plot, as vegan's do", {
  dune <- dune_table()
  fit <- mdscale(dune, distance = "bray")
  rec <- record_plot({
    plot(fit, type = "n")
    points(fit, display = "sites", pch = 19)
    text(fit, display = "species", select = c("Achimill", "Salirepe"))
    points(fit, "species", choices = 2:1, shrink = TRUE)
  })
  pts <- drawn(rec, "C_plotXY")
  sites <- Filter(function(a) identical(a$pch, 19), pts)[[1]]
  expect_identical(cbind(sites$xy$x, sites$xy$y), unname(fit$conf))
  crosses <- Filter(function(a) identical(a$pch, 3), pts)[[1]]
  shrunk <- vegan::scores(fit, "species", choices = 2:1, shrink = TRUE)
  expect_identical(cbind(crosses$xy$x, crosses$xy$y), unname(shrunk))
  expect_identical(crosses$col, "red")
  expect_identical(rec$text$label, c("Achimill", "Salirepe"))
  expect_identical(cbind(rec$text$x, rec$text$y), unname(fit$species[c("Achimill", "Salirepe"), ]))
  cases <- list(list(quote(points(fit, "both")), "one display at a time"),
                list(quote(text(fit, "species", labels = 1:3)), "one label per species \\(30\\), not 3"),
                list(quote(points(fit, select = 25)), "'select' must pick sites"),
                list(quote(points(mdscale(vegan::vegdist(dune)), "species")), "no species scores"),
                list(quote(points(mdscale(dune, distance = "bray", ndim = 1))), "a fit of one dimension"))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  plot(fit, type = "n")
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})
