# A fit of three or more dimensions as an interactive 3-D view, drawn by
# plotly (in Suggests) as an htmlwidget.

#' A three-dimensional fit as a view to turn
#'
#' Draws three dimensions of a fit of [mdscale()] as an interactive 3-D
#' scatter plot made with the \pkg{plotly} package: drag to turn it, scroll to
#' zoom, and hover over a point to read its object's label (and the value of
#' the colour variable). The axes have equal scales, as in [plot.mdscale()],
#' so that distances read the same in every direction.
#'
#' Points are coloured by a variable of the user's data, as in
#' [autoplot.mdscale()]: give the data frame as `data` (one row per object,
#' matched as in [augment.mdscale()]) and the column name as `colour`. A
#' factor, character or logical column gives one colour and one legend entry
#' per value (a click on the entry hides or shows its group); a numeric one a
#' colour scale.
#'
#' The result is an htmlwidget: it shows in the RStudio viewer or a browser,
#' in R Markdown and Quarto documents and in Shiny apps.
#' `htmlwidgets::saveWidget(view, "view.html")` writes it to a file; with
#' `selfcontained = TRUE` (which needs pandoc) the file holds the JavaScript
#' it runs, so that it opens in a browser without network.
#'
#' @param fit A fit returned by [mdscale()] with at least three dimensions.
#' @param dims The three dimensions to show.
#' @param choices vegan's name for `dims`: give one or the other.
#' @param data A data frame with one row per object, or `NULL`.
#' @param colour The name of a column of `data` (or of the fit's own
#'   columns, such as `".contribution"`) that sets the colour of each point.
#' @param labels `NULL` (the default) to write each object's label beside its
#'   point up to 50 objects (beyond, the labels show on hover only), `TRUE`
#'   to write every label, `FALSE` for none, or the name of a column of
#'   `data` whose values label the points instead.
#' @param size The size of the points, in pixels.
#' @param ... Further arguments of [plotly::plot_ly()], for example
#'   `colors = c("red", "blue")` (the colours of the groups, or the name of a
#'   palette) or `opacity = 0.7`.
#' @return A plotly htmlwidget (class `"plotly"`), to which plotly's
#'   functions can add layers and settings.
#' @seealso [plot.mdscale()] and [autoplot.mdscale()] for two dimensions at
#'   a time.
#' @examples
#' \dontshow{if (!requireNamespace("plotly", quietly = TRUE))
#'   message("This example needs plotly, which is not installed: ",
#'           "install.packages(\"plotly\")")}
#' @examplesIf requireNamespace("plotly", quietly = TRUE)
#' sw <- mdscale(dist(scale(swiss)), ndim = 3)
#' region <- data.frame(catholic = swiss$Catholic > 50,
#'                      row.names = rownames(swiss))
#' view <- mds_plot3d(sw, data = region, colour = "catholic")
#' view
#' \donttest{
#' # a file that opens in any browser, without network
#' if (rmarkdown::pandoc_available()) {
#'   file <- tempfile(fileext = ".html")
#'   htmlwidgets::saveWidget(view, file, selfcontained = TRUE)
#' }
#' }
#' @export
mds_plot3d <- function(fit, dims = 1:3, data = NULL, colour = NULL, labels = NULL, size = 4,
                       choices = NULL, ...) {
  if (!inherits(fit, "mdscale")) stop("'fit' must be a fit of mdscale()", call. = FALSE)
  if (!requireNamespace("plotly", quietly = TRUE)) {
    stop("mds_plot3d() draws with the plotly package: install.packages(\"plotly\")",
         call. = FALSE)
  }
  if (fit$ndim < 3L) {
    stop(sprintf(paste0("a 3-D view needs a fit of at least three dimensions, and this one has ",
                        "%d: fit with ndim = 3"), fit$ndim), call. = FALSE)
  }
  asked <- dims_arg(dims, choices, !missing(dims))
  dims <- view_dims(asked$dims, fit$ndim, asked$what)
  if (!is.numeric(size) || length(size) != 1L || !is.finite(size) || size <= 0) {
    stop("'size' must be a single number > 0", call. = FALSE)
  }
  frame <- augment.mdscale(fit, data)
  frame$.label[is.na(frame$.label)] <- "NA"
  given <- !is.null(data)
  colour <- mapped_column(colour, frame, "colour", discrete = FALSE, given)
  text <- view_labels(labels, frame, given)
  write <- if (is.null(labels)) fit$n <= all_labels_up_to else !isFALSE(labels)
  hover <- text
  coord <- paste0(".", colnames(fit$conf)[dims])
  args <- list(type = "scatter3d", mode = if (write) "markers+text" else "markers",
               x = frame[[coord[1L]]], y = frame[[coord[2L]]],
               z = frame[[coord[3L]]], text = text,
               textposition = "top center", hoverinfo = "text", marker = list(size = size))
  if (!is.null(colour)) {
    value <- frame[[colour]]
    if (is.logical(value) || is.character(value)) value <- factor(value)
    hover <- sprintf("%s<br>%s: %s", text, colour, format(value))
    if (is.numeric(value)) {
      # a colour scale of the markers alone, with a bar named by the column
      # (plotly's own mapping would colour the labels by it too, which its
      # labels cannot take)
      args$marker <- c(args$marker, list(color = value, colorscale = "Viridis", showscale = TRUE,
                                         colorbar = list(title = list(text = colour))))
    } else {
      args$color <- value
    }
  }
  args$hovertext <- hover
  view <- do.call(plotly::plot_ly, c(args, list(...)))
  axis <- function(k) list(title = axis_title(k))
  # the title at the left, clear of the tool bar at the top right, with room
  # above it
  plotly::layout(view, title = list(text = value_title(fit), x = 0.02, xanchor = "left"),
                 margin = list(t = 60),
                 # a camera a little farther than plotly's, so that the axis
                 # titles show
                 scene = list(xaxis = axis(dims[1L]), yaxis = axis(dims[2L]),
                              zaxis = axis(dims[3L]), aspectmode = "data",
                              camera = list(eye = list(x = 1.6, y = 1.6, z = 1))),
                 legend = list(title = list(text = if (is.null(colour)) "" else colour)))
}

# Three different dimensions of a fit of ndim dimensions.
view_dims <- function(dims, ndim, what = "dims") {
  if (!is.numeric(dims) || length(dims) != 3L || anyNA(dims) || any(dims != round(dims)) ||
      any(!dims %in% seq_len(ndim)) || anyDuplicated(dims)) {
    stop(sprintf("'%s' must be three different dimensions from 1 to %d", what, ndim), call. = FALSE)
  }
  as.integer(dims)
}

# The label of each point: the fit's labels, or the values of a column of
# the data named by `labels`.
view_labels <- function(labels, frame, given) {
  if (is.null(labels) || isTRUE(labels) || isFALSE(labels)) return(frame$.label)
  if (!is.character(labels) || length(labels) != 1L || is.na(labels)) {
    stop("'labels' must be NULL, TRUE, FALSE or the name of a column of 'data'", call. = FALSE)
  }
  if (!labels %in% names(frame)) {
    stop(sprintf("'labels' = \"%s\" is not a column of 'data'%s", labels,
                 if (given) "" else " (no 'data' was given)"), call. = FALSE)
  }
  value <- as.character(frame[[labels]])
  value[is.na(value)] <- "NA"
  value
}
