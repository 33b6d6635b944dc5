# Methods for fits of mdscale(): printing, summary with the contribution of
# each point, fitted distances, residuals and the configuration.

#' Print, summarise and access a scaling fit
#'
#' `print()` shows the call, the criterion and its value, the size of the
#' problem, the iterations and why the minimisation stopped, and, for several
#' starts, in how many of them the best solution was found (see Many starts in
#' [mdscale()]). The value of every criterion but strain is a proportion (0
#' for a perfect fit).
#' [MASS::isoMDS()] reports Kruskal's stress in percent, 100 times the value
#' of `criterion = "stress"` (with tied dissimilarities, which it orders its
#' own way, it can report another value for the same configuration);
#' [MASS::sammon()] reports Sammon's error on the scale of `"sammon"`. Strain
#' is in squared units of the dissimilarities. `summary()` adds the
#' contribution of each point to the criterion, the fit indices (see Fit
#' indices) and the table of replicates.
#' `fitted()` gives the distances of the configuration for the pairs of the
#' fit, `residuals()` the disparities (nonmetric criteria) or dissimilarities
#' (the others) less those distances, and `as.matrix()` the configuration.
#'
#' The contribution of a point is its share, in percent, of the sum the
#' criterion is made of: the weighted squared residuals
#' \eqn{w (\hat d - d)^2}{w (dhat - d)^2} (`"stress"`, `"interval"`, `"spline"`),
#' \eqn{w (\hat d^2 - d^2)^2}{w (dhat^2 - d^2)^2} (`"sstress"`),
#' \eqn{w (\delta - d)^2}{w (delta - d)^2} (`"metric_stress"`),
#' \eqn{w (d^2 - \delta^2)^2}{w (d^2 - delta^2)^2} (`"metric_sstress"`),
#' \eqn{w (\delta - d)^2 / \delta}{w (delta - d)^2 / delta} (`"sammon"`),
#' each pair's term split equally between its two objects, or the weighted
#' squared scalar-product residuals of the point's row of the strain matrix
#' (`"strain"`). The contributions add up to 100. For a perfect fit, whose
#' terms are rounding errors (their sum below 1e-24 of the criterion's sum at
#' distances zero, a value below about 1e-12), every contribution is 0.
#'
#' @section Fit indices:
#' `summary()` and [glance.mdscale()] report these indices. With pair weights
#' \eqn{w}, distances \eqn{d} of the configuration, dissimilarities
#' \eqn{\delta}{delta} and, under the nonmetric criteria, disparities
#' \eqn{\hat d}{dhat}, summing over the pairs, and weighted means
#' \eqn{\bar d = \sum w d / \sum w}{dbar = sum w d / sum w} and
#' \eqn{\bar\delta}{deltabar} alike:
#' * `stress1`, Kruskal's stress formula 1,
#'   \eqn{S_1 = \sqrt{\sum w (\hat d - d)^2 / \sum w d^2}}{S1 = sqrt(sum w (dhat - d)^2 / sum w d^2)}:
#'   the value of `criterion = "stress"`.
#' * `stress2`, Kruskal's stress formula 2,
#'   \eqn{S_2 = \sqrt{\sum w (\hat d - d)^2 / \sum w (d - \bar d)^2}}{S2 = sqrt(sum w (dhat - d)^2 / sum w (d - dbar)^2)}:
#'   the same residuals against the spread of the distances about their
#'   mean instead of their size, so it is larger than \eqn{S_1}{S1},
#'   typically 1.5 to 2 times as large. The disparities are the fit's (the monotone
#'   regression is the same under both formulas); the configuration
#'   minimises the criterion of the fit, not formula 2.
#' * `r2_nonmetric`, the nonmetric fit \eqn{R^2 = 1 - S_1^2}{R^2 = 1 - S1^2}.
#' * `r2_dissim`, the \eqn{R^2}{R^2} of distances and dissimilarities: the
#'   squared correlation of the distances and the dissimilarities,
#'   \eqn{r^2 = (\sum w (d - \bar d)(\delta - \bar\delta))^2 / (\sum w (d - \bar d)^2 \sum w (\delta - \bar\delta)^2)}{r^2 = (sum w (d - dbar)(delta - deltabar))^2 / (sum w (d - dbar)^2 sum w (delta - deltabar)^2)},
#'   how well a straight line through the dissimilarities predicts the
#'   distances. (vegan's stress plot shows another, its "linear fit"
#'   \eqn{R^2}{R^2}: the squared correlation of the distances with the
#'   disparities, the same as `r2_dissim` under the metric criteria; see
#'   [stressplot.mdscale()].)
#' * `eigen_share`, for every criterion: the share of the classical start's
#'   eigenvalues held by its `ndim` dimensions,
#'   \eqn{\sum_{k \le ndim} \max(\lambda_k, 0) / \mathrm{tr}\, B}{sum_{k <= ndim} max(lambda_k, 0) / tr(B)},
#'   with \eqn{\lambda_1 \ge \lambda_2 \ge \dots}{lambda_1 >= lambda_2 >= ...}
#'   the eigenvalues of \eqn{B = -\frac12 J D^{(2)} J}{B = -1/2 J D2 J}, the
#'   double-centred squared dissimilarities (missing pairs filled as for the
#'   start, see Starts in [mdscale()]), and
#'   \eqn{\mathrm{tr}\, B = \sum_k \lambda_k = \frac1n \sum \delta^2}{tr(B) = sum_k lambda_k = (1/n) sum delta^2}
#'   the sum of all of them. For Euclidean dissimilarities (no negative
#'   eigenvalue) this is the `GOF` of `cmdscale(d, ndim, eig = TRUE)` (both
#'   its values). Negative eigenvalues lower the trace, so the share is then
#'   larger than both values of `GOF`, and above 1 when they outweigh the
#'   positive eigenvalues beyond `ndim`: a sign of dissimilarities far from
#'   Euclidean. It describes the dissimilarities and the start, not the
#'   fitted configuration. `NA` when no start was classical.
#'
#' `stress1`, `stress2` and `r2_nonmetric` are `NA` for the metric criteria.
#' Each index is 1 (the \eqn{R^2}) or 0 (the stresses) for a perfect fit.
#' How low a stress is good enough depends on the number of objects and
#' dimensions and on the data; [mds_permtest()] compares the value with fits
#' of the same dissimilarities in random order, and [mds_dimensions()] the
#' values at several dimensions.
#'
#' @references Kruskal, J. B. and Carroll, J. D. (1969). Geometrical models
#'   and badness-of-fit functions. In P. R. Krishnaiah (ed.), *Multivariate
#'   Analysis II*, 639-671. Academic Press, New York. (Stress formula 2.)
#'
#' @param x,object A fit returned by [mdscale()].
#' @param ... Not used.
#' @return `summary()` returns an object of class `"summary.mdscale"`: the
#'   fit's main figures, `contributions` (a data frame with one row per
#'   object: `object` and `contribution`, in percent), `indices` (a list of
#'   the fit indices, see Fit indices) and `replicates`.
#'   `fitted()` and `residuals()` return one number per pair of `x$pairs`;
#'   `as.matrix()` the n x `ndim` configuration.
#' @seealso [mdscale()], [plot.mdscale()]
#' @examples
#' fit <- mdscale(eurodist)
#' fit
#' s <- summary(fit)
#' head(s$contributions[order(-s$contributions$contribution), ])
#' head(cbind(fit$pairs, distance = fitted(fit), residual = residuals(fit)))
#' head(as.matrix(fit))
#' @name mdscale-methods
NULL

#' @rdname mdscale-methods
#' @export
print.mdscale <- function(x, ...) {
  cat(fit_header(x), sep = "\n")
  invisible(x)
}

criterion_titles <- c(stress = "Kruskal's stress (nonmetric)",
                      sstress = "S-stress (nonmetric)",
                      metric_stress = "metric stress",
                      metric_sstress = "metric S-stress",
                      sammon = "Sammon's mapping error",
                      strain = "weighted strain",
                      interval = "interval stress (Kruskal's formula 1)",
                      spline = "spline stress (Kruskal's formula 1)")

# The criterion in words for plot titles and axes, "metric stress"
# (capitalised: "Metric stress"); the identifier for a criterion without a
# title. The interval and spline criteria go without the "(Kruskal's
# formula 1)" of their titles, which a title of a plot 6 inches wide cannot
# hold.
criterion_words <- function(criterion, capital = FALSE) {
  words <- if (criterion %in% transformation_names) paste(criterion, "stress") else
    if (criterion %in% names(criterion_titles)) criterion_titles[[criterion]] else criterion
  if (capital) words <- paste0(toupper(substring(words, 1L, 1L)), substring(words, 2L))
  words
}

# "Metric stress = 0.154": the criterion of a fit and its value to three
# significant digits, for plot titles.
value_title <- function(fit, capital = TRUE) {
  sprintf("%s = %s", criterion_words(fit$criterion, capital), format(fit$value, digits = 3))
}

# What the value is measured in, after "criterion = value".
value_scales <- c(stress = "%s in percent, as MASS::isoMDS reports stress",
                  sstress = "a proportion",
                  metric_stress = "a proportion",
                  metric_sstress = "a proportion",
                  sammon = "a proportion, as MASS::sammon reports it",
                  strain = "in squared units of the dissimilarities",
                  interval = "a proportion",
                  spline = "a proportion")

value_line <- function(x) {
  scale <- value_scales[[x$criterion]]
  if (x$criterion == "stress") scale <- sprintf(scale, format(100 * x$value, digits = 6))
  sprintf("%s = %.6g (%s)", x$criterion, x$value, scale)
}

call_lines <- function(x) {
  if (is.null(x$call)) return(character())
  c("Call:", deparse(x$call, width.cutoff = 60L), "")
}

fit_header <- function(x) {
  lines <- c(sprintf("Multidimensional scaling by %s%s", criterion_titles[[x$criterion]],
                     if (is_nonmetric(x$criterion)) sprintf(", %s ties", x$ties) else ""),
             if (!is.null(x$data)) data_description(x$data),
             sprintf("%d objects, %.0f pairs, %d dimension%s", x$n, as.numeric(fit_pair_count(x)),
                     x$ndim, if (x$ndim == 1L) "" else "s"),
             if (!is.null(x$similarity)) similarity_line(x$similarity),
             if (!is.null(x$transformation)) {
               transformation_line(x$transformation, x$control$spline_knots)
             },
             value_line(x),
             stop_line(x))
  tab <- replicate_facts(x)
  n_rep <- length(tab$value)
  if (n_rep > 1L) {
    lines <- c(lines, sprintf("Best of %d replicates (replicate %d); %d of %d converged",
                              n_rep, x$best, sum(is_converged(tab$reason)), n_rep))
    if (!is.null(tab$same)) lines <- c(lines, verdict_lines(x))
  }
  lines <- c(lines, axes_lines(x), if (length(x$degenerate)) paste("Warning:", x$degenerate))
  c(call_lines(x), wrap_lines(lines))
}

# Lines as print() shows them: each wrapped at 80 columns (fewer on a
# narrower console), the lines it continues indented by two.
wrap_lines <- function(lines) {
  width <- min(80L, getOption("width"))
  unlist(lapply(lines, function(s) strwrap(s, width = width + 1L, exdent = 2L)))
}

stop_line <- function(x) {
  if (x$converged) {
    return(sprintf("Converged after %d iteration%s (%s)", x$iter,
                   if (x$iter == 1L) "" else "s", x$stop))
  }
  if (x$reason == 0L) {
    return(sprintf(paste0("NOT converged: stopped at the iteration limit (max_iter = %d); ",
                          "raise max_iter or restart from this configuration"),
                   x$control$max_iter))
  }
  sprintf(paste0("NOT converged: stopped after %d iterations because the step became too ",
                 "small or the line search found no lower point; the configuration may ",
                 "not be a minimum"), x$iter)
}

#' @rdname mdscale-methods
#' @export
summary.mdscale <- function(object, ...) {
  contrib <- point_contributions(object)
  objects <- if (is.null(rownames(object$conf))) object_numbers(object) else rownames(object$conf)
  structure(list(header = fit_header(object),
                 contributions = data.frame(object = objects, contribution = contrib,
                                            stringsAsFactors = FALSE),
                 indices = fit_indices(object)[reported_indices],
                 replicates = object$replicates, best = object$best),
            class = "summary.mdscale")
}

#' @rdname mdscale-methods
#' @export
print.summary.mdscale <- function(x, ...) {
  cat(x$header, sep = "\n")
  k <- x$contributions
  shown <- utils::head(k[order(-k$contribution), , drop = FALSE], 20L)
  cat(sprintf("\nContribution of each point to the criterion (percent)%s:\n",
              if (nrow(k) > nrow(shown)) sprintf(", the %d largest of %d", nrow(shown), nrow(k)) else ""))
  print(stats::setNames(round(shown$contribution, 2), shown$object))
  if (!is.null(x$indices)) cat("\nFit indices:\n", index_lines(x$indices), sep = "")
  cat("\nReplicates:\n")
  rep_table <- x$replicates
  rep_table$value <- signif(rep_table$value, 6)
  if (!is.null(rep_table$rmse)) rep_table$rmse <- signif(rep_table$rmse, 3)
  rep_table[[" "]] <- ifelse(seq_len(nrow(rep_table)) == x$best, "*", "")
  print(rep_table)
  invisible(x)
}

#' @rdname mdscale-methods
#' @export
fitted.mdscale <- function(object, ...) object$distances

#' @rdname mdscale-methods
#' @export
residuals.mdscale <- function(object, ...) fit_targets(object) - object$distances

#' @rdname mdscale-methods
#' @export
as.matrix.mdscale <- function(x, ...) x$conf

# What the distances are compared with: disparities or dissimilarities.
fit_targets <- function(fit) {
  if (has_disparities(fit$criterion)) fit$disparities else fit_dissim(fit)
}

# Share (percent) of each point in the sum of the criterion's terms. The
# shares do not depend on the unit, so they are computed in the core's unit
# of the fit, where no term overflows or underflows.
point_contributions <- function(fit) {
  fit <- fit_in_core_unit(fit)
  p <- fit_pair_list(fit)
  # the terms, and their sum at distances zero (for strain, at a configuration
  # of zeros) against which their total is measured
  if (fit$criterion == "strain") {
    s <- strain_inputs(p)
    raw <- strain_terms(fit, s)
    scale <- sum(s$entry_weights * s$target * s$target)
  } else {
    d <- fit$distances
    w <- p$weight
    target <- fit_targets(fit)
    term <- switch(fit$criterion,
                   stress = , interval = , spline = w * (target - d)^2,
                   sstress = w * (target^2 - d^2)^2,
                   metric_stress = w * (target - d)^2,
                   metric_sstress = w * (d^2 - target^2)^2,
                   sammon = w * (target - d)^2 / target)
    scale <- sum(switch(fit$criterion, stress = , interval = , spline = ,
                        metric_stress = w * target^2,
                        sstress = , metric_sstress = w * target^4, sammon = w * target))
    raw <- tabulate_sum(p$i, term / 2, p$n) + tabulate_sum(p$j, term / 2, p$n)
  }
  total <- sum(raw)
  # terms at the level of rounding (a perfect fit) have no meaningful shares
  out <- if (total > contribution_floor * scale) 100 * raw / total else raw * 0
  # the objects of a landmark fit placed against the landmarks are not in it
  if (inherits(fit, "mds_landmarks")) out[-fit$landmarks] <- NA
  out
}

# Below this share of their sum at distances zero the criterion's terms are
# rounding: a value of a criterion with a root below about 1e-12.
contribution_floor <- 1e-24

tabulate_sum <- function(index, value, n) {
  out <- numeric(n)
  s <- rowsum(value, index, reorder = TRUE)
  out[as.integer(rownames(s))] <- s[, 1L]
  out
}

# Row sums of the weighted squared scalar-product residuals of strain (s:
# strain_inputs() of the fit's pairs).
strain_terms <- function(fit, s) {
  pw <- s$point_weights
  x <- fit$conf
  y <- x - rep(colSums(x * pw) / sum(pw), each = nrow(x))
  r <- tcrossprod(y) - s$target
  rowSums(s$entry_weights * r * r)
}

#' @rdname mdscale_control
#' @param x A result of `mdscale_control()`.
#' @param ... Not used.
#' @export
print.mdscale_control <- function(x, ...) {
  shown <- vapply(x, function(v) if (is.null(v)) "NULL" else format(v), "")
  note <- c(until_found = "every start runs", threads = "the cores available")
  unset <- names(x) %in% names(note) & vapply(x, is.null, NA)
  shown[unset] <- sprintf("NULL (%s)", note[names(x)[unset]])
  cat("Settings of the minimisation (mdscale_control):\n")
  cat(sprintf("  %-*s %s", max(nchar(names(x))), names(x), shown), sep = "\n")
  invisible(x)
}
