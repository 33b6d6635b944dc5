# mds_stability(): how much each object's position moves when the fit is
# made again without one object (jackknife) or from resampled variables
# (bootstrap).

#' Stability of a configuration
#'
#' How sure is the position of each object? `mds_stability()` makes the fit
#' again many times on slightly different data, aligns every refit with the
#' fit, and measures how far each object moves: a cloud of positions per
#' object, a 95% confidence ellipse around its position in the fit, and a
#' stability index per object and for the whole configuration.
#'
#' `method = "jackknife"` makes n refits, refit j on all objects but object
#' j (the pairs of object j left out), each started from the fit's
#' configuration of the other objects; `times` is not used (a warning says
#' so when it is given). `method =
#' "bootstrap"` needs the data the dissimilarities were computed from:
#' `times` refits, each on the dissimilarities that `distance` gives on the
#' columns (variables) of `data` resampled with replacement, for the pairs of
#' the fit (pairs whose resampled dissimilarity is `NA`, or zero under
#' Sammon's criterion, are left out of that refit), each started from the
#' fit's configuration. A warning that the refits give (such as vegan's on
#' empty rows) comes once, with the number of refits that gave it. Every
#' refit has the
#' fit's criterion, ties, dimension and settings, and is aligned to the fit's
#' configuration of its objects by a Procrustes rotation and translation
#' ([mds_procrustes()]), with a scale factor for the nonmetric criteria,
#' whose configurations have no scale of their own.
#'
#' @section Ellipses and the stability index:
#' Object i, at \eqn{x_i} in the fit, is at \eqn{y_{ib}}{y_ib} in the
#' \eqn{m_i}{m_i} aligned refits that hold it. Its spread is
#' \deqn{V_i = \frac{c_i}{m_i} \sum_b (y_{ib} - x_i)(y_{ib} - x_i)^\top,}{V_i = c_i / m_i sum_b (y_ib - x_i)(y_ib - x_i)',}
#' with \eqn{c_i = 1}{c_i = 1} for the bootstrap and the jackknife's
#' inflation \eqn{c_i = m_i - 1}{c_i = m_i - 1} (n - 2: each refit leaves
#' out only one of n objects, so its positions vary far less than those of
#' independent samples would). The confidence ellipse at level \eqn{\alpha}
#' (0.95) in two dimensions is
#' \eqn{\{x_i + z : z^\top V_i^{-1} z \le \chi^2_{2,\alpha}\}}{{x_i + z : z' V_i^-1 z <= qchisq(alpha, 2)}},
#' with \eqn{V_i} restricted to those two dimensions (a normal
#' approximation; in one dimension, the interval
#' \eqn{x_i \pm \sqrt{\chi^2_{1,\alpha} V_i}}{x_i +- sqrt(qchisq(alpha, 1) V_i)}).
#' The stability of object i is
#' \deqn{s_i = \frac{r^2}{r^2 + \mathrm{tr}\, V_i},}{s_i = r^2 / (r^2 + tr(V_i)),}
#' with \eqn{r^2}{r^2} the mean squared distance of the fit's points from
#' their centroid: 1 when every refit puts the object where the fit does, 1/2
#' when its root mean squared displacement \eqn{\sqrt{\mathrm{tr}\, V_i}}{sqrt(tr(V_i))}
#' (its `spread`) equals the root mean square radius of the configuration,
#' and towards 0 as it grows. The overall stability is
#' \eqn{r^2 / (r^2 + \overline{\mathrm{tr}\, V})}{r^2 / (r^2 + mean(tr(V)))},
#' with the mean over the objects. Both are free of the unit and of the
#' number of refits.
#'
#' The jackknife asks how much the configuration depends on single objects;
#' the bootstrap how much it depends on the variables measured. Neither
#' covers the other kinds of error in the dissimilarities; ellipses that
#' overlap mark objects whose order on the map is not settled by the data.
#'
#' @section Parallel and reproducible:
#' The refits run under the user's [future::plan()], one chunk of
#' consecutive refits per worker, as the refits of [mds_permtest()] (tiny work
#' in the session). The
#' jackknife draws no random numbers; bootstrap refit b draws its columns
#' from random-number stream b, so that [set.seed()] gives the same result
#' under every plan.
#'
#' @param fit A fit of [mdscale()]. A fit of [mds_landmarks()] is refused, as
#'   only its landmarks were fitted: resample a fit of the landmarks alone.
#' @param method `"jackknife"` or `"bootstrap"`.
#' @param data,distance For the bootstrap: the data the fit's dissimilarities
#'   were computed from (a data frame or a matrix with one row per object, in
#'   the order of the fit's objects) and the function that computed them
#'   (returning a `dist` object or a square matrix), for example
#'   `function(x) dist(scale(x))` or `vegan::vegdist`, or the name of a
#'   distance as [mdscale()] takes it (`"bray"`, `"euclidean"`, ...);
#'   `distance(data)` must give the fit's dissimilarities. A fit made from a
#'   table of data
#'   (`mdscale(x, distance = )`) needs neither: the bootstrap resamples the
#'   columns of the table it keeps (as transformed for the fit) and
#'   recomputes the dissimilarities by its distance, step-across included.
#' @param times The number of bootstrap refits, a whole number >= 1.
#' @return An object of class `"mds_stability"`, a list with
#'   \item{method, refits}{the method and the number of refits.}
#'   \item{stability}{the overall stability.}
#'   \item{objects}{a data frame with one row per object: `object` (its
#'     label), `stability` and `spread`.}
#'   \item{cloud}{an n x `ndim` x refits array of the aligned positions of
#'     each object in each refit (`NA` where a jackknife refit left it out).}
#'   \item{cov}{an `ndim` x `ndim` x n array of the spreads \eqn{V_i}.}
#'   \item{ellipses}{a data frame of the 95% ellipses in the first two
#'     dimensions, `object` and the coordinates of 65 points along each
#'     (`NULL` for a one-dimensional fit).}
#'   \item{conf, criterion, value, call}{the fit's configuration, criterion
#'     and value, and the call.}
#'   `print()` shows the overall stability and the least stable objects;
#'   `plot()` draws the ellipses over the configuration; `autoplot()` does
#'   the same with ggplot2.
#' @references de Leeuw, J. and Meulman, J. (1986). A special jackknife for
#'   multidimensional scaling. *Journal of Classification*, 3, 97-112.
#'
#'   Efron, B. and Tibshirani, R. J. (1993). *An Introduction to the
#'   Bootstrap*. Chapman and Hall, New York.
#' @seealso [mdscale()], [mds_procrustes()], [mds_permtest()]
#' @examples
#' fit <- mdscale(eurodist)
#' jk <- mds_stability(fit)
#' jk
#' plot(jk)
#'
#' sw <- mdscale(dist(scale(swiss)))
#' set.seed(1)
#' boot <- mds_stability(sw, "bootstrap", data = swiss,
#'                       distance = function(x) dist(scale(x)), times = 50)
#' head(boot$objects[order(boot$objects$stability), ])
#' plot(boot, labels = FALSE, cloud = TRUE)
#' @export
mds_stability <- function(fit, method = c("jackknife", "bootstrap"), data = NULL,
                          distance = NULL, times = 100) {
  check_fit(fit)
  method <- choice(if (missing(method)) "jackknife" else method, c("jackknife", "bootstrap"),
                   "method")
  base <- refit_base(fit)
  base$conf <- fit$conf
  # refits from the fit keep what its pairs leave undetermined, which the
  # stability then does not show
  for (s in pair_graph_sentences(base$q, fit$ndim)) {
    warning(degenerate_condition(paste0("the stability does not measure what the pairs leave ",
                                        "undetermined: ", s)))
  }
  if (method == "jackknife") {
    if (!is.null(data) || !is.null(distance)) {
      stop("'data' and 'distance' are used by the bootstrap only (method = \"bootstrap\")",
           call. = FALSE)
    }
    if (!missing(times)) {
      warning(sprintf(paste0("'times' is not used by the jackknife, which makes one refit ",
                             "without each object (%d refits); it sets the number of bootstrap ",
                             "refits"), fit$n), call. = FALSE)
    }
    check_jackknife(base$q, fit$ndim)
    tasks <- lapply(seq_len(fit$n), function(k) list(r = k, object = k))
    refit <- jackknife_refit
  } else {
    if (is.null(data) && is.null(distance)) {
      if (is.null(fit$data$table)) {
        stop(paste0("the bootstrap resamples the variables of the data: give 'data' (one row per ",
                    "object) and 'distance' (the function that computed the dissimilarities), ",
                    if (is.null(fit$data)) {
                      "or fit the table itself (mdscale(x, distance = ...)), which the fit keeps"
                    } else {
                      "or refit the table with keep_data = TRUE (this fit keeps none)"
                    }), call. = FALSE)
      }
      data <- TRUE
    }
    base$raw <- raw_data(fit, data, distance, base)
    tasks <- refit_tasks(refit_count(times))
    refit <- bootstrap_refit
  }
  step <- progress_steps(length(tasks), environment())
  positions <- run_refits(tasks, refit, base, step)
  stability_result(fit, method, positions, match.call())
}

# Every object keeps a pair when any one other object is left out, and the
# objects left are more than the dimensions; a warning names the objects
# left with a single pair by some refit, which then places them anywhere at
# the right distance from their one partner.
check_jackknife <- function(q, ndim) {
  if (q$n - 2L < ndim) {
    stop(sprintf("the jackknife refits %d objects, too few for %d dimensions", q$n - 1L, ndim),
         call. = FALSE)
  }
  if (isTRUE(q$triangle)) return(invisible())
  keys <- unique(pair_key(q))
  lo <- (keys - 1) %/% q$n + 1
  hi <- (keys - 1) %% q$n + 1
  partners <- tabulate(c(lo, hi), nbins = q$n)
  alone <- which(partners < 2L)
  if (length(alone)) {
    stop(sprintf(paste0("object %s has pairs with only one other object, so the jackknife ",
                        "refit without that object cannot place it"),
                 object_name(alone[1L], q$labels)), call. = FALSE)
  }
  two <- which(partners == 2L)
  if (length(two)) {
    shown <- vapply(utils::head(two, 5L), object_name, "", labels = q$labels)
    more <- if (length(two) > 5L) sprintf(" and %d more", length(two) - 5L) else ""
    warning(sprintf(paste0("%s %s%s %s pairs with only two other objects: the jackknife refit ",
                           "without either leaves %s a single pair, which does not fix %s ",
                           "position, so %s stability is not measured well"),
                    if (length(two) == 1L) "object" else "objects",
                    paste(shown, collapse = ", "), more,
                    if (length(two) == 1L) "has" else "have",
                    if (length(two) == 1L) "it" else "each",
                    if (length(two) == 1L) "its" else "their",
                    if (length(two) == 1L) "its" else "their"), call. = FALSE)
  }
}

# Refit without object k, warm-started from the fit; the positions of the
# other objects, aligned to the fit.
jackknife_refit <- function(task, q, base) {
  k <- task$object
  s <- subset_pairs(q, q$i != k & q$j != k)
  # a full triangle less one object is the full triangle of the others
  s$triangle <- isTRUE(q$triangle)
  s$i <- s$i - (s$i > k)
  s$j <- s$j - (s$j > k)
  s$n <- q$n - 1L
  s$labels <- s$labels[-k]
  aligned_refit(s, base, base$conf[-k, , drop = FALSE])
}

# Refit on the data with its columns resampled, warm-started from the fit.
bootstrap_refit <- function(task, q, base) {
  x <- base$raw$data
  x <- x[, sample.int(ncol(x), replace = TRUE), drop = FALSE]
  aligned_refit(recomputed_pairs(q, base, x, "a bootstrap resample of the columns of 'data'"),
                base, base$conf)
}

# One start from `target` (a configuration of the objects of q, in the
# user's unit), aligned back to it.
aligned_refit <- function(q, base, target) {
  run <- refit_once(q, base, target)
  x <- out_of_unit(run$conf, base$unit)
  unname(procrustes_fit(x, unname(target), has_disparities(base$criterion))$x)
}

# Ellipses at this level are returned; plots may ask for others.
stability_level <- 0.95

# The result of mds_stability() from the aligned positions of each refit.
stability_result <- function(fit, method, positions, call) {
  n <- fit$n
  p <- fit$ndim
  m <- length(positions)
  cloud <- array(NA_real_, c(n, p, m), dimnames = list(rownames(fit$conf), colnames(fit$conf),
                                                       NULL))
  for (b in seq_len(m)) {
    rows <- if (method == "jackknife") seq_len(n)[-b] else seq_len(n)
    cloud[rows, , b] <- positions[[b]]
  }
  dev <- cloud - as.vector(fit$conf)
  count <- rowSums(!is.na(matrix(dev[, 1L, ], n)))
  inflation <- if (method == "jackknife") count - 1 else rep(1, n)
  cov <- array(0, c(p, p, n), dimnames = list(colnames(fit$conf), colnames(fit$conf),
                                              rownames(fit$conf)))
  for (a in seq_len(p)) {
    for (b in seq_len(p)) {
      cov[a, b, ] <- inflation * rowMeans(matrix(dev[, a, ] * dev[, b, ], n), na.rm = TRUE)
    }
  }
  spread2 <- apply(cov, 3L, function(v) sum(diag(v)))
  r2 <- mean(rowSums(centre_columns(fit$conf)^2))
  objects <- data.frame(object = point_labels(fit), stability = r2 / (r2 + spread2),
                        spread = sqrt(spread2), stringsAsFactors = FALSE)
  structure(list(method = method, refits = m, stability = r2 / (r2 + mean(spread2)),
                 objects = objects, cloud = cloud, cov = cov,
                 ellipses = if (p >= 2L) ellipse_frame(fit$conf, cov, 1:2, stability_level),
                 conf = fit$conf, criterion = fit$criterion, value = fit$value, call = call),
            class = "mds_stability")
}

# Points along the ellipse of each object in dimensions `dims` at `level`,
# as a data frame: object (label), the two coordinates (named by the
# dimensions) and the object's row.
ellipse_frame <- function(conf, cov, dims, level, segments = 64L) {
  angle <- seq(0, 2 * pi, length.out = segments + 1L)
  circle <- rbind(cos(angle), sin(angle)) * sqrt(stats::qchisq(level, 2))
  n <- nrow(conf)
  pts <- lapply(seq_len(n), function(i) {
    e <- eigen(cov[dims, dims, i], symmetric = TRUE)
    shape <- e$vectors %*% (sqrt(pmax(e$values, 0)) * circle)
    t(shape + conf[i, dims])
  })
  xy <- do.call(rbind, pts)
  frame <- data.frame(object = rep(point_labels(list(conf = conf, n = n)), each = segments + 1L),
                      xy[, 1L], xy[, 2L], .row = rep(seq_len(n), each = segments + 1L),
                      stringsAsFactors = FALSE)
  names(frame)[2:3] <- colnames(conf)[dims]
  frame
}

#' @rdname mds_stability
#' @param x,object A result of `mds_stability()`.
#' @param ... Further arguments: not used by `print()`; graphical arguments
#'   for the points of the configuration in `plot()` (see [plot.mdscale()])
#'   and arguments of [ggplot2::geom_point()] in `autoplot()`.
#' @export
print.mds_stability <- function(x, ...) {
  cat(sprintf("%s stability of a %s fit: %d objects in %d dimension%s, %d refits\n",
              if (x$method == "jackknife") "Jackknife" else "Bootstrap", x$criterion,
              nrow(x$conf), ncol(x$conf), if (ncol(x$conf) == 1L) "" else "s", x$refits))
  cat(sprintf("Overall stability %.4g (1: every refit puts every object where the fit does)\n",
              x$stability))
  k <- x$objects
  shown <- utils::head(k[order(k$stability), , drop = FALSE], 10L)
  cat(sprintf("\nLeast stable objects%s:\n",
              if (nrow(k) > nrow(shown)) sprintf(" (%d of %d)", nrow(shown), nrow(k)) else ""))
  print(format(shown, digits = 4), row.names = FALSE)
  invisible(x)
}

#' @rdname mds_stability
#' @param dims The two dimensions to show.
#' @param choices vegan's name for `dims`: give one or the other.
#' @param level The confidence level of the ellipses.
#' @param cloud `TRUE` to draw the position of every object in every refit
#'   as well (for a one-dimensional fit, as marks on the object's row).
#' @param labels As in [plot.mdscale()].
#' @param ellipse_col The colour of the ellipses (and of the cloud).
#' @param main The title; by default the method and the overall stability.
#' @export
plot.mds_stability <- function(x, dims = c(1L, 2L), level = 0.95, cloud = FALSE,
                               labels = NULL, ellipse_col = "grey40", main = NULL, choices = NULL,
                               ...) {
  view <- stability_view(x)
  asked <- dims_arg(dims, choices, !missing(dims))
  dims <- plot_dims(asked$dims, view$ndim, asked$what)
  level <- stability_level_arg(level)
  cloud <- flag(cloud, "cloud")
  if (!is.null(labels)) labels <- flag(labels, "labels")
  if (is.null(main)) main <- sprintf("%s stability %.3g", x$method, x$stability)
  dots <- graphical_args(list(...), point_args)
  if (view$ndim == 1L) {
    plot_intervals(x, level, labels, cloud, ellipse_col, main, dots)
    return(invisible(x))
  }
  ell <- ellipse_frame(x$conf, x$cov, dims, level)
  pts <- if (cloud) cloud_points(x, dims)
  shown <- rbind(as.matrix(ell[2:3]), pts)
  lim <- lapply(1:2, function(k) {
    r <- range(shown[, k], x$conf[, dims[k]], na.rm = TRUE)
    r + c(-0.05, 0.05) * diff(r)
  })
  dots <- utils::modifyList(list(xlim = lim[[1L]], ylim = lim[[2L]]), dots)
  plot_configuration(view, dims, labels, main, dots)
  if (cloud) {
    graphics::points(pts[, 1L], pts[, 2L], pch = ".",
                     col = grDevices::adjustcolor(ellipse_col, alpha.f = 0.5))
  }
  for (part in split(ell, ell$.row)) graphics::lines(part[[2L]], part[[3L]], col = ellipse_col)
  invisible(x)
}

# The aligned positions of every refit in dimensions dims, one row each.
cloud_points <- function(x, dims) {
  pts <- cbind(as.vector(x$cloud[, dims[1L], ]), as.vector(x$cloud[, dims[2L], ]))
  pts[!is.na(pts[, 1L]), , drop = FALSE]
}

# What the plots of a fit need to draw the configuration.
stability_view <- function(x) {
  list(conf = x$conf, n = nrow(x$conf), ndim = ncol(x$conf), criterion = x$criterion,
       value = x$value)
}

stability_level_arg <- function(level) {
  if (!is.numeric(level) || length(level) != 1L || is.na(level) || level <= 0 || level >= 1) {
    stop("'level' must be a single number between 0 and 1", call. = FALSE)
  }
  level
}

# The half-width of each object's interval in a one-dimensional fit.
interval_halves <- function(x, level) sqrt(stats::qchisq(level, 1) * x$cov[1L, 1L, ])

# A one-dimensional fit: each object's interval, objects in the order of
# their coordinate, named in the margin as in plot.mdscale(), with the
# position in every refit on the object's row for `cloud`.
plot_intervals <- function(x, level, labels, cloud, ellipse_col, main, dots) {
  v <- x$conf[, 1L]
  half <- interval_halves(x, level)
  o <- order(v)
  style <- lapply(point_style(dots, length(v), pch = 19), `[`, o)
  pts <- if (cloud) matrix(x$cloud[o, 1L, ], length(v))
  underlay <- function(at) {
    if (cloud) {
      graphics::points(as.vector(pts), at[row(pts)], pch = "|", cex = 0.5,
                       col = grDevices::adjustcolor(ellipse_col, alpha.f = 0.5))
    }
    graphics::segments(v[o] - half[o], at, v[o] + half[o], at, col = ellipse_col)
  }
  dot_chart(unname(v[o]), point_labels(stability_view(x))[o], style, row_sides(labels, style),
            list(xlim = range(v - half, v + half, pts, na.rm = TRUE), xlab = axis_title(1L),
                 main = main), dots, underlay)
}

#' @rdname mds_stability
#' @exportS3Method ggplot2::autoplot
autoplot.mds_stability <- function(object, dims = c(1L, 2L), level = 0.95, cloud = FALSE,
                                   labels = NULL, choices = NULL, ...) {
  view <- stability_view(object)
  asked <- dims_arg(dims, choices, !missing(dims))
  dims <- plot_dims(asked$dims, view$ndim, asked$what)
  level <- stability_level_arg(level)
  cloud <- flag(cloud, "cloud")
  if (!is.null(labels)) labels <- flag(labels, "labels")
  title <- sprintf("%s stability %.3g", object$method, object$stability)
  lab <- point_labels(view)
  if (view$ndim == 1L) {
    half <- interval_halves(object, level)
    v <- object$conf[, 1L]
    o <- order(v)
    frame <- data.frame(.D1 = v[o], .row = seq_along(v), lo = v[o] - half[o],
                        hi = v[o] + half[o], .label = lab[o])
    p <- ggplot2::ggplot(frame, aes_of(x = ".D1", y = ".row"))
    if (cloud) {
      pts <- matrix(object$cloud[o, 1L, ], length(v))
      pts <- data.frame(.D1 = as.vector(pts), .row = as.vector(row(pts)))
      p <- p + ggplot2::geom_point(data = pts[!is.na(pts$.D1), ], colour = "grey60", shape = "|",
                                   alpha = 0.5)
    }
    return(p + ggplot2::geom_segment(aes_of(x = "lo", xend = "hi", yend = ".row"),
                                     colour = "grey40") +
             do.call(ggplot2::geom_point, list(...)) +
             named_rows(frame, !isFALSE(labels)) +
             ggplot2::labs(x = axis_title(1L), y = NULL, title = title))
  }
  frame <- data.frame(x = object$conf[, dims[1L]], y = object$conf[, dims[2L]], .label = lab)
  ell <- ellipse_frame(object$conf, object$cov, dims, level)
  names(ell)[2:3] <- c("x", "y")
  p <- ggplot2::ggplot(frame, aes_of(x = "x", y = "y"))
  if (cloud) {
    pts <- as.data.frame(cloud_points(object, dims))
    names(pts) <- c("x", "y")
    p <- p + ggplot2::geom_point(data = pts, colour = "grey60", size = 0.3, alpha = 0.5)
  }
  p <- p + ggplot2::geom_path(aes_of(group = ".row"), data = ell, colour = "grey40") +
    do.call(ggplot2::geom_point, list(...)) +
    ggplot2::coord_equal(clip = "off") +
    ggplot2::labs(x = axis_title(dims[1L]), y = axis_title(dims[2L]), title = title)
  if (isFALSE(labels)) p else p + label_layer(isTRUE(labels))
}
