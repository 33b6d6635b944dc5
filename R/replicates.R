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
  starts <- start_configurations(tasks, problem$q, settings$ndim)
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
  values <- out_of_unit(res$stress, settings$unit, "value", settings$criterion)
  lapply(seq_along(tasks), function(k) {
    run <- list(conf = res$conf[[k]], stress = res$stress[k], iter = res$iter[k],
                reason = res$reason[k], value = values[k],
                constant = is_transformation(settings$criterion) &&
                  constant_transformation(transformation_once(problem$core, res$conf[[k]])$dhat),
                eigen = if (!is.null(starts[[k]]$values)) starts[[k]][c("values", "trace")],
                dhat = if (k == res$best && length(res$dhat)) res$dhat)
    if (settings$control$trace) cat(replicate_line(tasks[[k]], settings, values[k], run))
    if (settings$progress) signal_start_done(values[k])
    run
  })
}

# One step of the progress display (see start_progress()).
signal_start_done <- function(value) {
  withRestarts(signalCondition(structure(
    class = c("mdscale_start_done", "immediateCondition", "condition"),
    list(message = "start done", call = NULL, value = value))),
    muffleCondition = function() NULL)
}

# The starts of `tasks` in the core's unit, for the pairs q in that unit: for
# each a list with conf and, for the classical start, its eigenvalue figures
# (see classical_scaling()). The random ones are drawn one after another, each
# from its task's stream, with the session's generator state set aside once,
# and scaled as random_start() scales them.
start_configurations <- function(tasks, q, ndim) {
  kinds <- vapply(tasks, `[[`, "", "kind")
  out <- vector("list", length(tasks))
  random <- which(kinds == "random")
  if (length(random)) {
    drawn <- with_stream(NULL, lapply(tasks[random], function(task) {
      assign(".Random.seed", task$seed, envir = globalenv())
      matrix(stats::rnorm(q$n * ndim), q$n, ndim)
    }))
    out[random] <- lapply(random_scaled_all(drawn, q), function(x) list(conf = x))
  }
  for (k in which(kinds != "random")) {
    out[[k]] <- if (kinds[k] == "classical") classical_scaling(q, ndim) else list(conf = tasks[[k]]$conf)
  }
  out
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
# stress, the first of equal ones), same (whether each reached the best
# solution), found (how many did) and constant (whether its fitted
# transformation is constant: such a run is the best only when every run
# is); stack and ss, the configurations centred side by side and their sums
# of squares, for the closed form of their alignments (alignment_gaps(),
# made when first needed, stack_runs()). An environment, so that updates do
# not copy the vectors. The RMSE of each configuration to the best one is
# computed when the fit's table of replicates is read (replicate_table()).
new_tally <- function(n_rep, nonmetric) {
  t <- new.env(parent = emptyenv())
  t$runs <- vector("list", n_rep)
  t$stress <- rep(NA_real_, n_rep)
  t$constant <- logical(n_rep)
  t$same <- logical(n_rep)
  t$done <- 0L
  t$best <- NA_integer_
  t$found <- 0L
  t$nonmetric <- nonmetric
  t$stack <- NULL
  t$ss <- numeric(0)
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
    t$same[seq_len(t$done)] <- reached(t, seq_len(t$done), t$best)
    t$found <- sum(t$same[seq_len(t$done)])
  } else {
    t$same[rows] <- reached(t, rows, t$best)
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

# Whether each run of `rows` reached the solution of run `ref`, by the rule
# of same_solution(): its value within same_value_tol of ref's, or the
# Procrustes RMSE of its configuration to ref's (start_rmse()) at most
# same_rmse_tol times the RMS radius of ref's. The RMSE is computed only
# where the closed form of the alignment's squared residual
# (alignment_gaps()) does not settle the test by a factor of two either way:
# the margin is far above the rounding of either form, so the answer is the
# one the RMSE gives.
reached <- function(t, rows, ref) {
  target <- t$runs[[ref]]$conf
  radius <- rms_radius(target)
  out <- same_solution(t$stress[rows], NA, t$stress[ref], NA)
  out[rows == ref] <- same_solution(t$stress[ref], 0, t$stress[ref], radius)
  open <- which(!out & rows != ref)
  if (!length(open)) return(out)
  gap <- alignment_gaps(t, rows[open], ref)[, 1L]
  out[open[settled(gap, TRUE)]] <- TRUE
  for (k in open[!settled(gap, TRUE) & !settled(gap, FALSE)]) {
    out[k] <- same_solution(NA, start_rmse(t$runs[[rows[k]]]$conf, target, t$nonmetric), NA,
                            radius)
  }
  out
}

# Where the gaps of alignment_gaps() settle the test of same_solution(): as
# the same solution (same = TRUE) or as another (FALSE).
settled <- function(gap, same) {
  bound <- same_rmse_tol^2
  !is.na(gap) & (if (same) gap < bound / 2 else gap > 2 * bound)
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

# The squared residual of the Procrustes alignment (with a scale factor for
# the nonmetric criteria) of the configuration of each run of `rows` onto
# that of each run of `refs`, divided by the target's centred sum of
# squares: a matrix, a row per run of `rows`, by the closed form from the
# tally's stack: the residual is |r|^2 - t^2 / |x|^2 with the scale factor
# and |x|^2 + |r|^2 - 2 t without, t the sum of the singular values of x'r
# (the trace of the best rotation's alignment). RMSE <= tol * RMS radius is
# this ratio <= tol^2. NA where the form is not a number or a sum of squares
# lies outside [1e-100, 1e100] (whose products could overflow or lose
# digits); Inf where the target is collapsed to one point (sum of squares 0)
# and the configuration is not: the RMSE's tolerance is then 0, which the
# alignment with a scale factor (shrinking the configuration to the point)
# would meet, and so would a configuration small enough to vanish in
# rounding against the point's coordinates.
alignment_gaps <- function(t, rows, refs) {
  if (!length(rows) || !length(refs)) return(matrix(NA_real_, length(rows), length(refs)))
  stack_runs(t)
  p <- ncol(t$stack) %/% length(t$ss)
  cols <- function(k) rep((k - 1L) * p, each = p) + seq_len(p)
  m <- crossprod(t$stack[, cols(rows), drop = FALSE], t$stack[, cols(refs), drop = FALSE])
  entry <- function(r, s) m[seq.int(r, nrow(m), p), seq.int(s, ncol(m), p), drop = FALSE]
  traced <- if (p == 1L) {
    abs(m)
  } else if (p == 2L) {
    # for a 2 x 2 block, (s1 + s2)^2 = |block|^2 + 2 |det block|
    a <- entry(1L, 1L)
    b <- entry(1L, 2L)
    c <- entry(2L, 1L)
    d <- entry(2L, 2L)
    sqrt(a * a + b * b + c * c + d * d + 2 * abs(a * d - b * c))
  } else {
    outer(seq_along(rows), seq_along(refs), Vectorize(function(r, s) {
      block <- m[(r - 1L) * p + seq_len(p), (s - 1L) * p + seq_len(p), drop = FALSE]
      if (all(is.finite(block))) sum(La.svd(block, 0L, 0L)$d) else NA_real_
    }))
  }
  ss_x <- t$ss[rows]
  ss_r <- rep(t$ss[refs], each = length(rows))
  residual <- if (t$nonmetric) ss_r - traced * traced / ss_x else ss_x + ss_r - 2 * traced
  gap <- residual / ss_r
  gap[!(is.finite(gap) & ss_x >= 1e-100 & ss_x <= 1e100 & ss_r >= 1e-100 & ss_r <= 1e100)] <- NA
  gap[!is.na(ss_r) & ss_r == 0 & !is.na(ss_x) & ss_x > 0] <- Inf
  gap
}

# Adds the configurations of the runs not yet on the tally's stack to it,
# centred, with their sums of squares.
stack_runs <- function(t) {
  rows <- seq.int(length(t$ss) + 1L, length.out = t$done - length(t$ss))
  if (!length(rows)) return(invisible())
  confs <- lapply(t$runs[rows], `[[`, "conf")
  x <- matrix(unlist(confs, use.names = FALSE), nrow(confs[[1L]]))
  x <- x - rep(colMeans(x), each = nrow(x))
  t$stack <- cbind(t$stack, x)
  t$ss <- c(t$ss, colSums(matrix(colSums(x * x), ncol(confs[[1L]]))))
}

# The distinct solutions among the runs, lowest first, at most max_solutions:
# the best solution (the runs that reached it), then each further run, in
# order of value (runs of constant transformation after the others), joins
# the first solution it is the same as (compared with that solution's lowest
# run, by the rule of reached()) or founds a new one. Returns the founding
# run of each solution and the solution of each run (NA for runs whose value
# is not a number or whose solution is not kept).
distinct_solutions <- function(t) {
  rows <- seq_len(t$done)
  member <- ifelse(t$same[rows], 1L, NA_integer_)
  found_by <- t$best
  if (!anyNA(member)) return(list(found_by = found_by, member = member))
  # the gaps among the runs left in one table while it is small and each of
  # its entries a closed form (one or two dimensions); otherwise, where each
  # entry is a singular value decomposition, only the gaps onto founders
  left <- which(is.na(member) & !is.na(t$stress[rows]))
  table <- if (ncol(t$runs[[t$best]]$conf) <= 2L && length(left) <= 256L) {
    alignment_gaps(t, left, left)
  }
  gaps_onto <- function(k, refs) {
    if (is.null(table)) alignment_gaps(t, k, refs) else table[match(k, left), match(refs, left)]
  }
  for (k in order(t$constant[rows], t$stress[rows], na.last = NA)) {
    if (!is.na(member[k])) next
    others <- found_by[-1L]
    if (length(others)) {
      # the values first: they decide most comparisons without an alignment
      joins <- same_solution(t$stress[k], NA, t$stress[others], NA)
      open <- which(!joins)
      if (length(open)) {
        gap <- gaps_onto(k, others[open])
        joins[open] <- settled(gap, TRUE)
        # where the closed form leaves it open, the RMSE decides, solution
        # by solution up to the first one joined
        undecided <- open[!settled(gap, TRUE) & !settled(gap, FALSE)]
        for (s in undecided[undecided < c(which(joins), Inf)[1L]]) {
          ref <- t$runs[[others[s]]]$conf
          joins[s] <- same_solution(NA, start_rmse(t$runs[[k]]$conf, ref, t$nonmetric), NA,
                                    rms_radius(ref))
          if (joins[s]) break
        }
      }
      if (any(joins)) {
        member[k] <- which(joins)[1L] + 1L
        next
      }
    }
    if (length(found_by) < max_solutions) {
      found_by <- c(found_by, k)
      member[k] <- length(found_by)
    }
  }
  list(found_by = found_by, member = member)
}

# The table of replicates as a fit keeps it: its columns but the RMSE, which
# is made when the table is read (replicate_table()), from the configuration
# of every start (in the core's unit) and the best one; `constant` for the
# interval and spline criteria only.
replicate_store <- function(t, kinds, unit, criterion) {
  rows <- seq_len(t$done)
  runs <- t$runs[rows]
  structure(list(start = kinds[rows], value = vapply(runs, `[[`, 0, "value"),
                 iter = vapply(runs, `[[`, 0L, "iter"),
                 reason = vapply(runs, `[[`, 0L, "reason"), same = t$same[rows],
                 constant = if (is_transformation(criterion)) t$constant[rows],
                 conf = lapply(runs, `[[`, "conf"), best = t$best, scale = t$nonmetric,
                 unit = unit),
            class = "mds_replicates")
}

# The table of replicates of a store, one row per start run, values and RMSE
# in the user's unit: the RMSE of each configuration to the best one (see
# start_rmse()).
replicate_table <- function(store) {
  target <- store$conf[[store$best]]
  rmse <- vapply(seq_along(store$conf), function(k) {
    if (k == store$best) 0 else start_rmse(store$conf[[k]], target, store$scale)
  }, 0)
  # as data.frame() makes it, without its cost per call
  structure(c(list(start = store$start, value = store$value, iter = store$iter,
                   reason = store$reason, stop = stop_text(store$reason),
                   converged = is_converged(store$reason), rmse = out_of_unit(rmse, store$unit),
                   same = store$same),
              if (!is.null(store$constant)) list(constant = store$constant)),
            class = "data.frame", row.names = c(NA_integer_, -length(store$value)))
}

# The columns value, iter, reason, same (and constant) of a fit's table of
# replicates, without making its RMSE.
replicate_facts <- function(fit) {
  tab <- .subset2(fit, "replicates")
  if (inherits(tab, "mds_replicates")) tab else as.list(tab)
}

# The distinct solutions as a fit keeps them: the founding start, value and
# configuration (the first as the fit's, the others in the core's unit) of
# each, and the solution of each start; the list of solutions (see ?mdscale)
# is made when read (solution_list()).
solution_store <- function(t, solutions, conf, control, unit) {
  runs <- t$runs[solutions$found_by]
  structure(list(found_by = solutions$found_by, member = solutions$member,
                 value = vapply(runs, `[[`, 0, "value"),
                 conf = c(list(conf), lapply(runs[-1L], `[[`, "conf")),
                 principal_axes = control$principal_axes, unit = unit),
            class = "mds_solutions")
}

solution_list <- function(store) {
  labels <- rownames(store$conf[[1L]])
  control <- list(principal_axes = store$principal_axes)
  lapply(seq_along(store$found_by), function(s) {
    list(conf = if (s == 1L) store$conf[[1L]] else {
      user_configuration(fit_axes(store$conf[[s]], control), store$unit, labels)
    },
         value = store$value[s], found = sum(store$member == s, na.rm = TRUE),
         starts = which(store$member == s))
  })
}

# How many starts found each distinct solution of a fit, without making the
# solutions' configurations.
solution_counts <- function(fit) {
  s <- .subset2(fit, "solutions")
  if (!inherits(s, "mds_solutions")) return(vapply(s, `[[`, 0L, "found"))
  vapply(seq_along(s$found_by), function(k) sum(s$member == k, na.rm = TRUE), 0L)
}

# The lines of print() about the starts of a fit: how many reached the best
# solution, with advice when only one did, and why the run stopped early.
verdict_lines <- function(x) {
  tab <- replicate_facts(x)
  k <- length(tab$value)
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
  found <- solution_counts(x)
  n <- length(found)
  unlisted <- sum(!is.na(replicate_facts(x)$value)) - sum(found)
  if (n == 1L && unlisted == 0L) return("")
  sprintf("; %s%d distinct solutions", if (unlisted > 0L) "more than " else "", n)
}
