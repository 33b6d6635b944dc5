# Fit indices of a scaling fit: how closely the distances follow what they
# are fitted to. Their formulas live here only; glance(), stressplot() and
# the plots read them from fit_indices().

# A list of the indices of a fit, each weighted by the pair weights w, for
# distances d and targets t (the disparities under the nonmetric criteria,
# the dissimilarities under the others):
#   r2_nonmetric  1 - S^2, S Kruskal's stress (formula 1) of d against the
#                 disparities, sqrt(sum w (t - d)^2 / sum w d^2); NA for the
#                 metric criteria
#   r2_linear     the squared correlation of d and t
# Both are free of the unit, so they are computed in the core's unit of the
# fit, where no square overflows or underflows.
fit_indices <- function(fit) {
  f <- fit_in_core_unit(fit)
  w <- f$pairs$weight
  d <- f$distances
  t <- fit_targets(f)
  r2_nonmetric <- if (is_nonmetric(f$criterion)) 1 - sum(w * (t - d)^2) / sum(w * d^2) else NA_real_
  list(r2_nonmetric = r2_nonmetric, r2_linear = weighted_correlation(d, t, w)^2)
}

# Correlation of x and y with weights w; NA when either does not vary.
weighted_correlation <- function(x, y, w) {
  w <- w / sum(w)
  x <- x - sum(w * x)
  y <- y - sum(w * y)
  sxx <- sum(w * x * x)
  syy <- sum(w * y * y)
  if (!(sxx > 0 && syy > 0)) return(NA_real_)
  sum(w * x * y) / sqrt(sxx * syy)
}

# The fit with its dissimilarities, weights, configuration, distances and
# disparities in the core's unit (see unit.R). Fits made before the unit
# was stored were computed in unit 1.
fit_in_core_unit <- function(fit) {
  unit <- if (is.null(fit$unit)) list(length = 1, weight = 1) else fit$unit
  fit$pairs$dissim <- into_unit(fit$pairs$dissim, unit)
  fit$pairs$weight <- into_unit(fit$pairs$weight, unit, "weight")
  fit$conf <- into_unit(fit$conf, unit)
  fit$distances <- into_unit(fit$distances, unit)
  fit$disparities <- into_unit(fit$disparities, unit)
  fit
}
