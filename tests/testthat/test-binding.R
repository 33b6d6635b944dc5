# The registered routines called directly. A warning raised while an
# argument is converted can jump (options(warn = 2), tryCatch(warning = ),
# a calling handler that errors); every argument converted before it must
# still be released. An argument that cannot be converted at all keeps its
# Rcpp error condition.

native_args <- function(routine, ...) {
  args <- list(dissim = c(1, 2, 3), weights = c(1, 1, 1), pair_i = c(0L, 0L, 1L),
               pair_j = c(1L, 2L, 2L), n_points = 3L, conf = matrix(c(0, 1, 3), 3),
               criterion = 3L, tie_mode = 1L, target_products = matrix(0, 0, 0),
               product_weights = matrix(0, 0, 0), point_weights = numeric(0))
  if (routine %in% c("_Tavimor_mdscale_engine", "_Tavimor_mdscale_runs")) {
    args <- c(args, list(max_iter = 10L, tol = 1e-6, step_tol = 1e-8, trace = 0L,
                         memory_size = 5L, window = 1L))
  }
  given <- list(...)
  args[names(given)] <- given
  # the routine of many runs takes a list of starts, and the thread count
  if (routine == "_Tavimor_mdscale_runs") {
    args$conf <- list(args$conf)
    args$threads <- if (is.null(given$threads)) 2L else given$threads
    args$max_width <- 8L
  }
  args
}

routines <- c("_Tavimor_mdscale_engine", "_Tavimor_mdscale_evalgrad", "_Tavimor_mdscale_runs")

call_native <- function(routine, args) {
  do.call(.Call, c(list(routine), unname(args), list(PACKAGE = "Tavimor")))
}

vcells_used <- function() {
  gc()
  gc()[2, 1]
}

test_that("a warning that jumps during argument conversion releases the converted arguments", {
  # Each call gets a vector of 2e7 doubles (160 MB) before and after the
  # argument whose conversion warns, so that some are converted first in any
  # order of conversion.
  jumping <- list(
    list(routine = "_Tavimor_mdscale_engine", bad = list(n_points = 3e9),
         jump = function(f) {
           old <- options(warn = 2)
           on.exit(options(old))
           try(f(), silent = TRUE)
         }),
    list(routine = "_Tavimor_mdscale_evalgrad", bad = list(conf = matrix(1i, 3, 1)),
         jump = function(f) tryCatch(f(), warning = function(w) conditionMessage(w))),
    list(routine = "_Tavimor_mdscale_engine", bad = list(criterion = 3 + 1i),
         jump = function(f) {
           tryCatch(withCallingHandlers(f(), warning = function(w) stop("stopped")),
                    error = function(e) conditionMessage(e))
         }),
    list(routine = "_Tavimor_mdscale_evalgrad", bad = list(pair_j = c(1, 2, 2) + 1i),
         jump = function(f) tryCatch(f(), warning = function(w) conditionMessage(w))),
    list(routine = "_Tavimor_mdscale_runs", bad = list(threads = 3e9),
         jump = function(f) {
           old <- options(warn = 2)
           on.exit(options(old))
           try(f(), silent = TRUE)
         })
  )
  run <- function(case) {
    big <- runif(2e7)
    args <- do.call(native_args, c(list(case$routine, weights = big, point_weights = big),
                                   case$bad))
    rm(big)
    case$jump(function() call_native(case$routine, args))
  }
  before <- vcells_used()
  outcomes <- lapply(jumping, run)
  after <- vcells_used()
  expect_match(outcomes[[1]], "integer range")
  expect_match(outcomes[[2]], "imaginary parts discarded")
  expect_identical(outcomes[[3]], "stopped")
  expect_match(outcomes[[4]], "imaginary parts discarded")
  expect_match(outcomes[[5]], "integer range")
  # Five leaked vectors would be 1e8 cells; a few thousand come and go.
  expect_lt(after - before, 1e6)
})

test_that("arguments that cannot be converted keep their error conditions", {
  not_compatible <- c("Rcpp::not_compatible", "C++Error", "error", "condition")
  cases <- list(
    list(bad = list(dissim = "a"), class = not_compatible,
         message = "Not compatible with requested type: [type=character; target=double]."),
    list(bad = list(pair_i = list(1)), class = not_compatible,
         message = "Not compatible with requested type: [type=list; target=integer]."),
    list(bad = list(n_points = 1:2), class = not_compatible,
         message = "Expecting a single value: [extent=2]."),
    list(bad = list(criterion = NULL), class = not_compatible,
         message = "Expecting a single value: [extent=0]."),
    list(bad = list(conf = 1:3),
         class = c("Rcpp::not_a_matrix", "C++Error", "error", "condition"),
         message = "Not a matrix.")
  )
  for (routine in c(routines, "_Tavimor_transformation")) {
    for (case in cases) {
      args <- do.call(native_args, c(list(routine), case$bad))
      err <- tryCatch(call_native(routine, args), error = identity)
      expect_identical(class(err), case$class)
      expect_identical(conditionMessage(err), case$message)
    }
  }
  args <- native_args("_Tavimor_mdscale_engine", tol = "a")
  err <- tryCatch(call_native("_Tavimor_mdscale_engine", args), error = identity)
  expect_identical(class(err), not_compatible)
})

test_that("NULL weights are unit weights for the package's own routines only", {
  # the two fixed routines convert NULL as Rcpp does (an error); the routine
  # of many runs and the transformation routine give what weights of 1 give
  for (routine in c("_Tavimor_mdscale_engine", "_Tavimor_mdscale_evalgrad")) {
    err <- tryCatch(call_native(routine, native_args(routine, weights = NULL)), error = identity)
    expect_identical(conditionMessage(err),
                     "Not compatible with requested type: [type=NULL; target=double].")
  }
  dissim <- c(1, 2, 3.5, 2.5, 2, 4)
  shape <- list(dissim = dissim, weights = rep(1, 6), pair_i = c(0L, 0L, 0L, 1L, 1L, 2L),
                pair_j = c(1L, 2L, 3L, 2L, 3L, 3L), n_points = 4L,
                conf = matrix(c(0, 1, 3, 0.5, 0.2, -0.4, 0.8, 1.1), 4))
  for (criterion in c(1:5, 7L)) {
    for (routine in c("_Tavimor_mdscale_runs", "_Tavimor_transformation")) {
      if (routine == "_Tavimor_transformation" && criterion != 7L) next
      args <- do.call(native_args, c(list(routine), shape, list(criterion = criterion)))
      ones <- call_native(routine, args)
      args["weights"] <- list(NULL)
      unit <- call_native(routine, args)
      expect_identical(unit, ones, info = paste(routine, criterion))
      args$weights <- rep(2, 6) * seq_len(6)
      expect_false(identical(call_native(routine, args), ones), info = paste(routine, criterion))
    }
  }
})

test_that("the routines are registered with their argument counts, without dynamic lookup", {
  routines <- getDLLRegisteredRoutines("Tavimor")$.Call
  expect_setequal(names(routines), c("_Tavimor_mdscale_engine", "_Tavimor_mdscale_evalgrad",
                                     "_Tavimor_mdscale_runs", "_Tavimor_transformation",
                                     "_Tavimor_place", "_Tavimor_tables"))
  expect_identical(routines[["_Tavimor_mdscale_engine"]]$numParameters, 17L)
  expect_identical(routines[["_Tavimor_mdscale_evalgrad"]]$numParameters, 11L)
  expect_identical(routines[["_Tavimor_mdscale_runs"]]$numParameters, 19L)
  expect_identical(routines[["_Tavimor_transformation"]]$numParameters, 11L)
  expect_identical(routines[["_Tavimor_place"]]$numParameters, 13L)
  expect_identical(routines[["_Tavimor_tables"]]$numParameters, 0L)
  expect_false(unclass(getLoadedDLLs()[["Tavimor"]])$dynamicLookup)
})

test_that("the placement routine converts as the others and names what does not agree", {
  # two fitted points on a line, one new object at distances 1 and 3
  place <- function(...) {
    args <- list(conf = matrix(c(0, 2), 2), dissim = matrix(c(1, 3), 1),
                 targets = matrix(c(1, 3), 1), weights = matrix(0, 0, 0), criterion = 3L,
                 norm = 1, length = 1, max_iter = 100L, tol = 1e-10, step_tol = 1e-10,
                 memory_size = 5L, window = 1L, threads = 1L)
    given <- list(...)
    args[names(given)] <- given
    do.call(.Call, c(list("_Tavimor_place"), unname(args), list(PACKAGE = "Tavimor")))
  }
  r <- place()
  expect_named(r, c("conf", "value", "largest", "iter", "converged"))
  expect_equal(r$conf, matrix(-1, 1, 1), tolerance = 1e-8)
  expect_identical(r$largest, 3)
  cases <- list(
    list(list(dissim = c(1, 3)), "Not a matrix."),
    list(list(threads = "a"), "Not compatible with requested type: [type=character; target=integer]."),
    list(list(targets = matrix(c(1, 3), 2)), "targets is 2 x 1, not 1 x 2"),
    list(list(threads = 0L), "threads = 0 must be at least 1"),
    list(list(memory_size = 0L), "memory_size = 0 must be at least 1"),
    list(list(criterion = 0L), "criterion = 0 cannot place new objects"))
  for (case in cases) {
    err <- tryCatch(do.call(place, case[[1]]), error = identity)
    expect_s3_class(err, "error")
    expect_identical(conditionMessage(err), case[[2]])
  }
})
