# Forms of input, labels, missing values and the messages for bad input.

euro_pairs <- function(labels = FALSE) {
  n <- attr(eurodist, "Size")
  ij <- which(lower.tri(matrix(0, n, n)), arr.ind = TRUE)
  first <- ij[, "col"]
  second <- ij[, "row"]
  if (labels) {
    lab <- labels(eurodist)
    first <- factor(lab[first], levels = lab)
    second <- factor(lab[second], levels = lab)
  }
  data.frame(a = first, b = second, d = as.numeric(eurodist))
}

test_that("dist, matrix and pair list give the same fit", {
  ref <- mdscale(eurodist)
  fits <- list(matrix = mdscale(as.matrix(eurodist)),
               pairs = mdscale(euro_pairs()),
               labelled_pairs = mdscale(euro_pairs(labels = TRUE)),
               pair_matrix = mdscale(as.matrix(euro_pairs())))
  for (f in fits) {
    expect_identical(unname(f$conf), unname(ref$conf))
    expect_identical(f$value, ref$value)
    expect_identical(f$iter, ref$iter)
  }
  shuffled <- euro_pairs()[c(seq(2, 210, 2), seq(1, 209, 2)), ]
  expect_equal(mdscale(shuffled)$value, ref$value, tolerance = 1e-6)
})

test_that("labels become the row names of the configuration", {
  expect_identical(rownames(mdscale(eurodist)$conf), labels(eurodist))
  expect_identical(rownames(mdscale(euro_pairs(labels = TRUE))$conf), labels(eurodist))
  m <- as.matrix(dist(USArrests[1:6, ]))
  expect_identical(rownames(mdscale(m, criterion = "metric_stress")$conf), rownames(USArrests)[1:6])
  # character labels: the objects in order of first appearance
  p <- data.frame(a = c("b", "b", "c"), b = c("c", "a", "a"), d = c(1, 2, 2.5))
  expect_identical(rownames(mdscale(p, ndim = 1, criterion = "metric_stress")$conf), c("b", "c", "a"))
  expect_null(rownames(mdscale(euro_pairs())$conf))
})

test_that("missing dissimilarities and zero weights are left out", {
  d <- eurodist
  d[c(5, 40)] <- NA
  fit <- mdscale(d)
  expect_equal(nrow(fit$pairs), 208)
  expect_false(any(is.na(fit$pairs$dissim)))
  expect_identical(fit$pairs$dissim, as.numeric(eurodist)[-c(5, 40)])
  expect_length(fitted(fit), 208)
  expect_true(fit$converged)
  # the same pairs as a pair list without those rows: the same fit
  expect_identical(unname(mdscale(euro_pairs()[-c(5, 40), ])$conf), unname(fit$conf))
  # a zero weight leaves the pair out just the same
  w <- rep(1, 210)
  w[c(5, 40)] <- 0
  expect_identical(mdscale(eurodist, weights = w)$conf, fit$conf)
})

test_that("weights are read in every shape of the dissimilarities", {
  w <- as.numeric(dist(seq_len(21))) %% 3 + 1
  wd <- structure(w, Size = 21L, class = "dist")
  ref <- mdscale(eurodist, weights = w, criterion = "metric_stress")
  expect_false(isTRUE(all.equal(ref$value, mdscale(eurodist, criterion = "metric_stress")$value)))
  same <- list(mdscale(eurodist, weights = wd, criterion = "metric_stress"),
               mdscale(eurodist, weights = as.matrix(wd), criterion = "metric_stress"),
               mdscale(as.matrix(eurodist), weights = as.matrix(wd), criterion = "metric_stress"),
               mdscale(cbind(euro_pairs(), w = w), criterion = "metric_stress"),
               mdscale(euro_pairs(), weights = w, criterion = "metric_stress"))
  for (f in same) expect_identical(unname(f$conf), unname(ref$conf))
  expect_identical(ref$pairs$weight, w)
})

test_that("two objects make a sensible one-dimensional fit", {
  fit <- mdscale(data.frame(1, 2, 3), ndim = 1, criterion = "metric_stress")
  expect_equal(unname(fitted(fit)), 3)
  expect_equal(fit$value, 0, tolerance = 1e-12)
})

test_that("bad input gives a message that says what and where", {
  neg <- eurodist
  neg[2] <- -1
  inf_m <- as.matrix(dist(1:4))
  inf_m[2, 1] <- inf_m[1, 2] <- Inf
  asym <- as.matrix(dist(1:4))
  asym[2, 1] <- 3
  asym[1, 2] <- 4
  p4 <- data.frame(a = c(1, 1, 1, 2, 2, 3), b = c(2, 3, 4, 3, 4, 4), d = c(1, 2, 3, 1, 2, 1))
  lev <- factor(c("a", "b"), levels = c("a", "b", "c", "d"))
  big_dist <- structure(numeric(0), Size = 70000L, class = "dist")
  cases <- list(
    list(quote(mdscale(neg)), "negative dissimilarity -1 between Athens and Brussels"),
    list(quote(mdscale(inf_m)), "infinite dissimilarity Inf \\[2, 1\\]"),
    list(quote(mdscale(asym)), "not symmetric: \\[2, 1\\] is 3 and \\[1, 2\\] is 4"),
    list(quote(mdscale(p4, weights = c(1, NA, 1, 1, 1, 1))),
         "weight that is not finite NA row 2 of the pair list"),
    list(quote(mdscale(cbind(p4, w = c(1, 1, -2, 1, 1, 1)))), "negative weight -2 row 3 of the pair list"),
    list(quote(mdscale(p4[-c(1, 4, 5), ], ndim = 1)), "object 2 appears in no pair"),
    list(quote(mdscale(data.frame(lev, factor(c("b", "c"), levels = levels(lev)), c(1, 2)), ndim = 1)),
         "object 4 \\(d\\) appears in no pair"),
    list(quote(mdscale(transform(p4, a = c(1, NA, 1, 2, 2, 3)))), "row 2 of the pair list has a missing object"),
    list(quote(mdscale(transform(p4, b = c(2, 3, 4.5, 3, 4, 4)))), "row 3 .* object index 4.5 is not a whole number"),
    list(quote(mdscale(transform(p4, b = c(2, 3, 1, 3, 4, 4)))), "row 3 of the pair list pairs object 1 with itself"),
    list(quote(mdscale(transform(p4, a = letters[1:6]))), "both hold object indices .* or both hold labels"),
    list(quote(mdscale(transform(p4, d = c(1, 0, 3, 1, 2, 1)), criterion = "sammon")),
         "zero dissimilarity .*Sammon.* row 2 of the pair list"),
    list(quote(mdscale(p4[-3, ], criterion = "strain")),
         "strain criterion needs a dissimilarity for every pair; 1 of 6 are missing: 1-4"),
    list(quote(mdscale(rbind(p4, p4[1, ]), criterion = "strain")), "repeats the pair of objects 1 and 2"),
    list(quote(mdscale(transform(p4, d = NA_real_))), "no pair has both a dissimilarity and a positive weight"),
    list(quote(mdscale(transform(p4, d = 0))), "all dissimilarities are zero"),
    list(quote(mdscale(p4[0, ])), "has no rows"),
    list(quote(mdscale(dist(1))), "at least two objects are needed"),
    list(quote(mdscale(big_dist)), "70000 objects make 2449965000 pairs, more than the 2147483647 pairs"),
    list(quote(mdscale(transform(p4, b = c(2, 3, 3e9, 3, 4, 4)))), "object index 3e\\+09 exceeds"),
    list(quote(mdscale(eurodist, weights = 1:3)), "'weights' has 3 values but 'd' has 210 pairs"),
    list(quote(mdscale(cbind(p4, 1), weights = rep(1, 6))), "weights are given twice"),
    list(quote(mdscale(cbind(p4, 1, 2))), "a pair list has 3 or 4 columns .* 'd' has 5"),
    list(quote(mdscale("abc")), "'d' must be a dist object, a symmetric numeric matrix or a data frame"),
    list(quote(mdscale(eurodist, ndim = NA_integer_)), "'ndim' must be a whole number from 1 to 20"),
    list(quote(mdscale(eurodist, ndim = 21)), "'ndim' must be a whole number from 1 to 20"),
    list(quote(mdscale(eurodist, criterion = "kruskal")), "'arg' should be one of"),
    list(quote(mdscale(eurodist, start = matrix(c(1, NaN, rep(1, 40)), 21))),
         "'start' has a value that is not finite \\(NaN\\) in row 2, column 1"),
    list(quote(mdscale(eurodist, start = matrix(1, 20, 2))), "'start' has 20 rows but there are 21 objects"),
    list(quote(mdscale(eurodist, ndim = 3, start = matrix(1, 21, 2))), "'start' has 2 columns but 'ndim' is 3"),
    list(quote(mdscale(eurodist, start = "grid")), "'arg' should be one of"),
    list(quote(mdscale(eurodist, replicates = 0)), "'replicates' must be a single whole number"),
    list(quote(mdscale(eurodist, replicates = NA_integer_)), "'replicates' must be a single whole number"),
    list(quote(mdscale(eurodist, start = list(cmdscale(eurodist), cmdscale(eurodist)), replicates = 3)),
         "'start' is a list of 2 configurations but 'replicates' is 3")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})
