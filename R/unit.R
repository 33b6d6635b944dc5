# The core's unit. Dissimilarities far from 1 are fitted and evaluated
# divided by a power of two u that brings the largest to [1, 2): far outside
# that range the core's sums of squares and fourth powers overflow or
# underflow, and its line search, whose test for a collapsed bracket has an
# absolute floor, can stop a fit of very small dissimilarities after its first
# step. Dividing by a power of two, and multiplying the results back, is
# exact, so a problem in that unit gives, bit for bit, the results of the
# rescaled data. Weights whose largest lies outside [1e-50, 1e50] are divided
# by that largest weight v, so that the weighted sums neither overflow nor
# lose their digits below the smallest normal double; equal weights then
# become exactly 1, and such a fit is the unit-weight fit. Only strain's value
# and gradient depend on v (through its root, one rounding).
#
# Every quantity scales with powers of u and v: in the user's unit it is its
# value in the core's unit times u^a v^b.
#                      a     b
#   length             1     0    dissimilarities, starts, configurations,
#                                 distances, disparities
#   weight             0     1
#   value              0     0    the ratio criteria (stress, S-stress, Sammon)
#                      2   1/2    strain
#   gradient          -1     0    the ratio criteria
#                      1   1/2    strain

# The unit of the pair list p: a list with `length` (u) and `weight` (v).
core_unit <- function(p) {
  list(length = length_unit(max(p$dissim)),
       weight = if (is.null(p$weight)) 1 else weight_unit(max(p$weight)))
}

# The power of two u for a largest length `top` (see above).
length_unit <- function(top) power_unit(top, 1e-3, 1e50)

# The same rule for numbers that have a scale of their own (a configuration
# compared with nothing but itself, the coordinates of data): divided by
# this, their largest absolute value lies in [1e-3, 1e50] or [1, 2), where
# their squares, fourth powers and products neither overflow nor underflow.
own_unit <- function(x) {
  top <- max(abs(x))
  if (is.finite(top)) length_unit(top) else 1
}

# 1 when `top` lies within [low, high] (or is zero), otherwise the largest
# power of two that is not above it.
power_unit <- function(top, low, high) {
  if (in_range(top, low, high)) return(1)
  e <- floor(log2(top))
  # log2() rounds up to the next integer just below a power of two (and to
  # 1024 for the largest doubles)
  if (2^e > top) e <- e - 1
  2^e
}

# 1 when the largest weight lies within [1e-50, 1e50], otherwise that weight.
weight_unit <- function(top) if (in_range(top, 1e-50, 1e50)) 1 else top

in_range <- function(top, low, high) top <= high && (top >= low || top == 0)

# The power a of u for each kind of quantity, and the factor of v (v itself
# for weights, its root for strain's value and gradient, else 1).
unit_powers <- function(what, criterion) {
  strain <- identical(criterion, "strain")
  switch(what,
         length = list(a = 1L, v = function(v) 1),
         weight = list(a = 0L, v = function(v) v),
         value = if (strain) list(a = 2L, v = sqrt) else list(a = 0L, v = function(v) 1),
         gradient = if (strain) list(a = 1L, v = sqrt) else list(a = -1L, v = function(v) 1))
}

# x, a quantity of kind `what` in the user's unit, in the core's unit.
into_unit <- function(x, unit, what = "length", criterion = NULL) {
  k <- unit_powers(what, criterion)
  scale_power(scale_power(x, unit$length, -k$a), k$v(unit$weight), -1L)
}

# x, a quantity of kind `what` in the core's unit, in the user's unit.
out_of_unit <- function(x, unit, what = "length", criterion = NULL) {
  k <- unit_powers(what, criterion)
  scale_power(scale_power(x, unit$length, k$a), k$v(unit$weight), 1L)
}

# The dissimilarities and weights of the pair list p in the core's unit.
pairs_into_unit <- function(p, unit) {
  p$dissim <- into_unit(p$dissim, unit)
  if (!is.null(p$weight)) p$weight <- into_unit(p$weight, unit, "weight")
  p
}

# x times u^k, one exact factor at a time (u^2 itself can overflow or
# underflow where x * u * u does not).
scale_power <- function(x, u, k) {
  if (u == 1 || is.null(x)) return(x)
  for (step in seq_len(abs(k))) x <- if (k > 0) x * u else x / u
  x
}
