# The verbs of the generics package (tidy, glance, augment) and nobs() for
# fits: one row per object, one row per fit, the fit bound to the user's data.

#' Tidy a scaling fit: one row per object, one per fit, or the user's data
#'
#' Methods for the `tidy()`, `glance()` and `augment()` verbs of the generics
#' package (the verbs of broom), and for [stats::nobs()].
#'
#' `tidy()` gives one row per object: its `type` (`"sites"`), its `label`,
#' its coordinates (`D1`, `D2`, ...) and its `contribution` to the criterion
#' in percent (see [summary.mdscale()]); then, for a fit with species scores
#' (see Species scores in [mdscale()]), one row per species of `type`
#' `"species"`, whose `contribution` is `NA`. `matrix` chooses these rows,
#' as it chooses a matrix in broom's `tidy()` of a `prcomp` fit: `"sites"`
#' or `"species"` alone (`tidy(fit, "species")`), or `"all"` (the default)
#' for both. For a fit of [mds_landmarks()]
#' the contributions are those of the landmark fit, and `NA` for the objects
#' placed against the landmarks, which are not part of it.
#'
#' `glance()` gives one row per fit: `criterion`, `value`, `n` (objects),
#' `pairs`, `ndim`, `iterations` and `converged` (of the best start),
#' `starts` (the number of starts), `best_found` (in how many starts the best
#' solution was reached, for fits whose table of starts records it), and the
#' fit indices `stress1`, `stress2`, `r2_nonmetric`, `r2_dissim` and
#' `eigen_share` (see Fit indices).
#'
#' `augment()` binds the coordinates (`.D1`, `.D2`, ...), the contribution
#' (`.contribution`) and the label (`.label`) of each object to `data`, a
#' data frame with one row per object, such as the environmental table of a
#' community. The rows are matched by their names when `data` has row names
#' and the fit labels that name each object once (they must then name the
#' same objects), and taken in order otherwise. Without `data` the result
#' has these columns only. The result is what [autoplot.mdscale()] maps
#' colour and shape from.
#'
#' `nobs()` is the number of objects, as for vegan's ordinations.
#'
#' @inheritSection mdscale-methods Fit indices
#'
#' @param x A fit returned by [mdscale()].
#' @param object A fit returned by [mdscale()].
#' @param data A data frame (or a matrix) with one row per object, or `NULL`.
#' @param matrix For `tidy()`: the rows to give, `"all"` (the default),
#'   `"sites"` or `"species"` (a fit without species scores has none).
#' @param ... Not used: an argument of another name is an error that names
#'   it.
#' @return `tidy()`, `glance()` and `augment()`: data frames as described
#'   above. `nobs()`: a whole number.
#' @seealso [mdscale()], [autoplot.mdscale()], [mdscale-vegan]
#' @examples
#' fit <- mdscale(dist(scale(swiss)))
#' head(tidy(fit))
#' glance(fit)
#' a <- augment(fit, swiss)
#' head(a[, c("Catholic", ".D1", ".D2", ".contribution")])
#' nobs(fit)
#' @name tidy.mdscale
NULL

#' @importFrom generics tidy
#' @export
generics::tidy

#' @importFrom generics glance
#' @export
generics::glance

#' @importFrom generics augment
#' @export
generics::augment

#' @rdname tidy.mdscale
#' @export
tidy.mdscale <- function(x, matrix = "all", ...) {
  unused_arguments(...)
  matrix <- choice(matrix, c("all", "sites", "species"), "matrix")
  if (matrix == "species" && is.null(x$species)) {
    stop(paste0("the fit has no species scores: they come with a fit of a community table ",
                "(mdscale(comm, distance = \"bray\")) or vegan::sppscores(fit) <- comm"),
         call. = FALSE)
  }
  frame <- data.frame(type = "sites", label = object_labels(x), stringsAsFactors = FALSE)
  frame <- cbind(frame, coordinates_frame(x, ""), contribution = point_contributions(x))
  if (matrix == "sites" || is.null(x$species)) return(frame)
  sp <- data.frame(type = "species", label = rownames(x$species), stringsAsFactors = FALSE)
  sp <- cbind(sp, stats::setNames(as.data.frame(unname(x$species)), colnames(x$conf)),
              contribution = NA_real_)
  if (matrix == "species") return(sp)
  rbind(frame, sp)
}

#' @rdname tidy.mdscale
#' @export
glance.mdscale <- function(x, ...) {
  unused_arguments(...)
  rep_table <- x$replicates
  frame <- data.frame(criterion = x$criterion, value = x$value, n = x$n,
                      pairs = fit_pair_count(x), ndim = x$ndim, iterations = x$iter,
                      converged = x$converged, starts = nrow(rep_table),
                      stringsAsFactors = FALSE)
  if (!is.null(rep_table$same)) frame$best_found <- sum(rep_table$same)
  cbind(frame, as.data.frame(fit_indices(x)[reported_indices]))
}

#' @rdname tidy.mdscale
#' @export
augment.mdscale <- function(x, data = NULL, ...) {
  unused_arguments(...)
  own <- cbind(coordinates_frame(x, "."), .contribution = point_contributions(x),
               .label = object_labels(x), stringsAsFactors = FALSE)
  if (is.null(data)) return(own)
  data <- augment_data(data, x)
  rows <- data_rows(data, x)
  own <- own[rows, , drop = FALSE]
  data[names(own)] <- own
  data
}

#' @rdname tidy.mdscale
#' @importFrom stats nobs
#' @export
nobs.mdscale <- function(object, ...) object$n

# The object labels, or the object numbers when the fit has none.
object_labels <- function(fit) {
  lab <- rownames(fit$conf)
  if (is.null(lab)) as.character(object_numbers(fit)) else lab
}

# The numbers of the objects: 1 to n, or for the landmark fit within a fit of
# mds_landmarks() (see landmark_view()) the landmarks' rows of the data.
object_numbers <- function(fit) {
  if (is.null(fit$object_rows)) seq_len(fit$n) else fit$object_rows
}

# The configuration as a data frame, its columns named by the dimensions
# with a prefix ("" or ".").
coordinates_frame <- function(fit, prefix) {
  frame <- as.data.frame(unname(fit$conf))
  names(frame) <- paste0(prefix, colnames(fit$conf))
  frame
}

augment_data <- function(data, fit) {
  if (is.matrix(data)) data <- as.data.frame(data, stringsAsFactors = FALSE)
  if (!is.data.frame(data)) {
    stop("'data' must be a data frame with one row per object", call. = FALSE)
  }
  if (nrow(data) != fit$n) {
    stop(sprintf("'data' has %d rows but the fit has %d objects", nrow(data), fit$n),
         call. = FALSE)
  }
  data
}

# The row of the fit for each row of data: by name when data has row names
# and the fit's labels name each object once, otherwise in order.
data_rows <- function(data, fit) {
  labels <- rownames(fit$conf)
  if (.row_names_info(data) < 0L || !unique_labels(labels)) return(seq_len(fit$n))
  rows <- match(rownames(data), labels)
  if (anyNA(rows)) {
    stop(sprintf(paste0("the row names of 'data' do not match the labels of the fit ",
                        "(\"%s\" is not one of them); remove them (rownames(data) <- NULL) ",
                        "to match the rows in order"), rownames(data)[which(is.na(rows))[1L]]),
         call. = FALSE)
  }
  rows
}
