# Similarities: the conversions of mds_dissimilarity(), the similarity
# argument of mdscale(), and the warnings on evidence of similarities.

s <- matrix(c(1.0, 0.8, 0.3, 0.1,
              0.8, 1.0, 0.5, 0.2,
              0.3, 0.5, 1.0, 0.6,
              0.1, 0.2, 0.6, 1.0), 4, dimnames = list(letters[1:4], letters[1:4]))
low <- s[lower.tri(s)]  # (2,1), (3,1), (4,1), (3,2), (4,2), (4,3)

test_that("each conversion follows its formula", {
  counts <- matrix(c(9, 3, 1, 0,
                     2, 8, 4, 0,
                     0, 5, 7, 2,
                     1, 0, 3, 6), 4, byrow = TRUE)
  cs <- colSums(counts)
  rs <- rowSums(counts)
  star <- counts * sum(counts) / outer(rs, cs)
  star <- (star + t(star)) / 2
  shep <- (counts + t(counts)) / outer(diag(counts), diag(counts), "+")
  cases <- list(
    reverse = list(s, 0.8 + 0.1 - low),
    reciprocal = list(s, 1 / low),
    correlation = list(s, sqrt(1 - low)),
    exponential = list(s, -log(low / 0.8)),
    gaussian = list(s, sqrt(-log(low / 0.8))),
    membership = list(s, 1 - low),
    ranks = list(s, c(1, 4, 6, 3, 5, 2)),
    cooccurrence = list(counts, 1 / (1 + star[lower.tri(star)])),
    # pair (4, 2) was never confused either way: no finite dissimilarity
    confusion = list(counts, replace(-log(shep[lower.tri(shep)]), 5, NA))
  )
  expect_setequal(names(cases), Tavimor:::similarity_methods)
  for (method in names(cases)) {
    d <- mds_dissimilarity(cases[[method]][[1]], method)
    expect_s3_class(d, "dist")
    expect_equal(as.vector(d), cases[[method]][[2]], tolerance = 1e-14, info = method)
    expect_identical(attr(d, "Size"), 4L)
  }
  expect_identical(attr(mds_dissimilarity(s), "Labels"), letters[1:4])
  # a dist of similarities gives the same as the matrix
  expect_equal(mds_dissimilarity(as.dist(s), "exponential"), mds_dissimilarity(s, "exp"))
})

test_that("conversions reject similarities they cannot take", {
  expect_error(mds_dissimilarity(s * 2, "correlation"), "correlations in \\[-1, 1\\]")
  expect_error(mds_dissimilarity(s - 0.5, "exponential"), "needs similarities >= 0")
  asym <- s
  asym[1, 2] <- 0.9
  expect_error(mds_dissimilarity(asym), "not symmetric; symmetrise it first")
  expect_error(mds_dissimilarity(as.dist(s), "confusion"), "give the square matrix")
  expect_error(mds_dissimilarity(s, "nope"), "method = \"nope\" is not one of")
  expect_error(mds_dissimilarity(1:3), "square numeric matrix")
  zero_diag <- s
  diag(zero_diag) <- 0
  expect_error(mds_dissimilarity(zero_diag, "confusion"), "positive diagonal")
})

test_that("mdscale(similarity = ) converts, records and prints the conversion", {
  r <- cor(swiss)
  fit <- mdscale(r, similarity = "correlation", criterion = "interval")
  same <- mdscale(mds_dissimilarity(r, "correlation"), criterion = "interval")
  expect_identical(fit$conf, same$conf)
  expect_identical(fit$similarity$method, "correlation")
  expect_true(any(grepl("Dissimilarities from similarities s by correlation: sqrt\\(1 - r\\)",
                        capture.output(print(fit)))))
  expect_identical(mdscale(s, similarity = TRUE, criterion = "interval")$similarity$method,
                   "reverse")
  expect_null(same$similarity)
  expect_error(mdscale(s, similarity = "x"), "similarity = \"x\" is not one of")
})

test_that("similarities are reported on evidence only, naming the argument", {
  # a square matrix with ones on its diagonal
  expect_warning(mdscale(s, criterion = "interval"), "similarity = TRUE")
  # negative values in [-1, 1]: correlations
  r <- as.dist(cor(swiss))
  expect_error(mdscale(r), "similarity = \"correlation\"")
  # a dist of values in [0, 1] cannot be told from dissimilarities
  expect_no_warning(mdscale(as.dist(1 - s), criterion = "interval"))
  skip_if_not_installed("proxy")
  sim <- proxy::simil(t(as.matrix(swiss)), method = "cosine")
  expect_warning(mdscale(sim, criterion = "interval"), "\"simil\" object .* similarity = TRUE")
  expect_no_warning(fit <- mdscale(sim, similarity = "membership", criterion = "interval"))
  expect_equal(fit$pairs$dissim, 1 - as.vector(sim))
})
