# Faults from outside the core: user interrupts, warnings that jump, memory
# exhaustion while the result is built, and input no caller should send.
# Each must leave the call with an R condition and leave the session usable.
# These tests also run under the sanitizers (tools/sanitize.sh) and valgrind
# (tools/valgrind.sh), where a leak or a stray access fails the run.

# A small fit used before and after each fault: it must come out the same.
reference_fit <- function() {
  pr <- dist_pairs(datasets::eurodist)
  engine(pr$dissim, pair_i = pr$pair_i, pair_j = pr$pair_j, n_points = pr$n,
         conf = stats::cmdscale(datasets::eurodist, 2), criterion = 1L, max_iter = 30L)
}

# Three points whose product weights lack the third column: every evaluation
# issues nine subscript warnings (three accesses for each j in column 2).
warning_strain <- function(max_iter = 20L) {
  x <- matrix(c(0, 4, 1, 1, 0, 2), 3)
  engine(numeric(0), pair_i = integer(0), pair_j = integer(0), n_points = 3L, conf = x,
         criterion = 6L, target_products = tcrossprod(x), product_weights = matrix(1, 3, 2),
         point_weights = rep(1, 3), max_iter = max_iter)
}

# R polls for interrupts inside its console output too: every 101st call of
# Rprintf checks, and an interrupt taken there leaves the print counter past
# its limit, so that the next Rprintf checks again. Interrupting a long cat()
# therefore fixes where the next poll falls. With next_print = TRUE the next
# print of the session polls; otherwise the next 100 prints do not.
# Nothing may print between this and the call under test (testthat's
# reporters print at each expectation).
place_print_poll <- function(next_print) {
  # One Rprintf, which polls if the counter is past its limit.
  one_print <- function() {
    con <- textConnection(NULL, "w")
    on.exit(close(con))
    tryCatch(cat("x", file = con), interrupt = function(cnd) NULL)
  }
  for (attempt in 1:50) {
    out <- character(0)
    con <- textConnection("out", "w", local = TRUE)
    taken <- tryCatch({
      tools::pskill(Sys.getpid(), tools::SIGINT)
      # long enough for a signal that valgrind delivers late
      cat(rep("x", 5000), file = con, sep = "")
      FALSE
    }, interrupt = function(cnd) TRUE)
    close(con)
    # taken inside cat() once something was written
    if (taken && length(out) && nzchar(out[1])) {
      if (!next_print) one_print()
      return(invisible(TRUE))
    }
    # Not taken yet: a signal that valgrind delivers later still is taken
    # here, not in the code that follows (where, outside any handler, it
    # would end the session).
    if (!taken) tryCatch(Sys.sleep(0.5), interrupt = function(cnd) NULL)
    # Taken at the first print (the counter was at its limit already) or
    # not at all: one more print moves the counter on.
    one_print()
  }
  stop("no interrupt was taken inside cat()")
}

# Nonmetric stress of 1000 random points (the intake sorts 499500 pairs), or
# of 300 under valgrind, where everything runs some 50 times slower.
long_problem <- function() {
  n <- if (nzchar(Sys.getenv("TAVIMOR_UNDER_VALGRIND"))) 300L else 1000L
  set.seed(11)
  pr <- dist_pairs(dist(matrix(runif(n * 8), n)))
  pr$conf <- matrix(rnorm(2 * n), n)
  pr
}

long_run <- function(pr, max_iter = 40L, trace = 2L) {
  engine(pr$dissim, pair_i = pr$pair_i, pair_j = pr$pair_j, n_points = pr$n, conf = pr$conf,
         criterion = 1L, max_iter = max_iter, tol = 0, step_tol = 0, trace = trace)
}

# Runs the long fit with its progress table captured while a child process
# sends SIGINT to this one after `delay` seconds.
interrupted_run <- function(pr, delay, next_print, run = long_run) {
  parent <- Sys.getpid()
  out <- character(0)
  con <- textConnection("out", "w", local = TRUE)
  on.exit(close(con))
  place_print_poll(next_print)
  sink(con)
  child <- parallel::mcparallel({
    Sys.sleep(delay)
    tools::pskill(parent, tools::SIGINT)
  })
  value <- tryCatch(run(pr), interrupt = function(cnd) "interrupted",
                    finally = sink())
  # a run that ended before the signal: the signal is taken here, and the
  # test fails on the value instead of the session ending
  tryCatch({
    parallel::mccollect(child)
    if (!identical(value, "interrupted")) Sys.sleep(1)
  }, interrupt = function(cnd) NULL)
  list(value = value, out = out, rows = sum(grepl("^ +[0-9]+ ", out)))
}

test_that("an interrupt during a long engine run ends it and the session goes on", {
  skip_on_os("windows")
  before <- reference_fit()
  pr <- long_problem()
  # the intake and two evaluations; 40 iterations take many times longer
  t0 <- system.time(long_run(pr, max_iter = 0L, trace = 0L))[["elapsed"]]
  # Console output does not poll during this run: the engine's own poll
  # after an iteration takes the interrupt.
  res <- interrupted_run(pr, delay = max(t0, 0.2), next_print = FALSE)
  expect_identical(res$value, "interrupted")
  expect_true(any(grepl("Iteration", res$out, fixed = TRUE)))
  expect_gt(res$rows, 1L)
  expect_lt(res$rows, 41L)
  expect_identical(reference_fit(), before)
})

test_that("an interrupt stops every run of a call of many runs, and the session goes on", {
  skip_on_os("windows")
  before <- reference_fit()
  pr <- long_problem()
  core <- list(dissim = pr$dissim, weights = rep(1, length(pr$dissim)), pair_i = pr$pair_i,
               pair_j = pr$pair_j, n = pr$n, criterion = 1L, tie_mode = 1L,
               target = empty_matrix(), entry_weights = empty_matrix(),
               point_weights = numeric(0))
  starts <- lapply(1:4, function(s) pr$conf * s)
  control <- mdscale_control(max_iter = 40, tol = 1e-12, step_tol = 0, trace = TRUE)
  runs <- function(pr) Tavimor:::run_engines(core, starts, control, 2L)
  t0 <- system.time(long_run(pr, max_iter = 0L, trace = 0L))[["elapsed"]]
  res <- interrupted_run(pr, delay = max(t0, 0.2), next_print = FALSE, run = runs)
  expect_identical(res$value, "interrupted")
  # the first run's table as it went, and not every run to its end
  expect_true(any(grepl("Iteration", res$out, fixed = TRUE)))
  expect_lt(res$rows, 4L * 41L)
  expect_identical(reference_fit(), before)
})

test_that("an interrupt taken inside the engine's console output unwinds it too", {
  skip_on_os("windows")
  before <- reference_fit()
  pr <- long_problem()
  t0 <- system.time(long_run(pr, max_iter = 0L, trace = 0L))[["elapsed"]]
  # The signal arrives during the intake or the first evaluation and the
  # table's header is the print that polls: the interrupt leaves from
  # inside Rprintf. A late signal prints the header; then try earlier.
  reached <- FALSE
  for (delay in t0 * c(0.25, 0.1, 0.05)) {
    res <- interrupted_run(pr, delay, next_print = TRUE)
    expect_identical(res$value, "interrupted")
    if (!any(grepl("Iteration", res$out, fixed = TRUE))) {
      reached <- TRUE
      break
    }
  }
  expect_true(reached)
  expect_identical(reference_fit(), before)
})

test_that("a warning that jumps ends an engine run at any point, and the session goes on", {
  before <- reference_fit()
  # Muffled, the run issues every warning: nine per evaluation.
  seen <- 0L
  muffled <- withCallingHandlers(warning_strain(), warning = function(w) {
    seen <<- seen + 1L
    invokeRestart("muffleWarning")
  })
  expect_true(is.nan(muffled$stress))
  expect_identical(seen %% 9L, 0L)
  expect_gt(seen, 9L * 3L)
  # Leave through an R error raised from a calling handler at the first
  # warning (the start evaluation), inside the line search and at the last
  # one (the final evaluation).
  for (k in unique(c(1L, 5L, 13L, seen %/% 2L, seen - 1L, seen))) {
    count <- 0L
    expect_error(withCallingHandlers(warning_strain(), warning = function(w) {
      count <<- count + 1L
      if (count == k) stop("stopped at warning ", count)
      invokeRestart("muffleWarning")
    }), paste0("^stopped at warning ", k, "$"))
  }
  # an exiting handler
  caught <- tryCatch(warning_strain(), warning = function(w) conditionMessage(w))
  expect_identical(caught, "subscript out of bounds (index 6 >= vector size 6)")
  # warnings turned into errors
  local({
    old <- options(warn = 2)
    on.exit(options(old))
    expect_error(warning_strain(), "subscript out of bounds (index 6 >= vector size 6)",
                 fixed = TRUE)
  })
  expect_identical(getOption("warn"), 0L)
  expect_identical(reference_fit(), before)
})

test_that("exhausted vector memory while the result is built raises an R error", {
  before <- reference_fit()
  on.exit(mem.maxVSize(Inf), add = TRUE)
  # A configuration of n points with two pairs: the core's own arrays live
  # outside R's heap, the result needs as much again of it. The heap limit
  # cannot go below R's current trigger, so n doubles until the result no
  # longer fits under limit = trigger + 1 MB.
  n <- 2^20
  repeat {
    conf <- matrix(0, n, 1)
    conf[2] <- 1
    g <- gc()
    result_mb <- n * 8 / 2^20
    if (g[2, 2] + result_mb > g[2, 4] + 8 || n >= 2^28) break
    rm(conf)
    n <- 2 * n
  }
  expect_gt(g[2, 2] + result_mb, g[2, 4] + 8)
  call_both <- function() {
    list(
      evalgrad = tryCatch(evalgrad(c(1, 2), pair_i = c(0L, 1L), pair_j = c(1L, 2L),
                                   n_points = as.integer(n), conf = conf, criterion = 3L),
                          error = function(e) e),
      engine = tryCatch(engine(c(1, 2), pair_i = c(0L, 1L), pair_j = c(1L, 2L),
                               n_points = as.integer(n), conf = conf, criterion = 3L,
                               max_iter = 0L),
                        error = function(e) e))
  }
  mem.maxVSize(g[2, 4] + 1)
  res <- call_both()
  mem.maxVSize(Inf)
  for (r in res) {
    expect_s3_class(r, "error")
    expect_match(conditionMessage(r), "vector memory|cannot allocate")
  }
  # with the limit lifted the same calls succeed
  ok <- call_both()
  expect_identical(dim(ok$evalgrad$grad), c(as.integer(n), 1L))
  expect_identical(ok$engine$conf, conf)
  rm(ok, res, conf)
  expect_identical(reference_fit(), before)
})

test_that("an allocation of the core that fails says what it was for and how much", {
  # before, "std::bad_alloc". A child R limits its own address space to what
  # it uses plus 8 MB (prlimit, Linux), so that the core's arrays over 4.5 M
  # pairs (18 MB and more) cannot be had, and reports the R errors: of one
  # start, of an evaluation, and of two starts side by side; then, with 160
  # MB, enough for the problem's record but not for the copies of two
  # starts side by side, of those.
  skip_on_cran()
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if(!nzchar(Sys.which("prlimit")), "prlimit is not installed")
  # memory tools preloaded into R (ASan, valgrind) reserve address space of their own
  skip_if(grepl("asan|vgpreload", Sys.getenv("LD_PRELOAD")), "a memory tool is preloaded")
  child <- tempfile(fileext = ".R")
  on.exit(unlink(child), add = TRUE)
  writeLines(c(
    "ns <- asNamespace('Tavimor')",
    "set.seed(1)",
    "n <- 3000",
    "p <- ns$clean_pairs(ns$as_pair_list(dist(matrix(rnorm(2 * n), n))), 'stress')",
    "core <- ns$core_inputs(p, 'stress', 'primary')",
    "invisible(ns$core_pairs(core))  # R's vectors, made before the limit",
    "core$weights <- ns$fixed_weights(core)  # the fixed routines' weights, likewise",
    "x <- matrix(rnorm(2 * n), n)",
    "control <- Tavimor::mdscale_control(threads = 1)",
    "invisible(gc())",
    "status <- readLines('/proc/self/status')",
    "kb <- as.numeric(gsub('[^0-9]', '', grep('^VmSize', status, value = TRUE)))",
    "limit <- function(mb) {",
    "  system(sprintf('prlimit --pid %d --as=%.0f:', Sys.getpid(), (kb + mb * 1024) * 1024))",
    "}",
    "try_it <- function(expr) tryCatch({ expr; 'no error' }, error = conditionMessage)",
    "few <- Tavimor::mdscale_control(threads = 1, max_iter = 3)",
    "side_by_side <- function() ns$run_engines(core, list(x, x), few, 2L)",
    "limit(8)",
    "writeLines(c(try_it(ns$run_engine(core, x, control)), try_it(ns$evaluate_once(core, x)),",
    "             try_it(side_by_side())))",
    "limit(160)",
    "writeLines(try_it(side_by_side()))",
    "system(sprintf('prlimit --pid %d --as=unlimited:', Sys.getpid()))",
    "writeLines(c(try_it(ns$run_engine(core, x, control)), try_it(side_by_side())))"), child)
  out <- system2(file.path(R.home("bin"), "Rscript"), child, stdout = TRUE, stderr = TRUE,
                 env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))
  expect_length(out, 6)
  expect_match(out[1:4], paste0("^cannot allocate [0-9.]+ MB for the [a-z ]+ of 4.5 M pairs; see ",
                                "\\?mdscale \\(section Memory\\) for the memory a fit needs per pair$"))
  expect_match(out[4], "side by side")
  # with the limit lifted the same calls succeed
  expect_identical(out[5:6], c("no error", "no error"))
})

test_that("limits at the integer maximum are accepted and bounded", {
  pr <- dist_pairs(datasets::eurodist)
  start <- stats::cmdscale(datasets::eurodist, 2)
  run <- function(..., max_iter = 25L) {
    engine(pr$dissim, pair_i = pr$pair_i, pair_j = pr$pair_j, n_points = pr$n, conf = start,
           criterion = 3L, max_iter = max_iter, tol = 0, step_tol = 0, ...)
  }
  big <- .Machine$integer.max
  # memory grows as pairs arrive, so a huge memory is no allocation; with no
  # pair ever dropped it equals one longer than the run
  expect_identical(run(memory_size = big), run(memory_size = 26L))
  expect_identical(run(window = big), run(window = 26L))
  conv <- engine(pr$dissim, pair_i = pr$pair_i, pair_j = pr$pair_j, n_points = pr$n,
                 conf = start, criterion = 3L, max_iter = big)
  expect_true(conv$reason %in% 1:4)
  expect_lt(conv$iter, 1000L)
  neg <- run(max_iter = -big)
  expect_identical(neg[c("iter", "reason")], list(iter = 0L, reason = 0L))
  expect_error(evalgrad(c(1, 2, 3), pair_i = c(0L, 0L, 1L), pair_j = c(1L, 2L, 2L),
                        n_points = big, conf = matrix(0, 3, 1), criterion = 3L),
               "conf has 3 rows, but n_points = 2147483647", class = "std::invalid_argument")
  expect_error(engine(numeric(0), pair_i = integer(0), pair_j = integer(0),
                      n_points = -big, conf = matrix(0, 0, 2), criterion = 1L),
               "cannot create std::vector larger than max_size()", fixed = TRUE,
               class = "std::length_error")
})

test_that("non-finite and empty problems end the engine within one iteration", {
  tri <- list(d = c(1, 2, 3), i = c(0L, 0L, 1L), j = c(1L, 2L, 2L))
  x <- matrix(c(0, 1, 3, 1, 0, 2), 3)
  strain_args <- list(target_products = tcrossprod(x), product_weights = matrix(1, 3, 3),
                      point_weights = rep(1, 3))
  cases <- list(
    list(what = "Inf coordinate", conf = replace(x, 3, Inf), kinds = 1:6,
         iter = 1L, reason = 4L, finite = FALSE),
    list(what = "NaN coordinate", conf = replace(x, 3, NaN), kinds = 1:6,
         iter = 1L, reason = 4L, finite = FALSE),
    list(what = "NaN dissimilarity", d = replace(tri$d, 2, NaN), kinds = 3:5,
         iter = 1L, reason = 4L, finite = FALSE),
    list(what = "Inf dissimilarity", d = replace(tri$d, 2, Inf), kinds = 3:5,
         iter = 1L, reason = 4L, finite = FALSE),
    list(what = "no pairs", d = numeric(0), i = integer(0), j = integer(0), kinds = 1:5,
         iter = 0L, reason = NA, finite = NA),
    list(what = "no dimensions", conf = matrix(0, 3, 0), kinds = 1:6,
         iter = 0L, reason = NA, finite = NA)
  )
  # one row per run: what came out, and what should have
  seen <- NULL
  for (case in cases) {
    given <- function(name, default) if (is.null(case[[name]])) default else case[[name]]
    d <- given("d", tri$d)
    conf <- given("conf", x)
    for (kind in case$kinds) {
      r <- do.call(engine, c(list(d, pair_i = given("i", tri$i), pair_j = given("j", tri$j),
                                  n_points = 3L, conf = conf, criterion = kind,
                                  max_iter = 50L), strain_args))
      seen <- rbind(seen, data.frame(
        what = case$what, kind = kind, iter = r$iter, want_iter = case$iter,
        reason = if (is.na(case$reason)) NA else r$reason, want_reason = case$reason,
        finite = if (is.na(case$finite)) NA else is.finite(r$stress),
        want_finite = case$finite,
        shape = identical(dim(r$conf), dim(conf)) && length(r$dhat) == length(d)))
    }
  }
  expect_identical(seen$iter, seen$want_iter)
  expect_identical(seen$reason, as.integer(seen$want_reason))
  expect_identical(seen$finite, seen$want_finite)
  expect_true(all(seen$shape))
  # no points at all
  empty <- lapply(1:6, function(kind) {
    engine(numeric(0), pair_i = integer(0), pair_j = integer(0), n_points = 0L,
           conf = matrix(0, 0, 2), criterion = kind)[c("conf", "iter")]
  })
  expect_identical(empty, rep(list(list(conf = matrix(0, 0, 2), iter = 0L)), 6))
})

# Random argument lists, mostly near a valid problem: indices out of range
# or NA, short or long vectors, NaN, infinite and extreme values, wrong row
# counts, matrices of every shape, wrong types, any criterion and tie mode.
garbage_args <- function() {
  pick <- function(x, k = 1) x[sample.int(length(x), k, replace = TRUE)]
  values <- function(k) {
    v <- runif(k, 0.1, 5)
    odd <- runif(k) < 0.25
    v[odd] <- pick(c(0, -0, -1, NaN, NA, Inf, -Inf, 1e308, 5e-324, -1e300), sum(odd))
    v
  }
  n <- pick(c(0:6, 2L, 3L, 4L, -1L, NA))
  rows <- if (is.na(n) || n < 0) 3L else n
  m <- pick(0:10)
  near <- function(k) max(0L, k + pick(c(0L, 0L, 0L, 0L, -1L, 1L, 5L)))
  index <- function(k) {
    v <- sample.int(max(rows, 1L), k, replace = TRUE) - 1L
    bad <- runif(k) < 0.1
    v[bad] <- pick(c(-1L, rows, rows + 7L, NA, -.Machine$integer.max), sum(bad))
    v
  }
  p <- pick(0:3)
  conf_rows <- if (runif(1) < 0.1) pick(c(0L, rows + 1L, max(rows - 1L, 0L))) else rows
  shape <- function() {
    r <- pick(c(0L, rows, rows, rows, max(rows - 1L, 0L), rows + 2L))
    matrix(values(r * pick(c(r, r, r, max(r - 1L, 0L), r + 1L))), r)
  }
  args <- list(dissim = values(m), weights = values(near(m)), pair_i = index(near(m)),
               pair_j = index(near(m)), n_points = n,
               conf = matrix(values(conf_rows * p), conf_rows, p),
               criterion = pick(c(1:8, 1:8, 0L, 9L, NA)), tie_mode = pick(c(1L, 2L, 0L, NA)),
               target_products = shape(), product_weights = shape(),
               point_weights = values(near(rows)))
  if (runif(1) < 0.1) {
    k <- sample.int(length(args), 1)
    args[k] <- pick(list("a", NULL, list(1), c(TRUE, FALSE), 1:3, numeric(0)))
  }
  args
}

test_that("random bad input yields a classed error or a well-formed result", {
  allowed <- c("std::invalid_argument", "std::length_error", "Rcpp::not_a_matrix",
               "Rcpp::not_compatible")
  set.seed(20240601)
  outcomes <- character(0)
  problems <- character(0)
  for (k in 1:400) {
    args <- garbage_args()
    use_engine <- k %% 3 == 0
    engine_args <- list(max_iter = sample(c(-1L, 0L, 1L, 5L), 1), tol = 1e-4,
                        step_tol = 1e-8, trace = 0L, memory_size = sample(0:3, 1),
                        window = sample(-1:2, 1))
    routine <- if (use_engine) "_Tavimor_mdscale_engine" else "_Tavimor_mdscale_evalgrad"
    call_args <- c(list(routine), unname(args), if (use_engine) unname(engine_args))
    r <- withCallingHandlers(tryCatch(do.call(.Call, call_args), error = function(e) e),
                             warning = function(w) invokeRestart("muffleWarning"))
    if (inherits(r, "error")) {
      outcomes <- c(outcomes, class(r)[1])
      if (!class(r)[1] %in% allowed) {
        problems <- c(problems, paste("call", k, class(r)[1], conditionMessage(r)))
      }
      next
    }
    outcomes <- c(outcomes, "result")
    shape <- c(as.integer(args$n_points), ncol(args$conf))
    ok <- if (use_engine) {
      identical(names(r), c("conf", "stress", "dhat", "iter", "reason")) &&
        identical(dim(r$conf), shape) && r$iter >= 0L &&
        r$iter <= max(engine_args$max_iter, 0L) && r$reason %in% 0:4
    } else {
      identical(names(r), c("f", "grad", "dhat")) && identical(dim(r$grad), shape)
    }
    if (!ok || length(r$dhat) != length(args$dissim)) {
      problems <- c(problems, paste("call", k, "malformed result"))
    }
  }
  expect_identical(problems, character(0))
  # the generator reaches results and each kind of rejection
  expect_true(all(c("result", allowed) %in% outcomes))
})

test_that("mdscale() stops sizes beyond 32-bit indexing first and takes limits at the maximum", {
  big <- .Machine$integer.max
  expect_error(mdscale(structure(numeric(0), Size = 3e9, class = "dist")),
               "the size of 'd' is 3e+09, more than the 2147483647 objects", fixed = TRUE)
  # 50000 objects on a chain of pairs, in as many dimensions as allowed
  chain <- mds_pairs(1:49999, 2:50000, rep(1, 49999))
  expect_error(mdscale(chain, ndim = 49999),
               "50000 objects in 49999 dimensions make more than the 2147483647 coordinates",
               fixed = TRUE)
  # settings at the integer maximum: nothing is sized by them
  a <- mdscale(eurodist, memory = big, window = big, max_iter = 20)
  b <- mdscale(eurodist, memory = 21, window = 21, max_iter = 20)
  expect_identical(a$conf, b$conf)
  expect_identical(a$iter, 20L)
  expect_true(mdscale(eurodist, max_iter = big)$converged)
})
