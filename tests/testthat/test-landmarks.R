# mds_landmarks(): a fit of landmarks and the other objects placed against them.

blobs <- function(n, seed = 1) {
  set.seed(seed)
  half <- n %/% 2
  rbind(matrix(rnorm(half * 3), ncol = 3), matrix(rnorm((n - half) * 3, mean = 2.5), ncol = 3))
}

test_that("the landmarks follow the max-min rule and the same seed gives the same fit", {
  x <- blobs(120)
  set.seed(5)
  a <- mds_landmarks(x, landmarks = 15, criterion = "metric_stress")
  set.seed(5)
  b <- mds_landmarks(x, landmarks = 15, criterion = "metric_stress")
  expect_identical(a$conf, b$conf)
  d <- as.matrix(dist(x))
  lm <- a$landmarks
  for (r in 2:15) {
    reach <- apply(d[lm[1:(r - 1)], , drop = FALSE], 2, min)
    expect_equal(unname(reach[lm[r]]), max(reach))
  }
  set.seed(6)
  expect_false(identical(mds_landmarks(x, landmarks = 15, criterion = "metric_stress")$landmarks, lm))
})

test_that("data of any scale give the landmark fit of that scale", {
  # before, x * 1e-300 gave "all dissimilarities are zero" and x * 1e300
  # "infinite dissimilarity": the squares of the data underflowed or overflowed
  x <- blobs(60)
  set.seed(3)
  ref <- mds_landmarks(x, landmarks = 12, criterion = "metric_stress")
  for (s in c(1e-300, 1e300, 2^-1000)) {
    set.seed(3)
    fit <- mds_landmarks(x * s, landmarks = 12, criterion = "metric_stress")
    expect_identical(fit$landmarks, ref$landmarks, info = format(s))
    # the landmarks' dissimilarities differ in their last bits, and the
    # placements, which stop by a tolerance, follow them to about 1e-10
    expect_equal(fit$conf / s, ref$conf, tolerance = 1e-8, info = format(s))
    expect_equal(fit$placed$value, ref$placed$value, tolerance = 1e-12, info = format(s))
  }
})

test_that("every other object sits where predict() places it against the landmarks", {
  x <- blobs(200)
  rownames(x) <- sprintf("o%03d", 1:200)
  set.seed(2)
  fit <- mds_landmarks(x, landmarks = 30)
  lm <- fit$landmarks
  rest <- setdiff(1:200, lm)
  to_landmarks <- as.matrix(dist(x))[rest, lm]
  expect_equal(predict(fit, to_landmarks), fit$conf[rest, ], ignore_attr = TRUE,
               tolerance = 1e-6)
  expect_equal(fit$placed$object, rest)
  expect_equal(rownames(fit$conf), rownames(x))
  # the landmark fit's pairs name the landmarks among all objects
  expect_setequal(unique(c(as.character(fit$pairs$i), as.character(fit$pairs$j))),
                  rownames(x)[lm])
  i <- match(as.character(fit$pairs$i), rownames(x))
  j <- match(as.character(fit$pairs$j), rownames(x))
  expect_equal(fitted(fit), sqrt(rowSums((fit$conf[i, ] - fit$conf[j, ])^2)), tolerance = 1e-8,
               ignore_attr = TRUE)
})

test_that("the landmark solution's stress is close to the full fit's", {
  x <- blobs(400, seed = 3)
  d <- dist(x)
  full <- mdscale(d, criterion = "metric_stress")
  set.seed(1)
  fit <- mds_landmarks(x, landmarks = 80, criterion = "metric_stress")
  value <- mds_criterion(d, fit$conf, "metric_stress")$value
  expect_lt(value, 1.1 * full$value)
})

test_that("a distance function is used as given, and as many landmarks as objects is a full fit", {
  x <- as.data.frame(blobs(90))
  x$group <- rep(c("a", "b"), each = 45)
  euclid <- function(a, b) {
    a <- as.matrix(a[1:3])
    b <- as.matrix(b[1:3])
    sqrt(pmax(outer(rowSums(a^2), rowSums(b^2), "+") - 2 * tcrossprod(a, b), 0))
  }
  set.seed(4)
  own <- mds_landmarks(x, landmarks = 20, distance = euclid, criterion = "sammon")
  set.seed(4)
  default <- mds_landmarks(x, landmarks = 20, criterion = "sammon")
  expect_equal(own$landmarks, default$landmarks)
  expect_equal(own$conf, default$conf, tolerance = 1e-6)
  expect_warning(all <- mds_landmarks(x, landmarks = 500, criterion = "metric_stress"),
                 "landmarks = 500 is more than the 90 objects of 'x': all of them are landmarks")
  expect_equal(nrow(all$placed), 0L)
  expect_equal(sort(all$landmarks), 1:90)
  expect_equal(mds_criterion(dist(x[1:3]), all$conf, "metric_stress")$value, all$value,
               tolerance = 1e-8)
})

test_that("the methods of fits work on a landmark fit", {
  set.seed(1)
  fit <- mds_landmarks(blobs(150), landmarks = 25)
  expect_output(print(fit), "Landmark fit of 25 of 150 objects; the other 125 placed")
  expect_output(print(summary(fit)), "Contribution of each point")
  expect_equal(nrow(summary(fit)$contributions), 25L)
  expect_equal(dim(as.matrix(fit)), c(150L, 2L))
  expect_identical(fit$points, fit$conf)
  expect_identical(tidy(fit)$D1, unname(fit$conf[, 1]))
  expect_length(residuals(fit), 300L)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (type in c("configuration", "shepard", "contributions", "stress", "points", "text", "n")) {
    expect_invisible(plot(fit, type))
  }
})

test_that("objects of unlabelled data are named by their rows, and placed ones have no contribution", {
  set.seed(1)
  fit <- mds_landmarks(blobs(150), landmarks = 25)
  s <- summary(fit)
  expect_identical(s$contributions$object, fit$landmarks)
  td <- tidy(fit)
  expect_identical(td$label, as.character(1:150))
  expect_equal(td$contribution[fit$landmarks], s$contributions$contribution)
  expect_true(all(is.na(td$contribution[-fit$landmarks])))
  expect_equal(sum(td$contribution, na.rm = TRUE), 100)
  expect_identical(augment(fit)$.contribution, td$contribution)
  # the largest contribution is named by the same row everywhere
  top <- fit$landmarks[which.max(s$contributions$contribution)]
  expect_output(print(s), sprintf("\n *%d ", top))
  expect_identical(Tavimor:::point_labels(Tavimor:::landmark_view(fit)), as.character(fit$landmarks))
})

test_that("bad data and distance functions are errors that say what is wrong", {
  expect_error(mds_landmarks(1:10), "'x' must be a matrix or a data frame")
  expect_error(mds_landmarks(data.frame(a = letters)), "no numeric columns")
  expect_error(mds_landmarks(rbind(blobs(20), NA)), "missing or infinite values")
  expect_error(mds_landmarks(blobs(20), landmarks = 2), "'landmarks'")
  expect_error(mds_landmarks(blobs(20), distance = "manhattan"), "'distance' must be NULL or a function")
  # the result must be nrow(a) x nrow(b); a vector only when a or b is one row
  manhattan <- function(a, b) apply(b, 1, function(r) colSums(abs(t(a) - r)))
  set.seed(1)
  x <- matrix(rnorm(300), ncol = 3)
  expect_identical(dim(mds_landmarks(x, landmarks = 20, distance = manhattan)$conf), c(100L, 2L))
  shape <- "it must return the nrow\\(a\\) x nrow\\(b\\) matrix"
  cases <- list(
    list(function(a, b) t(manhattan(a, b)), "returned a 20 x 10 array for rows a and b of 10 and 20 rows"),
    list(function(a, b) as.vector(manhattan(a, b)), "returned a vector of 200 values for rows a and b of 10 and 20"),
    list(function(a, b) matrix(1, 2, 2), "returned a 2 x 2 array for rows a and b of 1 and 100 rows")
  )
  for (case in cases) {
    expect_error(mds_landmarks(x, landmarks = 20, distance = case[[1]]), case[[2]])
    expect_error(mds_landmarks(x, landmarks = 20, distance = case[[1]]), shape)
  }
  expect_error(mds_landmarks(x, distance = function(a) dist(a)),
               "'distance' must take two sets of rows, distance\\(a, b\\).*it takes one argument \\(a\\)")
  expect_error(mds_landmarks(blobs(20), landmarks = 5, distance = function(a, b) -as.matrix(dist(rbind(a, b)))[seq_len(nrow(a)), nrow(a) + seq_len(nrow(b))]),
               "'distance' returned -[0-9.]+ between rows")
})

test_that("landmark fits are identical under sequential and multisession plans", {
  skip_on_cran()
  skip_if_not_installed("future")
  x <- blobs(600, seed = 9)
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  set.seed(11)
  one <- mds_landmarks(x, landmarks = 40)
  future::plan(future::multisession, workers = 2)
  set.seed(11)
  two <- mds_landmarks(x, landmarks = 40)
  expect_identical(one$conf, two$conf)
  expect_identical(one$placed, two$placed)
})
