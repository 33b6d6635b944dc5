# The transformations of the dissimilarities that the criteria "interval" and
# "spline" fit at every evaluation: a + b delta (b >= 0), and a + the sum of
# b_j I_j(delta) (every b_j >= 0) over an I-spline basis. The basis is made
# here only; the fit (through the core), predict() and the Shepard curve all
# take it from ispline_basis().

# Knots of the spline basis of the dissimilarities x: the smallest and the
# largest, and `n_knots` interior knots at equally spaced quantiles of the
# distinct values (duplicates, which heavy ties can give, dropped). The
# quantiles are of type 6 (the value at position p (u + 1) among u sorted
# values), the knots smacof places.
spline_knots <- function(x, n_knots) {
  x <- x[is.finite(x)]
  v <- sort(unique(x))
  inner <- if (n_knots > 0L && length(v) > 2L) {
    unique(stats::quantile(v, seq_len(n_knots) / (n_knots + 1L), names = FALSE, type = 6))
  } else {
    numeric(0)
  }
  lo <- v[1L]
  hi <- v[length(v)]
  list(boundary = c(lo, hi), interior = inner[inner > lo & inner < hi])
}

# A spline that gets fewer interior knots than `spline_knots` asks for (the
# quantiles of few distinct dissimilarities coincide, or fall on the
# smallest or largest) says so, once per fit: the knots used (`knots`, of
# spline_knots()) are in the fit's transformation, the number asked in its
# control.
fewer_knots_warning <- function(knots, dissim, control) {
  used <- length(knots$interior)
  if (used >= control$spline_knots) return(invisible())
  warning(sprintf(paste0(
    "spline_knots = %d asks for more interior knots than the %d distinct dissimilarities ",
    "give: %d of the knots at their quantiles fall strictly between the smallest and the ",
    "largest and differ from each other, and the spline has those %d (fit$transformation$knots)"),
    control$spline_knots, length(unique(dissim[is.finite(dissim)])), used, used), call. = FALSE)
}

# The I-spline basis at x: one column per basis function (degree + the
# number of interior knots), each nondecreasing from 0 at the lower boundary
# knot to 1 at the upper. Column j is the sum of the B-splines j + 1, j + 2,
# ... of the same degree on the knots with the boundary knots repeated
# degree + 1 times (each such sum is the integral of an M-spline; Ramsay,
# 1988). Values outside the boundary knots are those at the nearer boundary.
ispline_basis <- function(x, knots, degree) {
  lo <- knots$boundary[1L]
  hi <- knots$boundary[2L]
  t <- c(rep(lo, degree + 1L), knots$interior, rep(hi, degree + 1L))
  x <- pmin(pmax(x, lo), hi)
  nb <- length(t) - 1L
  # degree 0: the indicators of the knot intervals, the upper boundary in the
  # last interval of positive length
  B <- matrix(0, length(x), nb)
  for (i in seq_len(nb)) B[, i] <- x >= t[i] & x < t[i + 1L]
  if (hi > lo) B[which(x == hi), max(which(t[-1L] > t[-length(t)]))] <- 1
  for (k in seq_len(degree)) {
    nb <- nb - 1L
    raised <- matrix(0, length(x), nb)
    for (i in seq_len(nb)) {
      a <- t[i + k] - t[i]
      b <- t[i + k + 1L] - t[i + 1L]
      raised[, i] <- (if (a > 0) (x - t[i]) / a * B[, i] else 0) +
        (if (b > 0) (t[i + k + 1L] - x) / b * B[, i + 1L] else 0)
    }
    B <- raised
  }
  out <- matrix(0, length(x), nb - 1L)
  tail <- numeric(length(x))
  for (j in rev(seq_len(nb - 1L))) {
    tail <- tail + B[, j + 1L]
    out[, j] <- tail
  }
  out
}

# The basis of the spline criterion for the dissimilarities x with the
# control settings: its matrix (one row per pair), made from the rows of the
# distinct values (rating scales have a handful), and its knots and degree.
spline_setup <- function(x, control) {
  u <- unique(x)
  knots <- spline_knots(u, control$spline_knots)
  basis <- ispline_basis(u, knots, control$spline_degree)
  list(basis = basis[match(x, u), , drop = FALSE], knots = knots,
       degree = control$spline_degree)
}

# The random starts among `starts` (one per task) of an interval or spline
# fit, brought to the data first: the fits of metric stress from them (with
# the same settings, without the progress table, side by side in one call),
# from which the criterion is then minimised. Random distances are as likely
# to fall as to rise with the dissimilarities; where they fall, the fitted
# slope (every coefficient of a spline) is 0, the disparities are the mean
# distance, and the criterion, blind to the data, pulls the points towards
# an even cloud, a local minimum that 6 to 11 of 20 random starts of the
# interval criterion reached on judgement data. Metric stress has no such
# minimum, and its fit rises with the dissimilarities. Other starts and
# criteria are returned as they are, and so is a random start whose metric
# fit is not finite.
transformation_starts <- function(starts, tasks, core, control) {
  random <- which(vapply(tasks, `[[`, "", "kind") == "random")
  if (!length(random) || !is_transformation(criterion_names[core$criterion])) return(starts)
  core$criterion <- criterion_code("metric_stress")
  core$target <- matrix(0, 0, 0)
  control$trace <- FALSE
  res <- run_engines(core, lapply(starts[random], `[[`, "conf"), control, control$threads)
  for (k in seq_along(random)) {
    if (all(is.finite(res$conf[[k]]))) starts[[random[k]]]$conf <- res$conf[[k]]
  }
  starts
}

# The fitted transformation of an interval or spline fit with the core
# inputs `core` at configuration x (both in the core's unit), in the user's
# unit (lengths times `unit`): a list with criterion, intercept,
# coefficients, and for splines knots (`knots`, of the dissimilarities in
# the user's unit) and degree; and the disparities in the core's unit.
fitted_transformation <- function(core, x, criterion, control, knots, unit) {
  r <- transformation_once(core, x)
  # the slope of the line has no unit; the spline's coefficients are lengths
  tr <- list(criterion = criterion, intercept = out_of_unit(r$intercept, unit),
             coefficients = if (criterion == "spline") out_of_unit(r$coefficients, unit) else
               r$coefficients)
  if (criterion == "spline") {
    tr$knots <- knots
    tr$degree <- control$spline_degree
  }
  list(transformation = tr, dhat = r$dhat)
}

# The fitted transformation tr at dissimilarities x (a vector or matrix,
# whose shape is kept; NA stays NA).
transform_values <- function(tr, x) {
  if (tr$criterion == "interval") return(tr$intercept + tr$coefficients * x)
  x[] <- tr$intercept + drop(ispline_basis(as.vector(x), tr$knots, tr$degree) %*% tr$coefficients)
  x
}

# The transformation tr (user's unit) in the unit `unit` of the core.
transformation_into_unit <- function(tr, unit) {
  if (is.null(tr)) return(NULL)
  tr$intercept <- into_unit(tr$intercept, unit)
  if (tr$criterion == "spline") {
    tr$coefficients <- into_unit(tr$coefficients, unit)
    tr$knots <- lapply(tr$knots, into_unit, unit = unit)
  }
  tr
}

# The fitted transformation of a fit at k points over the range of its
# dissimilarities, for the Shepard diagrams.
transformation_curve <- function(fit, k = 201L) {
  r <- range(fit$pairs$dissim)
  x <- seq(r[1L], r[2L], length.out = k)
  list(x = x, y = transform_values(fit$transformation, x))
}

# The transformation in words, for print(); `asked`, the number of interior
# knots the settings asked for.
transformation_line <- function(tr, asked = NULL) {
  if (tr$criterion == "interval") {
    return(sprintf("Transformation: disparity = %.4g + %.4g * dissimilarity",
                   tr$intercept, tr$coefficients))
  }
  k <- length(tr$knots$interior)
  sprintf("Transformation: monotone spline of degree %d, %d interior knot%s%s, %d of %d coefficients > 0",
          tr$degree, k, if (k == 1L) "" else "s",
          if (isTRUE(asked > k)) sprintf(" (%d asked)", asked) else "",
          sum(tr$coefficients > 0), length(tr$coefficients))
}
