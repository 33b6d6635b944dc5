# mds_permtest(): the fit's value against refits of its dissimilarities in
# random order.

#' Permutation test of a scaling fit
#'
#' Is the fit better than a fit of dissimilarities without structure?
#' `mds_permtest()` refits the fit's criterion, in its dimension, to `times`
#' random permutations of its dissimilarities and compares the fit's value
#' with theirs.
#'
#' Each permutation shuffles the fit's dissimilarities over its pairs: the
#' weights stay with their pairs, and pairs that are missing stay missing.
#' Each permutation is refitted from one start, the classical start of the
#' permuted dissimilarities, with the fit's settings (see
#' [mdscale_control()]). The p-value is
#' \deqn{p = \frac{1 + \#\{b : v_b \le v\}}{1 + B},}{p = (1 + #{b : v_b <= v}) / (1 + B),}
#' with \eqn{v} the fit's value and \eqn{v_1, \dots, v_B}{v_1, ..., v_B} the
#' values of the `times` = \eqn{B} refits: the share of values at or below
#' the fit's among the refits and the fit itself. Its smallest possible
#' value is \eqn{1 / (1 + B)}{1 / (1 + B)}.
#'
#' @section Reading the result:
#' A small p-value says that the dissimilarities have more structure in
#' `ndim` dimensions than the same values in random order. Nearly all real
#' data pass; the test does not say that the fit is good, only that it is
#' not the fit of noise. A p-value that is not small says that the
#' configuration could have come from dissimilarities in random order: do not
#' read structure into it.
#'
#' What is permuted decides what "without structure" means. A permutation of
#' the dissimilarities destroys all structure, even the geometry that the
#' distances among any set of points share: the distances of points drawn at
#' random in ten dimensions have no low-dimensional structure, yet their
#' two-dimensional fit is far better than the fits of their permutations,
#' and the p-value sits at its floor. When the dissimilarities were computed
#' from a table of variables, give that table as `data` and the function
#' that computed them as `distance`: each permutation then shuffles every
#' column (variable) of `data` over the objects on its own and recomputes
#' the dissimilarities, and the question becomes whether the variables are
#' related to one another (Mair, Borg and Rusch 2016). Points drawn at random
#' are then as good as their permutations, and the p-value is not small.
#' Pairs whose recomputed dissimilarity is `NA` (or zero under Sammon's
#' criterion) are left out of that refit. A warning that the refits give (such
#' as vegan's on empty rows) comes once, with the number of refits that gave
#' it.
#'
#' The fit's value comes from all its starts, each refit's from one: with
#' many starts the fit may be a little lower than one start would have
#' made it, which makes the p-value a little smaller, by far less than the
#' gap between structure and noise in most data. (Random starts of permuted
#' dissimilarities end higher than their classical starts, which would make
#' it smaller still.)
#'
#' @section Parallel and reproducible:
#' The refits run under the user's [future::plan()], as the starts of
#' [mdscale()] do: one after another under the default sequential plan, or
#' one chunk of consecutive refits per worker; refits whose work is tiny (the
#' pairs times the refits below 200,000) run in the session under every plan,
#' with the same results. Refit b draws its permutation
#' from random-number stream b, one of a sequence of
#' L'Ecuyer-CMRG streams seeded by a single draw from the session's
#' generator, so that [set.seed()] gives the same result under every plan
#' and with any number of workers. Progress is reported through progressr
#' when it is installed, as for [mdscale()].
#'
#' @param fit A fit of [mdscale()]. A fit of [mds_landmarks()] is refused, as
#'   only its landmarks were fitted: test a fit of the landmarks alone.
#' @param times The number of permutations, a whole number >= 1.
#' @param data,distance `NULL` (the default) to permute the dissimilarities;
#'   or the data the fit's dissimilarities were computed from (a data frame
#'   or a matrix with one row per object, in the order of the fit's objects)
#'   and the function that computed them (returning a `dist` object or a
#'   square matrix), for example `function(x) dist(scale(x))` or
#'   `vegan::vegdist`, or the name of a distance as [mdscale()] takes it
#'   (`"bray"`, `"euclidean"`, ...), to permute the values within each
#'   column of `data`. `distance(data)` must give the fit's dissimilarities.
#'   For a fit made from a table of data (`mdscale(x, distance = )`), `data =
#'   TRUE` permutes the table the fit keeps (as transformed for the fit),
#'   with its distance (also when `distance` names the fit's own; another
#'   name applies that distance to the table).
#' @return An object of class `"mds_permtest"`, a list with `observed` (the
#'   fit's value), `null` (the `times` values of the refits), `p_value`,
#'   `times`, `permuted` (`"dissimilarities"` or `"data"`), `criterion`,
#'   `ndim`, `n` and `call`.
#'   `print()` shows the p-value with a summary of the null values;
#'   `plot()` draws their histogram with the fit's value as a red line, and
#'   `autoplot()` the same with ggplot2. `tidy()` gives one row per
#'   permutation (`permutation`, `value`), `glance()` one row with
#'   `criterion`, `observed`, `p_value`, `times`, `null_mean` and `permuted`.
#' @references Mair, P., Borg, I. and Rusch, T. (2016). Goodness-of-fit
#'   assessment in multidimensional scaling and unfolding. *Multivariate
#'   Behavioral Research*, 51, 772-789.
#' @seealso [mdscale()], [mds_dimensions()], [mds_stability()], the fit
#'   indices of [summary.mdscale()]
#' @examples
#' set.seed(1)
#' fit <- mdscale(eurodist)
#' pt <- mds_permtest(fit, times = 19)
#' pt
#' plot(pt)
#' glance(pt)
#'
#' # random points in ten dimensions: their variables are unrelated
#' x <- matrix(rnorm(30 * 10), 30)
#' rand <- mdscale(dist(x))
#' mds_permtest(rand, times = 19)$p_value                       # at its floor
#' mds_permtest(rand, times = 19, data = x, distance = dist)$p_value
#' @export
mds_permtest <- function(fit, times = 100, data = NULL, distance = NULL) {
  check_fit(fit)
  times <- refit_count(times)
  base <- refit_base(fit)
  base$raw <- raw_data(fit, data, distance, base)
  step <- progress_steps(times, environment())
  null <- unlist(run_refits(refit_tasks(times), permuted_refit, base, step,
                            pairs = permuted_pairs))
  structure(list(observed = fit$value, null = null,
                 p_value = (1 + sum(null <= fit$value)) / (1 + times), times = times,
                 permuted = if (is.null(base$raw)) "dissimilarities" else "data",
                 criterion = fit$criterion, ndim = fit$ndim, n = fit$n,
                 call = match.call()),
            class = "mds_permtest")
}

# The pairs q with permuted dissimilarities: the values shuffled over the
# pairs, or recomputed from the data with every column shuffled.
permuted_pairs <- function(q, base) {
  if (is.null(base$raw)) {
    q$dissim <- q$dissim[sample.int(length(q$dissim))]
    return(q)
  }
  recomputed_pairs(q, base, permute_columns(base$raw$data),
                   "a permutation of the values within each column of 'data'")
}

permuted_refit <- function(task, q, base) {
  refit_once(permuted_pairs(q, base), base, "classical")$value
}

#' @rdname mds_permtest
#' @param x,object A result of `mds_permtest()`.
#' @param ... Further arguments: not used by `print()` and `autoplot()`; an
#'   error that names them for `tidy()` and `glance()`; graphical arguments of [graphics::hist()] for `plot()`
#'   (for example `breaks`, `col`).
#' @export
print.mds_permtest <- function(x, ...) {
  cat(sprintf("Permutation test of %s %s fit in %d dimension%s, %d objects\n",
              if (grepl("^[aeiou]", x$criterion)) "an" else "a", x$criterion,
              x$ndim, if (x$ndim == 1L) "" else "s", x$n))
  cat(sprintf("%d permutations of the %s, each refitted from its classical start\n",
              x$times, if (x$permuted == "data") "values within each column of the data" else
                "dissimilarities among the pairs"))
  q <- stats::quantile(x$null, 0.05, names = FALSE)
  cat(sprintf("Observed %s %.6g; permutations: mean %.6g, 5%% quantile %.6g, lowest %.6g\n",
              x$criterion, x$observed, mean(x$null), q, min(x$null)))
  cat(sprintf("p = %.4g (%d of %d permutations at or below the observed value)\n",
              x$p_value, sum(x$null <= x$observed), x$times))
  invisible(x)
}

#' @rdname mds_permtest
#' @param main,xlab As in [graphics::hist()]; by default the title gives
#'   the p-value.
#' @export
plot.mds_permtest <- function(x, main = NULL, xlab = NULL, ...) {
  if (is.null(main)) main <- sprintf("Permutation test, p = %.3g", x$p_value)
  if (is.null(xlab)) xlab <- criterion_words(x$criterion, capital = TRUE)
  # the axis is drawn from the first tick to the last, which must enclose the
  # observed value as well as the permutations
  args <- utils::modifyList(list(x = x$null, main = main, xlab = xlab,
                                 xlim = range(pretty(c(x$null, x$observed))),
                                 col = "grey85", border = "grey50"), list(...))
  do.call(graphics::hist, args)
  graphics::abline(v = x$observed, col = "red", lwd = 2)
  graphics::mtext("fit", side = 3, at = x$observed, line = 0.1, col = "red", cex = 0.8)
  invisible(x)
}

#' @rdname mds_permtest
#' @exportS3Method ggplot2::autoplot
autoplot.mds_permtest <- function(object, ...) {
  null <- data.frame(value = object$null)
  fit <- data.frame(value = object$observed)
  ggplot2::ggplot(null, aes_of(x = "value")) +
    # the bins of plot(), over the permutations only: the observed value is
    # usually far outside them
    ggplot2::geom_histogram(breaks = graphics::hist(object$null, plot = FALSE)$breaks,
                            fill = "grey85", colour = "grey50") +
    # mapped, so that the x scale reaches the observed value
    ggplot2::geom_vline(aes_of(xintercept = "value"), data = fit, colour = "red",
                        linewidth = 1) +
    ggplot2::annotate("text", x = object$observed, y = Inf, label = "fit", colour = "red",
                      hjust = -0.2, vjust = 1.5, size = 3) +
    ggplot2::labs(x = criterion_words(object$criterion, capital = TRUE), y = "permutations",
                  title = sprintf("Permutation test, p = %.3g", object$p_value))
}

#' @rdname mds_permtest
#' @export
tidy.mds_permtest <- function(x, ...) {
  unused_arguments(...)
  data.frame(permutation = seq_along(x$null), value = x$null)
}

#' @rdname mds_permtest
#' @export
glance.mds_permtest <- function(x, ...) {
  unused_arguments(...)
  data.frame(criterion = x$criterion, observed = x$observed, p_value = x$p_value,
             times = x$times, null_mean = mean(x$null), permuted = x$permuted,
             stringsAsFactors = FALSE)
}
