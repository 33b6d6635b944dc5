# mds_plot3d(): the widget's traces, and the widget as a browser shows it
# from a self-contained file, with no network.

# Two groups of ten points in three dimensions, fitted in three.
two_groups <- function() {
  set.seed(4)
  x <- rbind(matrix(rnorm(30), 10), matrix(rnorm(30, mean = 4), 10))
  rownames(x) <- sprintf("p%02d", 1:20)
  list(fit = mdscale(dist(x), ndim = 3, criterion = "metric_stress"),
       data = data.frame(group = rep(c("a", "b"), each = 10), name = tolower(rownames(x)),
                         row.names = rownames(x)))
}

test_that("the view holds the chosen dimensions, labels and colours of every object", {
  skip_if_not_installed("plotly")
  g <- two_groups()
  # the traces' vectors without plotly's marks
  traces <- function(view) {
    lapply(plotly::plotly_build(view)$x$data, function(t) lapply(t, function(v) {
      if (is.atomic(v)) as.vector(v) else v
    }))
  }
  one <- traces(mds_plot3d(g$fit, dims = c(3, 1, 2)))
  expect_length(one, 1L)
  expect_identical(unname(one[[1]][c("x", "y", "z")]),
                   unname(as.list(as.data.frame(g$fit$conf[, c(3, 1, 2)]))))
  expect_identical(one[[1]]$text, rownames(g$fit$conf))
  expect_identical(one[[1]]$mode, "markers+text")
  # coloured by a column of the data: one trace per group, in the data's order
  byg <- traces(mds_plot3d(g$fit, data = g$data, colour = "group", labels = "name"))
  expect_identical(vapply(byg, `[[`, "", "name"), c("a", "b"))
  expect_identical(unlist(lapply(byg, `[[`, "text")), g$data$name)
  expect_identical(unlist(lapply(byg, `[[`, "x")), unname(g$fit$conf[, 1]))
  expect_match(byg[[2]]$hovertext[1], "^p11<br>group: b$")
  expect_identical(traces(mds_plot3d(g$fit, labels = FALSE))[[1]]$mode, "markers")
  layout <- plotly::plotly_build(mds_plot3d(g$fit))$x$layout
  expect_identical(layout$scene$aspectmode, "data")
  expect_identical(layout$scene$zaxis$title, "Dimension 3")
  # the title at the left, clear of the tool bar at the right, with room above
  expect_match(layout$title$text, "^Metric stress = ")
  expect_identical(list(layout$title$xanchor, layout$margin$t), list("left", 60))
  # a numeric column colours the markers on a scale named by it, and nothing
  # else: plotly warned on building ("textfont.color doesn't (yet) support
  # data arrays") and left the colour bar untitled
  g$data$size <- seq_len(20)
  expect_no_warning(built <- plotly::plotly_build(mds_plot3d(g$fit, data = g$data, colour = "size")))
  marker <- built$x$data[[1]]$marker
  expect_identical(as.vector(marker$color), 1:20)
  expect_identical(marker$colorbar$title$text, "size")
  two <- mdscale(eurodist)
  cases <- list(
    list(quote(mds_plot3d(two)), "needs a fit of at least three dimensions, and this one has 2: fit with ndim = 3"),
    list(quote(mds_plot3d(g$fit, dims = c(1, 2, 2))), "'dims' must be three different dimensions from 1 to 3"),
    list(quote(mds_plot3d(g$fit, dims = 1:2)), "'dims' must be three different dimensions"),
    list(quote(mds_plot3d(g$fit, data = g$data, colour = "grp")), "'colour' = \"grp\" is not a column of 'data'$"),
    list(quote(mds_plot3d(g$fit, labels = "name")), "'labels' = \"name\" is not a column of 'data' \\(no 'data' was given\\)"),
    list(quote(mds_plot3d(g$fit, labels = 1)), "'labels' must be NULL, TRUE, FALSE or the name of a column"),
    list(quote(mds_plot3d(g$fit, size = 0)), "'size' must be a single number > 0"),
    list(quote(mds_plot3d(g$fit$conf)), "'fit' must be a fit of mdscale\\(\\)")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

# Headless Chromium with no network and a profile of its own: the command
# line for `args`, or NULL where there is no Chromium. Under a preloaded
# sanitizer runtime (make sanitize) the browser would run with it too.
chromium <- function(profile, ...) {
  browser <- Sys.which(c("chromium", "chromium-browser"))
  browser <- browser[nzchar(browser)]
  if (!length(browser) || nzchar(Sys.getenv("LD_PRELOAD"))) return(NULL)
  c(browser[[1]], "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    paste0("--user-data-dir=", profile), "--host-resolver-rules=MAP * ~NOTFOUND",
    if (Sys.info()[["effective_user"]] == "root") "--no-sandbox", ...)
}

run_browser <- function(command) {
  out <- system2(command[1], shQuote(command[-1]), stdout = TRUE, stderr = FALSE)
  paste(out, collapse = "\n")
}

test_that("the widget saved as one file shows its points in a browser with no network", {
  skip_on_cran()
  skip_if_not_installed("plotly")
  skip_if_not_installed("htmlwidgets")
  skip_if_not(rmarkdown::pandoc_available(), "pandoc is needed for a self-contained file")
  dir <- tempfile("plot3d")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  shot <- file.path(dir, "view.png")
  command <- chromium(file.path(dir, "profile"), "--window-size=800,600",
                      "--virtual-time-budget=10000", paste0("--screenshot=", shot))
  skip_if(is.null(command), "no headless Chromium")
  g <- two_groups()
  view <- mds_plot3d(g$fit, data = g$data, colour = "group", labels = FALSE, size = 8,
                     colors = c("#FF0000", "#0000FF"))
  page <- file.path(dir, "view.html")
  htmlwidgets::saveWidget(view, page, selfcontained = TRUE)
  html <- paste(readLines(page, warn = FALSE), collapse = "\n")
  # every script and style sheet is in the file: none on the web, and the
  # folder of libraries beside it can go
  expect_false(grepl("<(script|link)[^>]*(src|href)=\"(https?:)?//", html))
  unlink(file.path(dir, "view_files"), recursive = TRUE)
  run_browser(c(command, paste0("file://", page)))
  expect_true(file.exists(shot))
  # the screenshot's pixels of each group's colour, counted by the browser
  # itself: each group's ten points cover thousands of them
  probe <- file.path(dir, "probe.html")
  writeLines(c("<html><body><script>",
               "var img = new Image();",
               "img.onload = function() {",
               "  var c = document.createElement('canvas'); c.width = img.width; c.height = img.height;",
               "  var g = c.getContext('2d'); g.drawImage(img, 0, 0);",
               "  var d = g.getImageData(0, 0, c.width, c.height).data, red = 0, blue = 0;",
               "  for (var i = 0; i < d.length; i += 4) {",
               "    if (d[i] > 200 && d[i + 1] < 60 && d[i + 2] < 60) red++;",
               "    if (d[i] < 60 && d[i + 1] < 60 && d[i + 2] > 200) blue++;",
               "  }",
               "  document.title = 'red=' + red + ' blue=' + blue;",
               "};",
               "img.src = 'view.png';",
               "</script></body></html>"), probe)
  dom <- run_browser(c(chromium(file.path(dir, "profile2"), "--allow-file-access-from-files",
                                "--virtual-time-budget=5000", "--dump-dom"),
                       paste0("file://", probe)))
  counts <- as.integer(regmatches(dom, regexec("red=([0-9]+) blue=([0-9]+)", dom))[[1]][-1])
  expect_length(counts, 2L)
  expect_true(all(counts > 2000), info = paste(counts, collapse = ", "))
})
