# Base graphics plots: graphical arguments, labels inside the plot and apart,
# the contribution chart, one-dimensional fits.

swiss_fit <- function(...) mdscale(dist(scale(swiss)), ...)

# The points drawn (the type = "n" call of plot() draws none; a legend may
# draw one symbol per entry).
symbols_drawn <- function(rec) Filter(function(a) a$type == "p", drawn(rec, "C_plotXY"))
data_points <- function(rec) {
  pts <- symbols_drawn(rec)
  pts[[which.max(lengths(lapply(pts, function(a) a$xy$x)))]]
}

test_that("graphical arguments reach every plot type", {
  fit <- swiss_fit()
  one <- swiss_fit(ndim = 1)
  cases <- list(list(fit, "configuration"), list(fit, "shepard"), list(fit, "contributions"),
                list(one, "configuration"))
  for (case in cases) {
    what <- paste(case[[1]]$ndim, case[[2]])
    rec <- record_plot(plot(case[[1]], case[[2]], col = "blue", cex = 1.3, pch = 17,
                            main = "M", xlab = "X", ylab = "Y"))
    title <- drawn(rec, "C_title")[[1]]
    expect_identical(c(title$main, title$xlab, title$ylab), c("M", "X", "Y"), info = what)
    pts <- data_points(rec)
    expect_true(all(pts$col == "blue") && all(pts$cex == 1.3) && all(pts$pch == 17), info = what)
    # the labels, written as text in the plot or in the margins of a dot chart
    labels <- if (case[[2]] == "shepard") list() else if (case[[1]]$ndim == 2 &&
                                                           case[[2]] == "configuration") {
      drawn(rec, "C_text")
    } else {
      Filter(function(a) length(a$text) > 1L, drawn(rec, "C_mtext"))
    }
    for (k in labels) expect_true(all(k$col == "blue") && all(k$cex == 1.3), info = what)
  }
  # this call failed with "formal argument 'col' matched by multiple actual arguments"
  expect_error(record_plot(plot(fit, "shepard", col = "blue", lwd = 2)), NA)
})

test_that("colours given per object follow the objects into every label", {
  fit <- swiss_fit()
  col <- ifelse(swiss$Catholic > 50, "red", "blue")
  want <- stats::setNames(col, rownames(swiss))
  conf <- record_plot(plot(fit, col = col, labels = TRUE))
  expect_identical(unlist(lapply(drawn(conf, "C_text"), `[[`, "col")),
                   unname(want[conf$text$label]))
  contrib <- drawn(record_plot(plot(fit, "contributions", col = col)), "C_mtext")[[1]]
  expect_identical(contrib$col, unname(want[contrib$text]))
  # a colour of the titles leaves the points alone
  expect_true(all(data_points(record_plot(plot(fit, col.main = "red")))$col == "black"))
  # a factor colours by its level codes, as base graphics does
  group <- factor(ifelse(swiss$Catholic > 50, "catholic", "protestant"))
  code <- stats::setNames(as.integer(group), rownames(swiss))
  conf <- record_plot(plot(fit, col = group))
  expect_identical(drawn(conf, "C_text")[[1]]$col, unname(code[conf$text$label]))
  expect_identical(data_points(conf)$col, unname(code))
  contrib <- drawn(record_plot(plot(fit, "contributions", col = group)), "C_mtext")[[1]]
  expect_identical(contrib$col, unname(code[contrib$text]))
  for (type in c("configuration", "contributions")) for (bad in list("nope", -1, list("red"), TRUE)) {
    expect_error(record_plot(plot(fit, type, col = bad)), "^'col' must be colour names",
                 info = paste(type, format(bad)))
  }
})

test_that("labels stay inside the plot, with axis titles by dimension", {
  fit <- swiss_fit()
  # one size for all, or one label larger than the first (sized as its own)
  sizes <- list(1.2, ifelse(rownames(swiss) == "V. De Geneve", 2, 0.7))
  for (labels in list(NULL, TRUE)) for (cex in sizes) {
    rec <- record_plot(plot(fit, labels = labels, cex = cex))
    t <- rec$text
    expect_true("V. De Geneve" %in% t$label)
    expect_true(all(t$x - t$w / 2 >= rec$usr[1] & t$x + t$w / 2 <= rec$usr[2] &
                      t$y - t$h / 2 >= rec$usr[3] & t$y + t$h / 2 <= rec$usr[4]))
    title <- drawn(rec, "C_title")[[1]]
    expect_identical(c(title$xlab, title$ylab), c("Dimension 1", "Dimension 2"))
  }
  expect_identical(nrow(record_plot(plot(fit, labels = TRUE))$text), 47L)
  expect_null(record_plot(plot(fit, labels = FALSE))$text)
  three <- swiss_fit(ndim = 3)
  title <- drawn(record_plot(plot(three, dims = c(3, 1))), "C_title")[[1]]
  expect_identical(c(title$xlab, title$ylab), c("Dimension 3", "Dimension 1"))
  # vegan's name for dims
  rec <- record_plot(plot(three, choices = c(3, 1)))
  expect_identical(drawn(rec, "C_title")[[1]][c("xlab", "ylab")],
                   list(xlab = "Dimension 3", ylab = "Dimension 1"))
  expect_identical(data_points(rec)$xy$x, unname(three$conf[, 3]))
})

test_that("choices, vegan's name for dims, is taken wherever dims is", {
  three <- swiss_fit(ndim = 3)
  stab <- mds_stability(mdscale(dist(scale(swiss)), ndim = 3, max_iter = 20), times = 3)
  al <- mds_procrustes(three, three$conf + 0.01)
  base <- list(fit = function(...) plot(three, ...), stability = function(...) plot(stab, ...),
               procrustes = function(...) plot(al, ...))
  for (k in names(base)) {
    expect_identical(record_plot(base[[k]](choices = c(1, 3)))$calls,
                     record_plot(base[[k]](dims = c(1, 3)))$calls, info = k)
    expect_false(identical(record_plot(base[[k]](choices = c(1, 3)))$calls,
                           record_plot(base[[k]]())$calls), info = k)
  }
  expect_error(plot(stab, choices = c(1, 4)), "'choices' must be two different dimensions")
  if (requireNamespace("ggplot2", quietly = TRUE)) {
    built <- function(p) ggplot2::ggplot_build(p)$data
    expect_identical(built(ggplot2::autoplot(three, choices = c(1, 3))),
                     built(ggplot2::autoplot(three, dims = c(1, 3))))
    expect_identical(built(ggplot2::autoplot(three, choices = c(1, 3)))[[1]]$y, unname(three$conf[, 3]))
    expect_identical(built(ggplot2::autoplot(stab, choices = c(1, 3))),
                     built(ggplot2::autoplot(stab, dims = c(1, 3))))
    expect_error(ggplot2::autoplot(three, dims = 1:2, choices = 2:3), "give 'dims' or 'choices'")
  }
  if (requireNamespace("plotly", quietly = TRUE)) {
    view <- mds_plot3d(three, choices = c(3, 1, 2))
    expect_equal(plotly::plotly_build(view)$x$data[[1]]$x, unname(three$conf[, 3]), ignore_attr = TRUE)
    expect_error(mds_plot3d(three, choices = 1:2), "'choices' must be three different dimensions")
  }
})

test_that("labels written by default overlap no other label and cover no other point", {
  set.seed(4)
  x <- matrix(rnorm(1600), 800, dimnames = list(sprintf("object %d", 1:800), NULL))
  many <- mdscale(dist(x), max_iter = 20)
  for (fit in list(mdscale(eurodist), many)) {
    rec <- record_plot(plot(fit))
    t <- rec$text
    pts <- data_points(rec)$xy
    expect_length(pts$x, fit$n)
    overlap <- outer(seq_len(nrow(t)), seq_len(nrow(t)), function(a, b) {
      a != b & abs(t$x[a] - t$x[b]) < (t$w[a] + t$w[b]) / 2 &
        abs(t$y[a] - t$y[b]) < (t$h[a] + t$h[b]) / 2
    })
    expect_false(any(overlap))
    own <- match(t$label, rownames(fit$conf))
    covered <- outer(seq_len(nrow(t)), seq_len(fit$n), function(a, p) {
      p != own[a] & abs(pts$x[p] - t$x[a]) < t$w[a] / 2 & abs(pts$y[p] - t$y[a]) < t$h[a] / 2
    })
    expect_false(any(covered))
    # up to 50 objects every label is written (before, eurodist lost one)
    if (fit$n == 800) expect_true(nrow(t) > 20 && nrow(t) < 200) else expect_identical(nrow(t), 21L)
  }
})

test_that("every label is written beside its own point, also where the plot is crowded", {
  fits <- list(euro = mdscale(eurodist), swiss = swiss_fit())
  # devices of 500 x 400 and 600 x 500 pixels at 72 per inch, ordinary sizes
  cases <- expand.grid(fit = names(fits), width = c(500, 600) / 72, cex = c(1, 1.5),
                       stringsAsFactors = FALSE)
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    fit <- fits[[case$fit]]
    rec <- record_plot(plot(fit, cex = case$cex), case$width, case$width * 0.8)
    t <- rec$text
    expect_setequal(t$label, rownames(fit$conf))
    p <- fit$conf[t$label, ]
    # how far the label's box is from its point, across and up, in label heights
    across <- pmax(abs(t$x - p[, 1]) - t$w / 2, 0) / t$h
    up <- pmax(abs(t$y - p[, 2]) - t$h / 2, 0) / t$h
    info <- paste(case, collapse = " ")
    expect_true(all(pmax(across, up) > 0), info = info)
    # before, crowded labels went two to four label heights away
    expect_lt(max(across, up), 1.1)
  }
})

test_that("a one-dimensional fit names every object in the order of its coordinate", {
  for (fit in list(mdscale(eurodist, ndim = 1), swiss_fit(ndim = 1))) {
    names <- drawn(record_plot(plot(fit)), "C_mtext")
    at <- unlist(lapply(names, `[[`, "at"))
    lab <- unlist(lapply(names, `[[`, "text"))
    expect_setequal(lab, rownames(fit$conf))
    expect_identical(as.numeric(at), unname(rank(fit$conf[lab, 1])))
  }
})

test_that("the contribution chart is sorted from the top, starts at 0 and shows the largest", {
  fit <- swiss_fit()
  contrib <- stats::setNames(summary(fit)$contributions$contribution, rownames(fit$conf))
  rec <- record_plot(plot(fit, "contributions", labels = TRUE))
  names <- drawn(rec, "C_mtext")[[1]]
  expect_identical(names$text[order(-names$at)], names(sort(contrib, decreasing = TRUE)))
  expect_identical(rec$usr[1], 0)
  expect_identical(drawn(record_plot(plot(fit, "stress")), "C_mtext"),
                   drawn(record_plot(plot(fit, "contributions")), "C_mtext"))

  set.seed(5)
  x <- matrix(rnorm(1600), 800, dimnames = list(sprintf("o%d", 1:800), NULL))
  many <- mdscale(dist(x) + runif(319600), max_iter = 20)
  contrib <- stats::setNames(summary(many)$contributions$contribution, rownames(many$conf))
  m <- drawn(record_plot(plot(many, "contributions")), "C_mtext")
  k <- length(m[[1]]$text)
  expect_true(k >= 20 && k < 40)
  expect_setequal(m[[1]]$text, names(sort(contrib, decreasing = TRUE))[seq_len(k)])
  expect_identical(m[[2]]$text, sprintf("the %d largest of 800 objects", k))
  expect_length(drawn(record_plot(plot(many, "contributions", labels = TRUE)), "C_mtext")[[1]]$text,
                800L)
})

test_that("the types of vegan's ordination plots: symbols, labels at the points, axes", {
  fit <- swiss_fit()
  conf <- unname(fit$conf)
  for (type in c("p", "points")) {
    rec <- record_plot(plot(fit, type = type, col = "red"))
    expect_null(rec$text)
    expect_identical(cbind(data_points(rec)$xy$x, data_points(rec)$xy$y), conf)
  }
  for (type in c("t", "text")) {
    rec <- record_plot(plot(fit, type = type, cex = 0.6))
    expect_length(symbols_drawn(rec), 0L)
    text <- drawn(rec, "C_text")[[1]]
    expect_identical(cbind(text$xy$x, text$xy$y), conf)
    expect_identical(as.character(text$labels), rownames(fit$conf))
    expect_true(all(text$cex == 0.6))
  }
  rec <- record_plot(plot(fit, type = "n"))
  expect_length(symbols_drawn(rec), 0L)
  expect_null(rec$text)
  expect_true(all(rec$usr[c(1, 3)] <= apply(conf, 2, min) & rec$usr[c(2, 4)] >= apply(conf, 2, max)))
})

test_that("the plot arguments are checked", {
  three <- swiss_fit(ndim = 3)
  cases <- list(
    list(quote(plot(three, dims = c(1, 4))), "'dims' must be two different dimensions from 1 to 3"),
    list(quote(plot(three, dims = c(2, 2))), "'dims' must be two different dimensions"),
    list(quote(plot(three, dims = c(1.5, 2))), "'dims' must be two different dimensions"),
    list(quote(plot(three, dims = "1")), "'dims' must be two different dimensions"),
    list(quote(plot(three, choices = 1:3)), "'choices' must be two different dimensions from 1 to 3"),
    list(quote(plot(three, dims = 1:2, choices = 2:3)), "give 'dims' or 'choices', vegan's name for it, not both"),
    list(quote(plot(three, labels = "yes")), "'labels' must be TRUE or FALSE"),
    list(quote(plot(three, labels = NA)), "'labels' must be TRUE or FALSE"),
    list(quote(plot(three, "shepard", max_points = 0)), "'max_points' must be a single whole number from 2"),
    list(quote(plot(three, "shepard", max_points = "all")), "'max_points' must be a single whole number"),
    list(quote(plot(three, "strain")),
         paste0("^type = \"strain\" is not one of \"configuration\", \"shepard\", ",
                "\"contributions\", \"points\", \"text\", \"none\"$"))
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("default titles fit the figure: smaller, or on two lines, on small devices and panels", {
  fit <- mdscale(dist(scale(USArrests)), criterion = "interval")
  long <- "Contribution of each object to interval stress"
  cases <- expand.grid(type = c("configuration", "shepard", "contributions"),
                       width = c(7, 4, 3), stringsAsFactors = FALSE)
  for (k in seq_len(nrow(cases))) {
    grDevices::pdf(NULL, width = cases$width[k], height = 5)
    plot(fit, cases$type[k])
    fin <- graphics::par("fin")[1L]
    grDevices::dev.off()
    rec <- record_plot(plot(fit, cases$type[k]), cases$width[k], 5)
    title <- Filter(function(a) !is.null(a$main), drawn(rec, "C_title"))[[1]]
    grDevices::pdf(NULL, width = cases$width[k], height = 5)
    plot(fit, cases$type[k])
    cex <- if (is.null(title[["cex.main"]])) graphics::par("cex.main") else title[["cex.main"]]
    wide <- max(graphics::strwidth(strsplit(title$main, "\n")[[1]], "inches", cex = cex, font = 2))
    grDevices::dev.off()
    expect_lte(wide, fin, label = paste(cases$type[k], cases$width[k]))
  }
  # at 3 inches the contributions' title takes two lines
  main <- Filter(function(a) !is.null(a$main),
                 drawn(record_plot(plot(fit, "contributions"), 3, 5), "C_title"))[[1]]$main
  expect_identical(gsub("\n", " ", main), long)
  expect_match(main, "\n")
  # a title of the user's is drawn as given
  expect_identical(drawn(record_plot(plot(fit, "contributions", main = long), 3, 5), "C_title")[[1]]$main,
                   long)
})

test_that("plot titles name the criterion in words, with its value to three digits", {
  cases <- list(list("metric_stress", "Metric stress = 0.0722"),
                list("stress", "Kruskal's stress \\(nonmetric\\) = 0.058"),
                list("sammon", "Sammon's mapping error = 0.0094"))
  for (case in cases) {
    fit <- mdscale(eurodist, criterion = case[[1]])
    titles <- vapply(c("configuration", "shepard", "contributions"), function(type) {
      main <- Filter(Negate(is.null), lapply(drawn(record_plot(plot(fit, type)), "C_title"), `[[`, "main"))
      main[[1]]
    }, "")
    expect_match(titles[[1]], paste0("^", case[[2]], "$"), info = case[[1]])
    expect_match(titles[[2]], paste0("^Shepard diagram, ", case[[2]], "$"), ignore.case = TRUE,
                 info = case[[1]])
    expect_false(any(grepl("_", titles, fixed = TRUE)), info = case[[1]])
  }
})
