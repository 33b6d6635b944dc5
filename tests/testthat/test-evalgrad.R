worked <- function(kind, tie = 1L, X = matrix(c(0, 1, 3), 3)) {
  .Call("_Tavimor_mdscale_evalgrad", c(1, 2, 3), c(1, 1, 1), c(0L, 0L, 1L), c(1L, 2L, 2L),
        3L, X, kind, tie, matrix(0, 0, 0), matrix(0, 0, 0), numeric(0))
}

test_that("metric criteria reproduce the worked example", {
  cases <- list(
    list(kind = 3L, f = sqrt(1 / 7), g = c(-1, 1, 0) * sqrt(7) / 14),
    list(kind = 4L, f = 5 / 7, g = c(-3, 2, 1) / 7),
    list(kind = 5L, f = 5 / 36, g = c(-1 / 6, 1 / 9, 1 / 18))
  )
  for (case in cases) {
    r <- worked(case$kind)
    expect_equal(r$f, case$f, tolerance = 1e-15)
    expect_equal(as.vector(r$grad), case$g, tolerance = 1e-15)
    expect_identical(r$dhat, c(0, 0, 0))
  }
})
