# A pair list from the columns of a table: objects, objects, dissimilarity and
# an optional weight.
table_pairs <- function(x) {
  Tavimor::mds_pairs(x[[1]], x[[2]], x[[3]], if (length(x) > 3) x[[4]])
}
