# Many starts of one fit: where they run (the user's future plan), their
# random-number streams, the stop when the best repeats, progress, and the
# verdict on local minima (which starts reached the best solution, and the
# distinct solutions found).

# Two starts reached the same solution when their values are within this
# relative distance, or when the Procrustes RMSE between their configurations
# is below `same_rmse_tol` times the root mean square radius of the better one.
same_value_tol <- 1e-6
same_rmse_tol <- 1e-2

# Distinct solutions kept in a fit (the lowest).
max_solutions <- 10L

# Runs the starts of `plan` on the problem (the pairs q in the core's unit
# and the core's inputs), under the user's future plan, and returns the tally
# of their results (see new_tally()).
run_replicates <- function(problem, plan, settings) {
  n_rep <- length(plan$kinds)
  until <- settings$control$until_found
  next_seed <- if (any(plan$kinds == "random")) seed_source()
  m <- length(problem$q$dissim)
  sequential <- runs_here()
  # the problem as sent to workers; NULL runs the starts here
  wire <- if (n_rep > 1L && !sequential && !tiny_work(m, n_rep)) problem_wire(problem$q, settings)
  if (is.null(wire)) settings$control <- resolve_threads(settings$control, m, n_rep)
  tally <- new_tally(n_rep, has_disparities(settings$criterion))
  progress <- start_progress(n_rep, settings$criterion)
  settings$progress <- !is.null(progress)
  # Under the sequential plan a run stopped by until_found takes the starts
  # one at a time, as many side by side as the threads allow, and stops at
  # the start that completes the count; the results of later starts of the
  # batch are not used. Under a plan with workers it takes batches as wide
  # as the workers, whole, also when they run here.
  exact_stop <- !is.null(until) && sequential
  withCallingHandlers({
    while (tally$done < n_rep) {
      width <- batch_width(n_rep - tally$done, settings, until, sequential, wire)
      rows <- tally$done + seq_len(width)
      tasks <- lapply(rows, new_task, plan = plan, unit = settings$unit, next_seed = next_seed)
      batch <- run_batch(tasks, problem, wire, settings)
      if (exact_stop) {
        for (run in batch) {
          add_runs(tally, list(run))
          if (tally$found >= until) break
        }
      } else {
        add_runs(tally, batch)
      }
      keep_best_disparities(tally)
      if (!is.null(until) && tally$found >= until) break
    }
  }, mdscale_start_done = function(cond) {
    if (!is.null(progress)) progress(cond$value)
    tryInvokeRestart("muffleCondition")
  })
  tally
}

# How many starts the next call runs, of `left`: one at a time with trace
# (each start's progress table, then its line); under until_found as many
# as run side by side here (sequential plan) or as the workers; with the
# progress display, as many as run side by side; otherwise all.
batch_width <- function(left, settings, until, sequential, wire) {
  control <- settings$control
  width <- if (control$trace) {
    1L
  } else if (!is.null(until) && !sequential) {
    future::nbrOfWorkers()
  } else if ((!is.null(until) || settings$progress) && is.null(wire)) {
    control$threads
  } else {
    left
  }
  min(left, width)
}

# Work this small (pairs times fits, about a fifth of a second of one core)
# runs in this process under every plan: sending it to workers costs more
# than the work. The results are the same bits wherever the fits run.
tiny_work <- function(pairs, fits) as.numeric(pairs) * fits < tiny_pair_fits

tiny_pair_fits <- 2e5

# A fit keeps the disparities of its best run only; the core returns those
# of the best run of each call.
keep_best_disparities <- function(t) {
  for (k in seq_len(t$done)) {
    if (k != t$best && !is.null(t$runs[[k]]$dhat)) t$runs[[k]]["dhat"] <- list(NULL)
  }
}

# A fit stopped by until_found needs at least that many starts.
check_until_found <- function(control, n_rep) {
  k <- control$until_found
  if (!is.null(k) && k > n_rep) {
    stop(sprintf("until_found = %d needs at least %d starts, but the fit has %s (see 'replicates')",
                 k, k, if (n_rep == 1L) "only one" else sprintf("only %d", n_rep)), call. = FALSE)
  }
}

# The starts run in this process, without the future framework, when the
# plan is sequential (the default): the same results, without its overhead.
runs_here <- function() inherits(future::plan(), "sequential")

# Replicate r: its kind, its given configuration in the core's unit, the
# seed of its random-number stream, and its name in messages. Every
# replicate takes the next stream, so replicate r has stream r whatever the
# kinds before it.
new_task <- function(r, plan, unit, next_seed) {
  kind <- plan$kinds[r]
  seed <- if (!is.null(next_seed)) next_seed()
  given <- kind %in% c("given", "previous")
  list(r = r, kind = kind, seed = if (kind == "random") seed,
       conf = if (given) into_unit(plan$given[[r]], unit),
       what = if (given) names(plan$given)[r] else paste("the", kind, "start"))
}

# The results of `tasks`, in their order: here without a wire, otherwise in
# one chunk of consecutive tasks per worker (see run_chunks()), each chunk
# receiving the problem once.
run_batch <- function(tasks, problem, wire, settings) {
  if (is.null(wire)) return(run_starts(tasks, problem, settings))
  run_chunks(tasks, run_chunk, wire = wire, settings = settings)
}

# chunk_fun(chunk, ...) on one chunk of consecutive tasks per worker of the
# user's plan, each chunk a future; the results of the tasks in their order.
# An error in a worker reaches the caller as that error.
run_chunks <- function(tasks, chunk_fun, ...) {
  k <- min(length(tasks), future::nbrOfWorkers())
  chunks <- unname(split(tasks, ceiling(seq_along(tasks) * k / length(tasks))))
  parts <- tryCatch(
    future.apply::future_lapply(chunks, chunk_fun, ..., future.seed = FALSE,
                                future.scheduling = 1, future.packages = "Tavimor"),
    error = function(e) {
      e$call <- NULL
      stop(e)
    })
  unlist(parts, recursive = FALSE)
}

# What a worker runs: its chunk of tasks, on the problem rebuilt once, in
# one call of the core. The disparities stay in the worker.
run_chunk <- function(tasks, wire, settings) {
  q <- pairs_from_wire(wire)
  problem <- list(q = q, core = core_inputs(q, wire$criterion, wire$ties, settings$control))
  settings$control <- resolve_threads(settings$control, length(q$dissim), length(tasks))
  lapply(run_starts(tasks, problem, settings), function(run) {
    run["dhat"] <- list(NULL)
    run
  })
}

# The starts of `tasks` in one call of the core, side by side on the
# control's threads: their configurations, the minimisations, the trace
# lines, and a signal per start for the progress display. A start at which
# the criterion or its gradient is not finite is an error, a classical or
# random one as a given one. The best run of the call keeps its disparities
# (the nonmetric criteria).
run_starts <- function(tasks, problem, settings) {
  starts <- lapply(tasks, start_configuration, q = problem$q, ndim = settings$ndim)
  starts <- transformation_starts(starts, tasks, problem$core, settings$control)
  collect_garbage(length(problem$q$dissim))
  res <- run_engines(problem$core, lapply(starts, `[[`, "conf"), settings$control,
                     settings$control$threads)
  bad <- which(!res$start_finite)
  if (length(bad)) {
    task <- tasks[[bad[1L]]]
    not_finite_start(task$what, res$start_value[bad[1L]],
                     if (task$kind %in% c("given", "previous")) {
                       "give a start on the scale of the dissimilarities"
                     } else "check the dissimilarities and weights, or give a start")
  }
  lapply(seq_along(tasks), function(k) {
    run <- list(conf = res$conf[[k]], stress = res$stress[k], iter = res$iter[k],
                reason = res$reason[k])
    value <- out_of_unit(run$stress, settings$unit, "value", settings$criterion)
    if (settings$control$trace) cat(replicate_line(tasks[[k]], settings, value, run))
    if (settings$progress) signal_start_done(value)
    c(run, list(value = value,
                constant = is_transformation(settings$criterion) &&
                  constant_transformation(transformation_once(problem$core, run$conf)$dhat),
                eigen = if (!is.null(starts[[k]]$values)) starts[[k]][c("values", "trace")],
                dhat = if (k == res$best && length(res$dhat)) res$dhat))
  })
}

# One step of the progress display (see start_progress()).
signal_start_done <- function(value) {
  withRestarts(signalCondition(structure(
    class = c("mdscale_start_done", "immediateCondition", "condition"),
    list(message = "start done", call = NULL, value = value))),
    muffleCondition = function() NULL)
}

# The start of a task in the core's unit, for the pairs q in that unit: a
# list with conf and, for the classical start, its eigenvalue figures (see
# classical_scaling()).
start_configuration <- function(task, q, ndim) {
  switch(task$kind,
         classical = classical_scaling(q, ndim),
         random = list(conf = with_stream(task$seed, random_start(q, ndim))),
         list(conf = task$conf))
}

replicate_line <- function(task, settings, value, res) {
  sprintf("Replicate %d of %d (%s start): %s %.6g after %d iterations; %s\n",
          task$r, settings$n_rep, task$kind, settings$criterion, value, res$iter,
          stop_text(res$reason))
}

# The problem as sent to workers: what cannot be rebuilt there cheaply. Unit
# weights are rebuilt there, and so are the core's inputs (strain's matrices
# from the pairs, by the same code); a full triangle keeps no pair numbers.
problem_wire <- function(q, settings) {
  triangle <- isTRUE(q$triangle)
  list(n = q$n, dissim = q$dissim, weight = if (any(q$weight != 1)) q$weight,
       i = if (!triangle) q$i, j = if (!triangle) q$j, triangle = triangle,
       criterion = settings$criterion, ties = settings$ties)
}

pairs_from_wire <- function(w) {
  q <- list(n = w$n, dissim = w$dissim, weight = w$weight, i = w$i, j = w$j,
            triangle = w$triangle)
  if (is.null(q$weight)) q$weight <- rep(1, length(q$dissim))
  q
}

# Random-number streams: one draw from the session's generator seeds a
# sequence of L'Ecuyer-CMRG streams (as parallel::clusterSetRNGStream() and
# future's seeds do); the function returned gives the next stream's seed at
# each call. Only that draw touches the session's generator.
seed_source <- function() {
  first <- sample.int(.Machine$integer.max, 1L)
  seed <- with_stream(NULL, {
    set.seed(first, kind = "L'Ecuyer-CMRG", normal.kind = "Inversion", sample.kind = "Rejection")
    get(".Random.seed", envir = globalenv())
  })
  function() {
    s <- seed
    seed <<- parallel::nextRNGStream(seed)
    s
  }
}

# Evaluates expr with the generator state `seed` (NULL: as it is), and puts
# the session's state back afterwards.
with_stream <- function(seed, expr) {
  env <- globalenv()
  old <- if (has_seed()) get(".Random.seed", envir = env)
  on.exit(if (is.null(old)) forget_seed() else assign(".Random.seed", old, envir = env))
  if (!is.null(seed)) assign(".Random.seed", seed, envir = env)
  expr
}

# The progress display: one step per finished start, with the best value so
# far, through progressr when it is installed and enabled (by its option
# progressr.enable, which defaults to interactive()); it is shown where the
# user asked for progress (see ?mdscale). NULL when there is nothing to show.
start_progress <- function(n_rep, criterion, envir = parent.frame()) {
  step <- progress_steps(n_rep, envir)
  if (is.null(step)) return(NULL)
  best <- Inf
  function(value) {
    if (isTRUE(value < best)) best <<- value
    step(message = sprintf("best %s %.6g", criterion, best))
  }
}

# A progressr progressor of k steps, finished when the frame envir ends;
# NULL for fewer than two steps or when progressr is not installed or not
# enabled.
progress_steps <- function(k, envir) {
  if (k < 2L || !isTRUE(getOption("progressr.enable", interactive())) ||
      !requireNamespace("progressr", quietly = TRUE)) {
    return(NULL)
  }
  progressr::progressor(steps = k, envir = envir)
}

# The results of the starts so far, with the verdict, kept up to date batch
# by batch: runs (conf, stress in the core's unit, value, iter, reason, and
# for a classical start its eigenvalue figures), best (the row of the lowest
# stress, the first of equal ones), rmse of each configuration to the best
# one (core's unit), same (whether it reached the best solution) and found
# (how many did), constant (whether its fitted transformation is constant:
# such a run is the best only when every run is). An environment, so that
# updates do not copy the vectors.
new_tally <- function(n_rep, nonmetric) {
  t <- new.env(parent = emptyenv())
  t$runs <- vector("list", n_rep)
  t$stress <- rep(NA_real_, n_rep)
  t$constant <- logical(n_rep)
  t$rmse <- rep(NA_real_, n_rep)
  t$same <- logical(n_rep)
  t$done <- 0L
  t$best <- NA_integer_
  t$found <- 0L
  t$nonmetric <- nonmetric
  t
}

add_runs <- function(t, batch) {
  rows <- t$done + seq_along(batch)
  t$runs[rows] <- batch
  t$stress[rows] <- vapply(batch, `[[`, 0, "stress")
  t$constant[rows] <- vapply(batch, function(run) isTRUE(run$constant), NA)
  t$done <- t$done + length(batch)
  k <- rows[order(is.na(t$stress[rows]), t$constant[rows], t$stress[rows])[1L]]
  if (is.na(t$best) || ranks_before(t, k, t$best)) {
    t$best <- k
    compare_to_best(t, seq_len(t$done))
    t$found <- sum(t$same[seq_len(t$done)])
  } else {
    compare_to_best(t, rows)
    t$found <- t$found + sum(t$same[rows])
  }
}

# Whether run a is a better fit than run b: a value that is not a number
# last, a run of constant transformation after the others, then the lower
# value.
ranks_before <- function(t, a, b) {
  if (is.na(t$stress[a]) || is.na(t$stress[b])) return(is.na(t$stress[b]) && !is.na(t$stress[a]))
  if (t$constant[a] != t$constant[b]) return(t$constant[b])
  t$stress[a] < t$stress[b]
}

compare_to_best <- function(t, rows) {
  best <- t$runs[[t$best]]$conf
  others <- rows[rows != t$best]
  t$rmse[others] <- vapply(t$runs[others], function(run) start_rmse(run$conf, best, t$nonmetric),
                           0)
  t$rmse[t$best] <- 0
  t$same[rows] <- same_solution(t$stress[rows], t$rmse[rows], t$stress[t$best], rms_radius(best))
}

# Procrustes RMSE of configuration x to target, with a scale factor for the
# nonmetric criteria (whose configurations have no scale of their own); NA
# where it is not defined.
start_rmse <- function(x, target, scale) {
  if (!all(is.finite(x))) return(NA_real_)
  r <- procrustes_fit(x, target, scale)$rmse
  if (is.finite(r)) r else NA_real_
}

rms_radius <- function(x) sqrt(sum(centre_columns(x)^2) / nrow(x))

same_solution <- function(value, rmse, ref_value, ref_radius) {
  (!is.na(value) & abs(value - ref_value) <= same_value_tol * abs(ref_value)) |
    (!is.na(rmse) & rmse <= same_rmse_tol * ref_radius)
}

# The distinct solutions among the runs, lowest first, at most max_solutions:
# the best solution (the runs that reached it), then each further run, in
# order of value (runs of constant transformation after the others), joins
# the first solution it is the same as (compared with that solution's lowest
# run) or founds a new one. Returns the founding run
# of each solution and the solution of each run (NA for runs whose value is
# not a number or whose solution is not kept).
distinct_solutions <- function(t) {
  rows <- seq_len(t$done)
  member <- ifelse(t$same[rows], 1L, NA_integer_)
  found_by <- t$best
  centred <- list(NULL)
  for (k in order(t$constant[rows], t$stress[rows], na.last = NA)) {
    if (!is.na(member[k])) next
    x <- NULL
    for (s in seq_along(found_by)[-1L]) {
      ref <- t$runs[[found_by[s]]]
      # the values first: they decide most comparisons without a rotation
      if (same_solution(t$stress[k], NA, ref$stress, NA)) {
        member[k] <- s
        break
      }
      if (is.null(x)) x <- centred_configuration(t$runs[[k]]$conf)
      if (clearly_apart(x, centred[[s]], t$nonmetric)) next
      if (same_solution(NA, start_rmse(t$runs[[k]]$conf, ref$conf, t$nonmetric), NA,
                        rms_radius(ref$conf))) {
        member[k] <- s
        break
      }
    }
    if (is.na(member[k]) && length(found_by) < max_solutions) {
      found_by <- c(found_by, k)
      member[k] <- length(found_by)
      if (is.null(x)) x <- centred_configuration(t$runs[[k]]$conf)
      centred[[length(found_by)]] <- x
    }
  }
  list(found_by = found_by, member = member)
}

# A configuration centred, with its sum of squares.
centred_configuration <- function(x) {
  x <- centre_columns(x)
  list(x = x, ss = sum(x * x))
}

# Whether two centred configurations are clearly not the same solution: the
# squared residual of the Procrustes alignment of x to ref, by its closed
# form (the sum of the singular values of x'ref gives it without forming the
# alignment), exceeds twice the squared bound of same_solution(). The margin
# is far above the rounding of either form, so a pair screened out here
# would fail the exact test too; FALSE where the form is not a number.
clearly_apart <- function(x, ref, scale) {
  m <- crossprod(x$x, ref$x)
  if (!all(is.finite(m))) return(FALSE)
  traced <- sum(La.svd(m, 0L, 0L)$d)
  residual <- if (scale) ref$ss - traced * traced / x$ss else x$ss + ref$ss - 2 * traced
  isTRUE(residual > 2 * same_rmse_tol^2 * ref$ss)
}

# The table of replicates, one row per start run, values and RMSE in the
# user's unit.
replicate_table <- function(t, kinds, unit) {
  runs <- t$runs[seq_len(t$done)]
  reason <- vapply(runs, `[[`, 0L, "reason")
  # as data.frame() makes it, without its cost per call
  structure(list(start = kinds[seq_len(t$done)], value = vapply(runs, `[[`, 0, "value"),
                 iter = vapply(runs, `[[`, 0L, "iter"), reason = reason,
                 stop = stop_text(reason), converged = is_converged(reason),
                 rmse = out_of_unit(t$rmse[seq_len(t$done)], unit),
                 same = t$same[seq_len(t$done)]),
            class = "data.frame", row.names = c(NA_integer_, -t$done))
}

# The lines of print() about the starts of a fit: how many reached the best
# solution, with advice when only one did, and why the run stopped early.
verdict_lines <- function(x) {
  tab <- x$replicates
  k <- nrow(tab)
  m <- sum(tab$same)
  until <- x$control$until_found
  found <- if (m == 1L) {
    paste0("Best solution found in only 1 of ", k, " starts: a lower minimum may exist; ",
           "run more starts (replicates), or continue from this fit with start = fit")
  } else {
    sprintf("Best solution found in %d of %d starts%s", m, k, solutions_count(x))
  }
  constant <- sum(tab$constant)
  if (constant > 0L && !tab$constant[x$best]) {
    found <- c(found, sprintf(paste0("%d of %d starts ended at a constant transformation, no map ",
                                     "of the data, and were passed over (replicates$constant)"),
                              constant, k))
  }
  c(found, if (!is.null(until)) until_found_line(x, k, m, until))
}

# Where a run under until_found stopped: after how many of the starts it
# could run (under a plan with workers, a batch later than sequentially).
until_found_line <- function(x, k, m, until) {
  allowed <- if (is.null(x$starts_allowed)) "" else sprintf(" of at most %d", x$starts_allowed)
  if (m >= until) {
    sprintf("Stopped after %d%s starts, when the best solution had been found %d times (until_found = %d)",
            k, allowed, m, until)
  } else {
    sprintf("All %d starts ran: the best solution was found fewer than until_found = %d times",
            k, until)
  }
}

# How many distinct solutions the starts reached ("" when all reached one).
solutions_count <- function(x) {
  n <- length(x$solutions)
  unlisted <- sum(!is.na(x$replicates$value)) - sum(vapply(x$solutions, `[[`, 0L, "found"))
  if (n == 1L && unlisted == 0L) return("")
  sprintf("; %s%d distinct solutions", if (unlisted > 0L) "more than " else "", n)
}
