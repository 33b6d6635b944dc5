# Starting configurations: classical scaling of the dissimilarities, computed
# from the leading eigenpairs only, and random starts drawn with R's RNG.

# Classical scaling of a pair list: the leading `ndim` eigenpairs of
# B = -1/2 J D2 J, J the centring matrix, D2 the squared dissimilarities with
# missing pairs filled (see fill_values()). Gives the configuration of
# stats::cmdscale(d, ndim) up to sign when every pair is present. The
# dissimilarities are in the core's unit (see unit.R), at most 1e50, so that
# their squares and the products neither overflow nor underflow.
#
# method "auto" solves small problems with a full eigen decomposition and
# larger ones iteratively; "iterative" and "eigen" force one of them.
classical_start <- function(p, ndim, method = c("auto", "iterative", "eigen")) {
  classical_scaling(p, ndim, method)$conf
}

# The classical configuration (conf) with the figures the fit indices read:
# the `ndim` leading eigenvalues of B (values) and its trace, the sum of all
# its eigenvalues (trace).
classical_scaling <- function(p, ndim, method = c("auto", "iterative", "eigen")) {
  method <- match.arg(method)
  n <- p$n
  fill <- fill_values(p)
  dense <- use_dense(p)
  if (method == "eigen" || (method == "auto" && n <= 200)) {
    b <- double_centre(squared_matrix(p, fill))
    e <- eigen(b, symmetric = TRUE)
    ev <- list(values = e$values[seq_len(ndim)], vectors = e$vectors[, seq_len(ndim), drop = FALSE])
    trace <- sum(diag(b))
  } else {
    if (dense && identical(getOption("matprod", "default"), "default")) {
      # Under R's default setting of "matprod" every product first scans both
      # operands for NaN and Inf and calls the BLAS only if it finds none; at
      # n = 2,000 that scan takes about 7 of the 24 ms of a product with two
      # columns. The dissimilarities are at most 1e50 (in the core's unit), so
      # no product of the iteration can overflow and no operand can hold NaN
      # or Inf: the products go straight to the BLAS, the same call with the
      # same bits, without the scans. A setting the user chose is left alone.
      old <- options(matprod = "blas")
      on.exit(options(old), add = TRUE)
    }
    mult <- if (dense) {
      dense_product(squared_matrix(p, fill))
    } else {
      sparse_product(pair_numbers(p), fill)
    }
    # with filled-in pairs the start is approximate anyway: a looser tolerance
    ev <- leading_eigen(function(x) -0.5 * centre_columns(mult(centre_columns(x))), n, ndim,
                        tol = if (is.null(fill)) 1e-11 else 1e-6)
    # trace(-1/2 J M J) = 1'M1 / 2n for the squared matrix M (zero diagonal)
    trace <- sum(mult(matrix(1, n, 1L))) / (2 * n)
  }
  list(conf = eigen_configuration(ev), values = ev$values, trace = trace)
}

# Coordinates from eigenpairs: vector times the root of its eigenvalue. A
# dimension whose eigenvalue is not positive keeps its eigenvector, scaled
# down, so that the start is not flat in that dimension (a flat dimension
# would get a zero gradient and never unfold).
eigen_configuration <- function(ev) {
  lambda <- ev$values
  top <- max(lambda[1L], 0)
  root <- ifelse(lambda > 0, sqrt(pmax(lambda, 0)), 1e-2 * sqrt(top))
  if (top <= 0) root[] <- 1
  ev$vectors * rep(root, each = nrow(ev$vectors))
}

# Fill of a missing pair (i, j): the mean of the mean observed dissimilarity of
# object i and that of object j. Returns those per-object means (r), or NULL
# when every pair is present.
fill_values <- function(p) {
  if (isTRUE(p$triangle)) return(NULL)
  if (length(p$dissim) >= p$n * (p$n - 1) / 2 && !anyDuplicated(pair_key(p))) return(NULL)
  idx <- c(p$i, p$j)
  total <- rowsum(c(p$dissim, p$dissim), idx, reorder = TRUE)[, 1L]
  count <- tabulate(idx, nbins = p$n)
  total / count
}

# A dense n x n matrix is used while it is not much larger than the pair list
# itself and fits comfortably in memory, and always for a full triangle: its
# 16 bytes per pair are less than the sparse product's vectors of the pairs.
use_dense <- function(p) {
  n <- p$n
  isTRUE(p$triangle) || n <= 10000 && length(p$dissim) >= n * (n - 1) / 8
}

# Squared dissimilarities as a full symmetric matrix (zero diagonal), missing
# pairs filled with ((r_i + r_j) / 2)^2. A pair listed more than once keeps its
# last value.
squared_matrix <- function(p, fill) {
  n <- p$n
  if (isTRUE(p$triangle) && n <= 200L) {
    # small: the lower triangle in one assignment, reflected by a sum with
    # its transpose (x + 0 is x)
    m <- matrix(0, n, n)
    m[lower.tri(m)] <- p$dissim * p$dissim
    return(m + t(m))
  }
  if (isTRUE(p$triangle)) {
    # the full triangle in dist order: column k of the lower triangle is a
    # contiguous run, and so is row k of the upper one. Filled one run at a
    # time, so that no vector of all the pairs is made besides the matrix.
    # A run is taken by a range a:b, a compact sequence, not by end +
    # seq_len(), which makes an index vector of doubles (twice the time).
    m <- matrix(0, n, n)
    end <- 0
    for (k in seq_len(n - 1L)) {
      rows <- (k + 1L):n
      v <- p$dissim[(end + 1):(end + n - k)]
      v <- v * v
      m[rows, k] <- v
      m[k, rows] <- v
      end <- end + n - k
    }
    return(m)
  }
  v <- p$dissim * p$dissim
  m <- if (is.null(fill)) matrix(0, n, n) else {
    f <- outer(fill, fill, "+") / 2
    f * f
  }
  m[(p$j - 1) * n + p$i] <- v
  m[(p$i - 1) * n + p$j] <- v
  diag(m) <- 0
  m
}

double_centre <- function(d2) {
  r <- rowMeans(d2)
  -0.5 * (d2 - outer(r, r, "+") + mean(r))
}

centre_columns <- function(x) x - rep(colMeans(x), each = nrow(x))

dense_product <- function(d2) function(x) d2 %*% x

# Product with the filled squared-dissimilarity matrix without forming it:
# the fill ((r_i + r_j)/2)^2 over all pairs is a rank-three matrix (less its
# diagonal), and the observed pairs add a sparse correction
# delta^2 - fill^2, summed per object with rowsum().
sparse_product <- function(p, fill) {
  n <- p$n
  i <- c(p$i, p$j)
  j <- c(p$j, p$i)
  if (is.null(fill)) fill <- numeric(n)
  f <- (fill[p$i] + fill[p$j]) / 2
  v <- p$dissim * p$dissim - f * f
  v <- c(v, v)
  r2 <- fill * fill
  function(x) {
    low_rank <- (outer(r2, colSums(x)) + 2 * outer(fill, colSums(fill * x)) +
                   rep(colSums(r2 * x), each = n)) / 4 - r2 * x
    low_rank + rowsum(v * x[j, , drop = FALSE], i, reorder = TRUE)
  }
}

# Leading k eigenpairs (largest eigenvalues) of a symmetric operator given by
# its product `mult` with an n-column block: block Krylov (block Lanczos)
# iteration with full reorthogonalisation and Rayleigh-Ritz on the Krylov
# basis after every block step, so that it stops as soon as the wanted
# residuals are small; restarted from the current Ritz vectors when the basis
# reaches its size limit. The block is k columns wide: wide enough for a
# wanted eigenvalue of multiplicity up to k, and on the benchmark problems
# it needs fewer products in all than a block of k + 1 (30 columns against
# 39 for k = 2 at n = 2,000).
#
# The start block is deterministic, so the result does not depend on (and
# does not touch) R's random number stream.
leading_eigen <- function(mult, n, k, tol = 1e-11, max_restarts = 50L) {
  b <- min(n, k)
  max_dim <- min(n, max(10L * b, 40L))
  x <- deterministic_block(n, b)
  for (restart in seq_len(max_restarts)) {
    basis <- x
    image <- mult(x)
    h <- crossprod(basis, image)
    w <- image
    repeat {
      ritz <- rayleigh_ritz(basis, image, h, b)
      done <- all(ritz$residuals[seq_len(k)] <= tol * max(abs(ritz$values)))
      if (done || ncol(basis) >= max_dim) break
      w <- orthogonal_complement(w, basis, tol / b)
      if (!ncol(w)) {
        # every column of the last block's image lies in the span to within
        # tol / b of its length: the basis spans an invariant subspace to that
        # accuracy, and the Ritz residuals are below tol times the operator's norm
        done <- TRUE
        break
      }
      w_image <- mult(w)
      # the projection grows by the new block's rows and columns only
      h <- rbind(cbind(h, crossprod(basis, w_image)),
                 cbind(crossprod(w, image), crossprod(w, w_image)))
      basis <- cbind(basis, w)
      image <- cbind(image, w_image)
      w <- w_image
    }
    x <- ritz$vectors
    if (done || ncol(basis) >= n) break
  }
  list(values = ritz$values[seq_len(k)], vectors = x[, seq_len(k), drop = FALSE])
}

# The b leading Ritz pairs of the operator on the span of the orthonormal
# `basis`, given the operator's image of the basis and the projection
# h = t(basis) %*% image, with their residual norms.
rayleigh_ritz <- function(basis, image, h, b) {
  e <- eigen((h + t(h)) / 2, symmetric = TRUE)
  keep <- seq_len(min(b, ncol(basis)))
  u <- e$vectors[, keep, drop = FALSE]
  x <- basis %*% u
  theta <- e$values[keep]
  r <- image %*% u - x * rep(theta, each = nrow(x))
  list(values = theta, vectors = x, residuals = sqrt(colSums(r * r)))
}

# Columns of w made orthonormal and orthogonal to the orthonormal columns of
# `basis` (two passes of block Gram-Schmidt); columns that lie in the span
# already, to within `drop` of their length, are dropped.
orthogonal_complement <- function(w, basis, drop) {
  w <- w / rep(pmax(sqrt(colSums(w * w)), .Machine$double.xmin), each = nrow(w))
  for (pass in 1:2) w <- w - basis %*% crossprod(basis, w)
  norms <- sqrt(colSums(w * w))
  w <- w[, norms > drop, drop = FALSE]
  if (!ncol(w)) return(w)
  q <- qr(w, tol = drop)
  w <- qr.Q(q)[, seq_len(q$rank), drop = FALSE]
  w - basis %*% crossprod(basis, w)
}

deterministic_block <- function(n, b) {
  t <- outer(seq_len(n), seq_len(b))
  x <- cos(t * 0.7548776662466927) + sin(t * 0.5698402909980532 + seq_len(b))
  qr.Q(qr(x))
}

# The spread of configuration x along each of its principal axes, largest
# first: the singular values of its centred coordinates, computed in their
# own unit, so that a configuration at any scale gives the same ratios.
axis_spreads <- function(x) {
  xc <- centre_columns(x)
  La.svd(xc / own_unit(xc), 0L, 0L)$d
}

# A principal axis has no spread when its spread is at most this fraction of
# the largest: its share of the squared distances is then below 1e-8, which
# no plot shows and no criterion at the default tolerance tells apart.
flat_spread <- 1e-4

# A given start with principal axes without spread gets spread along them:
# where a start has none in a direction, the gradient of every criterion has
# none there either (by symmetry), so no minimisation leaves its flat. Each
# such axis gets a fixed pattern, centred and orthogonal to the axes with
# spread, of one hundredth of the spread of the largest axis, as the
# classical start gives a dimension whose eigenvalue is not positive. A
# start at one position is returned as it is (it is an error, see
# check_start()).
spread_start <- function(x) {
  xc <- centre_columns(x)
  unit <- own_unit(xc)
  s <- La.svd(xc / unit)
  flat <- which(s$d <= flat_spread * s$d[1L])
  if (!length(flat) || !(s$d[1L] > 0)) return(x)
  n <- nrow(x)
  spread <- cbind(rep(1 / sqrt(n), n), s$u[, -flat, drop = FALSE])
  z <- deterministic_block(n, length(flat))
  z <- qr.Q(qr(z - spread %*% crossprod(spread, z)))
  x + (1e-2 * s$d[1L] * unit) * (z %*% s$vt[flat, , drop = FALSE])
}

# spread_start() of each start of the list xs (matrices of the same shape).
# In two dimensions the ratio of the spreads follows from the 2 x 2 matrix
# of centred sums of squares and products of each start, for all at once:
# a start whose smaller spread is clearly above the limit (twice it; the
# form's rounding is far smaller) is left as it is, and only the others go
# through spread_start(), which gives such a start back as it is too.
spread_starts <- function(xs) {
  if (length(xs) < 2L || ncol(xs[[1L]]) != 2L) return(lapply(xs, spread_start))
  x <- matrix(unlist(xs, use.names = FALSE), nrow(xs[[1L]]))
  x <- x - rep(colMeans(x), each = nrow(x))
  a <- colSums(x[, c(TRUE, FALSE), drop = FALSE]^2)
  c <- colSums(x[, c(FALSE, TRUE), drop = FALSE]^2)
  b <- colSums(x[, c(TRUE, FALSE), drop = FALSE] * x[, c(FALSE, TRUE), drop = FALSE])
  # the squared spreads, the eigenvalues of [a b; b c]: big and det / big
  big <- (a + c) / 2 + sqrt(((a - c) / 2)^2 + b * b)
  small <- (a * c - b * b) / big
  # (sums outside [1e-100, 1e100] could overflow or lose digits: those
  # starts take the decomposition)
  clear <- is.finite(small) & big >= 1e-100 & big <= 1e100 &
    small > (2 * flat_spread)^2 * big
  xs[!clear] <- lapply(xs[!clear], spread_start)
  xs
}

# Random start: independent standard normal coordinates, scaled by the
# least-squares factor that best matches their distances to the
# dissimilarities.
random_start <- function(p, ndim, terms = random_terms(p)) {
  random_scaled(matrix(stats::rnorm(p$n * ndim), p$n, ndim), p, terms)
}

# Configuration x scaled as random_start() scales it.
random_scaled <- function(x, p, terms = random_terms(p)) {
  d <- pair_distances(x, p)
  x * (sum(terms$weighted * d) / sum(if (terms$unit) d * d else p$weight * d * d))
}

# random_scaled() of each configuration of the list xs (all of one shape),
# for all at once where the pairs times the starts are few: the distances of
# every start side by side, each summed over the dimensions in ascending
# order from the first as stats::dist() sums them, and the factors' sums by
# column (colSums() adds as sum() does), so the same bits.
random_scaled_all <- function(xs, p, terms = random_terms(p)) {
  m <- length(p$dissim)
  if (length(xs) < 2L || as.numeric(m) * length(xs) > 2^20) {
    return(lapply(xs, random_scaled, p = p, terms = terms))
  }
  ndim <- ncol(xs[[1L]])
  k <- length(xs)
  x <- matrix(unlist(xs, use.names = FALSE), nrow(xs[[1L]]))
  ij <- pair_numbers(p)
  diff <- x[ij$i, , drop = FALSE] - x[ij$j, , drop = FALSE]
  # column t of start r is column (r - 1) * ndim + t
  s <- diff[, seq(1L, by = ndim, length.out = k), drop = FALSE]^2
  for (t in seq_len(ndim - 1L)) s <- s + diff[, seq(1L + t, by = ndim, length.out = k), drop = FALSE]^2
  d <- sqrt(s)
  factor <- colSums(terms$weighted * d) / colSums(if (terms$unit) d * d else p$weight * d * d)
  lapply(seq_len(k), function(r) xs[[r]] * factor[r])
}

# What the scale factor of every random start of the pairs p uses: the
# weighted dissimilarities, and whether every weight is 1 (the products with
# 1 are exact, so they are left out with the same bits).
random_terms <- function(p) {
  unit <- is.null(p$weight) || all(p$weight == 1)
  list(weighted = if (unit) p$dissim else p$weight * p$dissim, unit = unit)
}
