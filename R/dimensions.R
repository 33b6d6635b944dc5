# mds_dimensions(): the best value at each number of dimensions, against
# fits of the same dissimilarities in random order.

#' How many dimensions?
#'
#' Fits the dissimilarities in each number of dimensions of `ndim` (the best
#' of `replicates` starts of [mdscale()]) and, with `null > 0`, fits `null`
#' random permutations of the dissimilarities in each of them, for a scree
#' plot of the values against the values of noise.
#'
#' At each dimension k the table gives the value of the best of the starts,
#' how far the starts spread, and, for the permutations, the mean, the 5%
#' and 95% quantiles and the ratio of the value to that mean. A permutation
#' shuffles the dissimilarities over the pairs (weights stay with their
#' pairs, as in [mds_permtest()]); permutation b is the same at every
#' dimension, and each of its fits is one start, the classical start of the
#' permuted dissimilarities.
#'
#' @section Reading the scree:
#' The value falls as dimensions are added, for any data. Look for an elbow:
#' the dimension after which adding one more lowers the value much less than
#' the ones before did. Dimensions beyond the elbow fit mostly noise. The
#' null band shows how the values of dissimilarities without structure fall
#' with the dimension: where the fit's values stay far below the band (a
#' ratio well below 1), the dimensions describe structure, and where the
#' curve runs parallel to the band, the extra dimensions fit no more than
#' they would for noise. Neither is a rule: also weigh how interpretable and
#' how stable (see [mds_stability()]) the configurations are. A large
#' `spread` or a small `found` says that the best of the starts may not be
#' the lowest value at that dimension: use more `replicates`.
#'
#' The permutations destroy all structure, including the geometry shared by
#' any set of points (see [mds_permtest()]), so the band lies above the
#' values of almost any data; it shows the shape of the curve for noise, not
#' a threshold.
#'
#' @section The suggested dimensionality:
#' `print()` names one dimensionality, and says why; `plot()` and
#' `autoplot()` mark it. It is the fewest dimensions k of the table
#' * whose value lies well below the band: at most `r suggest_ratio` times
#'   the permutations' mean \eqn{m_k}{m_k} (`ratio`), and
#' * beyond which the gain is small: from k to the next number of dimensions
#'   k' in the table the value itself falls, \eqn{v_k - v_{k'}}{v_k - v_k'},
#'   by less than `r suggest_gain` \eqn{m_k}{m_k} (a tenth of what noise
#'   leaves at k), or by less than `r suggest_fall` times as much as it fell
#'   into k from the number before (an elbow).
#'
#' The gain is read from the values, not from the ratios: the permutations'
#' values fall with every dimension too, so a ratio that stays flat can hide
#' a large fall of the value itself (mite, Bray-Curtis after
#' `transform = "auto"`: 0.22 at one dimension, 0.149 at two, both about 0.4
#' of the permutations' mean; the rule gives 2).
#'
#' Without permutations (`null = 0`) nothing is suggested, nor when no
#' dimension is well below the band (the fit does not stand out from
#' noise), nor when the value still falls much at the largest dimension of
#' the table (fit more dimensions). With five dimensions, 20 permutations
#' and 10 starts the rule gives 2 on road distances (`eurodist`), on the dune
#' meadows (Bray-Curtis), on mite (Bray-Curtis after `transform = "auto"`)
#' and on `dist(scale(swiss))`; 3 on points
#' in three dimensions; 4 on varespec (Bray-Curtis after `transform =
#' "auto"`, whose ratio is above 0.5 up to three dimensions); none on 40
#' points of noise in ten dimensions.
#'
#' Treat it as a starting point, weighed as the section above says.
#'
#' @section Parallel and reproducible:
#' The starts at each dimension run as those of [mdscale()]; the
#' permutations run under the user's [future::plan()], one chunk of
#' consecutive permutations per worker (in the session when the pairs times
#' the fits are below 200,000), each permutation with its own
#' random-number stream (see [mds_permtest()]), so that [set.seed()] gives the
#' same table under every plan.
#'
#' @param d Dissimilarities, as for [mdscale()].
#' @param ndim The numbers of dimensions to fit, whole numbers from 1 to n - 1.
#' @param replicates The number of starts at each dimension (see
#'   [mdscale()]).
#' @param null The number of permutations fitted at each dimension, a whole
#'   number >= 0 (0: none).
#' @param ... Further arguments of [mdscale()] (such as `criterion`,
#'   `weights`, `ties`, `start` and settings of [mdscale_control()]).
#' @return An object of class `"mds_dimensions"`, a data frame with one row
#'   per dimension: `ndim`, `value` (the best of the starts), `spread` (the
#'   largest value of the starts less the smallest), `found` (how many starts
#'   reached the best solution, see Many starts in [mdscale()]), `null_mean`,
#'   `null_q05`, `null_q95` (the mean and the 5% and 95% quantiles of the
#'   values of the permutations; `NA` without them) and `ratio`
#'   (`value / null_mean`; `NA` when that mean is zero). Its attributes hold
#'   `fits` (the fit at each dimension), `null_values` (a `null` x dimensions
#'   matrix of the values of the permutations), `suggested` (a list of
#'   `ndim`, the suggested dimensionality or `NA`, and `why`, the sentence
#'   `print()` shows; see The suggested dimensionality), `criterion` and
#'   `call`.
#'   `print()` shows the table, `plot()` the scree (the best value at each
#'   dimension, with the mean and the 5% to 95% band of the permutations,
#'   and a ring round the suggested dimensionality), `autoplot()` the same
#'   with ggplot2.
#' @seealso [mdscale()], [mds_permtest()], [mds_stability()]
#' @examples
#' set.seed(1)
#' dims <- mds_dimensions(dist(scale(swiss)), ndim = 1:4, replicates = 3,
#'                        null = 5)
#' dims
#' plot(dims)
#' attr(dims, "fits")[[2]]
#' @export
mds_dimensions <- function(d, ndim = 1:5, replicates = 10, null = 20, ...) {
  if (!is.numeric(ndim) || !length(ndim) || anyNA(ndim) || any(ndim != round(ndim)) ||
      any(ndim < 1) || anyDuplicated(ndim)) {
    stop("'ndim' must hold different whole numbers >= 1", call. = FALSE)
  }
  ndim <- sort(as.integer(ndim))
  null <- whole_number(null, "null", 0, max_replicates)
  check_passed_names(match.call(expand.dots = FALSE)$..., environment(),
                     c("d", "ndim", "replicates"))
  dots <- list(...)
  if ("start" %in% names(dots) && inherits(dots$start, "mdscale")) {
    stop("'start' cannot be a fit here: each dimension has its own configurations",
         call. = FALSE)
  }
  call <- match.call()
  fits <- lapply(ndim, function(k) {
    fit <- mdscale(d, ndim = k, replicates = replicates, ...)
    # the fit as the user would have called it at this dimension
    fit_call <- call
    fit_call[[1L]] <- quote(mdscale)
    fit_call$null <- NULL
    fit_call$ndim <- as.numeric(k)
    called_as(fit, fit_call)
  })
  values <- vapply(fits, `[[`, 0, "value")
  null_values <- matrix(NA_real_, null, length(ndim), dimnames = list(NULL, ndim))
  if (null > 0L) {
    base <- refit_base(fits[[1L]])
    base$dims <- ndim
    step <- progress_steps(null, environment())
    null_values[] <- do.call(rbind, run_refits(refit_tasks(null), null_refits, base, step,
                                               fits = null * length(ndim),
                                               pairs = permuted_pairs, dims = ndim))
  }
  spread <- vapply(fits, function(f) diff(range(replicate_facts(f)$value, na.rm = TRUE)), 0)
  q <- function(p) {
    if (!null) return(rep(NA_real_, length(ndim)))
    apply(null_values, 2L, stats::quantile, probs = p, names = FALSE)
  }
  null_mean <- if (null) colMeans(null_values) else rep(NA_real_, length(ndim))
  tab <- data.frame(ndim = ndim, value = values, spread = spread,
                    found = vapply(fits, function(f) sum(replicate_facts(f)$same), 0L),
                    null_mean = null_mean, null_q05 = q(0.05), null_q95 = q(0.95),
                    ratio = ifelse(null_mean > 0, values / null_mean, NA_real_),
                    row.names = NULL)
  structure(tab, fits = fits, null_values = null_values, suggested = suggest_dimension(tab),
            criterion = fits[[1L]]$criterion, call = call,
            class = c("mds_dimensions", "data.frame"))
}

# The rule of the suggested dimensionality: a value at most suggest_ratio
# times the permutations' mean lies well below their band; a fall of the
# value into the next dimension by less than suggest_gain times the
# permutations' mean, or by less than suggest_fall times its fall into the
# dimension, is a small gain.
suggest_ratio <- 0.5
suggest_gain <- 0.1
suggest_fall <- 0.5

# The suggested dimensionality of a table (NA for none) and the sentence
# that says why.
suggest_dimension <- function(tab) {
  k <- tab$ndim
  r <- tab$ratio
  v <- tab$value
  m <- tab$null_mean
  none <- function(why) list(ndim = NA_integer_, why = paste("No suggestion:", why))
  if (all(is.na(r))) {
    return(none("the rule compares the values with those of permutations (null > 0)"))
  }
  below <- which(!is.na(r) & r <= suggest_ratio)
  if (!length(below)) {
    return(none(sprintf(paste0("no value is as low as %s times the permutations' mean (the ",
                               "lowest ratio is %.3g): the fit does not stand out from noise"),
                        format(suggest_ratio), min(r, na.rm = TRUE))))
  }
  for (i in below[below < length(k)]) {
    gain <- v[i] - v[i + 1L]
    before <- if (i > 1L) v[i - 1L] - v[i] else NA_real_
    small <- gain < suggest_gain * m[i]
    elbow <- !is.na(before) && gain < suggest_fall * before
    if (small || elbow) {
      fall <- if (gain < 0) sprintf("it rises by %.3g to %d", -gain, k[i + 1L]) else {
        sprintf("it falls by %.3g to %d, %s", gain, k[i + 1L], if (small) {
          sprintf("less than %s times the permutations' mean at %d (%.3g)", format(suggest_gain),
                  k[i], m[i])
        } else {
          sprintf("less than %s times its fall of %.3g from %d", format(suggest_fall), before,
                  k[i - 1L])
        })
      }
      return(list(ndim = k[i], why = sprintf(paste0(
        "Suggested: %d dimension%s, the fewest whose value is at most %s times the ",
        "permutations' mean (ratio %.3g) and beyond which the value falls little (%s)"),
        k[i], if (k[i] == 1L) "" else "s", format(suggest_ratio), r[i], fall)))
    }
  }
  none(sprintf(paste0("the value still falls much at %d dimension%s, the most in the table: ",
                      "fit more dimensions"), max(k), if (max(k) == 1L) "" else "s"))
}

# One permutation fitted at every dimension of the table.
null_refits <- function(task, q, base) {
  q <- permuted_pairs(q, base)
  vapply(seq_along(base$dims), function(k) {
    refit_once(q, base, "classical", base$dims[k])$value
  }, 0)
}

#' @rdname mds_dimensions
#' @param x,object A result of `mds_dimensions()`.
#' @export
print.mds_dimensions <- function(x, ...) {
  nulls <- attr(x, "null_values")
  # a subset of the rows has lost the attributes
  if (is.null(nulls)) return(print(structure(x, class = "data.frame")))
  cat(sprintf("Best %s of %d start%s at each dimension", attr(x, "criterion"),
              length(replicate_facts(attr(x, "fits")[[1L]])$value),
              if (length(replicate_facts(attr(x, "fits")[[1L]])$value) == 1L) "" else "s"))
  cat(if (nrow(nulls)) sprintf(", against %d permutations of the dissimilarities\n",
                               nrow(nulls)) else "\n")
  tab <- structure(x, class = "data.frame")
  shown <- setdiff(names(tab), if (!nrow(nulls)) c("null_mean", "null_q05", "null_q95", "ratio"))
  # each number to four significant digits of its own, so that a small
  # spread does not turn its column into scientific notation
  shown <- lapply(tab[shown], function(v) {
    if (is.double(v)) formatC(v, digits = 4, format = "g") else v
  })
  print(as.data.frame(shown), row.names = FALSE)
  suggested <- attr(x, "suggested")
  if (!is.null(suggested)) cat(wrap_lines(suggested$why), sep = "\n")
  invisible(x)
}

#' @rdname mds_dimensions
#' @param main,xlab,ylab As in [graphics::plot.default()].
#' @param ... For `plot()`, graphical arguments for the line of the fit's
#'   values (for example `col`, `pch`, `lwd`); not used by `print()` and
#'   `autoplot()`.
#' @export
plot.mds_dimensions <- function(x, main = NULL, xlab = "Dimensions", ylab = NULL, ...) {
  criterion <- attr(x, "criterion")
  if (is.null(main)) main <- sprintf("Scree of %s", criterion_words(criterion))
  if (is.null(ylab)) ylab <- criterion_words(criterion, capital = TRUE)
  band <- nrow(attr(x, "null_values")) > 0L
  ylim <- range(0, x$value, if (band) c(x$null_q05, x$null_q95))
  # one dimension: the band is a box around it, the mean a dashed line across
  one <- nrow(x) == 1L
  graphics::plot(x$ndim, x$value, type = "n", xaxt = "n", ylim = ylim, main = main,
                 xlab = xlab, ylab = ylab, xlim = if (one) x$ndim + c(-1, 1))
  graphics::axis(1, at = x$ndim)
  if (band && one) {
    graphics::rect(x$ndim - 0.15, x$null_q05, x$ndim + 0.15, x$null_q95, col = "grey88",
                   border = NA)
    graphics::segments(x$ndim - 0.15, x$null_mean, x$ndim + 0.15, lty = 2, col = "grey40")
  } else if (band) {
    graphics::polygon(c(x$ndim, rev(x$ndim)), c(x$null_q05, rev(x$null_q95)), col = "grey88",
                      border = NA)
    graphics::lines(x$ndim, x$null_mean, lty = 2, col = "grey40")
  }
  args <- utils::modifyList(list(x = x$ndim, y = x$value, type = "b", pch = 19), list(...))
  do.call(graphics::lines, args)
  at <- suggested_row(x)
  if (length(at)) {
    graphics::points(x$ndim[at], x$value[at], pch = 1, cex = 2.5, lwd = 2, col = suggest_colour)
  }
  mark <- length(at) > 0L
  graphics::legend("topright", c("fit", if (band) c("permutations: mean", "5% to 95%"),
                                 if (mark) "suggested"),
                   lty = c(1, if (band) c(2, NA), if (mark) NA),
                   pch = c(args$pch[1L], if (band) c(NA, 15), if (mark) 1),
                   col = c(if (is.null(args$col)) graphics::par("col") else args$col[1L],
                           if (band) c("grey40", "grey88"), if (mark) suggest_colour),
                   pt.cex = c(1, if (band) c(1, 2), if (mark) 1.6),
                   pt.lwd = c(1, if (band) c(1, 1), if (mark) 2), bty = "n")
  invisible(x)
}

# The row of the suggested dimensionality (none when there is none, or when
# the table has lost its attributes), and the colour of its ring.
suggested_row <- function(x) {
  k <- attr(x, "suggested")$ndim
  if (is.null(k) || is.na(k)) integer() else match(k, x$ndim)
}
suggest_colour <- "red3"

#' @rdname mds_dimensions
#' @exportS3Method ggplot2::autoplot
autoplot.mds_dimensions <- function(object, ...) {
  tab <- as.data.frame(structure(object, class = "data.frame"))
  criterion <- attr(object, "criterion")
  band <- nrow(attr(object, "null_values")) > 0L
  p <- ggplot2::ggplot(tab, aes_of(x = "ndim", y = "value"))
  if (band && nrow(tab) == 1L) {
    # one dimension: the band as a box, the mean as a dashed line across it
    band <- data.frame(lo = tab$ndim - 0.15, hi = tab$ndim + 0.15, q05 = tab$null_q05,
                       q95 = tab$null_q95, mean = tab$null_mean)
    p <- p + ggplot2::geom_rect(aes_of(xmin = "lo", xmax = "hi", ymin = "q05", ymax = "q95"),
                                data = band, inherit.aes = FALSE, fill = "grey88") +
      ggplot2::geom_segment(aes_of(x = "lo", xend = "hi", y = "mean", yend = "mean"),
                            data = band, inherit.aes = FALSE, linetype = 2, colour = "grey40") +
      ggplot2::expand_limits(x = tab$ndim + c(-1, 1))
  } else if (band) {
    p <- p + ggplot2::geom_ribbon(aes_of(ymin = "null_q05", ymax = "null_q95"),
                                  fill = "grey88") +
      ggplot2::geom_line(aes_of(y = "null_mean"), linetype = 2, colour = "grey40")
  }
  at <- suggested_row(object)
  ring <- if (length(at)) {
    ggplot2::geom_point(data = tab[at, , drop = FALSE], shape = 1, size = 6, stroke = 1,
                        colour = suggest_colour)
  }
  p + ggplot2::geom_line() + ggplot2::geom_point() + ring +
    ggplot2::scale_x_continuous(breaks = tab$ndim) +
    ggplot2::expand_limits(y = 0) +
    ggplot2::labs(x = "Dimensions", y = criterion_words(criterion, capital = TRUE),
                  title = sprintf("Scree of %s", criterion_words(criterion)),
                  subtitle = if (length(at)) sprintf("suggested: %d dimension%s", tab$ndim[at],
                                                     if (tab$ndim[at] == 1L) "" else "s"))
}
