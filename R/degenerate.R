# Fits whose low criterion does not mean a map of the dissimilarities. Each
# finding is a sentence that names the remedy; mdscale() raises it as a
# warning of class "mdscale_degenerate" and keeps it in the fit, where
# print() shows it.

# The sentences for a fit: `distances` and `dissim` for the pairs of the fit
# (in any one unit), `disparities` for the nonmetric criteria, else NULL.
degenerate_sentences <- function(criterion, n, ndim, value, distances, disparities, dissim) {
  out <- character(0)
  nonmetric <- is_nonmetric(criterion)
  if (nonmetric && n <= 2L * ndim + 1L) {
    out <- c(out, sprintf(paste0(
      "%d objects are too few for a nonmetric fit in %d dimension%s (it needs more than ",
      "2 * ndim + 1 = %d): the order of the dissimilarities does not determine the ",
      "configuration; use fewer dimensions or a metric criterion"),
      n, ndim, if (ndim == 1L) "" else "s", 2L * ndim + 1L))
    # two or three objects have at most three distances, whose levels and
    # spread tell nothing more
    if (n <= 3L) return(out)
  }
  if (nonmetric && isTRUE(value < 1e-3)) {
    # a handful: fewer than a quarter of the distinct dissimilarities, and
    # fewer than twice their root (at least 3)
    levels <- distinct_levels(disparities)
    k <- distinct_levels(dissim)
    if (levels < max(3, min(k / 4, 2 * sqrt(k)))) {
      out <- c(out, sprintf(paste0(
        "the %s is %.3g but the monotone regression has merged the dissimilarities into ",
        "%d distinct disparities (%d distinct dissimilarities; values within 1%% of ",
        "their range count as one): the low value does not mean a good map; use a metric ",
        "criterion (e.g. criterion = \"metric_stress\")"),
        criterion, value, levels, k))
    }
  }
  if (is_transformation(criterion) && constant_transformation(disparities)) {
    out <- c(out, sprintf(paste0(
      "the fitted transformation is constant (%s): every disparity is the mean distance, so ",
      "the criterion measures only how evenly the distances spread, not how they follow the ",
      "dissimilarities, and its stress-1 (and the R^2 from it) compares the distances with ",
      "their mean only; the configuration is no map of the data: if 'd' holds similarities ",
      "(largest for the most alike objects), convert them (similarity = TRUE); otherwise start ",
      "from the classical configuration (start = \"classical\") or from a metric fit ",
      "(start = mdscale(d, criterion = \"metric_stress\")), or run more starts (replicates)"),
      if (criterion == "interval") "slope 0" else "every spline coefficient 0"))
  }
  if (length(distances) > 1L) {
    top <- max(distances)
    spread <- top - min(distances)
    if (top == 0) {
      out <- c(out, paste0("every distance of the fit is zero (all points at one position): ",
                           "it is not a fit; restart from another configuration"))
    } else if (isTRUE(spread <= 0.01 * top) &&
               # equal dissimilarities are fitted by equal distances under a metric
               # criterion (looked at only for distances this even)
               (nonmetric || diff(range(dissim)) > 0.01 * max(dissim))) {
      out <- c(out, sprintf(paste0(
        "all %.0f distances of the fit are within %.2g%% of each other: the points are ",
        "spread evenly, not placed by their dissimilarities; use a metric criterion or ",
        "other starts"), as.numeric(length(distances)), 100 * spread / top))
    }
  }
  out
}

# Whether the disparities of an interval or spline fit are one value: the
# slope, or every coefficient of the spline, is 0 (or so small that the
# disparities spread over less than constant_spread of their mean, which is
# the mean distance, the intercept being free). Such a fit has left the
# dissimilarities: stress-1 against a constant is the spread of the distances
# about their mean, which an even cloud of points makes small whatever the
# data.
constant_transformation <- function(disparities) {
  if (!length(disparities)) return(FALSE)
  span <- value_range(disparities)
  isTRUE(span[2L] - span[1L] <= constant_spread * mean(abs(disparities)))
}

constant_spread <- 1e-3

# Dissimilarities of one value say nothing about how the objects differ. A
# nonmetric criterion fits only their order, which is then empty; with every
# pair present the objects are all alike, and any rearrangement of them fits
# as well. A metric fit of some pairs of one value (the edges of a graph) is
# placed by which pairs are present, and is not flagged; nor are two or three
# objects, whose few dissimilarities are as likely equal as not.
equal_dissimilarity_sentences <- function(p, criterion) {
  if (p$n <= 3L) return(character(0))
  span <- value_range(p$dissim)
  if (span[1L] != span[2L]) return(character(0))
  head <- sprintf("all %.0f dissimilarities are equal (to %s)", as.numeric(length(p$dissim)),
                  format(span[1L]))
  complete <- isTRUE(p$triangle) ||
    length(unique(pair_key(pair_numbers(p)))) == p$n * (p$n - 1) / 2
  if (is_nonmetric(criterion)) {
    sprintf(paste0("%s: a nonmetric criterion fits only their order, which here says nothing, ",
                   "so the configuration means nothing; %s"), head,
            if (complete) "check how the dissimilarities were computed" else {
              paste0("use a metric criterion (e.g. criterion = \"metric_stress\"), which places ",
                     "the objects by the pairs observed")
            })
  } else if (complete) {
    sprintf(paste0("%s: the objects are all equally far apart, so any rearrangement of them fits ",
                   "as well and the configuration shows nothing of them; check how the ",
                   "dissimilarities were computed"), head)
  } else {
    character(0)
  }
}

# A configuration (of two or more dimensions) with a principal axis without
# spread (see flat_spread) is of fewer dimensions than the fit was asked for.
# On its principal axes (`on_axes`) the spreads are the norms of its columns.
flat_axis_sentences <- function(x, on_axes = FALSE) {
  if (ncol(x) < 2L || !all(is.finite(x))) return(character(0))
  s <- if (on_axes) sqrt(colSums(x * x)) else axis_spreads(x)
  top <- max(s)
  flat <- which(s <= flat_spread * top)
  if (!length(flat) || !(top > 0)) return(character(0))
  k <- length(s) - length(flat)
  sprintf(paste0("the configuration has no spread along %d of its %d principal axes (at most ",
                 "%.2g of the spread along the first): it is %d-dimensional; use ndim = %d, or ",
                 "restart from another configuration"),
          length(flat), length(s), max(s[flat]) / top, k, k)
}

# The number of distinct values of x, values within 1% of the range of x
# counting as one: the occupied cells of a grid of 100 cells over the range.
# Points collapsed into a few tight clusters give disparities that an exact
# count takes for many values: they differ by rounding-size amounts within a
# cluster, and under S-stress (squared distances) the values between two
# clusters spread over a few per cent of the range. A grid (not a chain of
# small gaps) counts a dense spread of values, each close to the next, as
# many; the same grid over the dissimilarities keeps the two counts alike.
distinct_levels <- function(x) {
  width <- 0.01 * (max(x) - min(x))
  if (!is.finite(width) || width == 0) return(length(unique(x)))
  length(unique(pmin(floor((x - min(x)) / width), 99)))
}

degenerate_condition <- function(message) {
  structure(class = c("mdscale_degenerate", "warning", "condition"),
            list(message = message, call = NULL))
}

# The findings about the pair graph of the pairs p (with positive weight):
# objects in separate groups, whose placement relative to each other no pair
# constrains, and objects with fewer than `ndim` pairs, whose positions are
# not determined. A full triangle of positive weights is connected.
pair_graph_sentences <- function(p, ndim) {
  if (isTRUE(p$triangle) && all_positive(p)) return(character(0))
  p <- pair_numbers(p)
  pos <- positive_weight(p)
  i <- p$i[pos]
  j <- p$j[pos]
  out <- character(0)
  group <- pair_groups(i, j, p$n)
  k <- sum(group == seq_len(p$n))
  if (k > 1L) {
    sizes <- sort(tabulate(match(group, unique(group))), decreasing = TRUE)
    shown <- paste(utils::head(sizes, 5L), collapse = ", ")
    out <- c(out, sprintf(paste0(
      "the pairs connect the objects into %d separate groups (of %s%s objects), whose ",
      "positions relative to each other are arbitrary: no pair links one group to another; ",
      "fit each group alone, or add pairs between the groups"),
      k, shown, if (k > 5L) ", ..." else ""))
  }
  few <- which(tabulate(c(i, j), nbins = p$n) < ndim)
  if (length(few)) {
    shown <- vapply(utils::head(few, 5L), object_name, "", labels = p$labels)
    more <- if (length(few) > 5L) sprintf(" and %d more", length(few) - 5L) else ""
    out <- c(out, sprintf(paste0(
      "%s %s%s %s fewer than ndim = %d pairs, so %s position%s not determined by the ",
      "dissimilarities; add pairs for %s or use fewer dimensions"),
      ngettext(length(few), "object", "objects"), paste(shown, collapse = ", "), more,
      ngettext(length(few), "has", "have"), ndim, ngettext(length(few), "its", "their"),
      ngettext(length(few), " is", "s are"), ngettext(length(few), "it", "them")))
  }
  out
}

# The group of each of n objects joined by the pairs (i, j): the smallest
# object of its group. Each round hooks the group of the larger label of a
# pair onto the smaller one and then follows the pointers to the roots
# (label <- label[label]), vectorised over the pairs.
pair_groups <- function(i, j, n) {
  label <- seq_len(n)
  repeat {
    a <- label[i]
    b <- label[j]
    cross <- a != b
    if (!any(cross)) return(label)
    a <- a[cross]
    b <- b[cross]
    label[pmax(a, b)] <- pmin(a, b)
    repeat {
      up <- label[label]
      if (identical(up, label)) break
      label <- up
    }
  }
}
