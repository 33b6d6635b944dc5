# The classical start: leading eigenpairs only, same configuration as
# stats::cmdscale up to the signs of its columns.

same_up_to_sign <- function(a, b, tolerance = 1e-9) {
  a <- unname(a)
  b <- unname(b)
  s <- sign(colSums(a * b))
  expect_equal(a * rep(s, each = nrow(a)), b, tolerance = tolerance)
}

test_that("the classical start agrees with cmdscale", {
  data <- list(eurodist, dist(scale(swiss)), dist(quakes[1:400, ]),
               as.dist(1 - cor(t(as.matrix(mtcars)))))
  for (d in data) {
    p <- Tavimor:::clean_pairs(Tavimor:::as_pair_list(d), "stress")
    for (k in 1:3) {
      ref <- cmdscale(d, k)
      same_up_to_sign(Tavimor:::classical_start(p, k, "iterative"), ref)
      same_up_to_sign(Tavimor:::classical_start(p, k, "eigen"), ref)
    }
  }
})

test_that("close leading eigenvalues do not stop the iteration early", {
  # five nearly equal leading eigenvalues: the image of a one-column block
  # lies almost in the span long before the residual is small
  set.seed(11)
  n <- 205
  z <- qr.Q(qr(matrix(rnorm(n * 5), n)))
  d <- dist(z %*% diag(c(1.003, 1.002, 1.001, 1, 0.5)) * 10)
  p <- Tavimor:::clean_pairs(Tavimor:::as_pair_list(d), "stress")
  for (k in 1:3) same_up_to_sign(Tavimor:::classical_start(p, k, "iterative"), cmdscale(d, k))
})

test_that("dissimilarities far from 1 give the classical configuration at their scale", {
  cases <- list(list(d = dist(quakes[1:300, ]), method = "iterative"),
                list(d = eurodist, method = "eigen"))
  for (case in cases) {
    d <- case$d / max(case$d)
    ref <- cmdscale(d, 2)
    for (s in c(1e-160, 1e76, 1e150, 1.5e308, .Machine$double.xmax)) {
      # mdscale() computes the start in the core's unit and scales it back
      p <- Tavimor:::clean_pairs(Tavimor:::as_pair_list(d * s), "metric_stress")
      unit <- Tavimor:::core_unit(p)
      x <- Tavimor:::classical_start(Tavimor:::pairs_into_unit(p, unit), 2, case$method)
      same_up_to_sign(Tavimor:::out_of_unit(x, unit), ref * s)
    }
  }
})

test_that("the classical start leaves the matrix product setting as it found it", {
  d <- dist(quakes[1:300, ])
  p <- Tavimor:::clean_pairs(Tavimor:::as_pair_list(d), "stress")
  old <- options(matprod = "default")
  on.exit(options(old))
  for (setting in c("default", "internal")) {
    options(matprod = setting)
    x <- Tavimor:::classical_start(p, 2, "iterative")
    expect_identical(getOption("matprod"), setting)
    same_up_to_sign(x, cmdscale(d, 2))
  }
})

test_that("a fit that does not iterate returns the classical configuration", {
  d <- dist(quakes[1:400, ])
  fit <- mdscale(d, criterion = "metric_stress", max_iter = 0)
  same_up_to_sign(fit$conf, cmdscale(d, 2))
})

test_that("the classical start does not touch the random number stream", {
  set.seed(11)
  before <- .Random.seed
  mdscale(dist(quakes[1:300, ]), criterion = "metric_stress", max_iter = 0)
  expect_identical(.Random.seed, before)
})

test_that("the squared matrix of a full triangle holds each square at both of its places", {
  # small triangles are filled at once, larger ones a column at a time
  for (n in c(2, 3, 7, 230)) {
    d <- dist(matrix(seq_len(2 * n)^1.5, n))
    p <- Tavimor:::as_pair_list(d)
    expect_identical(Tavimor:::squared_matrix(p, NULL), unname(as.matrix(d)^2))
  }
})

test_that("the product without the full matrix equals the product with it", {
  set.seed(5)
  d <- dist(matrix(rnorm(60), 30))
  p <- Tavimor:::clean_pairs(Tavimor:::as_pair_list(d), "stress")
  drop <- sort(sample(length(p$dissim), 150))
  p <- Tavimor:::subset_pairs(p, !seq_along(p$dissim) %in% drop)
  fill <- Tavimor:::fill_values(p)
  x <- matrix(rnorm(90), 30)
  full <- Tavimor:::squared_matrix(p, fill)
  expect_equal(Tavimor:::sparse_product(p, fill)(x), full %*% x, tolerance = 1e-12)
  # a missing pair (i, j) is filled with the mean of the mean dissimilarities of i and j
  i <- p$i[1]
  r <- function(k) mean(p$dissim[p$i == k | p$j == k])
  missing_j <- setdiff(seq_len(30)[-i], c(p$j[p$i == i], p$i[p$j == i]))[1]
  expect_equal(full[i, missing_j], ((r(i) + r(missing_j)) / 2)^2)
  # and the iterative start on this operator matches the full eigen decomposition
  # (to the looser tolerance used with filled-in pairs)
  same_up_to_sign(Tavimor:::classical_start(p, 2, "iterative"), Tavimor:::classical_start(p, 2, "eigen"),
                  tolerance = 1e-5)
})

test_that("a dimension without a positive eigenvalue does not start flat", {
  # three objects that break the triangle inequality: one negative eigenvalue
  d <- as.dist(matrix(c(0, 1, 3, 1, 0, 1, 3, 1, 0), 3))
  p <- Tavimor:::clean_pairs(Tavimor:::as_pair_list(d), "metric_stress")
  x <- Tavimor:::classical_start(p, 2)
  expect_gt(sd(x[, 2]), 0)
  # its best fit lies on a line, and says so
  expect_warning(fit <- mdscale(d, criterion = "metric_stress"),
                 "no spread along 1 of its 2 principal axes", class = "mdscale_degenerate")
  expect_true(is.finite(fit$value))
  expect_lt(fit$value, mds_criterion(d, x, "metric_stress")$value)
})

test_that("a sparse pair list starts well enough to recover a planar map", {
  set.seed(7)
  x <- matrix(runif(600), 300)
  d <- dist(x)
  tp <- Tavimor:::triangle_pairs(300)
  keep <- sort(sample(length(d), length(d) / 10))
  pairs <- mds_pairs(tp$i[keep], tp$j[keep], as.numeric(d)[keep])
  p <- Tavimor:::clean_pairs(Tavimor:::as_pair_list(pairs), "metric_stress")
  expect_false(Tavimor:::use_dense(p))
  fit <- mdscale(pairs, criterion = "metric_stress")
  expect_lt(fit$value, 1e-4)
  # the distances of the pairs left out are recovered as well
  expect_equal(as.numeric(dist(fit$conf)), as.numeric(d), tolerance = 1e-3)
})

test_that("a dist object's numbers are read once, whatever methods its class has", {
  # packages register methods for dist (proxy's `[.dist` copies the whole
  # object at every call); the intake reads the numbers once as a plain vector
  calls <- 0L
  counting <- function(x, ...) {
    calls <<- calls + 1L
    unclass(x)[...]
  }
  table <- .BaseNamespaceEnv[[".__S3MethodsTable__."]]
  saved <- mget(c("[.dist", "dim.dist"), envir = table, ifnotfound = list(NULL, NULL))
  on.exit(for (name in names(saved)) {
    if (is.null(saved[[name]])) rm(list = name, envir = table) else
      assign(name, saved[[name]], envir = table)
  })
  before <- mdscale(eurodist)
  assign("[.dist", counting, envir = table)
  assign("dim.dist", function(x) rep(attr(x, "Size"), 2L), envir = table)  # as proxy has it
  p <- Tavimor:::as_pair_list(eurodist)
  expect_identical(p$dissim, as.vector(unclass(eurodist)))
  expect_identical(calls, 0L)
  x <- Tavimor:::classical_start(p, 2)
  fit <- mdscale(eurodist)
  expect_identical(calls, 0L)
  expect_identical(fit$conf, before$conf)
  expect_identical(fit$pairs, before$pairs)
})

test_that("random starts scaled all at once have the bits of one at a time", {
  set.seed(3)
  d <- dist(matrix(rexp(60), 20))
  holes <- d
  holes[c(2, 30)] <- NA
  cases <- list(list(d = d, w = NULL, p = 1), list(d = d, w = NULL, p = 2),
                list(d = d, w = runif(length(d)), p = 3), list(d = holes, w = NULL, p = 2))
  for (case in cases) {
    q <- Tavimor:::clean_pairs(Tavimor:::as_pair_list(case$d, case$w), "stress")
    xs <- lapply(1:4, function(r) matrix(rnorm(20 * case$p), 20))
    expect_identical(Tavimor:::random_scaled_all(xs, q),
                     lapply(xs, Tavimor:::random_scaled, p = q), info = case$p)
  }
})
