# Many refits of one fit's problem with other dissimilarities (permuted,
# recomputed from resampled data, or without one object), for the
# permutation test, the null band of the dimensions table and the stability
# of a configuration. Each refit is one start run by the replicate runner on
# pairs that are already checked and in the core's unit; the refits run
# under the user's future plan, one chunk of consecutive refits per worker,
# each refit with its own random-number stream, so that a seed gives the same
# results under every plan.

# What every refit of a fit shares: its pairs q in the core's unit, with the
# fit's criterion, ties, dimension, control settings (no trace, no stop when
# the best repeats) and unit. A full triangle in dist order is marked as such,
# so that distances and the classical start take their fast paths.
refit_base <- function(fit) {
  p <- fit_pair_list(fit)
  if (!isTRUE(p$triangle)) {
    tp <- if (length(p$i) == p$n * (p$n - 1) / 2) triangle_pairs(p$n)
    p$triangle <- !is.null(tp) && identical(p$i, tp$i) && identical(p$j, tp$j)
  }
  unit <- fit_unit(fit)
  control <- fit$control
  control$trace <- FALSE
  control["until_found"] <- list(NULL)
  list(q = pairs_into_unit(p, unit), criterion = fit$criterion, ties = fit$ties,
       ndim = fit$ndim, control = control, unit = unit)
}

# One start on the pairs q (core's unit) under the settings of `base`, in
# `ndim` dimensions: from `start`, "classical" or a configuration in the
# user's unit. Returns the run (conf in the core's unit, value in the user's,
# iter, reason).
refit_once <- function(q, base, start, ndim = base$ndim) {
  plan <- if (is.character(start)) list(kinds = start, given = list()) else
    list(kinds = "given", given = list(start))
  settings <- list(criterion = base$criterion, ties = base$ties, ndim = ndim,
                   control = base$control, unit = base$unit, n_rep = 1L)
  core <- core_inputs(q, base$criterion, base$ties, base$control)
  tally <- run_replicates(list(q = q, core = core), plan, settings)
  tally$runs[[1L]]
}

# Runs refit(task, q, base) for each task, in task order, under the user's
# plan (in this process when the plan is sequential or the work tiny: `fits`
# fits in all, see tiny_work()), and returns the results. Each task runs
# with the random-number stream task$seed (none: the generator as it is).
# `step` (or NULL) is called after each task, for the progress display. An
# error in a worker reaches the caller as that error; the warnings of the
# refits come once each, with the number of refits that gave them.
#
# A refit that fits, from the classical start, in each dimension of `dims`,
# the pairs that pairs(q, base) makes (q with other dissimilarities)
# and gives their values, can give `pairs`: in this process such refits then
# run side by side in one call of the core per batch (batched_refits()),
# with the values refit() gives.
run_refits <- function(tasks, refit, base, step = NULL, fits = length(tasks), pairs = NULL,
                       dims = base$ndim) {
  m <- length(base$q$dissim)
  runs <- if (runs_here() || tiny_work(m, fits)) {
    if (!is.null(pairs) && batches(base$criterion)) {
      base$control <- resolve_threads(base$control, m, length(tasks))
      batched_refits(tasks, pairs, base, dims, step)
    } else {
      base$control <- resolve_threads(base$control, m)
      lapply(tasks, refit_task, refit = refit, q = base$q, base = base, step = step)
    }
  } else {
    wire <- problem_wire(base$q, base)
    base$labels <- base$q$labels
    base$q <- NULL
    run_chunks(tasks, refit_chunk, refit = refit, wire = wire, base = base, step = step)
  }
  refit_warnings(lapply(runs, `[[`, "warnings"))
  lapply(runs, `[[`, "value")
}

# Whether refits under `criterion` can run in one call of the core on other
# dissimilarities of the same pairs: not those whose other inputs are made
# from the dissimilarities (strain's matrices, the spline's basis).
batches <- function(criterion) !criterion %in% c("strain", "spline")

# The refits of run_refits() with `pairs`, in batches: each batch's pairs
# and classical starts are made here, one refit after another, and each
# dimension's fits of the batch run side by side on the control's threads
# in one call of the core (run_problems()). Each fit is, bit for bit, the
# one refit_once() makes from the same pairs: the same inputs, the same
# start, and the core's fit of a problem does not depend on what runs
# beside it. A refit whose pairs are not the same as q's (some left out)
# is fitted alone. A warning given while a batch is fitted (the criteria
# that batch give none) counts for each refit of the batch.
batched_refits <- function(tasks, pairs, base, dims, step) {
  q <- base$q
  core <- core_inputs(q, base$criterion, base$ties, base$control)
  threads <- base$control$threads
  # a batch's dissimilarities are held together: at most about 256 MB of them
  width <- max(1L, min(4L * threads, floor(2^28 / (8 * length(q$dissim)))))
  out <- vector("list", length(tasks))
  for (first in seq(1L, length(tasks), by = width)) {
    rows <- first:min(length(tasks), first + width - 1L)
    prepared <- lapply(tasks[rows], function(task) {
      warned <- character()
      made <- withCallingHandlers(with_stream(task$seed, pairs(q, base)), warning = function(w) {
        warned <<- c(warned, conditionMessage(w))
        invokeRestart("muffleWarning")
      })
      list(q = made, same = same_pairs(made, q), warnings = unique(warned))
    })
    together <- which(vapply(prepared, `[[`, NA, "same"))
    values <- matrix(NA_real_, length(rows), length(dims))
    warned <- character()
    withCallingHandlers(for (k in seq_along(dims)) {
      for (r in setdiff(seq_along(rows), together)) {
        values[r, k] <- refit_once(prepared[[r]]$q, base, "classical", dims[k])$value
      }
      if (!length(together)) next
      starts <- lapply(prepared[together], function(x) classical_scaling(x$q, dims[k])$conf)
      res <- run_problems(core, lapply(prepared[together], function(x) x$q$dissim), starts,
                          base$control, threads)
      bad <- which(!res$start_finite)
      if (length(bad)) {
        not_finite_start("the classical start", res$start_value[bad[1L]],
                         "check the dissimilarities and weights, or give a start")
      }
      values[together, k] <- out_of_unit(res$stress, base$unit, "value", base$criterion)
    }, warning = function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    for (r in seq_along(rows)) {
      out[[rows[r]]] <- list(value = values[r, ],
                             warnings = unique(c(prepared[[r]]$warnings, warned)))
      if (!is.null(step)) step()
    }
  }
  out
}

# Whether the pair list x holds the pairs, weights and objects of q.
same_pairs <- function(x, q) {
  length(x$dissim) == length(q$dissim) && identical(x$i, q$i) && identical(x$j, q$j) &&
    identical(x$weight, q$weight) && identical(x$n, q$n)
}

# What a worker runs: its chunk of tasks, on the pairs rebuilt once.
refit_chunk <- function(tasks, refit, wire, base, step) {
  q <- pair_numbers(pairs_from_wire(wire))
  q$labels <- base$labels
  base$control <- resolve_threads(base$control, length(q$dissim))
  lapply(tasks, refit_task, refit = refit, q = q, base = base, step = step)
}

# One refit: its value and the distinct messages of the warnings it gave,
# which are held back (so that every plan reports them alike).
refit_task <- function(task, refit, q, base, step) {
  warned <- character()
  out <- withCallingHandlers(with_stream(task$seed, refit(task, q, base)), warning = function(w) {
    warned <<- c(warned, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  if (!is.null(step)) step()
  list(value = out, warnings = unique(warned))
}

# One warning per distinct message of the refits' warnings (one vector of
# messages per refit), in the order they first came, with how many refits
# gave it.
refit_warnings <- function(warned) {
  for (m in unique(unlist(warned))) {
    times <- sum(vapply(warned, function(w) m %in% w, NA))
    warning(sprintf("in %d of %d refits: %s", times, length(warned), m), call. = FALSE)
  }
}

# Tasks 1..k, each with the seed of its random-number stream: task r takes
# stream r (see seed_source()).
refit_tasks <- function(k) {
  next_seed <- seed_source()
  lapply(seq_len(k), function(r) list(r = r, seed = next_seed()))
}

# A number of refits: a whole number from 1 to 1e6.
refit_count <- function(times) whole_number(times, "times", 1, max_replicates)

check_fit <- function(fit) {
  if (!inherits(fit, "mdscale")) stop("'fit' must be a fit of mdscale()", call. = FALSE)
  # only the landmarks of such a fit were fitted; the other objects were placed
  if (inherits(fit, "mds_landmarks")) {
    stop(sprintf(paste0("'fit' is a fit of mds_landmarks(): only its %d landmarks were fitted, ",
                        "the other %d objects placed against them, so it cannot be refitted; ",
                        "fit the landmarks alone and give that fit, e.g. ",
                        "mdscale(dist(x[fit$landmarks, ]), criterion = fit$criterion) for ",
                        "the Euclidean distances of the rows of x"),
                 length(fit$landmarks), fit$n - length(fit$landmarks)), call. = FALSE)
  }
}

# Raw data for refits of `fit` from recomputed dissimilarities: `data` with
# one row per object, in the order of the fit's objects, and a function
# `distance` whose result on `data` (a dist object or a square matrix) gives
# the fit's dissimilarities; or `data = TRUE` for the fit's own. Returns what
# the refits need (data, distance).
raw_data <- function(fit, data, distance, base) {
  if (is.null(data) && is.null(distance)) return(NULL)
  own <- isTRUE(data)
  # a distance named as mdscale() takes it; with data = TRUE the fit's own
  # is the one the fit remembers (step-across included)
  if (!is.null(distance) && !is.function(distance)) {
    rule <- distance_rule(distance, "distance")
    distance <- if (own && identical(rule$method, fit$data$distance$method)) NULL else {
      function(x) table_dissimilarities(data_table(x, "'data'"), rule)
    }
  }
  # TRUE: the data (and distance) a fit from data remembers
  if (own) {
    remembered <- remembered_data(fit)
    if (is.null(distance)) return(remembered)
    data <- remembered$data
  }
  if (is.null(data) || is.null(distance)) {
    stop("give both 'data' (one row per object) and 'distance' (a function of the data or ",
         "the name of a distance, as in mdscale()), or neither", call. = FALSE)
  }
  if (is.null(dim(data)) || length(dim(data)) != 2L) {
    stop("'data' must be a data frame or a matrix with one row per object", call. = FALSE)
  }
  if (nrow(data) != fit$n) {
    stop(sprintf("'data' has %d rows but the fit has %d objects", nrow(data), fit$n),
         call. = FALSE)
  }
  if (ncol(data) < 1L) stop("'data' has no columns", call. = FALSE)
  given <- into_unit(pair_values(distance(data), base$q), base$unit)
  bad <- which(is.na(given) | abs(given - base$q$dissim) > 1e-8 * max(base$q$dissim))
  if (length(bad)) {
    k <- bad[1L]
    stop(sprintf(paste0("distance(data) does not give the dissimilarities of the fit (%s ",
                        "between objects %d and %d, where the fit has %s): give the data, ",
                        "rows in the order of the fit's objects, and the distance function ",
                        "the fit was made from"),
                 format(out_of_unit(given[k], base$unit)), base$q$i[k], base$q$j[k],
                 format(fit_dissim(fit)[k])), call. = FALSE)
  }
  list(data = data, distance = distance)
}

# The values of a result of the user's distance function for the pairs of
# q: a dist object of q$n objects or a q$n x q$n matrix.
pair_values <- function(d, q) {
  n <- q$n
  if (inherits(d, "dist")) {
    if (!identical(as.numeric(attr(d, "Size")), as.numeric(n))) {
      stop(sprintf("'distance' returned a dist object of size %s for %d objects",
                   format(attr(d, "Size")), n), call. = FALSE)
    }
    v <- dist_numbers(d)
    if (isTRUE(q$triangle)) return(v)
    lo <- pmin(q$i, q$j)
    hi <- pmax(q$i, q$j)
    return(v[n * (lo - 1) - lo * (lo - 1) / 2 + hi - lo])
  }
  if (is.data.frame(d)) d <- as.matrix(d)
  if (!is.matrix(d) || !is.numeric(d) || nrow(d) != n || ncol(d) != n) {
    stop(sprintf("'distance' must return a dist object or a %d x %d numeric matrix", n, n),
         call. = FALSE)
  }
  d[cbind(q$i, q$j)]
}

# The pairs q with the dissimilarities that `distance` gives on data x (of
# the raw data of `base`), in the core's unit; `what` says how x was made
# from the data, for the messages. Pairs
# without one (NA), and under Sammon's criterion pairs of zero
# dissimilarity, are left out, except under strain, which needs every pair;
# negative or infinite ones are errors.
recomputed_pairs <- function(q, base, x, what) {
  v <- pair_values(base$raw$distance(x), q)
  bad <- which(!is.na(v) & (v < 0 | is.infinite(v)))
  if (length(bad)) {
    stop(sprintf(paste0("'distance' returned the dissimilarity %s between objects %d and %d ",
                        "in %s; dissimilarities must be finite and non-negative"),
                 format(v[bad[1L]]), q$i[bad[1L]], q$j[bad[1L]], what), call. = FALSE)
  }
  q$dissim <- into_unit(v, base$unit)
  drop <- is.na(v) | (base$criterion == "sammon" & v == 0)
  if (any(drop)) {
    if (base$criterion == "strain") {
      stop(sprintf(paste0("'distance' returned a missing dissimilarity in %s; the strain ",
                          "criterion needs every pair"), what), call. = FALSE)
    }
    q <- subset_pairs(q, !drop)
    uncovered(q)
  }
  q
}

# x with the values of each column in an order of their own, drawn from the
# session's generator.
permute_columns <- function(x) {
  n <- nrow(x)
  for (k in seq_len(ncol(x))) x[, k] <- x[sample.int(n), k]
  x
}
