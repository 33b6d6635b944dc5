# ggplot2 plots of a fit, registered when ggplot2 is loaded.

#' ggplot2 plots of a scaling fit
#'
#' `autoplot()` makes the plots of [plot.mdscale()] with ggplot2: the
#' configuration (equal scales on both axes), the Shepard diagram with the
#' two \eqn{R^2}{R^2} of vegan's stress plot (see [stressplot.mdscale()]),
#' or the contribution of each object to
#' the criterion as a sorted dot chart starting at 0. `fortify()` gives the
#' data frame the plots are made from, [augment.mdscale()].
#'
#' Labels are placed by the ggrepel package when it is installed, so that they
#' do not overlap (those that cannot be placed are left out), and written
#' above their points otherwise, leaving out those that would overlap, and
#' towards the centre at the sides of the plot so that they are not cut. A
#' one-dimensional fit is drawn as a dot chart, one row per object in the
#' order of the coordinate, named on the axis. The contribution chart shows
#' the 40 largest contributions by default.
#'
#' Points are coloured or shaped by a variable of the user's data: give the
#' data frame as `data` (one row per object, matched as in
#' [augment.mdscale()]) and the column name as `colour` or `shape`, as a
#' string or unquoted as in `aes()` (`colour = Management`: a bare name that
#' is a column is that column, before any variable of that name). The
#' result is a ggplot object, to which scales, themes and layers can be added.
#'
#' @param object,model A fit returned by [mdscale()].
#' @param type `"configuration"`, `"shepard"` or `"contributions"`
#'   (`"stress"` is accepted for `"contributions"`).
#' @param data A data frame with one row per object, or `NULL`.
#' @param colour,shape The name of a column of `data` (or of the fit's own
#'   columns, such as `".contribution"`), as a string or unquoted, that sets the colour or the shape of
#'   each object's point (and the colour of its label); a shape needs a
#'   factor, character or logical column. Not used by the Shepard diagram
#'   (nor is `data`).
#' @param dims The two dimensions to show in the configuration plot.
#' @param choices vegan's name for `dims`: give one or the other.
#' @param labels `NULL` (the default) for the labels that have room (in the
#'   contribution chart: the 40 largest contributions), `TRUE` for every label
#'   (every object), `FALSE` for none.
#' @param max_points Largest number of pairs drawn in the Shepard diagram; a
#'   longer pair list is thinned evenly along the dissimilarities.
#' @param display What the configuration plot shows: `"sites"`,
#'   `"species"` or both (`"both"`, or both names); by default the sites and,
#'   for a fit with species scores, the species, as x's with italic labels,
#'   red, or dark grey where the sites are coloured by groups (whose colours
#'   run through every hue, reds included); not mapped by `colour` and
#'   `shape`.
#' @param ... Further arguments of [ggplot2::geom_point()] (for example
#'   `size`, `alpha`, or `colour` for every point).
#' @return `autoplot()`: a ggplot object. `fortify()`: a data frame, see
#'   [augment.mdscale()].
#' @seealso [plot.mdscale()] for base graphics, [augment.mdscale()]
#' @examples
#' \dontshow{if (!requireNamespace("ggplot2", quietly = TRUE))
#'   message("This example needs ggplot2, which is not installed: ",
#'           "install.packages(\"ggplot2\")")}
#' @examplesIf requireNamespace("ggplot2", quietly = TRUE)
#' library(ggplot2)
#' fit <- mdscale(eurodist)
#' autoplot(fit)
#' autoplot(fit, "shepard")
#' autoplot(fit, "contributions")
#'
#' sw <- mdscale(dist(scale(swiss)))
#' region <- data.frame(catholic = swiss$Catholic > 50,
#'                      row.names = rownames(swiss))
#' autoplot(sw, data = region, colour = "catholic", shape = "catholic")
#' @name autoplot.mdscale
NULL

#' @rdname autoplot.mdscale
#' @exportS3Method ggplot2::autoplot
autoplot.mdscale <- function(object, type = c("configuration", "shepard", "contributions"),
                             data = NULL, colour = NULL, shape = NULL, dims = c(1L, 2L),
                             labels = NULL, max_points = 50000,
                             display = c("sites", "species"), choices = NULL, ...) {
  type <- plot_type(type, missing(type))
  display <- plot_display(display, missing(display), object)
  if (!is.null(labels)) labels <- flag(labels, "labels")
  max_points <- whole_number(max_points, "max_points", 2)
  asked <- dims_arg(dims, choices, !missing(dims))
  dims <- plot_dims(asked$dims, object$ndim, asked$what)
  dots <- list(...)
  if (type == "shepard") {
    if (!is.null(substitute(colour)) || !is.null(substitute(shape)) || !is.null(data)) {
      stop("the Shepard diagram shows pairs, not objects: 'data', 'colour' and 'shape' ",
           "are not used by it", call. = FALSE)
    }
    return(titles_at_edge(gg_shepard(object, max_points, dots)))
  }
  frame <- augment.mdscale(object, data)
  frame$.label[is.na(frame$.label)] <- "NA"
  given <- !is.null(data)
  colour <- column_name(substitute(colour), function() colour, frame, "colour")
  shape <- column_name(substitute(shape), function() shape, frame, "shape")
  map <- list(colour = mapped_column(colour, frame, "colour", discrete = FALSE, given),
              shape = mapped_column(shape, frame, "shape", discrete = TRUE, given))
  titles_at_edge(if (type == "contributions") {
    gg_contributions(object, frame, map, labels, dots)
  } else {
    gg_configuration(object, frame, map, dims, labels, dots, display)
  })
}

# The titles from the left edge of the plot rather than of the panel: the
# width of the axis labels more room, so that the criterion's words fit.
titles_at_edge <- function(p) p + ggplot2::theme(plot.title.position = "plot")

#' @rdname autoplot.mdscale
#' @exportS3Method ggplot2::fortify
fortify.mdscale <- function(model, data = NULL, ...) augment.mdscale(model, data)

# The value of a colour or shape argument written `expr`: the name of a
# column of `frame` written unquoted (as in aes()), else the value (read by
# value()), with a message that says how to name a column where it is a
# name that is neither.
column_name <- function(expr, value, frame, what) {
  if (is.name(expr) && as.character(expr) %in% names(frame)) return(as.character(expr))
  tryCatch(value(), error = function(e) {
    if (!is.name(expr)) stop(e)
    stop(sprintf(paste0("'%s' = %s is neither a column of 'data' nor a variable: give the ",
                        "name of a column of 'data', %s = \"%s\""), what, as.character(expr),
                 what, as.character(expr)), call. = FALSE)
  })
}

# The column of `frame` named by a colour or shape argument, or NULL
# (`given`: whether the user gave data).
mapped_column <- function(name, frame, what, discrete, given) {
  if (is.null(name)) return(NULL)
  if (!is.character(name) || length(name) != 1L || is.na(name)) {
    stop(sprintf("'%s' must be the name of a column of 'data', as a string", what), call. = FALSE)
  }
  if (!name %in% names(frame)) {
    stop(sprintf("'%s' = \"%s\" is not a column of 'data'%s", what, name,
                 if (given) "" else " (no 'data' was given)"),
         call. = FALSE)
  }
  if (discrete && !(is.factor(frame[[name]]) || is.character(frame[[name]]) ||
                    is.logical(frame[[name]]))) {
    stop(sprintf(paste0("'%s' = \"%s\" is a numeric column, which cannot set shapes; ",
                        "give a factor (for example with cut())"), what, name), call. = FALSE)
  }
  name
}

# An aesthetic mapping of the given column names (NULL ones left out).
aes_of <- function(...) {
  cols <- Filter(Negate(is.null), list(...))
  do.call(ggplot2::aes, lapply(cols, as.name))
}

gg_configuration <- function(fit, frame, map, dims, labels, dots, display = "sites") {
  x <- paste0(".", colnames(fit$conf)[dims[1L]])
  title <- value_title(fit)
  if (fit$ndim == 1L) {
    frame <- frame[order(frame[[x]]), , drop = FALSE]
    frame$.row <- seq_len(nrow(frame))
    return(ggplot2::ggplot(frame, aes_of(x = x, y = ".row", colour = map$colour,
                                         shape = map$shape)) +
             do.call(ggplot2::geom_point, dots) +
             named_rows(frame, !isFALSE(labels)) +
             ggplot2::labs(x = axis_title(1L), y = NULL, title = title))
  }
  y <- paste0(".", colnames(fit$conf)[dims[2L]])
  sites <- "sites" %in% display
  p <- ggplot2::ggplot(if (sites) frame else frame[0, , drop = FALSE],
                       aes_of(x = x, y = y, colour = map$colour, shape = map$shape)) +
    do.call(ggplot2::geom_point, dots) +
    ggplot2::coord_equal(clip = "off") +
    ggplot2::labs(x = axis_title(dims[1L]), y = axis_title(dims[2L]), title = title)
  if (sites && !isFALSE(labels)) p <- p + label_layer(isTRUE(labels))
  if (!"species" %in% display) return(p)
  # the species as crosses with italic labels, outside the mappings of the
  # sites (shape 4, an x, is not among the shapes of a mapped factor): red
  # beside black or graded sites, dark grey beside the hues of groups
  sp <- fit$species[stats::complete.cases(fit$species), dims, drop = FALSE]
  sp <- stats::setNames(data.frame(unname(sp), rownames(sp), stringsAsFactors = FALSE),
                        c(x, y, ".label"))
  grouped <- !is.null(map$colour) && !is.numeric(frame[[map$colour]])
  colour <- if (grouped) species_grey else "red"
  p <- p + ggplot2::geom_point(aes_of(x = x, y = y), data = sp, inherit.aes = FALSE,
                               colour = colour, shape = 4)
  if (isFALSE(labels)) p else p + label_layer(isTRUE(labels), sp, x, y, colour = colour,
                                              fontface = "italic")
}

# The colour of the species beside sites coloured by groups: ggplot2's
# colours of groups share one lightness and chroma and run through every
# hue, so no hue stays clear of them; a dark grey does.
species_grey <- "grey30"

# Labels beside the points: placed apart by ggrepel when it is installed,
# otherwise written above the points (towards the centre at the sides, and
# not clipped by the panel); with `all`, every label. A layer of other data
# (`data`, positions in its columns x and y) takes its style from `...`.
label_layer <- function(all, data = NULL, x = NULL, y = NULL, ...) {
  common <- list(mapping = aes_of(label = ".label", x = x, y = y), data = data, size = 3,
                 show.legend = FALSE, ...)
  if (!is.null(data)) common$inherit.aes <- FALSE
  if (requireNamespace("ggrepel", quietly = TRUE)) {
    do.call(ggrepel::geom_text_repel, c(common, list(max.overlaps = if (all) Inf else 10)))
  } else {
    do.call(ggplot2::geom_text, c(common, list(vjust = -0.8, hjust = "inward",
                                               check_overlap = !all)))
  }
}

# The y scale of a dot chart whose rows are frame$.row, named by the labels
# (those that would overlap left out).
named_rows <- function(frame, named) {
  ggplot2::scale_y_continuous(breaks = frame$.row, labels = if (named) frame$.label else NULL,
                              guide = ggplot2::guide_axis(check.overlap = TRUE),
                              expand = ggplot2::expansion(add = 0.6))
}

# Contributions shown by default.
gg_contribution_rows <- 40L

gg_contributions <- function(fit, frame, map, labels, dots) {
  # the objects placed against the landmarks of mds_landmarks() have none
  placed <- is.na(frame$.contribution)
  frame <- frame[!placed, , drop = FALSE]
  n <- nrow(frame)
  k <- if (is.null(labels)) min(n, gg_contribution_rows) else n
  frame <- frame[rev(order(-frame$.contribution)[seq_len(k)]), , drop = FALSE]
  frame$.row <- seq_len(k)
  ggplot2::ggplot(frame, aes_of(x = ".contribution", y = ".row", colour = map$colour,
                                shape = map$shape)) +
    do.call(ggplot2::geom_point, dots) +
    named_rows(frame, !isFALSE(labels)) +
    ggplot2::scale_x_continuous(limits = c(0, NA), expand = ggplot2::expansion(mult = c(0, 0.05))) +
    ggplot2::coord_cartesian(clip = "off") +
    ggplot2::labs(x = "Contribution to the criterion (%)", y = NULL,
                  title = sprintf("Contribution of each object to %s",
                                  criterion_words(fit$criterion)),
                  subtitle = if (k < n) sprintf("the %d largest of %d %s", k, n,
                                                if (any(placed)) "landmarks" else "objects"))
}

gg_shepard <- function(fit, max_points, dots) {
  s <- shepard_pairs(fit, max_points)
  frame <- data.frame(dissimilarity = s$x, distance = s$y, target = s$yf)
  many <- nrow(frame) > 2000
  point <- utils::modifyList(list(colour = "grey40", size = if (many) 0.3 else 1,
                                  alpha = if (many) 0.3 else 1), dots)
  fitted <- if (is_nonmetric(fit$criterion)) {
    ggplot2::geom_step(aes_of(y = "target"), colour = "red", linewidth = 0.8)
  } else if (!is.null(fit$transformation)) {
    curve <- transformation_curve(fit)
    ggplot2::geom_line(data = data.frame(dissimilarity = curve$x, distance = curve$y),
                       colour = "red", linewidth = 0.8)
  } else {
    ggplot2::geom_abline(slope = 1, intercept = 0, colour = "red", linewidth = 0.8)
  }
  ggplot2::ggplot(frame, aes_of(x = "dissimilarity", y = "distance")) +
    do.call(ggplot2::geom_point, point) +
    fitted +
    ggplot2::labs(x = "Dissimilarity", y = "Distance",
                  title = paste("Shepard diagram,", value_title(fit, capital = FALSE)),
                  subtitle = as.call(c(as.name("list"), index_labels(fit))))
}
