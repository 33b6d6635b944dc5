# Placing new objects in a fitted configuration. Each new object is one free
# point matched, under the fit's own criterion, to the fixed fitted points.
# R reads the new objects and the fit, and maps new dissimilarities through
# the fit's transformation; the core places every object on its own, by the
# engine's minimisation (src/core/placement.h).

#' Place new objects in a fitted configuration
#'
#' Places m new objects in the configuration of a fit of [mdscale()], given
#' their dissimilarities to the fitted objects. The fitted configuration is
#' held fixed, and each new object is placed on its own: the result for one
#' object does not depend on the others predicted with it.
#'
#' @section What is minimised:
#' For a new object with dissimilarities \eqn{\delta_j}{delta_j} and weights
#' \eqn{w_j} to the fitted points \eqn{x_j}, its position \eqn{y} minimises
#' the fit's criterion over the object's own pairs, \eqn{d_j = \|y - x_j\|}{d_j = |y - x_j|}:
#'
#' | criterion of the fit | minimised over \eqn{y} |
#' |---|---|
#' | `"metric_stress"` | \eqn{\sum_j w_j (\delta_j - d_j)^2}{sum w_j (delta_j - d_j)^2} |
#' | `"metric_sstress"` | \eqn{\sum_j w_j (d_j^2 - \delta_j^2)^2}{sum w_j (d_j^2 - delta_j^2)^2} |
#' | `"sammon"` | \eqn{\sum_j w_j (\delta_j - d_j)^2 / \delta_j}{sum w_j (delta_j - d_j)^2 / delta_j} |
#' | `"stress"` | \eqn{\sum_j w_j (\hat d_j - d_j)^2}{sum w_j (dhat_j - d_j)^2} |
#' | `"sstress"` | \eqn{\sum_j w_j (d_j^2 - \hat d_j^2)^2}{sum w_j (d_j^2 - dhat_j^2)^2} |
#' | `"strain"` | \eqn{\sum_j p_j w_j (\langle y, x_j\rangle - a_j)^2}{sum p_j w_j (<y, x_j> - a_j)^2} |
#'
#' with \eqn{\hat d_j = T(\delta_j)}{dhat_j = T(delta_j)}, and
#' \eqn{a_j} below; `"interval"` and `"spline"` as `"stress"`; strain's is
#' solved exactly.
#'
#' The nonmetric criteria fit a monotone regression to all pairs at once,
#' which has no meaning for the pairs of one object alone. Instead, a new
#' dissimilarity is mapped through the fit's own transformation \eqn{T}: the
#' step function from the fitted dissimilarities to their disparities
#' (one disparity per distinct dissimilarity, the weighted mean of its
#' disparities), linearly interpolated between them and constant beyond the
#' smallest and the largest; the object is then placed by the metric form
#' of the fit's criterion on these targets. The interval and spline criteria
#' are placed as nonmetric stress, mapping a new dissimilarity through their
#' fitted transformation (`$transformation` of the fit): the line, which goes
#' on beyond the fitted dissimilarities, or the spline, constant beyond the
#' smallest and the largest.
#'
#' Under strain the position is the classical out-of-sample formula (Gower
#' 1968): with the fitted configuration centred at its centroid weighted by
#' the point weights \eqn{p_j} (the mean weight of the pairs of object j, as
#' in the fit), the target products are
#' \eqn{a_j = -\frac12(\delta_j^2 - r_j - r + c)}{a_j = -1/2 (delta_j^2 - r_j - r + c)},
#' where \eqn{r_j} is the weighted mean squared dissimilarity of fitted object
#' j, \eqn{r} that of the new object and \eqn{c} the weighted mean of the
#' \eqn{r_j}; the weighted least-squares solution is
#' \eqn{y = (X^\top B X)^{-1} X^\top B a}{y = (X'BX)^-1 X'B a}, \eqn{B} the
#' diagonal of \eqn{p_j w_j}. With unit weights this is
#' \eqn{y = \frac12 (X^\top X)^{-1} X^\top (r_\cdot - \delta^2)}{y = 1/2 (X'X)^-1 X'(r - delta^2)},
#' which places a point exactly where it is when the dissimilarities are
#' Euclidean distances in the fitted dimensions. Strain needs every
#' dissimilarity of a new object.
#'
#' The other criteria are minimised by the L-BFGS iteration of [mdscale()],
#' with its line search and stopping rules (see [mdscale_control()]), from
#' the weighted mean of the object's `ndim + 1` nearest fitted points
#' (weights \eqn{1/\delta}{1/delta}); the value below is the criterion it
#' minimises. The rules read `tol` for the criterion, its progress over one
#' iteration and its gradient, and for the step (`step_tol`), with the
#' configuration measured by its root mean square radius (not by the norm of
#' the new point); an object also stops after `max_iter` iterations. The
#' criterion of one object can have more than one local minimum; the start
#' makes the one near its nearest fitted objects the likely result.
#'
#' An object with at most `ndim` pairs (dissimilarities with a positive
#' weight) is not placed by them: other points at the same distances from
#' its partners fit as well (the mirror image across the line through two
#' partners in two dimensions, any point of a circle around a single
#' partner). Such an object starts off the line or plane through its
#' partners, along the coordinate axis most nearly orthogonal to it (for a
#' single partner, at the target distance from it), reaches one of those
#' positions, and `predict()` warns, naming it.
#'
#' @section Value of each object:
#' `value` is the fit's criterion for the object's pairs, normalised with the
#' fit's own constants per unit of weight, so that it reads like the fit's
#' value: \eqn{\sqrt{(\sum_j w_j (\delta_j - d_j)^2 / \sum_j w_j) / (S / W)}}{sqrt((sum w_j (delta_j - d_j)^2 / sum w_j) / (S / W))}
#' for metric stress, with \eqn{S}{S} the fit's normalising sum
#' (\eqn{\sum w \delta^2}{sum w delta^2} over its pairs) and \eqn{W}{W} the
#' sum of its weights; likewise for the other criteria (the disparities
#' \eqn{T(\delta_j)}{T(delta_j)} and the fit's distances in Kruskal's
#' normalisation for the nonmetric ones; no root for Sammon's error; for
#' strain the residual products of the object's pairs times the total weight
#' of the fit's strain matrix). For the fitted objects these values average,
#' weighted by their total pair weight, to the fit's own value (its square,
#' for the criteria with a root). An object whose dissimilarities are all
#' typical of the fit has a value near `fit$value`.
#'
#' An object is flagged `extrapolated` when one of its dissimilarities is
#' larger than the largest of the fit: it then lies, at least in part,
#' outside the region the configuration was fitted to (and under a nonmetric
#' criterion such dissimilarities all get the largest disparity). A
#' dissimilarity below the fit's smallest is not flagged: a new object close
#' to a fitted one has such dissimilarities as a rule. When all or most of
#' the new objects lie far outside the configuration, farther than the fit's
#' largest dissimilarity from half or more of the fitted objects (an object
#' inside the configuration, or at its edge, is within it of most), they
#' land near its edge, often all on one point, and `predict()` warns: such
#' new data are as a rule not on the scale of the fit's (another unit, rows
#' not transformed or scaled as the fitted ones, columns that are not the
#' fitted objects).
#'
#' @param object A fit returned by [mdscale()]. The parts a placement reads
#'   (`conf`, `criterion`, `pairs` and, for the nonmetric criteria,
#'   `distances` and `disparities`) are checked first: a fit edited by hand
#'   into something `mdscale()` does not return is an error naming the part.
#' @param newdata Dissimilarities from the new objects to the fitted ones: a
#'   numeric matrix (or data frame of numeric columns) with one row per new
#'   object and one column per fitted object, or a vector for one new object.
#'   When both the columns and the fitted objects have names, columns are
#'   matched to the objects by name (a fitted object without a column has no
#'   pair); otherwise there must be one column per fitted object, in the
#'   fit's order. `NA` marks a missing pair (`NaN` too, with a warning, as
#'   it comes from 0/0 more often than from a pair left out). Row names become the labels of
#'   the new objects. Or a pair list made by [mds_pairs()] whose pairs each
#'   join a new object to a fitted one, named by labels (the fitted ones by
#'   the fit's labels), with their weights; the new objects come in the order
#'   of their first appearance.
#'
#'   For a fit made from a table of data (`mdscale(x, distance = )`, which
#'   keeps the table unless `keep_data = FALSE`), a matrix or data frame
#'   `newdata` is new rows of data instead. When the fit's data name their
#'   columns, the columns of `newdata` are taken by name, as `predict()` of
#'   [stats::prcomp()] takes them: every variable of the fit must be there
#'   (an error names the missing ones), others are left out (`iris[1:2, ]`
#'   for a fit of `iris[, 1:4]`), and unnamed columns are an error;
#'   otherwise they are taken by position. The rows are transformed as the
#'   fit's were (a Wisconsin standardisation divides by the fitted data's
#'   column maxima; a `transform` function is applied to the new rows alone)
#'   and their dissimilarities to the fitted objects computed by the fit's
#'   distance. Only the fit's own `transform` is applied: data scaled before
#'   the fit, as in `mdscale(scale(x), distance = "euclidean")`, must be
#'   scaled alike by you, `scale(y, attr(sx, "scaled:center"), attr(sx,
#'   "scaled:scale"))` for `sx <- scale(x)` (the fit of such a matrix keeps
#'   these attributes in `fit$data$table`); rows on another scale lie far
#'   outside the configuration, with a warning (see Value of each object). Under step-across dissimilarities (see
#'   `noshare` in [mdscale()]) a new object's dissimilarity to fitted object
#'   j is its shortest path through the fitted objects, as the fitted pairs
#'   are: the least, over the fitted objects k it shares something with, of
#'   its own dissimilarity to k plus the fit's step-across dissimilarity from
#'   k to j (for k = j, its own dissimilarity to j). A copy of a fitted row
#'   so has that row's dissimilarities. A new row without species (every
#'   value 0) under a distance for which that is not defined (those that
#'   `vegan::vegdist()` warns of for empty rows, such as Bray-Curtis), or
#'   under step-across dissimilarities a row that shares nothing with any
#'   fitted object, is not placed: its position, `value` and
#'   `extrapolated` are `NA`, with a warning that names it. A
#'   distance whose value for a pair depends on the other rows (such as
#'   Gower's, which divides by the ranges of the columns) is an error here;
#'   give the dissimilarities as a pair list. A fit from a table that keeps
#'   none (`keep_data = FALSE`) takes dissimilarities only.
#' @param type `"conf"` for the configuration of the new objects, `"full"`
#'   for a list with the criterion values and the details of the iteration.
#' @param weights Pair weights in the shape of the dissimilarities (new
#'   objects in rows, fitted ones in columns) of a matrix `newdata`
#'   (non-negative; 0 leaves a pair out), or `NULL` for unit weights. Where
#'   both `weights` and `newdata` name their rows (or columns), the weights
#'   are matched to `newdata` by name; otherwise they are taken by position.
#' @param max_iter Largest number of iterations for each object.
#' @param tol Tolerance of the stopping rules (see above): an object stops
#'   when an iteration lowers its value by less than `tol` relative to it,
#'   when its relative gradient or its step relative to the configuration's
#'   radius is below `tol`, or when its value is below `tol`.
#' @param threads Number of threads the placement may use, as
#'   `mdscale_control(threads =)` (`NULL`: the cores this process may use, at
#'   most `r max_default_threads`). The objects are placed side by side, the same, bit for bit, for
#'   every number.
#' @param ... Not used; an unknown argument is an error.
#' @return With `type = "conf"`, a matrix with one row per new object (row
#'   names from `newdata`) and `ndim` columns, in the coordinates of
#'   `object$conf`, with attributes `value` and `extrapolated` (see above).
#'   With `type = "full"`, a list with `conf` (that matrix without the
#'   attributes), `value`, `extrapolated`, `iter` (iterations taken; 0 under
#'   strain), `converged` (the iteration stopped by a rule of `tol`, or found
#'   no lower point, not by `max_iter`; under strain, the system was solved)
#'   and `criterion`.
#' @references Gower, J. C. (1968). Adding a point to vector diagrams in
#'   multivariate analysis. *Biometrika*, 55, 582--585.
#' @seealso [mdscale()], [mds_landmarks()] for data sets too large for a
#'   full dissimilarity matrix.
#' @examples
#' # fit 18 of the 21 cities and place the other three
#' d <- as.matrix(eurodist)
#' new <- c("Athens", "Lisbon", "Stockholm")
#' fit <- mdscale(as.dist(d[!rownames(d) %in% new, !rownames(d) %in% new]))
#' pos <- predict(fit, d[new, !rownames(d) %in% new])
#' pos
#' attr(pos, "value")
#' plot(fit)
#' points(pos, col = "red", pch = 19)
#' text(pos, rownames(pos), col = "red", pos = 3)
#'
#' # columns are matched by name, and NA is a missing pair
#' part <- d["Athens", c("Rome", "Vienna", "Munich", "Paris"), drop = FALSE]
#' predict(fit, part, type = "full")$value
#' @export
predict.mdscale <- function(object, newdata, type = c("conf", "full"), weights = NULL,
                            max_iter = 100, tol = 1e-10, threads = NULL, ...) {
  unused_arguments(...)
  type <- if (missing(type)) "conf" else choice(type, c("conf", "full"), "type")
  max_iter <- whole_number(max_iter, "max_iter", 1)
  tol <- positive_number(tol, "tol", strict = TRUE)
  model <- placement_model(object)
  rows <- NULL
  from_rows <- !is.null(object$data$table) && !inherits(newdata, "mds_pairs")
  if (!is.null(object$data) && !inherits(newdata, "mds_pairs")) {
    if (is.null(object$data$table)) {
      refuse_data_rows(newdata, object$data)
    } else {
      newdata <- new_row_dissimilarities(object, newdata)
      # rows whose dissimilarities are not defined are placed nowhere (NA)
      rows <- which(rowSums(!is.na(newdata)) > 0)
      labels <- rownames(newdata)
      m <- nrow(newdata)
      newdata <- newdata[rows, , drop = FALSE]
      if (!is.null(weights)) weights <- weights[rows, , drop = FALSE]
    }
  }
  new <- new_dissimilarities(newdata, weights, model, if (from_rows) rows)
  few_pairs_warning(new, model$ndim)
  control <- placement_control(max_iter, tol, threads)
  res <- place_objects(model, new$dissim, new$weight, control)
  outside_warning(new, model, if (from_rows) object$data)
  if (is.null(rows)) return(placement_result(res, new$labels, model, type))
  placement_result(rows_back(res, rows, m), labels, model, type)
}

# A placement of rows `rows` of m new objects as the placement of all m,
# the others NA (not placed).
rows_back <- function(res, rows, m) {
  out <- list(conf = matrix(NA_real_, m, ncol(res$conf)), value = rep(NA_real_, m),
              extrapolated = rep(NA, m), iter = integer(m), converged = logical(m))
  out$conf[rows, ] <- res$conf
  for (f in c("value", "extrapolated", "iter", "converged")) out[[f]][rows] <- res[[f]]
  out
}

unused_arguments <- function(...) {
  if (...length()) {
    given <- names(list(...))
    shown <- if (is.null(given)) "an unnamed argument" else
      paste(sprintf("'%s'", ifelse(nzchar(given), given, "(unnamed)")), collapse = ", ")
    stop(sprintf("unknown argument%s: %s", if (...length() > 1L) "s" else "", shown),
         call. = FALSE)
  }
}

placement_result <- function(res, labels, model, type) {
  conf <- out_of_unit(res$conf + rep(model$centre, each = nrow(res$conf)), model$unit)
  dimnames(conf) <- list(labels, model$dim_names)
  value <- out_of_unit(res$value, model$unit, "value", model$criterion)
  names(value) <- labels
  extrapolated <- stats::setNames(res$extrapolated, labels)
  if (type == "conf") {
    return(structure(conf, value = value, extrapolated = extrapolated))
  }
  list(conf = conf, value = value, extrapolated = extrapolated,
       iter = stats::setNames(res$iter, labels),
       converged = stats::setNames(res$converged, labels), criterion = model$criterion)
}

# ---------------------------------------------------------------------------
# What a placement needs from a fit, in the core's unit of the fit's pairs
# (see unit.R), with the configuration centred.

placement_model <- function(fit) {
  if (!inherits(fit, "mdscale")) stop("'object' must be a fit returned by mdscale()", call. = FALSE)
  check_fit_parts(fit)
  p <- fit_pair_list(fit)
  if (is.null(p$weight)) p$weight <- rep(1, length(p$dissim))
  unit <- core_unit(p)
  p <- pairs_into_unit(p, unit)
  dissim <- p$dissim
  x <- into_unit(unname(fit$conf), unit)
  model <- list(criterion = fit$criterion, unit = unit, n = nrow(x), ndim = ncol(x),
                labels = rownames(fit$conf), dim_names = colnames(fit$conf),
                largest = max(dissim), data_dropped = !is.null(fit$data) && is.null(fit$data$table))
  model <- if (fit$criterion == "strain") c(model, strain_model(x, p, dissim)) else {
    centre <- colMeans(x)
    w <- p$weight
    fitted <- into_unit(fit$distances, unit)
    # the criterion's normalising sum per unit of weight
    norm <- switch(fit$criterion,
                   metric_stress = sum(w * dissim^2),
                   metric_sstress = sum(w * dissim^4),
                   sammon = sum(w * dissim),
                   stress = , interval = , spline = sum(w * fitted^2),
                   sstress = sum(w * fitted^4)) / sum(w)
    c(model, list(x = x - rep(centre, each = nrow(x)), centre = centre, norm = norm,
                  steps = if (is_nonmetric(fit$criterion)) {
                    step_knots(dissim, into_unit(fit$disparities, unit), w)
                  },
                  transformation = transformation_into_unit(fit$transformation, unit)))
  }
  model$spread <- sqrt(sum(model$x^2) / model$n)
  model
}

# The parts of a fit that a placement reads, checked as mdscale() makes
# them: a fit edited by hand is named where it is not so.
check_fit_parts <- function(fit) {
  broken <- function(what) {
    stop(sprintf("'object' is not a fit as mdscale() returns it: %s; refit with mdscale()", what),
         call. = FALSE)
  }
  finite_numbers <- function(x, m) is.numeric(x) && length(x) == m && all(is.finite(x))
  conf <- fit$conf
  if (!is.matrix(conf) || !finite_numbers(conf, length(conf)) || nrow(conf) < 2L) {
    broken("its 'conf' must be a numeric matrix of finite coordinates, one row per object")
  }
  if (!is.character(fit$criterion) || length(fit$criterion) != 1L ||
      !fit$criterion %in% criterion_names) {
    broken(sprintf("its 'criterion' must be one of %s",
                   paste0("\"", criterion_names, "\"", collapse = ", ")))
  }
  pairs <- fit$pairs
  if (!is.data.frame(pairs) || !all(c("i", "j", "dissim") %in% names(pairs))) {
    broken("its 'pairs' must be a data frame with the columns i, j, dissim and weight")
  }
  m <- nrow(pairs)
  ij <- c(as.integer(pairs$i), as.integer(pairs$j))
  if (!m || anyNA(ij) || min(ij) < 1L || max(ij) > nrow(conf)) {
    broken("the objects i and j of its 'pairs' must be rows of its 'conf'")
  }
  if (!finite_numbers(pairs$dissim, m) || min(pairs$dissim) < 0) {
    broken("the dissimilarities of its 'pairs' must be finite and non-negative")
  }
  w <- pairs$weight
  if (!is.null(w) && (!finite_numbers(w, m) || min(w) < 0 || max(w) == 0)) {
    broken("the weights of its 'pairs' must be finite, non-negative and not all zero")
  }
  if (is_nonmetric(fit$criterion) &&
      (!finite_numbers(fit$distances, m) || !finite_numbers(fit$disparities, m))) {
    broken("its 'distances' and 'disparities' must hold one finite number per pair")
  }
}

# The fit's transformation from dissimilarities to disparities: one knot per
# distinct dissimilarity at the weighted mean of its disparities (pairs tied
# in dissimilarity can have different disparities under primary ties). Knots
# inside a run of equal disparities change nothing in the interpolation and
# are dropped.
step_knots <- function(dissim, dhat, w) {
  o <- order(dissim)
  ds <- dissim[o]
  dhat <- dhat[o]
  w <- w[o]
  first <- c(TRUE, diff(ds) != 0)
  at <- ds[first]
  level <- dhat[first]
  group <- cumsum(first)
  size <- tabulate(group)
  if (any(size > 1L)) {
    tied <- size[group] > 1L
    sums <- rowsum(cbind(w[tied] * dhat[tied], w[tied]), group[tied], reorder = FALSE)
    level[unique(group[tied])] <- sums[, 1L] / sums[, 2L]
  }
  level <- cummax(level)
  k <- length(level)
  if (k > 2L) {
    inner <- 2:(k - 1L)
    flat <- level[inner] == level[inner - 1L] & level[inner] == level[inner + 1L]
    keep <- c(TRUE, !flat, TRUE)
    at <- at[keep]
    level <- level[keep]
  }
  list(at = unname(at), level = unname(level))
}

map_steps <- function(steps, dissim) {
  if (length(steps$at) == 1L) {
    out <- dissim
    out[] <- steps$level
    return(out)
  }
  out <- dissim
  out[] <- stats::approx(steps$at, steps$level, xout = as.vector(dissim), rule = 2)$y
  out
}

# Strain: the fitted points centred at their weighted centroid, the point
# weights, each fitted object's weighted mean squared dissimilarity r and
# their weighted mean c; an object's value is read against the total weight
# of the fit's strain matrix (norm, its inverse).
strain_model <- function(x, p, dissim) {
  n <- nrow(x)
  w <- p$weight
  pw <- tabulate_sum(c(p$i, p$j), c(w, w), n) / (n - 1)
  d2 <- dissim * dissim
  r <- tabulate_sum(c(p$i, p$j), c(pw[p$j] * d2, pw[p$i] * d2), n) / sum(pw)
  centre <- colSums(x * pw) / sum(pw)
  list(x = x - rep(centre, each = n), centre = centre, point_weights = pw, r = r,
       c = sum(pw * r) / sum(pw), norm = 1 / (2 * sum(w) + sum(pw)))
}

# ---------------------------------------------------------------------------
# The placement, in the core (`_Tavimor_place`): each new object on its own,
# side by side on the control's threads.

# The engine's settings of a placement: max_iter and tol (for the relative
# step too) from predict(), progress judged over one iteration (window 1:
# near its minimum a single point gains less per iteration than a fit, and
# within a few iterations nothing that rounding leaves visible), the memory
# of mdscale_control()'s default.
placement_control <- function(max_iter, tol, threads = NULL) {
  control <- mdscale_control(max_iter = max_iter, tol = tol, step_tol = tol, window = 1,
                             threads = threads)
  resolve_threads(control, runs = 2L)
}

# The placement of the rows of `dissim` (NA: no pair) with weights `weight`
# (NULL: all 1): conf (centred, in the core's unit), value, extrapolated,
# iter and converged.
place_objects <- function(model, dissim, weight, control) {
  dissim <- into_unit(dissim, model$unit)
  pairs <- if (model$criterion == "strain") strain_targets(model, dissim, weight) else
    list(targets = new_targets(model, dissim), weights = weight)
  res <- .Call(`_Tavimor_place`, model$x, dissim, pairs$targets,
               if (is.null(pairs$weights)) matrix(0, 0, 0) else pairs$weights,
               criterion_code(model$criterion), model$norm, model$spread, control$max_iter,
               control$tol, control$step_tol, control$memory, control$window, control$threads)
  res$extrapolated <- res$largest > model$largest
  res
}

# What the distances of new pairs are fitted to: the dissimilarities through
# the fit's transformation, or the dissimilarities themselves.
new_targets <- function(model, dissim) {
  if (is_nonmetric(model$criterion)) return(map_steps(model$steps, dissim))
  if (is_transformation(model$criterion)) return(transform_values(model$transformation, dissim))
  dissim
}

# Strain's target products a_j = -1/2 (delta_j^2 - r_j - r + c) of each row
# and their weights p_j w_j (see ?predict.mdscale).
strain_targets <- function(model, dissim, v) {
  m <- nrow(dissim)
  pw <- model$point_weights
  b <- if (is.null(v)) matrix(pw, m, length(pw), byrow = TRUE) else v * rep(pw, each = m)
  d2 <- dissim * dissim
  r_new <- as.vector(d2 %*% pw) / sum(pw)
  list(targets = 0.5 * (rep(model$r, each = m) - d2) + 0.5 * (r_new - model$c), weights = b)
}
