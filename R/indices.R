# Fit indices of a scaling fit: how closely the distances follow the
# dissimilarities. Their formulas live here only; summary(), glance(),
# stressplot() and the plots read them from fit_indices().

# A list of the indices of a fit. With pair weights w, distances d,
# dissimilarities delta and, under the nonmetric criteria, disparities dhat:
#   stress1        Kruskal's formula 1, sqrt(sum w (dhat - d)^2 / sum w d^2)
#   stress2        Kruskal's formula 2, sqrt(sum w (dhat - d)^2 / sum w (d - dbar)^2),
#                  dbar = sum w d / sum w
#   r2_nonmetric   1 - stress1^2
#                  (these three NA for the metric criteria)
#   r2_dissim      the squared correlation of d and delta, weighted by w
#   eigen_share    the positive ones of the ndim leading eigenvalues of the
#                  classical start over their total, trace(B) (computed with
#                  the fit, see classical_figures()); NA when no start was
#                  classical
#   r2_disparities the squared correlation of d and what d is fitted to
#                  (dhat, or delta for the metric criteria), weighted by w:
#                  the "linear fit" of vegan's stress plot
# All are free of the unit, so they are computed in the core's unit of the
# fit, where no square overflows or underflows.
fit_indices <- function(fit) {
  f <- fit_in_core_unit(fit)
  w <- fit_weights(f)
  d <- fit_distances(f)
  stress1 <- stress2 <- NA_real_
  if (has_disparities(f$criterion)) {
    rss <- sum(w * (f$disparities - d)^2)
    stress1 <- sqrt(ratio(rss, sum(w * d^2)))
    stress2 <- sqrt(ratio(rss, sum(w * (d - sum(w * d) / sum(w))^2)))
  }
  list(stress1 = stress1, stress2 = stress2, r2_nonmetric = 1 - stress1^2,
       r2_dissim = weighted_correlation(d, fit_dissim(f), w)^2,
       eigen_share = if (is.null(f$classical)) NA_real_ else f$classical$share,
       r2_disparities = weighted_correlation(d, fit_targets(f), w)^2)
}

# The indices that summary() and glance() report.
reported_indices <- c("stress1", "stress2", "r2_nonmetric", "r2_dissim", "eigen_share")

# a / b, NA where b is not positive.
ratio <- function(a, b) if (b > 0) a / b else NA_real_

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

# The eigenvalue figures of the fit's classical start (see
# classical_scaling()): its leading eigenvalues (values) and their sum
# (trace) in the user's unit, squared lengths, and the share of the trace
# in the positive ones among the leading eigenvalues, computed in the core's
# unit, where the squares neither overflow nor underflow. NULL when no start
# run was classical.
classical_figures <- function(runs, kinds, unit) {
  k <- match("classical", kinds[seq_len(runs$done)])
  if (is.na(k)) return(NULL)
  e <- runs$runs[[k]]$eigen
  c(lapply(e, function(x) out_of_unit(out_of_unit(x, unit), unit)),
    share = ratio(sum(pmax(e$values, 0)), e$trace))
}

# The unit a fit was computed in (see unit.R). Fits made before the unit was
# stored were computed in unit 1.
fit_unit <- function(fit) if (is.null(fit$unit)) list(length = 1, weight = 1) else fit$unit

# The fit with its dissimilarities, weights, configuration, distances and
# disparities in the core's unit (its unit then 1).
fit_in_core_unit <- function(fit) {
  unit <- fit_unit(fit)
  distances <- into_unit(fit_distances(fit), unit)
  fit["pairs"] <- list(pairs_in_unit(stored_pairs(fit), unit, into_unit))
  fit["distances"] <- list(distances)
  fit$conf <- into_unit(fit$conf, unit)
  fit$disparities <- into_unit(fit$disparities, unit)
  fit$unit <- list(length = 1, weight = 1)
  fit
}

# The lines of summary()'s print for the indices that are defined.
index_lines <- function(ind) {
  titles <- c(stress1 = "stress-1 (Kruskal's formula 1)",
              stress2 = "stress-2 (Kruskal's formula 2)",
              r2_nonmetric = "nonmetric R^2 (1 - stress-1^2)",
              r2_dissim = "R^2 of distances and dissimilarities",
              eigen_share = "share of trace(B) in the classical start's dimensions")
  shown <- names(titles)[!is.na(unlist(ind[names(titles)]))]
  sprintf("  %-54s %.4g\n", titles[shown], unlist(ind[shown]))
}
