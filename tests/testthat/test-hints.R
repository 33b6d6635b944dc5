# Calls that a user coming from another MDS function gets wrong, and the
# hint each message gives: what to write instead.

test_that("wrong calls get a message that says what to write instead", {
  asym <- as.matrix(eurodist)
  asym[1, 2] <- 5
  unnamed <- unname(asym)
  confusions <- matrix(c(9, 1, 0, 3, 8, 2, 1, 2, 7), 3, dimnames = list(letters[1:3], letters[1:3]))
  offdiagonal <- confusions
  diag(offdiagonal) <- c(0.5, 0.5, 1)
  fit3 <- mdscale(eurodist, ndim = 3, max_iter = 5)
  sw <- mdscale(dist(scale(swiss)), max_iter = 5)
  small <- mdscale(dist(1:6), criterion = "metric_stress", ndim = 1)
  cases <- list(
    # the peers' argument names
    list(quote(mdscale(eurodist, k = 3)), "^'k' is called ndim here \\(ndim = 3\\); see .*\\?mdscale$"),
    list(quote(mdscale(eurodist, y = cmdscale(eurodist))), "'y' is called start here"),
    list(quote(mdscale(eurodist, init = "random")),
         "'init' is called start here: init = \"random\" is start = \"random\""),
    list(quote(mdscale(eurodist, maxit = 50)), "'maxit' is called max_iter here \\(max_iter = 50\\)"),
    list(quote(mdscale(eurodist, trymax = 20)), "'trymax' is called replicates here"),
    list(quote(mdscale(eurodist, autotransform = TRUE)),
         "'autotransform' is called transform here: autotransform = TRUE is transform = \"auto\""),
    list(quote(mdscale(eurodist, weightmat = asym)), "'weightmat' is called weights here \\(weights = asym\\)"),
    list(quote(mdscale(eurodist, type = "ordinal")),
         "'type' is called criterion here: type = \"ordinal\" is criterion = \"stress\""),
    list(quote(mdscale(eurodist, type = "ratio")), "type = \"ratio\" is criterion = \"metric_stress\""),
    list(quote(mdscale(eurodist, type = "Sammon")), "type = \"Sammon\" is criterion = \"sammon\""),
    list(quote(mdscale(eurodist, type = "mystery")), "'type' is called criterion here, one of \"stress\""),
    list(quote(mds_dimensions(eurodist, k = 1:2)), "'k' is called ndim here"),
    list(quote(mdscale(eurodist, principal = FALSE)), "'principal' is called principal_axes here"),
    list(quote(mdscale(eurodist, p = 3)),
         "isoMDS\\(\\)'s p, the Minkowski exponent .* Euclidean here .*dist\\(x, \"minkowski\", p = 3\\)"),
    list(quote(mdscale(eurodist, zerodist = "add")), "zero dissimilarities are fitted as they are"),
    list(quote(mdscale(eurodist, add = TRUE)), "d \\+ cmdscale\\(d, add = TRUE\\)\\$ac"),
    list(quote(mdscale(eurodist, eig = TRUE)), "eigenvalues in fit\\$classical\\$values"),
    list(quote(mdscale(eurodist, relax = TRUE)), "'relax' is not an argument here: smacof's"),
    # settings match by their full names only: an abbreviation is a near miss
    list(quote(mdscale(eurodist, p = FALSE)),
         "^'p' is not an argument here \\(settings match by full name: principal_axes = FALSE\\?\\)"),
    list(quote(mdscale(eurodist, max = 30)), "^unknown argument 'max' \\(did you mean \"max_iter\"\\?\\)"),
    list(quote(mdscale(eurodist, u = 3)), "^unknown argument 'u' \\(did you mean \"until_found\"\\?\\)"),
    list(quote(mdscale(eurodist, principal_ax = FALSE)), "did you mean \"principal_axes\"\\?"),
    list(quote(mds_criterion(eurodist, cmdscale(eurodist), max = 3)), "did you mean \"max_iter\"\\?"),
    list(quote(mds_dimensions(eurodist, max = 3)), "did you mean \"max_iter\"\\?"),
    list(quote(mdscale(eurodist, maxiter = 50)),
         "^unknown argument 'maxiter' \\(did you mean \"max_iter\"\\?\\); the settings"),
    # near misses of the package's own argument names
    list(quote(mdscale(eurodist, dim = 3)), "^unknown argument 'dim' \\(did you mean \"ndim\"\\?\\)"),
    list(quote(mdscale(eurodist, ndims = 3)), "^unknown argument 'ndims' \\(did you mean \"ndim\"\\?\\)"),
    list(quote(mdscale(eurodist, criteria = "sammon")), "did you mean \"criterion\"\\?"),
    list(quote(mds_dimensions(eurodist, ndims = 1:2)), "did you mean \"ndim\"\\?"),
    # choices: a did-you-mean from an abbreviation of several, an alias, a near spelling
    list(quote(mdscale(eurodist, criterion = "nmds")), "is not one of .*; did you mean \"stress\"\\?$"),
    list(quote(mdscale(eurodist, criterion = "NMDS")), "did you mean \"stress\"\\?$"),
    list(quote(mdscale(eurodist, criterion = "metric")),
         "did you mean \"metric_stress\" or \"metric_sstress\"\\?$"),
    list(quote(mdscale(eurodist, criterion = "cmdscale")), "did you mean \"strain\"\\?$"),
    list(quote(mdscale(eurodist, criterion = "samon")), "did you mean \"sammon\"\\?$"),
    list(quote(mdscale(eurodist, start = "randon")), "did you mean \"random\"\\?$"),
    list(quote(mdscale(eurodist, start = "torgerson")), "did you mean \"classical\"\\?$"),
    list(quote(mdscale(eurodist, ties = "weak")), "did you mean \"primary\"\\?$"),
    list(quote(mdscale(eurodist, ties = "secundary")),
         "^ties = \"secundary\" is not one of \"primary\", \"secondary\"; did you mean \"secondary\"\\?$"),
    list(quote(plot(fit3, "configurations")), "did you mean \"configuration\"\\?$"),
    list(quote(mds_stability(small, method = "jack-knife")), "did you mean \"jackknife\"\\?$"),
    # an asymmetric matrix: where, between which objects, and what to do
    list(quote(mdscale(asym)),
         paste0("^'d' is a square matrix but not symmetric: \\[2, 1\\] is 3313 and \\[1, 2\\] is 5 ",
                "\\(between Athens and Barcelona\\); fit the mean of both directions, ",
                "\\(d \\+ t\\(d\\)\\) / 2, or give each direction as a pair of its own with mds_pairs\\(\\)$")),
    list(quote(mdscale(unnamed)), "not symmetric: \\[2, 1\\] is 3313 and \\[1, 2\\] is 5; fit the mean"),
    list(quote(mdscale(eurodist, weights = asym)), "\\(weights \\+ t\\(weights\\)\\) / 2"),
    # ... but counts or similarities (largest on the diagonal) are converted
    list(quote(mdscale(confusions)),
         paste0("^'d' is a square matrix but not symmetric: \\[2, 1\\] is 1 and \\[1, 2\\] is 3 ",
                "\\(between a and b\\); its diagonal holds the largest value of each row, as in ",
                "similarities or a confusion table: .*give similarity = \"confusion\"")),
    list(quote(mds_criterion(confusions, diag(3)[, 1:2])), "similarity = \"confusion\""),
    list(quote(mdscale(offdiagonal)), "not symmetric: .*; fit the mean of both directions"),
    # a labelled matrix names the objects, as a dist object does
    list(quote(suppressWarnings(mdscale(cor(mtcars)))),
         paste0("^negative dissimilarity -0.852162 between mpg and cyl \\(\\[2, 1\\]\\) \\(and 29 more\\); ",
                "values from -0.8676594 to 0.9020329 look like correlations: give mdscale\\(\\) ",
                "similarity = \"correlation\"")),
    # data where dissimilarities to the fitted objects belong
    list(quote(predict(sw, scale(swiss)[1:2, ])),
         "name no fitted object: \"Fertility\", .*; 'newdata' holds dissimilarities from the new objects to the fitted ones, not data: .*dist\\(rbind\\(y, x\\)\\)"),
    list(quote(predict(small, matrix(1, 2, 3))),
         "'newdata' has 3 columns but the fit has 6 objects; give one column per fitted object; 'newdata' holds dissimilarities")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("every choice matches abbreviations and other cases by one rule", {
  ref <- mdscale(eurodist, criterion = "sammon")
  for (given in c("Sammon", "SAMMON", "samm")) {
    expect_identical(mdscale(eurodist, criterion = given)$conf, ref$conf)
  }
  expect_identical(mdscale(eurodist, criterion = "Metric_St")$criterion, "metric_stress")
  expect_identical(mdscale(eurodist, ties = "Secondary")$ties, "secondary")
  expect_identical(mdscale(eurodist, start = "Random", max_iter = 1)$replicates$start, "random")
  small <- mdscale(dist(1:6), criterion = "metric_stress", ndim = 1)
  expect_type(predict(small, dist(1:7)[1:6], type = "Full"), "list")
  # an exact choice wins over a longer one it abbreviates
  expect_identical(mdscale(eurodist, criterion = "Stress")$criterion, "stress")
})

test_that("each hint for a peer's argument says what to write, and what it says works", {
  dune <- vegan_data("dune")$dune
  base <- quote(mdscale(dune, distance = "bray"))
  call_with <- function(args) as.call(utils::modifyList(as.list(base), args))
  # the peer's argument, what the hint says instead, and how that is used:
  # an argument in its place ("argument"), the call without it ("leave"), or
  # a statement to run beside the call ("statement", on its fit)
  cases <- list(
    list(alist(weakties = FALSE), 'ties = "secondary"', "argument"),
    list(alist(weakties = TRUE), 'ties = "primary"', "argument"),
    list(alist(autotransform = FALSE), 'transform = "none"', "argument"),
    list(alist(autotransform = TRUE), 'transform = "auto"', "argument"),
    list(alist(init = "torgerson"), 'start = "classical"', "argument"),
    list(alist(y = cmdscale(vegan::vegdist(dune))), "start = cmdscale(vegan::vegdist(dune))",
         "argument"),
    list(alist(k = 3), "ndim = 3", "argument"),
    list(alist(trymax = 2), "replicates = 2", "argument"),
    list(alist(maxit = 10), "max_iter = 10", "argument"),
    list(alist(sratmax = 0.9999), "tol = 1e-04", "argument"),
    list(alist(sfgrmin = 1e-7), "tol = 1e-07", "argument"),
    list(alist(smin = 1e-4), "tol = 1e-04", "argument"),
    list(alist(model = "global"), 'criterion = "stress"', "argument"),
    list(alist(model = "linear"), 'criterion = "interval"', "argument"),
    list(alist(verbose = FALSE), "trace = FALSE", "argument"),
    list(alist(halfchange = FALSE), 'scaling = "none"', "argument"),
    list(alist(halfchange = TRUE), 'scaling = "halfchange"', "argument"),
    list(alist(parallel = 2), "threads = 2", "argument"),
    list(alist(zerodist = "ignore"), "leave it out", "leave"),
    list(alist(binary = TRUE),
         'distance = function(x) vegan::vegdist(x, "bray", binary = TRUE)', "argument"),
    list(alist(wascores = TRUE), "leave it out", "leave"),
    list(alist(expand = TRUE), "leave it out", "leave"),
    list(alist(expand = FALSE), 'scores(fit, "species", shrink = TRUE)', "statement"),
    list(alist(parallel = 2), "future::plan(future::multisession)", "statement"))
  for (case in cases) {
    info <- deparse(case[[1]])
    message <- tryCatch({
      eval(call_with(case[[1]]))
      "no error"
    }, error = conditionMessage)
    expect_true(grepl(case[[2]], message, fixed = TRUE), info = paste(info, message))
    if (case[[3]] == "argument") {
      written <- eval(parse(text = sprintf("alist(%s)", case[[2]])))
      expect_s3_class(eval(call_with(written)), "mdscale")
    } else if (case[[3]] == "leave") {
      expect_s3_class(eval(base), "mdscale")
    } else {
      fit <- eval(base)
      scores <- vegan::scores
      done <- eval(parse(text = case[[2]]))
      if (inherits(done, c("FutureStrategy", "FutureStrategyList"))) {
        # plan() returns the plan it replaced; the fit is the same on the workers
        expect_identical(eval(base)$conf, fit$conf)
        future::plan(done)
      } else {
        expect_identical(dim(done), dim(fit$species))
      }
    }
  }
  # a value given through a variable is read; a function passing its
  # arguments on shows them as the user wrote them
  wt <- FALSE
  expect_error(eval(call_with(alist(weakties = wt))), "weakties = wt is ties = \"secondary\"")
  expect_error(mds_dimensions(dune, distance = "bray", k = 1:3), "\\(ndim = 1:3\\)")
  expect_s3_class(mds_dimensions(dune, distance = "bray", ndim = 1:3, replicates = 1, null = 0),
                  "mds_dimensions")
  expect_error(mds_landmarks(as.matrix(dune), landmarks = 10, maxit = 5), "\\(max_iter = 5\\)")
})
