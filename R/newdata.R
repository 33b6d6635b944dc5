# The new objects of predict(): their dissimilarities to a fit's objects
# (a matrix or data frame, a vector for one object, or a pair list of new
# and fitted objects), matched to the fitted objects by name, with their
# weights, the checks of both, and the warnings of new objects that their
# pairs do not place or that lie far outside the configuration. The
# dissimilarities of new rows of a fit's data are made in R/community.R.

# A fit from data that keeps no table (keep_data = FALSE) takes new objects
# as dissimilarities: columns named by the fit's variables are rows of data.
refuse_data_rows <- function(newdata, data) {
  named <- colnames(newdata)
  if (length(named) && any(named %in% data$columns)) {
    stop(paste0("'newdata' looks like rows of data (its columns are variables of the fit's ",
                "data), but the fit keeps no data (keep_data = FALSE): give the new objects' ",
                "dissimilarities to the fitted objects, or refit with keep_data = TRUE to place ",
                "rows of data"), call. = FALSE)
  }
}

# newdata as an m x n matrix of the fit's objects (NA where a pair is
# missing) with optional weights, after the checks.
new_dissimilarities <- function(newdata, weights, model, rows = NULL) {
  if (inherits(newdata, "mds_pairs")) {
    if (!is.null(weights)) {
      stop("give the weights of an mds_pairs 'newdata' in its own 'weight'", call. = FALSE)
    }
    pm <- pairs_to_matrices(newdata, model)
    newdata <- pm$dissim
    weights <- pm$weight
  }
  x <- as_new_matrix(newdata, "newdata")
  w <- if (!is.null(weights)) named_like(as_new_matrix(weights, "weights"), x)
  if (!is.null(w) && !identical(dim(w), dim(x))) {
    stop(sprintf("'weights' must have the shape of 'newdata' (%d x %d), not %d x %d",
                 nrow(x), ncol(x), nrow(w), ncol(w)), call. = FALSE)
  }
  cols <- fitted_columns(colnames(x), ncol(x), model)
  if (model$criterion == "strain" && length(cols) < model$n) {
    absent <- setdiff(seq_len(model$n), cols)
    stop(sprintf(paste0("the strain criterion needs a dissimilarity from each new object to ",
                        "every fitted object; 'newdata' has no column for %s"),
                 object_name(absent[1L], model$labels)), call. = FALSE)
  }
  check_new_values(x, w, model, cols, rows)
  if (!identical(cols, seq_len(model$n))) {
    full <- matrix(NA_real_, nrow(x), model$n)
    full[, cols] <- x
    x <- structure(full, dimnames = list(rownames(x), NULL))
    if (!is.null(w)) {
      full[] <- 0
      full[, cols] <- w
      w <- full
    }
  }
  if (!is.null(w) && all(w == 1)) w <- NULL
  # only the ratios of a new object's weights matter: they are brought near 1
  # like the fit's, so that no weighted sum overflows or underflows
  if (!is.null(w)) w <- w / weight_unit(max(w))
  list(dissim = x, weight = w, labels = rownames(x))
}

# Weights w whose rows or columns are named, like those of newdata x, in
# the order of x's: each named dimension matched by name (when the names of
# both are unique), the others by position.
named_like <- function(w, x) {
  for (k in 1:2) {
    a <- dimnames(x)[[k]]
    b <- dimnames(w)[[k]]
    if (!unique_labels(a) || !unique_labels(b) || length(a) != length(b) || identical(a, b)) next
    pos <- match(a, b)
    if (anyNA(pos)) {
      stop(sprintf("the %s names of 'weights' do not match those of 'newdata' (no %s \"%s\")",
                   c("row", "column")[k], c("row", "column")[k], a[which(is.na(pos))[1L]]),
           call. = FALSE)
    }
    w <- if (k == 1L) w[pos, , drop = FALSE] else w[, pos, drop = FALSE]
  }
  w
}

# A pair list of new and fitted objects (by the fit's labels) as a matrix of
# dissimilarities, new objects in the order they first appear, one column per
# fitted object, and a matrix of weights.
pairs_to_matrices <- function(x, model) {
  p <- pairs_from_object(x)
  labels <- model$labels
  if (is.null(p$labels) || !unique_labels(labels)) {
    stop(paste0("an mds_pairs 'newdata' names its objects by labels, the fitted ones by the ",
                "fit's labels (which must be unique)"), call. = FALSE)
  }
  fitted_i <- p$labels[p$i] %in% labels
  fitted_j <- p$labels[p$j] %in% labels
  both <- which(fitted_i == fitted_j)
  if (length(both)) {
    k <- both[1L]
    stop(sprintf(paste0("pair %d of 'newdata' (%s, %s) %s; each pair must join a new object ",
                        "to a fitted one, named by the fit's label"), k, p$labels[p$i[k]],
                 p$labels[p$j[k]], if (fitted_i[k]) "joins two fitted objects" else {
                   "names no fitted object (neither label is one of the fit's)"
                 }), call. = FALSE)
  }
  new <- ifelse(fitted_i, p$j, p$i)
  old <- match(p$labels[ifelse(fitted_i, p$i, p$j)], labels)
  new_labels <- unique(p$labels[new])
  row <- match(p$labels[new], new_labels)
  at <- cbind(row, old)
  twice <- which(duplicated(at))
  if (length(twice)) {
    stop(sprintf("the pair of %s and %s is listed twice in 'newdata'",
                 p$labels[new[twice[1L]]], labels[old[twice[1L]]]), call. = FALSE)
  }
  dissim <- matrix(NA_real_, length(new_labels), model$n,
                   dimnames = list(new_labels, NULL))
  dissim[at] <- p$dissim
  weight <- if (!is.null(p$weight)) {
    w <- matrix(0, length(new_labels), model$n)
    w[at] <- p$weight
    w
  }
  list(dissim = dissim, weight = weight)
}

as_new_matrix <- function(x, what) {
  x <- plain_numbers(x)
  if (is.data.frame(x)) {
    if (!all(vapply(x, function(col) is.numeric(col) || all(is.na(col)), TRUE))) {
      stop(sprintf("'%s' must be numeric: a matrix of dissimilarities with one row per new object and one column per fitted object", what),
           call. = FALSE)
    }
    x <- as.matrix(x)
  }
  if (is.atomic(x) && is.null(dim(x)) && length(x)) {
    x <- matrix(x, 1L, dimnames = list(NULL, names(x)))
  }
  if (!is.matrix(x) || !(is.numeric(x) || (is.logical(x) && all(is.na(x))))) {
    stop(sprintf("'%s' must be a numeric matrix of dissimilarities with one row per new object and one column per fitted object", what),
         call. = FALSE)
  }
  storage.mode(x) <- "double"
  x
}

# Positions of newdata's columns among the fitted objects.
fitted_columns <- function(names, width, model) {
  labels <- model$labels
  if (is.null(names) || is.null(labels) || identical(names, labels)) {
    if (width != model$n) {
      stop(sprintf(paste0("'newdata' has %d columns but the fit has %d objects; give one column ",
                          "per fitted object%s; %s"), width, model$n,
                   if (is.null(labels)) "" else ", or name the columns by the fit's labels",
                   newdata_hint(model)), call. = FALSE)
    }
    return(seq_len(width))
  }
  if (anyDuplicated(labels) || anyNA(labels)) {
    stop(paste0("the fit's labels are not unique, so 'newdata' cannot be matched by name: ",
                "give one column per fitted object, in the fit's order, without names"),
         call. = FALSE)
  }
  if (anyDuplicated(names)) {
    stop(sprintf("'newdata' has two columns named \"%s\"", names[anyDuplicated(names)]),
         call. = FALSE)
  }
  pos <- match(names, labels)
  if (anyNA(pos)) {
    bad <- names[is.na(pos)]
    stop(sprintf("%s of 'newdata' name%s no fitted object: %s%s%s",
                 if (length(bad) > 1L) sprintf("%d columns", length(bad)) else "a column",
                 if (length(bad) > 1L) "" else "s",
                 paste(sprintf("\"%s\"", utils::head(bad, 5L)), collapse = ", "),
                 if (length(bad) > 5L) ", ..." else "",
                 # no column names a fitted object: these are variables
                 if (all(is.na(pos))) paste(";", newdata_hint(model)) else ""), call. = FALSE)
  }
  pos
}

# What newdata is, for the messages about its columns: raw data given in its
# place has the wrong width or columns named by variables. A fit from data
# that keeps none (`model$data_dropped`) needs the data again.
newdata_hint <- function(model) {
  paste0("'newdata' holds dissimilarities from the new objects to the fitted ones, not data: ",
         "compute them as for the fit, e.g. for Euclidean distances between the rows of the ",
         "new data y and the fitted data x, as.matrix(dist(rbind(y, x)))[seq_len(nrow(y)), ",
         "-seq_len(nrow(y))]; ",
         if (isTRUE(model$data_dropped)) {
           "or refit the data with keep_data = TRUE, whose predict() takes new rows of data"
         } else {
           paste0("or fit the data themselves (mdscale(x, distance = \"euclidean\")), whose ",
                  "predict() takes new rows of data")
         })
}

# Entry k of the dissimilarities x of new objects (or of their weights,
# `what`) as the user knows it: "'newdata'[2, 5] (Athens to Rome)" for
# dissimilarities given (the columns `cols` of the fitted objects), "the
# dissimilarity of row 2 (a) of 'newdata' to fitted object 5 (Rome)" for rows
# of data (`rows`: their numbers in newdata).
pair_place <- function(k, x, cols, model, rows = NULL, what = "'newdata'") {
  r <- (k - 1L) %% nrow(x) + 1L
  c <- (k - 1L) %/% nrow(x) + 1L
  label <- rownames(x)[r]
  row <- if (is.null(rows)) r else rows[r]
  named <- function(k, label) {
    if (is.null(label) || is.na(label) || label == as.character(k)) as.character(k) else
      sprintf("%d (%s)", k, label)
  }
  if (!is.null(rows) && what == "'newdata'") {
    return(sprintf("the dissimilarity of row %s of 'newdata' to fitted object %s",
                   named(row, label), named(cols[c], model$labels[cols[c]])))
  }
  names <- c(label, model$labels[cols[c]])
  sprintf("%s[%d, %d]%s", what, row, c,
          if (length(names) == 2L && !anyNA(names)) sprintf(" (%s to %s)", names[1L], names[2L]) else "")
}

# The position of the fitted object of column c of the new objects'
# dissimilarities, as code that reads it.
fitted_position <- function(j, labels) {
  if (is.null(labels) || is.na(labels[j]) || !unique_labels(labels)) {
    sprintf("fit$conf[%d, ]", j)
  } else sprintf("fit$conf[\"%s\", ]", labels[j])
}

check_new_values <- function(x, w, model, cols, rows = NULL) {
  where <- function(k, what = "'newdata'") pair_place(k, x, cols, model, rows, what)
  first <- function(bad) which(bad)[1L]
  sammon_zero <- function(k) {
    j <- cols[(k - 1L) %/% nrow(x) + 1L]
    stop(sprintf(paste0("%s is 0, which Sammon's criterion cannot take (it divides by the ",
                        "dissimilarities): the new object is a copy of the fitted one and sits at ",
                        "its position, %s; leave it out of 'newdata', or place it with a fit of ",
                        "another criterion"), where(k), fitted_position(j, model$labels)),
         call. = FALSE)
  }
  has_na <- anyNA(x)
  if (has_na && any(is.nan(x))) {
    nan <- which(is.nan(x))
    warning(sprintf(paste0("%s is NaN%s, taken as a missing pair; NaN comes from 0/0: ",
                           "check how the dissimilarities were computed, or give NA for a ",
                           "missing one"), where(nan[1L]),
                    if (length(nan) > 1L) sprintf(" (and %d more)", length(nan) - 1L) else ""),
            call. = FALSE)
  }
  span <- suppressWarnings(c(min(x, na.rm = has_na), max(x, na.rm = has_na)))
  if (length(x) && is.finite(span[1L]) && (span[1L] < 0 || span[2L] == Inf)) {
    k <- first(!is.na(x) & (x < 0 | x == Inf))
    stop(sprintf("%s is %s: dissimilarities must be finite and non-negative",
                 where(k), format(x[k])), call. = FALSE)
  }
  if (!is.null(w)) {
    bad <- is.na(w) | !is.finite(w) | w < 0
    if (any(bad)) {
      k <- first(bad)
      stop(sprintf("%s is %s: weights must be finite and non-negative",
                   where(k, "'weights'"), format(w[k])), call. = FALSE)
    }
  }
  if (!has_na && is.null(w)) {
    if (model$criterion == "sammon" && span[1L] == 0) sammon_zero(first(x == 0))
    return(invisible())
  }
  present <- !is.na(x)
  if (!is.null(w)) present <- present & w > 0
  if (model$criterion == "strain" && !all(present)) {
    k <- first(!present)
    stop(sprintf(paste0("the strain criterion needs a dissimilarity with a positive weight ",
                        "from each new object to every fitted object; %s has none"),
                 where(k)), call. = FALSE)
  }
  empty <- which(rowSums(present) == 0)
  if (length(empty)) {
    r <- empty[1L]
    name <- if (is.null(rownames(x))) "" else sprintf(" (%s)", rownames(x)[r])
    stop(sprintf("row %d%s of 'newdata' has no dissimilarity to a fitted object%s", r, name,
                 if (is.null(w)) "" else " with a positive weight"), call. = FALSE)
  }
  if (model$criterion == "sammon") {
    zero <- present & x == 0
    if (any(zero)) sammon_zero(first(zero))
  }
}

# New objects with at most ndim pairs: other points at the same distances
# from their partners fit them as well (a mirror image, or a circle around a
# single partner).
few_pairs_warning <- function(new, ndim) {
  present <- !is.na(new$dissim)
  if (!is.null(new$weight)) present <- present & new$weight > 0
  few <- which(rowSums(present) <= ndim)
  if (!length(few)) return(invisible())
  shown <- utils::head(few, 5L)
  names <- if (is.null(new$labels)) {
    sprintf("in row%s %s of 'newdata'", if (length(few) > 1L) "s" else "", paste(shown, collapse = ", "))
  } else {
    paste(new$labels[shown], collapse = ", ")
  }
  more <- if (length(few) > 5L) sprintf(" and %d more", length(few) - 5L) else ""
  one <- length(few) == 1L
  warning(sprintf(paste0(
    "%s %s%s %s at most ndim = %d pairs, so %s not determined by %s pairs: other points at ",
    "the same distances from %s partners fit as well, and one of them is given; add pairs ",
    "or use fewer dimensions"),
    if (one) "new object" else "new objects", names, more, if (one) "has" else "have", ndim,
    if (one) "its position is" else "their positions are", if (one) "its" else "their",
    if (one) "its" else "their"), call. = FALSE)
}

# New objects that lie far outside the fitted configuration: farther than
# the fit's largest dissimilarity from at least half of the fitted objects
# (an object inside the configuration, or at its edge, is within that of
# most). When that holds for all or most new objects, the new data are as a
# rule not on the fit's scale. `data` is the record of a fit's data when
# newdata are rows of data.
outside_warning <- function(new, model, data = NULL) {
  x <- into_unit(new$dissim, model$unit)
  present <- !is.na(x)
  if (!is.null(new$weight)) present <- present & new$weight > 0
  beyond <- rowSums(present & x > model$largest) / rowSums(present)
  far <- sum(beyond >= 0.5, na.rm = TRUE)
  m <- sum(rowSums(present) > 0)
  if (!m || far <= m / 2) return(invisible())
  cause <- if (is.null(data)) {
    paste0("the dissimilarities are likely not on the fit's scale (another unit or distance), or ",
           "their columns not the fitted objects (unnamed columns are taken in the fit's order)")
  } else {
    tr <- data$transform
    paste0("the new rows are likely not on the scale of the fitted data. predict() applies only ",
           "the fit's own transform (", if (tr$kind == "function") tr$name else
             sprintf("\"%s\"", tr$kind), "); data scaled before the fit must be scaled alike",
           if (!is.null(attr(data$table, "scaled:center"))) {
             paste0(", here by scale(newdata, attr(fit$data$table, \"scaled:center\"), ",
                    "attr(fit$data$table, \"scaled:scale\"))")
           } else "")
  }
  warning(sprintf(paste0("%s new objects lie far outside the fitted configuration (farther than ",
                         "the fit's largest dissimilarity from half or more of the fitted objects; ",
                         "attr(, \"extrapolated\") flags them): %s"),
                  if (far == m) sprintf("all %d", m) else sprintf("%d of the %d", far, m), cause),
          call. = FALSE)
}
