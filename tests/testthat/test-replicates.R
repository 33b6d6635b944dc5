# Many starts: plans, streams, the stop when the best repeats, continuing
# from a fit, errors in workers, progress, and the verdict on local minima.

without_call <- function(fit) fit[setdiff(names(fit), "call")]

# expr evaluated with the package's internal `name` set to `value`.
with_internal <- function(name, value, expr) {
  old <- get(name, envir = asNamespace("Tavimor"))
  utils::assignInNamespace(name, value, "Tavimor")
  on.exit(utils::assignInNamespace(name, old, "Tavimor"))
  expr
}

test_that("fits are identical under a sequential and a two-worker plan", {
  skip_on_cran()
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  # what goes to the workers: a full triangle, and a pair list with weights
  # and missing pairs (classical start filled in), and strain's inputs
  m <- as.matrix(dist(scale(swiss)))
  ij <- which(lower.tri(m), arr.ind = TRUE)[-seq(1, 1081, by = 7), ]
  set.seed(5)
  pairs <- mds_pairs(ij[, 2], ij[, 1], m[ij], weight = runif(nrow(ij), 0.5, 2))
  cases <- list(list(d = as.dist(m), criterion = "stress"),
                list(d = pairs, criterion = "metric_stress"),
                list(d = eurodist, criterion = "strain"))
  run <- function(case) {
    set.seed(1)
    list(all = mdscale(case$d, criterion = case$criterion, replicates = 5),
         until = mdscale(case$d, criterion = case$criterion, replicates = 9, until_found = 2),
         after = runif(1))
  }
  here <- lapply(cases, run)
  future::plan(future::multisession, workers = 2)
  # a worker that drew no number of its own leaves future nothing to warn
  # about; work this small would run here (see the next test)
  there <- with_internal("tiny_pair_fits", 0, expect_no_warning(lapply(cases, run)))
  for (k in seq_along(cases)) {
    info <- cases[[k]]$criterion
    expect_identical(without_call(there[[k]]$all), without_call(here[[k]]$all), info = info)
    # the session's generator is left in the same state
    expect_identical(there[[k]]$after, here[[k]]$after, info = info)
    # batches of two may run one start further; the starts run are the same
    until <- here[[k]]$until$replicates
    expect_lte(nrow(there[[k]]$until$replicates) - nrow(until), 1L)
    expect_identical(there[[k]]$until$replicates$value[seq_len(nrow(until))], until$value,
                     info = info)
  }
  expect_no_warning(future.apply::future_lapply(1:2, function(i) Tavimor::mdscale(eurodist)))
})

test_that("20 starts give the same fit under a sequential, a multisession and a cluster plan", {
  skip_on_cran()
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  fit <- function() {
    set.seed(4)
    without_call(mdscale(dist(scale(swiss)), replicates = 20))
  }
  here <- fit()
  for (plan in list(future::multisession, future::cluster)) {
    future::plan(plan, workers = 2)
    expect_identical(with_internal("tiny_pair_fits", 0, fit()), here)
  }
})

test_that("work too small for workers runs here under a plan with workers", {
  skip_on_cran()
  skip_on_os("windows")  # no multicore plan there
  old <- future::plan(future::multicore, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  sent <- function(...) stop("sent to the workers")
  set.seed(1)
  here <- with_internal("run_chunks", sent, mdscale(eurodist, replicates = 4))
  future::plan(future::sequential)
  set.seed(1)
  expect_identical(without_call(here), without_call(mdscale(eurodist, replicates = 4)))
  future::plan(future::multicore, workers = 2)
  # 210 pairs: 4 fits are tiny, 1,000 are not
  expect_error(with_internal("run_chunks", sent, mdscale(eurodist, replicates = 1000)),
               "sent to the workers")
  expect_error(with_internal("run_chunks", sent,
                             mds_permtest(mdscale(eurodist), times = 1000)), "sent to the workers")
  expect_no_error(with_internal("run_chunks", sent, mds_permtest(mdscale(eurodist), times = 5)))
})

test_that("a call without random starts leaves the session's generator alone", {
  set.seed(7)
  expected <- runif(1)
  set.seed(7)
  mdscale(eurodist, replicates = 1)
  mdscale(eurodist, start = list(cmdscale(eurodist), cmdscale(eurodist) * 2))
  expect_identical(runif(1), expected)
})

test_that("until_found stops as soon as the best has been found that often", {
  set.seed(1)
  fit <- mdscale(eurodist, start = "random", replicates = 50, until_found = 3)
  tab <- fit$replicates
  expect_lt(nrow(tab), 50)
  expect_identical(sum(tab$same), 3L)
  expect_true(tab$same[nrow(tab)])
  expect_match(printed(fit), sprintf(paste0(
    "Stopped after %d of at most 50 starts, when the best solution had been found 3 times ",
    "(until_found = 3)"), nrow(tab)), fixed = TRUE)
  # a run that uses every start it may says so
  set.seed(2)
  short <- mdscale(eurodist, start = "random", replicates = 3, until_found = 3)
  expect_match(printed(short),
               "All 3 starts ran: the best solution was found fewer than until_found = 3 times",
               fixed = TRUE)
  # the same starts as a run of that many without the stop
  set.seed(1)
  full <- mdscale(eurodist, start = "random", replicates = nrow(tab))
  expect_identical(without_call(full)[c("conf", "replicates", "solutions")],
                   without_call(fit)[c("conf", "replicates", "solutions")])
  # the starts run side by side stop at the same start on any number of threads
  for (threads in 2:3) {
    set.seed(1)
    more <- mdscale(eurodist, start = "random", replicates = 50, until_found = 3,
                    threads = threads)
    expect_identical(without_call(more)[names(more) != "control"],
                     without_call(fit)[names(fit) != "control"], info = threads)
  }
})

test_that("a fit as start runs from its configuration, then further random starts", {
  fit <- mdscale(eurodist, criterion = "sammon")
  more <- mdscale(eurodist, start = fit, replicates = 3)
  expect_identical(more$criterion, "sammon")
  expect_identical(more$replicates$start, c("previous", rep("random", 3)))
  expect_lte(more$value, fit$value * (1 + 1e-6))
  # the refit from a converged fit stays at its solution
  expect_true(more$replicates$same[1])
  expect_lt(more$replicates$iter[1], fit$iter)
  only <- mdscale(eurodist, start = fit, replicates = 0)
  expect_identical(nrow(only$replicates), 1L)
})

test_that("a fit as start is matched to reordered objects by its labels", {
  fit <- mdscale(eurodist)
  set.seed(2)
  perm <- sample(21)
  m <- as.matrix(eurodist)[perm, perm]
  again <- mdscale(as.dist(m), start = fit, max_iter = 0, principal_axes = FALSE)
  expect_equal(again$value, fit$value, tolerance = 1e-12)
  expect_identical(rownames(again$conf), rownames(m))
  # taken in order instead, the same configuration fits badly
  expect_gt(mdscale(as.dist(m), start = unname(fit$conf), max_iter = 0)$value, 2 * fit$value)
})

test_that("a fit as start lends its weights, matched by pair, when none are given", {
  d <- dist(scale(swiss))
  set.seed(1)
  w <- runif(1081)
  w[1:5] <- 0
  fit <- mdscale(d, weights = w, criterion = "sammon")
  # reordered objects: the weights follow the pairs of objects
  perm <- sample(47)
  m <- as.matrix(d)[perm, perm]
  expect_warning(again <- mdscale(as.dist(m), start = fit, replicates = 0, max_iter = 0,
                                  principal_axes = FALSE),
                 "^5 pairs of 'd' with a dissimilarity are not among the pairs of the fit .* get weight 0")
  expect_equal(again$value, fit$value, tolerance = 1e-12)
  key <- function(f) paste(pmin(as.character(f$pairs$i), as.character(f$pairs$j)),
                           pmax(as.character(f$pairs$i), as.character(f$pairs$j)))
  expect_identical(again$pairs$weight[match(key(fit), key(again))], fit$pairs$weight)
  # given weights win, and an unweighted fit lends none
  ones <- mdscale(d, start = fit, weights = rep(1, 1081), replicates = 0)
  expect_true(all(ones$pairs$weight == 1))
  plain <- mdscale(d, criterion = "sammon")
  expect_silent(refit <- mdscale(d, start = plain, replicates = 0))
  expect_true(all(refit$pairs$weight == 1))
  # objects that cannot be matched give unit weights, with a warning
  other <- as.matrix(d)
  dimnames(other) <- list(paste0("x", 1:47), paste0("x", 1:47))
  expect_warning(try(mdscale(as.dist(other), start = fit, replicates = 0), silent = TRUE),
                 "the weights of the fit given as 'start' cannot be matched")
})

test_that("an error in a worker reaches the caller with the worker's message", {
  skip_on_cran()
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  ns <- asNamespace("Tavimor")
  p <- ns$clean_pairs(ns$as_pair_list(eurodist), "stress")
  unit <- ns$core_unit(p)
  q <- ns$pairs_into_unit(p, unit)
  problem <- list(q = q, core = ns$core_inputs(q, "stress", "primary"))
  x <- cmdscale(eurodist)
  # the third start is malformed, which mdscale() would have rejected first
  plan <- list(kinds = rep("given", 4), given = list(x, x, x[-1, ], x))
  settings <- list(criterion = "stress", ties = "primary", ndim = 2L, control = mdscale_control(),
                   unit = unit, n_rep = 4L)
  expect_error(ns$run_replicates(problem, plan, settings), "^conf has 20 rows, but n_points = 21")
  future::plan(future::multisession, workers = 2)
  expect_error(with_internal("tiny_pair_fits", 0, ns$run_replicates(problem, plan, settings)),
               "^conf has 20 rows, but n_points = 21")
})

test_that("progress reports one step per start with the best value so far", {
  skip_if_not_installed("progressr")
  old <- options(progressr.enable = TRUE)
  on.exit(options(old), add = TRUE)
  steps <- character(0)
  record <- function(cond) if (cond$type == "update") steps <<- c(steps, cond$message)
  set.seed(1)
  fit <- withCallingHandlers(mdscale(eurodist, start = "random", replicates = 4),
                             progression = record)
  expect_length(steps, 4)
  expect_identical(steps[4], sprintf("best stress %.6g", fit$value))
  steps <- character(0)
  withCallingHandlers(mdscale(eurodist), progression = record)
  expect_length(steps, 0)
})

test_that("the verdict tells which starts reached the best of several local minima", {
  # in one dimension, metric stress has a local minimum for many orders of
  # the points
  d <- dist(c(0, 1, 3, 6, 10, 15))
  set.seed(4)
  starts <- replicate(12, matrix(rnorm(6), 6), simplify = FALSE)
  fit <- mdscale(d, ndim = 1, criterion = "metric_stress", start = starts)
  single <- lapply(starts, function(s) mdscale(d, ndim = 1, criterion = "metric_stress", start = s))
  best <- single[[fit$best]]$conf
  rmse <- vapply(single, function(f) mds_procrustes(f$conf, best, scale = FALSE)$rmse, 0)
  radius <- sqrt(mean((best - mean(best))^2))
  value <- fit$replicates$value
  same <- abs(value - fit$value) <= 1e-6 * fit$value | rmse <= 0.01 * radius
  expect_equal(fit$replicates$rmse, rmse, tolerance = 1e-8)
  expect_identical(fit$replicates$same, same)
  expect_true(sum(same) > 1 && sum(!same) > 1)

  sols <- fit$solutions
  expect_identical(sols[[1]]$conf, fit$conf)
  expect_identical(sols[[1]]$starts, which(same))
  values <- vapply(sols, `[[`, 0, "value")
  expect_false(is.unsorted(values))
  expect_identical(sort(unlist(lapply(sols, `[[`, "starts"))), seq_along(starts))
  # a solution found by several starts: their configurations agree
  twice <- Filter(function(s) s$found > 1, sols[-1])[[1]]
  a <- single[[twice$starts[1]]]$conf
  for (k in twice$starts[-1]) {
    expect_lt(mds_procrustes(single[[k]]$conf, a, scale = FALSE)$rmse, 0.01 * radius)
  }
  expect_output(print(fit), sprintf("Best solution found in %d of 12 starts; %d distinct solutions",
                                    sum(same), length(sols)))

  # the best once among three: said plainly, with advice
  once <- mdscale(d, ndim = 1, criterion = "metric_stress",
                  start = starts[c(which(same)[1], which(!same)[1:2])])
  expect_match(printed(once), paste("Best solution found in only 1 of 3 starts:",
                                    "a lower minimum may exist; run more starts"))
})

test_that("starts are grouped into solutions by value or Procrustes RMSE, with and without scale", {
  # each start joins, in order of value, the first solution (by its lowest
  # start) that it is the same as
  # (cases where some start joins a solution by RMSE alone)
  cases <- list(list(d = dist(scale(swiss)), ndim = 1, criterion = "stress"),
                list(d = dist(scale(quakes[1:60, ])), ndim = 2, criterion = "metric_stress"))
  for (case in cases) {
    d <- case$d
    n <- attr(d, "Size")
    criterion <- case$criterion
    set.seed(2)
    starts <- replicate(25, matrix(rnorm(n * case$ndim), n), simplify = FALSE)
    fit <- mdscale(d, ndim = case$ndim, criterion = criterion, start = starts,
                   principal_axes = FALSE)
    conf <- lapply(starts, function(s) {
      mdscale(d, ndim = case$ndim, criterion = criterion, start = s, principal_axes = FALSE)$conf
    })
    value <- fit$replicates$value
    founders <- fit$best
    member <- ifelse(fit$replicates$same, 1L, NA_integer_)
    joined_by_rmse <- 0L
    for (k in order(value)) {
      if (!is.na(member[k])) next
      for (s in seq_along(founders)[-1]) {
        f <- founders[s]
        rmse <- mds_procrustes(conf[[k]], conf[[f]], scale = criterion == "stress")$rmse
        close <- rmse <= 0.01 * sqrt(sum(scale(conf[[f]], scale = FALSE)^2) / n)
        if (abs(value[k] - value[f]) <= 1e-6 * value[f] || close) {
          member[k] <- s
          joined_by_rmse <- joined_by_rmse + !(abs(value[k] - value[f]) <= 1e-6 * value[f])
          break
        }
      }
      if (is.na(member[k]) && length(founders) < 10) {
        founders <- c(founders, k)
        member[k] <- length(founders)
      }
    }
    expect_identical(lapply(fit$solutions, `[[`, "starts"),
                     lapply(seq_along(founders), function(s) which(member == s)))
    expect_gt(length(founders), 3)
    expect_gt(joined_by_rmse, 0)
  }
})

test_that("a start joins the first solution it is the same as, at most ten solutions kept", {
  # tallies of made-up runs, to reach near-ties that do not chain, runs of
  # constant transformation, values that are not numbers and the cap; in two
  # dimensions (the gaps among the runs in one table) and in three (the gaps
  # onto the solutions found, one at a time)
  tol <- Tavimor:::same_value_tol
  for (p in 2:3) {
    set.seed(3)
    conf <- function() matrix(rnorm(10 * p), 10)
    # a quarter turn in the plane of the first two axes
    turn <- diag(p)
    turn[1:2, 1:2] <- matrix(c(0, 1, -1, 0), 2)
    turned <- function(x) x %*% turn
    a <- conf()
    e <- conf()
    cases <- list(
      # 3 is not the same as 1, though 2 is the same as both; 4 is the same as 3
      chain = list(stress = 1 + tol * c(0, 0.7, 1.4, 2.1), conf = replicate(4, conf(), FALSE),
                   found_by = c(1L, 3L), member = c(1L, 1L, 2L, 2L)),
      # run 1 is the same as run 4 by its configuration (turned) and as run 3
      # by its value: it joins the lower, 4
      first = list(stress = c(2 * (1 + 3 * tol), 1, 2 * (1 + 2.4 * tol), 2),
                   conf = list(turned(a), conf(), conf(), a),
                   found_by = c(2L, 4L, 3L), member = c(2L, 1L, 3L, 2L)),
      # a run of constant transformation after the others, whatever its value;
      # a value that is not a number in no solution
      constant = list(stress = c(1, 0.5, NA, 2), constant = c(FALSE, TRUE, FALSE, FALSE),
                      conf = replicate(4, conf(), FALSE),
                      found_by = c(1L, 4L, 2L), member = c(1L, 3L, NA, 2L)),
      # twelve solutions: the two highest are not kept, yet a run after them
      # still joins the fifth
      cap = list(stress = c(1:12, 20), conf = c(replicate(4, conf(), FALSE), list(e),
                                                    replicate(7, conf(), FALSE), list(turned(e))),
                 found_by = 1:10, member = c(1:10, NA, NA, 5L))
    )
    for (name in names(cases)) {
      case <- cases[[name]]
      constant <- if (is.null(case$constant)) logical(length(case$stress)) else case$constant
      runs <- lapply(seq_along(case$stress), function(k) {
        list(stress = case$stress[k], conf = case$conf[[k]], constant = constant[k])
      })
      for (nonmetric in c(FALSE, TRUE)) {
        t <- Tavimor:::new_tally(length(runs), nonmetric)
        # in two batches: the best may change between them
        Tavimor:::add_runs(t, runs[1:2])
        Tavimor:::add_runs(t, runs[-(1:2)])
        expect_identical(Tavimor:::distinct_solutions(t), case[c("found_by", "member")],
                         info = paste(name, nonmetric, p))
      }
    }
  }
})

test_that("a run collapsed to one point and a run that is not are different solutions", {
  # its RMSE tolerance is 0, which a scale factor (shrinking any configuration
  # to the point) would meet, and a configuration of some 1e-60 in size, lost
  # in rounding against the point's coordinates
  set.seed(4)
  x <- matrix(rnorm(20), 10)
  point <- matrix(1, 10, 2)
  tiny <- matrix(rnorm(20), 10) * 1e-60
  run <- function(conf, stress) list(conf = conf, stress = stress, constant = FALSE)
  cases <- list(
    best = list(runs = list(run(point, 1), run(x, 2), run(tiny, 3)), same = c(TRUE, FALSE, FALSE)),
    founder = list(runs = list(run(x, 1), run(point, 2), run(tiny, 3)),
                   same = c(TRUE, FALSE, FALSE))
  )
  for (name in names(cases)) {
    for (nonmetric in c(FALSE, TRUE)) {
      t <- Tavimor:::new_tally(3L, nonmetric)
      Tavimor:::add_runs(t, cases[[name]]$runs)
      expect_identical(t$same, cases[[name]]$same, info = paste(name, nonmetric))
      expect_identical(Tavimor:::distinct_solutions(t), list(found_by = 1:3, member = 1:3),
                       info = paste(name, nonmetric))
    }
  }
})

test_that("nonmetric starts that differ only in scale reach the same solution", {
  x <- cmdscale(eurodist)
  fit <- mdscale(eurodist, start = list(x, 3 * x), principal_axes = FALSE)
  expect_true(all(fit$replicates$same))
  # the RMSE is in the units of the best configuration
  expect_lt(max(fit$replicates$rmse), 1e-3 * sqrt(mean(rowSums(fit$conf^2))))
})
