# Stability: jackknife and bootstrap refits aligned to the fit.

circle <- function(n = 16) {
  angle <- 2 * pi * seq_len(n) / n
  cbind(cos(angle), sin(angle))
}

test_that("the jackknife ellipses are small where the data fix the map, large where noisy", {
  exact <- mds_stability(mdscale(dist(circle())))
  set.seed(2)
  noisy <- mds_stability(mdscale(dist(circle()) * exp(rnorm(120, sd = 0.3))))
  # the configurations have a root mean square radius near 1 in both
  expect_lt(max(exact$objects$spread), 1e-6)
  expect_gt(exact$stability, 1 - 1e-9)
  expect_gt(stats::median(noisy$objects$spread), 0.05)
  expect_lt(noisy$stability, 0.99)
  expect_true(all(noisy$objects$stability < 1 & noisy$objects$stability > 0))
  # refit k leaves object k out, and holds every other object
  expect_identical(dim(noisy$cloud), c(16L, 2L, 16L))
  expect_true(all(is.na(noisy$cloud[cbind(1:16, 1, 1:16)])))
  expect_identical(sum(is.na(noisy$cloud)), 32L)
  expect_identical(dim(noisy$cov), c(2L, 2L, 16L))
  expect_output(print(noisy), "Jackknife stability of a stress fit: 16 objects in 2 dimensions, 16 refits")
})

test_that("the bootstrap resamples the variables; its ellipses hold most of the cloud", {
  # every column the same: every resample gives the same dissimilarities
  same <- cbind(a = swiss[, 1], b = swiss[, 1], c = swiss[, 1])
  set.seed(1)
  flat <- mds_stability(mdscale(dist(same), ndim = 1), "bootstrap", data = same,
                        distance = dist, times = 5)
  expect_lt(max(flat$objects$spread), 1e-6 * sd(same[, 1]))
  expect_null(flat$ellipses)
  sw <- mdscale(dist(scale(swiss)))
  set.seed(1)
  boot <- mds_stability(sw, "bootstrap", data = swiss, distance = function(x) dist(scale(x)),
                        times = 40)
  expect_identical(boot$refits, 40L)
  expect_false(anyNA(boot$cloud))
  expect_lt(boot$stability, 0.95)
  # the share of refit positions inside their object's 95% ellipse
  inside <- vapply(seq_len(47), function(i) {
    z <- t(boot$cloud[i, , ] - sw$conf[i, ])
    mean(rowSums((z %*% solve(boot$cov[, , i])) * z) <= qchisq(0.95, 2))
  }, 0)
  expect_gt(mean(inside), 0.85)
  expect_lt(mean(inside), 0.995)
  # a pair without a resampled dissimilarity is left out of that refit
  holes <- function(x) {
    d <- dist(scale(x))
    if (!identical(x, swiss)) d[c(1, 50)] <- NA
    d
  }
  set.seed(1)
  gaps <- mds_stability(sw, "bootstrap", data = swiss, distance = holes, times = 2)
  expect_false(anyNA(gaps$cloud))
  # the ellipses of the result are those drawn at level 0.95
  e <- boot$ellipses[boot$ellipses$object == "Sion", ]
  z <- sweep(as.matrix(e[c("D1", "D2")]), 2, sw$conf["Sion", ])
  expect_equal(unname(rowSums((z %*% solve(boot$cov[, , "Sion"])) * z)), rep(qchisq(0.95, 2), 65))
})

test_that("the plots draw the ellipses over the configuration", {
  jk <- mds_stability(mdscale(eurodist))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(jk, cloud = TRUE, main = "M"), jk)
  line <- mds_stability(mdscale(eurodist, ndim = 1))
  expect_identical(plot(line), line)
  skip_if_not_installed("ggplot2")
  for (p in list(ggplot2::autoplot(jk, cloud = TRUE),
                 ggplot2::autoplot(mds_stability(mdscale(eurodist, ndim = 1))))) {
    expect_s3_class(p, "ggplot")
    expect_silent(ggplot2::ggplot_build(p))
  }
  # the cloud of a one-dimensional result: the positions of each object in
  # its refits, on its row
  built <- ggplot2::ggplot_build(ggplot2::autoplot(line, cloud = TRUE))$data[[1]]
  want <- data.frame(x = as.vector(line$cloud[, 1, ]), y = rep(rank(line$conf[, 1]), 21))
  want <- want[!is.na(want$x), ]
  expect_setequal(paste(built$x, built$y), paste(want$x, want$y))
})

test_that("a one-dimensional plot has room for long names and draws the cloud", {
  d <- as.matrix(eurodist)
  long <- "Athens, capital of Greece"
  rownames(d)[1] <- colnames(d)[1] <- long
  jk <- mds_stability(mdscale(as.dist(d), ndim = 1))
  # the left margin when the names are written
  seen <- new.env()
  quiet <- function(expr) invisible(utils::capture.output(suppressMessages(expr)))
  quiet(trace("mtext", where = asNamespace("graphics"), print = FALSE,
              tracer = bquote(assign("mar", graphics::par("mar"), envir = .(seen)))))
  on.exit(quiet(untrace("mtext", where = asNamespace("graphics"))))
  for (cloud in c(FALSE, TRUE)) {
    rec <- record_plot({
      plot(jk, cloud = cloud)
      c(graphics::strwidth(long, "inches", cex = 0.8), graphics::par("csi"))
    })
    names <- Filter(function(a) length(a$text) == 21L, drawn(rec, "C_mtext"))[[1]]
    expect_true(long %in% names$text)
    csi <- rec$value[2]
    expect_gte(seen$mar[2] * csi, names$line * csi + rec$value[1])
    # every refit's position on its object's row
    marks <- Filter(function(a) identical(a$pch, "|"), drawn(rec, "C_plotXY"))
    if (!cloud) {
      expect_length(marks, 0L)
      next
    }
    at <- rank(jk$conf[, 1])
    want <- data.frame(x = as.vector(jk$cloud[, 1, ]), y = rep(at, 21))
    want <- want[!is.na(want$x), ]
    got <- data.frame(x = marks[[1]]$xy$x, y = marks[[1]]$xy$y)
    got <- got[!is.na(got$x), ]
    expect_setequal(paste(got$x, got$y), paste(want$x, want$y))
  }
})

test_that("the jackknife warns of a 'times' it does not use and of objects a refit leaves with one pair", {
  fit <- mdscale(eurodist)
  expect_warning(jk <- mds_stability(fit, times = 5),
                 "^'times' is not used by the jackknife, which makes one refit without each object \\(21 refits\\)")
  expect_identical(jk$refits, 21L)
  expect_no_warning(mds_stability(fit))
  # objects 7 and 8 have pairs with objects 1 and 2 only
  set.seed(1)
  d <- as.matrix(dist(matrix(rnorm(16), 8)))
  g <- subset(expand.grid(i = 1:8, j = 1:8), i < j & (j < 7 | i <= 2))
  sparse <- mdscale(mds_pairs(g$i, g$j, d[cbind(g$i, g$j)]), criterion = "metric_stress")
  expect_warning(mds_stability(sparse),
                 "^objects 7, 8 have pairs with only two other objects: the jackknife refit")
})

test_that("wrong arguments are errors that name them", {
  fit <- mdscale(eurodist)
  sparse <- mdscale(mds_pairs(c(1, 1, 2, 3, 1), c(2, 3, 3, 4, 5), c(1, 1, 1, 1, 2)),
                    criterion = "metric_stress", ndim = 1)
  cases <- list(
    list(quote(mds_stability(eurodist)), "'fit' must be a fit of mdscale\\(\\)"),
    list(quote(mds_stability(fit, "boot")), "'data' \\(one row per object\\)"),
    list(quote(mds_stability(fit, "other")), "method = \"other\" is not one of"),
    list(quote(mds_stability(fit, data = swiss, distance = dist)),
         "'data' and 'distance' are used by the bootstrap only"),
    list(quote(mds_stability(suppressWarnings(mdscale(dist(1:3), ndim = 2,
                                                      criterion = "metric_stress")))),
         "the jackknife refits 2 objects"),
    list(quote(mds_stability(sparse)), "object 4 has pairs with only one other object"),
    list(quote(mds_stability(fit, "bootstrap", data = as.matrix(eurodist), distance = dist,
                             times = 2)),
         "distance\\(data\\) does not give the dissimilarities of the fit"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("the stability of a fit whose pairs fall into separate groups warns", {
  set.seed(1)
  x <- matrix(rnorm(40), 20)
  g <- subset(expand.grid(i = 1:20, j = 1:20), i < j & ((i <= 10) == (j <= 10)))
  d <- mds_pairs(g$i, g$j, sqrt(rowSums((x[g$i, ] - x[g$j, ])^2)))
  fit <- suppressWarnings(mdscale(d, criterion = "metric_stress"))
  expect_warning(s <- mds_stability(fit),
                 "^the stability does not measure what the pairs leave undetermined: the pairs connect the objects into 2 separate groups",
                 class = "mdscale_degenerate")
  expect_gt(s$stability, 0.999)
})
