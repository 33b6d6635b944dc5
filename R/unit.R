# The core's unit. Dissimilarities far from 1 are fitted and evaluated
# divided by a power of two u that brings the largest to [1, 2): far outside
# that range the core's sums of squares and fourth powers overflow or
# underflow, and its line search, whose test for a collapsed bracket has an
# absolute floor, can stop a fit of very small dissimilarities after its first
# step. Dividing by a power of two, and multiplying the results back, is
# exact, so a problem in that unit gives, bit for bit, the results of the
# rescaled dissimilarities.
#
# Every quantity has a power of u: in the user's unit it is its value in the
# core's unit times u^power.
#   length     1   dissimilarities, starts, configurations, distances, disparities
#   value      0   the ratio criteria; strain, in squared units: 2
#   gradient  -1   the ratio criteria; strain: 1

# The unit of the pair list p: 1 when its largest dissimilarity lies within
# [1e-3, 1e50] (or all are zero), otherwise the power of two that brings the
# largest to [1, 2).
core_unit <- function(p) {
  top <- max(p$dissim)
  if (top <= 1e50 && (top >= 1e-3 || top == 0)) return(list(length = 1))
  e <- floor(log2(top))
  # log2() rounds up to the next integer just below a power of two (and to
  # 1024 for the largest doubles)
  if (2^e > top) e <- e - 1
  list(length = 2^e)
}

unit_power <- function(what, criterion) {
  strain <- identical(criterion, "strain")
  switch(what,
         length = 1L,
         value = if (strain) 2L else 0L,
         gradient = if (strain) 1L else -1L)
}

# x, a quantity of kind `what` in the user's unit, in the core's unit.
into_unit <- function(x, unit, what = "length", criterion = NULL) {
  scale_power(x, unit$length, -unit_power(what, criterion))
}

# x, a quantity of kind `what` in the core's unit, in the user's unit.
out_of_unit <- function(x, unit, what = "length", criterion = NULL) {
  scale_power(x, unit$length, unit_power(what, criterion))
}

# The dissimilarities of the pair list p in the core's unit.
pairs_into_unit <- function(p, unit) {
  p$dissim <- into_unit(p$dissim, unit)
  p
}

# x times u^k, one exact factor at a time (u^2 itself can overflow or
# underflow where x * u * u does not).
scale_power <- function(x, u, k) {
  if (u == 1 || is.null(x)) return(x)
  for (step in seq_len(abs(k))) x <- if (k > 0) x * u else x / u
  x
}
