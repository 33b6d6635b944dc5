# Procrustes alignment of one configuration to another: the rotation (with
# reflections), scale and translation that bring x closest to a target in
# least squares, and how far each object stays from it.

#' Procrustes alignment of two configurations
#'
#' Rotates (reflections allowed), scales and translates the configuration
#' `x` so that its points come as close as possible, in least squares, to
#' those of `target`, and reports how far each object stays from its target
#' point. Use it to compare two fits of the same objects (two criteria, two
#' starts, a fit and [stats::cmdscale()]), whose axes are only defined up to
#' such a transformation.
#'
#' With \eqn{X} and \eqn{Y} the configurations of `x` and `target` (n rows,
#' p columns), \eqn{X_c}{Xc} and \eqn{Y_c}{Yc} the same centred on their
#' column means \eqn{\bar x}{xbar} and \eqn{\bar y}{ybar}, and
#' \eqn{X_c^T Y_c = U D V^T}{t(Xc) Yc = U D t(V)} a singular value
#' decomposition,
#' \deqn{Q = U V^T, \quad s = \frac{\mathrm{tr}\, D}{\mathrm{tr}\, X_c^T X_c},
#'   \quad t = \bar y - s\, Q^T \bar x}{Q = U t(V), s = tr(D) / tr(t(Xc) Xc),
#'   t = ybar - s t(Q) xbar}
#' minimise \eqn{\sum_i \| s\, Q^T x_i + t - y_i \|^2}{sum_i ||s t(Q) x_i + t - y_i||^2}
#' over orthogonal \eqn{Q}, scale \eqn{s > 0} and translation \eqn{t}
#' (Gower 1975; Gower and Dijksterhuis 2004, chapter 4). The transformed
#' configuration is `scale * x %*% rotation` with `translation` added to every
#' row. A rotation whose determinant is -1 includes a reflection. With
#' `scale = FALSE`, \eqn{s = 1}: only rotation and translation, so the RMSE is
#' in the units of both configurations as they are. With `scale = TRUE` the
#' RMSE is in the units of `target`; aligning `x` to `target` and `target` to
#' `x` then give different values. Each configuration is aligned in a unit of
#' its own (a power of two), so that configurations of any scale, 1e-300 or
#' 1e300, give the same rotation, and a scale and RMSE in their units.
#'
#' `x` and `target` must hold the same objects: when both have row names (the
#' labels of a fit), rows are matched by name, in any order; otherwise by
#' position. They must have the same number of columns: to compare
#' configurations of different dimensions, add zero columns to the narrower
#' one (`cbind(x, 0)`), which leaves its distances unchanged. Values must be
#' finite, and neither configuration may have all its rows equal (no rotation
#' is then defined).
#'
#' @param x The configuration to transform: a numeric matrix (or data frame)
#'   with one row per object, a fit of [mdscale()] (its `conf`), or the result
#'   of another scaling function that holds its configuration as a matrix
#'   `points`, such as [vegan::metaMDS()], [vegan::monoMDS()],
#'   [MASS::isoMDS()], [MASS::sammon()] or `cmdscale(eig = TRUE)`.
#' @param target The configuration to align `x` to, in the same forms.
#' @param scale `TRUE` to fit the scale factor as well, `FALSE` for a rigid
#'   rotation and translation only.
#' @return An object of class `"mds_procrustes"`, a list with
#'   \item{x}{the transformed configuration, rows in the order of `x` (named by
#'     its row names, or by those of `target`), columns named as `target`'s.}
#'   \item{target}{the target configuration, rows in the order of `x`.}
#'   \item{rotation}{the p x p orthogonal matrix \eqn{Q}.}
#'   \item{scale}{the scale factor \eqn{s} (1 when `scale = FALSE`).}
#'   \item{translation}{the translation \eqn{t}, a vector of length p.}
#'   \item{rmse}{the root mean squared distance between the transformed `x`
#'     and `target` over the objects.}
#'   \item{residuals}{the distance of each object from its target point,
#'     named by the objects (the same as `residuals()` gives).}
#'   \item{call}{the call.}
#'   `print()` shows the RMSE, the scale, whether the rotation includes a
#'   reflection and the objects with the largest residuals; [plot()] draws the
#'   target points with arrows to the transformed `x`
#'   (see [plot.mds_procrustes()]).
#' @references Gower, J. C. (1975) Generalized Procrustes analysis.
#'   *Psychometrika* **40**, 33--51.
#'
#'   Gower, J. C. and Dijksterhuis, G. B. (2004) *Procrustes Problems*.
#'   Oxford University Press.
#' @seealso [mdscale()], [plot.mds_procrustes()]
#' @examples
#' fit <- mdscale(eurodist)
#' al <- mds_procrustes(fit, cmdscale(eurodist))
#' al
#' al$rmse
#' head(sort(residuals(al), decreasing = TRUE))
#' plot(al)
#'
#' # against the result of another scaling function
#' if (requireNamespace("MASS", quietly = TRUE)) {
#'   mds_procrustes(fit, MASS::isoMDS(eurodist, trace = FALSE))$rmse
#' } else {
#'   message("This example needs MASS, which is not installed")
#' }
#' @export
mds_procrustes <- function(x, target, scale = TRUE) {
  scale <- flag(scale, "scale")
  x <- procrustes_configuration(x, "x")
  target <- procrustes_configuration(target, "target")
  target <- match_objects(x, target)
  res <- procrustes_fit(x, target, scale)
  labels <- rownames(x)
  if (is.null(labels)) labels <- rownames(target)
  rownames(res$x) <- labels
  colnames(res$x) <- colnames(target)
  names(res$translation) <- colnames(target)
  names(res$residuals) <- if (is.null(labels)) seq_len(nrow(x)) else labels
  res$target <- target
  res$call <- match.call()
  structure(res[c("x", "target", "rotation", "scale", "translation", "rmse", "residuals",
                  "call")], class = "mds_procrustes")
}

# The least-squares rotation, scale and translation of x onto target, for
# plain finite matrices of equal shape whose rows are the same objects (x not
# all one point); no checks, so that it is cheap to call many times. Returns
# the transformed x, the rotation, scale and translation, the distance of
# each row from its target and the root mean square of those distances.
procrustes_fit <- function(x, target, scale = TRUE) {
  n <- nrow(x)
  x_mean <- colMeans(x)
  t_mean <- colMeans(target)
  # the centred configurations each in its own unit (a power of two, exact),
  # where no product or sum of squares overflows or underflows
  xc <- x - rep(x_mean, each = n)
  tc <- target - rep(t_mean, each = n)
  ux <- own_unit(xc)
  ut <- own_unit(tc)
  xc <- xc / ux
  tc <- tc / ut
  s <- La.svd(crossprod(xc, tc))
  rotation <- s$u %*% s$vt
  # xc %*% rotation in the units of target: b * ut for the fitted scale, ux
  # for the rigid alignment
  b <- if (scale) sum(s$d) / sum(xc * xc) else 1
  moved <- (if (scale) b * (xc %*% rotation) * ut else (xc %*% rotation) * ux) +
    rep(t_mean, each = n)
  b <- if (scale) b * ut / ux else 1
  gap <- moved - target
  ug <- own_unit(gap)
  gap <- gap / ug
  residuals <- sqrt(rowSums(gap * gap))
  list(x = moved, rotation = rotation, scale = b,
       translation = t_mean - b * as.vector(x_mean %*% rotation),
       rmse = sqrt(sum(residuals * residuals) / n) * ug, residuals = residuals * ug)
}

# A configuration given to mds_procrustes(): a fit's configuration, the
# `points` of another tool's result, or a numeric matrix; finite, with at
# least two distinct rows.
procrustes_configuration <- function(x, what) {
  if (inherits(x, "mdscale")) {
    x <- x$conf
  } else if (is.list(x) && !is.data.frame(x) && is.matrix(x$points) && is.numeric(x$points)) {
    # vegan::metaMDS() and monoMDS(), MASS::isoMDS() and sammon(), cmdscale(eig = TRUE)
    x <- x$points
    attributes(x) <- attributes(x)[c("dim", "dimnames")]
  }
  x <- plain_numbers(x)
  if (is.data.frame(x)) x <- as.matrix(x)
  if (!is.numeric(x)) {
    stop(sprintf(paste0("'%s' must be a numeric matrix with one row per object, a fit of ",
                        "mdscale() or a result with such a matrix as its 'points'"), what),
         call. = FALSE)
  }
  labels <- rownames(x)
  if (anyDuplicated(labels)) {
    stop(sprintf("'%s' has the row name '%s' more than once", what,
                 labels[anyDuplicated(labels)]), call. = FALSE)
  }
  x <- check_configuration(x, list(n = NROW(x), labels = labels), what)
  if (nrow(x) < 2L) stop(sprintf("'%s' has fewer than two rows", what), call. = FALSE)
  if (one_position(x)) {
    stop(sprintf("all rows of '%s' are equal: no rotation can be fitted", what), call. = FALSE)
  }
  x
}

# The rows of target in the order of the objects of x: by name when both
# have row names, otherwise by position.
match_objects <- function(x, target) {
  if (nrow(x) != nrow(target)) {
    stop(sprintf("'x' has %d rows and 'target' %d: both must hold the same objects",
                 nrow(x), nrow(target)), call. = FALSE)
  }
  if (ncol(x) != ncol(target)) {
    stop(sprintf(paste0("'x' has %d columns and 'target' %d; to compare configurations of ",
                        "different dimensions, add zero columns to the narrower one"),
                 ncol(x), ncol(target)), call. = FALSE)
  }
  if (is.null(rownames(x)) || is.null(rownames(target))) return(target)
  pos <- match(rownames(x), rownames(target))
  if (anyNA(pos)) {
    stop(sprintf("the row names of 'x' and 'target' differ: '%s' of 'x' is not in 'target'",
                 rownames(x)[which(is.na(pos))[1L]]), call. = FALSE)
  }
  target[pos, , drop = FALSE]
}

#' @rdname mds_procrustes
#' @param object,... For `residuals()`: a result of `mds_procrustes()`; `...`
#'   is not used (here and in `print()`).
#' @export
print.mds_procrustes <- function(x, ...) {
  n <- nrow(x$x)
  cat(sprintf("Procrustes alignment: %d objects, %d dimension%s\n", n, ncol(x$x),
              if (ncol(x$x) == 1L) "" else "s"))
  cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat(sprintf("RMSE %.6g (root mean squared distance to the target)\n", x$rmse))
  cat(sprintf("Scale %.6g; rotation %s a reflection\n", x$scale,
              if (det(x$rotation) < 0) "with" else "without"))
  shown <- utils::head(sort(x$residuals, decreasing = TRUE), 10L)
  cat(sprintf("\nLargest residuals%s:\n",
              if (n > length(shown)) sprintf(" (%d of %d objects)", length(shown), n) else ""))
  print(signif(shown, 4))
  invisible(x)
}

#' @rdname mds_procrustes
#' @export
residuals.mds_procrustes <- function(object, ...) object$residuals

#' Plot of a Procrustes alignment
#'
#' Draws the target configuration of a [mds_procrustes()] result as points,
#' with an arrow from each target point to the same object in the transformed
#' `x`: long arrows mark the objects the two configurations place
#' differently. A one-dimensional alignment is drawn against the rank of the
#' objects on the target axis.
#'
#' @param x A result of [mds_procrustes()].
#' @param dims The two dimensions to show.
#' @param choices vegan's name for `dims`: give one or the other.
#' @param labels `TRUE` to write the object labels (or numbers) next to the
#'   target points, `FALSE` to leave them out; by default labels are written
#'   for up to 200 objects.
#' @param arrow_col The colour of the arrows.
#' @param xlim,ylim,xlab,ylab,main As in [graphics::plot.default()]; by
#'   default the axes cover both configurations and are named by the target's
#'   column names, and the title gives the RMSE.
#' @param ... Further graphical arguments passed to [graphics::plot()] for the
#'   target points (for example `pch`, `col`, `cex`).
#' @return `x`, invisibly.
#' @seealso [mds_procrustes()]
#' @examples
#' al <- mds_procrustes(mdscale(eurodist), cmdscale(eurodist))
#' plot(al)
#' plot(al, labels = FALSE, pch = 19, arrow_col = "red")
#' @export
plot.mds_procrustes <- function(x, dims = c(1L, 2L), labels = NULL, arrow_col = "grey40",
                                xlim = NULL, ylim = NULL, xlab = NULL, ylab = NULL,
                                main = NULL, choices = NULL, ...) {
  asked <- dims_arg(dims, choices, !missing(dims))
  dims <- asked$dims
  n <- nrow(x$x)
  p <- ncol(x$x)
  if (is.null(labels)) labels <- n <= 200L
  if (p == 1L) {
    y <- rank(x$target[, 1L], ties.method = "first")
    from <- cbind(x$target[, 1L], y)
    to <- cbind(x$x[, 1L], y)
    dims <- 1L
  } else {
    if (length(dims) != 2L || any(!dims %in% seq_len(p))) {
      stop(sprintf("'%s' must be two of the dimensions 1 to %d", asked$what, p), call. = FALSE)
    }
    from <- x$target[, dims, drop = FALSE]
    to <- x$x[, dims, drop = FALSE]
  }
  axis_names <- colnames(x$x)
  if (is.null(axis_names)) axis_names <- paste0("D", seq_len(p))
  if (is.null(xlab)) xlab <- axis_names[dims[1L]]
  if (is.null(ylab)) ylab <- if (p == 1L) "rank" else axis_names[dims[2L]]
  if (is.null(xlim)) xlim <- range(from[, 1L], to[, 1L])
  if (is.null(ylim)) ylim <- range(from[, 2L], to[, 2L])
  if (is.null(main)) main <- sprintf("Procrustes RMSE = %.4g", x$rmse)
  graphics::plot(from[, 1L], from[, 2L], xlim = xlim, ylim = ylim, asp = if (p == 1L) NA else 1,
                 xlab = xlab, ylab = ylab, main = main, ...)
  displacement_arrows(from, to, arrow_col)
  if (labels) graphics::text(from[, 1L], from[, 2L], names(x$residuals), pos = 3, cex = 0.7)
  invisible(x)
}

# Arrows from each row of `from` to the row of `to`, leaving out those too
# short to draw (graphics::arrows() warns for each of them).
displacement_arrows <- function(from, to, col) {
  inches <- function(v, axis) {
    if (axis == 1L) graphics::grconvertX(v, "user", "inches")
    else graphics::grconvertY(v, "user", "inches")
  }
  dx <- inches(to[, 1L], 1L) - inches(from[, 1L], 1L)
  dy <- inches(to[, 2L], 2L) - inches(from[, 2L], 2L)
  keep <- sqrt(dx * dx + dy * dy) > 2e-3
  if (any(keep)) {
    graphics::arrows(from[keep, 1L], from[keep, 2L], to[keep, 1L], to[keep, 2L],
                     length = 0.06, col = col)
  }
}
