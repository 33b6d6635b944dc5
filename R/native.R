# The only caller of the native routines, and the tables of the codes they
# take and return.

# The tables of codes that both sides use are defined once, by the compiled
# code, and read from it when the package is loaded (.onLoad() below):
# criterion codes 1 to 8 in the order of criterion_names; the criteria fitted
# to disparities from a monotone regression (nonmetric_names) and from a
# fitted transformation of the dissimilarities (transformation_names); tie
# codes 1 and 2 in the order of tie_names; stop reasons 0 to 4 in the order
# of stop_texts, those in converged_reasons counting as converged; the trace
# level of the progress table (trace_table); the fewest pairs whose
# evaluations are shared among threads (team_min_pairs), the most threads a
# call may use (max_threads) and the option that carries the thread count to
# the fixed routines (thread_option); the most pairs and objects the core
# can index (max_count, 2^31 - 1).
criterion_names <- nonmetric_names <- transformation_names <- tie_names <- stop_texts <-
  converged_reasons <- trace_table <- team_min_pairs <- max_threads <- thread_option <-
  max_count <- NULL

.onLoad <- function(libname, pkgname) {
  list2env(.Call(`_Tavimor_tables`), envir = topenv())
}

criterion_code <- function(criterion) match(criterion, criterion_names)

tie_code <- function(ties) match(ties, tie_names)

is_nonmetric <- function(criterion) criterion %in% nonmetric_names

is_transformation <- function(criterion) criterion %in% transformation_names

# The criteria whose distances are compared with disparities.
has_disparities <- function(criterion) criterion %in% c(nonmetric_names, transformation_names)

# The engine's trace level: the progress table, or nothing (0).
trace_level <- function(trace) if (trace) trace_table else 0L

stop_text <- function(reason) {
  ifelse(reason %in% (seq_along(stop_texts) - 1L), stop_texts[reason + 1L], "unknown")
}

is_converged <- function(reason) reason %in% converged_reasons

# What the routines take first: the pair list with 0-based indices, the
# problem size, the criterion and tie codes, and the strain inputs; under the
# spline criterion, its basis (see spline_setup(), with the settings of
# `control`) in the place of strain's target. The pair numbers of a full
# triangle are made by the first call that reads them (core_pairs()); unit
# weights stay NULL (see fixed_weights()).
core_inputs <- function(p, criterion, ties, control = mdscale_control()) {
  strain <- if (criterion == "strain") strain_inputs(p) else
    list(target = matrix(0, 0, 0), entry_weights = matrix(0, 0, 0), point_weights = numeric(0))
  if (criterion == "spline") strain$target <- spline_setup(p$dissim, control)$basis
  pairs <- new.env(parent = emptyenv())
  if (!is.null(p$i)) {
    pairs$i <- p$i - 1L
    pairs$j <- p$j - 1L
  }
  list(dissim = p$dissim, weights = p$weight, pairs = pairs,
       n = p$n, criterion = criterion_code(criterion), tie_mode = tie_code(ties),
       target = strain$target, entry_weights = strain$entry_weights,
       point_weights = strain$point_weights)
}

# The weights for the two fixed routines, which take a weight for every pair;
# the package's own routines take NULL as unit weights.
fixed_weights <- function(core) {
  if (is.null(core$weights)) rep(1, length(core$dissim)) else core$weights
}

# The core's 0-based pair numbers (i and j). Those of a full triangle (8
# bytes per pair) are made when a routine first needs them, after the
# starts, whose classical start holds an n x n matrix, and then kept with the
# inputs.
core_pairs <- function(core) {
  if (is.null(core$pairs$i)) {
    ij <- triangle_pairs(core$n, base = 0L)
    core$pairs$i <- ij$i
    core$pairs$j <- ij$j
  }
  core$pairs
}

# Collects the vectors R holds but no longer uses when the problem is large
# (m pairs), before a large allocation: the core's arrays (about 24 bytes per
# pair), which live outside R's heap, where R's collector does not count them,
# and the fit's vectors. Those left over (the classical start's matrix of 16
# bytes per pair, the core's pair numbers of 8) are then not held at the same
# time. A full collection costs about 0.05 to 0.15 s whatever the problem (it
# walks every object of the session; a partial one frees nothing, the left
# overs having aged), so it is made where it frees at least 64 MB (from
# n = 2,900 objects of a full triangle, whose fits take seconds); below that
# the memory is cheaper than the time.
collect_garbage <- function(m) if (m >= collect_pairs) invisible(gc(verbose = FALSE))

collect_pairs <- 2^22

# One minimisation from conf: a list with conf, stress (the criterion value),
# dhat (the disparities), iter and reason.
run_engine <- function(core, conf, control) {
  if (!has_seed()) on.exit(forget_seed())
  old <- set_threads(control)
  on.exit(options(old), add = TRUE)
  .Call(`_Tavimor_mdscale_engine`, core$dissim, fixed_weights(core), core_pairs(core)$i,
        core_pairs(core)$j, core$n, conf, core$criterion, core$tie_mode, core$target,
        core$entry_weights, core$point_weights, control$max_iter, control$tol,
        control$step_tol, trace_level(control$trace), control$memory, control$window)
}

# Minimisations from each configuration of the list `confs`, side by side on
# up to `threads` threads, as many at a time as their copies of the working
# arrays allow (runs_at_a_time()), each run's result the same bits as run_engine()
# from its start: a list with conf (a list of configurations), stress, iter,
# reason, start_value and start_finite (the criterion at each start, and
# whether it and its gradient were finite there; a run whose start is not
# finite is not minimised), best (the run of the lowest stress, the first of
# equal ones) and dhat (its disparities, for the nonmetric criteria).
run_engines <- function(core, confs, control, threads) {
  .Call(`_Tavimor_mdscale_runs`, core$dissim, core$weights, core_pairs(core)$i, core_pairs(core)$j,
        core$n, confs, core$criterion, core$tie_mode, core$target, core$entry_weights,
        core$point_weights, control$max_iter, control$tol, control$step_tol,
        trace_level(control$trace), control$memory, control$window, threads,
        runs_at_a_time(length(core$dissim), core$criterion))
}

# Minimisations of problems that differ from `core` in their dissimilarities
# only: problem r has dissims[[r]] (in the core's unit) and starts from
# confs[[r]], side by side as run_engines() runs its starts, each the bits
# of run_engines() of that problem from that start alone (each builds its
# own record). The same list as run_engines() gives, without best and dhat.
run_problems <- function(core, dissims, confs, control, threads) {
  .Call(`_Tavimor_mdscale_runs`, dissims, core$weights, core_pairs(core)$i, core_pairs(core)$j,
        core$n, confs, core$criterion, core$tie_mode, core$target, core$entry_weights,
        core$point_weights, control$max_iter, control$tol, control$step_tol,
        trace_level(control$trace), control$memory, control$window, threads,
        runs_at_a_time(length(core$dissim), core$criterion))
}

# Runs side by side each hold a copy of the problem's working arrays, about
# 48 bytes per pair under the criteria fitted to disparities and 16 under
# the others;
# they run side by side while the copies take at most side_by_side_bytes in
# all, fewer at a time beyond (the spare threads then inside each run).
runs_at_a_time <- function(pairs, code) {
  per_run <- as.numeric(pairs) *
    if (code %in% criterion_code(c(nonmetric_names, transformation_names))) 48 else 16
  as.integer(max(1, min(.Machine$integer.max, floor(side_by_side_bytes / per_run))))
}

side_by_side_bytes <- 2^31

# One evaluation at conf: a list with f (the value), grad and dhat. With a
# control, on its threads; without one (mds_criterion(), the check of a
# start), on the threads of the option as the user set it.
evaluate_once <- function(core, conf, control = NULL) {
  if (!has_seed()) on.exit(forget_seed())
  if (!is.null(control)) {
    old <- set_threads(control)
    on.exit(options(old), add = TRUE)
  }
  .Call(`_Tavimor_mdscale_evalgrad`, core$dissim, fixed_weights(core), core_pairs(core)$i,
        core_pairs(core)$j, core$n, conf, core$criterion, core$tie_mode, core$target,
        core$entry_weights, core$point_weights)
}

# The transformation that criteria 7 and 8 fit at conf: a list with
# intercept, coefficients and dhat.
transformation_once <- function(core, conf) {
  if (!has_seed()) on.exit(forget_seed())
  .Call(`_Tavimor_transformation`, core$dissim, core$weights, core_pairs(core)$i, core_pairs(core)$j,
        core$n, conf, core$criterion, core$tie_mode, core$target, core$entry_weights,
        core$point_weights)
}

# The thread count reaches the fixed routines as the option thread_option,
# set around one call; returns the options as they were.
set_threads <- function(control) {
  options(stats::setNames(list(resolve_threads(control)$threads), thread_option))
}

# The two fixed routines save the random-number state as they return (their
# Rcpp::RNGScope), and create one, from the clock, where there is none,
# though they draw no numbers (the routine of many runs does neither).
# In a session or a future worker without a state the callers remove the one
# created, so that a fit leaves the generator as it found it (and future does
# not take the worker for one that drew numbers unseeded).
has_seed <- function() exists(".Random.seed", envir = globalenv(), inherits = FALSE)

forget_seed <- function() if (has_seed()) rm(".Random.seed", envir = globalenv())

# Target scalar products, entry weights and point weights of the strain
# criterion, from a complete pair list (see ?mds_criterion).
strain_inputs <- function(p) {
  p <- pair_numbers(p)
  n <- p$n
  lin <- (p$j - 1) * n + p$i
  lin_t <- (p$i - 1) * n + p$j
  d2 <- matrix(0, n, n)
  d2[lin] <- p$dissim * p$dissim
  d2[lin_t] <- d2[lin]
  b <- matrix(0, n, n)
  b[lin] <- pair_weights(p)
  b[lin_t] <- b[lin]
  pw <- rowSums(b) / (n - 1)
  diag(b) <- pw
  r <- as.vector(d2 %*% pw) / sum(pw)
  a <- -0.5 * (d2 - outer(r, r, "+") + sum(pw * r) / sum(pw))
  list(target = a, entry_weights = b, point_weights = pw)
}
