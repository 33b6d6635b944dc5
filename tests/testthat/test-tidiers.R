# tidy(), glance(), augment() and nobs().

test_that("tidy() gives one row per object with its coordinates and contribution", {
  fit <- mdscale(eurodist)
  td <- tidy(fit)
  expect_named(td, c("type", "label", "D1", "D2", "contribution"))
  expect_identical(unique(td$type), "sites")
  expect_identical(td$label, labels(eurodist))
  expect_identical(unname(as.matrix(td[c("D1", "D2")])), unname(fit$conf))
  expect_identical(td$contribution, summary(fit)$contributions$contribution)
  # four points of a plane, fitted in three dimensions (a flat third axis)
  unnamed <- suppressWarnings(mdscale(dist(matrix(c(0, 1, 3, 7, 0, 2, 5, 1), 4)), ndim = 3,
                                      criterion = "metric_stress"))
  expect_identical(tidy(unnamed)$label, as.character(1:4))
  expect_named(tidy(unnamed), c("type", "label", "D1", "D2", "D3", "contribution"))
})

test_that("glance() gives one row per fit, with the starts' verdict when the fit has one", {
  set.seed(1)
  fit <- mdscale(eurodist, replicates = 3)
  g <- glance(fit)
  expect_named(g, c("criterion", "value", "n", "pairs", "ndim", "iterations", "converged",
                    "starts", "best_found", "stress1", "stress2", "r2_nonmetric", "r2_dissim",
                    "eigen_share"))
  expect_identical(nrow(g), 1L)
  expect_equal(unlist(g[c("n", "pairs", "ndim", "iterations", "starts")]),
               c(n = 21, pairs = 210, ndim = 2, iterations = fit$iter, starts = 3))
  expect_identical(g$value, fit$value)
  expect_equal(g$r2_nonmetric, 1 - fit$value^2)
  fit$replicates$same <- c(TRUE, FALSE, TRUE)
  expect_identical(glance(fit)$best_found, 2L)
  expect_identical(glance(mdscale(eurodist, criterion = "sammon"))$r2_nonmetric, NA_real_)
})

test_that("augment() binds the fit to the data by row, or by label where both have them", {
  fit <- mdscale(dist(scale(swiss)))
  own <- c(".D1", ".D2", ".contribution", ".label")
  a <- augment(fit, swiss)
  expect_named(a, c(names(swiss), own))
  expect_identical(a[names(swiss)], swiss)
  expect_identical(unname(as.matrix(a[c(".D1", ".D2")])), unname(fit$conf))
  # reordered rows are matched by their names
  shuffled <- swiss[rev(seq_len(nrow(swiss))), ]
  b <- augment(fit, shuffled)
  expect_identical(b$.D1, unname(fit$conf[rownames(shuffled), 1]))
  expect_identical(b$.label, rownames(shuffled))
  # without row names, in order
  plain <- shuffled
  rownames(plain) <- NULL
  expect_identical(augment(fit, plain)$.D1, unname(fit$conf[, 1]))
  expect_identical(augment(fit, as.matrix(plain))$.D1, unname(fit$conf[, 1]))
  expect_named(augment(fit), own)
  expect_identical(nobs(fit), 47L)
  cases <- list(
    list(quote(augment(fit, swiss[-1, ])), "'data' has 46 rows but the fit has 47 objects"),
    list(quote(augment(fit, "swiss")), "'data' must be a data frame with one row per object"),
    list(quote(augment(fit, data.frame(x = 1:47, row.names = sprintf("r%d", 1:47)))),
         "the row names of 'data' do not match the labels of the fit \\(\"r1\" is not one of them\\)")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("the verbs name an argument they do not take, and tidy() one that has no rows", {
  fit <- mdscale(eurodist, max_iter = 5)
  pt <- mds_permtest(fit, times = 3)
  cases <- list(
    list(quote(tidy(fit, type = "species")), "^unknown argument: 'type'$"),
    list(quote(tidy(fit, "sites", "species")), "^unknown argument: an unnamed argument$"),
    list(quote(tidy(fit, matrix = "loadings")), "^matrix = \"loadings\" is not one of \"all\", \"sites\", \"species\""),
    list(quote(tidy(fit, "species")), "^the fit has no species scores"),
    list(quote(glance(fit, digits = 3)), "^unknown argument: 'digits'$"),
    list(quote(augment(fit, swiss[1:21, ], newdata = swiss)), "^unknown argument: 'newdata'$"),
    list(quote(tidy(pt, conf.int = TRUE)), "^unknown argument: 'conf.int'$"),
    list(quote(glance(pt, foo = 1, bar = 2)), "^unknown arguments: 'foo', 'bar'$"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
  expect_identical(tidy(fit, "sites"), tidy(fit))
})
