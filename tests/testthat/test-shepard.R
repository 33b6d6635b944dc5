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

# The drawing of one plot on a pdf device of `width` x `height` inches in
# panels `mfrow`: the display list's calls of `routines` with their
# arguments, the axes and, for the last title drawn, its width in inches at
# the size it was drawn and the width of the figure.
drawing <- function(expr, width, height, mfrow = c(1L, 1L)) {
  grDevices::pdf(NULL, width = width, height = height)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  graphics::par(mfrow = mfrow)
  force(expr)
  calls <- lapply(grDevices::recordPlot()[[1]], function(e) e[[2]])
  names(calls) <- vapply(calls, function(a) a[[1]]$name, "")
  main <- Filter(function(a) !is.null(a[[2]]), calls[names(calls) == "C_title"])
  title <- main[[length(main)]]
  cex <- if (is.null(title$cex.main)) graphics::par("cex.main") else title$cex.main
  lines <- strsplit(title[[2]], "\n")[[1]]
  list(calls = calls, usr = graphics::par("usr"), fin = graphics::par("fin")[1L],
       title = max(graphics::strwidth(lines, "inches", cex = cex, font = 2)))
}

test_that("the Shepard legend covers neither the pairs nor the line, and stays inside the plot", {
  set.seed(1)
  us <- dist(scale(USArrests))
  fits <- list(euro = mdscale(eurodist), sammon = mdscale(dist(scale(swiss)), criterion = "sammon"),
               interval = mdscale(us, criterion = "interval"), spline = mdscale(us, criterion = "spline"),
               metric = mdscale(us, criterion = "metric_stress"))
  sizes <- list(list(7, 7), list(480 / 72, 480 / 72), list(4, 4), list(6.5, 3.6, c(1L, 2L)))
  for (name in names(fits)) {
    fit <- fits[[name]]
    # the line as drawn: the targets at the pairs, or the fitted curve
    line <- if (is.null(fit$transformation)) list(x = fit$pairs$dissim, y = Tavimor:::fit_targets(fit)) else
      Tavimor:::transformation_curve(fit)
    for (size in sizes) {
      info <- paste(name, size[[1]], size[[2]])
      d <- drawing(plot(fit, "shepard"), size[[1]], size[[2]], if (length(size) == 3L) size[[3]] else c(1L, 1L))
      box <- unlist(d$calls[names(d$calls) == "C_rect"][[1]][2:5])
      inside <- function(x, y) x >= box[1] & x <= box[3] & y >= min(box[2], box[4]) & y <= max(box[2], box[4])
      expect_lte(mean(inside(fit$pairs$dissim, fit$distances)), 0.003, label = info)
      expect_lte(mean(inside(line$x, line$y)), 0.003, label = info)
      expect_true(box[1] >= d$usr[1] && box[3] <= d$usr[2], info = info)
      # and the default title fits the figure
      expect_lte(d$title, d$fin, label = info)
    }
  }
})
