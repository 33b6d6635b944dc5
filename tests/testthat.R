library(testthat)
library(Tavimor)

test_check("Tavimor")
