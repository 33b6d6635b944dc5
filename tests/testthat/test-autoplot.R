# ggplot2 plots of a fit.

test_that("every plot type builds, with the configuration on equal scales", {
  skip_if_not_installed("ggplot2")
  fit <- mdscale(eurodist)
  for (type in c("configuration", "shepard", "contributions")) {
    p <- ggplot2::autoplot(fit, type)
    expect_s3_class(p, "ggplot")
    expect_error(ggplot2::ggplot_build(p), NA, info = type)
  }
  p <- ggplot2::autoplot(fit)
  b <- ggplot2::ggplot_build(p)
  expect_equal(b$data[[1]][c("x", "y")], data.frame(x = unname(fit$conf[, 1]), y = unname(fit$conf[, 2])),
               ignore_attr = TRUE)
  expect_identical(b$data[[2]]$label, labels(eurodist))
  expect_identical(p$coordinates$ratio, 1)
  # titles from the left edge of the plot, where the criterion's words fit
  expect_identical(p$theme$plot.title.position, "plot")
  expect_identical(c(p$labels$x, p$labels$y), c("Dimension 1", "Dimension 2"))
  expect_length(ggplot2::ggplot_build(ggplot2::autoplot(fit, labels = FALSE))$data, 1L)
  shep <- ggplot2::ggplot_build(ggplot2::autoplot(fit, "shepard"))
  expect_identical(nrow(shep$data[[1]]), 210L)
  expect_identical(sort(shep$data[[2]]$y), sort(fit$disparities))
  expect_identical(ggplot2::ggplot_build(ggplot2::autoplot(mdscale(eurodist, criterion = "sammon"),
                                                           "shepard"))$data[[2]]$slope, 1)
})

test_that("colour and shape come from the user's data, matched to the objects", {
  skip_if_not_installed("ggplot2")
  fit <- mdscale(dist(scale(swiss)))
  # reversed rows: matched to the objects by their names
  groups <- data.frame(catholic = swiss$Catholic > 50, fertility = swiss$Fertility,
                       row.names = rownames(swiss))[rev(seq_len(47)), ]
  contrib <- stats::setNames(summary(fit)$contributions$contribution, rownames(fit$conf))
  for (type in c("configuration", "contributions")) {
    p <- ggplot2::autoplot(fit, type, data = groups, colour = "catholic", shape = "catholic")
    built <- ggplot2::ggplot_build(p)$data[[1]]
    x <- if (type == "configuration") fit$conf[, 1] else contrib
    object <- names(x)[match(built$x, x)]
    expect_false(anyNA(object))
    catholic <- swiss[object, "Catholic"] > 50
    for (aes in c("colour", "shape")) {
      # one value per group, and different values for the two groups
      expect_identical(as.vector(lengths(tapply(built[[aes]], catholic, unique))), c(1L, 1L),
                       info = paste(type, aes))
      expect_length(unique(built[[aes]]), 2L)
    }
  }
  expect_identical(ggplot2::fortify(fit, groups), augment(fit, groups))
  cases <- list(
    list(quote(ggplot2::autoplot(fit, colour = "catholic")), "'colour' = \"catholic\" is not a column of 'data' \\(no 'data' was given\\)"),
    list(quote(ggplot2::autoplot(fit, data = groups, shape = "fertility")), "'shape' = \"fertility\" is a numeric column"),
    list(quote(ggplot2::autoplot(fit, data = groups, colour = 1)), "'colour' must be the name of a column of 'data', as a string"),
    list(quote(ggplot2::autoplot(fit, "shepard", colour = "catholic")), "the Shepard diagram shows pairs, not objects"),
    list(quote(ggplot2::autoplot(fit, "biplot")), "type = \"biplot\" is not one of"),
    list(quote(ggplot2::autoplot(fit, data = groups, colour = Catholic)),
         "^'colour' = Catholic is neither a column of 'data' nor a variable: give the name of a column of 'data', colour = \"Catholic\"$"),
    list(quote(ggplot2::autoplot(fit, "shepard", shape = catholic)), "the Shepard diagram shows pairs")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
  # a column named unquoted, as in aes(), is that column, also where a
  # variable of that name holds something else; a variable holding a name
  # still works
  quoted <- ggplot2::ggplot_build(ggplot2::autoplot(fit, data = groups, colour = "catholic",
                                                    shape = "catholic"))$data[[1]]
  catholic <- "fertility"
  bare <- ggplot2::ggplot_build(ggplot2::autoplot(fit, data = groups, colour = catholic,
                                                  shape = catholic))$data[[1]]
  expect_identical(bare, quoted)
  column <- "catholic"
  expect_identical(ggplot2::ggplot_build(ggplot2::autoplot(fit, data = groups, colour = column,
                                                           shape = column))$data[[1]], quoted)
})

test_that("the species stand apart in colour from every colour of the sites", {
  skip_if_not_installed("ggplot2")
  dune <- vegan_data("dune")$dune
  fit <- mdscale(dune, distance = "bray")
  # colour difference CIE94 of colours a from reference colours b (about 1
  # is just noticeable; red and ggplot2's first colour of groups, a salmon
  # red, are 15 apart)
  apart <- function(a, b) {
    lab <- function(x) grDevices::convertColor(t(grDevices::col2rgb(x)) / 255, "sRGB", "Lab")
    a <- lab(rep_len(a, length(b)))
    b <- lab(b)
    chroma <- function(m) sqrt(m[, 2]^2 + m[, 3]^2)
    dc <- chroma(a) - chroma(b)
    dh2 <- pmax((a[, 2] - b[, 2])^2 + (a[, 3] - b[, 3])^2 - dc^2, 0)
    sqrt((a[, 1] - b[, 1])^2 + (dc / (1 + 0.045 * chroma(b)))^2 +
           dh2 / (1 + 0.015 * chroma(b))^2) >= 25
  }
  env <- data.frame(row.names = rownames(dune), a1 = (1:20) / 20)
  for (k in 2:8) {
    env[[sprintf("g%d", k)]] <- factor(rep_len(seq_len(k), 20))
    env[[sprintf("c%d", k)]] <- as.character(env[[sprintf("g%d", k)]])
  }
  for (by in c("", names(env))) {
    p <- if (nzchar(by)) ggplot2::autoplot(fit, data = env, colour = by) else ggplot2::autoplot(fit)
    built <- ggplot2::ggplot_build(p)$data
    rows <- vapply(built, nrow, 0L)
    sites <- unique(built[[which(rows == 20L)[1L]]]$colour)
    species <- unique(unlist(lapply(built[rows == 30L], `[[`, "colour")))
    expect_length(species, 1L)
    expect_true(all(apart(species, sites)), info = by)
  }
})

test_that("dot charts name their rows: a 1-D fit in order, the largest contributions from 0", {
  skip_if_not_installed("ggplot2")
  one <- mdscale(dist(scale(swiss)), ndim = 1)
  b <- ggplot2::ggplot_build(ggplot2::autoplot(one))
  expect_identical(b$layout$panel_params[[1]]$y$get_labels(),
                   rownames(one$conf)[order(one$conf[, 1])])
  set.seed(5)
  x <- matrix(rnorm(400), 200, dimnames = list(sprintf("o%d", 1:200), NULL))
  many <- mdscale(dist(x) + runif(19900), max_iter = 20)
  contrib <- stats::setNames(summary(many)$contributions$contribution, rownames(many$conf))
  p <- ggplot2::autoplot(many, "contributions")
  b <- ggplot2::ggplot_build(p)
  expect_identical(rev(b$layout$panel_params[[1]]$y$get_labels()),
                   names(sort(contrib, decreasing = TRUE))[1:40])
  expect_identical(b$layout$panel_params[[1]]$x.range[1], 0)
  expect_identical(p$labels$subtitle, "the 40 largest of 200 objects")
  expect_identical(nrow(ggplot2::ggplot_build(ggplot2::autoplot(many, "contributions",
                                                                  labels = TRUE))$data[[1]]), 200L)
})

test_that("the contributions of a landmark fit show the landmarks only", {
  skip_if_not_installed("ggplot2")
  set.seed(2)
  lm <- mds_landmarks(matrix(rnorm(600), ncol = 3), landmarks = 50, criterion = "metric_stress")
  p <- ggplot2::autoplot(lm, "contributions")
  expect_identical(p$labels$subtitle, "the 40 largest of 50 landmarks")
  all <- ggplot2::autoplot(lm, "contributions", labels = TRUE)
  expect_identical(nrow(ggplot2::ggplot_build(all)$data[[1]]), 50L)
  expect_false(anyNA(all$data$.contribution))
})

test_that("the Shepard titles of interval and spline fits fit a plot 6 inches wide", {
  skip_if_not_installed("ggplot2")
  # measured in Courier, wider than the sans fonts of bitmaps, where the
  # titles were cut off (a bitmap device's fonts would stay allocated at exit,
  # which the sanitizer runs take for a leak)
  d <- dist(scale(USArrests))
  grDevices::pdf(NULL, width = 6, height = 5, family = "Courier")
  on.exit(grDevices::dev.off())
  inches <- function(u) grid::convertWidth(u, "in", valueOnly = TRUE)
  for (criterion in c("interval", "spline", "stress")) {
    g <- ggplot2::ggplotGrob(ggplot2::autoplot(mdscale(d, criterion = criterion), "shepard"))
    k <- which(g$layout$name == "title")
    # from the left edge of the panel, where the title starts, to its end
    left <- sum(inches(g$widths[seq_len(g$layout$l[k] - 1L)]))
    expect_lt(left + inches(grid::grobWidth(g$grobs[[k]])), 6, label = criterion)
  }
})
