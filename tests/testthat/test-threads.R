# Threads inside one evaluation: the same fit to the bit for every count.

# A problem above the size from which evaluations use several threads
# (65,536 pairs): 400 objects, 79,800 pairs.
big_dist <- function(n = 400, seed = 1) {
  set.seed(seed)
  dist(matrix(rnorm(n * 3), n) + rnorm(n * 3, sd = 0.3))
}

test_that("fits are identical with one and two threads", {
  d <- big_dist()
  rating <- round(d * 2) / 2  # large tie blocks
  cases <- list(list(d, "stress", "primary"), list(rating, "stress", "primary"),
                list(rating, "sstress", "secondary"), list(d, "metric_stress", "primary"),
                list(d, "metric_sstress", "primary"), list(d, "sammon", "primary"))
  for (case in cases) {
    fit <- function(threads) {
      mdscale(case[[1]], criterion = case[[2]], ties = case[[3]], max_iter = 15,
              threads = threads)
    }
    one <- fit(1)
    two <- fit(2)
    info <- paste(case[[2]], case[[3]])
    expect_identical(two$conf, one$conf, info = info)
    expect_identical(two$value, one$value, info = info)
    expect_identical(two$distances, one$distances, info = info)
    expect_identical(two$disparities, one$disparities, info = info)
    expect_identical(two$iter, one$iter, info = info)
  }
})

# expr evaluated with the option Tavimor.threads set to `threads`.
with_threads_option <- function(threads, expr) {
  old <- options(Tavimor.threads = threads)
  on.exit(options(old))
  expr
}

test_that("mds_criterion() gives the same value and gradient on two threads", {
  d <- big_dist(380, seed = 2)
  x <- cmdscale(d, 2)
  w <- runif(length(d), 0.5, 2)
  for (criterion in c("stress", "metric_stress", "sammon")) {
    one <- with_threads_option(1, mds_criterion(d, x, criterion = criterion, weights = w))
    two <- with_threads_option(2, mds_criterion(d, x, criterion = criterion, weights = w))
    expect_identical(two, one, info = criterion)
  }
})

test_that("the thread count is set for the engine call only", {
  old <- options(Tavimor.threads = NULL)
  on.exit(options(old))
  mdscale(eurodist, threads = 2)
  expect_null(getOption("Tavimor.threads"))
  options(Tavimor.threads = 3)
  mdscale(eurodist, threads = 2)
  expect_identical(getOption("Tavimor.threads"), 3)
})

test_that("the default is the cores this process may use, at most eight per start", {
  expect_null(mdscale_control()$threads)
  cases <- list(c(cores = 3, runs = 1, threads = 3), c(64, 1, 8), c(64, 2, 16), c(15, 20, 15),
                c(64, 20, 32), c(3, 20, 3))
  for (k in cases) {
    expect_identical(Tavimor:::default_threads(k[[1]], k[[2]]), as.integer(k[[3]]))
  }
  old <- options(mc.cores = 1)
  on.exit(options(old))
  expect_identical(Tavimor:::default_threads(), 1L)
})

test_that("a future worker runs its fits on one thread", {
  skip_on_cran()
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old))
  cores <- future::value(future::future(Tavimor:::default_threads()))
  expect_identical(cores, 1L)
})

test_that("bad thread counts give a message", {
  cases <- list(list(quote(mdscale_control(threads = 0)), "'threads' must be NULL or a single whole number from 1"),
                list(quote(mdscale_control(threads = 1.5)), "'threads' must be NULL or a single whole number"),
                list(quote(mdscale_control(threads = NA)), "'threads' must be NULL or a single whole number"),
                list(quote(mdscale_control(threads = c(1, 2))), "'threads' must be NULL or a single whole number"),
                # before, accepted up to the integer maximum and silently capped at 256
                list(quote(mdscale_control(threads = 33)),
                     "^'threads' is 33, more than the 32 a fit may use; threads beyond the cores never help \\(this process may use [0-9]+\\)$"),
                list(quote(mdscale(eurodist, threads = .Machine$integer.max)), "'threads' is 2147483647, more than the 32"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
  # the limit itself is taken, by the settings and by the compiled code
  expect_identical(mdscale_control(threads = 32)$threads, 32L)
  expect_silent(with_threads_option(32, mds_criterion(eurodist, cmdscale(eurodist, 2))))
  for (bad in list(0, "two", c(1, 2), 2.5, NA_real_, 33, .Machine$integer.max)) {
    expect_error(with_threads_option(bad, mds_criterion(eurodist, cmdscale(eurodist, 2))),
                 "option Tavimor.threads must be a single whole number from 1 to 32",
                 info = deparse(bad))
  }
})

test_that("a process made by fork() runs its starts side by side on threads of its own", {
  skip_on_os("windows")
  skip_on_cran()
  # the worker threads kept in this process do not exist in a forked child,
  # which must neither wait for them nor use them; the parent's go on
  fit <- function() {
    set.seed(1)
    mdscale(eurodist, start = "random", replicates = 4, threads = 2)$conf
  }
  here <- fit()
  job <- parallel::mcparallel(list(fit(), fit()))
  got <- parallel::mccollect(job, wait = FALSE, timeout = 60)
  if (is.null(got)) tools::pskill(job$pid)
  expect_identical(got[[1L]], list(here, here))
  expect_identical(fit(), here)
})
