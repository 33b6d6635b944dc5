# Axes in half-change units: the configuration divided by the distance at
# which the dissimilarity predicted by a straight line through the short
# pairs reaches halfway from its intercept to the distance's largest value,
# so that one unit on the map means community similarity halved.

# Pairs below this share of the largest possible dissimilarity enter the
# line; at least this many of them are needed.
halfchange_threshold <- 0.8
halfchange_min_pairs <- 10L

scaling_names <- c("none", "halfchange")

# The scaling asked for, or chosen by default: half-change for a nonmetric
# fit of data whose distance has a known largest value, none otherwise. A
# metric fit keeps the scale of its dissimilarities, which its value is
# measured in.
scaling_choice <- function(scaling, criterion, input) {
  if (is.null(scaling)) {
    half <- !is.null(input$data) && is.finite(input$ceiling) && is_nonmetric(criterion)
    return(list(type = if (half) "halfchange" else "none", default = TRUE))
  }
  scaling <- choice(scaling, scaling_names, "scaling")
  if (scaling == "halfchange" && !has_disparities(criterion)) {
    stop(sprintf(paste0("scaling = \"halfchange\" rescales the configuration, which leaves the ",
                        "value of a criterion on disparities unchanged but not that of %s, whose ",
                        "distances are in the units of the dissimilarities; use a nonmetric, ",
                        "interval or spline criterion or scaling = \"none\""), criterion),
         call. = FALSE)
  }
  if (scaling == "halfchange" && !is.finite(input$ceiling)) {
    stop(paste0("scaling = \"halfchange\" needs the largest value the dissimilarities can take: ",
                "give a table of data with a bounded distance (e.g. distance = \"bray\"), or ",
                "a dist object that records it (attr(d, \"maxdist\"), as vegan::vegdist() ",
                "does)"), call. = FALSE)
  }
  list(type = scaling, default = FALSE)
}

# The half-change line of a fit: dissimilarities below the threshold
# regressed on their distances (weighted by the pair weights); the factor is
# the distance at which the line reaches (intercept + ceiling) / 2. NULL,
# with a warning, when too few pairs are short or the line does not rise.
halfchange_line <- function(fit, ceiling) {
  dissim <- fit_dissim(fit)
  w <- fit_weights(fit)
  short <- which(dissim < halfchange_threshold * ceiling)
  if (length(short) < halfchange_min_pairs) {
    warning(sprintf(paste0("no half-change scaling: %d pair%s below %g of the largest ",
                           "dissimilarity (%s), fewer than the %d the line needs; the axes keep ",
                           "the fitted scale"), length(short), if (length(short) == 1L) " is" else "s are",
                    halfchange_threshold, format(ceiling), halfchange_min_pairs), call. = FALSE)
    return(NULL)
  }
  x <- cbind(1, fit_distances(fit)[short])
  k <- stats::lm.wfit(x, dissim[short], if (is.null(w)) rep(1, length(short)) else w[short])$coefficients
  factor <- (ceiling - k[[1L]]) / 2 / k[[2L]]
  if (!is.finite(factor) || factor <= 0) {
    warning(paste0("no half-change scaling: the dissimilarities of the short pairs do not rise ",
                   "with their distances; the axes keep the fitted scale"), call. = FALSE)
    return(NULL)
  }
  list(type = "halfchange", factor = factor, intercept = k[[1L]], slope = k[[2L]],
       threshold = halfchange_threshold * ceiling, ceiling = ceiling)
}

# The fit with its configuration, distances, disparities and the other
# lengths divided by the half-change factor, and the scaling recorded. The
# value of a nonmetric criterion does not change with the scale.
halfchange_fit <- function(fit, ceiling, default) {
  s <- halfchange_line(fit, ceiling)
  if (is.null(s)) {
    fit$scaling <- list(type = "none", default = default, why = "failed")
    return(fit)
  }
  s$default <- default
  hc <- s$factor
  # the distances as they were, divided (not made again from the divided
  # configuration, whose roundings differ)
  fit["distances"] <- list(fit_distances(fit) / hc)
  fit$conf <- fit$conf / hc
  fit$points <- fit$conf
  if (!is.null(fit$disparities)) fit$disparities <- fit$disparities / hc
  fit$replicates$rmse <- fit$replicates$rmse / hc
  for (k in seq_along(fit$solutions)) fit$solutions[[k]]$conf <- fit$solutions[[k]]$conf / hc
  fit$scaling <- s
  fit
}

# What print() says of the scaling of a fit from data, or of a fit given
# half-change scaling.
scaling_line <- function(s) {
  if (is.null(s)) return(character(0))
  if (s$type == "halfchange") {
    return(sprintf(paste0("Half-change scaling%s: one unit of distance halves the community ",
                          "similarity (the fitted configuration divided by %s)"),
                   if (isTRUE(s$default)) " (the default for data with a bounded distance)" else "",
                   format(s$factor, digits = 5)))
  }
  paste("Axes in the fitted scale:", switch(s$why,
    failed = "half-change scaling failed (see the warning)",
    asked = "scaling = \"none\"",
    metric = "a metric criterion keeps the units of the dissimilarities",
    unbounded = "the distance has no known largest value for half-change scaling"))
}
