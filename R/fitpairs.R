# The parts of a fit made when they are read. The table of replicates keeps
# each start's configuration in place of its RMSE column, and the distinct
# solutions their configurations as the core returned them (see
# replicate_store() and solution_store()); `fit$replicates` and
# `fit$solutions` make them. The pairs and distances: a fit of a full triangle (a dist object
# or a square matrix) keeps, in place of its pair frame, the numbers that
# rebuild it (n, the dissimilarities, the weights unless all are 1), and no
# distances: those follow from the configuration. Both are made when read,
# through the accessors below, which the package's own code uses, and through
# `fit$pairs`, `fit$distances` (and `[[`), which give what they always gave.
# At n = 4,000 a nonmetric fit so holds 16 bytes per pair (dissimilarities
# and disparities) instead of 48.

# The compact pairs of a full triangle p (in the user's unit).
triangle_store <- function(p) {
  unit <- is.null(p$weight) || all(p$weight == 1)
  structure(list(n = p$n, dissim = p$dissim, weight = if (!unit) p$weight, labels = p$labels),
            class = "mds_triangle")
}

# The pair list a triangle store stands for.
triangle_pairs_of <- function(store) {
  list(i = NULL, j = NULL, dissim = store$dissim,
       weight = if (is.null(store$weight)) rep(1, length(store$dissim)) else store$weight,
       n = store$n, labels = store$labels, triangle = TRUE)
}

stored_pairs <- function(fit) .subset2(fit, "pairs")

is_stored_triangle <- function(fit) inherits(stored_pairs(fit), "mds_triangle")

# The pair frame of a fit: i, j, dissim, weight (see ?mdscale, Value).
fit_pairs <- function(fit) {
  pairs <- stored_pairs(fit)
  if (inherits(pairs, "mds_triangle")) pair_frame(triangle_pairs_of(pairs)) else pairs
}

# The dissimilarities and the weights of the pairs of a fit, and their count.
fit_dissim <- function(fit) stored_pairs(fit)$dissim

fit_weights <- function(fit) {
  pairs <- stored_pairs(fit)
  if (inherits(pairs, "mds_triangle") && is.null(pairs$weight)) {
    return(rep(1, length(pairs$dissim)))
  }
  pairs$weight
}

fit_pair_count <- function(fit) length(fit_dissim(fit))

# The distances of the configuration for the pairs of a fit: for a full
# triangle computed from the configuration, in the fit's unit as they were
# when the fit was made (the same bits: scaling by the unit, a power of two,
# is exact).
fit_distances <- function(fit) {
  d <- .subset2(fit, "distances")
  if (!is.null(d) || !is_stored_triangle(fit)) return(d)
  unit <- fit_unit(fit)
  out_of_unit(pair_distances(into_unit(.subset2(fit, "conf"), unit),
                             list(n = .subset2(fit, "n"), triangle = TRUE)), unit)
}

# The pairs of a fit with their dissimilarities and weights in another unit
# (into_unit() or out_of_unit() as `to`).
pairs_in_unit <- function(pairs, unit, to) {
  pairs$dissim <- to(pairs$dissim, unit)
  if (!is.null(pairs$weight)) pairs$weight <- to(pairs$weight, unit, "weight")
  pairs
}

#' @export
`$.mdscale` <- function(x, name) fit_component(x, name)

#' @export
`[[.mdscale` <- function(x, i, ...) {
  if (is.character(i) && length(i) == 1L && !...length()) return(fit_component(x, i, exact = TRUE))
  NextMethod()
}

# Component `name` of a fit, made by make() from its store when it holds one
# of class `store`.
made_when_read <- function(x, name, store, make) {
  kept <- .subset2(x, name)
  if (inherits(kept, store)) make(kept) else kept
}

# Component `name` of a fit, matched as `$` matches names (a unique partial
# match, unless exact).
fit_component <- function(x, name, exact = FALSE) {
  full <- if (exact) name else names(x)[pmatch(name, names(x))]
  if (identical(full, "pairs")) return(fit_pairs(x))
  if (identical(full, "distances")) return(fit_distances(x))
  if (identical(full, "replicates")) return(made_when_read(x, full, "mds_replicates", replicate_table))
  if (identical(full, "solutions")) return(made_when_read(x, full, "mds_solutions", solution_list))
  .subset2(x, name, exact = exact)
}
