# Shepard diagram of a fit: the distances of the configuration against the
# dissimilarities, with what the distances are fitted to drawn over them and
# the fit indices in the legend.

# Draws the diagram and returns, in the order of the pairs, the
# dissimilarities x, the distances y and what they are fitted to, yf.
shepard_plot <- function(fit, max_points, main, dots) {
  if (is.null(main)) main <- sprintf("Shepard diagram, %s = %.4g", fit$criterion, fit$value)
  dissim <- fit$pairs$dissim
  dist <- fit$distances
  nonmetric <- is_nonmetric(fit$criterion)
  # pairs in dissimilarity order (disparities ascending within ties, so the
  # step line of the primary approach stays monotone)
  o <- if (nonmetric) order(dissim, fit$disparities) else order(dissim)
  o <- o[thin_positions(length(o), max_points)]
  # many pairs: smaller, translucent dots so that dense regions show
  many <- length(o) > 2000
  args <- utils::modifyList(
    list(x = dissim[o], y = dist[o], pch = 20, cex = if (many) 0.3 else 0.6,
         col = if (many) grDevices::adjustcolor("grey40", alpha.f = 0.3) else "grey40",
         xlab = "Dissimilarity", ylab = "Distance", main = main),
    dots)
  do.call(graphics::plot, args)
  if (nonmetric) {
    graphics::lines(dissim[o], fit$disparities[o], type = "s", col = "red", lwd = 2)
  } else {
    graphics::abline(0, 1, col = "red", lwd = 2)
  }
  ind <- fit_indices(fit)
  r2 <- list(if (!is.na(ind$r2_nonmetric)) {
    bquote("nonmetric fit " * R^2 == .(format(ind$r2_nonmetric, digits = 3)))
  }, bquote("linear fit " * R^2 == .(format(ind$r2_linear, digits = 3))))
  r2 <- Filter(Negate(is.null), r2)
  text <- c(list("distance", if (nonmetric) "disparity" else "distance = dissimilarity"), r2)
  graphics::legend("topleft", as.expression(text), pch = c(args$pch[1L], NA, NA, NA)[seq_along(text)],
                   lty = c(NA, 1, NA, NA)[seq_along(text)], lwd = c(NA, 2, NA, NA)[seq_along(text)],
                   col = c(args$col[1L], "red", NA, NA)[seq_along(text)], bty = "n")
  invisible(list(x = dissim, y = dist, yf = fit_targets(fit)))
}

# Evenly spaced positions 1..m, at most k of them, always with the first and
# the last.
thin_positions <- function(m, k) {
  if (m <= k) return(seq_len(m))
  unique(round(seq(1, m, length.out = k)))
}
