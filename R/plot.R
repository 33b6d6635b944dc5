# Base graphics plots of a fit: the configuration with labels that stay
# inside the plot and do not overlap, and the contribution of each object as
# a sorted dot chart. The Shepard diagram is in shepard.R.

#' Plots of a scaling fit
#'
#' Base graphics plots of a fit of [mdscale()]: the configuration with the
#' object labels, the Shepard diagram (distances against dissimilarities,
#' with the disparities as a step line for the nonmetric criteria and the
#' line of equality for the others, and the two \eqn{R^2}{R^2} of vegan's
#' stress plot, see [stressplot.mdscale()]),
#' or the contribution of each object to the criterion (see
#' [summary.mdscale()]) as a sorted dot chart.
#'
#' In the configuration plot the axes have equal scales and the limits are
#' widened so that the labels fit inside the plot. By default each label is
#' written beside its point (right, above, left, below or at a corner), half
#' a character from it, where it overlaps no other label and covers no other
#' point. Up to 50 objects every label is written, the most crowded first:
#' one with no free place stays beside its point, where it overlaps the other
#' labels and points least, rather than move away from it; with more objects
#' the labels thin out to those that have room (the points farthest from the
#' centre first). A one-dimensional fit is drawn
#' as a dot chart, one row per object in the order of the coordinate, with
#' the names in the margins (on every few rows when the rows are closer than
#' a line of text).
#'
#' The contribution chart lists the objects from the largest contribution
#' down, on an axis that starts at 0; by default it shows as many objects as
#' have room for a readable label (the largest ones, with a note of how many
#' are shown).
#'
#' The Shepard diagram's legend goes to the corner of the plot where it
#' covers the fewest pairs and the least of the line, smaller where it is
#' wider than the plot; where every corner would cover some, the vertical
#' axis is lengthened to make room for it above the pairs. A default title
#' that would run past the edges of the figure (a small device, a panel of
#' `par(mfrow =)`) is drawn smaller, or on two lines; a title given as
#' `main` is drawn as given.
#'
#' Graphical arguments in `...` reach every plot: `col`, `cex`, `pch`, `bg`,
#' `lwd` and `font` style the points and labels (given one per object, they
#' follow the objects: `col = groups`, a factor, colours the objects by
#' group with the colours of the palette, as in base graphics), the others
#' (`xlab`, `ylab`, `xlim`, `ylim`, `sub`, `las`, `cex.axis`, ...) go to
#' [graphics::plot()]. In the Shepard diagram `lwd` is the width of the line,
#' and vegan's names `p.col` and `l.col` (see [stressplot.mdscale()]) set the
#' colours of the points and of the line. Arguments that are not graphical
#' are left out with one warning.
#'
#' The ordination plots of vegan have their types too: `type = "points"`
#' draws the configuration as symbols only, `"text"` writes each label at its
#' point instead of a symbol, `"none"` sets up the axes only (for `text()`,
#' `points()` or vegan's `ordi*()` functions to draw on); any abbreviation of
#' a type (`"t"`, `"p"`, `"n"`) is enough.
#'
#' @param x A fit returned by [mdscale()].
#' @param type `"configuration"`, `"shepard"` or `"contributions"`
#'   (`"stress"` is accepted for `"contributions"`), or `"points"`, `"text"`
#'   or `"none"`, as in vegan's ordination plots.
#' @param dims The two dimensions to show in the configuration plot.
#' @param choices vegan's name for `dims` (as in `vegan::scores()`); give
#'   one of the two.
#' @param labels `NULL` (the default) for every label up to 50 objects and
#'   the labels that have room beyond, `TRUE`
#'   for every label (in the contribution chart: every object), `FALSE` for
#'   symbols only (in the contribution chart: every object, without names).
#' @param max_points Largest number of pairs drawn in the Shepard diagram, a
#'   whole number >= 2; a longer pair list is thinned evenly along the
#'   dissimilarities.
#' @param main The title; by default the criterion and its value.
#' @param display What the configuration plot shows, as vegan's plots take
#'   it: `"sites"`, `"species"` or both (`"both"`, or both names). By default
#'   the sites and, for a fit with species scores (see Species scores in
#'   [mdscale()]), the species, as red crosses with italic red labels, placed
#'   with the sites' (`col`, `pch` and the other styles of `...` style the
#'   sites). A one-dimensional fit shows its sites only.
#' @param ... Graphical arguments, see Details.
#' @return `x`, invisibly.
#' @seealso [mdscale()], [autoplot.mdscale()] for ggplot2,
#'   [stressplot.mdscale()]
#' @examples
#' fit <- mdscale(eurodist)
#' plot(fit)
#' plot(fit, "shepard", col = "blue")
#' plot(fit, "contributions")
#'
#' sw <- mdscale(dist(scale(swiss)))
#' plot(sw, col = ifelse(swiss$Catholic > 50, "red", "blue"), cex = 0.9)
#' plot(sw, type = "t", cex = 0.7)
#' @export
plot.mdscale <- function(x, type = c("configuration", "shepard", "contributions"),
                         dims = c(1L, 2L), labels = NULL, max_points = 50000, main = NULL,
                         display = c("sites", "species"), choices = NULL, ...) {
  type <- plot_type(type, missing(type), ordination_types)
  display <- plot_display(display, missing(display), x)
  asked <- dims_arg(dims, choices, !missing(dims))
  if (!is.null(labels)) labels <- flag(labels, "labels")
  max_points <- whole_number(max_points, "max_points", 2)
  dims <- plot_dims(asked$dims, x$ndim, asked$what)
  dots <- graphical_args(list(...), c(point_args, if (type == "shepard") shepard_args))
  switch(type,
         shepard = shepard_plot(x, max_points, main, dots),
         contributions = plot_contributions(x, labels, main, dots),
         plot_configuration(x, dims, labels, main, dots,
                            show = if (type == "configuration") "both" else type, display))
  invisible(x)
}

#' Add the sites or species of a fit to a plot
#'
#' `points()` and `text()` draw the sites (the configuration) or the species
#' scores of a fit of [mdscale()] on the current plot, as vegan's methods do
#' for `vegan::metaMDS()`: set up the axes with `plot(fit, type = "none")`
#' (or `vegan::ordiplot(fit, type = "none")`), then add what to show, each
#' in its own style.
#'
#' @param x A fit returned by [mdscale()], of two or more dimensions.
#' @param display `"sites"` or `"species"` (the species scores of a fit
#'   from a community table, see Species scores in [mdscale()]).
#' @param choices The two dimensions, as plotted (vegan's name; `dims` in
#'   [plot.mdscale()]).
#' @param labels For `text()`: the labels, one per site or species in the
#'   order of `scores(x, display)`; by default their names.
#' @param shrink `TRUE` for species scores without their expansion, as in
#'   [scores()][scores.mdscale].
#' @param select The sites or species to draw: a logical vector, or their
#'   numbers or names; `NULL` (the default) for all. A species absent from
#'   every site has no score and is not drawn.
#' @param ... Graphical arguments of [graphics::points()] or
#'   [graphics::text()] (`col`, `cex`, `pch`, `font`, `pos`, ...), over the
#'   styles of [plot.mdscale()]: sites as small dots or plain labels,
#'   species as red crosses or red italic labels.
#' @return `x`, invisibly.
#' @seealso [plot.mdscale()], [scores()][scores.mdscale]
#' @examples
#' \dontshow{if (!requireNamespace("vegan", quietly = TRUE))
#'   message("This example needs vegan, which is not installed: ",
#'           "install.packages(\"vegan\")")}
#' @examplesIf requireNamespace("vegan", quietly = TRUE)
#' data(dune, package = "vegan")
#' fit <- mdscale(dune, distance = "bray")
#' plot(fit, type = "none")
#' points(fit, display = "sites", pch = 19)
#' text(fit, display = "species", select = colSums(dune) > 30)
#' @name points.mdscale
#' @exportS3Method graphics::points
points.mdscale <- function(x, display = "sites", choices = c(1L, 2L), shrink = FALSE,
                           select = NULL, ...) {
  at <- added_scores(x, display, choices, shrink, select, "points")
  style <- if (at$display == "sites") list(pch = 20, cex = 0.8) else
    list(pch = 3, cex = 0.7, col = "red")
  do.call(graphics::points, utils::modifyList(c(list(x = at$xy[, 1L], y = at$xy[, 2L]), style),
                                              list(...)))
  invisible(x)
}

#' @rdname points.mdscale
#' @exportS3Method graphics::text
text.mdscale <- function(x, display = "sites", labels = NULL, choices = c(1L, 2L),
                         shrink = FALSE, select = NULL, ...) {
  at <- added_scores(x, display, choices, shrink, select, "text", labels)
  style <- if (at$display == "sites") list(cex = 0.8) else list(cex = 0.7, col = "red", font = 3)
  do.call(graphics::text, utils::modifyList(c(list(x = at$xy[, 1L], y = at$xy[, 2L],
                                                   labels = at$labels, xpd = NA), style),
                                            list(...)))
  invisible(x)
}

# The scores that points() and text() draw: the coordinates `xy` in the
# dimensions `choices`, their `labels` and the `display` drawn.
added_scores <- function(fit, display, choices, shrink, select, what, labels = NULL) {
  if (fit$ndim < 2L) {
    stop(sprintf(paste0("%s() adds to a plot of two dimensions; a fit of one dimension is drawn ",
                        "by plot(fit)"), what), call. = FALSE)
  }
  display <- score_display(display, fit)
  if (length(display) != 1L) {
    stop(sprintf("give %s() one display at a time: \"sites\" or \"species\"", what),
         call. = FALSE)
  }
  xy <- scores.mdscale(fit, display, choices = plot_dims(choices, fit$ndim, "choices"),
                       shrink = shrink)
  if (display == "sites") rownames(xy) <- point_labels(fit)
  if (!is.null(labels)) {
    if (length(labels) != nrow(xy)) {
      stop(sprintf("'labels' must have one label per %s (%d), not %d",
                   if (display == "sites") "site" else "species", nrow(xy), length(labels)),
           call. = FALSE)
    }
    rownames(xy) <- as.character(labels)
  }
  if (!is.null(select)) {
    keep <- seq_len(nrow(xy))
    names(keep) <- rownames(xy)
    keep <- tryCatch(keep[select], error = function(e) NA)
    if (anyNA(keep) || (is.logical(select) && length(select) != nrow(xy))) {
      stop(sprintf(paste0("'select' must pick %s: a logical vector of length %d, or their ",
                          "numbers or names"), display, nrow(xy)), call. = FALSE)
    }
    xy <- xy[keep, , drop = FALSE]
  }
  xy <- xy[stats::complete.cases(xy), , drop = FALSE]
  list(xy = unname(xy), labels = rownames(xy), display = display)
}

# What a configuration plot shows: by default the sites and, for a fit with
# species scores, the species; as asked otherwise.
plot_display <- function(display, default, fit) {
  if (default) return(if (is.null(fit$species)) "sites" else c("sites", "species"))
  score_display(display, fit)
}

plot_types <- c("configuration", "shepard", "contributions")
# The types of vegan's ordination plots, configurations drawn as symbols,
# as labels at the points, or as empty axes.
ordination_types <- c("points", "text", "none")

# The plot type, one of plot_types or of `more`; "stress", the former name
# of the contribution chart, is still accepted.
plot_type <- function(type, default, more = NULL) {
  if (default) return(plot_types[1L])
  if (identical(type, "stress")) return("contributions")
  choice(type, c(plot_types, more), "type")
}

# The graphical arguments in `dots` that base graphics knows (the graphical
# parameters, the arguments of plot() and those in `also`); the others are
# left out with one warning that names them, where each call that drew
# would warn again.
graphical_args <- function(dots, also = NULL) {
  known <- c(names(graphics::par()), names(formals(graphics::plot.default)), also)
  unknown <- setdiff(names(dots), known)
  if (length(unknown)) {
    warning(sprintf("%s %s not used: not graphical arguments",
                    paste0("'", unknown, "'", collapse = ", "),
                    if (length(unknown) == 1L) "is" else "are"), call. = FALSE)
  }
  dots[setdiff(names(dots), unknown)]
}

# The dimensions a plot shows: `dims`, or `choices`, vegan's name for them
# (`given`: whether `dims` was given too), and the name of the one used.
dims_arg <- function(dims, choices, given) {
  if (is.null(choices)) return(list(dims = dims, what = "dims"))
  if (given) stop("give 'dims' or 'choices', vegan's name for it, not both", call. = FALSE)
  list(dims = choices, what = "choices")
}

# Two different dimensions of the fit, as whole numbers (a one-dimensional
# fit has only its first).
plot_dims <- function(dims, ndim, what = "dims") {
  if (ndim == 1L) return(1L)
  if (!is.numeric(dims) || length(dims) != 2L || anyNA(dims) || any(dims != round(dims)) ||
      any(!dims %in% seq_len(ndim)) || dims[1L] == dims[2L]) {
    stop(sprintf("'%s' must be two different dimensions from 1 to %d", what, ndim), call. = FALSE)
  }
  as.integer(dims)
}

axis_title <- function(k) paste("Dimension", k)

# The label of each point, "NA" for a missing one.
point_labels <- function(fit) {
  lab <- object_labels(fit)
  lab[is.na(lab)] <- "NA"
  lab
}

# Graphical arguments that style the points and labels themselves; the
# others go to plot() for the axes, titles and limits.
point_args <- c("col", "cex", "pch", "bg", "lwd", "font")

# The style of each of n points: the user's settings in `dots`, recycled to
# one per point, over the defaults.
point_style <- function(dots, n, pch = 20) {
  if (!is.null(dots[["col"]])) dots[["col"]] <- point_colours(dots[["col"]])
  style <- utils::modifyList(list(col = graphics::par("col"), cex = 0.8, pch = pch,
                                  bg = NA, lwd = 1, font = 1),
                             dots[intersect(names(dots), point_args)])
  lapply(style, rep_len, length.out = n)
}

# Colours as base graphics reads them: a factor by its level codes (the
# colours of the palette), names, "#RRGGBB" strings and palette numbers as
# they are; anything else is an error naming `col`.
point_colours <- function(col) {
  if (is.factor(col)) return(as.integer(col))
  valid <- function(v) !inherits(try(grDevices::col2rgb(v), silent = TRUE), "try-error")
  bad <- if (is.numeric(col)) {
    col[!is.na(col) & (col < 0 | !is.finite(col))]
  } else if (is.character(col)) {
    sprintf("\"%s\"", Filter(Negate(valid), unique(col[!is.na(col)])))
  } else if (!is.logical(col) || !all(is.na(col))) {
    sprintf("a %s", class(col)[1L])
  }
  if (length(bad)) {
    stop(sprintf(paste0("'col' must be colour names, \"#RRGGBB\" strings, palette numbers ",
                        "or a factor (coloured by its levels), not %s"), format(bad[1L])),
         call. = FALSE)
  }
  col
}

plot_only_args <- function(dots) dots[setdiff(names(dots), point_args)]

# A title the package chose, which fitted_plot() fits to the width of the
# figure.
default_title <- function(text) structure(text, class = "default_title")

# plot() of `args`. A title of default_title() is drawn after the plot (when
# its width can be measured) at the size par() sets or, where that would run
# past the edges of the figure (a small device, a panel of par(mfrow)),
# smaller, down to 0.75 of it, and beyond that on two lines. A title given
# by the user, or with its own cex.main, is drawn as given.
fitted_plot <- function(args) {
  main <- args$main
  if (!inherits(main, "default_title") || !is.null(args$cex.main)) {
    if (!is.null(main)) args$main <- unclass(main)
    return(invisible(do.call(graphics::plot, args)))
  }
  args$main <- NULL
  do.call(graphics::plot, args)
  font <- if (is.null(args$font.main)) graphics::par("font.main") else args$font.main
  col <- if (is.null(args$col.main)) graphics::par("col.main") else args$col.main
  shown <- title_fit(unclass(main), graphics::par("cex.main"), font)
  graphics::title(main = shown$text, cex.main = shown$cex, font.main = font, col.main = col)
}

# The title `text` and its size `cex` such that it fits between the edges of
# the figure, centred over the plot region as title() centres it.
title_fit <- function(text, cex, font) {
  fin <- graphics::par("fin")[1L]
  plt <- graphics::par("plt")
  centre <- fin * (plt[1L] + plt[2L]) / 2
  room <- 2 * min(centre, fin - centre) * 0.98
  wide <- function(s, k) max(graphics::strwidth(s, "inches", cex = k, font = font))
  w <- wide(text, cex)
  if (w <= room) return(list(text = text, cex = cex))
  if (0.75 * w <= room) return(list(text = text, cex = cex * room / w))
  # two lines, broken at the space nearest the middle
  gaps <- gregexpr(" ", text)[[1L]]
  if (gaps[1L] < 0) return(list(text = text, cex = 0.75 * cex))
  at <- gaps[which.min(abs(gaps - nchar(text) / 2))]
  two <- c(substr(text, 1L, at - 1L), substr(text, at + 1L, nchar(text)))
  list(text = paste(two, collapse = "\n"), cex = min(cex, max(0.6 * cex, cex * room / wide(two, cex))))
}

# The configuration: `show` "both" (symbols and labels beside them),
# "points" (symbols), "text" (labels at the points) or "none" (the axes);
# `display` the sites, the species (red crosses, labels in red) or both.
plot_configuration <- function(fit, dims, labels, main, dots, show = "both",
                               display = "sites") {
  if (is.null(main)) main <- default_title(value_title(fit))
  if (show %in% c("points", "none")) labels <- FALSE
  if (fit$ndim == 1L) return(plot_line(fit, labels, main, dots, symbols = show != "none"))
  x <- y <- lab <- NULL
  style <- list()
  if ("sites" %in% display) {
    x <- unname(fit$conf[, dims[1L]])
    y <- unname(fit$conf[, dims[2L]])
    lab <- point_labels(fit)
    style <- point_style(dots, fit$n)
  }
  if ("species" %in% display) {
    sp <- fit$species[stats::complete.cases(fit$species), dims, drop = FALSE]
    x <- c(x, unname(sp[, 1L]))
    y <- c(y, unname(sp[, 2L]))
    lab <- c(lab, rownames(sp))
    extra <- list(col = "red", cex = 0.7, pch = 3, bg = NA, lwd = 1, font = 3)
    style <- stats::setNames(lapply(names(extra), function(k) {
      c(style[[k]], rep(extra[[k]], nrow(sp)))
    }), names(extra))
  }
  n <- length(x)
  lim <- if (isFALSE(labels)) list(x = range(x), y = range(y)) else
    label_limits(x, y, lab, style)
  args <- list(x = x, y = y, type = "n", xlim = lim$x, ylim = lim$y, asp = 1,
               xlab = axis_title(dims[1L]), ylab = axis_title(dims[2L]), main = main)
  fitted_plot(utils::modifyList(args, plot_only_args(dots)))
  if (show == "text") {
    graphics::text(x, y, lab, col = style$col, cex = style$cex, font = style$font, xpd = NA)
    return(invisible())
  }
  if (show == "none") return(invisible())
  graphics::points(x, y, col = style$col, cex = style$cex, pch = style$pch, bg = style$bg,
                   lwd = style$lwd)
  if (isFALSE(labels)) return(invisible())
  at <- label_positions(x, y, lab, style,
                        all = isTRUE(labels) || (is.null(labels) && n <= all_labels_up_to))
  k <- which(!is.na(at$x))
  graphics::text(at$x[k], at$y[k], lab[k], col = style$col[k], cex = style$cex[k],
                 font = style$font[k], xpd = NA)
}

# A one-dimensional fit: a dot chart of the coordinates in increasing order,
# one row per object, named as row_sides() says; without `symbols`, the axes
# only.
plot_line <- function(fit, labels, main, dots, symbols = TRUE) {
  o <- order(fit$conf[, 1L])
  style <- lapply(point_style(dots, fit$n), `[`, o)
  if (!symbols) style$pch[] <- NA
  dot_chart(unname(fit$conf[o, 1L]), point_labels(fit)[o], style, row_sides(labels, style),
            list(xlab = axis_title(1L), main = main), dots)
}

# Where a dot chart of one row per point of `style` names its rows: every
# row in the left margin, or, when the rows are closer than a line of text
# (and `labels` is NULL), every few rows alternately in the left and the
# right margin; none with `labels` FALSE. 2 or 4 per row, the side, or NA.
row_sides <- function(labels, style) {
  n <- length(style$cex)
  side <- rep(NA_integer_, n)
  if (isFALSE(labels)) return(side)
  row <- graphics::par("pin")[2L] / n
  line <- graphics::par("csi") * max(style$cex) * 1.05
  if (isTRUE(labels) || line <= row) return(rep(2L, n))
  named <- seq(1L, n, by = ceiling(line / (2 * row)))
  side[named] <- rep_len(c(2L, 4L), length(named))
  side
}

# Width in inches of each label at its own size and font (strwidth() takes
# one of each per call).
text_widths <- function(lab, style) {
  w <- numeric(length(lab))
  size <- paste(style$cex, style$font)
  for (s in unique(size)) {
    k <- which(size == s)
    w[k] <- graphics::strwidth(lab[k], "inches", cex = style$cex[k[1L]], font = style$font[k[1L]])
  }
  w
}

# Half the width and height, in inches, of each label on the current device,
# the radius of its point's symbol (pch 20 is two thirds the size of the
# others) and the gap between the point and its label: half a character
# width, or the symbol's radius where that is larger.
label_extent <- function(lab, style) {
  csi <- graphics::par("csi")
  r <- csi * style$cex * ifelse(style$pch %in% 20, 0.25, 0.375)
  list(w = text_widths(lab, style) / 2, h = csi * style$cex * 0.5, r = r,
       gap = pmax(r, 0.5 * graphics::par("cin")[1L] * style$cex))
}

# Axis limits that hold every point with its label beside it (above or below
# it at the edges): the label sizes are fixed in inches, so the limits and
# the scale (user units per inch, the same on both axes) are found together
# by fixed-point iteration. A label counts as at most a fifth
# of the plot region wide or high, so that the limits stay finite when labels
# are too large for it.
label_limits <- function(x, y, lab, style) {
  pin <- graphics::par("pin")
  e <- label_extent(lab, style)
  w <- pmin(e$w, 0.2 * pin[1L])
  h <- pmin(2 * e$h + e$gap, 0.2 * pin[2L])
  lx <- range(x)
  ly <- range(y)
  for (k in seq_len(100L)) {
    s <- max(diff(lx) / pin[1L], diff(ly) / pin[2L])
    nx <- range(x - w * s, x + w * s)
    ny <- range(y - h * s, y + h * s)
    done <- all(abs(c(nx - lx, ny - ly)) <= 1e-9 * max(diff(nx), diff(ny)))
    lx <- nx
    ly <- ny
    if (done) break
  }
  list(x = lx, y = ly)
}

# Most points whose labels are looked for a place; the others are drawn
# as symbols only.
max_label_tries <- 2000L
# Up to this many objects the default writes every label.
all_labels_up_to <- 50L

# Where to write each label, on the plot just set up: the centre of the
# first of eight places beside its point (right, above, left, below, then
# the corners: upper right, upper left, lower right, lower left) where it
# overlaps no label written before, covers no point and stays inside the
# plot region, taking the points farthest from the centre first (with `all`,
# those with the fewest places clear of points before them); NA where
# there is no such place. With `all`, a label without a free place still goes
# beside its point, at the place that overlaps the labels and points least
# (inside the plot where it can), never farther away, where it would read as
# the label of another point; then each label that overlaps others moves to
# the place beside its point that overlaps least, while that lessens it.
label_positions <- function(x, y, lab, style, all) {
  xi <- graphics::grconvertX(x, "user", "inches")
  yi <- graphics::grconvertY(y, "user", "inches")
  usr <- graphics::par("usr")
  region <- c(graphics::grconvertX(usr[1:2], "user", "inches"),
              graphics::grconvertY(usr[3:4], "user", "inches"))
  e <- label_extent(lab, style)
  w <- e$w + 0.01
  r <- e$r
  by_x <- order(xi)
  sorted_x <- xi[by_x]
  n <- length(x)
  box <- matrix(NA_real_, n, 4L)
  # the overlap of each place for label i with the points and the labels
  # written (its own aside), and whether the place is inside the plot
  places <- function(i) {
    boxes <- candidate_boxes(xi[i], yi[i], w[i], e$h[i], e$gap[i])
    near <- nearby_points(i, boxes, xi, yi, r, by_x, sorted_x)
    # the labels written that can reach one of the places
    others <- box[-i, , drop = FALSE]
    others <- others[which(others[, 1L] < max(boxes[, 2L]) & others[, 2L] > min(boxes[, 1L]) &
                             others[, 3L] < max(boxes[, 4L]) & others[, 4L] > min(boxes[, 3L])),
                     , drop = FALSE]
    list(boxes = boxes,
         clashes = overlaps(boxes, xi[near] - r[near], xi[near] + r[near],
                            yi[near] - r[near], yi[near] + r[near]) +
           overlaps(boxes, others[, 1L], others[, 2L], others[, 3L], others[, 4L]),
         inside = boxes[, 1L] >= region[1L] & boxes[, 2L] <= region[2L] &
           boxes[, 3L] >= region[3L] & boxes[, 4L] <= region[4L])
  }
  far <- order(-((xi - mean(xi))^2 + (yi - mean(yi))^2))
  if (all) {
    # the labels with the fewest places clear of points go first
    room <- vapply(seq_len(n), function(i) {
      p <- places(i)
      sum(p$inside & p$clashes == 0)
    }, 0)
    far <- far[order(room[far])]
  }
  for (i in utils::head(far, if (all) n else max_label_tries)) {
    p <- places(i)
    free <- p$inside & p$clashes == 0
    k <- if (any(free)) which(free)[1L] else if (all) least_clashes(p$clashes, p$inside) else NA
    if (!is.na(k)) box[i, ] <- p$boxes[k, ]
  }
  # labels written with overlaps move, each to a place beside its own point
  # that lessens the overlap; a few passes take most of the gain
  for (pass in seq_len(if (all) 4L else 0L)) {
    moved <- FALSE
    for (i in far) {
      p <- places(i)
      now <- which(p$boxes[, 1L] == box[i, 1L] & p$boxes[, 3L] == box[i, 3L])[1L]
      if (p$clashes[now] == 0) next
      k <- least_clashes(p$clashes, p$inside)
      if (k != now && p$clashes[k] < p$clashes[now] && (p$inside[k] || !p$inside[now])) {
        box[i, ] <- p$boxes[k, ]
        moved <- TRUE
      }
    }
    if (!moved) break
  }
  list(x = graphics::grconvertX(rowMeans(box[, 1:2, drop = FALSE]), "inches", "user"),
       y = graphics::grconvertY(rowMeans(box[, 3:4, drop = FALSE]), "inches", "user"))
}

# The eight places for a label of half width w and half height h beside a
# point at (x, y), its nearest edge (or corner) `gap` from the point: one row
# (left, right, bottom, top) per place, in the order of preference.
candidate_boxes <- function(x, y, w, h, gap) {
  cx <- x + (gap + w) * c(1, 0, -1, 0, 1, -1, 1, -1)
  cy <- y + (gap + h) * c(0, 1, 0, -1, 1, 1, -1, -1)
  cbind(cx - w, cx + w, cy - h, cy + h)
}

# The points other than i whose symbols can touch one of the boxes (the
# points sorted by x for the search).
nearby_points <- function(i, boxes, xi, yi, r, by_x, sorted_x) {
  reach <- max(r)
  span <- findInterval(c(min(boxes[, 1L]) - reach, max(boxes[, 2L]) + reach), sorted_x)
  if (span[1L] >= span[2L]) return(integer())
  k <- by_x[(span[1L] + 1L):span[2L]]
  k[k != i & yi[k] + reach > min(boxes[, 3L]) & yi[k] - reach < max(boxes[, 4L])]
}

# For each box (a row: left, right, bottom, top), the area it shares with
# the rectangles of the given sides, added up.
overlaps <- function(boxes, left, right, bottom, top) {
  if (!length(left)) return(numeric(nrow(boxes)))
  wide <- pmax(outer(right, boxes[, 2L], pmin) - outer(left, boxes[, 1L], pmax), 0)
  high <- pmax(outer(top, boxes[, 4L], pmin) - outer(bottom, boxes[, 3L], pmax), 0)
  colSums(wide * high)
}

# The place with the least overlap, preferring places inside the plot.
least_clashes <- function(clashes, inside) {
  which.min(clashes + ifelse(inside, 0, max(clashes) + 1))
}

plot_contributions <- function(fit, labels, main, dots) {
  n <- fit$n
  contrib <- point_contributions(fit)
  style <- point_style(dots, n, pch = 19)
  rows <- floor(graphics::par("pin")[2L] / (graphics::par("csi") * max(style$cex) * 1.05))
  shown <- rev(order(-contrib)[seq_len(if (is.null(labels)) min(n, max(1, rows)) else n)])
  top <- max(contrib, 0)
  if (top == 0) top <- 1
  if (is.null(main)) {
    main <- default_title(sprintf("Contribution of each object to %s",
                                  criterion_words(fit$criterion)))
  }
  dot_chart(contrib[shown], point_labels(fit)[shown], lapply(style, `[`, shown),
            rep(if (isFALSE(labels)) NA_integer_ else 2L, length(shown)),
            list(xlim = c(0, 1.04 * top), xaxs = "i", main = main,
                 xlab = "Contribution to the criterion (%)"), dots)
  if (length(shown) < n) {
    graphics::mtext(sprintf("the %d largest of %d objects", length(shown), n), side = 3,
                    line = 0.25, cex = 0.8)
  }
}

# A dot chart of the values v, row 1 at the bottom, with the names lab of the
# rows whose side is 2 in the left margin and of those whose side is 4 in the
# right one (NA: no name), and a dotted line along each named row. `args`
# are the defaults of the plot, which the graphical arguments `dots`
# override; `underlay` (or NULL), a function of the rows' heights, draws
# under the points.
dot_chart <- function(v, lab, style, side, args, dots, underlay = NULL) {
  k <- length(v)
  at <- seq_len(k)
  mar <- graphics::par("mar")
  for (s in c(2L, 4L)) {
    j <- which(side == s)
    if (length(j)) {
      mar[s] <- max(text_widths(lab[j], lapply(style, `[`, j))) / graphics::par("csi") + 1
    }
  }
  op <- graphics::par(mar = mar)
  on.exit(graphics::par(op))
  args <- c(list(x = v, y = at, type = "n", ylim = c(0.5, k + 0.5), yaxt = "n", ylab = ""), args)
  fitted_plot(utils::modifyList(args, plot_only_args(dots)))
  graphics::abline(h = at[!is.na(side)], col = "grey85", lty = 3)
  if (!is.null(underlay)) underlay(at)
  graphics::points(v, at, col = style$col, cex = style$cex, pch = style$pch, bg = style$bg,
                   lwd = style$lwd, xpd = NA)
  for (s in c(2L, 4L)) {
    j <- which(side == s)
    if (length(j)) {
      graphics::mtext(lab[j], side = s, at = at[j], line = 0.5, las = 1,
                      adj = if (s == 2L) 1 else 0, cex = style$cex[j], col = style$col[j],
                      font = style$font[j])
    }
  }
}
