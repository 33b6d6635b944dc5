# Data sets of vegan, loaded into a list (the test is skipped without vegan).
vegan_data <- function(...) {
  skip_if_not_installed("vegan")
  env <- new.env()
  utils::data(list = c(...), package = "vegan", envir = env)
  as.list(env)
}
