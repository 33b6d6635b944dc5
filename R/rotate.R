# Rotating a configuration so that its first axes follow environmental
# variables, distances unchanged.

#' Rotate a fit so that its first axis follows a variable
#'
#' Rotates the configuration of a fit of [mdscale()] so that its first axis
#' points along the direction in which an environmental variable increases
#' fastest, as `vegan::MDSrotate()` does for vegan's scalings. The rotation
#' keeps every distance, and so the fit's value; the species scores turn with
#' the sites.
#'
#' The direction of a variable \eqn{z} is that of the coefficients \eqn{b}
#' of its linear regression on the coordinates, \eqn{z \approx a + X b}{z ~ a + X b}
#' (the arrow of `vegan::envfit()`). With one variable, the first axis
#' becomes \eqn{X b / |b|}{X b / |b|}; with k variables (fewer than the
#' dimensions), axis j follows variable j within the dimensions that the
#' axes before it leave free. The axes after the last variable's are turned
#' to their principal axes (with more than one of them). In two dimensions
#' the second axis is the first turned a quarter turn counter-clockwise.
#'
#' @param fit A fit returned by [mdscale()], of at least two dimensions.
#' @param variable A numeric vector with one value per object, or a numeric
#'   matrix or data frame of fewer columns than the fit's dimensions (one
#'   variable per column); rows in the order of the fit's objects. The
#'   values themselves, as `vegan::MDSrotate()` takes them (`env$Al`, not
#'   `"Al"`): a name is an error that says so.
#' @param na.rm `TRUE` to leave out of the regression the objects with a
#'   missing value; otherwise a missing value is an error.
#' @return The fit, rotated about the origin (the centroid of a fit on
#'   principal axes), with `rotation`: a list with `matrix`, the orthogonal
#'   `ndim` x `ndim` matrix `R` with `rotated conf = conf %*% R`, and
#'   `variables`, the names of the variables.
#' @seealso [mdscale()], `vegan::envfit()`
#' @examples
#' fit <- mdscale(dist(scale(swiss[, -1])))
#' rot <- mds_rotate(fit, swiss$Fertility)
#' # the first axis now carries Fertility's gradient, the second none of it
#' coef(lm(swiss$Fertility ~ rot$conf))
#' @export
mds_rotate <- function(fit, variable, na.rm = FALSE) {
  if (!inherits(fit, "mdscale")) stop("'fit' must be a fit of mdscale()", call. = FALSE)
  if (fit$ndim < 2L) stop("a fit of one dimension cannot be rotated", call. = FALSE)
  na.rm <- flag(na.rm, "na.rm")
  z <- rotation_variables(variable, fit, na.rm, deparse(substitute(variable)))
  x <- fit$conf
  y <- x
  p <- ncol(y)
  rot <- diag(p)
  keep <- stats::complete.cases(z)
  for (v in seq_len(ncol(z))) {
    b <- stats::lm.fit(cbind(1, y[keep, , drop = FALSE]), z[keep, v])$coefficients[-1L]
    free <- v:p
    if (stats::var(z[keep, v]) == 0 || !all(is.finite(b[free])) || sum(b[free]^2) == 0) {
      stop(sprintf(paste0("'variable' %s has no direction in the configuration (it is constant, ",
                          "or its regression on the axes is flat)"), colnames(z)[v]), call. = FALSE)
    }
    turn <- diag(p)
    turn[free, free] <- towards_first(b[free] / sqrt(sum(b[free]^2)))
    y <- y %*% turn
    rot <- rot %*% turn
  }
  rest <- seq_len(p)[-seq_len(ncol(z))]
  if (length(rest) > 1L) {
    turn <- diag(p)
    turn[rest, rest] <- principal_rotation(y[, rest, drop = FALSE])
    y <- y %*% turn
    rot <- rot %*% turn
  }
  dimnames(y) <- dimnames(x)
  dimnames(rot) <- list(colnames(x), colnames(x))
  fit$conf <- y
  fit$points <- y
  fit$solutions[[1L]]$conf <- y
  if (!is.null(fit$species)) {
    sp <- fit$species
    fit$species[] <- sp %*% rot
    if (!is.null(attr(sp, "centre"))) {
      attr(fit$species, "centre") <- stats::setNames(drop(attr(sp, "centre") %*% rot), colnames(x))
    }
  }
  fit$rotation <- list(matrix = rot, variables = colnames(z))
  fit
}

# An orthogonal matrix whose first column is the unit vector u: for two
# dimensions the rotation [u, u turned a quarter turn], otherwise u and an
# orthonormal completion (its other columns are turned to principal axes
# later, or span the dimensions that later variables take).
towards_first <- function(u) {
  if (length(u) == 1L) return(matrix(1))
  if (length(u) == 2L) return(matrix(c(u[1L], u[2L], -u[2L], u[1L]), 2L))
  q <- qr.Q(qr(cbind(u, diag(length(u)))))[, seq_along(u)]
  q[, 1L] <- u
  q
}

# The orthogonal matrix that turns the columns of x to their principal axes
# (about their centroid), each signed as principal_axes() signs them.
principal_rotation <- function(x) {
  x <- centre_columns(x)
  v <- t(La.svd(x, nu = 0L)$vt)
  v * rep(axis_signs(x %*% v), each = nrow(v))
}

# The variables as a numeric matrix with one row per object and fewer
# columns than the fit's dimensions.
rotation_variables <- function(variable, fit, na.rm, name) {
  if (is.character(variable) && length(variable) < fit$n) {
    written <- if (length(variable) == 1L) sprintf("env$%s", variable) else {
      sprintf("env[, %s]", paste(deparse(variable, width.cutoff = 100L), collapse = " "))
    }
    stop(sprintf(paste0("'variable' must be the values of the variables, not their names: e.g. ",
                        "mds_rotate(fit, %s) for %s of a data frame env, as ",
                        "vegan::MDSrotate() takes them"), written,
                 if (length(variable) == 1L) sprintf("the column %s", variable) else {
                   "those columns"
                 }),
         call. = FALSE)
  }
  if (is.factor(variable) || is.character(variable)) {
    stop("'variable' must be numeric; for a factor, rotate to one of its contrasts or scores",
         call. = FALSE)
  }
  z <- if (is.data.frame(variable)) as.matrix(variable) else variable
  if (!is.numeric(z)) stop("'variable' must be numeric", call. = FALSE)
  if (is.null(dim(z))) {
    z <- matrix(z, ncol = 1L, dimnames = list(NULL, name))
  }
  if (nrow(z) != fit$n) {
    stop(sprintf("'variable' has %d values per column but the fit has %d objects", nrow(z), fit$n),
         call. = FALSE)
  }
  if (ncol(z) >= fit$ndim) {
    stop(sprintf("'variable' has %d columns; a fit of %d dimensions takes at most %d",
                 ncol(z), fit$ndim, fit$ndim - 1L), call. = FALSE)
  }
  if (is.null(colnames(z))) colnames(z) <- paste0("variable", seq_len(ncol(z)))
  if (anyNA(z) && !na.rm) {
    stop("'variable' has missing values; give na.rm = TRUE to leave those objects out of the regression",
         call. = FALSE)
  }
  if (!all(is.finite(z[!is.na(z)]))) stop("'variable' has infinite values", call. = FALSE)
  if (sum(stats::complete.cases(z)) <= fit$ndim) {
    stop("'variable' has too few complete values for a regression on the axes", call. = FALSE)
  }
  z
}
