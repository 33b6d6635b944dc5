# Similarities to dissimilarities: mds_dissimilarity(), the similarity
# argument of mdscale(), and the warning for input that is shown to hold
# similarities.

#' Dissimilarities from similarities
#'
#' Converts similarities (ratings of likeness, correlations, co-occurrence or
#' confusion counts) into dissimilarities for [mdscale()], by one of the
#' conversions used with judgement data. `mdscale(s, similarity = TRUE)`
#' applies `"reverse"`; `mdscale(s, similarity = "exponential")` another
#' one.
#'
#' With similarities \eqn{s_{ij}}{s[i,j]} of the pairs \eqn{i \ne j}{i != j}
#' (the diagonal is used only where the formula names it), their largest
#' \eqn{s_{max}}{s_max} and smallest \eqn{s_{min}}{s_min}:
#'
#' * `"reverse"`: \eqn{s_{max} + s_{min} - s_{ij}}{s_max + s_min - s[i,j]}; for ratings on any scale; the range is kept (smacof's `sim2diss(method = "reverse")`).
#' * `"reciprocal"`: \eqn{1 / s_{ij}}{1 / s[i,j]}; for positive similarities.
#' * `"correlation"`: \eqn{\sqrt{1 - r_{ij}}}{sqrt(1 - r[i,j])}; for correlations; \eqn{\sqrt 2}{sqrt(2)} times it is the distance of standardised variables.
#' * `"exponential"`: \eqn{-\log(s_{ij} / s_{max})}{-log(s[i,j] / s_max)}; for similarities that decay exponentially with distance (Shepard, 1987).
#' * `"gaussian"`: \eqn{\sqrt{-\log(s_{ij} / s_{max})}}{sqrt(-log(s[i,j] / s_max))}; for similarities that decay as \eqn{\exp(-d^2)}{exp(-d^2)}.
#' * `"membership"`: \eqn{1 - s_{ij}}{1 - s[i,j]}; for proportions of agreement or of shared membership, in \[0, 1\].
#' * `"ranks"`: the rank of \eqn{-s_{ij}}{-s[i,j]} among all pairs (ties averaged); for when only the order of the similarities is trusted.
#' * `"cooccurrence"`: \eqn{1 / (1 + s^*_{ij})}{1 / (1 + s*[i,j])}, \eqn{s^*_{ij} = s_{ij} \, T / (R_i C_j)}{s*[i,j] = s[i,j] T / (R[i] C[j])}; for co-occurrence counts (a square matrix): \eqn{R_i}{R[i]}, \eqn{C_j}{C[j]} its row and column sums and \eqn{T} its total, so that objects frequent overall are not close by frequency alone.
#' * `"confusion"`: \eqn{-\log s_{ij}}{-log s[i,j]}, \eqn{s_{ij} = (p_{ij} + p_{ji}) / (p_{ii} + p_{jj})}{s[i,j] = (p[i,j] + p[j,i]) / (p[i,i] + p[j,j])}; for a confusion matrix (square, rows the stimuli shown, columns the responses; counts or rates): Shepard's (1957) symmetrised similarity, under his exponential law of generalisation.
#'
#' `"reciprocal"`, `"exponential"`, `"gaussian"` and `"confusion"` need
#' positive similarities: a pair whose similarity is zero (never confused,
#' say) has no finite dissimilarity and is left out of the fit (`NA`). A
#' missing similarity is a missing dissimilarity.
#'
#' @param s Similarities: a square numeric matrix, or a `dist` object
#'   holding similarities (not for `"cooccurrence"` and `"confusion"`, which
#'   read the diagonal). The matrix must be symmetric, except for
#'   `"confusion"`, which symmetrises it, and `"cooccurrence"`.
#' @param method One of the conversions above (a unique abbreviation is
#'   enough).
#' @return A `dist` object of dissimilarities, labelled as `s`, with the
#'   attribute `method` naming the conversion.
#' @references Shepard, R. N. (1957). Stimulus and response generalization:
#'   A stochastic model relating generalization to distance in
#'   psychological space. *Psychometrika*, 22, 325-345.
#'
#'   Shepard, R. N. (1987). Toward a universal law of generalization for
#'   psychological science. *Science*, 237, 1317-1323.
#'
#'   Borg, I. and Groenen, P. J. F. (2005). *Modern Multidimensional
#'   Scaling*, 2nd ed., section 6.3. Springer.
#' @seealso [mdscale()], whose `similarity` argument applies a conversion.
#' @examples
#' # correlations of the Swiss indicators, as distances between variables
#' r <- cor(swiss)
#' d <- mds_dissimilarity(r, "correlation")
#' fit <- mdscale(d, criterion = "interval")
#' fit
#'
#' # the same conversion through mdscale(), recorded in the fit
#' fit2 <- mdscale(r, similarity = "correlation", criterion = "interval")
#' fit2$similarity
#'
#' # a confusion matrix: rows the letters shown, columns the answers
#' conf <- matrix(c(50, 10, 2,
#'                  6, 45, 9,
#'                  1, 12, 40), 3, byrow = TRUE,
#'                dimnames = list(c("E", "F", "P"), NULL))
#' mds_dissimilarity(conf, "confusion")
#' @export
mds_dissimilarity <- function(s, method = "reverse") {
  method <- choice(method, similarity_methods, "method")
  whole <- similarity_matrix(s, method)
  n <- nrow(whole)
  labels <- rownames(whole)
  if (is.null(labels)) labels <- colnames(whole)
  low <- lower.tri(whole)
  v <- whole[low]
  pos <- function(x) {
    if (any(x < 0, na.rm = TRUE)) {
      stop(sprintf("method = \"%s\" needs similarities >= 0; 's' has %s", method,
                   format(min(x, na.rm = TRUE))), call. = FALSE)
    }
    x[!is.na(x) & x == 0] <- NA
    x
  }
  top <- function(x) suppressWarnings(max(x, na.rm = TRUE))
  d <- switch(method,
    reverse = top(v) + suppressWarnings(min(v, na.rm = TRUE)) - v,
    reciprocal = 1 / pos(v),
    correlation = {
      if (any(abs(v) > 1 + 1e-12, na.rm = TRUE)) {
        stop("method = \"correlation\" needs correlations in [-1, 1]; 's' has ",
             format(v[which(abs(v) > 1 + 1e-12)[1L]]), call. = FALSE)
      }
      sqrt(pmax(1 - v, 0))
    },
    exponential = -log(pos(v) / top(v)),
    gaussian = sqrt(-log(pos(v) / top(v))),
    membership = 1 - v,
    ranks = {
      r <- rep(NA_real_, length(v))
      ok <- !is.na(v)
      r[ok] <- rank(-v[ok])
      r
    },
    cooccurrence = {
      if (any(whole < 0, na.rm = TRUE)) {
        stop("method = \"cooccurrence\" needs counts >= 0", call. = FALSE)
      }
      rs <- rowSums(whole, na.rm = TRUE)
      cs <- colSums(whole, na.rm = TRUE)
      star <- whole * sum(whole, na.rm = TRUE) / outer(rs, cs)
      star <- (star + t(star)) / 2
      1 / (1 + star[low])
    },
    confusion = {
      p <- whole
      if (any(p < 0, na.rm = TRUE)) stop("method = \"confusion\" needs counts or rates >= 0",
                                         call. = FALSE)
      dg <- diag(p)
      if (!all(is.finite(dg) & dg > 0)) {
        stop("method = \"confusion\" needs a positive diagonal (correct answers) in 's'",
             call. = FALSE)
      }
      sym <- (p + t(p)) / outer(dg, dg, "+")
      -log(pos(sym[low]))
    })
  d[!is.finite(d)] <- NA
  structure(d, Size = n, Labels = labels, Diag = FALSE, Upper = FALSE,
            method = paste0("dissimilarities from similarities (", method, ")"),
            class = "dist")
}

similarity_methods <- c("reverse", "reciprocal", "correlation", "exponential", "gaussian",
                        "membership", "ranks", "cooccurrence", "confusion")

# The formulas in words, for print().
similarity_formulas <- c(reverse = "max + min - s", reciprocal = "1 / s",
                         correlation = "sqrt(1 - r)", exponential = "-log(s / max)",
                         gaussian = "sqrt(-log(s / max))", membership = "1 - s",
                         ranks = "rank of -s",
                         cooccurrence = "1 / (1 + s T / (R_i C_j))",
                         confusion = "-log((p_ij + p_ji) / (p_ii + p_jj))")

# The similarities s as a full square matrix, checked for the method.
similarity_matrix <- function(s, method) {
  needs_diagonal <- method %in% c("cooccurrence", "confusion")
  if (inherits(s, "dist")) {
    if (needs_diagonal) {
      stop(sprintf(paste0("method = \"%s\" reads the diagonal of 's': give the square ",
                          "matrix, not a dist object"), method), call. = FALSE)
    }
    m <- as.matrix(s)
    if (is.null(attr(s, "Labels"))) dimnames(m) <- NULL
    return(m)
  }
  if (is.data.frame(s)) s <- as.matrix(s)
  if (!is.matrix(s) || !is.numeric(s) || nrow(s) != ncol(s) || nrow(s) < 2L) {
    stop("'s' must be a square numeric matrix of similarities or a dist object holding them",
         call. = FALSE)
  }
  storage.mode(s) <- "double"
  if (!needs_diagonal) {
    low <- s[lower.tri(s)]
    up <- t(s)[lower.tri(s)]
    scale <- suppressWarnings(max(abs(low[is.finite(low)]), 0))
    differ <- xor(is.na(low), is.na(up)) |
      (!is.na(low) & !is.na(up) & abs(low - up) > 1e-8 * scale)
    if (any(differ)) {
      stop(sprintf(paste0("'s' is not symmetric; symmetrise it first (e.g. (s + t(s)) / 2), ",
                          "or use method = \"confusion\" for a confusion matrix")),
           call. = FALSE)
    }
  }
  s
}

# The conversion that mdscale(similarity = ) asks for: NULL for FALSE, else
# the method name.
similarity_choice <- function(similarity) {
  if (isFALSE(similarity)) return(NULL)
  if (isTRUE(similarity)) return("reverse")
  choice(similarity, similarity_methods, "similarity", or = ", TRUE or FALSE")
}

# The fit's record of the conversion, and its line in print().
similarity_record <- function(method) {
  list(method = method, formula = similarity_formulas[[method]])
}

similarity_line <- function(rec) {
  sprintf("Dissimilarities from similarities s by %s: %s", rec$method, rec$formula)
}

# Input that is shown to hold similarities, though mdscale() was not told:
# a proxy "simil" object. (A square matrix with a non-zero diagonal, and
# negative values in [-1, 1], are reported where the input is read.)
warn_if_similarities <- function(d) {
  if (inherits(d, "simil")) {
    warning(paste0("'d' is a \"simil\" object (of package proxy): similarities, which would ",
                   "be fitted as dissimilarities; give similarity = TRUE, or a method of ",
                   "mds_dissimilarity(), to convert them"), call. = FALSE)
  }
}
