#' Tuning of the minimisation in mdscale()
#'
#' Collects and checks the settings of the L-BFGS minimisation that
#' [mdscale()] runs for each replicate. The defaults are defined here and
#' nowhere else.
#'
#' The iteration for one start stops at the first of these rules that holds
#' (f is the criterion value, g its gradient, x the configuration, s the last
#' step, all norms Euclidean over every coordinate):
#'
#' | reason | rule |
#' |---|---|
#' | 1 | small criterion: f < `tol` |
#' | 2 | slow progress: \eqn{|f_{k-w} - f_k| < \mathit{tol} \cdot f_{k-w}}{|f[k-w] - f[k]| < tol * f[k-w]} |
#' | 3 | small gradient: \eqn{\|g\| \, \|x\| < \mathit{tol} \cdot f}{|g| |x| < tol * f} |
#' | 4 | small step: \eqn{\|s\| < \mathit{step\_tol} \cdot \|x\|}{|s| < step_tol * |x|}, or no lower point found |
#' | 0 | iteration limit: `max_iter` iterations done |
#'
#' In rule 2, w is `window` accepted iterations; in rule 4, no lower point
#' is found along the steepest-descent direction; rule 0 holds when none of
#' the others has. Reasons 1 to 3 count as converged.
#'
#' The criteria other than strain are ratios, free of the dissimilarities'
#' unit. Strain is not: its value is in their squared unit, so rule 1 depends
#' on that unit, and a fit of small dissimilarities can stop early as
#' converged (`dist(scale(swiss)) / 1000` from a random start stops after 3
#' iterations at a strain of about 8e-5, against a minimum of 4.5e-5). For
#' such data, rescale the dissimilarities or lower `tol`.
#'
#' Dissimilarities whose largest is below 1e-3 or above 1e50 are fitted in a
#' unit that brings the largest to between 1 and 2: they are divided by a
#' power of two, and the configuration, the distances, the disparities and
#' strain's value are scaled back. Both steps are exact, so the fit is, bit
#' for bit, the fit of the rescaled dissimilarities, as long as the results
#' can be represented in the user's unit (doubles lose precision below about
#' 1e-308 and end at 1.8e308; strain's value, in squared units, leaves that
#' range for a largest dissimilarity below about 1e-155 or above 1e154, and
#' the best replicate is then still chosen by the rescaled values). For such
#' data the progress table shows the rescaled problem, and under strain rule 1
#' compares the rescaled value with `tol`. Weights whose largest is below
#' 1e-50 or above 1e50 are divided by that largest weight, so that equal
#' weights of any size give the unit-weight fit: the ratio criteria do not
#' change, and strain's value and gradient are scaled back by the root of the
#' divisor.
#'
#' On fits of 500 to 2,000 objects under nonmetric stress, metric stress and
#' Sammon's error, the defaults ended every fit within 0.1% of the lowest
#' value reachable from the same start, at 27 to 64 iterations. Lower `tol`
#' for a more exact minimum; raise `max_iter` when a fit stops at the
#' iteration limit.
#'
#' @param max_iter Iteration limit for each start, a whole number >= 0
#'   (default `r formals(mdscale_control)$max_iter`).
#' @param tol Convergence tolerance of reasons 1 to 3 above, a number > 0
#'   (default `r format(formals(mdscale_control)$tol)`).
#' @param step_tol Relative step tolerance of reason 4, a number >= 0
#'   (default `r format(formals(mdscale_control)$step_tol)`).
#' @param memory Number of recent steps the L-BFGS memory keeps to build its
#'   search direction, a whole number >= 1
#'   (default `r formals(mdscale_control)$memory`).
#' @param window Lag w, in accepted iterations, of the slow-progress test,
#'   a whole number >= 1 (default `r formals(mdscale_control)$window`).
#' @param trace `TRUE` prints the progress table of each start (iteration,
#'   criterion, norm of gradient, norm of step, criterion evaluations of the
#'   line search) and, with several replicates, one line per replicate
#'   (default `r formals(mdscale_control)$trace`).
#' @param principal_axes `TRUE` centres the returned configuration and rotates
#'   it to its principal axes; every criterion is unchanged by that
#'   (default `r formals(mdscale_control)$principal_axes`).
#' @param threads Number of threads a fit may use, a whole number from 1 to
#'   `r max_threads` (threads beyond the cores never help: they take turns on
#'   them), or `NULL` (the default) for the cores this R process may use, as
#'   [parallelly::availableCores()] counts them when the fit runs (1 inside a
#'   future worker, 2 under `R CMD check`'s limit), but at most
#'   `r max_default_threads` for a single start and `r max_default_threads`
#'   per start for several. Several starts run side by side, one thread each, and
#'   the threads left over when there are fewer starts than threads share the
#'   evaluations of each start; a single start's evaluations share them all.
#'   The fit is the same, bit for bit, for every number of threads. Problems
#'   of fewer than `r format(team_min_pairs, big.mark = ",")` pairs (below
#'   about 360 objects) and strain evaluate each start on one thread, and a
#'   single start of such a problem uses one
#'   thread whatever the setting. Each start running side by side holds its
#'   own copy of the working arrays (about 48 bytes per pair under the
#'   nonmetric criteria, 16 under the others), and starts run side by side
#'   only while these copies take at most 2 GB in all (fewer at a time beyond,
#'   each with more threads inside: one at a time from about n = 6,700 under
#'   nonmetric stress). A team of threads inside one start needs a few
#'   megabytes of its own, and reserves some 70 MB of address space per
#'   thread (see Memory in [mdscale()]); Sammon's criterion, and nonmetric fits
#'   under primary ties of tied dissimilarities, keep 8 bytes per pair more on
#'   a team (about 0.26 GB at n = 8,000). [mds_criterion()] reads the option
#'   `r thread_option` for its evaluation (one thread when it is not set).
#' @param until_found `NULL` (the default) runs every start of [mdscale()]'s
#'   `replicates`. A whole number k >= 1 makes `replicates` the most starts to
#'   try and stops as soon as the best solution has been found k times (see
#'   Many starts in [mdscale()]).
#' @param spline_degree Degree of the monotone spline of `criterion =
#'   "spline"` (see [mds_criterion()]), a whole number from 1 to 10
#'   (default `r formals(mdscale_control)$spline_degree`; smacof's
#'   `spline.degree`). Degree 1 is a broken line.
#' @param spline_knots Number of its interior knots, placed at equally
#'   spaced quantiles of the distinct dissimilarities (of type 6, see
#'   [stats::quantile()], where smacof places them), a whole number from 0
#'   to 50 (default `r formals(mdscale_control)$spline_knots`; smacof's
#'   `spline.intKnots`). Degree 1 without interior knots is the interval
#'   transformation.
#' @return A list of class `"mdscale_control"` with the checked settings.
#' @seealso [mdscale()]
#' @examples
#' mdscale_control(max_iter = 100, trace = TRUE)
#' # at most 50 random starts, stopping once the best has been found 3 times
#' set.seed(1)
#' fit <- mdscale(eurodist, start = "random", replicates = 50,
#'                until_found = 3)
#' nrow(fit$replicates)
#' fit <- mdscale(eurodist, control = mdscale_control(tol = 1e-8))
#' fit$iter
#' # the same fit on two threads
#' identical(mdscale(eurodist, threads = 2)$conf,
#'           mdscale(eurodist, threads = 1)$conf)
#' @export
mdscale_control <- function(max_iter = 200, tol = 1e-4, step_tol = 1e-8, memory = 5,
                            window = 5, trace = FALSE, principal_axes = TRUE, until_found = NULL,
                            threads = NULL, spline_degree = 2, spline_knots = 2) {
  structure(list(max_iter = whole_number(max_iter, "max_iter", 0),
                 tol = positive_number(tol, "tol", strict = TRUE),
                 step_tol = positive_number(step_tol, "step_tol", strict = FALSE),
                 memory = whole_number(memory, "memory", 1),
                 window = whole_number(window, "window", 1),
                 trace = flag(trace, "trace"),
                 principal_axes = flag(principal_axes, "principal_axes"),
                 until_found = whole_number(until_found, "until_found", 1, max_replicates,
                                            null_ok = TRUE),
                 threads = thread_count(threads),
                 spline_degree = whole_number(spline_degree, "spline_degree", 1, 10),
                 spline_knots = whole_number(spline_knots, "spline_knots", 0, 50)),
            class = "mdscale_control")
}

control_names <- names(formals(mdscale_control))

# The threads of a fit of `runs` starts with threads = NULL: the cores this
# process may use (1 in a future worker, 2 under R CMD check's limit), at
# most max_default_threads per start, beyond which more threads inside one
# evaluation gained little (bench/README.md), and at most max_threads.
# Starts side by side are independent, so many of them take every core.
default_threads <- function(cores = NULL, runs = 1L) {
  if (is.null(cores)) cores <- available_cores()
  as.integer(min(cores, max_default_threads * max(1, runs), max_threads))
}

# parallelly::availableCores(), looked up again only when this process (a
# fork has its own) or the options it reads have changed since the last
# lookup: a lookup costs about half a millisecond, a fit of a small table
# from many starts about as much.
available_cores <- function() {
  # .Options is the list options() copies (the whole list, about 50 µs)
  opts <- .Options
  key <- list(Sys.getpid(), getOption("mc.cores"), opts[startsWith(names(opts), "parallelly.")])
  if (!identical(key, core_count$key)) {
    core_count$value <- parallelly::availableCores()
    core_count$key <- key
  }
  core_count$value
}

core_count <- new.env(parent = emptyenv())

max_default_threads <- 8L

# The most threads a fit may be given, max_threads (R/native.R): more than
# the cores never help, nor do more than that on any machine, as the sums of
# an evaluation stay on one thread; each thread reserves some 70 MB of
# address space.
thread_count <- function(threads) {
  if (is.numeric(threads) && length(threads) == 1L && isTRUE(threads > max_threads)) {
    stop(sprintf(paste0("'threads' is %s, more than the %d a fit may use; threads beyond the ",
                        "cores never help (this process may use %d)"),
                 format(threads), max_threads, parallelly::availableCores()), call. = FALSE)
  }
  whole_number(threads, "threads", 1, max_threads, null_ok = TRUE)
}

# The control settings with threads = NULL made the count this process may
# use, once where `runs` starts or refits run on `pairs` pairs (the count
# differs between the session and a future worker, and looking it up costs
# about half a millisecond, as much as a whole fit of a small table). A single
# run of fewer than team_min_pairs pairs runs on one thread whatever the
# count, so its count is not looked up.
resolve_threads <- function(control, pairs = Inf, runs = 1L) {
  if (is.null(control$threads)) {
    control$threads <- if (runs < 2L && pairs < team_min_pairs) 1L else {
      default_threads(runs = runs)
    }
  }
  control
}

# The control settings of a call: a mdscale_control() result or a plain list
# of its arguments, checked again in either case (a result may have been
# edited since it was made).
as_control <- function(control) {
  # a control just checked is given again in most calls: the same input
  # gives the same result (identical() compares its values, the class
  # included)
  if (!is.null(control) && identical(control, checked_control$input)) {
    return(checked_control$output)
  }
  checked_control$output <- checked(control)
  checked_control$input <- control
  checked_control$output
}

checked_control <- new.env(parent = emptyenv())

checked <- function(control) {
  if (!is.list(control)) {
    stop("'control' must be a list, as made by mdscale_control()", call. = FALSE)
  }
  control <- unclass(control)
  unknown <- setdiff(names(control), control_names)
  if (length(unknown) || (length(control) && (is.null(names(control)) ||
                                              any(names(control) == "")))) {
    stop("'control' has unknown settings: ",
         paste(if (length(unknown)) unknown else "(unnamed)", collapse = ", "), call. = FALSE)
  }
  do.call(mdscale_control, control)
}

# A whole number from lower to upper, or (with null_ok) NULL.
whole_number <- function(x, what, lower, upper = .Machine$integer.max, null_ok = FALSE) {
  if (null_ok && is.null(x)) return(NULL)
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !is.finite(x) || x != round(x) ||
      x < lower || x > upper) {
    stop(sprintf("'%s' must be %sa single whole number from %d to %d", what,
                 if (null_ok) "NULL or " else "", lower, upper), call. = FALSE)
  }
  as.integer(x)
}

positive_number <- function(x, what, strict) {
  ok <- is.numeric(x) && length(x) == 1L && !is.na(x) && is.finite(x) &&
    (if (strict) x > 0 else x >= 0)
  if (!ok) {
    stop(sprintf("'%s' must be a single finite number %s 0", what,
                 if (strict) ">" else ">="), call. = FALSE)
  }
  as.double(x)
}

flag <- function(x, what) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop(sprintf("'%s' must be TRUE or FALSE", what), call. = FALSE)
  }
  x
}

# One of `choices`: matched as match.arg() does (a unique abbreviation is
# enough), and regardless of case where that is unambiguous; the same rule
# for every argument that takes one of a few words. Otherwise an error in the
# package's words, with a "did you mean" where a choice is near (see
# did_you_mean(); `aliases` names choices by other names, in lower case).
choice <- function(x, choices, what, or = "", aliases = NULL) {
  k <- match_choice(x, choices)
  if (!is.na(k)) return(choices[k])
  hint <- did_you_mean(x, choices, aliases)
  stop(sprintf("%s = %s is not one of %s%s%s", what, shown_value(x),
               paste0("\"", choices, "\"", collapse = ", "), or,
               if (nzchar(hint)) paste0("; ", hint) else ""), call. = FALSE)
}

# A value as a message shows it: short atomic values as R writes them, others
# by their class and length.
shown_value <- function(x) {
  if (is.atomic(x) && length(x) <= 5L) {
    paste(deparse(x, width.cutoff = 100L), collapse = " ")
  } else {
    sprintf("a %s of length %.0f", class(x)[1L], as.numeric(length(x)))
  }
}

# The position of x among the choices by that rule, or NA.
match_choice <- function(x, choices) {
  if (!is.character(x) || length(x) != 1L || is.na(x)) return(NA_integer_)
  k <- pmatch(x, choices)
  if (is.na(k)) k <- pmatch(tolower(x), tolower(choices))
  k
}

# "did you mean ...?" for a word that is no choice: the choices it
# abbreviates (when it abbreviates several), else the choice its alias
# names, else the choices nearest to it, within two edits (one for choices
# shorter than six letters); "" when none is near.
did_you_mean <- function(x, choices, aliases = NULL) {
  if (!is.character(x) || length(x) != 1L || is.na(x) || !nzchar(x)) return("")
  key <- tolower(x)
  near <- choices[startsWith(tolower(choices), key)]
  if (!length(near) && key %in% names(aliases)) near <- aliases[[key]]
  if (!length(near)) {
    edits <- utils::adist(key, tolower(choices))[1L, ]
    near <- choices[edits == min(edits) & edits <= pmin(2, nchar(choices) %/% 3)]
  }
  if (!length(near)) return("")
  sprintf("did you mean %s?", paste0("\"", near, "\"", collapse = " or "))
}

# The names other MDS functions give the criteria (lower case), and the
# criterion each is here.
criterion_aliases <- c(nmds = "stress", nonmetric = "stress", kruskal = "stress",
                       ordinal = "stress", isomds = "stress", monomds = "stress",
                       metamds = "stress", ratio = "metric_stress", mspline = "spline",
                       alscal = "sstress", classical = "strain", cmdscale = "strain", torgerson = "strain",
                       pcoa = "strain", global = "stress", linear = "interval")

# Other names of the starts and of the tie modes (lower case): vegan's
# weakties = TRUE is Kruskal's primary approach, which may untie ties.
start_aliases <- c(torgerson = "classical", cmdscale = "classical", pcoa = "classical",
                   classic = "classical")
tie_aliases <- c(weak = "primary", strong = "secondary")

# Arguments of MASS::isoMDS(), MASS::sammon(), vegan::metaMDS() and
# vegan::monoMDS(), smacof::mds() and stats::cmdscale(), and the argument of
# mdscale() that does their work (the table in ?mdscale).
peer_arguments <- c(k = "ndim", y = "start", init = "start", previous.best = "start",
                    maxit = "max_iter", niter = "max_iter", itmax = "max_iter",
                    eps = "tol", sratmax = "tol", sfgrmin = "tol", smin = "tol",
                    try = "replicates", trymax = "replicates",
                    type = "criterion", model = "criterion", weightmat = "weights",
                    weakties = "ties", verbose = "trace", autotransform = "transform",
                    halfchange = "scaling", principal = "principal_axes",
                    spline.degree = "spline_degree", spline.intKnots = "spline_knots")

# Arguments of the peers (and of the distances metaMDS passes its `...` to)
# that no argument does here, and what does their work instead.
peer_habits <- c("wascores", "expand", "parallel", "binary", "p", "zerodist", "add", "eig",
                 "relax")

# The further arguments of mdscale() are settings of mdscale_control(); an
# unknown one is named without printing its value, and a peer's name for an
# argument says what to write here. `dots` are the expressions of the
# further arguments of the call of the function whose frame is `env` (where
# their values are read, for the hints that depend on them); `also` are
# further arguments that function passes on to mdscale(), `distance` the
# distance of the call (for the hints of vegdist's and dist's arguments).
check_setting_names <- function(dots, env = NULL, also = character(), distance = NULL) {
  if (!length(dots)) return(invisible())
  known <- names(formals(mdscale_control))
  given <- names(dots)
  if (is.null(given)) given <- rep("", length(dots))
  unnamed <- given == ""
  if (any(unnamed)) {
    stop("further arguments must be named settings of mdscale_control(): ",
         paste(known, collapse = ", "), call. = FALSE)
  }
  # names match exactly: an abbreviation such as p = FALSE would otherwise
  # turn a setting (principal_axes) off without a word
  unknown <- which(!given %in% c(known, also))
  if (!length(unknown)) return(invisible())
  k <- unknown[1L]
  name <- given[k]
  if (name %in% c(names(peer_arguments), peer_habits)) {
    value <- function() {
      if (is.null(env)) return(dots[[k]])
      tryCatch(eval(call("...elt", k), env), error = function(e) dots[[k]])
    }
    stop(peer_message(name, dots[[k]], value, distance), call. = FALSE)
  }
  # a near miss of an argument of mdscale() or of a setting
  arguments <- c(setdiff(names(formals(mdscale)), c("...", "control")), also, known)
  hint <- did_you_mean(name, unique(arguments))
  stop(sprintf("unknown argument '%s'%s; the settings of mdscale_control() are %s", name,
               if (nzchar(hint)) sprintf(" (%s)", hint) else "", paste(known, collapse = ", ")),
       call. = FALSE)
}

# The further arguments of a function that passes them on to mdscale()
# (whose frame is `env`), checked as mdscale() checks its own: mdscale()'s
# arguments but those of the function (`own`) and the settings.
check_passed_names <- function(dots, env, own) {
  also <- setdiff(names(formals(mdscale)), c("...", own))
  check_setting_names(dots, env, also, distance = if (is.character(dots$distance)) dots$distance)
}

# What a peer's argument `name`, written `expr` in the call, is here: "'k' is
# called ndim here (ndim = 3)", with the translation of its value (read by
# value()) where the words differ: weakties = FALSE is ties = "secondary".
peer_message <- function(name, expr, value, distance = NULL) {
  written <- paste(deparse(expr, width.cutoff = 60L), collapse = " ")
  see <- "; see \"Coming from other MDS functions\" in ?mdscale"
  if (name %in% peer_habits) return(paste0(peer_habit(name, written, value(), distance), see))
  here <- peer_arguments[[name]]
  v <- value()
  is_word <- function(w) is.character(v) && length(v) == 1L && !is.na(v) && tolower(v) %in% w
  as_here <- function(to) sprintf(": %s = %s is %s = %s", name, written, here, to)
  detail <- if (here == "criterion" && is.character(v) && length(v) == 1L) {
    k <- match_choice(v, criterion_names)
    to <- if (!is.na(k)) criterion_names[k] else unname(criterion_aliases[tolower(v)])
    if (!is.na(to)) as_here(sprintf("\"%s\"", to)) else
      sprintf(", one of %s", paste0("\"", criterion_names, "\"", collapse = ", "))
  } else if (name == "weakties" && (isTRUE(v) || isFALSE(v))) {
    as_here(if (v) "\"primary\"" else "\"secondary\"")
  } else if (name == "halfchange" && (isTRUE(v) || isFALSE(v))) {
    as_here(if (v) "\"halfchange\"" else "\"none\"")
  } else if (name == "autotransform" && (isTRUE(v) || isFALSE(v))) {
    sprintf("%s%s", as_here(if (v) "\"auto\"" else "\"none\""),
            if (v) ", for a table given with distance" else " (the default)")
  } else if (name == "init" && is_word(c("torgerson", "random"))) {
    as_here(if (tolower(v) == "random") "\"random\"" else "\"classical\"")
  } else if (name == "sratmax" && is.numeric(v) && length(v) == 1L && isTRUE(v > 0 && v < 1)) {
    sprintf("%s (a fall of the value by less than that share stops a start)",
            as_here(format(1 - v, digits = 4)))
  } else if (nchar(written) <= 40L) {
    sprintf(" (%s = %s)", here, written)
  } else ""
  sprintf("'%s' is called %s here%s%s", name, here, detail, see)
}

# What to write instead of a peer's argument that has no argument here.
peer_habit <- function(name, written, v, distance) {
  method <- if (is.character(distance) && length(distance) == 1L) distance else "jaccard"
  switch(name,
         wascores = paste0("'wascores' is not needed here: a fit of a community table (a ",
                           "distance of vegan::vegdist() such as \"bray\", or a transform) always ",
                           "has species scores (fit$species); leave it out"),
         expand = if (isFALSE(v)) {
           paste0("'expand' is not an argument here: species scores are always expanded, and ",
                  "expand = FALSE is scores(fit, \"species\", shrink = TRUE)")
         } else {
           "'expand' is not needed here: species scores are always expanded; leave it out"
         },
         parallel = paste0("'parallel' is not an argument here: the starts run side by side on ",
                           "the threads of this process, by default as many as it may use (at most ",
                           max_default_threads, "), which costs less than starting processes",
                           if (is.numeric(v) && length(v) == 1L && isTRUE(v >= 1)) {
                             sprintf("; parallel = %s is threads = %s", written, written)
                           } else "; threads = sets their number",
                           "; to spread many starts over processes or machines, set a future ",
                           "plan before the call, future::plan(future::multisession)"),
         binary = sprintf(paste0("'binary' is an argument of vegan::vegdist(), not of mdscale(): ",
                                 "give the distance as a function, distance = function(x) ",
                                 "vegan::vegdist(x, \"%s\", binary = %s)"), method, written),
         p = paste0("'p' is not an argument here",
                    if (isTRUE(v) || isFALSE(v)) {
                      sprintf(" (settings match by full name: principal_axes = %s?)", written)
                    },
                    ": MASS::isoMDS()'s p, the Minkowski exponent of the configuration's ",
                    "distances, has no counterpart, as they are always Euclidean here (isoMDS's ",
                    "p = 2)",
                    if (!isTRUE(v) && !isFALSE(v)) {
                      paste0("; stats::dist()'s p is given with the distance as a function, ",
                             "distance = function(x) dist(x, \"minkowski\", p = ", written, ")")
                    }),
         zerodist = paste0("'zerodist' is not an argument here: zero dissimilarities are fitted ",
                           "as they are (metaMDS's zerodist = \"ignore\" with monoMDS), and ",
                           "criterion = \"sammon\", which cannot take them, says so; leave it out"),
         add = paste0("'add' is not an argument here: cmdscale()'s additive constant, which ",
                      "makes the dissimilarities Euclidean, is not needed by the criteria that ",
                      "fit distances to them; for classical scaling of the shifted ",
                      "dissimilarities of a dist object d, give d + cmdscale(d, add = TRUE)$ac"),
         eig = paste0("'eig' is not needed here: a fit from the classical start keeps its ",
                      "leading eigenvalues in fit$classical$values (their sum in ",
                      "fit$classical$trace); leave it out"),
         relax = paste0("'relax' is not an argument here: smacof's relaxed update speeds up ",
                        "its majorization, and the fits here use an optimiser of their own ",
                        "(see ?mdscale_control); leave it out"))
}
