# mds_criterion(): one evaluation of a criterion at a given configuration.

#' Value, gradient and disparities of a scaling criterion
#'
#' Evaluates one of the criteria of [mdscale()] at a given configuration,
#' with its gradient with respect to every coordinate and, for the nonmetric,
#' interval and spline criteria, the disparities fitted to the distances. Nothing is
#' minimised. Dissimilarities whose largest is below 1e-3 or above 1e50 are
#' evaluated, with the configuration, in a unit that brings the largest to
#' between 1 and 2 (as in [mdscale_control()]), so that, for a configuration
#' on the scale of the dissimilarities, no sum overflows or underflows; the
#' results are scaled back, exactly where they can be represented.
#' Dissimilarities that are all equal come with a warning of class
#' `"mdscale_degenerate"` where they say nothing about the objects (see
#' Degenerate solutions in [mdscale()]).
#'
#' @section Criteria:
#' With pair weights \eqn{w}, configuration distances \eqn{d},
#' dissimilarities \eqn{\delta}{delta} and disparities \eqn{\hat d}{dhat} (the weighted
#' least-squares monotone regression of the distances on the order of the
#' dissimilarities), summing over the pairs (`"stress"` is Kruskal's stress,
#' formula 1; `"sstress"` S-stress on disparities; `"sammon"` Sammon's
#' mapping error):
#'
#' | `criterion` | value |
#' |---|---|
#' | `"stress"` | \eqn{\sqrt{\sum w (\hat d - d)^2 / \sum w d^2}}{sqrt(sum w (dhat - d)^2 / sum w d^2)} |
#' | `"sstress"` | \eqn{\sqrt{\sum w (\hat d^2 - d^2)^2 / \sum w d^4}}{sqrt(sum w (dhat^2 - d^2)^2 / sum w d^4)} |
#' | `"metric_stress"` | \eqn{\sqrt{\sum w (\delta - d)^2 / \sum w \delta^2}}{sqrt(sum w (delta - d)^2 / sum w delta^2)} |
#' | `"metric_sstress"` | \eqn{\sqrt{\sum w (d^2 - \delta^2)^2 / \sum w \delta^4}}{sqrt(sum w (d^2 - delta^2)^2 / sum w delta^4)} |
#' | `"sammon"` | \eqn{\left(\sum w (\delta - d)^2 / \delta\right) / \sum w \delta}{(sum w (delta - d)^2 / delta) / sum w delta} |
#' | `"strain"` | \eqn{\sqrt{\sum_j \sum_i B_{ji} (\langle y_j, y_i \rangle - A_{ji})^2}}{sqrt(sum_j sum_i B[j,i] (<y_j, y_i> - A[j,i])^2)} |
#' | `"interval"` | as `"stress"`, disparities below |
#' | `"spline"` | as `"stress"`, disparities below |
#'
#' The interval and spline criteria fit their disparities to the distances
#' by weighted least squares at every configuration,
#' \eqn{\hat d = a + b \delta}{dhat = a + b delta} with \eqn{b \ge 0}{b >= 0}, or
#' \eqn{\hat d = a + \sum_j b_j I_j(\delta)}{dhat = a + sum_j b_j I_j(delta)} with
#' every \eqn{b_j \ge 0}{b_j >= 0}: a line of
#' non-negative slope (smacof's `type = "interval"`, whose slope may be
#' negative), or a monotone spline (smacof's `type = "mspline"`): a free
#' intercept plus non-negative multiples of the I-spline basis
#' \eqn{I_j}{I_j} (integrated B-splines, each rising from 0 at the smallest
#' dissimilarity to 1 at the largest; Ramsay, 1988) of degree
#' `spline_degree`, with `spline_knots` interior knots at equally spaced
#' quantiles of the distinct dissimilarities (see [mdscale_control()]). The
#' disparities are then the projection of the distances onto a convex cone,
#' found by non-negative least squares (Lawson and Hanson, 1974). Degree 1
#' without interior knots is the interval criterion. Both are free of the
#' configuration's scale, as the nonmetric criteria are.
#'
#' The two nonmetric criteria (and the interval and spline ones) are normalised by the configuration's own
#' distances, so they do not change when the configuration is scaled; the
#' metric ones are normalised by the dissimilarities. The disparities are
#' refitted at every configuration. Under `ties = "primary"` pairs of equal
#' dissimilarity may receive different disparities; under `"secondary"` they
#' receive one common disparity.
#'
#' Strain compares scalar products over all ordered pairs (i, j), the
#' diagonal included. \eqn{y_i} is point i of the configuration centred at the
#' centroid weighted by the point weights \eqn{p_i}; the target
#' \eqn{A = -\frac12 J D^{(2)} J^\top}{A = -1/2 J D2 J'} is the double-centred
#' matrix of squared dissimilarities, with
#' \eqn{J = I - 1 p^\top / \sum p}{J = I - 1 p' / sum(p)}; the entry weight
#' \eqn{B_{ij} = B_{ji}}{B[i,j] = B[j,i]} is the weight of the pair (i, j).
#' The point weight \eqn{p_i} is the mean weight of the pairs of object i,
#' and is also the entry weight \eqn{B_{ii}}{B[i,i]}. With unit weights,
#' classical scaling minimises strain exactly. Strain needs a dissimilarity for
#' every pair.
#'
#' @param d Dissimilarities: a `dist` object, a symmetric numeric matrix, or a
#'   pair list made by [mds_pairs()], see [mdscale()].
#' @param conf The configuration: a numeric matrix with one row per object
#'   and one column per dimension, or a fit returned by [mdscale()]. Rows are
#'   matched to the objects by their names when both name each object once.
#'   With a fit, `criterion`, `ties` and the weights default to the fit's
#'   (weights as for `start = fit` in [mdscale()]), so that the value at the
#'   fit's own dissimilarities is the fit's value.
#'   At a configuration whose distances are all zero no criterion is defined:
#'   the value is returned with a warning. The nonmetric criteria do not
#'   change when the configuration is scaled, and are evaluated free of its
#'   scale (at any scale from 1e-300 to 1e300). The metric criteria compare
#'   its distances with the dissimilarities: where the two scales are too far
#'   apart for double precision (squares that overflow or are zero), a
#'   warning says so.
#' @param criterion One of `"stress"`, `"sstress"`, `"metric_stress"`,
#'   `"metric_sstress"`, `"sammon"`, `"strain"`, `"interval"`, `"spline"`; with a fit as `conf`, the
#'   fit's by default.
#' @param weights Pair weights in the shape of `d`, or `NULL` for unit
#'   weights.
#' @param ties `"primary"` or `"secondary"`: the treatment of tied
#'   dissimilarities by the nonmetric criteria; with a fit as `conf`, the
#'   fit's by default.
#' @param ... Settings of [mdscale_control()] given directly, as to
#'   [mdscale()] (for the spline criterion `spline_degree` and
#'   `spline_knots`); with a fit as `conf` they replace the fit's.
#' @param control The settings of the spline criterion (`spline_degree`,
#'   `spline_knots`): a result of [mdscale_control()] or a list of its
#'   arguments; `NULL` takes the fit's when `conf` is a fit, otherwise the
#'   defaults (and those given in `...`).
#' @return A list with `value` (the criterion), `gradient` (a matrix of the
#'   shape of `conf`), `disparities` (one per pair of the pair list, for the
#'   criteria fitted to disparities, otherwise `NULL`) and `pairs` (the pair
#'   list used, as in [mdscale()]).
#' @references Lawson, C. L. and Hanson, R. J. (1974). *Solving Least
#'   Squares Problems*. Prentice-Hall.
#'
#'   Ramsay, J. O. (1988). Monotone regression splines in action.
#'   *Statistical Science*, 3, 425-441.
#' @seealso [mdscale()]
#' @usage
#' mds_criterion(d, conf, criterion = "stress", weights = NULL,
#'               ties = "primary", ..., control = NULL)
#' @examples
#' x <- cmdscale(eurodist, 2)
#' mds_criterion(eurodist, x, "metric_stress")$value
#' fit <- mdscale(eurodist, criterion = "sammon")
#' all.equal(mds_criterion(eurodist, fit)$value, fit$value)
#' @export
mds_criterion <- function(d, conf, criterion = "stress", weights = NULL, ties = "primary", ...,
                          control = NULL) {
  check_setting_names(match.call(expand.dots = FALSE)$...)
  if (!is.null(control) && ...length()) {
    stop("give the settings either in 'control' or as further arguments, not both",
         call. = FALSE)
  }
  fit <- if (inherits(conf, "mdscale")) conf
  if (!is.null(fit)) {
    if (missing(criterion)) criterion <- fit$criterion
    if (missing(ties)) ties <- fit$ties
    if (is.null(control)) control <- fit$control
    conf <- fit$conf
  }
  control <- with_settings(if (is.null(control)) mdscale_control() else control, list(...))
  criterion <- choice(criterion, criterion_names, "criterion", aliases = criterion_aliases)
  ties <- choice(ties, tie_names, "ties", aliases = tie_aliases)
  p <- as_pair_list(d, weights)
  warn_if_similarities(d)
  if (!is.null(fit) && is.null(weights) && !has_own_weights(d)) {
    w <- inherited_weights(fit, p)
    if (!is.null(w)) p$weight <- w
  }
  p <- clean_pairs(p, criterion)
  if (criterion == "spline") {
    fewer_knots_warning(spline_knots(p$dissim, control$spline_knots), p$dissim, control)
  }
  for (s in equal_dissimilarity_sentences(p, criterion)) warning(degenerate_condition(s))
  conf <- check_configuration(conf, p, "conf")
  unit <- core_unit(p)
  q <- pairs_into_unit(p, unit)
  x <- into_unit(conf, unit)
  # the criteria on disparities do not change when the configuration is scaled:
  # they are evaluated at it in its own unit, the gradient and the
  # disparities scaled back (exactly, by a power of two)
  own <- if (has_disparities(criterion)) own_unit(centre_columns(x)) else 1
  x <- x / own
  warned <- conf_scale_warning(x, q)
  r <- evaluate_once(core_inputs(q, criterion, ties, control), x)
  if (!warned && (!is.finite(r$f) || !all(is.finite(r$grad)))) {
    warning(sprintf("the criterion or its gradient is not finite at 'conf' (the criterion is %s)%s",
                    format(r$f), scale_note(x, q)), call. = FALSE)
  }
  grad <- out_of_unit(r$grad / own, unit, "gradient", criterion)
  dimnames(grad) <- dimnames(conf)
  list(value = out_of_unit(r$f, unit, "value", criterion), gradient = grad,
       disparities = if (has_disparities(criterion)) out_of_unit(r$dhat * own, unit),
       pairs = pair_frame(p, pair_weights(p)))
}

# The settings of `control` with those of `dots` (named by settings, as
# check_setting_names() has checked), checked again.
with_settings <- function(control, dots) {
  control <- unclass(as_control(control))
  if (length(dots)) control <- utils::modifyList(control, dots)
  as_control(control)
}

# A configuration x (in the core's unit of the pairs q) at one position, where
# no criterion is defined, or whose distances are too small beside the
# dissimilarities for their squares, is warned about; TRUE if it was.
conf_scale_warning <- function(x, q) {
  if (one_position(x)) {
    warning("every distance of 'conf' is zero (all points at one position), where the ",
            "criterion is not defined", call. = FALSE)
  } else if (all_distances_zero(x, q)) {
    warning(sprintf(paste0("the distances of 'conf' are too small beside the dissimilarities ",
                           "for double precision, so their squares are zero and the criterion ",
                           "is evaluated as at one position%s"), scale_note(x, q)), call. = FALSE)
  } else {
    return(FALSE)
  }
  TRUE
}

# How far apart in scale a configuration x and the dissimilarities of q are,
# when that is far beyond what double precision spans (else "").
scale_note <- function(x, q) {
  ratio <- max(abs(centre_columns(x))) / max(q$dissim)
  if (is.finite(ratio) && ratio > 1e-100 && ratio < 1e100) return("")
  sprintf(paste0(": the coordinates of 'conf' spread %s times the largest dissimilarity; give ",
                 "'conf' on the scale of the dissimilarities"), format(ratio, digits = 3))
}
