# Similarities to dissimilarities: mds_dissimilarity(), the similarity
# argument of mdscale(), and the warning for input that is shown to hold
# similarities.

#' Dissimilarities from similarities
#'
#' Converts similarities (ratings of likeness, correlations, co-occurrence or
#' confusion counts) into dissimilarities for [mdscale()], by one of the
#' conversions used with judgement data. There is no default: the
#' conversion depends on what the similarities are, so name it
#' (`mds_dissimilarity(s)` says which fits a correlation matrix).
#' `mdscale(s, similarity = "exponential")` converts inside the fit;
#' `mdscale(s, similarity = TRUE)` applies `"correlation"` to a correlation
#' matrix (a square matrix with a diagonal of 1, every value within
#' \[-1, 1\] and some negative, or a `dist` object of such values) and
#' `"reverse"` to anything else; the fit's `print()` names the conversion.
#'
#' Converting a `dist` object that a distance function made (the `method`
#' of [stats::dist()] or `vegan::vegdist()`, a `cluster::daisy()` result,
#' or dissimilarities converted before) warns: those are dissimilarities
#' already, which a conversion of similarities turns around (the farthest
#' pair becomes the nearest).
#'
#' With similarities \eqn{s_{ij}}{s[i,j]} of the pairs \eqn{i \ne j}{i != j}
#' (the diagonal is used only where the formula names it), their largest
#' \eqn{s_{max}}{s_max} and smallest \eqn{s_{min}}{s_min}:
#'
#' * `"reverse"`: \eqn{s_{max} + \max(s_{min}, 0) - s_{ij}}{s_max + max(s_min, 0) - s[i,j]}; for ratings on any scale. On a scale from 0 up it is smacof's `sim2diss(method = "reverse")`, \eqn{s_{max} + s_{min} - s_{ij}}{s_max + s_min - s[i,j]}, which keeps the range; a bipolar scale (-3 to 3) would give negative values by that formula, and gives \eqn{s_{max} - s_{ij}}{s_max - s[i,j]}, from 0 for the most similar pair.
#' * `"reciprocal"`: \eqn{1 / s_{ij}}{1 / s[i,j]}; for positive similarities.
#' * `"correlation"`: \eqn{\sqrt{1 - r_{ij}}}{sqrt(1 - r[i,j])}; for correlations; \eqn{\sqrt 2}{sqrt(2)} times it is the distance of standardised variables.
#' * `"exponential"`: \eqn{-\log(s_{ij} / s_{max})}{-log(s[i,j] / s_max)}; for similarities that decay exponentially with distance (Shepard, 1987).
#' * `"gaussian"`: \eqn{\sqrt{-\log(s_{ij} / s_{max})}}{sqrt(-log(s[i,j] / s_max))}; for similarities that decay as \eqn{\exp(-d^2)}{exp(-d^2)}.
#' * `"membership"`: \eqn{1 - s_{ij}}{1 - s[i,j]}; for proportions of agreement or of shared membership, in \[0, 1\] (other values are an error).
#' * `"ranks"`: the rank of \eqn{-s_{ij}}{-s[i,j]} among all pairs (ties averaged); for when only the order of the similarities is trusted.
#' * `"cooccurrence"`: \eqn{1 / (1 + s^*_{ij})}{1 / (1 + s*[i,j])}, \eqn{s^*_{ij} = s_{ij} \, T / (R_i C_j)}{s*[i,j] = s[i,j] T / (R[i] C[j])}; for co-occurrence counts (a square matrix): \eqn{R_i}{R[i]}, \eqn{C_j}{C[j]} its row and column sums and \eqn{T} its total, so that objects frequent overall are not close by frequency alone.
#' * `"confusion"`: \eqn{-\log s_{ij}}{-log s[i,j]}, \eqn{s_{ij} = (p_{ij} + p_{ji}) / (p_{ii} + p_{jj})}{s[i,j] = (p[i,j] + p[j,i]) / (p[i,i] + p[j,j])}; for a confusion matrix (square, rows the stimuli shown, columns the responses; counts or rates): Shepard's (1957) symmetrised similarity, under his exponential law of generalisation. \eqn{s_{ij}}{s[i,j]} is in \[0, 1\] when a pair is confused less often than its objects are recognised, and the dissimilarity then from 0 up; a pair confused more often, \eqn{p_{ij} + p_{ji} > p_{ii} + p_{jj}}{p[i,j] + p[j,i] > p[i,i] + p[j,j]}, would get a negative one, and gets 0 instead (as alike as an object and itself), with a warning that counts them. This is not smacof's `sim2diss(method = "confusion")`, which is \eqn{1 - s_{ij}}{1 - s[i,j]} of proportions, `"membership"` here.
#'
#' `"reciprocal"`, `"exponential"`, `"gaussian"` and `"confusion"` need
#' positive similarities: a pair whose similarity is zero (never confused,
#' say) has no finite dissimilarity and is left out of the fit (`NA`), with
#' a warning that counts such pairs; the count is the attribute `dropped` of
#' the result, and the fit of `mdscale(similarity = )` prints it. A missing
#' similarity is a missing dissimilarity; an infinite one is an error that
#' names its position. `"exponential"` and `"gaussian"` give the most
#' similar pairs a dissimilarity of 0, and `"reverse"`, `"membership"`,
#' `"correlation"` and `"confusion"` can, which Sammon's criterion cannot
#' take (its error then names the conversion).
#'
#' A square matrix whose diagonal is not zero and below every other value of
#' its row holds dissimilarities rather than similarities (an object is
#' nearest itself) and gets a warning that says so; similarities are
#' largest on the diagonal.
#'
#' @param s Similarities: a square numeric matrix (or a square data frame
#'   of numbers whose row names are its column names, or that is symmetric
#'   with a zero diagonal, taken as that matrix, as [mdscale()] takes it),
#'   or a `dist` object
#'   holding similarities (not for `"cooccurrence"` and `"confusion"`, which
#'   read the diagonal). The matrix must be symmetric, except for
#'   `"confusion"`, which symmetrises it, and `"cooccurrence"`.
#' @param method One of the conversions above (a unique abbreviation is
#'   enough), with no default.
#' @return A `dist` object of dissimilarities, labelled as `s`, with the
#'   attributes `method` naming the conversion, `dropped`, the number of
#'   pairs left out for a similarity of 0, and `clamped`, the number of pairs
#'   of a confusion matrix set to 0.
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
mds_dissimilarity <- function(s, method) {
  if (missing(method)) {
    stop(sprintf(paste0("name the conversion: mds_dissimilarity(s, method = ...), one of %s (see ",
                        "?mds_dissimilarity for their formulas)%s"),
                 paste0("\"", similarity_methods, "\"", collapse = ", "),
                 if (looks_like_correlations(s)) {
                   paste0("; 's' looks like correlations (a diagonal of 1, values within [-1, 1], ",
                          "some negative): method = \"correlation\"")
                 } else ""), call. = FALSE)
  }
  dissimilarities_from(s, choice(method, similarity_methods, "method"), "s", "method")
}

# Whether s holds correlations, on evidence: a symmetric square matrix with
# a diagonal of 1 (or a dist object) whose other values are within [-1, 1],
# some of them negative (ratings and proportions from 0 up have none).
looks_like_correlations <- function(s) {
  if (is.data.frame(s)) s <- as.matrix(s)
  if (inherits(s, "dist")) {
    v <- as.double(s)
  } else {
    if (!is.matrix(s) || !is.numeric(s) || nrow(s) != ncol(s) || nrow(s) < 2L ||
        anyNA(diag(s)) || any(abs(diag(s) - 1) > 1e-12) ||
        !isTRUE(all.equal(unname(s), unname(t(s)), tolerance = 1e-8))) return(FALSE)
    v <- s[lower.tri(s)]
  }
  v <- v[!is.na(v)]
  length(v) > 0L && all(abs(v) <= 1 + 1e-12) && any(v < 0)
}

# What a dist object s is, when the function that computed it says it
# holds dissimilarities: "Euclidean distances (method = "euclidean")", or NULL.
computed_dissimilarities <- function(s) {
  if (!inherits(s, "dist")) return(NULL)
  if (inherits(s, "dissimilarity")) return("dissimilarities of cluster::daisy()")
  m <- attr(s, "method")
  if (!is.character(m) || length(m) != 1L || is.na(m)) return(NULL)
  if (m %in% names(distance_titles)) {
    return(sprintf("%s dissimilarities (method = \"%s\")", distance_titles[[m]], m))
  }
  if (!is.null(similarity_origin(s, NULL))) return("dissimilarities converted from similarities")
  NULL
}

# The conversion `method` of the similarities s, named `what` in messages
# and the conversion `argument` (mds_dissimilarity()'s method, mdscale()'s
# similarity). Pairs without a finite dissimilarity (a similarity of 0 under
# the methods that divide by it or take its log) are left out, with a
# warning; their number is the attribute `dropped`, and under "confusion"
# the number of pairs set to 0 is the attribute `clamped`.
dissimilarities_from <- function(s, method, what, argument) {
  made <- computed_dissimilarities(s)
  if (!is.null(made)) {
    warning(sprintf(paste0("'%s' is a dist object of %s: dissimilarities already, which a ",
                           "conversion of similarities turns around (the farthest pair becomes ",
                           "the nearest); fit them as they are, without a conversion"), what, made),
            call. = FALSE)
  }
  whole <- similarity_matrix(s, method, what)
  warn_if_dissimilarities(whole, what)
  n <- nrow(whole)
  labels <- rownames(whole)
  if (is.null(labels)) labels <- colnames(whole)
  low <- lower.tri(whole)
  v <- whole[low]
  named <- sprintf("%s = \"%s\"", argument, method)
  # values of the lower triangle, or of the whole matrix, that are not ok
  needs <- function(ok, wanted, values) {
    k <- which(!ok)[1L]
    if (is.na(k)) return(invisible())
    ij <- if (is.matrix(values)) arrayInd(k, dim(values)) else lower_position(k, n)
    stop(sprintf("%s needs %s; '%s' has %s%s", named, wanted, what, format(values[k]),
                 matrix_place(ij, labels)), call. = FALSE)
  }
  zero <- !is.na(v) & v == 0
  positive <- function(x) {
    needs(is.na(x) | x >= 0, "similarities >= 0", x)
    x[!is.na(x) & x == 0] <- NA
    x
  }
  top <- function(x) suppressWarnings(max(x, na.rm = TRUE))
  bottom <- function(x) suppressWarnings(min(x, na.rm = TRUE))
  clamped <- 0
  d <- switch(method,
    reverse = top(v) + max(bottom(v), 0) - v,
    reciprocal = 1 / positive(v),
    correlation = {
      needs(is.na(v) | abs(v) <= 1 + 1e-12, "correlations in [-1, 1]", v)
      sqrt(pmax(1 - v, 0))
    },
    exponential = -log(positive(v) / top(v)),
    gaussian = sqrt(-log(positive(v) / top(v))),
    membership = {
      needs(is.na(v) | (v >= 0 & v <= 1 + 1e-12),
            "proportions in [0, 1] (for ratings on another scale use \"reverse\")", v)
      pmax(1 - v, 0)
    },
    ranks = {
      r <- rep(NA_real_, length(v))
      ok <- !is.na(v)
      r[ok] <- rank(-v[ok])
      r
    },
    cooccurrence = {
      needs(is.na(whole) | whole >= 0, "counts >= 0", whole)
      rs <- rowSums(whole, na.rm = TRUE)
      cs <- colSums(whole, na.rm = TRUE)
      star <- whole * sum(whole, na.rm = TRUE) / outer(rs, cs)
      star <- (star + t(star)) / 2
      1 / (1 + star[low])
    },
    confusion = {
      needs(is.na(whole) | whole >= 0, "counts or rates >= 0", whole)
      dg <- diag(whole)
      if (!all(is.finite(dg) & dg > 0)) {
        stop(sprintf("%s needs a positive diagonal (correct answers) in '%s'", named, what),
             call. = FALSE)
      }
      shepard <- ((whole + t(whole)) / outer(dg, dg, "+"))[low]
      zero <- !is.na(shepard) & shepard == 0
      over <- which(shepard > 1)
      clamped <- length(over)
      if (clamped) {
        warning(sprintf(paste0(
          "%s: %d pair%s %s confused more often than recognised, p_ij + p_ji > p_ii + ",
          "p_jj%s, where Shepard's similarity exceeds 1 and its -log would be negative; %s ",
          "set to dissimilarity 0, as alike as an object and itself"), named, clamped,
          if (clamped == 1L) "" else "s", if (clamped == 1L) "was" else "were",
          pair_in_matrix(over[1L], n, labels, if (clamped == 1L) "" else "first "),
          if (clamped == 1L) "it is" else "they are"), call. = FALSE)
        shepard[over] <- 1
      }
      -log(positive(shepard))
    })
  d[!is.finite(d)] <- NA
  dropped <- if (method %in% zero_methods) sum(zero) else 0
  if (dropped > 0) {
    warning(sprintf(paste0(
      "%s: %d pair%s of similarity 0%s %s no finite dissimilarity (%s) and %s left out, ",
      "as missing pairs are"), named, dropped, if (dropped == 1L) "" else "s",
      pair_in_matrix(which(zero)[1L], n, labels, if (dropped == 1L) "" else "first "),
      if (dropped == 1L) "has" else "have", similarity_formulas[[method]],
      if (dropped == 1L) "is" else "are"), call. = FALSE)
  }
  structure(d, Size = n, Labels = labels, Diag = FALSE, Upper = FALSE,
            method = paste0("dissimilarities from similarities (", method, ")"),
            dropped = dropped, clamped = clamped, class = "dist")
}

# The methods that leave out pairs of similarity 0 (they divide by it or
# take its log).
zero_methods <- c("reciprocal", "exponential", "gaussian", "confusion")

# The row and column of entry k of the lower triangle of an n x n matrix,
# in dist order.
lower_position <- function(k, n) {
  j <- 1L
  while (k > n - j) {
    k <- k - (n - j)
    j <- j + 1L
  }
  c(j + k, j)
}

# " (at [i, j], between A and B)" for the entry ij = c(row, column) of a
# matrix with labels (or NULL), after `lead`.
matrix_place <- function(ij, labels, lead = "") {
  at <- sprintf("[%d, %d]", ij[[1L]], ij[[2L]])
  if (!is.null(labels)) at <- sprintf("%s, between %s and %s", at, labels[ij[[1L]]], labels[ij[[2L]]])
  sprintf(" (%sat %s)", lead, at)
}

pair_in_matrix <- function(k, n, labels, lead = "") matrix_place(lower_position(k, n), labels, lead)

similarity_methods <- c("reverse", "reciprocal", "correlation", "exponential", "gaussian",
                        "membership", "ranks", "cooccurrence", "confusion")

# The formulas in words, for print().
similarity_formulas <- c(reverse = "max + max(min, 0) - s", reciprocal = "1 / s",
                         correlation = "sqrt(1 - r)", exponential = "-log(s / max)",
                         gaussian = "sqrt(-log(s / max))", membership = "1 - s",
                         ranks = "rank of -s",
                         cooccurrence = "1 / (1 + s T / (R_i C_j))",
                         confusion = "-log((p_ij + p_ji) / (p_ii + p_jj))")

# The similarities s (named `what`) as a full square matrix, checked for
# the method.
similarity_matrix <- function(s, method, what = "s") {
  needs_diagonal <- method %in% c("cooccurrence", "confusion")
  if (inherits(s, "dist")) {
    if (needs_diagonal) {
      stop(sprintf(paste0("method = \"%s\" reads the diagonal of '%s': give the square ",
                          "matrix, not a dist object"), method, what), call. = FALSE)
    }
    m <- as.matrix(s)
    if (is.null(attr(s, "Labels"))) dimnames(m) <- NULL
  } else {
    s <- square_table(s)
    if (!is.matrix(s) || !is.numeric(s) || nrow(s) != ncol(s) || nrow(s) < 2L) {
      stop(sprintf(paste0("'%s' must be a square numeric matrix of similarities or a dist object ",
                          "holding them%s"), what,
                   if (is.data.frame(s)) {
                     paste0(" (a square data frame is taken as one when its row names are its ",
                            "column names or it is symmetric with a zero diagonal; otherwise give ",
                            "as.matrix())")
                   } else ""), call. = FALSE)
    }
    m <- s
    storage.mode(m) <- "double"
  }
  inf <- which(is.infinite(m), arr.ind = TRUE)
  if (nrow(inf)) {
    stop(sprintf(paste0("'%s' has an infinite similarity, %s%s%s; similarities must be finite ",
                        "(NA for a missing one)"),
                 what, format(m[inf[1L, , drop = FALSE]]),
                 matrix_place(inf[1L, ], matrix_labels(m)),
                 if (nrow(inf) > 1L) sprintf(", and %d more", nrow(inf) - 1L) else ""),
         call. = FALSE)
  }
  if (!needs_diagonal && !inherits(s, "dist")) {
    low <- m[lower.tri(m)]
    up <- t(m)[lower.tri(m)]
    scale <- suppressWarnings(max(abs(low[is.finite(low)]), 0))
    differ <- xor(is.na(low), is.na(up)) |
      (!is.na(low) & !is.na(up) & abs(low - up) > 1e-8 * scale)
    if (any(differ)) {
      stop(sprintf(paste0("'%s' is not symmetric; symmetrise it first (e.g. (%s + t(%s)) / 2), ",
                          "or use method = \"confusion\" for a confusion matrix"), what, what, what),
           call. = FALSE)
    }
  }
  m
}

# The conversion that mdscale(similarity = ) asks for of d: NULL for FALSE,
# else the method name; TRUE is "correlation" for correlations (on
# evidence) and "reverse" for other similarities.
similarity_choice <- function(similarity, d) {
  if (isFALSE(similarity)) return(NULL)
  if (isTRUE(similarity)) return(if (looks_like_correlations(d)) "correlation" else "reverse")
  choice(similarity, similarity_methods, "similarity", or = ", TRUE or FALSE")
}

# The conversion that made the dissimilarities d: `converted` when mdscale()
# made it, or the method that mds_dissimilarity() recorded in d; else NULL.
similarity_origin <- function(d, converted) {
  if (!is.null(converted)) return(converted)
  m <- attr(d, "method")
  if (!inherits(d, "dist") || !is.character(m) || length(m) != 1L) return(NULL)
  hit <- regmatches(m, regexec("^dissimilarities from similarities \\((.*)\\)$", m))[[1L]]
  if (length(hit) == 2L && hit[2L] %in% similarity_methods) hit[2L] else NULL
}

# The fit's record of the conversion to the dissimilarities d, and its line
# in print().
similarity_record <- function(method, d) {
  list(method = method, formula = similarity_formulas[[method]],
       dropped = attr(d, "dropped"), clamped = attr(d, "clamped"))
}

similarity_line <- function(rec) {
  notes <- c(if (isTRUE(rec$dropped > 0)) {
    sprintf("%d pair%s of similarity 0 left out", rec$dropped, if (rec$dropped == 1) "" else "s")
  }, if (isTRUE(rec$clamped > 0)) {
    sprintf("%d pair%s confused more often than recognised set to 0", rec$clamped,
            if (rec$clamped == 1) "" else "s")
  })
  sprintf("Dissimilarities from similarities s by %s: %s%s", rec$method, rec$formula,
          if (length(notes)) paste0("; ", paste(notes, collapse = "; ")) else "")
}

# Input that is shown to hold similarities, though mdscale() was not told:
# a proxy "simil" object, or a square matrix whose diagonal says so (see
# diagonal_evidence()). Negative values in [-1, 1] are reported where the
# values are checked.
warn_if_similarities <- function(d) {
  if (inherits(d, "simil")) {
    warning(paste0("'d' is a \"simil\" object (of package proxy): similarities, which would ",
                   "be fitted as dissimilarities; give similarity = TRUE, or a method of ",
                   "mds_dissimilarity(), to convert them"), call. = FALSE)
    return(invisible())
  }
  e <- diagonal_evidence(d)
  if (e$kind == "similarities") {
    warning(sprintf(paste0(
      "the diagonal of 'd' is at or above every other value of its row (d[%d, %d] is %s, the ",
      "largest other value of row %d is %s), as in similarities (an object is most like itself), ",
      "which would be fitted as dissimilarities: give similarity = TRUE, or a method of ",
      "mds_dissimilarity(), to convert them; similarity = FALSE fits 'd' as it is, without ",
      "this warning"), e$k, e$k, format(e$diagonal), e$k, format(e$other)), call. = FALSE)
  }
  invisible()
}

# Similarities s (named `what`) that their diagonal shows to be
# dissimilarities: it is not zero, and below every other value of its row.
warn_if_dissimilarities <- function(s, what) {
  e <- diagonal_evidence(s)
  if (e$kind != "dissimilarities") return(invisible())
  warning(sprintf(paste0(
    "'%s' looks like dissimilarities, not similarities: its diagonal is below every other ",
    "value of its row (%s[%d, %d] is %s, the smallest other value of row %d is %s), as in ",
    "dissimilarities (an object is nearest itself), while similarities are largest there; ",
    "if '%s' holds dissimilarities, fit it as it is (similarity = FALSE)"),
    what, what, e$k, e$k, format(e$diagonal), e$k, format(e$other), what), call. = FALSE)
}

# What the diagonal of a square numeric matrix m tells of its values, as a
# list with `kind` and, for the messages, a row k with its diagonal value
# and the largest (or smallest) other value of that row:
#   "none"            the diagonal is zero (or missing), as in as.matrix() of
#                     a dist object, or m is not a square numeric matrix;
#   "dissimilarities" the diagonal is below every other value of its row;
#   "similarities"    it is at or above every other value of its row, and
#                     not one value throughout;
#   "converted"       one value at or above every other value: what the full
#                     matrix of a dist object converted by a decreasing
#                     function has (smacof::sim2diss() of a dist, 1 -
#                     as.matrix(s): the function at a diagonal of 0), and
#                     also correlations and similarity ratings with the top
#                     rating on the diagonal; no test tells them apart (not
#                     even positive semidefiniteness: 1 / (1 + s) of a dist
#                     of similarities can have it), so they are taken as
#                     dissimilarities;
#   "unclear"         anything else (the diagonal of some rows within their
#                     values): no evidence either way.
# Rows whose diagonal or other values are all missing are left out.
diagonal_evidence <- function(m) {
  none <- list(kind = "none")
  if (!is.matrix(m) || !is.numeric(m) || nrow(m) != ncol(m) || nrow(m) < 2L) return(none)
  dg <- as.double(diag(m))
  if (all(is.na(dg) | dg == 0)) return(none)
  off <- m
  diag(off) <- NA
  row_max <- suppressWarnings(apply(off, 1L, max, na.rm = TRUE))
  row_min <- suppressWarnings(apply(off, 1L, min, na.rm = TRUE))
  known <- which(!is.na(dg) & is.finite(row_max))
  if (!length(known)) return(none)
  eps <- 1e-12 * max(abs(c(row_max[known], row_min[known], dg[known])))
  shown <- function(kind, k, other) list(kind = kind, k = k, diagonal = dg[k], other = other[k])
  below <- dg[known] < row_min[known] - eps
  above <- dg[known] >= row_max[known] - eps
  if (all(below)) return(shown("dissimilarities", known[1L], row_min))
  if (!all(above)) return(shown("unclear", known[!above][1L], row_max))
  if (diff(range(dg[known])) > eps) return(shown("similarities", known[1L], row_max))
  list(kind = "converted")
}
