# Shepard diagram of a fit: the distances of the configuration against the
# dissimilarities, with what the distances are fitted to drawn over them and
# the fit indices in the legend.

# Arguments of the diagram beside the graphical parameters, with vegan's
# names: the colours of the points and of the line.
shepard_args <- c("p.col", "l.col")

# Draws the diagram and returns, in the order of the pairs, the
# dissimilarities x, the distances y and what they are fitted to, yf. In
# `dots`, `p.col` is the colour of the points (as `col`), `l.col` and `lwd`
# the colour and width of the line, the others go to plot().
shepard_plot <- function(fit, max_points, main, dots) {
  if (is.null(main)) main <- default_title(paste("Shepard diagram,", value_title(fit, capital = FALSE)))
  nonmetric <- is_nonmetric(fit$criterion)
  s <- shepard_pairs(fit, max_points)
  line <- list(col = if (is.null(dots[["l.col"]])) "red" else dots[["l.col"]],
               lwd = if (is.null(dots[["lwd"]])) 2 else dots[["lwd"]])
  if (is.null(dots[["col"]])) dots[["col"]] <- dots[["p.col"]]
  dots <- dots[setdiff(names(dots), c(shepard_args, "lwd"))]
  # many pairs: smaller, translucent dots so that dense regions show
  many <- length(s$x) > 2000
  # the line or curve drawn over the pairs; a fitted one can reach below the
  # distances (a negative intercept): the axis takes in all of it
  curve <- if (!nonmetric && !is.null(fit$transformation)) transformation_curve(fit)
  drawn <- if (nonmetric) list(x = s$x, y = s$yf) else if (!is.null(curve)) curve else {
    x <- seq(min(s$x), max(s$x), length.out = 200L)
    list(x = x, y = x)
  }
  args <- utils::modifyList(
    list(x = s$x, y = s$y, pch = 20, cex = if (many) 0.3 else 0.6,
         col = if (many) grDevices::adjustcolor("grey40", alpha.f = 0.3) else "grey40",
         xlab = "Dissimilarity", ylab = "Distance", main = main,
         ylim = range(s$y, curve$y)),
    dots)
  key <- function(split) {
    text <- c(list("distance", shepard_line_label(fit)), index_labels(fit, split))
    blank <- rep(NA, length(text) - 2L)
    list(legend = as.expression(text), pch = c(args$pch[1L], NA, blank),
         lty = c(NA, 1, blank), lwd = c(NA, line$lwd[1L], blank),
         col = c(args$col[1L], line$col[1L], blank))
  }
  # the legend's place, chosen once the axes are set and before anything is
  # drawn (plot()'s panel.first), where the axes may still make room for it
  place <- NULL
  choose <- function() {
    shown <- list(list(x = s$x, y = s$y), drawn)
    place <<- c(legend_place(key(FALSE), shown), split = FALSE)
    # too wide for the plot (a narrow panel): the long label on two rows
    if (place$cex < 0.75) place <<- c(legend_place(key(TRUE), shown), split = TRUE)
    if (place$covered > legend_cover && is.null(args$log)) {
      # no free corner: room above the pairs, as tall as the legend
      f <- place$height + 0.02
      ylim <- args$ylim
      grow <- diff(ylim) * (1.08 * f - 0.04) / (1.04 - 1.08 * f)
      graphics::plot.window(if (is.null(args$xlim)) range(s$x) else args$xlim,
                            c(ylim[1L], ylim[2L] + grow))
      place$corner <<- "topleft"
    }
  }
  args$panel.first <- as.call(list(choose))
  fitted_plot(args)
  if (nonmetric) {
    graphics::lines(s$x, s$yf, type = "s", col = line$col, lwd = line$lwd)
  } else if (!is.null(curve)) {
    graphics::lines(curve$x, curve$y, col = line$col, lwd = line$lwd)
  } else {
    graphics::abline(0, 1, col = line$col, lwd = line$lwd)
  }
  do.call(graphics::legend, c(list(x = place$corner, cex = place$cex, inset = 0.01,
                                   bg = grDevices::adjustcolor("white", 0.8), box.col = NA),
                              key(place$split)))
  invisible(list(x = fit_dissim(fit), y = fit_distances(fit), yf = fit_targets(fit)))
}

# Where the legend `key` (the arguments of legend() but its place) covers
# least of what the plot shows, `shown` (a list of point sets, each counted
# as a share of its points: the pairs, the line), and its size: the corner of
# the plot region (topleft first, then bottomright, where a Shepard diagram
# rising from the lower left has the fewest pairs), at the size that keeps it
# inside the plot region (down to 0.6); `covered`, the shares it covers
# there, and `height`, its share of the height of the plot region.
legend_place <- function(key, shown) {
  usr <- graphics::par("usr")
  cex <- 1
  box <- function(corner, k) {
    do.call(graphics::legend, c(list(x = corner, cex = k, inset = 0.01, plot = FALSE), key))$rect
  }
  while (cex > 0.6 && box("topleft", cex)$w > 0.98 * (usr[2L] - usr[1L])) cex <- cex - 0.05
  corners <- c("topleft", "bottomright", "topright", "bottomleft")
  covered <- vapply(corners, function(corner) {
    r <- box(corner, cex)
    sum(vapply(shown, function(p) {
      mean(p$x >= r$left & p$x <= r$left + r$w & p$y <= r$top & p$y >= r$top - r$h)
    }, 0))
  }, 0)
  k <- which.min(covered)
  list(corner = corners[k], cex = cex, covered = covered[[k]],
       height = box("topleft", cex)$h / (usr[4L] - usr[3L]))
}

# The share of the pairs (or of the line) a legend may cover before the
# axes make room above the pairs for it.
legend_cover <- 0.003

# What the line of the diagram shows.
shepard_line_label <- function(fit) {
  if (is_nonmetric(fit$criterion)) return("disparity")
  if (is.null(fit$transformation)) return("distance = dissimilarity")
  if (fit$criterion == "interval") "disparity (fitted line)" else "disparity (fitted spline)"
}

# The pairs drawn: dissimilarities x, distances y and targets yf in the order
# of the dissimilarities (the disparities ascending within ties, so that the
# step line of the primary approach stays monotone), at most max_points.
shepard_pairs <- function(fit, max_points) {
  dissim <- fit_dissim(fit)
  target <- fit_targets(fit)
  o <- if (is_nonmetric(fit$criterion)) order(dissim, target) else order(dissim)
  o <- o[thin_positions(length(o), max_points)]
  list(x = dissim[o], y = fit_distances(fit)[o], yf = target[o])
}

# The fit indices of vegan's stress plot as plot labels, "nonmetric fit R^2
# = ..." (nonmetric criteria) and "linear fit R^2 (distances and ...) =
# ...", the squared correlation of the distances and what they are fitted
# to, named so that it is not taken for summary()'s r2_dissim where the two
# differ (the disparities of the nonmetric criteria). With `split`, the
# parenthesis on a label of its own after the value, for narrow plots.
index_labels <- function(fit, split = FALSE) {
  ind <- fit_indices(fit)
  shown <- function(v) format(v, digits = 3)
  of <- sprintf("(distances and %s)",
                if (has_disparities(fit$criterion)) "disparities" else "dissimilarities")
  c(if (!is.na(ind$r2_nonmetric)) {
    list(bquote("nonmetric fit" ~ R^2 == .(shown(ind$r2_nonmetric))))
  }, if (split) {
    list(bquote("linear fit" ~ R^2 == .(shown(ind$r2_disparities))), paste0("   ", of))
  } else {
    list(bquote("linear fit" ~ R^2 ~ .(of) == .(shown(ind$r2_disparities))))
  })
}

# Evenly spaced positions 1..m, at most k of them, always with the first and
# the last.
thin_positions <- function(m, k) {
  if (m <= k) return(seq_len(m))
  unique(round(seq(1, m, length.out = k)))
}
