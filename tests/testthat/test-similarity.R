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
    if (method == "confusion") {
      expect_warning(d <- mds_dissimilarity(cases[[method]][[1]], method),
                     "1 pair of similarity 0 \\(at \\[4, 2\\]\\) has no finite dissimilarity")
    } else {
      d <- mds_dissimilarity(cases[[method]][[1]], method)
    }
    expect_s3_class(d, "dist")
    expect_equal(as.vector(d), cases[[method]][[2]], tolerance = 1e-14, info = method)
    expect_identical(attr(d, "Size"), 4L)
  }
  expect_identical(attr(mds_dissimilarity(s, "reverse"), "Labels"), letters[1:4])
  # a dist of similarities gives the same as the matrix
  expect_equal(mds_dissimilarity(as.dist(s), "exponential"), mds_dissimilarity(s, "exp"))
})

test_that("the conversion is named, the one for correlations suggested, and dissimilarities are not converted silently", {
  # before, the default "reverse" made the correlation 0.90 of cyl and disp a dissimilarity of 0
  expect_error(mds_dissimilarity(cor(mtcars)),
               paste0("^name the conversion: mds_dissimilarity\\(s, method = \\.\\.\\.\\), one of \"reverse\", ",
                      ".*'s' looks like correlations .*method = \"correlation\"$"))
  expect_error(mds_dissimilarity(s), "^name the conversion: .*formulas\\)$")
  # ratings from 0 up, a diagonal other than 1, values beyond [-1, 1]: no correlations
  ratings <- s
  diag(ratings) <- 0.9
  for (x in list(s, ratings, 3 * (cor(mtcars) + 1), eurodist)) {
    expect_false(Tavimor:::looks_like_correlations(x))
  }
  expect_true(Tavimor:::looks_like_correlations(as.dist(cor(mtcars))))
  # dist objects that a distance function made: a warning that names it
  made <- list(list(dist(scale(swiss)), "Euclidean dissimilarities \\(method = \"euclidean\"\\)"),
               list(dist(swiss, "manhattan"), "Manhattan"),
               list(suppressWarnings(mds_dissimilarity(s, "membership")), "dissimilarities converted"))
  if (requireNamespace("vegan", quietly = TRUE)) {
    made <- c(made, list(list(vegan::vegdist(swiss), "Bray-Curtis dissimilarities")))
  }
  for (case in made) {
    expect_warning(mds_dissimilarity(case[[1]], "reverse"),
                   paste0("^'s' is a dist object of ", case[[2]], ".*turns around"), info = case[[2]])
  }
  expect_warning(mdscale(dist(scale(swiss)), similarity = "reverse"), "^'d' is a dist object of Euclidean")
  expect_no_warning(mds_dissimilarity(as.dist(s), "reverse"))
})

test_that("conversions of ratings below 0 and of heavy confusions stay non-negative", {
  # a bipolar scale: max + min - s would reach below 0; max - s does not
  bipolar <- s * 6 - 3
  expect_equal(as.vector(mds_dissimilarity(bipolar, "reverse")), 1.8 - (low * 6 - 3),
               tolerance = 1e-14)
  # b and d are confused more often than recognised: dissimilarity 0
  confused <- matrix(c(20, 30, 5,
                       25, 22, 4,
                       3, 6, 40), 3, byrow = TRUE, dimnames = list(c("b", "d", "x"), NULL))
  expect_warning(d <- mds_dissimilarity(confused, "confusion"),
                 paste0("^method = \"confusion\": 1 pair was confused more often than recognised, ",
                        "p_ij \\+ p_ji > p_ii \\+ p_jj \\(at \\[2, 1\\], between d and b\\)"))
  expect_equal(as.vector(d), c(0, -log(8 / 60), -log(10 / 62)), tolerance = 1e-14)
  expect_identical(attr(d, "clamped"), 1L)
  expect_warning(fit <- mdscale(confused, similarity = "confusion", ndim = 1,
                                criterion = "metric_stress"), "^similarity = \"confusion\": 1 pair")
  expect_output(print(fit), "1 pair confused more often than recognised set to 0")
})

test_that("zero similarities that have no dissimilarity are counted as they are left out", {
  zeros <- s
  zeros[4, 1] <- zeros[1, 4] <- zeros[4, 2] <- zeros[2, 4] <- 0
  counts <- matrix(c(9, 3, 1, 0,
                     2, 8, 4, 0,
                     0, 5, 7, 2,
                     0, 0, 3, 6), 4, byrow = TRUE)
  for (method in c("reciprocal", "exponential", "gaussian", "confusion")) {
    x <- if (method == "confusion") counts else zeros
    expect_warning(d <- mds_dissimilarity(x, method),
                   sprintf(paste0("^method = \"%s\": 2 pairs of similarity 0 \\(first at \\[%s\\]%s\\) ",
                                  "have no finite dissimilarity .* are left out"), method,
                           "4, 1", if (method == "confusion") "" else ", between d and a"),
                   info = method)
    expect_identical(sum(is.na(d)), 2L, info = method)
    expect_identical(attr(d, "dropped"), 2L, info = method)
  }
  expect_warning(fit <- mdscale(zeros, similarity = "reciprocal", criterion = "metric_stress",
                                ndim = 1),
                 "^similarity = \"reciprocal\": 2 pairs")
  expect_identical(nrow(fit$pairs), 4L)
  expect_match(printed(fit), "by reciprocal: 1 / s; 2 pairs of similarity 0 left out")
  # the conversions that keep every pair say nothing
  expect_silent(mds_dissimilarity(zeros, "ranks"))
  # Sammon's criterion cannot take the 0 the most similar pair gets, and
  # says which conversion gave it
  expect_error(mdscale(s, similarity = "exponential", criterion = "sammon"),
               paste0("objects 1 \\(a\\) and 2 \\(b\\) have dissimilarity 0, .* the conversion ",
                      "of similarities \"exponential\" \\(-log\\(s / max\\)\\) gives the most ",
                      "similar pairs dissimilarity 0; use a conversion without zeros"))
  expect_error(mdscale(mds_dissimilarity(s, "gaussian"), criterion = "sammon"),
               "the conversion of similarities \"gaussian\"")
})

test_that("conversions reject similarities they cannot take", {
  expect_error(mds_dissimilarity(s * 2, "correlation"), "correlations in \\[-1, 1\\]")
  expect_error(mds_dissimilarity(s - 0.5, "exponential"), "needs similarities >= 0")
  asym <- s
  asym[1, 2] <- 0.9
  expect_error(mds_dissimilarity(asym, "reverse"), "not symmetric; symmetrise it first")
  expect_error(mds_dissimilarity(as.dist(s), "confusion"), "give the square matrix")
  expect_error(mds_dissimilarity(s, "nope"), "method = \"nope\" is not one of")
  expect_error(mds_dissimilarity(1:3, "reverse"), "square numeric matrix")
  zero_diag <- s
  diag(zero_diag) <- 0
  expect_error(mds_dissimilarity(zero_diag, "confusion"), "positive diagonal")
  expect_error(mds_dissimilarity(s * 7, "membership"),
               paste0("^method = \"membership\" needs proportions in \\[0, 1\\] \\(for ratings ",
                      "on another scale use \"reverse\"\\); 's' has 5.6 \\(at \\[2, 1\\], between b and a\\)"))
  expect_error(mdscale(s - 0.2, similarity = "membership"),
               "^similarity = \"membership\" needs proportions .* 'd' has -0.1 \\(at \\[4, 1\\], between d and a\\)")
  # an infinite similarity, under every method, named with its position
  inf <- s
  inf[3, 2] <- inf[2, 3] <- Inf
  for (method in Tavimor:::similarity_methods) {
    expect_error(mds_dissimilarity(if (method == "confusion") inf + diag(4) else inf, method),
                 "^'s' has an infinite similarity, Inf \\(at \\[3, 2\\], between c and b\\), and 1 more",
                 info = method)
  }
  expect_error(mds_dissimilarity(as.dist(inf), "reverse"), "'s' has an infinite similarity, Inf \\(at \\[3, 2\\]")
  expect_error(mdscale(inf, similarity = TRUE), "^'d' has an infinite similarity")
})

test_that("mdscale(similarity = ) converts, records and prints the conversion", {
  r <- cor(swiss)
  fit <- mdscale(r, similarity = "correlation", criterion = "interval")
  same <- mdscale(mds_dissimilarity(r, "correlation"), criterion = "interval")
  expect_identical(fit$conf, same$conf)
  expect_identical(fit$similarity$method, "correlation")
  expect_match(printed(fit), "Dissimilarities from similarities s by correlation: sqrt\\(1 - r\\)")
  expect_identical(mdscale(s, similarity = TRUE, criterion = "interval")$similarity$method,
                   "reverse")
  # TRUE converts correlations as correlations
  byflag <- mdscale(r, similarity = TRUE, criterion = "interval")
  expect_identical(byflag$similarity$method, "correlation")
  expect_identical(byflag$conf, fit$conf)
  expect_identical(mdscale(as.dist(r), similarity = TRUE)$similarity$method, "correlation")
  expect_null(same$similarity)
  expect_error(mdscale(s, similarity = "x"), "similarity = \"x\" is not one of")
})

test_that("similarities are reported on evidence only, naming the argument", {
  similar <- function(m) paste0("^the diagonal of 'd' is at or above every other value of its ",
                                "row \\(d\\[1, 1\\] is ", m, "\\), as in similarities.*similarity = TRUE")
  counts <- matrix(c(9, 3, 1, 0,
                     3, 8, 4, 0,
                     1, 4, 7, 2,
                     0, 0, 2, 6), 4)
  morse_like <- 1 - s
  diag(morse_like) <- c(0.05, 0.1, 0.02, 0.15)
  mixed <- counts
  diag(mixed) <- c(9, 1, 7, 6)
  dist_of_similarities <- as.matrix(as.dist(s))
  cases <- list(
    # a diagonal at the top of its rows, of several values: counts
    list(d = counts, warns = similar("9, the largest other value of row 1 is 3")),
    # a diagonal within the values of a row: no evidence either way
    list(d = mixed, warns = NULL),
    # dissimilarities of confusions, their diagonal below every other value
    list(d = morse_like, warns = NULL),
    # converted from a dist object (the diagonal is the function at 0), as
    # smacof::sim2diss() converts one: one value at or above every other,
    # as correlations also have
    list(d = 1 - dist_of_similarities, warns = NULL),
    list(d = cor(USArrests), warns = NULL),
    list(d = sqrt(1 - dist_of_similarities), warns = NULL),
    list(d = max(dist_of_similarities) - dist_of_similarities, warns = NULL),
    list(d = -log((1e-16 + dist_of_similarities) / (1e-16 + max(s))), warns = NULL),
    list(d = matrix(rank(-dist_of_similarities), 4), warns = NULL),
    list(d = as.matrix(eurodist), warns = NULL))
  # a fit, its warnings of degenerate solutions left aside
  fit <- function(...) {
    withCallingHandlers(mdscale(..., criterion = "metric_stress"),
                        mdscale_degenerate = function(w) invokeRestart("muffleWarning"))
  }
  for (k in seq_along(cases)) {
    d <- cases[[k]]$d
    if (is.null(cases[[k]]$warns)) {
      expect_no_warning(fit(d))
    } else {
      expect_warning(warned <- fit(d), cases[[k]]$warns, info = k)
      # given explicitly, similarity = FALSE fits d as it is, silently
      expect_no_warning(same <- fit(d, similarity = FALSE))
      expect_identical(same$conf, warned$conf)
      expect_warning(mds_criterion(d, warned), cases[[k]]$warns, info = k)
    }
  }
  # similarities asked for where the diagonal shows dissimilarities
  expect_warning(fit(morse_like, similarity = TRUE),
                 paste0("^'d' looks like dissimilarities, not similarities: its diagonal is below every ",
                        "other value of its row \\(d\\[1, 1\\] is 0.05, the smallest other value of ",
                        "row 1 is 0.2\\).*similarity = FALSE"))
  expect_warning(mds_dissimilarity(morse_like, "reverse"), "^'s' looks like dissimilarities")
  # a zero diagonal, as as.matrix() of a dist object has, shows nothing
  expect_no_warning(fit(dist_of_similarities, similarity = TRUE))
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

test_that("no conversion of smacof::sim2diss() is taken for similarities", {
  skip_if_not_installed("smacof")
  methods <- c("corr", "reverse", "reciprocal", "ranks", "exp", "Gaussian", "cooccurrence",
               "gravity", "confusion", "transition", "membership", "probability")
  s01 <- as.dist(s)
  for (method in methods) {
    d <- suppressWarnings(smacof::sim2diss(s01, method = method))
    if (anyNA(d[lower.tri(d)])) d[is.na(d)] <- max(d, na.rm = TRUE)
    w <- character(0)
    withCallingHandlers(mdscale(d, criterion = "metric_stress"), warning = function(c) {
      w <<- c(w, conditionMessage(c))
      invokeRestart("muffleWarning")
    })
    expect_false(any(grepl("similarit|diagonal", w)), info = method)
  }
  expect_no_warning(mdscale(smacof::sim2diss(s01, method = 1), criterion = "metric_stress"))
})
