# Turning what the user gives as dissimilarities and weights into the pair
# list the core works on, with the checks that name what is wrong and where.
#
# A pair list here is a list with
#   i, j     1-based object numbers of each pair (integer vectors); NULL for
#            a full triangle, whose numbers follow from n (see pair_numbers())
#   dissim   dissimilarity of each pair (a plain double vector; for a dist
#            object its numbers, read once, see dist_numbers())
#   weight   weight of each pair (double), or NULL: every weight 1
#   row      position of each pair in the user's input (for messages)
#   n        number of objects
#   labels   object labels or NULL
#   source   "dist", "matrix" or "pairs" (for messages)
#   triangle TRUE for every pair of a full triangle in dist order

as_pair_list <- function(d, weights = NULL) {
  d <- square_table(d)
  if (is.matrix(d)) d <- plain_numbers(d)
  p <- if (inherits(d, "dist")) {
    pairs_from_dist(d)
  } else if (inherits(d, "mds_pairs")) {
    pairs_from_object(d)
  } else if (is.matrix(d) && nrow(d) == ncol(d)) {
    pairs_from_matrix(unclass(d))
  } else if (is.data.frame(d) || is.matrix(d)) {
    stop(raw_data_message(d), call. = FALSE)
  } else {
    stop("'d' must be a dist object, a symmetric numeric matrix or a pair list made by ",
         "mds_pairs()", call. = FALSE)
  }
  if (!is.null(weights)) {
    if (!is.null(p$weight)) {
      stop("weights are given twice: in the pair list (mds_pairs(weight = )) and as ",
           "'weights'", call. = FALSE)
    }
    p$weight <- weights_like(weights, p)
  }
  p
}

# The weights of the pair list p: its own, or 1 for every pair where it has
# none (NULL: unit weights, which no vector holds while a fit runs).
pair_weights <- function(p) if (is.null(p$weight)) rep(1, length(p$dissim)) else p$weight

# Which pairs of p have a positive weight: a logical vector, or TRUE for
# unit weights.
positive_weight <- function(p) if (is.null(p$weight)) TRUE else p$weight > 0

# Whether every pair of p has a positive weight.
all_positive <- function(p) is.null(p$weight) || min(p$weight) > 0

# A data frame of numbers that is square and whose row names are its column
# names, or that is symmetric with a zero diagonal, holds values between its
# objects (such as smacof's kinshipdelta) rather than data, and is taken as
# that matrix; anything else is returned as it is.
square_table <- function(d) {
  if (!is.data.frame(d) || nrow(d) != ncol(d) || nrow(d) < 2L ||
      !all(vapply(d, is.numeric, NA))) {
    return(d)
  }
  m <- as.matrix(d)
  named <- identical(rownames(d), colnames(d))
  if (named || (isSymmetric(unname(m)) && all(diag(m) == 0, na.rm = TRUE))) m else d
}

# A data frame, or a matrix that is not square, is a table of observations
# far more often than dissimilarities.
raw_data_message <- function(d) {
  shape <- if (is.data.frame(d)) {
    sprintf("a data frame of %d row%s and %d column%s", nrow(d), if (nrow(d) == 1L) "" else "s",
            ncol(d), if (ncol(d) == 1L) "" else "s")
  } else {
    sprintf("a %d x %d matrix", nrow(d), ncol(d))
  }
  square <- if (is.data.frame(d) && nrow(d) == ncol(d)) {
    paste0("; a square data frame is taken as dissimilarities when its row names are its ",
           "column names or it is symmetric with a zero diagonal, and can be given as as.matrix(d)")
  } else ""
  paste0("'d' is ", shape, ", which looks like raw data, not dissimilarities: name the ",
         "distance that computes them, e.g. mdscale(x, distance = \"bray\") for a community ",
         "table or distance = \"euclidean\", or compute them first, e.g. dist(scale(x)), or ",
         "give pairs with mds_pairs(i, j, dissim)", square)
}

# Number of objects given by a size: a single whole number, at least 2.
check_size <- function(n, what) {
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || !is.finite(n) || n != round(n)) {
    stop(what, " must be a single whole number", call. = FALSE)
  }
  if (n < 2) {
    stop(sprintf("%s is %s: at least two objects are needed", what, format(n)),
         call. = FALSE)
  }
  if (n > max_count) {
    stop(sprintf("%s is %s, more than the %d objects a fit can index",
                 what, format(n), max_count), call. = FALSE)
  }
  pairs <- n * (n - 1) / 2
  if (pairs > max_count) {
    stop(sprintf(paste0("%s objects make %.0f pairs, more than the %d pairs a fit ",
                        "can hold; give the observed pairs as a pair list instead"),
                 format(n), pairs, max_count), call. = FALSE)
  }
  as.integer(n)
}

# Pair numbers of a full lower triangle in the storage order of a dist object:
# (1,2), (1,3), ..., (1,n), (2,3), ...; counted from `base` (1, or 0 for the
# core).
triangle_pairs <- function(n, base = 1L) {
  list(i = rep.int(seq_len(n - 1L) - 1L + base, (n - 1L):1L),
       j = sequence((n - 1L):1L, from = 2:n - 1L + base))
}

# The pair list p with its object numbers i and j, made when p is a full
# triangle that does not hold them (at n = 8,000 they take 256 MB, so they are
# made only where they are needed).
pair_numbers <- function(p) {
  if (is.null(p$i)) p[c("i", "j")] <- triangle_pairs(p$n)
  p
}

pairs_from_dist <- function(d) {
  n <- check_size(attr(d, "Size"), "the size of 'd'")
  if (length(d) != n * (n - 1) / 2) {
    stop(sprintf("'d' is a dist object of size %d but holds %.0f values instead of %.0f",
                 n, as.numeric(length(d)), n * (n - 1) / 2), call. = FALSE)
  }
  if (!is.numeric(d)) stop("'d' must hold numbers", call. = FALSE)
  list(i = NULL, j = NULL, dissim = dist_numbers(d), weight = NULL,
       row = seq_along(d), n = n, labels = read_labels(attr(d, "Labels"), n, "Labels"),
       source = "dist", triangle = TRUE)
}

# The numbers of a dist object as a plain double vector, read once without
# any method of its class: packages register methods for dist (proxy's
# `[.dist` copies the whole object at every call), so nothing after the
# intake indexes or computes with the classed object. A dist object of a
# class that keeps its values in another form is read through that class.
dist_numbers <- function(d) {
  if (length(oldClass(d)) > 1L) {
    return(plain_numbers(structure(d, class = setdiff(oldClass(d), "dist"))))
  }
  attributes(d) <- NULL
  if (!is.double(d)) storage.mode(d) <- "double"
  d
}

# Object labels as given (NA and empty labels included); labels of the wrong
# length are dropped, and repeated ones kept, each with a warning.
read_labels <- function(labels, n, what) {
  if (is.null(labels)) return(NULL)
  if (length(labels) != n) {
    warning(sprintf("the %s of 'd' have %.0f entries for %d objects and were dropped",
                    what, as.numeric(length(labels)), n), call. = FALSE)
    return(NULL)
  }
  labels <- as.character(labels)
  dup <- which(duplicated(labels) & !is.na(labels))
  if (length(dup)) {
    warning(sprintf(paste0("the %s of 'd' are not unique (\"%s\" appears more than once); ",
                           "they are kept as given, and the pairs of the fit name the ",
                           "objects by number"), what, labels[dup[1L]]), call. = FALSE)
  }
  labels
}

# Labels that name each object once, so that objects can be found by them.
unique_labels <- function(labels) {
  !is.null(labels) && !anyNA(labels) && !anyDuplicated(labels)
}

# Lower triangle of a square matrix in dist order, after checking symmetry.
lower_triangle <- function(m, what) {
  if (!is.numeric(m) && !is.logical(m)) stop(what, " must be numeric", call. = FALSE)
  if (!is.numeric(m)) storage.mode(m) <- "double"
  n <- nrow(m)
  low_index <- lower.tri(m)
  low <- m[low_index]
  up <- t(m)[low_index]
  scale <- suppressWarnings(max(abs(low[is.finite(low)]), 0))
  same <- (is.na(low) & is.na(up)) |
    (!is.na(low) & !is.na(up) & (low == up | abs(low - up) <= 1e-8 * scale))
  if (!all(same)) {
    k <- which(!same)[1L]
    rc <- which(low_index, arr.ind = TRUE)[k, ]
    name <- gsub("'", "", what)
    advice <- if (what == "'d'" && diagonal_evidence(m)$kind %in% c("similarities", "converted")) {
      # counts or similarities, which the mean or the pairs would fit as
      # dissimilarities
      paste0("; its diagonal holds the largest value of each row, as in similarities or a ",
             "confusion table: for a confusion table (rows the stimuli, columns the ",
             "responses) give similarity = \"confusion\", or mds_dissimilarity(d, ",
             "\"confusion\"); for other similarities convert their mean, (d + t(d)) / 2, with ",
             "a method of mds_dissimilarity()")
    } else {
      sprintf(paste0("; fit the mean of both directions, (%s + t(%s)) / 2, or give each ",
                     "direction as a pair of its own with mds_pairs()"), name, name)
    }
    stop(sprintf("%s is a square matrix but not symmetric: [%d, %d] is %s and [%d, %d] is %s%s%s",
                 what, rc[1], rc[2], format(low[k]), rc[2], rc[1], format(up[k]),
                 between_labels(matrix_labels(m), rc[2], rc[1], " (%s)"), advice),
         call. = FALSE)
  }
  as.double(low)
}

pairs_from_matrix <- function(d) {
  n <- check_size(nrow(d), "the number of rows of 'd'")
  dissim <- lower_triangle(d, "'d'")
  labels <- matrix_labels(d)
  if (!is.null(rownames(d)) && !is.null(colnames(d)) && !identical(rownames(d), colnames(d))) {
    warning("the row names and the column names of 'd' differ; the row names label the objects",
            call. = FALSE)
  }
  what <- if (is.null(rownames(d))) "column names" else "row names"
  list(i = NULL, j = NULL, dissim = dissim, weight = NULL, row = seq_along(dissim),
       n = n, labels = read_labels(labels, n, what), source = "matrix", triangle = TRUE)
}

# The labels of a square matrix's objects: its row names, else its column
# names.
matrix_labels <- function(m) if (is.null(rownames(m))) colnames(m) else rownames(m)

# "between A and B" for objects a and b with labels, put into `form`; ""
# without labels or with the labels 1, 2, ..., n that as.matrix() gives an
# unlabelled dist object, which number the objects rather than name them.
between_labels <- function(labels, a, b, form = "%s") {
  if (is.null(labels) || identical(as.character(labels), as.character(seq_along(labels)))) {
    return("")
  }
  sprintf(form, sprintf("between %s and %s", labels[a], labels[b]))
}

#' Pair lists of dissimilarities
#'
#' Builds a pair list for [mdscale()] and [mds_criterion()] from the pairs of
#' objects that have a dissimilarity: the memory a fit needs then grows with
#' the number of pairs given, not with the square of the number of objects,
#' and pairs that were not observed are simply left out.
#'
#' The objects are named either by integer indices 1, 2, ... (the objects are
#' then 1 to the largest index) or by labels, character or factor (the
#' objects are the factor levels when both `i` and `j` are factors, otherwise
#' the labels in order of first appearance). A missing dissimilarity (`NA`)
#' leaves its pair out of the fit; a pair listed twice counts twice. Missing
#' objects, indices that are not whole numbers, a pair of an object with
#' itself, negative or infinite dissimilarities and weights that are negative
#' or not finite are errors that name the row. Every object must appear in a
#' pair, so a pair list of m pairs names at most 2m objects.
#'
#' @param i,j The two objects of each pair: integer indices or labels.
#' @param dissim The dissimilarity of each pair, a number >= 0 or `NA`.
#' @param weight The weight of each pair, a number >= 0 (a zero weight leaves
#'   the pair out), or `NULL` for unit weights.
#' @return An object of class `"mds_pairs"`; `as.data.frame()` turns it into
#'   a data frame with columns `i`, `j` (indices, or a factor of the labels),
#'   `dissim` and, when given, `weight`.
#' @seealso [mdscale()]
#' @examples
#' p <- mds_pairs(c("x", "x", "y", "x", "y", "z"),
#'                c("y", "z", "z", "w", "w", "w"), c(1, 2, NA, 1.5, 2, 1))
#' p
#' mdscale(p, criterion = "metric_stress")
#'
#' # a long table of pairs, with their columns named as in the data
#' pairs <- data.frame(from = c(1, 1, 2, 3), to = c(2, 3, 3, 4),
#'                     d = c(1, 1.4, 1, 1))
#' as.data.frame(with(pairs, mds_pairs(from, to, d)))
#' @export
mds_pairs <- function(i, j, dissim, weight = NULL) {
  m <- length(dissim)
  given <- c(i = length(i), j = length(j), dissim = m, weight = length(weight))
  if (is.null(weight)) given <- given[1:3]
  if (any(given != m)) {
    stop(sprintf("%s must have one entry per pair, but have %s entries",
                 paste0("'", names(given), "'", collapse = ", "),
                 paste(format(given, scientific = FALSE, trim = TRUE), collapse = ", ")),
         call. = FALSE)
  }
  if (m == 0L) stop("the pair list has no pairs", call. = FALSE)
  if (m > max_count) {
    stop(sprintf("the pair list has %.0f pairs, more than the %d pairs a fit can hold",
                 as.numeric(m), max_count), call. = FALSE)
  }
  objects <- pair_objects(i, j, m)
  x <- structure(list(i = objects$i, j = objects$j,
                      dissim = numeric_column(dissim, "'dissim'"),
                      weight = if (!is.null(weight)) numeric_column(weight, "'weight'"),
                      n = objects$n, labels = objects$labels),
                 class = "mds_pairs")
  check_values(pairs_from_object(x))
  x
}

# The pair list of an mds_pairs object, checked again: it may have been edited
# since it was made.
pairs_from_object <- function(x) {
  m <- length(x$dissim)
  broken <- function(what) {
    stop(sprintf("the mds_pairs object 'd' is not valid: %s; make it with mds_pairs()", what),
         call. = FALSE)
  }
  if (!is.double(x$dissim) || m == 0L) broken("'dissim' must be a non-empty numeric vector")
  if (!is.integer(x$i) || !is.integer(x$j) || length(x$i) != m || length(x$j) != m) {
    broken("'i' and 'j' must be integer vectors as long as 'dissim'")
  }
  if (!is.null(x$weight) && (!is.double(x$weight) || length(x$weight) != m)) {
    broken("'weight' must be NULL or a numeric vector as long as 'dissim'")
  }
  n <- x$n
  if (!is.integer(n) || length(n) != 1L || is.na(n) || n < 2L || n > 2 * m) {
    broken("'n' must be a whole number from 2 to twice the number of pairs")
  }
  if (!is.null(x$labels) && (!is.character(x$labels) || length(x$labels) != n)) {
    broken("'labels' must be NULL or n labels")
  }
  range_ij <- suppressWarnings(range(x$i, x$j))
  if (anyNA(range_ij) || range_ij[1L] < 1L || range_ij[2L] > n) {
    broken(sprintf("every object index must be a number from 1 to n = %d", n))
  }
  check_self_pairs(x$i, x$j, x$labels)
  list(i = x$i, j = x$j, dissim = x$dissim, weight = x$weight, row = seq_len(m),
       n = n, labels = x$labels, source = "pairs", triangle = FALSE)
}

check_self_pairs <- function(i, j, labels) {
  self <- which(i == j)
  if (length(self)) {
    stop(sprintf("row %d of the pair list pairs object %s with itself", self[1L],
                 object_name(i[self[1L]], labels)), call. = FALSE)
  }
}

#' @rdname mds_pairs
#' @export
print.mds_pairs <- function(x, ...) {
  m <- length(x$dissim)
  cat(sprintf("Pair list of %.0f pairs among %d objects%s\n", as.numeric(m), x$n,
              if (is.null(x$weight)) "" else ", weighted"))
  shown <- as.data.frame(x)[seq_len(min(m, 6L)), , drop = FALSE]
  print(shown)
  if (m > 6L) cat(sprintf("... and %.0f more pairs\n", as.numeric(m - 6L)))
  invisible(x)
}

#' @rdname mds_pairs
#' @param x An `"mds_pairs"` object.
#' @param row.names,optional,... Not used.
#' @export
as.data.frame.mds_pairs <- function(x, row.names = NULL, optional = FALSE, ...) {
  pair_frame(x)
}

# The numbers of x (a vector, matrix or data frame given by the user) as
# doubles. A class may hold its values in another form than its storage
# (bit64's integer64 keeps 64-bit integers in the bits of doubles): classed
# vectors are converted by their own as.double() method, keeping their
# dimensions; plain vectors are returned as they are, not copied.
plain_numbers <- function(x) {
  if (is.data.frame(x)) {
    x[] <- lapply(x, plain_numbers)
    return(x)
  }
  if (!is.object(x) || !(is.numeric(x) || is.logical(x))) return(x)
  y <- as.double(x)
  dim(y) <- dim(x)
  dimnames(y) <- dimnames(x)
  y
}

numeric_column <- function(x, what) {
  if (is.logical(x) && all(is.na(x))) return(as.double(x))
  if (!is.numeric(x)) stop(what, " must be numeric", call. = FALSE)
  as.double(x)
}

# The two object columns of a pair list of m pairs: both integer indices, or
# both labels (character or factor). Factor levels are the objects (unused
# levels included, so that they are reported as objects without pairs); other
# labels are the objects in order of first appearance.
pair_objects <- function(a, b, m) {
  is_label <- function(x) is.character(x) || is.factor(x)
  if (is_label(a) && is_label(b)) {
    labels <- if (is.factor(a) && is.factor(b)) {
      union(levels(a), levels(b))
    } else {
      u <- as.vector(rbind(as.character(a), as.character(b)))
      unique(u[!is.na(u)])
    }
    i <- match(as.character(a), labels)
    j <- match(as.character(b), labels)
    missing_object(i, j)
    return(list(i = i, j = j, n = check_object_count(length(labels), m), labels = labels))
  }
  if (is.numeric(a) && is.numeric(b)) {
    a <- plain_numbers(a)
    b <- plain_numbers(b)
    missing_object(a, b)
    for (x in list(a, b)) {
      bad <- which(!is.finite(x) | x < 1 | x != round(x))
      if (length(bad)) {
        stop(sprintf(paste0("row %d of the pair list: object index %s is not a whole ",
                            "number from 1 on"), bad[1L], sprintf("%.15g", x[bad[1L]])),
             call. = FALSE)
      }
      big <- which(x > max_count)
      if (length(big)) {
        stop(sprintf("row %d of the pair list: object index %s exceeds the %d objects a fit can index",
                     big[1L], format(x[big[1L]]), max_count), call. = FALSE)
      }
    }
    n <- check_object_count(max(a, b), m)
    return(list(i = as.integer(a), j = as.integer(b), n = n, labels = NULL))
  }
  stop("'i' and 'j' must both hold object indices (whole numbers) or both hold labels ",
       "(character or factor)", call. = FALSE)
}

missing_object <- function(i, j) {
  bad <- which(is.na(i) | is.na(j))
  if (length(bad)) {
    stop(sprintf("row %d of the pair list has a missing object", bad[1L]), call. = FALSE)
  }
}

# m pairs cover at most 2m objects: more objects would leave some without a
# pair, so this is checked before anything of their number is built.
check_object_count <- function(n, m) {
  if (n < 2) stop("the pair list names fewer than two objects", call. = FALSE)
  if (n > 2 * m) {
    stop(sprintf(paste0("the pair list names %.0f objects but has %.0f pairs, which can ",
                        "cover at most %.0f of them: the objects without a pair cannot be placed"),
                 as.numeric(n), as.numeric(m), 2 * as.numeric(m)), call. = FALSE)
  }
  as.integer(n)
}

# Weights in the shape of the dissimilarities: dist, square matrix, or a
# vector in pair order.
weights_like <- function(w, p) {
  if (!inherits(w, "dist")) w <- plain_numbers(w)
  if (inherits(w, "dist")) {
    if (p$source == "pairs") {
      stop("'weights' is a dist object but 'd' is a pair list: give one weight per pair",
           call. = FALSE)
    }
    size <- attr(w, "Size")
    if (!identical(as.numeric(size), as.numeric(p$n)) || length(w) != length(p$dissim)) {
      stop(sprintf("'weights' is a dist object of size %s with %.0f values, but 'd' has %d objects and %.0f pairs",
                   paste(format(size), collapse = " "), as.numeric(length(w)), p$n,
                   as.numeric(length(p$dissim))), call. = FALSE)
    }
    pos <- weight_order(attr(w, "Labels"), p$labels, "labels")
    w <- dist_numbers(w)
    if (is.null(pos)) return(w)
    # the value of pair (a, b), a < b, in dist order
    ij <- triangle_pairs(p$n)
    a <- pmin(pos[ij$i], pos[ij$j])
    b <- pmax(pos[ij$i], pos[ij$j])
    return(w[(a - 1) * p$n - a * (a - 1) / 2 + b - a])
  }
  if (is.matrix(w) && nrow(w) == ncol(w) && nrow(w) > 1L && p$source != "pairs") {
    if (nrow(w) != p$n) {
      stop(sprintf("'weights' is a %d x %d matrix but 'd' has %d objects",
                   nrow(w), ncol(w), p$n), call. = FALSE)
    }
    pos <- weight_order(if (is.null(rownames(w))) colnames(w) else rownames(w), p$labels, "names")
    if (!is.null(pos)) w <- w[pos, pos, drop = FALSE]
    return(lower_triangle(w, "'weights'"))
  }
  if (!is.null(dim(w)) && !(is.matrix(w) && ncol(w) == 1L)) {
    stop("'weights' must have the shape of 'd': a dist object, a square matrix or ",
         "a vector with one weight per pair", call. = FALSE)
  }
  w <- as.vector(w)
  if (!is.numeric(w) && !(is.logical(w) && all(is.na(w)))) {
    stop("'weights' must be numeric", call. = FALSE)
  }
  if (length(w) != length(p$dissim)) {
    stop(sprintf("'weights' has %.0f values but 'd' has %.0f pairs",
                 as.numeric(length(w)), as.numeric(length(p$dissim))), call. = FALSE)
  }
  as.double(w)
}

# A pair list made with its own weights.
has_own_weights <- function(d) inherits(d, "mds_pairs") && !is.null(d$weight)

# The weights of a fit given as the start, for the pairs p: the weight of the
# same pair of objects in the fit, 0 for a pair that is not one of the fit's
# (its weight was 0 or its dissimilarity missing there); NULL for unit weights.
inherited_weights <- function(fit, p) {
  fp <- fit_pair_list(fit)
  given <- !is.na(p$dissim)
  if (is.null(fp$weight) || (all(fp$weight == 1) && length(fp$weight) == sum(given))) return(NULL)
  map <- if (unique_labels(fp$labels) && unique_labels(p$labels)) {
    match(fp$labels, p$labels)
  } else if (fp$n == p$n) {
    seq_len(p$n)
  }
  if (is.null(map) || anyNA(map)) {
    warning(paste0("the weights of the fit given as 'start' cannot be matched to the pairs of ",
                   "'d' (its objects are not those of 'd'); every pair has weight 1: give ",
                   "'weights' to set them"), call. = FALSE)
    return(NULL)
  }
  p <- pair_numbers(p)
  pos <- match(pair_key(p), pair_key(list(i = map[fp$i], j = map[fp$j], n = p$n)))
  w <- fp$weight[pos]
  lost <- sum(is.na(pos) & given)
  if (lost) {
    warning(sprintf(paste0("%.0f pair%s of 'd' with a dissimilarity %s not among the pairs of ",
                           "the fit given as 'start' (%s weight was 0 or %s dissimilarity ",
                           "missing there) and %s weight 0, as in that fit; give 'weights' to ",
                           "set %s"),
                    as.numeric(lost), if (lost > 1) "s" else "", if (lost > 1) "are" else "is",
                    if (lost > 1) "their" else "its", if (lost > 1) "their" else "its",
                    if (lost > 1) "get" else "gets", if (lost > 1) "them" else "it"),
            call. = FALSE)
  }
  w[is.na(w)] <- 0
  w
}

# Weights whose objects are named, and objects of 'd' named too, are matched
# by name: the position of each object of 'd' among the weights' objects, or
# NULL when they are in the same order or either is unnamed (then the
# weights are taken by position).
weight_order <- function(names, labels, what) {
  # 1, 2, ..., n, as as.matrix() gives an unlabelled dist object, number
  # the objects rather than name them
  if (is.null(names) || !unique_labels(labels) ||
      identical(as.character(names), as.character(seq_along(names)))) return(NULL)
  pos <- match(labels, names)
  if (anyNA(pos)) {
    k <- which(is.na(pos))[1L]
    stop(sprintf("the %s of 'weights' do not match the object labels of 'd' (no weights for \"%s\")",
                 what, labels[k]), call. = FALSE)
  }
  if (identical(pos, seq_along(labels))) NULL else pos
}

object_name <- function(k, labels) {
  if (is.null(labels)) as.character(k) else sprintf("%d (%s)", k, labels[k])
}

# Where pair k of the pair list sits in the user's input.
pair_where <- function(p, k) {
  p <- pair_numbers(p)
  r <- p$row[k]
  switch(p$source,
    pairs = sprintf("row %d of the pair list", r),
    matrix = {
      at <- sprintf("[%d, %d]", p$j[k], p$i[k])
      named <- between_labels(p$labels, p$i[k], p$j[k])
      if (nzchar(named)) sprintf("%s (%s)", named, at) else at
    },
    dist = if (is.null(p$labels)) {
      sprintf("between objects %d and %d", p$i[k], p$j[k])
    } else {
      sprintf("between %s and %s", p$labels[p$i[k]], p$labels[p$j[k]])
    })
}

# Checks values and drops what the fit does not use. Pairs with a missing
# dissimilarity are left out; so are pairs of weight zero, except under the
# strain criterion, which needs every pair and takes a zero weight as an entry
# left out of its sum.
clean_pairs <- function(p, criterion, converted = NULL) {
  if (anyNA(p$dissim)) {
    nan_warning(p)
    p <- subset_pairs(p, !is.na(p$dissim))
  }
  spans <- check_values(p)
  span <- spans$dissim
  wspan <- spans$weight
  # after this every weight is positive, except under strain
  if (criterion == "strain") {
    strain_complete(p)
  } else if (length(p$weight) && wspan[1L] == 0) {
    p <- subset_pairs(p, p$weight > 0)
    span <- value_range(p$dissim)
  }
  if (!length(p$dissim) || (criterion == "strain" && wspan[2L] == 0)) {
    stop("no pair has both a dissimilarity and a positive weight", call. = FALSE)
  }
  if (criterion == "sammon") sammon_zeros(p, span, converted)
  all_zero <- if (criterion == "strain") all(p$dissim[positive_weight(p)] == 0) else span[2L] == 0
  if (all_zero) {
    stop("all dissimilarities are zero: there is nothing to fit, and a classical or ",
         "random start would place all points at one position", call. = FALSE)
  }
  uncovered(p)
  p
}

# Sammon's criterion divides each pair's squared error by its dissimilarity,
# so it cannot take a dissimilarity of zero in the core's unit (one that is
# zero, or so small beside the largest that the unit's division makes it zero
# or its reciprocal overflows there). Such pairs are an error that names
# their objects, and a remedy that fits their cause: duplicated objects, or
# the conversion of similarities `converted` (a method name, or NULL).
sammon_zeros <- function(p, span, converted = NULL) {
  unit <- length_unit(span[2L])
  top <- span[2L] / unit
  unusable <- function(x) {
    z <- x / unit
    z == 0 | !is.finite(top * top / z)
  }
  if (!unusable(span[1L])) return(invisible())
  bad <- which(unusable(p$dissim))
  k <- bad[1L]
  remedy <- if (is.null(converted)) {
    paste0("remove duplicated objects (e.g. unique() on the data before computing the ",
           "dissimilarities) or use another criterion")
  } else {
    sprintf(paste0("the conversion of similarities \"%s\" (%s) gives the most similar ",
                   "pairs dissimilarity 0; use a conversion without zeros (\"reciprocal\", ",
                   "\"ranks\" or \"cooccurrence\") or another criterion"),
            converted, similarity_formulas[[converted]])
  }
  stop(sprintf(paste0(
    "objects %s have dissimilarity %s%s, which Sammon's criterion cannot take (it divides each ",
    "pair's error by its dissimilarity)%s; %s, e.g. criterion = \"metric_stress\""),
    pair_objects_named(p, k), format(p$dissim[k]),
    if (p$dissim[k] > 0) sprintf(" (zero beside the largest, %s, in double precision)",
                                 format(span[2L])) else "",
    if (length(bad) > 1L) sprintf("; so do %d more pairs", length(bad) - 1L) else "", remedy),
    call. = FALSE)
}

# Sammon's criterion with a dissimilarity far below the others: that pair
# outweighs the rest so far that the minimisation tends to stop far from the
# minimum. With one pair below 1e-5 of the largest, fits of eurodist, swiss,
# iris and random points ended 1% to 78% above the value reached from
# MASS::sammon()'s configuration.
sammon_small <- 1e-5

sammon_small_warning <- function(p) {
  span <- value_range(p$dissim)
  if (!(span[1L] < sammon_small * span[2L])) return(invisible())
  small <- which(p$dissim < sammon_small * span[2L])
  k <- small[which.min(p$dissim[small])]
  warning(sprintf(paste0(
    "objects %s have dissimilarity %s, less than %g of the largest (%s)%s: Sammon's criterion ",
    "divides each pair's error by its dissimilarity, so such a pair outweighs the others so ",
    "far that the fit can stop far from the minimum; merge near-duplicate objects, or use ",
    "another criterion, e.g. criterion = \"metric_stress\""),
    pair_objects_named(p, k), format(p$dissim[k]), sammon_small, format(span[2L]),
    if (length(small) > 1L) sprintf(", as do %d more pairs", length(small) - 1L) else ""),
    call. = FALSE)
}

# "3 and 7", or with labels "3 (a) and 7 (b)": the objects of pair k.
pair_objects_named <- function(p, k) {
  p <- pair_numbers(p)
  sprintf("%s and %s", object_name(p$i[k], p$labels), object_name(p$j[k], p$labels))
}

# NaN, as from 0/0, often marks a dissimilarity that could not be computed
# (e.g. vegan::vegdist() of an empty row of the data) rather than one left
# out on purpose: it is taken as missing, with a warning that says where.
nan_warning <- function(p) {
  nan <- which(is.nan(p$dissim))
  if (!length(nan)) return(invisible())
  warning(sprintf(paste0("the dissimilarity of objects %s is NaN%s, taken as missing (the pair ",
                         "is left out); NaN comes from 0/0, as for an empty row of the data: ",
                         "check how the dissimilarities were computed, or give NA for a missing ",
                         "one"),
                  pair_objects_named(p, nan[1L]),
                  if (length(nan) > 1L) sprintf(" (and %d more)", length(nan) - 1L) else ""),
          call. = FALSE)
}

# Infinite or negative dissimilarities and weights that are negative or not
# finite are errors; pairs without a dissimilarity are not checked, as they
# are left out. Returns the ranges of the dissimilarities and weights.
check_values <- function(p) {
  if (anyNA(p$dissim)) p <- subset_pairs(p, !is.na(p$dissim))
  # one pass over each vector finds out whether there is anything to report
  span <- value_range(p$dissim)
  if (length(p$dissim) && (span[1L] < 0 || span[2L] == Inf)) {
    bad_value(p, is.infinite(p$dissim), "infinite dissimilarity", p$dissim)
    # negative values in [-1, 1] are correlations more often than anything else
    hint <- if (span[1L] >= -1 && span[2L] <= 1) {
      sprintf(paste0("; values from %s to %s look like correlations: give mdscale() ",
                     "similarity = \"correlation\", or convert them with mds_dissimilarity()"),
              format(span[1L]), format(span[2L]))
    } else ""
    bad_value(p, p$dissim < 0, "negative dissimilarity", p$dissim, hint)
  }
  wspan <- value_range(p$weight)
  if (length(p$weight) && !(is.finite(wspan[1L]) && is.finite(wspan[2L]) && wspan[1L] >= 0)) {
    bad_value(p, !is.finite(p$weight), "weight that is not finite", p$weight)
    bad_value(p, p$weight < 0, "negative weight", p$weight)
  }
  invisible(list(dissim = span, weight = wspan))
}

# The smallest and largest of x (Inf and -Inf when x is empty), as range()
# gives them, without its copy of x and its warning for an empty x.
value_range <- function(x) if (length(x)) c(min(x), max(x)) else c(Inf, -Inf)

subset_pairs <- function(p, keep) {
  if (all(keep)) return(p)
  p <- pair_numbers(p)
  p$triangle <- FALSE
  for (f in c("i", "j", "dissim", "weight", "row")) p[[f]] <- p[[f]][keep]
  p
}

bad_value <- function(p, bad, what, values, hint = "") {
  k <- which(bad)
  if (length(k)) {
    more <- if (length(k) > 1L) sprintf(" (and %d more)", length(k) - 1L) else ""
    stop(sprintf("%s %s %s%s%s", what, format(values[k[1L]]), pair_where(p, k[1L]), more, hint),
         call. = FALSE)
  }
}

# Every object needs a pair with a dissimilarity and a positive weight, or its
# position is undetermined.
uncovered <- function(p) {
  if (isTRUE(p$triangle) && all_positive(p)) return(invisible())
  p <- pair_numbers(p)
  pos <- positive_weight(p)
  seen <- tabulate(c(p$i[pos], p$j[pos]), nbins = p$n) > 0
  if (!all(seen)) {
    k <- which(!seen)
    shown <- vapply(utils::head(k, 5L), object_name, "", labels = p$labels)
    more <- if (length(k) > 5L) sprintf(" and %d more", length(k) - 5L) else ""
    stop(sprintf(ngettext(length(k),
                          "object %s%s appears in no pair with a dissimilarity and a positive weight",
                          "objects %s%s appear in no pair with a dissimilarity and a positive weight"),
                 paste(shown, collapse = ", "), more), call. = FALSE)
  }
}

# The strain criterion compares scalar products of all pairs, so it needs a
# dissimilarity for every pair, each pair once.
strain_complete <- function(p) {
  p <- pair_numbers(p)
  n <- p$n
  lo <- pmin(p$i, p$j)
  hi <- pmax(p$i, p$j)
  key <- pair_key(p)
  dup <- which(duplicated(key))
  if (length(dup)) {
    stop(sprintf("the strain criterion takes each pair once, but %s repeats the pair of objects %s and %s",
                 pair_where(p, dup[1L]), object_name(lo[dup[1L]], p$labels),
                 object_name(hi[dup[1L]], p$labels)), call. = FALSE)
  }
  total <- n * (n - 1) / 2
  if (length(key) < total && total > 5e7) {
    stop(sprintf("the strain criterion needs a dissimilarity for every pair; %.0f of %.0f are missing",
                 total - length(key), total), call. = FALSE)
  }
  if (length(key) < total) {
    tp <- triangle_pairs(n)
    absent <- which(!(((tp$i - 1) * n + tp$j) %in% key))
    shown <- sprintf("%s-%s", object_label(tp$i[utils::head(absent, 5L)], p$labels),
                     object_label(tp$j[utils::head(absent, 5L)], p$labels))
    more <- if (length(absent) > 5L) sprintf(" and %d more", length(absent) - 5L) else ""
    stop(sprintf("the strain criterion needs a dissimilarity for every pair; %.0f of %.0f are missing: %s%s",
                 as.numeric(length(absent)), total, paste(shown, collapse = ", "), more),
         call. = FALSE)
  }
}

object_label <- function(k, labels) if (is.null(labels)) as.character(k) else labels[k]

# A key that is the same for (i, j) and (j, i).
pair_key <- function(p) (pmin(p$i, p$j) - 1) * p$n + pmax(p$i, p$j)

# The pair list as users see it: the objects as a factor of the labels when
# the labels name each object once, otherwise as object numbers; then the
# dissimilarity and the weight (none where `weight` is NULL).
pair_frame <- function(p, weight = p$weight) {
  p <- pair_numbers(p)
  # the factor of the labels p$labels[k] with levels p$labels, without the
  # vector of labels
  obj <- function(k) {
    if (unique_labels(p$labels)) structure(k, levels = p$labels, class = "factor") else k
  }
  frame <- list(i = obj(p$i), j = obj(p$j), dissim = as.double(p$dissim), weight = weight)
  # as data.frame() makes it, without its cost per call
  structure(frame[!vapply(frame, is.null, NA)], class = "data.frame",
            row.names = c(NA_integer_, -length(p$dissim)))
}

# The pair list of a fit in the internal form (1-based integer objects).
fit_pair_list <- function(fit) {
  if (is_stored_triangle(fit)) {
    p <- pair_numbers(triangle_pairs_of(stored_pairs(fit)))
    p$labels <- rownames(fit$conf)
    return(p)
  }
  list(i = as.integer(fit$pairs$i), j = as.integer(fit$pairs$j), dissim = fit$pairs$dissim,
       weight = fit$pairs$weight, n = fit$n, labels = rownames(fit$conf))
}
