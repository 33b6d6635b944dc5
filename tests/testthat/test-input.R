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
               pairs = mdscale(table_pairs(euro_pairs())),
               labelled_pairs = mdscale(table_pairs(euro_pairs(labels = TRUE))))
  for (f in fits) {
    expect_identical(unname(f$conf), unname(ref$conf))
    expect_identical(f$value, ref$value)
    expect_identical(f$iter, ref$iter)
  }
  shuffled <- euro_pairs()[c(seq(2, 210, 2), seq(1, 209, 2)), ]
  expect_equal(mdscale(table_pairs(shuffled))$value, ref$value, tolerance = 1e-6)
})

test_that("the pairs of a fit of a dist object or a matrix are those of its pair list", {
  # the pair numbers of a full triangle are made from its size, not stored
  labelled <- mdscale(table_pairs(euro_pairs(labels = TRUE)))$pairs
  numbered <- mdscale(table_pairs(euro_pairs()))$pairs
  unlabelled <- eurodist
  attr(unlabelled, "Labels") <- NULL
  whole <- as.dist(round(as.matrix(eurodist)))
  storage.mode(whole) <- "integer"
  cases <- list(list(d = eurodist, ref = labelled), list(d = as.matrix(eurodist), ref = labelled),
                list(d = unlabelled, ref = numbered),
                list(d = whole, ref = transform(labelled, dissim = round(dissim))))
  for (case in cases) expect_identical(mdscale(case$d, max_iter = 0)$pairs, case$ref)
  expect_null(attributes(mdscale(eurodist)$pairs$dissim))
})

test_that("labels become the row names of the configuration", {
  expect_identical(rownames(mdscale(eurodist)$conf), labels(eurodist))
  expect_identical(rownames(mdscale(table_pairs(euro_pairs(labels = TRUE)))$conf), labels(eurodist))
  m <- as.matrix(dist(USArrests[1:6, ]))
  expect_identical(rownames(mdscale(m, criterion = "metric_stress")$conf), rownames(USArrests)[1:6])
  # character labels: the objects in order of first appearance
  p <- mds_pairs(c("b", "b", "c"), c("c", "a", "a"), c(1, 2, 2.5))
  expect_identical(rownames(mdscale(p, ndim = 1, criterion = "metric_stress")$conf), c("b", "c", "a"))
  expect_null(rownames(mdscale(table_pairs(euro_pairs()))$conf))
  # row and column names that disagree: the rows' are used, with a warning;
  # column names alone label the objects too
  s <- m
  colnames(s) <- rev(colnames(m))
  expect_warning(f <- mdscale(s, criterion = "metric_stress"),
                 "the row names and the column names of 'd' differ")
  expect_identical(rownames(f$conf), rownames(m))
  rownames(s) <- NULL
  expect_identical(rownames(mdscale(s, criterion = "metric_stress")$conf), rev(colnames(m)))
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
  expect_identical(unname(mdscale(table_pairs(euro_pairs()[-c(5, 40), ]))$conf), unname(fit$conf))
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
               mdscale(table_pairs(cbind(euro_pairs(), w = w)), criterion = "metric_stress"),
               mdscale(table_pairs(euro_pairs()), weights = w, criterion = "metric_stress"))
  for (f in same) expect_identical(unname(f$conf), unname(ref$conf))
  expect_identical(ref$pairs$weight, w)
})

test_that("named weights are matched to the objects of d by name", {
  d <- dist(scale(swiss))
  set.seed(1)
  w <- as.matrix(as.dist(matrix(runif(47^2), 47)))
  dimnames(w) <- list(rownames(swiss), rownames(swiss))
  ref <- mdscale(d, weights = w, criterion = "metric_stress", replicates = 1)
  o <- 47:1
  for (shuffled in list(w[o, o], as.dist(w[o, o]), as.dist(w)[seq_len(1081)])) {
    f <- mdscale(d, weights = shuffled, criterion = "metric_stress", replicates = 1)
    expect_identical(f$value, ref$value)
    expect_identical(f$pairs$weight, ref$pairs$weight)
  }
  expect_identical(mdscale(as.matrix(d), weights = as.dist(w[o, o]), criterion = "metric_stress",
                           replicates = 1)$value, ref$value)
  # a weight matrix in another order differs from the fit in order when
  # taken by position, as it is for d without labels
  bare <- dist(unname(scale(swiss)))
  expect_false(identical(mdscale(bare, weights = w[o, o], criterion = "metric_stress",
                                 replicates = 1)$value, ref$value))
  expect_identical(mdscale(bare, weights = w, criterion = "metric_stress", replicates = 1)$value,
                   ref$value)
  other <- w
  dimnames(other) <- list(paste0("x", 1:47), paste0("x", 1:47))
  expect_error(mdscale(d, weights = other), paste0("the names of 'weights' do not match the object ",
                                                   "labels of 'd' \\(no weights for \"Courtelary\"\\)"))
  expect_error(mdscale(d, weights = as.dist(other)), "the labels of 'weights' do not match")
})

test_that("two objects make a sensible one-dimensional fit", {
  fit <- mdscale(mds_pairs(1, 2, 3), ndim = 1, criterion = "metric_stress")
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
  edited <- table_pairs(p4)
  edited$i[2] <- 9L
  x <- cmdscale(eurodist, 2)
  cases <- list(
    list(quote(mdscale(neg)), "negative dissimilarity -1 between Athens and Brussels"),
    list(quote(mdscale(inf_m)), "infinite dissimilarity Inf \\[2, 1\\]"),
    list(quote(mdscale(asym)), "not symmetric: \\[2, 1\\] is 3 and \\[1, 2\\] is 4"),
    list(quote(mdscale(table_pairs(p4), weights = c(1, NA, 1, 1, 1, 1))),
         "weight that is not finite NA row 2 of the pair list"),
    list(quote(table_pairs(cbind(p4, w = c(1, 1, -2, 1, 1, 1)))), "negative weight -2 row 3 of the pair list"),
    list(quote(mdscale(table_pairs(p4[-c(1, 4, 5), ]), ndim = 1)), "object 2 appears in no pair"),
    list(quote(mdscale(mds_pairs(lev, factor(c("b", "c"), levels = levels(lev)), c(1, 2)), ndim = 1)),
         "object 4 \\(d\\) appears in no pair"),
    list(quote(table_pairs(transform(p4, a = c(1, NA, 1, 2, 2, 3)))), "row 2 of the pair list has a missing object"),
    list(quote(table_pairs(transform(p4, b = c(2, 3, 4.5, 3, 4, 4)))), "row 3 .* object index 4.5 is not a whole number"),
    list(quote(table_pairs(transform(p4, b = c(2, 2.0000001, 4, 3, 4, 4)))),
         "row 2 .* object index 2.0000001 is not a whole number"),
    list(quote(table_pairs(transform(p4, b = c(2, 3, 1, 3, 4, 4)))), "row 3 of the pair list pairs object 1 with itself"),
    list(quote(table_pairs(transform(p4, a = letters[1:6]))), "both hold object indices .* or both hold labels"),
    list(quote(mds_pairs(1:3, 2:4, c(1, 1))), "'i', 'j', 'dissim' must have one entry per pair, but have 3, 3, 2 entries"),
    list(quote(mds_pairs(c(1, 2), c(2, 2e9), c(1, 1))),
         "names 2000000000 objects but has 2 pairs, which can cover at most 4"),
    list(quote(mdscale(edited)), "mds_pairs object 'd' is not valid: every object index must be a number from 1 to n = 4"),
    list(quote(mdscale(table_pairs(transform(p4, d = c(1, 0, 3, 1, 2, 1))), criterion = "sammon")),
         "^objects 1 and 3 have dissimilarity 0, which Sammon's criterion cannot take .*remove duplicated objects \\(e.g. unique\\(\\) on the data"),
    list(quote(mdscale(table_pairs(p4[-3, ]), criterion = "strain")),
         "strain criterion needs a dissimilarity for every pair; 1 of 6 are missing: 1-4"),
    list(quote(mdscale(table_pairs(rbind(p4, p4[1, ])), criterion = "strain")), "repeats the pair of objects 1 and 2"),
    list(quote(mdscale(table_pairs(transform(p4, d = NA_real_)))), "no pair has both a dissimilarity and a positive weight"),
    list(quote(mdscale(table_pairs(transform(p4, d = 0)))),
         "all dissimilarities are zero: there is nothing to fit, and a classical or random start would place all points at one position"),
    list(quote(mds_pairs(integer(0), integer(0), numeric(0))), "has no pairs"),
    list(quote(mdscale(dist(1))), "at least two objects are needed"),
    list(quote(mdscale(big_dist)), "70000 objects make 2449965000 pairs, more than the 2147483647 pairs"),
    list(quote(table_pairs(transform(p4, b = c(2, 3, 3e9, 3, 4, 4)))), "object index 3e\\+09 exceeds"),
    list(quote(mdscale(eurodist, weights = 1:3)), "'weights' has 3 values but 'd' has 210 pairs"),
    list(quote(mdscale(eurodist, weights = dist(1:22))),
         "'weights' is a dist object of size 22 with 231 values, but 'd' has 21 objects and 210 pairs"),
    list(quote(mdscale(eurodist, weights = structure(as.numeric(1:212), Size = 21L, class = "dist"))),
         "'weights' is a dist object of size 21 with 212 values, but 'd' has 21 objects and 210 pairs"),
    list(quote(mdscale(table_pairs(cbind(p4, 1)), weights = rep(1, 6))), "weights are given twice"),
    list(quote(mdscale(p4)), "'d' is a data frame of 6 rows and 3 columns, which looks like raw data"),
    list(quote(mdscale(iris[, 1:4])), "looks like raw data, not dissimilarities: name the distance that computes them, e.g. mdscale\\(x, distance = \"bray\"\\) .* or give pairs with mds_pairs\\(i, j, dissim\\)$"),
    list(quote(mdscale(as.matrix(iris[, 1:4]))), "'d' is a 150 x 4 matrix, which looks like raw data"),
    list(quote(mdscale(as.data.frame(matrix(1:16, 4)))),
         "4 rows and 4 columns, which looks like raw data.*; a square data frame is taken as dissimilarities when its row names are its column names"),
    list(quote(mds_dissimilarity(as.data.frame(matrix(1:16, 4)), "reverse")),
         "'s' must be a square numeric matrix .* \\(a square data frame is taken as one when its row names are its column names"),
    list(quote(mds_criterion(p4, matrix(0, 4, 2))), "looks like raw data"),
    list(quote(mdscale("abc")), "'d' must be a dist object, a symmetric numeric matrix or a pair list made by mds_pairs\\(\\)"),
    list(quote(mdscale(eurodist, ndim = NA_integer_)), "'ndim' must be a whole number from 1 to 20"),
    list(quote(mdscale(eurodist, ndim = 21)), "'ndim' must be a whole number from 1 to 20"),
    list(quote(mdscale(eurodist, criterion = "sammmon")),
         "^criterion = \"sammmon\" is not one of \"stress\", \"sstress\", \"metric_stress\", \"metric_sstress\", \"sammon\", \"strain\", \"interval\", \"spline\""),
    list(quote(mdscale(eurodist, criterion = 3)), "^criterion = 3 is not one of \"stress\""),
    list(quote(mds_criterion(eurodist, x, ties = "tertiary")), "^ties = \"tertiary\" is not one of \"primary\", \"secondary\"$"),
    list(quote(mdscale(eurodist, start = matrix(c(1, NaN, rep(1, 40)), 21))),
         "'start' has a value that is not finite \\(NaN\\) in row 2, column 1"),
    list(quote(mdscale(eurodist, start = matrix(1, 20, 2))), "'start' has 20 rows but there are 21 objects"),
    list(quote(mdscale(eurodist, ndim = 3, start = matrix(1, 21, 2))), "'start' has 2 columns but 'ndim' is 3"),
    list(quote(mdscale(eurodist, start = "grid")),
         paste0("^start = \"grid\" is not one of \"classical\", \"random\", a numeric matrix, a list ",
                "of matrices or a fit of mdscale\\(\\)$")),
    list(quote(mdscale(eurodist, start = c("classical", "random"))),
         "^start = c\\(\"classical\", \"random\"\\) is not one of \"classical\", \"random\", a numeric matrix"),
    list(quote(mdscale(eurodist, start = matrix("a", 21, 2))), "'start' must be a numeric matrix"),
    list(quote(mdscale(eurodist, start = list(x, "a"))), "'start\\[\\[2\\]\\]' must be a numeric matrix"),
    list(quote(mdscale(eurodist, replicates = 0)), "'replicates' must be a single whole number"),
    list(quote(mdscale(eurodist, replicates = NA_integer_)), "'replicates' must be a single whole number"),
    list(quote(mdscale(eurodist, replicates = 1e6 + 1)), "'replicates' must be a single whole number from 1 to 1000000"),
    list(quote(mdscale(eurodist, start = rep(list(x), 1e6 + 1))), "'replicates' must be a single whole number from 1 to 1000000"),
    list(quote(mdscale(eurodist, start = list(cmdscale(eurodist), cmdscale(eurodist)), replicates = 3)),
         "'start' is a list of 2 configurations but 'replicates' is 3")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("a pair list is made, printed and turned back into a data frame", {
  p <- mds_pairs(c("x", "x", "y"), c("y", "z", "z"), c(1, NA, 2), weight = c(1, 2, 3))
  expect_s3_class(p, "mds_pairs")
  frame <- as.data.frame(p)
  expect_identical(frame, data.frame(i = factor(c("x", "x", "y"), levels = c("x", "y", "z")),
                                     j = factor(c("y", "z", "z"), levels = c("x", "y", "z")),
                                     dissim = c(1, NA, 2), weight = c(1, 2, 3)))
  expect_identical(names(as.data.frame(mds_pairs(1:2, 2:3, c(1, 1)))), c("i", "j", "dissim"))
  out <- capture.output(print(p))
  expect_identical(out[1], "Pair list of 3 pairs among 3 objects, weighted")
  expect_match(out[2], "i +j +dissim +weight")
  long <- capture.output(print(mds_pairs(1:20, 2:21, rep(1, 20))))
  expect_identical(long[length(long)], "... and 14 more pairs")
})

test_that("a square matrix whose diagonal shows similarities warns of them", {
  # counts of co-occurrence, the diagonal the count of each object
  s <- crossprod(as.matrix(USArrests) > rep(colMeans(USArrests), each = 50))
  expect_warning(fit <- mdscale(s, criterion = "metric_stress"),
                 "^the diagonal of 'd' is at or above every other value of its row .* similarity = TRUE")
  # the fit is that of the lower triangle, as with the diagonal set to zero
  diag(s) <- 0
  expect_identical(fit$conf, mdscale(s, criterion = "metric_stress")$conf)
  expect_silent(mdscale(as.matrix(eurodist)))
})

test_that("missing, empty and repeated labels are kept and object codes stay right", {
  na_lab <- eurodist
  attr(na_lab, "Labels")[2] <- NA
  empty <- eurodist
  attr(empty, "Labels")[2] <- ""
  m <- as.matrix(eurodist)
  rownames(m)[2] <- colnames(m)[2] <- rownames(m)[1]
  ref <- mdscale(eurodist)
  i_ref <- as.integer(ref$pairs$i)
  j_ref <- as.integer(ref$pairs$j)
  cases <- list(list(d = na_lab, labels = attr(na_lab, "Labels"), warning = NA),
                list(d = empty, labels = attr(empty, "Labels"), warning = NA),
                list(d = m, labels = rownames(m),
                     warning = "the row names of 'd' are not unique \\(\"Athens\" appears more than once\\)"))
  for (case in cases) {
    expect_warning(fit <- mdscale(case$d), case$warning)
    expect_identical(rownames(fit$conf), case$labels)
    expect_identical(unname(fit$conf), unname(ref$conf))
    expect_identical(as.integer(fit$pairs$i), i_ref)
    expect_identical(as.integer(fit$pairs$j), j_ref)
  }
  # labels that name each object once are a factor, as before
  expect_identical(levels(mdscale(empty)$pairs$i), attr(empty, "Labels"))
  expect_type(mdscale(na_lab)$pairs$i, "integer")
  # a start with repeated row names is taken in order
  start <- cmdscale(eurodist, 2)
  rownames(start) <- rownames(m)
  expect_identical(unname(suppressWarnings(mdscale(m, start = start))$conf),
                   unname(mdscale(eurodist, start = unname(start))$conf))
  bad <- eurodist
  attr(bad, "Labels") <- attr(bad, "Labels")[-1]
  expect_warning(fit <- mdscale(bad), "the Labels of 'd' have 20 entries for 21 objects and were dropped")
  expect_null(rownames(fit$conf))
})

test_that("Sammon's criterion refuses zero dissimilarities in the core's unit, naming the objects", {
  set.seed(42)
  x <- matrix(rnorm(30), 15)
  d <- dist(x)
  tiny <- replace(d, 1, 1e-310)
  huge <- replace(d * 1e300, 1, 1e-300)
  cases <- list(
    # a duplicated object (row 3 again as row 16)
    list(dist(rbind(x, x[3, ])), paste0(
      "^objects 3 and 16 have dissimilarity 0, which Sammon's criterion cannot take \\(it ",
      "divides each pair's error by its dissimilarity\\); remove duplicated objects \\(e.g. ",
      "unique\\(\\) on the data before computing the dissimilarities\\) or use another ",
      "criterion, e.g. criterion = \"metric_stress\"$")),
    list(replace(d, c(1, 5), 0), "^objects 1 and 2 have dissimilarity 0, .*; so do 1 more pairs;"),
    list(structure(as.dist(as.matrix(replace(d, 1, 0))), Labels = letters[1:15]),
         "^objects 1 \\(a\\) and 2 \\(b\\) have dissimilarity 0"),
    # before, "sammon = Inf", not converged, no error
    list(tiny, paste0("^objects 1 and 2 have dissimilarity 1e-310 \\(zero beside the largest, ",
                      "4.57[0-9]*, in double precision\\)")),
    # zero only in the core's unit, after division by the largest's power of two
    list(huge, "^objects 1 and 2 have dissimilarity 1e-300 \\(zero beside the largest, 4.57[0-9]*e\\+300"))
  for (case in cases) {
    expect_error(mdscale(case[[1]], criterion = "sammon"), case[[2]])
    expect_error(mds_criterion(case[[1]], cmdscale(d), "sammon"), case[[2]])
  }
  # the other criteria take them
  expect_silent(mdscale(tiny, criterion = "metric_stress"))
})

test_that("a Sammon fit with a dissimilarity far below the others warns that it can stop early", {
  # before, "NOT converged after 3 iterations" at 0.0309 where MASS::sammon()'s
  # configuration as the start reaches 0.0280, and no warning
  set.seed(42)
  d <- dist(matrix(rnorm(30), 15))
  near <- replace(d, c(1, 7), c(1e-8, 2e-5))
  expect_warning(mdscale(near, criterion = "sammon"), paste0(
    "^objects 1 and 2 have dissimilarity 1e-08, less than 1e-05 of the largest \\(4.57[0-9]*\\), ",
    "as do 1 more pairs: Sammon's criterion divides each pair's error by its dissimilarity, so ",
    "such a pair outweighs the others .*merge near-duplicate objects"))
  expect_silent(mdscale(replace(d, 1, 1e-4), criterion = "sammon"))
  expect_silent(mdscale(near, criterion = "metric_stress"))
  expect_silent(mds_criterion(near, cmdscale(near), "sammon"))
})

test_that("numbers of a class that stores them in another form are read by its as.double()", {
  # as bit64's integer64 keeps 64-bit integers in the bits of doubles (before,
  # read as those bits: coordinates of about 1e-322): here a class that
  # stores each number times 1024
  registerS3method("as.double", "kibi", function(x, ...) as.double(unclass(x)) / 1024)
  kibi <- function(x) structure(x * 1024, class = "kibi")
  set.seed(3)
  x <- matrix(rnorm(24), 12)
  d <- dist(x)
  m <- as.matrix(d)
  w <- rep(c(1, 2, 3), 22)
  s <- cmdscale(d)
  fit <- mdscale(d, criterion = "metric_stress", weights = w, start = s)
  cases <- list(
    list(mdscale(kibi(m), criterion = "metric_stress", weights = w, start = s),
         mdscale(m, criterion = "metric_stress", weights = w, start = s)),
    list(mdscale(structure(kibi(d), class = c("dist", "kibi")), criterion = "metric_stress",
                 weights = w, start = s), fit),
    list(mdscale(d, criterion = "metric_stress", weights = kibi(w), start = s), fit),
    list(mdscale(d, criterion = "metric_stress", weights = w, start = kibi(s)), fit),
    list(mds_criterion(d, kibi(s), "metric_stress"), mds_criterion(d, s, "metric_stress")),
    list(mds_procrustes(kibi(s), x), mds_procrustes(s, x)),
    list(predict(fit, kibi(m[1:2, ])), predict(fit, m[1:2, ])),
    # a table of data
    list(mdscale(kibi(x), distance = "euclidean")$conf, mdscale(x, distance = "euclidean")$conf))
  drop_call <- function(x) {
    if (is.list(x)) x$call <- NULL
    x
  }
  for (k in seq_along(cases)) {
    expect_identical(drop_call(cases[[k]][[1]]), drop_call(cases[[k]][[2]]), info = k)
  }
  set.seed(4)
  a <- mds_landmarks(kibi(x), landmarks = 6)
  set.seed(4)
  expect_identical(a$conf, mds_landmarks(x, landmarks = 6)$conf)
  df <- data.frame(a = x[, 1], b = x[, 2])
  df$a <- kibi(df$a)
  set.seed(4)
  expect_identical(unname(mds_landmarks(df, landmarks = 6)$conf), unname(a$conf))
})

test_that("a NaN dissimilarity is taken as missing, with a warning that says where", {
  d <- replace(eurodist, c(3, 30), NaN)
  expect_warning(fit <- mdscale(d), paste0(
    "^the dissimilarity of objects 1 \\(Athens\\) and 4 \\(Calais\\) is NaN \\(and 1 more\\), ",
    "taken as missing \\(the pair is left out\\); NaN comes from 0/0"))
  expect_identical(nrow(fit$pairs), 208L)
  expect_silent(mdscale(replace(eurodist, 3, NA)))
  expect_warning(mds_criterion(d, cmdscale(eurodist)), "is NaN \\(and 1 more\\), taken as missing")
})

test_that("a square data frame of values between its objects is taken as their matrix", {
  m <- as.matrix(eurodist)
  named <- as.data.frame(m)
  unnamed <- as.data.frame(unname(m))
  ref <- mdscale(m, max_iter = 20)
  for (frame in list(named, unnamed)) {
    expect_identical(unname(mdscale(frame, max_iter = 20)$conf), unname(ref$conf))
    expect_identical(mds_criterion(frame, unname(ref$conf))$value, mds_criterion(m, ref$conf)$value)
  }
  expect_identical(rownames(mdscale(named, max_iter = 20)$conf), labels(eurodist))
  s <- max(m) - m
  expect_identical(mds_dissimilarity(as.data.frame(s), "reverse"), mds_dissimilarity(s, "reverse"))
  # labelled but not symmetric: the symmetry check of a matrix applies
  asym <- named
  asym[1, 2] <- 1
  expect_error(mdscale(asym), "'d' is a square matrix but not symmetric: \\[2, 1\\] is 3313 and \\[1, 2\\] is 1")
})
