# Methods for fits of mdscale(): printing, summary with the contribution of
# each point, fitted distances, residuals, the configuration, and plots.

#' Print, summarise and access a scaling fit
#'
#' `print()` shows the criterion and its value, the size of the problem, the
#' iterations and why the minimisation stopped. `summary()` adds the
#' contribution of each point to the criterion and the table of replicates.
#' `fitted()` gives the distances of the configuration for the pairs of the
#' fit, `residuals()` the disparities (nonmetric criteria) or dissimilarities
#' (the others) less those distances, and `as.matrix()` the configuration.
#'
#' The contribution of a point is its share, in percent, of the sum the
#' criterion is made of: the weighted squared residuals
#' \eqn{w (\hat d - d)^2}{w (dhat - d)^2} (`"stress"`),
#' \eqn{w (\hat d^2 - d^2)^2}{w (dhat^2 - d^2)^2} (`"sstress"`),
#' \eqn{w (\delta - d)^2}{w (delta - d)^2} (`"metric_stress"`),
#' \eqn{w (d^2 - \delta^2)^2}{w (d^2 - delta^2)^2} (`"metric_sstress"`),
#' \eqn{w (\delta - d)^2 / \delta}{w (delta - d)^2 / delta} (`"sammon"`),
#' each pair's term split equally between its two objects, or the weighted
#' squared scalar-product residuals of the point's row of the strain matrix
#' (`"strain"`). The contributions add up to 100 (to 0 for a perfect fit).
#'
#' @param x,object A fit returned by [mdscale()].
#' @param ... Not used.
#' @return `summary()` returns an object of class `"summary.mdscale"`: the
#'   fit's main figures, `contributions` (a data frame with one row per
#'   object: `object` and `contribution`, in percent) and `replicates`.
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
                      strain = "weighted strain")

fit_header <- function(x) {
  lines <- c(sprintf("Multidimensional scaling by %s%s", criterion_titles[[x$criterion]],
                     if (is_nonmetric(x$criterion)) sprintf(", %s ties", x$ties) else ""),
             sprintf("%d objects, %.0f pairs, %d dimension%s", x$n, as.numeric(nrow(x$pairs)),
                     x$ndim, if (x$ndim == 1L) "" else "s"),
             sprintf("%s = %.6g", x$criterion, x$value),
             stop_line(x))
  n_rep <- nrow(x$replicates)
  if (n_rep > 1L) {
    lines <- c(lines, sprintf("Best of %d replicates (replicate %d); %d of %d converged",
                              n_rep, x$best, sum(x$replicates$converged), n_rep))
  }
  for (s in x$degenerate) {
    lines <- c(lines, strwrap(paste("Warning:", s), width = 0.9 * getOption("width"),
                              exdent = 2))
  }
  lines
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
  objects <- if (is.null(rownames(object$conf))) seq_len(object$n) else rownames(object$conf)
  structure(list(header = fit_header(object),
                 contributions = data.frame(object = objects, contribution = contrib,
                                            stringsAsFactors = FALSE),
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
  cat("\nReplicates:\n")
  rep_table <- x$replicates
  rep_table$value <- signif(rep_table$value, 6)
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
  if (is_nonmetric(fit$criterion)) fit$disparities else fit$pairs$dissim
}

# Share (percent) of each point in the sum of the criterion's terms. The
# shares do not depend on the unit, so they are computed in the core's unit
# of the fit, where no term overflows or underflows.
point_contributions <- function(fit) {
  # fits made before the unit was stored were computed in unit 1
  unit <- if (is.null(fit$unit)) list(length = 1, weight = 1) else fit$unit
  fit$pairs$dissim <- into_unit(fit$pairs$dissim, unit)
  fit$pairs$weight <- into_unit(fit$pairs$weight, unit, "weight")
  fit$conf <- into_unit(fit$conf, unit)
  fit$distances <- into_unit(fit$distances, unit)
  fit$disparities <- into_unit(fit$disparities, unit)
  p <- fit_pair_list(fit)
  raw <- if (fit$criterion == "strain") strain_terms(fit, p) else {
    d <- fit$distances
    w <- p$weight
    term <- switch(fit$criterion,
                   stress = w * (fit$disparities - d)^2,
                   sstress = w * (fit$disparities^2 - d^2)^2,
                   metric_stress = w * (p$dissim - d)^2,
                   metric_sstress = w * (d^2 - p$dissim^2)^2,
                   sammon = w * (p$dissim - d)^2 / p$dissim)
    per <- numeric(p$n)
    per <- per + tabulate_sum(p$i, term / 2, p$n) + tabulate_sum(p$j, term / 2, p$n)
    per
  }
  total <- sum(raw)
  if (total > 0) 100 * raw / total else raw * 0
}

tabulate_sum <- function(index, value, n) {
  out <- numeric(n)
  s <- rowsum(value, index, reorder = TRUE)
  out[as.integer(rownames(s))] <- s[, 1L]
  out
}

# Row sums of the weighted squared scalar-product residuals of strain.
strain_terms <- function(fit, p) {
  s <- strain_inputs(p)
  pw <- s$point_weights
  x <- fit$conf
  y <- x - rep(colSums(x * pw) / sum(pw), each = nrow(x))
  r <- tcrossprod(y) - s$target
  rowSums(s$entry_weights * r * r)
}

#' Plots of a scaling fit
#'
#' Base graphics plots of a fit of [mdscale()]: the configuration with the
#' object labels, the Shepard diagram (distances against dissimilarities,
#' with the disparities as a step line for the nonmetric criteria and the
#' line of equality for the others), or the contribution of each point to the
#' criterion (see [summary.mdscale()]).
#'
#' @param x A fit returned by [mdscale()].
#' @param type `"configuration"`, `"shepard"` or `"stress"`.
#' @param dims The two dimensions to show in the configuration plot (a
#'   one-dimensional fit is drawn against the rank of its points).
#' @param labels `TRUE` to write the object labels (or numbers) in the
#'   configuration and stress plots, `FALSE` to draw symbols; by default labels
#'   are written for up to 200 objects.
#' @param max_points Largest number of pairs drawn in the Shepard diagram, a
#'   whole number >= 2; a longer pair list is thinned evenly along the
#'   dissimilarities.
#' @param main The title; by default the criterion and its value.
#' @param ... Further graphical arguments passed to [graphics::plot()].
#' @return `x`, invisibly.
#' @seealso [mdscale()]
#' @examples
#' fit <- mdscale(eurodist)
#' plot(fit)
#' plot(fit, "shepard")
#' plot(fit, "stress")
#' @export
plot.mdscale <- function(x, type = c("configuration", "shepard", "stress"), dims = c(1L, 2L),
                         labels = NULL, max_points = 50000, main = NULL, ...) {
  types <- c("configuration", "shepard", "stress")
  type <- if (missing(type)) types[1L] else choice(type, types, "type")
  labels <- if (is.null(labels)) x$n <= 200L else flag(labels, "labels")
  max_points <- whole_number(max_points, "max_points", 2)
  if (x$ndim > 1L) dims <- plot_dims(dims, x$ndim)
  switch(type,
         configuration = plot_configuration(x, dims, labels, main, ...),
         shepard = shepard_plot(x, max_points, main, ...),
         stress = plot_contributions(x, labels, main, ...))
  invisible(x)
}

# Two different dimensions of the fit, as whole numbers.
plot_dims <- function(dims, ndim) {
  if (!is.numeric(dims) || length(dims) != 2L || anyNA(dims) || any(dims != round(dims)) ||
      any(!dims %in% seq_len(ndim)) || dims[1L] == dims[2L]) {
    stop(sprintf("'dims' must be two different dimensions from 1 to %d", ndim), call. = FALSE)
  }
  as.integer(dims)
}

# The label of each point, "NA" for a missing one.
point_labels <- function(fit) {
  lab <- rownames(fit$conf)
  if (is.null(lab)) return(as.character(seq_len(fit$n)))
  lab[is.na(lab)] <- "NA"
  lab
}

plot_configuration <- function(fit, dims, labels, main, ...) {
  conf <- fit$conf
  lab <- point_labels(fit)
  title <- if (is.null(main)) sprintf("%s = %.4g", fit$criterion, fit$value) else main
  if (fit$ndim == 1L) {
    y <- rank(conf[, 1L], ties.method = "first")
    graphics::plot(conf[, 1L], y, type = if (labels) "n" else "p", xlab = "D1",
                   ylab = "rank", main = title, ...)
    if (labels) graphics::text(conf[, 1L], y, lab, cex = 0.7)
    return(invisible())
  }
  graphics::plot(conf[, dims[1L]], conf[, dims[2L]], type = if (labels) "n" else "p",
                 asp = 1, xlab = colnames(conf)[dims[1L]], ylab = colnames(conf)[dims[2L]],
                 main = title, ...)
  if (labels) graphics::text(conf[, dims[1L]], conf[, dims[2L]], lab, cex = 0.7)
}

plot_contributions <- function(fit, labels, main, ...) {
  contrib <- point_contributions(fit)
  if (is.null(main)) main <- sprintf("%s per point", fit$criterion)
  graphics::plot(seq_len(fit$n), contrib, type = "h", xlab = "object",
                 ylab = "contribution to the criterion (%)", main = main, ...)
  if (labels) {
    top <- utils::head(order(-contrib), 10L)
    graphics::text(top, contrib[top], point_labels(fit)[top], pos = 3, cex = 0.7, xpd = NA)
  }
}
