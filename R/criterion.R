# The six criteria: names, codes, the inputs the core needs for each, and
# mds_criterion(), one evaluation at a given configuration.

criterion_names <- c("stress", "sstress", "metric_stress", "metric_sstress", "sammon", "strain")

criterion_titles <- c(stress = "Kruskal's stress (nonmetric)",
                      sstress = "S-stress (nonmetric)",
                      metric_stress = "metric stress",
                      metric_sstress = "metric S-stress",
                      sammon = "Sammon's mapping error",
                      strain = "weighted strain")

criterion_code <- function(criterion) match(criterion, criterion_names)

is_nonmetric <- function(criterion) criterion %in% c("stress", "sstress")

tie_code <- function(ties) if (ties == "primary") 1L else 2L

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
#' dissimilarities), summing over the pairs:
#'
#' | `criterion` | value |
#' |---|---|
#' | `"stress"` | Kruskal's stress (formula 1), \eqn{\sqrt{\sum w (\hat d - d)^2 / \sum w d^2}}{sqrt(sum w (dhat - d)^2 / sum w d^2)} |
#' | `"sstress"` | S-stress on disparities, \eqn{\sqrt{\sum w (\hat d^2 - d^2)^2 / \sum w d^4}}{sqrt(sum w (dhat^2 - d^2)^2 / sum w d^4)} |
#' | `"metric_stress"` | \eqn{\sqrt{\sum w (\delta - d)^2 / \sum w \delta^2}}{sqrt(sum w (delta - d)^2 / sum w delta^2)} |
#' | `"metric_sstress"` | \eqn{\sqrt{\sum w (d^2 - \delta^2)^2 / \sum w \delta^4}}{sqrt(sum w (d^2 - delta^2)^2 / sum w delta^4)} |
#' | `"sammon"` | Sammon's mapping error, \eqn{\left(\sum w (\delta - d)^2 / \delta\right) / \sum w \delta}{(sum w (delta - d)^2 / delta) / sum w delta} |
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
#'   data frame (or matrix) of pairs, see [mdscale()].
#' @param conf The configuration: a numeric matrix with one row per object
#'   and one column per dimension, or a fit returned by [mdscale()]. Rows are
#'   matched to the objects by their names when both have names.
#' @param criterion One of `"stress"`, `"sstress"`, `"metric_stress"`,
#'   `"metric_sstress"`, `"sammon"`, `"strain"`.
#' @param weights Pair weights in the shape of `d`, or `NULL` for unit
#'   weights.
#' @param ties `"primary"` or `"secondary"`: the treatment of tied
#'   dissimilarities by the nonmetric criteria.
#' @return A list with `value` (the criterion), `gradient` (a matrix of the
#'   shape of `conf`), `disparities` (one per pair of the pair list, nonmetric
#'   criteria only, otherwise `NULL`) and `pairs` (the pair list used, as in
#'   [mdscale()]).
#' @seealso [mdscale()]
#' @examples
#' x <- cmdscale(eurodist, 2)
#' mds_criterion(eurodist, x, "metric_stress")$value
#' fit <- mdscale(eurodist)
#' all.equal(mds_criterion(eurodist, fit)$value, fit$value)
#' @export
mds_criterion <- function(d, conf, criterion = "stress", weights = NULL, ties = "primary") {
  criterion <- match.arg(criterion, criterion_names)
  ties <- match.arg(ties, c("primary", "secondary"))
  if (inherits(conf, "mdscale")) conf <- conf$conf
  p <- clean_pairs(as_pair_list(d, weights), criterion)
  conf <- check_configuration(conf, p, "conf")
  unit <- power_of_two_unit(p$dissim)
  core <- core_inputs(in_unit(p, unit), criterion, ties)
  r <- evaluate_once(core, conf / unit)
  # strain's gradient scales with the dissimilarities, the others inversely
  grad <- if (criterion == "strain") r$grad * unit else r$grad / unit
  dimnames(grad) <- dimnames(conf)
  list(value = value_in_unit(r$f, unit, criterion), gradient = grad,
       disparities = if (is_nonmetric(criterion)) r$dhat * unit,
       pairs = pair_frame(p))
}

# What the two core routines take first: the pair list with 0-based indices,
# the problem size, the criterion and tie codes, and the strain inputs.
core_inputs <- function(p, criterion, ties) {
  strain <- if (criterion == "strain") strain_inputs(p) else
    list(target = matrix(0, 0, 0), entry_weights = matrix(0, 0, 0), point_weights = numeric(0))
  list(dissim = p$dissim, weights = p$weight, pair_i = p$i - 1L, pair_j = p$j - 1L,
       n = p$n, criterion = criterion_code(criterion), tie_mode = tie_code(ties),
       target = strain$target, entry_weights = strain$entry_weights,
       point_weights = strain$point_weights)
}

# The unit in which the core sees the dissimilarities: 1 when the largest
# lies within [low, 1e50], otherwise the power of two that brings it to
# [1, 2). Dividing by a power of two, and multiplying the results back, is
# exact, so a problem in that unit gives, bit for bit, the results of the
# scaled dissimilarities. Far outside that range the core's sums of squares
# and fourth powers overflow or underflow, and its line search, whose test
# for a collapsed bracket has an absolute floor, can stop a fit of very small
# dissimilarities after its first step.
power_of_two_unit <- function(dissim, low = 1e-3) {
  top <- max(dissim)
  if (top <= 1e50 && (top >= low || top == 0)) return(1)
  e <- floor(log2(top))
  # log2() rounds up to the next integer just below a power of two (and to
  # 1024 for the largest doubles)
  if (2^e > top) e <- e - 1
  2^e
}

in_unit <- function(p, unit) {
  if (unit != 1) p$dissim <- p$dissim / unit
  p
}

# A criterion value for dissimilarities divided by `unit`, in the user's
# unit: strain's value scales with the square of the dissimilarities, the
# other criteria are ratios free of their unit.
value_in_unit <- function(f, unit, criterion) {
  if (criterion == "strain") f * unit * unit else f
}

evaluate_once <- function(core, conf) {
  mdscale_evalgrad(core$dissim, core$weights, core$pair_i, core$pair_j, core$n, conf,
                   core$criterion, core$tie_mode, core$target, core$entry_weights,
                   core$point_weights)
}

# Target scalar products, entry weights and point weights of the strain
# criterion, from a complete pair list (see the Criteria section).
strain_inputs <- function(p) {
  n <- p$n
  lin <- (p$j - 1) * n + p$i
  lin_t <- (p$i - 1) * n + p$j
  d2 <- matrix(0, n, n)
  d2[lin] <- p$dissim * p$dissim
  d2[lin_t] <- d2[lin]
  b <- matrix(0, n, n)
  b[lin] <- p$weight
  b[lin_t] <- p$weight
  pw <- rowSums(b) / (n - 1)
  diag(b) <- pw
  r <- as.vector(d2 %*% pw) / sum(pw)
  a <- -0.5 * (d2 - outer(r, r, "+") + sum(pw * r) / sum(pw))
  list(target = a, entry_weights = b, point_weights = pw)
}

# A configuration given by the user: numeric, finite, n rows (matched by
# name to the labels when both exist).
check_configuration <- function(x, p, what) {
  if (is.data.frame(x)) x <- as.matrix(x)
  if (is.numeric(x) && is.null(dim(x))) x <- matrix(x, ncol = 1L)
  if (!is.matrix(x) || !is.numeric(x)) {
    stop(sprintf("'%s' must be a numeric matrix with one row per object", what), call. = FALSE)
  }
  if (nrow(x) != p$n) {
    stop(sprintf("'%s' has %d rows but there are %d objects", what, nrow(x), p$n), call. = FALSE)
  }
  if (ncol(x) < 1L) stop(sprintf("'%s' has no columns", what), call. = FALSE)
  if (as.numeric(nrow(x)) * ncol(x) > max_count()) {
    stop(sprintf("'%s' has more than %d coordinates", what, max_count()), call. = FALSE)
  }
  if (!all(is.finite(x))) {
    k <- which(!is.finite(x))[1L]
    stop(sprintf("'%s' has a value that is not finite (%s) in row %d, column %d", what,
                 format(x[k]), (k - 1L) %% nrow(x) + 1L, (k - 1L) %/% nrow(x) + 1L), call. = FALSE)
  }
  if (!is.null(rownames(x)) && !is.null(p$labels)) {
    pos <- match(p$labels, rownames(x))
    if (anyNA(pos) || anyDuplicated(pos)) {
      stop(sprintf("the row names of '%s' do not match the object labels", what), call. = FALSE)
    }
    x <- x[pos, , drop = FALSE]
  }
  storage.mode(x) <- "double"
  dimnames(x) <- list(p$labels, colnames(x))
  x
}

# The pair list as users see it: 1-based objects (or labels as a factor),
# dissimilarity, weight.
pair_frame <- function(p) {
  obj <- function(k) if (is.null(p$labels)) k else factor(p$labels[k], levels = p$labels)
  data.frame(i = obj(p$i), j = obj(p$j), dissim = p$dissim, weight = p$weight)
}
