# mds_criterion(): one evaluation of a criterion at a given configuration.

#' Value, gradient and disparities of a scaling criterion
#'
#' Evaluates one of the six criteria of [mdscale()] at a given configuration,
#' with its gradient with respect to every coordinate and, for the nonmetric
#' criteria, the disparities fitted by monotone regression. Nothing is
#' minimised. Dissimilarities whose largest is below 1e-3 or above 1e50 are
#' evaluated, with the configuration, in a unit that brings the largest to
#' between 1 and 2 (as in [mdscale_control()]), so that, for a configuration
#' on the scale of the dissimilarities, no sum overflows or underflows; the
#' results are scaled back, exactly where they can be represented.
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
#'
#' The two nonmetric criteria are normalised by the configuration's own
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
#'   the value is returned with a warning.
#' @param criterion One of `"stress"`, `"sstress"`, `"metric_stress"`,
#'   `"metric_sstress"`, `"sammon"`, `"strain"`; with a fit as `conf`, the
#'   fit's by default.
#' @param weights Pair weights in the shape of `d`, or `NULL` for unit
#'   weights.
#' @param ties `"primary"` or `"secondary"`: the treatment of tied
#'   dissimilarities by the nonmetric criteria; with a fit as `conf`, the
#'   fit's by default.
#' @return A list with `value` (the criterion), `gradient` (a matrix of the
#'   shape of `conf`), `disparities` (one per pair of the pair list, nonmetric
#'   criteria only, otherwise `NULL`) and `pairs` (the pair list used, as in
#'   [mdscale()]).
#' @seealso [mdscale()]
#' @usage
#' mds_criterion(d, conf, criterion = "stress", weights = NULL,
#'               ties = "primary")
#' @examples
#' x <- cmdscale(eurodist, 2)
#' mds_criterion(eurodist, x, "metric_stress")$value
#' fit <- mdscale(eurodist, criterion = "sammon")
#' all.equal(mds_criterion(eurodist, fit)$value, fit$value)
#' @export
mds_criterion <- function(d, conf, criterion = "stress", weights = NULL, ties = "primary") {
  fit <- if (inherits(conf, "mdscale")) conf
  if (!is.null(fit)) {
    if (missing(criterion)) criterion <- fit$criterion
    if (missing(ties)) ties <- fit$ties
    conf <- fit$conf
  }
  criterion <- choice(criterion, criterion_names, "criterion", aliases = criterion_aliases)
  ties <- choice(ties, tie_names, "ties")
  p <- as_pair_list(d, weights)
  if (!is.null(fit) && is.null(weights) && !has_own_weights(d)) {
    w <- inherited_weights(fit, p)
    if (!is.null(w)) p$weight <- w
  }
  p <- clean_pairs(p, criterion)
  conf <- check_configuration(conf, p, "conf")
  unit <- core_unit(p)
  q <- pairs_into_unit(p, unit)
  x <- into_unit(conf, unit)
  if (all_distances_zero(x, q)) {
    warning("every distance of 'conf' is zero (all points at one position), where the ",
            "criterion is not defined", call. = FALSE)
  }
  r <- evaluate_once(core_inputs(q, criterion, ties), x)
  grad <- out_of_unit(r$grad, unit, "gradient", criterion)
  dimnames(grad) <- dimnames(conf)
  list(value = out_of_unit(r$f, unit, "value", criterion), gradient = grad,
       disparities = if (is_nonmetric(criterion)) out_of_unit(r$dhat, unit),
       pairs = pair_frame(p))
}
