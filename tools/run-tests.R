# Runs the testthat suite against the installed package and ends with a line
# "N passed, N failed" (test blocks); exits non-zero on any failure.
suppressPackageStartupMessages(library(testthat))
res <- as.data.frame(testthat::test_dir("tests/testthat", package = "Tavimor",
                                        load_package = "installed",
                                        reporter = "progress", stop_on_failure = FALSE))
failed <- sum(res$failed > 0 | res$error)
skipped <- sum(res$skipped & !(res$failed > 0 | res$error))
passed <- nrow(res) - failed - skipped
cat(sprintf("\n%d passed, %d failed, %d skipped\n", passed, failed, skipped))
if (failed > 0) quit(status = 1)
