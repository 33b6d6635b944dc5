# The new objects of predict(): dissimilarities as a matrix, a vector or a
# pair list, matched to the fitted objects by name, with weights, and their
# checks.

euro <- as.matrix(eurodist)

test_that("named weights are matched to the rows and columns of newdata by name", {
  d <- as.matrix(eurodist)
  new <- c("Athens", "Lisbon", "Stockholm")
  keep <- setdiff(colnames(d), new)
  fit <- mdscale(as.dist(d[keep, keep]), criterion = "metric_stress")
  nd <- d[new, rev(keep)[1:10]]
  set.seed(2)
  w <- matrix(runif(30, 0.2, 3), 3, dimnames = dimnames(nd))
  ref <- predict(fit, nd, weights = w)
  expect_identical(predict(fit, nd, weights = w[3:1, 10:1]), ref)
  expect_false(identical(predict(fit, nd, weights = unname(w[3:1, 10:1])), ref))
  renamed <- w
  colnames(renamed)[4] <- "Oslo"
  expect_error(predict(fit, nd, weights = renamed),
               sprintf("the column names of 'weights' do not match those of 'newdata' \\(no column \"%s\"\\)",
                       colnames(nd)[4]))
})

test_that("columns are matched by name, and missing fitted objects are missing pairs", {
  fit <- mdscale(eurodist, criterion = "metric_stress")
  new <- euro[c("Paris", "Vienna"), ] * 1.05
  cities <- colnames(new)
  some <- cities[c(5, 1, 9, 14, 3, 20, 11)]
  by_name <- predict(fit, new[, some])
  padded <- matrix(NA_real_, 2, 21, dimnames = list(rownames(new), cities))
  padded[, some] <- new[, some]
  expect_equal(by_name, predict(fit, padded))
  expect_equal(rownames(by_name), c("Paris", "Vienna"))
  expect_equal(predict(fit, new[, rev(cities)]), predict(fit, new))
  # a named vector is one new object
  expect_equal(predict(fit, new[1, ]), predict(fit, new[1, , drop = FALSE]),
               ignore_attr = TRUE)
})

test_that("a pair list of new and fitted objects gives the matrix's placement", {
  fit <- mdscale(eurodist, criterion = "metric_stress")
  new <- euro[c("Paris", "Vienna"), c("Rome", "Lyons", "Madrid", "Munich", "Hamburg")] * 1.02
  rownames(new) <- c("near Paris", "near Vienna")
  long <- as.data.frame(as.table(new), stringsAsFactors = FALSE)
  w <- seq_len(nrow(long)) / 4
  pairs <- mds_pairs(long$Var2, long$Var1, long$Freq, w)
  expect_equal(predict(fit, pairs), predict(fit, new, weights = matrix(w, 2)))
  expect_error(predict(fit, mds_pairs(c("Rome", "Oslo"), c("Paris", "Rome"), c(1, 2))),
               "pair 1 of 'newdata' \\(Rome, Paris\\) joins two fitted objects")
  expect_error(predict(fit, mds_pairs(c("Oslo", "Bergen"), c("Bergen", "Rome"), c(1, 2))),
               "pair 1 of 'newdata' \\(Oslo, Bergen\\) names no fitted object")
  # a misspelt fitted label
  expect_error(predict(fit, mds_pairs(c("Oslo", "Oslo"), c("Rome", "Pariss"), c(1, 2))),
               "pair 2 of 'newdata' \\(Oslo, Pariss\\) names no fitted object \\(neither label")
  expect_error(predict(fit, mds_pairs(c(1, 2), c(2, 3), c(1, 2))), "names its objects by labels")
})

test_that("bad newdata and arguments are errors that say what is wrong", {
  fit <- mdscale(eurodist, criterion = "sammon")
  good <- euro[1:2, ] + 1
  unnamed <- unname(good)
  all_na <- good
  all_na[2, ] <- NA
  cases <- list(
    list(unnamed[, 1:20], "has 20 columns but the fit has 21 objects"),
    list(cbind(good, Oslo = 1), "a column of 'newdata' names no fitted object: \"Oslo\""),
    list(all_na, "row 2 \\(Barcelona\\) of 'newdata' has no dissimilarity"),
    list(replace(good, 3, -1), "'newdata'\\[1, 2\\] \\(Athens to Barcelona\\) is -1"),
    list(replace(good, 4, Inf), "'newdata'\\[2, 2\\] \\(Barcelona to Barcelona\\) is Inf"),
    # a copy of a fitted object: named, with where it is
    list(replace(good, 1, 0), paste0("^'newdata'\\[1, 1\\] \\(Athens to Athens\\) is 0, which ",
                                     "Sammon's criterion cannot take .*sits at its position, ",
                                     "fit\\$conf\\[\"Athens\", \\]; leave it out")),
    list(replace(good, 1, 0)[, 21:1], "'newdata'\\[1, 21\\] \\(Athens to Athens\\) is 0"),
    list(matrix("a", 2, 21), "'newdata' must be a numeric matrix"),
    list(list(1, 2), "'newdata' must be a numeric matrix"),
    list(good[, c(1, 1:20)], "two columns named \"Athens\"")
  )
  for (case in cases) expect_error(predict(fit, case[[1]]), case[[2]])
  expect_error(predict(fit, good, weights = good[, 1:3]), "'weights' must have the shape")
  expect_error(predict(fit, good, weights = -good), "'weights'\\[1, 1\\] \\(Athens to Athens\\) is -1")
  expect_error(predict(fit, good, type = "points"), "type = \"points\" is not one of")
  expect_error(predict(fit, good, max_iter = 0), "'max_iter'")
  expect_error(predict(fit, good, tolerance = 1), "unknown argument: 'tolerance'")
  strain <- mdscale(eurodist, criterion = "strain")
  expect_error(predict(strain, euro[1:2, 1:20]), "needs a dissimilarity .* every fitted object")
  expect_error(predict(structure(list(), class = "mdscale"), good),
               "'object' is not a fit as mdscale\\(\\) returns it")
})

test_that("a NaN in newdata is a missing pair, with a warning that says where", {
  fit <- mdscale(eurodist)
  new <- euro[1:2, ] + 1
  expect_warning(pos <- predict(fit, replace(new, c(3, 8), NaN)),
                 "^'newdata'\\[1, 2\\] \\(Athens to Barcelona\\) is NaN \\(and 1 more\\), taken as a missing pair")
  expect_identical(pos, predict(fit, replace(new, c(3, 8), NA)))
})
