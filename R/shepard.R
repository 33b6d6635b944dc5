# Shepard diagram of a fit: the distances of the configuration against the
# dissimilarities, with what the distances are fitted to drawn over them.

shepard_plot <- function(fit, max_points, main, ...) {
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
  dot <- if (many) grDevices::adjustcolor("grey40", alpha.f = 0.3) else "grey40"
  graphics::plot(dissim[o], dist[o], pch = 20, cex = if (many) 0.3 else 0.6,
                 col = dot, xlab = "dissimilarity", ylab = "distance",
                 main = main, ...)
  if (nonmetric) {
    graphics::lines(dissim[o], fit$disparities[o], type = "s", col = "red", lwd = 2)
    graphics::legend("topleft", c("distance", "disparity"), pch = c(20, NA),
                     lty = c(NA, 1), lwd = c(NA, 2), col = c("grey40", "red"), bty = "n")
  } else {
    graphics::abline(0, 1, col = "red", lwd = 2)
    graphics::legend("topleft", c("distance", "distance = dissimilarity"), pch = c(20, NA),
                     lty = c(NA, 1), lwd = c(NA, 2), col = c("grey40", "red"), bty = "n")
  }
}

# Evenly spaced positions 1..m, at most k of them, always with the first and
# the last.
thin_positions <- function(m, k) {
  if (m <= k) return(seq_len(m))
  unique(round(seq(1, m, length.out = k)))
}
