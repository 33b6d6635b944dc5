# Writes the seed corpus of the core's fuzz target (fuzz/corpus/), one file
# per seed, in the byte layout that fuzz/fuzz_core.cpp decodes (see
# fuzz/README.md). Run from the repository root: Rscript fuzz/make-seeds.R

# One value: a multiple of 1/4 in -8 ... 23.75 fits in one byte; anything
# else is written as the marker 0xF8 and the 8 bytes of the double.
enc_value <- function(v) {
  if (is.finite(v) && v * 4 == round(v * 4) && v >= -8 && v <= 23.75 &&
      !(v == 0 && 1 / v < 0)) {
    return(as.raw(v * 4 + 32))
  }
  c(as.raw(0xF8), writeBin(v, raw(), size = 8, endian = "big"))
}
enc_values <- function(x) unlist(lapply(as.numeric(x), enc_value))

# A problem in the decoder's terms. Indices and counts below 0xE0/0xF0 are
# read modulo their range, so small values are written as they are.
seed <- function(kind, n, conf, pairs = NULL, dissim = NULL, weights = NULL, tie = 1L,
                 target = matrix(0, n, n), product_weights = matrix(0, n, n),
                 point_weights = rep(1, n), max_iter = 10L, tol = 1e-4, step_tol = 1e-8,
                 trace = 0L, memory_size = 5L, window = 1L, shape_codes = c(0, 0, 0, 0),
                 length_codes = c(0, 0, 0, 0), conf_code = 0, stop_warning = 0L,
                 stop_poll = 0L, raw_n = NULL, conf_values = as.numeric(conf)) {
  m <- if (is.null(pairs)) 0L else nrow(pairs)
  if (is.null(weights)) weights <- rep(1, m)
  stop_byte <- function(k) if (k > 0) as.raw(0x80 + k - 1) else as.raw(0)
  c(as.raw(kind - 1L), as.raw(tie - 1L), if (is.null(raw_n)) as.raw(n) else as.raw(raw_n),
    as.raw(ncol(conf)), as.raw(conf_code), as.raw(m), as.raw(length_codes[1:3]),
    if (m) as.raw(pairs[, 1]), if (m) as.raw(pairs[, 2]),
    enc_values(dissim), enc_values(weights), enc_values(conf_values),
    as.raw(shape_codes[1:2]), enc_values(target), as.raw(shape_codes[3:4]),
    enc_values(product_weights), as.raw(length_codes[4]), enc_values(point_weights),
    as.raw(max_iter + 1L), enc_value(tol), enc_value(step_tol), as.raw(trace),
    as.raw(memory_size + 1L), as.raw(window + 1L), stop_byte(stop_warning),
    stop_byte(stop_poll))
}

# Five points in the plane on a quarter grid, all ten pairs.
truth <- matrix(c(0, 1, 3, 2, 0.5, 0, 0.5, 1, 3, 2), 5)
pairs <- t(combn(0:4, 2))
dissim <- round(4 * sqrt(rowSums((truth[pairs[, 1] + 1, ] - truth[pairs[, 2] + 1, ])^2))) / 4
start <- matrix(c(0.25, 1.5, 2.5, 2, 1, -0.5, 1, 0.75, 2.5, 1.5), 5)
tied <- replace(dissim, c(2, 5, 9), 2)

# Strain: four points, the centred products of a configuration.
x4 <- matrix(c(0, 2, 1, 3, 1, 0, 2, 2), 4)
y4 <- sweep(x4, 2, colMeans(x4))
target4 <- round(4 * tcrossprod(y4)) / 4
start4 <- matrix(c(0.5, 1.5, 1, 2.5, 1, 0.25, 2, 1.75), 4)

seeds <- list(
  stress_primary = seed(1L, 5L, start, pairs, tied, tie = 1L),
  stress_secondary = seed(1L, 5L, start, pairs, tied, tie = 2L),
  sstress = seed(2L, 5L, start, pairs, dissim, weights = rep(c(1, 2), 5)),
  metric_stress = seed(3L, 5L, start, pairs, dissim),
  metric_sstress = seed(4L, 5L, start, pairs, dissim, memory_size = 1L, window = 0L),
  sammon = seed(5L, 5L, start, pairs, dissim, trace = 2L),
  # the kinds fitted to a transformation (first bytes 0xE0, 0xE1); the
  # spline's basis, in the target's place, has a row for each of 4 pairs
  interval = seed(0xE1L, 5L, start, pairs, tied, weights = rep(c(1, 0.5), 5)),
  spline = seed(0xE2L, 5L, start, pairs[1:4, ], dissim[1:4],
                target = cbind(dissim[c(1:4, 4)], pmax(dissim[c(1:4, 4)] - 2, 0), 0, 1, 0)),
  strain = seed(6L, 4L, start4, target = target4, product_weights = matrix(1, 4, 4),
                point_weights = c(1, 2, 1, 1)),
  # product weights with a column short: subscript warnings, the third throws
  strain_warnings = seed(6L, 4L, start4, target = target4,
                         product_weights = matrix(1, 4, 3), shape_codes = c(0, 0, 0, 0xC1),
                         stop_warning = 3L),
  # the host's interrupt poll throws at the second iteration
  interrupted = seed(3L, 5L, start, pairs, dissim, max_iter = 10L, tol = 0, step_tol = 0,
                     stop_poll = 2L),
  # NaN and infinite values
  non_finite = seed(3L, 5L, replace(start, 3, Inf), pairs, replace(dissim, 4, NaN)),
  nan_strain = seed(6L, 4L, start4, target = replace(target4, 6, NaN),
                    product_weights = matrix(1, 4, 4)),
  # rejections: an index out of range, a short weight vector, a wrong row
  # count, a configuration shorter than its shape, a negative point count,
  # a zero memory
  bad_index = seed(3L, 5L, start, rbind(pairs[1:9, ], c(0, 0xE1)), dissim),
  short_weights = seed(3L, 5L, start, pairs, dissim, weights = rep(1, 9),
                       length_codes = c(0xE0, 0, 0, 0)),
  conf_rows = seed(3L, 5L, start[1:4, ], pairs, dissim, conf_code = 0xE2),
  # a view of 9 elements claiming 5 x 2
  conf_size = seed(3L, 5L, start, pairs, dissim, conf_code = 0xE4, conf_values = start[-10]),
  negative_n = seed(1L, 0L, matrix(0, 3, 2), raw_n = 0xF0),
  zero_memory = seed(3L, 5L, start, pairs, dissim, memory_size = 0L),
  # empty shapes
  no_pairs = seed(1L, 3L, matrix(c(0, 1, 2), 3)),
  no_points = seed(6L, 0L, matrix(0, 0, 2), point_weights = numeric(0))
)

dir.create("fuzz/corpus", showWarnings = FALSE)
for (name in names(seeds)) writeBin(seeds[[name]], file.path("fuzz/corpus", name))
cat("wrote", length(seeds), "seeds to fuzz/corpus\n")
