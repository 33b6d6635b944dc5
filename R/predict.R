# Placing new objects in a fitted configuration. Each new object is one free
# point matched, under the fit's own criterion, to the fixed fitted points;
# the work is done for blocks of new objects at once (matrix products and
# vector operations over a block, p x p systems solved for every row of the
# block together), and no result depends on the other objects of its block.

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
#' | `"stress"`, `"sstress"` | \eqn{\sum_j w_j (\hat d_j - d_j)^2}{sum w_j (dhat_j - d_j)^2}, \eqn{\hat d_j = T(\delta_j)}{dhat_j = T(delta_j)} |
#' | `"strain"` | \eqn{\sum_j p_j w_j (\langle y, x_j\rangle - a_j)^2}{sum p_j w_j (<y, x_j> - a_j)^2}, solved exactly |
#'
#' The nonmetric criteria fit a monotone regression to all pairs at once,
#' which has no meaning for the pairs of one object alone. Instead, a new
#' dissimilarity is mapped through the fit's own transformation \eqn{T}: the
#' step function from the fitted dissimilarities to their disparities
#' (one disparity per distinct dissimilarity, the weighted mean of its
#' disparities), linearly interpolated between them and constant beyond the
#' smallest and the largest; the object is then placed by metric stress on
#' these targets. The interval and spline criteria are placed as the
#' nonmetric ones, mapping a new dissimilarity
#' through their fitted transformation (`$transformation` of the fit): the
#' line, which goes on beyond the fitted dissimilarities, or the spline,
#' constant beyond the smallest and the largest.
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
#' The other criteria are minimised from the weighted mean of the object's
#' `ndim + 1` nearest fitted points (weights \eqn{1/\delta}{1/delta}) by
#' Newton steps where the criterion's Hessian is positive definite (halved
#' when a full step does not lower the criterion) and otherwise by
#' majorisation (Guttman) steps, lengthened while that lowers the criterion
#' further. An object stops when its step is below `tol` times the root mean
#' square radius of the configuration, when a step lowers its criterion by
#' less than `tol` relative to it (or a Newton step is predicted to), or
#' after `max_iter` steps. The criterion of one object can have more than
#' one local minimum; the start makes the one near its nearest fitted
#' objects the likely result.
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
#' @param max_iter Largest number of steps for each object.
#' @param tol Relative step size, and relative decrease of the criterion, at
#'   which an object's iteration stops (see above).
#' @param ... Not used; an unknown argument is an error.
#' @return With `type = "conf"`, a matrix with one row per new object (row
#'   names from `newdata`) and `ndim` columns, in the coordinates of
#'   `object$conf`, with attributes `value` and `extrapolated` (see above).
#'   With `type = "full"`, a list with `conf` (that matrix without the
#'   attributes), `value`, `extrapolated`, `iter` (steps taken; 0 under
#'   strain), `converged` (the iteration stopped by `tol`, not by `max_iter`)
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
                            max_iter = 100, tol = 1e-8, ...) {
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
  res <- place_objects(model, new$dissim, new$weight, max_iter, tol)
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

# A fit from data that keeps no table (keep_data = FALSE) takes new objects
# as dissimilarities: columns named by the fit's variables are rows of data.
refuse_data_rows <- function(newdata, data) {
  named <- colnames(newdata)
  if (length(named) && any(named %in% data$columns)) {
    stop(paste0("'newdata' looks like rows of data (its columns are variables of the fit's ",
                "data), but the fit keeps no data (keep_data = FALSE): give the new objects' ",
                "dissimilarities to the fitted objects, or refit with keep_data = TRUE to place ",
                "rows of data"), call. = FALSE)
  }
}

# New objects with at most ndim pairs: other points at the same distances
# from their partners fit them as well (a mirror image, or a circle around a
# single partner).
few_pairs_warning <- function(new, ndim) {
  present <- !is.na(new$dissim)
  if (!is.null(new$weight)) present <- present & new$weight > 0
  few <- which(rowSums(present) <= ndim)
  if (!length(few)) return(invisible())
  shown <- utils::head(few, 5L)
  names <- if (is.null(new$labels)) {
    sprintf("in row%s %s of 'newdata'", if (length(few) > 1L) "s" else "", paste(shown, collapse = ", "))
  } else {
    paste(new$labels[shown], collapse = ", ")
  }
  more <- if (length(few) > 5L) sprintf(" and %d more", length(few) - 5L) else ""
  one <- length(few) == 1L
  warning(sprintf(paste0(
    "%s %s%s %s at most ndim = %d pairs, so %s not determined by %s pairs: other points at ",
    "the same distances from %s partners fit as well, and one of them is given; add pairs ",
    "or use fewer dimensions"),
    if (one) "new object" else "new objects", names, more, if (one) "has" else "have", ndim,
    if (one) "its position is" else "their positions are", if (one) "its" else "their",
    if (one) "its" else "their"), call. = FALSE)
}

# New objects that lie far outside the fitted configuration: farther than
# the fit's largest dissimilarity from at least half of the fitted objects
# (an object inside the configuration, or at its edge, is within that of
# most). When that holds for all or most new objects, the new data are as a
# rule not on the fit's scale. `data` is the record of a fit's data when
# newdata are rows of data.
outside_warning <- function(new, model, data = NULL) {
  x <- into_unit(new$dissim, model$unit)
  present <- !is.na(x)
  if (!is.null(new$weight)) present <- present & new$weight > 0
  beyond <- rowSums(present & x > model$largest) / rowSums(present)
  far <- sum(beyond >= 0.5, na.rm = TRUE)
  m <- sum(rowSums(present) > 0)
  if (!m || far <= m / 2) return(invisible())
  cause <- if (is.null(data)) {
    paste0("the dissimilarities are likely not on the fit's scale (another unit or distance), or ",
           "their columns not the fitted objects (unnamed columns are taken in the fit's order)")
  } else {
    tr <- data$transform
    paste0("the new rows are likely not on the scale of the fitted data. predict() applies only ",
           "the fit's own transform (", if (tr$kind == "function") tr$name else
             sprintf("\"%s\"", tr$kind), "); data scaled before the fit must be scaled alike",
           if (!is.null(attr(data$table, "scaled:center"))) {
             paste0(", here by scale(newdata, attr(fit$data$table, \"scaled:center\"), ",
                    "attr(fit$data$table, \"scaled:scale\"))")
           } else "")
  }
  warning(sprintf(paste0("%s new objects lie far outside the fitted configuration (farther than ",
                         "the fit's largest dissimilarity from half or more of the fitted objects; ",
                         "attr(, \"extrapolated\") flags them): %s"),
                  if (far == m) sprintf("all %d", m) else sprintf("%d of the %d", far, m), cause),
          call. = FALSE)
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
  if (fit$criterion == "strain") return(c(model, strain_model(x, p, dissim)))
  centre <- colMeans(x)
  x <- x - rep(centre, each = nrow(x))
  w <- p$weight
  fitted <- into_unit(fit$distances, unit)
  # the criterion's normalising sum per unit of weight
  norm <- switch(fit$criterion,
                 metric_stress = sum(w * dissim^2),
                 metric_sstress = sum(w * dissim^4),
                 sammon = sum(w * dissim),
                 stress = , interval = , spline = sum(w * fitted^2),
                 sstress = sum(w * fitted^4)) / sum(w)
  c(model, list(x = x, centre = centre, norm = norm, spread = sqrt(sum(x * x) / nrow(x)),
                steps = if (is_nonmetric(fit$criterion)) {
                  step_knots(dissim, into_unit(fit$disparities, unit), w)
                },
                transformation = transformation_into_unit(fit$transformation, unit)),
    kernel_bases(x))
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

# Matrices that turn products with the fitted points into the sums the
# iteration needs: [y, 1, |y|^2] %*% to_dist2 gives squared distances, and a
# matrix of per-pair coefficients c times base_q gives sum(c), c X and
# c |x|^2, times base_b sum(c), c X and c x_k x_l (k <= l).
kernel_bases <- function(x) {
  x2 <- rowSums(x * x)
  list(to_dist2 = rbind(-2 * t(x), x2, 1),
       base_q = cbind(1, x, x2),
       base_b = cbind(1, x, outer_columns(x)),
       pairs = upper_pairs(ncol(x)))
}

# The columns x_k * x_l, k <= l, in the order of upper_pairs().
outer_columns <- function(x) {
  kl <- upper_pairs(ncol(x))
  x[, kl[, 1L], drop = FALSE] * x[, kl[, 2L], drop = FALSE]
}

upper_pairs <- function(p) {
  kl <- which(upper.tri(diag(p), diag = TRUE), arr.ind = TRUE)
  kl[order(kl[, 1L], kl[, 2L]), , drop = FALSE]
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
# their weighted mean c, and the total weight of the fit's strain matrix.
strain_model <- function(x, p, dissim) {
  n <- nrow(x)
  w <- p$weight
  pw <- tabulate_sum(c(p$i, p$j), c(w, w), n) / (n - 1)
  d2 <- dissim * dissim
  r <- tabulate_sum(c(p$i, p$j), c(pw[p$j] * d2, pw[p$i] * d2), n) / sum(pw)
  centre <- colSums(x * pw) / sum(pw)
  y <- x - rep(centre, each = n)
  list(x = y, centre = centre, point_weights = pw, r = r, c = sum(pw * r) / sum(pw),
       total_weight = 2 * sum(w) + sum(pw), base_b = cbind(1, y, outer_columns(y)),
       pairs = upper_pairs(ncol(y)))
}

# ---------------------------------------------------------------------------
# newdata as an m x n matrix of the fit's objects (NA where a pair is
# missing) with optional weights, after the checks.

new_dissimilarities <- function(newdata, weights, model, rows = NULL) {
  if (inherits(newdata, "mds_pairs")) {
    if (!is.null(weights)) {
      stop("give the weights of an mds_pairs 'newdata' in its own 'weight'", call. = FALSE)
    }
    pm <- pairs_to_matrices(newdata, model)
    newdata <- pm$dissim
    weights <- pm$weight
  }
  x <- as_new_matrix(newdata, "newdata")
  w <- if (!is.null(weights)) named_like(as_new_matrix(weights, "weights"), x)
  if (!is.null(w) && !identical(dim(w), dim(x))) {
    stop(sprintf("'weights' must have the shape of 'newdata' (%d x %d), not %d x %d",
                 nrow(x), ncol(x), nrow(w), ncol(w)), call. = FALSE)
  }
  cols <- fitted_columns(colnames(x), ncol(x), model)
  if (model$criterion == "strain" && length(cols) < model$n) {
    absent <- setdiff(seq_len(model$n), cols)
    stop(sprintf(paste0("the strain criterion needs a dissimilarity from each new object to ",
                        "every fitted object; 'newdata' has no column for %s"),
                 object_name(absent[1L], model$labels)), call. = FALSE)
  }
  check_new_values(x, w, model, cols, rows)
  if (!identical(cols, seq_len(model$n))) {
    full <- matrix(NA_real_, nrow(x), model$n)
    full[, cols] <- x
    x <- structure(full, dimnames = list(rownames(x), NULL))
    if (!is.null(w)) {
      full[] <- 0
      full[, cols] <- w
      w <- full
    }
  }
  if (!is.null(w) && all(w == 1)) w <- NULL
  # only the ratios of a new object's weights matter: they are brought near 1
  # like the fit's, so that no weighted sum overflows or underflows
  if (!is.null(w)) w <- w / weight_unit(max(w))
  list(dissim = x, weight = w, labels = rownames(x))
}

# Weights w whose rows or columns are named, like those of newdata x, in
# the order of x's: each named dimension matched by name (when the names of
# both are unique), the others by position.
named_like <- function(w, x) {
  for (k in 1:2) {
    a <- dimnames(x)[[k]]
    b <- dimnames(w)[[k]]
    if (!unique_labels(a) || !unique_labels(b) || length(a) != length(b) || identical(a, b)) next
    pos <- match(a, b)
    if (anyNA(pos)) {
      stop(sprintf("the %s names of 'weights' do not match those of 'newdata' (no %s \"%s\")",
                   c("row", "column")[k], c("row", "column")[k], a[which(is.na(pos))[1L]]),
           call. = FALSE)
    }
    w <- if (k == 1L) w[pos, , drop = FALSE] else w[, pos, drop = FALSE]
  }
  w
}

# A pair list of new and fitted objects (by the fit's labels) as a matrix of
# dissimilarities, new objects in the order they first appear, one column per
# fitted object, and a matrix of weights.
pairs_to_matrices <- function(x, model) {
  p <- pairs_from_object(x)
  labels <- model$labels
  if (is.null(p$labels) || !unique_labels(labels)) {
    stop(paste0("an mds_pairs 'newdata' names its objects by labels, the fitted ones by the ",
                "fit's labels (which must be unique)"), call. = FALSE)
  }
  fitted_i <- p$labels[p$i] %in% labels
  fitted_j <- p$labels[p$j] %in% labels
  both <- which(fitted_i == fitted_j)
  if (length(both)) {
    k <- both[1L]
    stop(sprintf(paste0("pair %d of 'newdata' (%s, %s) %s; each pair must join a new object ",
                        "to a fitted one, named by the fit's label"), k, p$labels[p$i[k]],
                 p$labels[p$j[k]], if (fitted_i[k]) "joins two fitted objects" else {
                   "names no fitted object (neither label is one of the fit's)"
                 }), call. = FALSE)
  }
  new <- ifelse(fitted_i, p$j, p$i)
  old <- match(p$labels[ifelse(fitted_i, p$i, p$j)], labels)
  new_labels <- unique(p$labels[new])
  row <- match(p$labels[new], new_labels)
  at <- cbind(row, old)
  twice <- which(duplicated(at))
  if (length(twice)) {
    stop(sprintf("the pair of %s and %s is listed twice in 'newdata'",
                 p$labels[new[twice[1L]]], labels[old[twice[1L]]]), call. = FALSE)
  }
  dissim <- matrix(NA_real_, length(new_labels), model$n,
                   dimnames = list(new_labels, NULL))
  dissim[at] <- p$dissim
  weight <- if (!is.null(p$weight)) {
    w <- matrix(0, length(new_labels), model$n)
    w[at] <- p$weight
    w
  }
  list(dissim = dissim, weight = weight)
}

as_new_matrix <- function(x, what) {
  x <- plain_numbers(x)
  if (is.data.frame(x)) {
    if (!all(vapply(x, function(col) is.numeric(col) || all(is.na(col)), TRUE))) {
      stop(sprintf("'%s' must be numeric: a matrix of dissimilarities with one row per new object and one column per fitted object", what),
           call. = FALSE)
    }
    x <- as.matrix(x)
  }
  if (is.atomic(x) && is.null(dim(x)) && length(x)) {
    x <- matrix(x, 1L, dimnames = list(NULL, names(x)))
  }
  if (!is.matrix(x) || !(is.numeric(x) || (is.logical(x) && all(is.na(x))))) {
    stop(sprintf("'%s' must be a numeric matrix of dissimilarities with one row per new object and one column per fitted object", what),
         call. = FALSE)
  }
  storage.mode(x) <- "double"
  x
}

# Positions of newdata's columns among the fitted objects.
fitted_columns <- function(names, width, model) {
  labels <- model$labels
  if (is.null(names) || is.null(labels) || identical(names, labels)) {
    if (width != model$n) {
      stop(sprintf(paste0("'newdata' has %d columns but the fit has %d objects; give one column ",
                          "per fitted object%s; %s"), width, model$n,
                   if (is.null(labels)) "" else ", or name the columns by the fit's labels",
                   newdata_hint(model)), call. = FALSE)
    }
    return(seq_len(width))
  }
  if (anyDuplicated(labels) || anyNA(labels)) {
    stop(paste0("the fit's labels are not unique, so 'newdata' cannot be matched by name: ",
                "give one column per fitted object, in the fit's order, without names"),
         call. = FALSE)
  }
  if (anyDuplicated(names)) {
    stop(sprintf("'newdata' has two columns named \"%s\"", names[anyDuplicated(names)]),
         call. = FALSE)
  }
  pos <- match(names, labels)
  if (anyNA(pos)) {
    bad <- names[is.na(pos)]
    stop(sprintf("%s of 'newdata' name%s no fitted object: %s%s%s",
                 if (length(bad) > 1L) sprintf("%d columns", length(bad)) else "a column",
                 if (length(bad) > 1L) "" else "s",
                 paste(sprintf("\"%s\"", utils::head(bad, 5L)), collapse = ", "),
                 if (length(bad) > 5L) ", ..." else "",
                 # no column names a fitted object: these are variables
                 if (all(is.na(pos))) paste(";", newdata_hint(model)) else ""), call. = FALSE)
  }
  pos
}

# What newdata is, for the messages about its columns: raw data given in its
# place has the wrong width or columns named by variables. A fit from data
# that keeps none (`model$data_dropped`) needs the data again.
newdata_hint <- function(model) {
  paste0("'newdata' holds dissimilarities from the new objects to the fitted ones, not data: ",
         "compute them as for the fit, e.g. for Euclidean distances between the rows of the ",
         "new data y and the fitted data x, as.matrix(dist(rbind(y, x)))[seq_len(nrow(y)), ",
         "-seq_len(nrow(y))]; ",
         if (isTRUE(model$data_dropped)) {
           "or refit the data with keep_data = TRUE, whose predict() takes new rows of data"
         } else {
           paste0("or fit the data themselves (mdscale(x, distance = \"euclidean\")), whose ",
                  "predict() takes new rows of data")
         })
}

# Entry k of the dissimilarities x of new objects (or of their weights,
# `what`) as the user knows it: "'newdata'[2, 5] (Athens to Rome)" for
# dissimilarities given (the columns `cols` of the fitted objects), "the
# dissimilarity of row 2 (a) of 'newdata' to fitted object 5 (Rome)" for rows
# of data (`rows`: their numbers in newdata).
pair_place <- function(k, x, cols, model, rows = NULL, what = "'newdata'") {
  r <- (k - 1L) %% nrow(x) + 1L
  c <- (k - 1L) %/% nrow(x) + 1L
  label <- rownames(x)[r]
  row <- if (is.null(rows)) r else rows[r]
  named <- function(k, label) {
    if (is.null(label) || is.na(label) || label == as.character(k)) as.character(k) else
      sprintf("%d (%s)", k, label)
  }
  if (!is.null(rows) && what == "'newdata'") {
    return(sprintf("the dissimilarity of row %s of 'newdata' to fitted object %s",
                   named(row, label), named(cols[c], model$labels[cols[c]])))
  }
  names <- c(label, model$labels[cols[c]])
  sprintf("%s[%d, %d]%s", what, row, c,
          if (length(names) == 2L && !anyNA(names)) sprintf(" (%s to %s)", names[1L], names[2L]) else "")
}

# The position of the fitted object of column c of the new objects'
# dissimilarities, as code that reads it.
fitted_position <- function(j, labels) {
  if (is.null(labels) || is.na(labels[j]) || !unique_labels(labels)) {
    sprintf("fit$conf[%d, ]", j)
  } else sprintf("fit$conf[\"%s\", ]", labels[j])
}

check_new_values <- function(x, w, model, cols, rows = NULL) {
  where <- function(k, what = "'newdata'") pair_place(k, x, cols, model, rows, what)
  first <- function(bad) which(bad)[1L]
  sammon_zero <- function(k) {
    j <- cols[(k - 1L) %/% nrow(x) + 1L]
    stop(sprintf(paste0("%s is 0, which Sammon's criterion cannot take (it divides by the ",
                        "dissimilarities): the new object is a copy of the fitted one and sits at ",
                        "its position, %s; leave it out of 'newdata', or place it with a fit of ",
                        "another criterion"), where(k), fitted_position(j, model$labels)),
         call. = FALSE)
  }
  has_na <- anyNA(x)
  if (has_na && any(is.nan(x))) {
    nan <- which(is.nan(x))
    warning(sprintf(paste0("%s is NaN%s, taken as a missing pair; NaN comes from 0/0: ",
                           "check how the dissimilarities were computed, or give NA for a ",
                           "missing one"), where(nan[1L]),
                    if (length(nan) > 1L) sprintf(" (and %d more)", length(nan) - 1L) else ""),
            call. = FALSE)
  }
  span <- suppressWarnings(c(min(x, na.rm = has_na), max(x, na.rm = has_na)))
  if (length(x) && is.finite(span[1L]) && (span[1L] < 0 || span[2L] == Inf)) {
    k <- first(!is.na(x) & (x < 0 | x == Inf))
    stop(sprintf("%s is %s: dissimilarities must be finite and non-negative",
                 where(k), format(x[k])), call. = FALSE)
  }
  if (!is.null(w)) {
    bad <- is.na(w) | !is.finite(w) | w < 0
    if (any(bad)) {
      k <- first(bad)
      stop(sprintf("%s is %s: weights must be finite and non-negative",
                   where(k, "'weights'"), format(w[k])), call. = FALSE)
    }
  }
  if (!has_na && is.null(w)) {
    if (model$criterion == "sammon" && span[1L] == 0) sammon_zero(first(x == 0))
    return(invisible())
  }
  present <- !is.na(x)
  if (!is.null(w)) present <- present & w > 0
  if (model$criterion == "strain" && !all(present)) {
    k <- first(!present)
    stop(sprintf(paste0("the strain criterion needs a dissimilarity with a positive weight ",
                        "from each new object to every fitted object; %s has none"),
                 where(k)), call. = FALSE)
  }
  empty <- which(rowSums(present) == 0)
  if (length(empty)) {
    r <- empty[1L]
    name <- if (is.null(rownames(x))) "" else sprintf(" (%s)", rownames(x)[r])
    stop(sprintf("row %d%s of 'newdata' has no dissimilarity to a fitted object%s", r, name,
                 if (is.null(w)) "" else " with a positive weight"), call. = FALSE)
  }
  if (model$criterion == "sammon") {
    zero <- present & x == 0
    if (any(zero)) sammon_zero(first(zero))
  }
}

# ---------------------------------------------------------------------------
# The placement, block by block.

# Entries (rows times fitted objects) of each block: large enough that the
# matrix products dominate R's per-call overhead, small enough that the dozen
# block matrices alive at once stay in a few MB.
block_entries <- 2^17

place_objects <- function(model, dissim, weight, max_iter, tol) {
  m <- nrow(dissim)
  out <- list(conf = matrix(0, m, model$ndim), value = numeric(m), extrapolated = logical(m),
              iter = integer(m), converged = logical(m))
  size <- max(1L, floor(block_entries / model$n))
  for (first in if (m > 0L) seq(1L, m, by = size)) {
    rows <- first:min(m, first + size - 1L)
    b <- place_block(model, dissim[rows, , drop = FALSE],
                     if (!is.null(weight)) weight[rows, , drop = FALSE], max_iter, tol)
    out$conf[rows, ] <- b$conf
    for (f in c("value", "extrapolated", "iter", "converged")) out[[f]][rows] <- b[[f]]
  }
  out
}

place_block <- function(model, dissim, v, max_iter, tol) {
  dissim <- into_unit(dissim, model$unit)
  if (anyNA(dissim)) {
    miss <- is.na(dissim)
    if (is.null(v)) v <- matrix(1, nrow(dissim), ncol(dissim))
    v[miss] <- 0
    # a value within the fit's range, so that it changes no row's largest;
    # its weight is zero
    dissim[miss] <- model$largest
  }
  res <- switch(model$criterion,
                strain = strain_placement(model, dissim, v),
                metric_sstress = sstress_placement(model, dissim, v, max_iter, tol),
                stress_placement(model, dissim, v, max_iter, tol))
  res$extrapolated <- row_max(dissim, v) > model$largest
  res
}

# The largest dissimilarity of each row among pairs of positive weight.
row_max <- function(x, v) {
  if (!is.null(v)) x[v <= 0] <- -Inf
  x[cbind(seq_len(nrow(x)), max.col(x, ties.method = "first"))]
}

# ---------------------------------------------------------------------------
# Metric stress on targets t with weights v (NULL: all 1), which also serves
# Sammon's error (weights v / delta) and the nonmetric criteria (targets
# from the fit's transformation). The sums over a row are taken from matrix
# products of per-pair coefficients with the bases of kernel_bases().

stress_placement <- function(model, dissim, v, max_iter, tol) {
  criterion <- model$criterion
  w <- v
  t <- if (is_nonmetric(criterion)) {
    map_steps(model$steps, dissim)
  } else if (is_transformation(criterion)) {
    transform_values(model$transformation, dissim)
  } else {
    dissim
  }
  if (criterion == "sammon") v <- (if (is.null(v)) 1 else v) / dissim
  pr <- stress_problem(model, t, v)
  y <- nearest_start(dissim, v, model$x, t)
  res <- newton_placement(pr, y, max_iter, tol, tol * model$spread, stress_kernel)
  # the sums behind f cancel where the fit is nearly exact: such rows, and
  # the S-stress terms of a nonmetric S-stress fit, are summed directly
  exact <- if (criterion == "sstress") seq_len(nrow(t)) else which(res$f < 1e-8 * pr$vt2)
  f <- res$f
  if (length(exact)) {
    f[exact] <- direct_terms(model, t[exact, , drop = FALSE], v[exact, , drop = FALSE],
                             res$conf[exact, , drop = FALSE], criterion == "sstress")
  }
  res$value <- placement_value(model, f, w, dissim, criterion)
  res
}

# Row constants of a block: sum(v), v X, v |x|^2 and sum(v t^2), and the
# slack below which two criterion values of a row are not told apart.
stress_problem <- function(model, t, v) {
  vt <- if (is.null(v)) t else v * t
  sv <- if (is.null(v)) {
    matrix(colSums(model$base_q), nrow(t), ncol(model$base_q), byrow = TRUE)
  } else {
    v %*% model$base_q
  }
  vt2 <- rowSums(vt * t)
  list(model = model, v = v, vt = vt, sv = sv, vt2 = vt2, slack = 1e-12 * vt2)
}

subset_problem <- function(pr, keep) {
  for (f in c("v", "vt", "sv", "tau", "vtau", "svb")) {
    if (!is.null(pr[[f]])) pr[[f]] <- pr[[f]][keep, , drop = FALSE]
  }
  for (f in c("vt2", "slack")) if (!is.null(pr[[f]])) pr[[f]] <- pr[[f]][keep]
  pr
}

# Squared distances from the rows of y to the fitted points, by one matrix
# product; rounding can leave them slightly negative for a point on a fitted
# point.
squared_distances <- function(model, y) {
  cbind(y, 1, rowSums(y * y)) %*% model$to_dist2
}

# The criterion at the points y (one per row of the problem) and the sums
# its derivatives need. With q = v t / d and b = q / d^2, every sum over the
# fitted points comes from the products of q and b with the bases, so that
# the state of a row is a few numbers: sum(v t d) = sum(q d^2) is
# |y|^2 sum(q) + q |x|^2 - 2 y . q X.
stress_kernel <- list(
  evaluate = function(pr, y) {
    model <- pr$model
    d2 <- squared_distances(model, y)
    q <- pr$vt / suppressWarnings(sqrt(d2))
    sq <- q %*% model$base_q
    b <- q / d2
    sb <- b %*% model$base_b
    bad <- which(!is.finite(rowSums(sq)) | !is.finite(rowSums(sb)))
    if (length(bad)) {
      # a point on a fitted point: that pair's term has no gradient there
      # and is left out of the derivatives (the majorisation convention)
      on <- !(d2[bad, , drop = FALSE] > 0)
      qb <- q[bad, , drop = FALSE]
      qb[on] <- 0
      bb <- qb / d2[bad, , drop = FALSE]
      bb[on] <- 0
      sq[bad, ] <- qb %*% model$base_q
      sb[bad, ] <- bb %*% model$base_b
    }
    list(f = pr$vt2 - 2 * expand_sum(y, sq) + expand_sum(y, pr$sv), sq = sq, sb = sb)
  },
  # Newton step (NA where the Hessian is not positive definite) and the
  # majorisation step, which never raises the criterion.
  steps = function(pr, y, st) {
    p <- ncol(y)
    xcols <- 1L + seq_len(p)
    sum_a <- pr$sv[, 1L] - st$sq[, 1L]
    g <- y * sum_a - (pr$sv[, xcols, drop = FALSE] - st$sq[, xcols, drop = FALSE])
    h <- spread_products(y, st$sb, pr$model$pairs)
    for (k in seq_len(p)) h[, k, k] <- h[, k, k] + sum_a
    list(newton = solve_spd(h, -g), fallback = -g / pr$sv[, 1L], safe = TRUE, g = g,
         scale = 1)
  }
)

# sum_j c_j |y - x_j|^2 for every row, from s = c %*% base_q.
expand_sum <- function(y, s) {
  p <- ncol(y)
  rowSums(y * y) * s[, 1L] + s[, p + 2L] - 2 * rowSums(y * s[, 1L + seq_len(p), drop = FALSE])
}

# sum_j b_j (y - x_j)(y - x_j)' for every row, from sb = b %*% base_b: an
# array rows x p x p. kl: upper_pairs(p).
spread_products <- function(y, sb, kl) {
  p <- ncol(y)
  h <- array(0, c(nrow(y), p, p))
  for (e in seq_len(nrow(kl))) {
    k <- kl[e, 1L]
    l <- kl[e, 2L]
    v <- y[, k] * y[, l] * sb[, 1L] - y[, k] * sb[, 1L + l] - y[, l] * sb[, 1L + k] +
      sb[, 1L + p + e]
    h[, k, l] <- v
    h[, l, k] <- v
  }
  h
}

# Solves h[r, , ] s = g[r, ] for every row r by elimination without
# pivoting, which succeeds exactly when h is positive definite; rows where a
# pivot is not positive come back as NA.
solve_spd <- function(h, g) {
  p <- ncol(g)
  top <- h[, 1L, 1L]
  for (k in seq_len(p)) top <- pmax(top, h[, k, k])
  ok <- is.finite(top) & top > 0
  for (k in seq_len(p)) {
    piv <- h[, k, k]
    ok <- ok & is.finite(piv) & piv > 1e-13 * top
    piv[!ok] <- 1
    for (i in seq_len(p - k) + k) {
      f <- h[, i, k] / piv
      h[, i, ] <- h[, i, ] - f * h[, k, ]
      g[, i] <- g[, i] - f * g[, k]
    }
  }
  s <- g
  for (k in rev(seq_len(p))) {
    acc <- g[, k]
    for (i in seq_len(p - k) + k) acc <- acc - h[, k, i] * s[, i]
    s[, k] <- acc / h[, k, k]
  }
  s[!ok, ] <- NA
  s
}

# ---------------------------------------------------------------------------
# Metric S-stress: sum v (d^2 - t^2)^2, a quartic in y. With a = v (d^2 - t^2)
# the gradient is 4 sum a (y - x) and the Hessian 4 (sum(a) I + 2 sum v (y - x)(y - x)').

sstress_placement <- function(model, dissim, v, max_iter, tol) {
  tau <- dissim * dissim
  vtau <- if (is.null(v)) tau else v * tau
  svb <- if (is.null(v)) {
    matrix(colSums(model$base_b), nrow(dissim), ncol(model$base_b), byrow = TRUE)
  } else {
    v %*% model$base_b
  }
  pr <- list(model = model, v = v, tau = tau, vtau = vtau, svb = svb,
             slack = 1e-12 * rowSums(vtau * tau))
  y <- nearest_start(dissim, v, model$x, dissim)
  res <- newton_placement(pr, y, max_iter, tol, tol * model$spread, sstress_kernel)
  res$value <- placement_value(model, res$f, v, dissim, "metric_sstress")
  res
}

sstress_kernel <- list(
  evaluate = function(pr, y) {
    d2 <- squared_distances(pr$model, y)
    a <- if (is.null(pr$v)) d2 - pr$tau else pr$v * d2 - pr$vtau
    list(f = rowSums(a * (d2 - pr$tau)), sa = a %*% pr$model$base_q)
  },
  # Newton step, and where the Hessian is not positive definite the step of
  # its positive definite part shifted by |sum(a)|, a descent direction.
  steps = function(pr, y, st) {
    p <- ncol(y)
    xcols <- 1L + seq_len(p)
    sum_a <- st$sa[, 1L]
    g <- y * sum_a - st$sa[, xcols, drop = FALSE]
    m2 <- 2 * spread_products(y, pr$svb, pr$model$pairs)
    h <- m2
    for (k in seq_len(p)) h[, k, k] <- h[, k, k] + sum_a
    shift <- abs(sum_a) + 1e-12 * abs(h[, 1L, 1L])
    for (k in seq_len(p)) m2[, k, k] <- m2[, k, k] + shift
    list(newton = solve_spd(h, -g), fallback = solve_spd(m2, -g), safe = FALSE, g = g,
         scale = 2)
  }
)

# ---------------------------------------------------------------------------
# The iteration shared by both kernels. Each row takes the Newton step where
# it is defined, else the fallback step. A Newton step that does not lower
# the criterion is halved, up to ten times, and then replaced by the
# fallback; a fallback step that is not safe by construction is halved until
# it lowers the criterion. A row stops when its step is below step_tol or
# lowers its criterion by less than tol relative to it (also when no step
# lowers it).

newton_placement <- function(pr, y, max_iter, tol, step_tol, kernel) {
  m <- nrow(y)
  iter <- integer(m)
  converged <- logical(m)
  act <- seq_len(m)
  st <- kernel$evaluate(pr, y)
  f <- st$f
  for (it in seq_len(max_iter)) {
    ya <- y[act, , drop = FALSE]
    steps <- kernel$steps(pr, ya, st)
    newton <- !is.na(steps$newton[, 1L])
    s <- steps$fallback
    s[newton, ] <- steps$newton[newton, ]
    iter[act] <- it
    # a step this small, or a Newton step whose quadratic model predicts a
    # relative decrease below tol, is taken without evaluating the criterion
    # again; the row is done
    predicted <- -steps$scale * rowSums(steps$g * s)
    small <- !(sqrt(rowSums(s * s)) > step_tol) | (newton & !(predicted > tol * st$f))
    if (any(small)) {
      y[act[small], ] <- ya[small, , drop = FALSE] + s[small, , drop = FALSE]
      f[act[small]] <- st$f[small] - pmax(0, predicted[small])
      converged[act[small]] <- TRUE
      if (all(small)) break
      keep <- !small
      act <- act[keep]
      pr <- subset_problem(pr, keep)
      st <- state_rows(st, keep)
      steps <- state_rows(steps, keep)
      predicted <- predicted[keep]
      ya <- ya[keep, , drop = FALSE]
      s <- s[keep, , drop = FALSE]
      newton <- newton[keep]
    }
    trial <- kernel$evaluate(pr, ya + s)
    ok <- trial$f <= st$f + pr$slack | (!newton & steps$safe)
    # where the curvature is not positive the fallback step can be far too
    # short: it is doubled while that lowers the criterion further (never
    # beyond a point where it rises, so the row stays in its start's basin)
    grow <- which(ok & !newton)
    for (k in seq_len(20L)) {
      if (!length(grow)) break
      s2 <- 2 * s[grow, , drop = FALSE]
      tf <- kernel$evaluate(subset_problem(pr, grow), ya[grow, , drop = FALSE] + s2)
      better <- tf$f < trial$f[grow]
      s[grow[better], ] <- s2[better, ]
      trial <- set_state_rows(trial, grow[better], state_rows(tf, better))
      grow <- grow[better]
    }
    halved <- integer(length(ok))
    tries <- 0L
    while (!all(ok)) {
      fail <- which(!ok)
      tries <- tries + 1L
      if (tries > 60L) {
        s[fail, ] <- 0
        trial <- set_state_rows(trial, fail, state_rows(st, fail))
        break
      }
      # a Newton step is halved up to ten times before the fallback is taken
      halved[fail] <- halved[fail] + 1L
      give_up <- fail[newton[fail] & halved[fail] > 10L]
      newton[give_up] <- FALSE
      s[fail, ] <- s[fail, , drop = FALSE] / 2
      s[give_up, ] <- steps$fallback[give_up, , drop = FALSE]
      tf <- kernel$evaluate(subset_problem(pr, fail), ya[fail, , drop = FALSE] +
                              s[fail, , drop = FALSE])
      trial <- set_state_rows(trial, fail, tf)
      ok[fail] <- tf$f <= st$f[fail] + pr$slack[fail] | (!newton[fail] & steps$safe)
    }
    y[act, ] <- ya + s
    f[act] <- trial$f
    done <- !(st$f - trial$f > tol * st$f)
    converged[act[done]] <- TRUE
    if (all(done)) break
    if (any(done)) {
      act <- act[!done]
      pr <- subset_problem(pr, !done)
      trial <- state_rows(trial, !done)
    }
    st <- trial
  }
  converged <- converged & is.finite(rowSums(y))
  list(conf = y, f = f, iter = iter, converged = converged)
}

state_rows <- function(st, rows) {
  lapply(st, function(x) {
    if (is.matrix(x)) x[rows, , drop = FALSE] else if (length(x) > 1L) x[rows] else x
  })
}

set_state_rows <- function(st, rows, sub) {
  for (f in names(st)) {
    if (is.matrix(st[[f]])) st[[f]][rows, ] <- sub[[f]] else st[[f]][rows] <- sub[[f]]
  }
  st
}

# Start of each row: the mean of the points of its k = ndim + 1 nearest
# fitted objects (smallest dissimilarities among pairs of positive weight),
# weighted by 1 / dissimilarity; at the fitted object itself when a
# dissimilarity is zero. A row with at most ndim pairs would start on the
# flat through its partners (on the partner itself for one pair), where the
# gradient lies in that flat and the iteration never leaves it: it starts
# instead off that flat by its mean target (`target`, the criterion's
# targets of the pairs), which for one pair is at the target distance.
nearest_start <- function(t, v, x, target) {
  m <- nrow(t)
  k <- min(ncol(x) + 1L, ncol(t))
  neg <- -t
  if (!is.null(v)) neg[v <= 0] <- -Inf
  picks <- matrix(0L, m, k)
  dist <- matrix(Inf, m, k)
  for (r in seq_len(k)) {
    j <- max.col(neg, ties.method = "first")
    at <- cbind(seq_len(m), j)
    picks[, r] <- j
    dist[, r] <- -neg[at]
    neg[at] <- -Inf
  }
  wt <- 1 / dist
  exact <- dist[, 1L] == 0
  wt[exact, ] <- dist[exact, , drop = FALSE] == 0
  wt <- wt / rowSums(wt)
  y <- matrix(0, m, ncol(x))
  for (r in seq_len(k)) y <- y + wt[, r] * x[picks[, r], , drop = FALSE]
  count <- pair_counts(t, v)
  for (r in which(count >= 1 & count <= ncol(x))) {
    j <- picks[r, seq_len(count[r])]
    y[r, ] <- y[r, ] + off_flat(x[j, , drop = FALSE]) * mean(target[r, j])
  }
  y
}

# The number of pairs of positive weight of each row.
pair_counts <- function(t, v) {
  if (is.null(v)) rep(ncol(t), nrow(t)) else rowSums(v > 0)
}

# A unit vector orthogonal to the flat through the rows of pts (fewer rows
# than columns): the coordinate axis farthest from that flat, projected off
# it, so that the choice is the same on every run.
off_flat <- function(pts) {
  axes <- diag(ncol(pts))
  if (nrow(pts) > 1L) {
    span <- qr.Q(qr(t(pts[-1L, , drop = FALSE]) - pts[1L, ]))
    axes <- axes - span %*% crossprod(span, axes)
  }
  len <- sqrt(colSums(axes * axes))
  axes[, which.max(len)] / max(len)
}

# Sum over each row's pairs of v (t - d)^2, or of v (t^2 - d^2)^2, from the
# coordinate differences.
direct_terms <- function(model, t, v, y, squares) {
  d2 <- 0
  for (k in seq_len(ncol(y))) d2 <- d2 + outer(y[, k], model$x[, k], "-")^2
  term <- if (squares) (d2 - t * t)^2 else (t - sqrt(d2))^2
  if (is.null(v)) rowSums(term) else rowSums(v * term)
}

# The fit's criterion for each row's pairs (f, the weighted sum of its
# terms), per unit of the pairs' weights w and relative to the fit's
# normalisation per unit of weight (see ?predict.mdscale).
placement_value <- function(model, f, w, dissim, criterion) {
  total <- if (is.null(w)) ncol(dissim) else rowSums(w)
  mean_term <- f / total
  if (criterion == "sammon") mean_term / model$norm else sqrt(mean_term / model$norm)
}

# ---------------------------------------------------------------------------
# Strain: the weighted least-squares solution of <y, x_j> = a_j, one p x p
# system per row.

strain_placement <- function(model, dissim, v) {
  m <- nrow(dissim)
  n <- ncol(dissim)
  pw <- model$point_weights
  b <- if (is.null(v)) matrix(pw, m, n, byrow = TRUE) else v * rep(pw, each = m)
  d2 <- dissim * dissim
  r_new <- as.vector(d2 %*% pw) / sum(pw)
  # a_j = -d2_j / 2 + r_j / 2 + (r_new - c) / 2
  a <- 0.5 * (rep(model$r, each = m) - d2) + 0.5 * (r_new - model$c)
  ba <- b * a
  rhs <- ba %*% model$x
  h <- spread_products(matrix(0, m, ncol(model$x)), b %*% model$base_b, model$pairs)
  y <- solve_spd(h, rhs)
  resid <- tcrossprod(y, model$x) - a
  value <- sqrt(rowSums(b * resid * resid) / rowSums(b) * model$total_weight)
  list(conf = y, value = value, iter = integer(m), converged = !is.na(y[, 1L]))
}
