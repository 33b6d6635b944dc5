# A table of data in: distance, transform, step-across, what the fit keeps.

# Every component of two fits but those a fit from data adds, and the call.
expect_same_fit <- function(a, b, info = NULL) {
  own <- c("call", "data", "species", "scaling")
  expect_identical(setdiff(names(b), own), setdiff(names(a), own), info = info)
  for (k in setdiff(names(b), own)) expect_identical(a[[k]], b[[k]], info = paste(info, k))
}

test_that("a table with a distance is the fit of its dissimilarities given as a dist", {
  dune <- vegan_data("dune")$dune
  cases <- list(
    list(distance = "bray", d = vegan::vegdist(dune)),
    list(distance = "jacc", d = vegan::vegdist(dune, "jaccard")),
    list(distance = "canberra", d = vegan::vegdist(dune, "canberra")),
    list(distance = "manhattan", d = dist(dune, "manhattan")),
    list(distance = function(x) dist(scale(x)), d = dist(scale(dune)))
  )
  for (case in cases) {
    info <- paste(deparse(case$distance), collapse = "")
    fit <- mdscale(dune, distance = case$distance, scaling = "none")
    expect_same_fit(fit, mdscale(case$d), info)
    expect_identical(fit$data$table, as.matrix(dune) + 0, info = info)
    # half-change scaling where the distance is bounded, the same from a dist
    half <- mdscale(dune, distance = case$distance)
    if (is.finite(Tavimor:::attr_ceiling(case$d))) {
      expect_identical(half$scaling$type, "halfchange", info = info)
      expect_same_fit(half, mdscale(case$d, scaling = "halfchange"), info)
    } else {
      expect_same_fit(half, fit, info)
      expect_identical(half$scaling$why, "unbounded", info = info)
    }
  }
  expect_error(mdscale(dune, distance = "brya"),
               paste0("distance = \"brya\" is not a method of vegan::vegdist\\(\\) \\(\"bray\", ",
                      "\"jaccard\", .*\\) nor of stats::dist\\(\\) \\(\"euclidean\", ",
                      "\"manhattan\", \"maximum\", \"binary\", \"minkowski\"\\)"))
})

test_that("distance names match by the rule of every choice, with a did-you-mean", {
  dune <- vegan_data("dune")$dune
  named <- c(Bray = "bray", BRAY = "bray", br = "bray", altgower = "altGower", Eucl = "euclidean")
  for (given in names(named)) {
    fit <- mdscale(dune, distance = given, criterion = "metric_stress")
    expect_identical(fit$data$distance$method, named[[given]], info = given)
  }
  cases <- list(list("b", "did you mean \"bray\" or \"binomial\" or \"binary\"\\?$"),
                list("bray-curtis", "; did you mean \"bray\"\\?$"),
                list("jacard", "; did you mean \"jaccard\"\\?$"),
                list(c("bray", "jaccard"), "^distance = c\\(\"bray\", \"jaccard\"\\) is not a method"))
  for (case in cases) expect_error(mdscale(dune, distance = case[[1]]), case[[2]], info = case[[1]])
})

test_that("without vegan, its distances and step-across are errors naming it; the rest works", {
  # has_vegan() answers FALSE for this test (testthat 3.1.6 has no mocking of
  # its own)
  ns <- asNamespace("Tavimor")
  real <- get("has_vegan", ns)
  unlockBinding("has_vegan", ns)
  assign("has_vegan", function() FALSE, ns)
  on.exit({
    assign("has_vegan", real, ns)
    lockBinding("has_vegan", ns)
  })
  x <- matrix(c(1, 0, 2, 3, 1, 0, 0, 2, 1, 4, 0, 1, 2, 2, 0, 1, 3, 0), 6)
  expect_error(mdscale(x, distance = "bray"),
               "distance = \"bray\" needs the vegan package, which is not installed")
  expect_error(mdscale(x, distance = "euclidean", noshare = TRUE, criterion = "metric_stress"),
               "noshare needs the vegan package")
  fit <- mdscale(x, distance = "euclidean", transform = "sqrt_wisconsin", criterion = "metric_stress")
  expect_identical(fit$pairs$dissim, as.vector(dist(fit$data$table)))
})

test_that("data in: what is checked, and the messages", {
  x <- matrix(c(1, 0, 2, 3, 1, 0, 0, 2, 1, 4, 0, 1), 4, dimnames = list(letters[1:4], NULL))
  frame <- data.frame(a = 1:4, b = c("x", "y", "x", "y"))
  mixed <- cbind(iris, f = iris$Species, z = 1)
  cases <- list(
    list(quote(mdscale(x)), "looks like raw data.*distance = \"bray\""),
    list(quote(mdscale(dist(x), distance = "euclidean")), "'d' is already dissimilarities"),
    list(quote(mdscale(dist(x), transform = "sqrt")), "'transform' applies to a table of data given with 'distance'"),
    list(quote(mdscale(x, noshare = TRUE)), "'noshare' applies to a table"),
    # the columns that are not numeric: how to leave them out first, a distance for them second
    list(quote(mdscale(frame, distance = "euclidean")),
         paste0("^'d' has a column that is not numeric \\(\"b\"\\); the distances named in 'distance' ",
                "take numeric columns only: leave it out \\(frame\\[, 1\\]\\), or for mixed ",
                "columns give a function, such as distance = function\\(x\\) cluster::daisy\\(x, \"gower\"\\)$")),
    list(quote(mdscale(iris, distance = "euclidean")), "leave it out \\(iris\\[, 1:4\\]\\), or"),
    list(quote(mdscale(iris[, 5:1], distance = "euclidean")), "leave it out \\(iris\\[, 5:1\\]\\[, 2:5\\]\\)"),
    list(quote(mdscale(mixed, distance = "euclidean")),
         "has 2 columns that are not numeric \\(\"Species\", \"f\"\\); .*leave them out \\(mixed\\[, -c\\(5, 6\\)\\]\\)"),
    list(quote(mdscale(as.list(frame), distance = "euclidean")),
         "but 'd' is a list; as.data.frame\\(d\\) makes a table"),
    list(quote(mdscale(frame, distance = function(x) dist(x), transform = "sqrt")),
         "'d' has a column that is not numeric \\(\"b\"\\); transform = \"sqrt\" takes numeric columns only: leave it out \\(frame\\[, 1\\]\\)$"),
    list(quote(mdscale(replace(x, 5, NA), distance = "euclidean")), "not finite \\(NA\\) in row 1, column 2"),
    list(quote(mdscale(x, distance = "euclidean", transform = "log")), "transform = \"log\" is not one of \"none\", \"auto\""),
    list(quote(mdscale(x - 1, distance = "euclidean", transform = "sqrt")), "needs data without negative values, but the smallest is -1"),
    list(quote(mdscale(x, distance = "euclidean", transform = function(x) x[-1, ])), "must return a numeric table .* \\(4 x 3\\)"),
    list(quote(mdscale(x, distance = function(x) 1)), "must return a dist object of 4 objects"),
    list(quote(mdscale(x, distance = "euclidean", noshare = 2)), "'noshare' must be TRUE, FALSE or a share"),
    list(quote(mdscale(x, distance = "euclidean", keep_data = NA)), "'keep_data' must be TRUE or FALSE"),
    list(quote(mdscale(x, distance = "euclidean", scaling = "halfchange")), "needs the largest value the dissimilarities can take"),
    list(quote(mdscale(x, distance = "binary", criterion = "metric_stress", scaling = "half")), "not that of metric_stress")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("transform = \"auto\" follows metaMDS's rule at its two thresholds", {
  base <- matrix(c(1, 0, 2, 3, 1, 0, 0, 2, 1, 4, 0, 1, 2, 2, 0, 1, 3, 0), 6)
  wis <- function(x) {
    x <- sweep(x, 2, apply(x, 2, max), "/")
    x / rowSums(x)
  }
  cases <- list(list(top = 9, kind = "none", want = identity),
                list(top = 9.5, kind = "wisconsin", want = wis),
                list(top = 50, kind = "wisconsin", want = wis),
                list(top = 50.5, kind = "sqrt_wisconsin", want = function(x) wis(sqrt(x))))
  for (case in cases) {
    x <- base * case$top / max(base)
    fit <- mdscale(x, distance = "euclidean", transform = "auto", criterion = "metric_stress")
    expect_identical(fit$data$transform$kind, case$kind, info = case$top)
    expect_equal(fit$data$table, case$want(x), info = case$top)
    expect_match(printed(fit), sprintf("transform = \"auto\": %sthe largest value is %s",
                                       if (case$kind == "none") "not transformed, " else "",
                                       case$top), fixed = TRUE, info = case$top)
  }
  fit <- mdscale(base - 1, distance = "euclidean", transform = "auto", criterion = "metric_stress")
  expect_identical(fit$data$transform$kind, "none")
  expect_match(printed(fit), "negative values, not transformed")
})

test_that("Wisconsin standardisation is vegan's, and keeps empty rows and columns at zero", {
  varespec <- vegan_data("varespec")$varespec
  fit <- mdscale(varespec, distance = "bray", transform = "sqrt_wisconsin")
  expect_identical(fit$data$table, as.matrix(vegan::wisconsin(sqrt(varespec))))
  expect_match(printed(fit), "Wisconsin double standardisation of sqrt\\(varespec\\); Bray-Curtis")
  x <- cbind(matrix(c(1, 0, 2, 3, 1, 0, 0, 2, 1, 4, 0, 1), 4), 0)
  fit <- mdscale(rbind(x, 0, c(1, 1, 1, 0)), distance = "euclidean", transform = "wisconsin")
  expect_true(all(is.finite(fit$data$table)))
  expect_identical(unname(fit$data$table[, 4]), rep(0, 6))
  expect_identical(unname(fit$data$table[5, ]), rep(0, 4))
})

# Eight sites along a gradient, each species in three neighbouring sites: far
# sites share nothing.
gradient_table <- function() {
  x <- outer(1:8, 1:10, function(i, k) pmax(0, 2 - abs(i - k + 1)))
  dimnames(x) <- list(paste0("s", 1:8), paste0("sp", 1:10))
  x
}

test_that("step-across dissimilarities replace the pairs that share nothing, and the warning names them", {
  skip_if_not_installed("vegan")
  x <- gradient_table()
  none <- as.vector(vegan::no.shared(x))
  d <- vegan::vegdist(x)
  expect_warning(fit <- mdscale(x, distance = "bray"), "use step-across dissimilarities \\(noshare = TRUE\\)",
                 class = "mdscale_degenerate")
  expect_match(fit$degenerate, sprintf("%d of the 28 dissimilarities", sum(none)), all = FALSE)
  want <- d
  want[none] <- NA
  want <- vegan::stepacross(want, toolong = 0, trace = FALSE)
  for (rule in list(TRUE, 0.5)) {
    stepped <- mdscale(x, distance = "bray", noshare = rule)
    expect_identical(stepped$pairs$dissim, as.vector(want), info = rule)
    expect_identical(stepped$data$stepped, sum(none), info = rule)
    expect_length(stepped$degenerate, 0)
    expect_match(printed(stepped), sprintf("step-across for the %d pairs that share nothing", sum(none)))
  }
  # a share above that of the pairs sharing nothing leaves them as they are
  expect_warning(kept <- mdscale(x, distance = "bray", noshare = 0.9), class = "mdscale_degenerate")
  expect_identical(kept$pairs$dissim, as.vector(d))
})

test_that("step-across runs within each group of objects that share something; pairs between groups are left out", {
  skip_if_not_installed("vegan")
  x <- gradient_table()
  # two gradients without a species in common, and a group of three sites
  three <- matrix(c(2, 1, 0, 1, 2, 1, 0, 1, 2), 3, dimnames = list(paste0("c", 1:3), NULL))
  blocks <- list(x, x[, 10:1], three)
  groups <- rep(seq_along(blocks), vapply(blocks, nrow, 0L))
  tab <- matrix(0, length(groups), sum(vapply(blocks, ncol, 0L)))
  cols <- split(seq_len(ncol(tab)), rep(seq_along(blocks), vapply(blocks, ncol, 0L)))
  for (g in seq_along(blocks)) tab[groups == g, cols[[g]]] <- blocks[[g]]
  dimnames(tab) <- list(paste0(rep(c("a", "b", "c"), c(8, 8, 3)), c(1:8, 1:8, 1:3)),
                        paste0("sp", seq_len(ncol(tab))))
  run <- with_warnings(mdscale(tab, distance = "bray", noshare = TRUE))
  fit <- run$value
  warned <- run$warnings
  expect_match(warned, "connect the objects into 3 separate groups \\(of 8, 8, 3 objects\\)",
               all = FALSE)
  expect_false(any(grepl("Disconnected", warned)))
  i <- as.character(fit$pairs$i)
  j <- as.character(fit$pairs$j)
  expect_identical(groups[match(i, rownames(tab))], groups[match(j, rownames(tab))])
  within <- 0
  for (g in seq_along(blocks)) {
    part <- tab[groups == g, cols[[g]], drop = FALSE]
    want <- vegan::vegdist(part)
    want[vegan::no.shared(part)] <- NA
    want <- as.matrix(vegan::stepacross(want, toolong = 0, trace = FALSE))
    at <- i %in% rownames(part)
    expect_identical(fit$pairs$dissim[at], want[cbind(i[at], j[at])], info = g)
    within <- within + sum(vegan::no.shared(part))
  }
  expect_equal(fit$data$stepped, within)
  expect_equal(fit$data$separated, 8 * 8 + 2 * 8 * 3)
  expect_match(printed(fit), sprintf("step-across for the %d pairs that share nothing, the 112 pairs between separate groups left out", within))
  # a site that shares nothing with any other cannot be placed
  lone <- cbind(rbind(x, lone = 0), sp11 = c(rep(0, 8), 1))
  expect_error(mdscale(lone, distance = "bray", noshare = TRUE),
               "^object 9 \\(lone\\) shares nothing with any other object")
  # one pair that shares nothing is one pair
  one <- mdscale(matrix(c(1, 1, 0, 0, 1, 1), 3, dimnames = list(c("a", "b", "c"), NULL)),
                 distance = "bray", noshare = TRUE, criterion = "metric_stress", ndim = 1)
  expect_match(printed(one), "step-across for the 1 pair that shares nothing( |$)")
})

test_that("keep_data = FALSE keeps no table, and the verbs that need one say so", {
  dune <- vegan_data("dune")$dune
  fit <- mdscale(dune, distance = "bray", keep_data = FALSE)
  expect_null(fit$data$table)
  expect_identical(dim(fit$species), c(30L, 2L))
  expect_same_fit(fit, mdscale(dune, distance = "bray"))
  expect_lt(object.size(fit), object.size(mdscale(dune, distance = "bray")))
  expect_error(mds_permtest(fit, times = 2, data = TRUE), "keeps no data \\(keep_data = FALSE\\)")
  expect_error(mds_stability(fit, "bootstrap", times = 2),
               "or refit the table with keep_data = TRUE \\(this fit keeps none\\)$")
  expect_error(mds_stability(mdscale(vegan::vegdist(dune)), "bootstrap", times = 2),
               "or fit the table itself")
  expect_error(mds_permtest(mdscale(vegan::vegdist(dune)), data = TRUE),
               "was made from dissimilarities")
  # rows of data are refused, dissimilarities taken as from any fit
  expect_error(predict(fit, dune[1:2, ]),
               "^'newdata' looks like rows of data .*keep_data = FALSE\\): give the new objects' dissimilarities")
  expect_error(predict(fit, unname(as.matrix(dune[1:2, ]))),
               "or refit the data with keep_data = TRUE, whose predict\\(\\) takes new rows of data$")
  by_hand <- as.matrix(vegan::vegdist(dune))[1:2, ]
  expect_identical(predict(fit, by_hand),
                   predict(mdscale(vegan::vegdist(dune), scaling = "halfchange"), by_hand))
})

test_that("predict() of new rows of data equals predicting their dissimilarities given by hand", {
  dune <- vegan_data("dune")$dune
  new <- 1:3
  cases <- list(list(transform = "none", rows = function(x) x),
                # new rows are divided by the column maxima of the fitted rows
                list(transform = "wisconsin", rows = function(x) {
                  top <- apply(dune[-new, ], 2, max)
                  y <- sweep(x, 2, top, "/")
                  y / rowSums(y)
                }))
  for (case in cases) {
    fit <- mdscale(dune[-new, ], distance = "bray", transform = case$transform)
    by_hand <- as.matrix(vegan::vegdist(rbind(fit$data$table, case$rows(as.matrix(dune[new, ])))))
    d_new <- by_hand[seq_along(new) + nrow(dune) - length(new), seq_len(nrow(dune) - length(new))]
    twin <- mdscale(vegan::vegdist(fit$data$table), scaling = "halfchange")
    expect_identical(predict(fit, dune[new, ]), predict(twin, d_new), info = case$transform)
  }
  # columns matched by name, and the checks
  fit <- mdscale(dune, distance = "bray")
  expect_identical(predict(fit, dune[5:6, rev(names(dune))]), predict(fit, dune[5:6, ]))
  expect_error(predict(fit, dune[5:6, -1]), "^'newdata' lacks a variable of the fit's data: \"Achimill\"")
  # Gower's divides by the ranges of the columns, which rows beyond them change
  gower <- mdscale(dune, distance = "gower")
  expect_identical(dim(predict(gower, dune[1:2, ])), c(2L, 2L))
  expect_error(predict(gower, 3 * dune[1:2, ]),
               "Gower dissimilarities of a pair depend on the other rows")
})

test_that("new rows are taken by the fit's column names, and rows on another scale warn", {
  sx <- scale(USArrests)
  fit <- mdscale(sx, distance = "euclidean")
  own <- predict(fit, sx[1:3, ])
  expect_no_warning(own)
  species <- data.frame(sx[1:3, ], kind = factor(c("a", "b", "a")))
  same <- list(reordered = sx[1:3, 4:1], extra = cbind(sx[1:3, ], extra = 1),
               factor = species, vector = sx[1, ])
  for (k in names(same)) {
    expect_identical(unclass(predict(fit, same[[k]]))[, ], unclass(own)[if (k == "vector") 1 else 1:3, ],
                     info = k)
  }
  errors <- list(
    list(sx[1:3, 1:3], "^'newdata' lacks a variable of the fit's data: \"Rape\" \\(its columns are taken by name\\)$"),
    list(sx[1:3, 1:2], "lacks 2 variables of the fit's data: \"UrbanPop\", \"Rape\""),
    list(unname(sx[1:3, ]), "^'newdata' has no column names, but the fit's data name their variables \\(\"Murder\", .*colnames\\(newdata\\) <- fit\\$data\\$columns$"))
  for (case in errors) expect_error(predict(fit, case[[1]]), case[[2]])
  # raw rows of a fit of scale(x): all far outside, with the remedy, which works
  raw <- USArrests[1:3, ]
  expect_warning(far <- predict(fit, raw),
                 paste0("^all 3 new objects lie far outside the fitted configuration .*not on the ",
                        "scale of the fitted data.*transform \\(\"none\"\\).*scale\\(newdata, ",
                        "attr\\(fit\\$data\\$table, \"scaled:center\"\\)"))
  expect_true(all(attr(far, "extrapolated")))
  scaled <- scale(raw, attr(fit$data$table, "scaled:center"), attr(fit$data$table, "scaled:scale"))
  expect_equal(predict(fit, scaled), own)
  # dissimilarities on another scale; two of three far out warn, one does not
  plain <- mdscale(dist(sx[-(1:3), ]))
  d_new <- as.matrix(dist(sx))[1:3, -(1:3)]
  expect_warning(predict(plain, 10 * d_new), "^all 3 new objects .*not on the fit's scale")
  expect_warning(predict(plain, d_new * c(10, 10, 1)), "^2 of the 3 new objects")
  expect_no_warning(predict(plain, d_new * c(10, 1, 1)))
  # objects held out at the edge of a map are no such case
  d <- as.matrix(eurodist)
  edge <- c("Athens", "Lisbon", "Stockholm")
  euro <- mdscale(as.dist(d[!rownames(d) %in% edge, !rownames(d) %in% edge]))
  expect_no_warning(predict(euro, d[edge, !rownames(d) %in% edge]))
  # a copy of a fitted row under Sammon's criterion
  sam <- mdscale(sx, distance = "euclidean", criterion = "sammon")
  expect_error(predict(sam, rbind(near = sx[7, ] + 0.5, Connecticut = sx[7, ])),
               paste0("^the dissimilarity of row 2 \\(Connecticut\\) of 'newdata' to fitted object ",
                      "7 \\(Connecticut\\) is 0, which Sammon's .*fit\\$conf\\[\"Connecticut\", \\]"))
})

test_that("a new row under step-across dissimilarities takes the shortest path through the fitted objects", {
  dune <- vegan_data("dune")$dune
  fits <- list(gradient = mdscale(gradient_table(), distance = "bray", noshare = TRUE,
                                  criterion = "metric_stress"),
               dune = mdscale(dune, distance = "bray", noshare = TRUE))
  # on dune the shortest paths also shorten pairs that share species
  stepped <- as.matrix(Tavimor:::pair_dist(fits$dune))
  expect_gt(sum(abs(stepped - as.matrix(vegan::vegdist(dune))) > 1e-12), 0)
  for (name in names(fits)) {
    fit <- fits[[name]]
    x <- fit$data$table
    rows <- c(2L, 5L, nrow(x))
    own <- as.matrix(Tavimor:::pair_dist(fit))[rows, ]
    dimnames(own) <- list(rownames(x)[rows], rownames(fit$conf))
    # a copy of a fitted row has that row's stepped dissimilarities
    expect_identical(unname(Tavimor:::new_row_dissimilarities(fit, x[rows, ])), unname(own),
                     info = name)
    placed <- predict(fit, x[rows, ])
    bare <- fit
    bare$data <- NULL
    expect_identical(placed, predict(bare, own), info = name)
    # and lands on its fitted twin under metric stress, nearer to it than to
    # any other fitted object under nonmetric stress
    near <- as.matrix(dist(rbind(placed, fit$conf)))[seq_along(rows), -seq_along(rows)]
    expect_identical(unname(apply(near, 1, which.min)), as.integer(rows), info = name)
    if (name == "gradient") {
      expect_equal(unclass(placed)[, ], fit$conf[rows, ], tolerance = 1e-5, ignore_attr = TRUE)
    }
  }
  # a new row that shares only with the first site of the gradient: its path
  # to every other site goes through it
  fit <- fits$gradient
  new <- matrix(c(1, rep(0, 9)), 1, dimnames = list("new", colnames(fit$data$table)))
  first <- vegan::vegdist(rbind(fit$data$table[1, ], new))[1]
  expect_equal(unname(Tavimor:::new_row_dissimilarities(fit, new)[1, ]),
               first + unname(as.matrix(Tavimor:::pair_dist(fit))[1, ]))
})

test_that("new rows without a defined dissimilarity are not placed, with a warning naming them", {
  dune <- vegan_data("dune")$dune
  cases <- list(
    # no species: Bray-Curtis is not defined
    list(fit = mdscale(dune, distance = "bray"), new = rbind(dune[3, ], empty = 0),
         warning = "^row 2 \\(empty\\) of 'newdata' has no species \\(every value is 0\\): its Bray-Curtis dissimilarities are not defined, so its position is NA$"),
    # under step-across, a row that shares nothing with any fitted site
    list(fit = mdscale(cbind(dune, none = 0), distance = "bray", noshare = TRUE),
         new = rbind(as.matrix(cbind(dune[3, ], none = 0)), far = c(rep(0, 30), 4)),
         warning = "^row 2 \\(far\\) of 'newdata' shares nothing with any fitted object: step-across dissimilarities find no path to it, so its position is NA$"))
  for (case in cases) {
    expect_warning(placed <- predict(case$fit, case$new, type = "full"), case$warning)
    alone <- predict(case$fit, case$new[1, ], type = "full")
    expect_identical(placed$conf[1, ], alone$conf[1, ])
    expect_true(all(is.na(placed$conf[2, ])))
    expect_identical(list(placed$value[[2]], placed$extrapolated[[2]], placed$converged[[2]]),
                     list(NA_real_, NA, FALSE))
  }
  # an empty row is a point like any other for Euclidean distances
  euclid <- mdscale(dune, distance = "euclidean", criterion = "metric_stress")
  expect_no_warning(placed <- predict(euclid, rbind(dune[3, ], 0)))
  expect_true(all(is.finite(placed)))
})

test_that("vegan's warnings come on one line", {
  dune <- vegan_data("dune")$dune
  warned <- with_warnings(mdscale(rbind(dune, 0), distance = "bray"))$warnings
  expect_match(warned, "^you have empty rows: their dissimilarities may be meaningless in method",
               all = FALSE)
  expect_false(any(grepl("\n", warned)))
})

test_that("a distance function gets the data as given, factors included", {
  env <- vegan_data("dune.env")$dune.env
  # a distance of mixed columns, as cluster::daisy() has: factors as their
  # indicator columns
  mixed <- function(x) dist(stats::model.matrix(~ ., x))
  fit <- mdscale(env, distance = mixed)
  expect_same_fit(fit, mdscale(mixed(env)))
  expect_identical(fit$data$table, env)
  expect_null(fit$species)
  expect_match(printed(fit), "Data: env; dissimilarities by mixed\\(\\)( |$)")
  expect_error(vegan::scores(fit, "species"), "its table is of variables, not species")
  set.seed(1)
  a <- mds_permtest(fit, times = 3, data = TRUE)
  set.seed(1)
  b <- mds_permtest(fit, times = 3, data = env, distance = mixed)
  expect_identical(a$null, b$null)
  # the names of the built-in distances keep their checks
  expect_error(mdscale(env, distance = "gower"), "'d' has 4 columns that are not numeric \\(\"Moisture\", ")
  expect_error(mdscale(env, distance = mixed, noshare = TRUE), "step-across \\(noshare\\) compares numbers")
})

test_that("the bootstrap and the permutation test of the data use what the fit keeps", {
  dune <- vegan_data("dune")$dune
  fit <- mdscale(dune, distance = "bray", transform = "sqrt")
  by_hand <- list(data = sqrt(as.matrix(dune)), distance = vegan::vegdist)
  set.seed(2)
  a <- mds_permtest(fit, times = 4, data = TRUE)
  set.seed(2)
  b <- mds_permtest(fit, times = 4, data = by_hand$data, distance = by_hand$distance)
  expect_identical(a$null, b$null)
  expect_identical(a$permuted, "data")
  # a distance named as mdscale() takes it: the fit's own, or by that name
  for (given in list(list(data = TRUE, distance = "bray"), list(data = by_hand$data, distance = "Bray"))) {
    set.seed(2)
    expect_identical(mds_permtest(fit, times = 4, data = given$data, distance = given$distance)$null,
                     a$null)
  }
  expect_error(mds_permtest(fit, times = 4, data = TRUE, distance = "jaccard"),
               "distance\\(data\\) does not give the dissimilarities of the fit")
  set.seed(3)
  a <- mds_stability(fit, "bootstrap", times = 3)
  set.seed(3)
  b <- mds_stability(fit, "bootstrap", times = 3, data = by_hand$data, distance = by_hand$distance)
  expect_identical(a$cloud, b$cloud)
  set.seed(3)
  b <- mds_stability(fit, "bootstrap", times = 3, data = by_hand$data, distance = "bray")
  expect_identical(a$cloud, b$cloud)
})
