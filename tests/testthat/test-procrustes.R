# mds_procrustes(): recovery of a known transformation, matching of objects,
# fits as input, bad input, agreement with vegan, print and plot.

# A random orthogonal p x p matrix with determinant `sign`.
random_rotation <- function(p, sign) {
  q <- qr.Q(qr(matrix(rnorm(p * p), p)))
  if (sign(det(q)) != sign) q[, 1L] <- -q[, 1L]
  q
}

test_that("a known rotation, reflection, scale and translation are recovered", {
  set.seed(11)
  cases <- data.frame(n = c(8, 30, 30, 50, 12), p = c(1, 2, 2, 3, 4),
                      sign = c(-1, 1, -1, -1, 1), scale = c(0.5, 3, 1, 0.02, 7))
  for (k in seq_len(nrow(cases))) {
    cs <- cases[k, ]
    target <- matrix(rnorm(cs$n * cs$p, sd = 5), cs$n)
    q <- random_rotation(cs$p, cs$sign)
    shift <- rnorm(cs$p, sd = 10)
    # x is the target moved back: scale * x %*% q + shift is the target again
    x <- (target - rep(shift, each = cs$n)) %*% t(q) / cs$scale
    al <- mds_procrustes(x, target)
    info <- paste("case", k)
    expect_equal(al$rotation, q, tolerance = 1e-10, info = info)
    expect_equal(al$scale, cs$scale, tolerance = 1e-10, info = info)
    expect_equal(al$translation, shift, tolerance = 1e-10, info = info)
    expect_equal(al$x, target, tolerance = 1e-10, info = info)
    expect_equal(al$x, al$scale * x %*% al$rotation + rep(al$translation, each = cs$n),
                 tolerance = 1e-12, info = info)
    expect_lt(al$rmse, 1e-10 * sd(target))
    expect_output(print(al), if (cs$sign < 0) "with a reflection" else "without a reflection")
  }
})

test_that("scale = FALSE keeps the scale at 1 and still finds the rotation", {
  set.seed(12)
  target <- matrix(rnorm(40), 20)
  q <- random_rotation(2, -1)
  x <- target %*% t(q) / 2 + 4
  rigid <- mds_procrustes(x, target, scale = FALSE)
  expect_identical(rigid$scale, 1)
  expect_equal(rigid$rotation, q, tolerance = 1e-10)
  expect_equal(rigid$x, x %*% q + rep(rigid$translation, each = 20), tolerance = 1e-12)
  # half the size, so the rigid fit is off by half of each centred target point
  centred <- target - rep(colMeans(target), each = 20)
  expect_equal(unname(rigid$residuals), sqrt(rowSums(centred^2)) / 2, tolerance = 1e-10)
  expect_lt(mds_procrustes(x, target)$rmse, 1e-10)
})

test_that("configurations of any scale are aligned free of it", {
  # before, x * 1e-170 gave an RMSE, scale and residuals of Inf, and x * 1e160
  # scale 0 and RMSE 1.3 (true: 1e-160 and 0)
  set.seed(13)
  target <- matrix(rnorm(30), 15)
  x <- target %*% random_rotation(2, 1)
  for (s in c(1e-170, 1e160, 2^-1000, 2^1000)) {
    info <- format(s)
    al <- mds_procrustes(x * s, target)
    expect_equal(al$scale, 1 / s, tolerance = 1e-12, info = info)
    expect_lt(al$rmse, 1e-12)
    expect_true(all(is.finite(al$residuals)), info = info)
    expect_equal(al$x, target, tolerance = 1e-12, info = info)
    back <- mds_procrustes(target, x * s)
    expect_equal(back$scale, s, tolerance = 1e-12, info = info)
    expect_lt(back$rmse, 1e-12 * s)
    # rigid: the residuals are the half-size target's in the units of x * s
    rigid <- mds_procrustes(x * s, x * s * 2, scale = FALSE)
    centred <- target - rep(colMeans(target), each = 15)
    expect_equal(unname(rigid$residuals) / s, sqrt(rowSums(centred^2)), tolerance = 1e-12,
                 info = info)
  }
  fits <- list(mdscale(eurodist * 1e-170), mdscale(eurodist))
  al <- mds_procrustes(fits[[1]], fits[[2]])
  expect_equal(al$scale, 1e170, tolerance = 1e-10)
  expect_lt(al$rmse, 1e-10)
})

test_that("rows are matched by name when both have names, otherwise by position", {
  set.seed(13)
  target <- matrix(rnorm(30), 15, dimnames = list(letters[1:15], c("a1", "a2")))
  x <- target %*% random_rotation(2, 1) + matrix(rnorm(30, sd = 0.1), 15)
  rownames(x) <- letters[1:15]
  ref <- mds_procrustes(x, target)
  perm <- c(15:9, 1:8)
  swapped <- mds_procrustes(x[perm, ], target)
  expect_equal(swapped$x, ref$x[perm, ], tolerance = 1e-12)
  expect_equal(swapped$residuals, ref$residuals[perm], tolerance = 1e-12)
  expect_identical(swapped$target, target[perm, ])
  expect_equal(mds_procrustes(x, target[perm, ])$x, ref$x, tolerance = 1e-12)
  expect_identical(colnames(ref$x), c("a1", "a2"))
  # one side without names: by position, labelled by the side that has them
  by_position <- mds_procrustes(unname(x), target)
  expect_equal(by_position$x, ref$x, tolerance = 1e-12)
  expect_identical(names(by_position$residuals), letters[1:15])
  expect_false(isTRUE(all.equal(mds_procrustes(x[perm, ], unname(target))$x, swapped$x)))
})

test_that("fits of mdscale() are accepted as x and as target", {
  fit <- mdscale(eurodist)
  classical <- cmdscale(eurodist)
  al <- mds_procrustes(fit, classical)
  expect_identical(al$x, mds_procrustes(fit$conf, classical)$x)
  expect_identical(rownames(al$x), labels(eurodist))
  # the two solutions of the road distances differ by about a tenth of the map's size
  expect_lt(al$rmse, 0.15 * sqrt(sum(classical^2) / 21))
  back <- mds_procrustes(classical[21:1, ], fit)
  expect_identical(rownames(back$x), rev(labels(eurodist)))
  expect_equal(back$x, mds_procrustes(classical, fit)$x[21:1, ], tolerance = 1e-12)
  expect_lt(back$rmse, 0.15 * sqrt(sum(fit$conf^2) / 21))
  self <- mds_procrustes(fit, fit)
  expect_equal(self$rotation, diag(2), tolerance = 1e-12)
  expect_equal(self$scale, 1, tolerance = 1e-12)
  expect_lt(self$rmse, 1e-9)
})

test_that("bad input gives a message naming the argument", {
  m <- matrix(c(0, 1, 3, 2, 0, 1), 3, dimnames = list(c("a", "b", "c"), NULL))
  cases <- list(
    list(x = letters, target = m, msg = "'x' must be a numeric matrix"),
    list(x = m, target = list(1, 2, 3), msg = "'target' must be a numeric matrix"),
    list(x = m, target = m[1:2, ], msg = "'x' has 3 rows and 'target' 2"),
    list(x = m, target = cbind(m, 1), msg = "'x' has 2 columns and 'target' 3"),
    list(x = `rownames<-`(m, c("a", "b", "z")), target = m,
         msg = "'z' of 'x' is not in 'target'"),
    list(x = m, target = `rownames<-`(m, c("a", "b", "a")),
         msg = "'target' has the row name 'a' more than once"),
    list(x = replace(m, 5, NA), target = m,
         msg = "'x' has a value that is not finite \\(NA\\) in row 2, column 2"),
    list(x = m, target = replace(m, 1, Inf), msg = "'target' has a value that is not finite"),
    list(x = m[1, , drop = FALSE], target = m[1, , drop = FALSE],
         msg = "'x' has fewer than two rows"),
    list(x = matrix(1, 3, 2), target = m, msg = "all rows of 'x' are equal"),
    list(x = m, target = matrix(2, 3, 2), msg = "all rows of 'target' are equal"),
    list(x = m, target = m, scale = NA, msg = "'scale' must be TRUE or FALSE"))
  for (cs in cases) {
    expect_error(mds_procrustes(cs$x, cs$target, if (is.null(cs$scale)) TRUE else cs$scale),
                 cs$msg, info = cs$msg)
  }
})

test_that("the alignment agrees with vegan::procrustes", {
  skip_if_not_installed("vegan")
  set.seed(14)
  for (p in 2:3) {
    target <- matrix(rnorm(25 * p), 25)
    x <- 3 * target %*% random_rotation(p, -1) + matrix(rnorm(25 * p), 25) + 5
    for (scale in c(TRUE, FALSE)) {
      al <- mds_procrustes(x, target, scale = scale)
      v <- vegan::procrustes(target, x, scale = scale)
      info <- paste("p =", p, "scale =", scale)
      expect_equal(al$x, fitted(v), tolerance = 1e-10, ignore_attr = TRUE, info = info)
      expect_equal(sum(al$residuals^2), v$ss, tolerance = 1e-10, info = info)
      expect_equal(25 * al$rmse^2, v$ss, tolerance = 1e-10, info = info)
      expect_equal(al$residuals, residuals(v), tolerance = 1e-10, ignore_attr = TRUE, info = info)
    }
  }
})

test_that("print names the worst objects and plot draws every shape without warnings", {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  fit <- mdscale(eurodist)
  al <- mds_procrustes(fit, cmdscale(eurodist))
  worst <- names(which.max(al$residuals))
  expect_output(print(al), sprintf("RMSE .*Largest residuals \\(10 of 21 objects\\):.*%s", worst))
  expect_identical(residuals(al), al$residuals)
  set.seed(15)
  three <- matrix(rnorm(30), 10)
  expect_no_warning(expect_invisible(plot(al)))
  expect_no_warning(plot(mds_procrustes(fit, fit), labels = FALSE, pch = 19, arrow_col = "red"))
  expect_no_warning(plot(mds_procrustes(three, three + rnorm(30, sd = 0.1)), dims = c(1, 3)))
  expect_no_warning(plot(mds_procrustes(three[, 1, drop = FALSE], three[, 2, drop = FALSE])))
  expect_error(plot(mds_procrustes(three, three), dims = c(1, 4)),
               "'dims' must be two of the dimensions 1 to 3")
})

test_that("the results of other scaling functions are taken by their points", {
  skip_if_not_installed("MASS")
  skip_if_not_installed("vegan")
  fit <- mdscale(eurodist)
  iso <- MASS::isoMDS(eurodist, maxit = 1000, tol = 1e-8, trace = FALSE)
  set.seed(1)
  meta <- suppressWarnings(vegan::metaMDS(eurodist, trace = 0, autotransform = FALSE))
  mono <- vegan::monoMDS(eurodist, y = cmdscale(eurodist))
  for (peer in list(iso, meta, mono)) {
    expect_identical(mds_procrustes(fit, peer)$target, peer$points[rownames(fit$conf), ],
                     ignore_attr = TRUE)
    al <- mds_procrustes(peer, fit)
    by_matrix <- mds_procrustes(unclass(peer$points)[, 1:2], fit)
    expect_equal(al[names(al) != "call"], by_matrix[names(by_matrix) != "call"],
                 ignore_attr = TRUE)
    # nearly the same nonmetric solution, up to rotation and scale
    expect_lt(al$rmse, 0.02 * sqrt(mean(rowSums(fit$conf^2))))
  }
  # a list without a matrix of points is still an error
  expect_error(mds_procrustes(fit, list(points = "a")), "'target' must be a numeric matrix")
})
