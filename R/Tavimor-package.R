#' Tavimor: fast multidimensional scaling
#'
#' Metric and nonmetric multidimensional scaling with a C++ core.
#'
#' @keywords internal
#' @useDynLib Tavimor, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
