# Fits whose low criterion does not mean a map of the dissimilarities. Each
# finding is a sentence that names the remedy; mdscale() raises it as a
# warning of class "mdscale_degenerate" and keeps it in the fit, where
# print() shows it.

# The sentences for a fit: `distances` and `dissim` for the pairs of the fit
# (in any one unit), `disparities` for the nonmetric criteria, else NULL.
degenerate_sentences <- function(criterion, n, ndim, value, distances, disparities, dissim) {
  out <- character(0)
  nonmetric <- is_nonmetric(criterion)
  if (nonmetric && n <= 2L * ndim + 1L) {
    out <- c(out, sprintf(paste0(
      "%d objects are too few for a nonmetric fit in %d dimension%s (it needs more than ",
      "2 * ndim + 1 = %d): the order of the dissimilarities does not determine the ",
      "configuration; use fewer dimensions or a metric criterion"),
      n, ndim, if (ndim == 1L) "" else "s", 2L * ndim + 1L))
  }
  if (nonmetric && isTRUE(value < 1e-3)) {
    # a handful: fewer than a quarter of the distinct dissimilarities, and
    # fewer than twice their root (at least 3)
    levels <- length(unique(disparities))
    k <- length(unique(dissim))
    if (levels < max(3, min(k / 4, 2 * sqrt(k)))) {
      out <- c(out, sprintf(paste0(
        "the %s is %.3g but the monotone regression has merged the dissimilarities into ",
        "%d distinct disparities (%d distinct dissimilarities): the low value does not ",
        "mean a good map; use a metric criterion (e.g. criterion = \"metric_stress\")"),
        criterion, value, levels, k))
    }
  }
  if (length(distances) > 1L) {
    top <- max(distances)
    spread <- top - min(distances)
    # equal dissimilarities are fitted by equal distances under a metric criterion
    equal_targets <- !nonmetric && diff(range(dissim)) <= 0.01 * max(dissim)
    if (top == 0) {
      out <- c(out, paste0("every distance of the fit is zero (all points at one position): ",
                           "it is not a fit; restart from another configuration"))
    } else if (isTRUE(spread <= 0.01 * top) && !equal_targets) {
      out <- c(out, sprintf(paste0(
        "all %.0f distances of the fit are within %.2g%% of each other: the points are ",
        "spread evenly, not placed by their dissimilarities; use a metric criterion or ",
        "other starts"), as.numeric(length(distances)), 100 * spread / top))
    }
  }
  out
}

degenerate_condition <- function(message) {
  structure(class = c("mdscale_degenerate", "warning", "condition"),
            list(message = message, call = NULL))
}
