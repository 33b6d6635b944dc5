# Data sets of vegan, loaded into a list (the test is skipped without vegan).
vegan_data <- function(...) {
  skip_if_not_installed("vegan")
  env <- new.env()
  utils::data(list = c(...), package = "vegan", envir = env)
  as.list(env)
}

# The value of expr and the messages of the warnings it gave.
with_warnings <- function(expr) {
  warned <- character()
  value <- withCallingHandlers(expr, warning = function(w) {
    warned <<- c(warned, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = warned)
}
