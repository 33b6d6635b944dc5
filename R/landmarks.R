# Scaling by landmarks: a full fit of a spread-out subset of the objects, and
# every other object placed against that subset only, so that no n x n
# matrix is ever formed.

#' Multidimensional scaling of large data sets by landmarks
#'
#' For data too large for a full dissimilarity matrix: picks `landmarks`
#' objects spread over the data, fits them with [mdscale()], and places every
#' other object against the landmarks with [predict.mdscale()]. Memory grows
#' with n times the number of landmarks, not with n squared; the
#' dissimilarities of the other objects are computed block by block and never
#' held all at once.
#'
#' @section Landmarks:
#' The landmarks are chosen by max-min spread: the first is drawn at random
#' (so [set.seed()] makes the choice reproducible), each further one is the
#' object whose smallest dissimilarity to the landmarks chosen so far is
#' largest. This covers the data's extent, outlying regions included, with
#' few landmarks; the dissimilarities among the landmarks come from the same
#' pass.
#'
#' @section Parallel work:
#' The objects other than the landmarks are placed in blocks with
#' [future.apply::future_lapply()], so they run wherever the user's
#' [future::plan()] says: one after another by default, or on the workers of
#' a `multisession`, `multicore` or cluster plan. The package never sets a
#' plan. Each block computes its own dissimilarities to the landmarks, so the
#' data (and the landmark fit) go to each worker once. The result does not
#' depend on the plan or the number of workers.
#'
#' @param x The data: a numeric matrix or a data frame, one row per object.
#' @param ndim Number of dimensions.
#' @param landmarks Number of landmarks (with as many landmarks as objects
#'   the result is a full fit; more than the number of objects warns and
#'   makes every object a landmark).
#' @param distance `NULL` for Euclidean distances on the numeric columns of
#'   `x` (without missing values), or a function `distance(a, b)` of two sets
#'   of rows of `x` (in the class of `x`) that returns the `nrow(a)` x
#'   `nrow(b)` matrix of their dissimilarities (non-negative; `NA` for a
#'   missing one; a vector will do when `a` or `b` is a single row); for
#'   example Manhattan distances on a numeric matrix:
#'   `function(a, b) apply(b, 1, function(r) colSums(abs(t(a) - r)))`.
#' @param criterion The criterion of the fit, as in [mdscale()].
#' @param ... Further arguments of [mdscale()] for the fit of the landmarks
#'   (for example `ties`, `replicates` or settings of [mdscale_control()]).
#' @return An object of class `c("mds_landmarks", "mdscale")`: the fields of
#'   a fit of [mdscale()] with `conf` holding all n objects (the landmarks at
#'   their fitted positions) and `n` their number, while `pairs`, `distances`,
#'   `disparities`, `value` and the iteration figures are those of the
#'   landmark fit (pairs indexed among all n objects); and
#'   \item{landmarks}{the rows of the landmarks, in the order they were
#'     chosen.}
#'   \item{placed}{a data frame with one row per other object: `object` (its
#'     row), `value`, `extrapolated`, `iter` and `converged`, as in
#'     [predict.mdscale()].}
#'
#'   `print()`, `summary()` and the plots of `"shepard"` and
#'   `"contributions"` show the landmark fit (and `print()` and `summary()`
#'   the placement); the configuration plot (and its vegan types `"points"`,
#'   `"text"` and `"none"`) shows all objects. Objects of data without row names
#'   are named by their rows everywhere. The contributions of `summary()`,
#'   `tidy()` and `augment()` are those of the landmark fit: `NA` for the
#'   objects placed against the landmarks. `predict()` places further objects
#'   from their dissimilarities to the landmarks (one column per landmark, in
#'   the order of `landmarks`, or named by their labels).
#' @seealso [mdscale()], [predict.mdscale()]
#' @examples
#' set.seed(1)
#' x <- rbind(matrix(rnorm(3000 * 4), ncol = 4),
#'            matrix(rnorm(2000 * 4, mean = 3), ncol = 4))
#' fit <- mds_landmarks(x, landmarks = 300, criterion = "metric_stress")
#' fit
#' plot(fit, col = rep(c("grey40", "red"), c(3000, 2000)))
#'
#' # in parallel on two local workers (any future plan will do)
#' \donttest{
#' if (requireNamespace("future", quietly = TRUE)) {
#'   old <- future::plan(future::multisession, workers = 2)
#'   set.seed(1)
#'   fit2 <- mds_landmarks(x, landmarks = 300, criterion = "metric_stress")
#'   future::plan(old)
#'   all.equal(fit$conf, fit2$conf)
#' }
#' }
#' @export
mds_landmarks <- function(x, ndim = 2, landmarks = 1000, distance = NULL, criterion = "stress",
                          ...) {
  call <- match.call()
  check_passed_names(match.call(expand.dots = FALSE)$..., environment(),
                     c("d", "ndim", "criterion", "distance"))
  data <- landmark_data(x, distance)
  count <- whole_number(landmarks, "landmarks", 3)
  if (count > data$n) {
    warning(sprintf(paste0("landmarks = %.0f is more than the %d objects of 'x': all of them are ",
                           "landmarks (a full fit)"), count, data$n), call. = FALSE)
    count <- data$n
  }
  chosen <- maxmin_landmarks(data, count)
  d <- stats::as.dist(chosen$dissim)
  if (!is.null(data$labels)) attr(d, "Labels") <- data$labels[chosen$index]
  fit <- mdscale(d, ndim = ndim, criterion = criterion, ...)
  rest <- setdiff(seq_len(data$n), chosen$index)
  placed <- place_against_landmarks(placement_model(fit), data, chosen$index, rest)
  landmark_fit(fit, data, chosen$index, rest, placed, call)
}

# The data as a number of objects, their labels and a function giving the
# dissimilarities between two sets of row numbers (the second NULL for all
# rows).
landmark_data <- function(x, distance) {
  if (!(is.matrix(x) || is.data.frame(x))) {
    stop("'x' must be a matrix or a data frame with one row per object", call. = FALSE)
  }
  n <- nrow(x)
  if (n < 3L) stop("'x' must have at least three rows", call. = FALSE)
  labels <- if (is.data.frame(x) && .row_names_info(x) < 0L) NULL else rownames(x)
  between <- if (is.null(distance)) euclidean_rows(numeric_columns(x)) else {
    if (!is.function(distance)) {
      stop("'distance' must be NULL or a function of two sets of rows", call. = FALSE)
    }
    takes <- names(formals(args(distance)))
    if (!is.null(takes) && length(takes) < 2L && !"..." %in% takes) {
      stop(sprintf(paste0("'distance' must take two sets of rows, distance(a, b), and return ",
                          "their dissimilarities; it takes %s"),
                   if (length(takes)) sprintf("one argument (%s)", takes) else "no arguments"),
           call. = FALSE)
    }
    user_distance(x, distance)
  }
  list(n = n, labels = labels, between = between)
}

numeric_columns <- function(x) {
  x <- plain_numbers(x)
  keep <- if (is.data.frame(x)) vapply(x, is.numeric, TRUE) else rep(is.numeric(x), ncol(x))
  if (!any(keep)) {
    stop("'x' has no numeric columns; give a 'distance' function for such data", call. = FALSE)
  }
  m <- if (is.data.frame(x)) as.matrix(x[keep]) else x
  storage.mode(m) <- "double"
  if (anyNA(m) || !all(is.finite(m))) {
    stop("the numeric columns of 'x' have missing or infinite values; remove them or give ",
         "a 'distance' function that handles them", call. = FALSE)
  }
  unname(m)
}

# Euclidean distances between rows a and rows b of m, from |a|^2 + |b|^2 - 2 a.b
# on the centred columns, with the entries where that sum cancels (points
# close together relative to their norms) recomputed from the differences.
euclidean_rows <- function(m) {
  m <- m - rep(colMeans(m), each = nrow(m))
  # in the data's own unit (a power of two, exact), where no square
  # overflows or underflows; the distances are scaled back
  unit <- own_unit(m)
  m <- m / unit
  norms <- rowSums(m * m)
  # b = NULL: all rows
  function(a, b) {
    ma <- m[a, , drop = FALSE]
    mb <- if (is.null(b)) m else m[b, , drop = FALSE]
    nb <- if (is.null(b)) norms else norms[b]
    size <- outer(norms[a], nb, "+")
    d2 <- size - 2 * tcrossprod(ma, mb)
    close <- which(d2 < 1e-6 * size)
    if (length(close)) {
      r <- (close - 1L) %% length(a) + 1L
      s <- (close - 1L) %/% length(a) + 1L
      d2[close] <- rowSums((ma[r, , drop = FALSE] - mb[s, , drop = FALSE])^2)
    }
    sqrt(d2) * unit
  }
}

user_distance <- function(x, distance) {
  n <- nrow(x)
  function(a, b) {
    d <- distance(x[a, , drop = FALSE], if (is.null(b)) x else x[b, , drop = FALSE])
    if (is.null(b)) b <- seq_len(n)
    if (is.data.frame(d)) d <- as.matrix(d)
    if (!is.numeric(d) && !(is.logical(d) && all(is.na(d)))) {
      stop("'distance' must return a numeric matrix", call. = FALSE)
    }
    # a vector will do when one of the sets is a single row, as apply() and
    # friends drop that dimension
    shape <- if (is.null(dim(d))) length(d) else dim(d)
    want <- c(length(a), length(b))
    if (!identical(as.numeric(shape), as.numeric(want)) &&
        !(length(shape) == 1L && min(want) == 1L && shape == max(want))) {
      got <- if (length(shape) == 1L) sprintf("a vector of %.0f values", as.numeric(shape)) else {
        sprintf("a %s array", paste(shape, collapse = " x "))
      }
      stop(sprintf(paste0("'distance' returned %s for rows a and b of %d and %d rows: it must ",
                          "return the nrow(a) x nrow(b) matrix (%d x %d) of their dissimilarities"),
                   got, want[1L], want[2L], want[1L], want[2L]), call. = FALSE)
    }
    d <- matrix(as.double(d), length(a), length(b))
    bad <- which(!is.na(d) & (d < 0 | !is.finite(d)))
    if (length(bad)) {
      stop(sprintf("'distance' returned %s between rows %d and %d; dissimilarities must be finite and non-negative",
                   format(d[bad[1L]]), a[(bad[1L] - 1L) %% length(a) + 1L],
                   b[(bad[1L] - 1L) %/% length(a) + 1L]), call. = FALSE)
    }
    d
  }
}

# Max-min choice of k landmarks from a random first object. Returns their
# rows and the k x k matrix of their dissimilarities, filled from the
# dissimilarities to all objects that each step computes anyway.
maxmin_landmarks <- function(data, k) {
  n <- data$n
  index <- integer(k)
  dissim <- matrix(0, k, k)
  index[1L] <- sample.int(n, 1L)
  reach <- rep(Inf, n)
  for (r in seq_len(k)) {
    if (r > 1L) index[r] <- which.max(reach)
    to_all <- as.vector(data$between(index[r], NULL))
    if (r > 1L) {
      prev <- index[seq_len(r - 1L)]
      dissim[r, seq_len(r - 1L)] <- to_all[prev]
      dissim[seq_len(r - 1L), r] <- to_all[prev]
    }
    # a missing dissimilarity says nothing about how far the object is
    to_all[is.na(to_all)] <- Inf
    reach <- pmin(reach, to_all)
    reach[index[seq_len(r)]] <- -1
  }
  list(index = index, dissim = dissim)
}

# Places the rows `rest` against the landmark fit's model, in blocks run
# under the user's future plan. Each block computes its own dissimilarities.
place_against_landmarks <- function(model, data, landmarks, rest) {
  # blocks of bounded memory, and at least a few of them to share out
  size <- max(1L, min(floor(landmark_block_entries / length(landmarks)),
                      ceiling(length(rest) / 8)))
  blocks <- split(rest, ceiling(seq_along(rest) / size))
  parts <- future.apply::future_lapply(unname(blocks),
                                       landmark_block_placer(model, data$between, landmarks),
                                       future.seed = TRUE)
  list(conf = do.call(rbind, c(list(matrix(0, 0, model$ndim)), lapply(parts, `[[`, "conf"))),
       value = unlist(lapply(parts, `[[`, "value")),
       extrapolated = unlist(lapply(parts, `[[`, "extrapolated")),
       iter = unlist(lapply(parts, `[[`, "iter")),
       converged = unlist(lapply(parts, `[[`, "converged")))
}

# Rows times landmarks in one block of the parallel placement.
landmark_block_entries <- 2^21

# The function each block runs; built here so that it carries only what a
# block needs to a worker.
landmark_block_placer <- function(model, between, landmarks) {
  defaults <- formals(predict.mdscale)
  function(rows) {
    # on the threads of the process that runs the block (one in a future worker)
    control <- placement_control(defaults$max_iter, defaults$tol)
    res <- place_objects(model, between(rows, landmarks), NULL, control)
    placement_result(res, NULL, model, "full")
  }
}

landmark_fit <- function(fit, data, landmarks, rest, placed, call) {
  # its pairs and distances are the landmarks': kept as they are
  fit["distances"] <- list(fit_distances(fit))
  fit["pairs"] <- list(fit_pairs(fit))
  n <- data$n
  conf <- matrix(0, n, fit$ndim, dimnames = list(data$labels, colnames(fit$conf)))
  conf[landmarks, ] <- fit$conf
  conf[rest, ] <- placed$conf
  fit$conf <- fit$points <- conf
  fit$n <- n
  labels <- data$labels
  obj <- function(k) {
    rows <- landmarks[as.integer(k)]
    if (unique_labels(labels)) factor(labels[rows], levels = labels) else rows
  }
  fit$pairs$i <- obj(fit$pairs$i)
  fit$pairs$j <- obj(fit$pairs$j)
  fit$landmarks <- landmarks
  fit$placed <- data.frame(object = rest, value = placed$value,
                           extrapolated = placed$extrapolated, iter = placed$iter,
                           converged = placed$converged)
  fit$call <- call
  class(fit) <- c("mds_landmarks", "mdscale")
  fit
}

# The landmark fit alone, as a fit of mdscale() of the landmarks.
landmark_view <- function(x) {
  at <- match(seq_len(x$n), x$landmarks)
  view <- x
  view$conf <- view$points <- x$conf[x$landmarks, , drop = FALSE]
  view$n <- length(x$landmarks)
  labels <- rownames(view$conf)
  obj <- function(k) {
    pos <- at[as.integer(k)]
    if (unique_labels(labels)) factor(labels[pos], levels = labels) else pos
  }
  view$pairs$i <- obj(x$pairs$i)
  view$pairs$j <- obj(x$pairs$j)
  # unlabelled objects are named by their rows of the data
  view$object_rows <- x$landmarks
  view$landmarks <- NULL
  view$placed <- NULL
  class(view) <- "mdscale"
  view
}

placement_lines <- function(x) {
  p <- x$placed
  if (!nrow(p)) return(sprintf("All %d objects are landmarks (a full fit)", x$n))
  c(sprintf("Landmark fit of %d of %d objects; the other %d placed against the landmarks",
            length(x$landmarks), x$n, nrow(p)),
    sprintf("Placed objects: %s per object median %.4g, largest %.4g; %d extrapolated, %d not converged",
            x$criterion, stats::median(p$value), max(p$value), sum(p$extrapolated),
            sum(!p$converged)))
}

#' @rdname mds_landmarks
#' @param object A result of `mds_landmarks()`.
#' @export
print.mds_landmarks <- function(x, ...) {
  cat(fit_header(landmark_view(x)), placement_lines(x), sep = "\n")
  invisible(x)
}

#' @rdname mds_landmarks
#' @export
summary.mds_landmarks <- function(object, ...) {
  s <- summary(landmark_view(object))
  s$header <- c(s$header, placement_lines(object))
  s
}

#' @rdname mds_landmarks
#' @param type For `plot()`, the plot of [plot.mdscale()]; for `predict()`,
#'   as in [predict.mdscale()].
#' @export
plot.mds_landmarks <- function(x, type = c("configuration", "shepard", "contributions"), ...) {
  type <- plot_type(type, missing(type), ordination_types)
  map <- type %in% c("configuration", ordination_types)
  plot.mdscale(if (map) x else landmark_view(x), type = type, ...)
  invisible(x)
}

#' @rdname mds_landmarks
#' @param newdata Dissimilarities from new objects to the landmarks.
#' @export
predict.mds_landmarks <- function(object, newdata, ...) {
  predict.mdscale(landmark_view(object), newdata, ...)
}
