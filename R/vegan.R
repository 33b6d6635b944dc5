# Methods for vegan's generics, registered when vegan is loaded, so that a
# fit works where vegan expects an ordination.

#' Use a scaling fit with vegan
#'
#' Methods for the generics of the vegan package, so that a fit of
#' [mdscale()] works wherever vegan takes an ordination: `vegan::envfit()`,
#' `vegan::ordisurf()`, `vegan::ordihull()` and the other `ordi*()` functions,
#' `vegan::ordiplot()`, `vegan::procrustes()` and `vegan::protest()` find the
#' configuration through `scores()`. The methods are registered when vegan is
#' loaded; Tavimor does not need vegan otherwise.
#'
#' `scores()` follows vegan's conventions for ordinations: `display = "sites"`
#' gives the configuration, one row per object, with the columns `choices`,
#' named as vegan names the scores of its fits: `NMDS1`, `NMDS2`, ... for a
#' nonmetric fit (`criterion = "stress"` or `"sstress"`), as for `metaMDS()`
#' and `monoMDS()`, so that code written for those (`aes(NMDS1, NMDS2)`)
#' works; `D1`, `D2`, ... for the other criteria, as everywhere else
#' (`fit$conf`, `tidy()`, `augment()` keep these names for every fit);
#' `display = "species"` the species scores of a fit made from a community
#' table (see Species scores in [mdscale()]), or added to a fit of
#' dissimilarities by `vegan::sppscores(fit) <- comm` (see
#' [sppscores<-][sppscores-set-.mdscale]); `display = "both"` (or
#' `c("sites", "species")`) a list of the two, as vegan gives it. `shrink = TRUE` undoes the expansion
#' of the species scores (the weighted averages themselves, as
#' `metaMDS(expand = FALSE)` gives them). `vegan::ordiplot()` and
#' `vegan::ordipointlabel()` show the sites and the species of such a fit.
#'
#' `stressplot()` draws the Shepard diagram (distances against
#' dissimilarities) with what the distances are fitted to (the disparities as
#' a step line, or the line of equality for the metric criteria) and the two
#' fit indices of vegan's own stress plot: the nonmetric fit
#' \eqn{R^2 = 1 - S^2}{R^2 = 1 - S^2} (`r2_nonmetric` of [glance.mdscale()])
#' and, as vegan defines it, the linear fit \eqn{R^2}{R^2}: the squared
#' correlation of the distances and what they are fitted to, the disparities
#' under the nonmetric criteria (weighted by the pair weights). For the
#' metric criteria that is `r2_dissim` of [glance.mdscale()]; for the
#' nonmetric ones `r2_dissim` correlates the distances with the
#' dissimilarities instead, and is usually lower where the monotone regression
#' bends. The legend says which: "linear fit \eqn{R^2}{R^2} (distances and
#' disparities)" or "(distances and dissimilarities)".
#'
#' `goodness()` gives each object's part of the criterion value: for every
#' criterion but Sammon's, \eqn{g_i = v \sqrt{c_i / 100}}{g_i = v sqrt(c_i / 100)},
#' with \eqn{v} the value and \eqn{c_i} the object's contribution in percent
#' (see [summary.mdscale()]), so that the squares add up to the square of the
#' value; for `"stress"` this is the per-object stress of vegan's
#' `goodness()` for its nonmetric scaling (on the scale of a proportion). For
#' `"sammon"`, whose value is not a root, \eqn{g_i = v c_i / 100}{g_i = v c_i / 100}
#' adds up to the value. Large values mark the objects that fit worst.
#'
#' @param x,object A fit returned by [mdscale()].
#' @param display `"sites"` (the configuration), `"species"` or `"both"`.
#' @param choices The dimensions to return; those above the fit's dimension
#'   are dropped, as vegan does.
#' @param tidy `TRUE` for a data frame with the columns `score` (`"sites"`
#'   or `"species"`), `label` and the coordinates, as vegan's `tidy = TRUE`.
#' @param shrink `TRUE` for species scores without their expansion.
#' @param max_points,main As in [plot.mdscale()].
#' @param ... Graphical arguments for `stressplot()`: as vegan's,
#'   `p.col` the colour of the points, `l.col` and `lwd` the colour and the
#'   width of the line, and the others of [plot.mdscale()]; not used by the
#'   others.
#' @return `scores()`: a matrix with one row per object (named by the labels)
#'   or per species and one column per dimension, a list of both (`sites`,
#'   `species`), or a data frame with `tidy = TRUE`.
#'   `stressplot()`: invisibly, a list with the dissimilarities `x`, the
#'   distances `y` and what they are fitted to, `yf`, one of each per pair of
#'   the fit. `goodness()`: one number per object, named by the labels.
#' @seealso [autoplot.mdscale()] for ggplot2, [tidy.mdscale()]
#' @examples
#' \dontshow{if (!requireNamespace("vegan", quietly = TRUE))
#'   message("This example needs vegan, which is not installed: ",
#'           "install.packages(\"vegan\")")}
#' @examplesIf requireNamespace("vegan", quietly = TRUE)
#' library(vegan)
#' data(dune, dune.env)
#' fit <- mdscale(vegdist(dune))
#' head(scores(fit))
#' stressplot(fit, p.col = "blue", l.col = "red", lwd = 1)
#' head(sort(goodness(fit), decreasing = TRUE))
#' ef <- envfit(fit, dune.env, permutations = 199)
#' ef
#' ordiplot(fit, type = "text")
#' plot(ef)
#' ordihull(fit, dune.env$Management, label = TRUE)
#' # compare with vegan's own nonmetric scaling
#' protest(metaMDS(dune, trace = FALSE), fit)
#' @name mdscale-vegan
NULL

#' @rdname mdscale-vegan
#' @exportS3Method vegan::scores
scores.mdscale <- function(x, display = "sites", choices = seq_len(x$ndim), tidy = FALSE,
                           shrink = FALSE, ...) {
  display <- score_display(display, x)
  tidy <- flag(tidy, "tidy")
  shrink <- flag(shrink, "shrink")
  choices <- score_choices(choices, x$ndim)
  out <- list()
  if ("sites" %in% display) out$sites <- x$conf[, choices, drop = FALSE]
  if ("species" %in% display) out$species <- shown_species(x$species, choices, shrink)
  out <- lapply(out, function(m) `colnames<-`(m, score_names(x, choices)))
  if (tidy) {
    rows <- vapply(out, nrow, 0L)
    labels <- c(if (!is.null(out$sites)) point_labels(x), rownames(out$species))
    return(data.frame(score = factor(rep(names(out), rows), levels = names(out)),
                      label = labels, do.call(rbind, unname(out)), row.names = NULL,
                      stringsAsFactors = FALSE))
  }
  if (length(out) == 1L) out[[1L]] else out
}

# The column names of the scores of dimensions `choices`: vegan's NMDS1,
# NMDS2, ... for a nonmetric fit, as scores() of metaMDS() and monoMDS()
# fits name them (so that code written for those, aes(NMDS1, NMDS2), works),
# else the fit's own names of the dimensions.
score_names <- function(fit, choices) {
  if (is_nonmetric(fit$criterion)) paste0("NMDS", choices) else colnames(fit$conf)[choices]
}

# The scores asked for: "sites", "species" or both ("both", or the two
# names). Species scores are there for a fit from a community table, or
# after sppscores(fit) <- comm.
score_display <- function(display, fit) {
  known <- c("sites", "species", "both")
  k <- if (is.character(display) && length(display)) {
    vapply(display, match_choice, 0L, choices = known, USE.NAMES = FALSE)
  } else NA
  if (anyNA(k)) stop("'display' must be \"sites\", \"species\" or \"both\"", call. = FALSE)
  display <- unique(known[k])
  if ("both" %in% display) display <- c("sites", "species")
  if ("species" %in% display && is.null(fit$species)) stop(no_species_message(fit), call. = FALSE)
  intersect(c("sites", "species"), display)
}

# Why a fit has no species scores, and what to do.
no_species_message <- function(fit) {
  if (is.null(fit$data)) {
    return(paste0("the fit has no species scores: it was made from dissimilarities; give the ",
                  "community table (mdscale(comm, distance = \"bray\")), or add them with ",
                  "vegan::sppscores(fit) <- comm"))
  }
  why <- fit$data$no_species
  if (is.null(why)) why <- "its data give none"
  if (isFALSE(fit$data$community)) {
    return(sprintf(paste0("the fit has no species scores: %s; species scores are averages of ",
                          "the sites weighted by abundances, given for a community table (a ",
                          "distance of vegan::vegdist() such as \"bray\", or a transform); for ",
                          "the directions of the variables, see vegan::envfit(fit, data), or add ",
                          "the weighted averages with vegan::sppscores(fit) <- data"), why))
  }
  sprintf(paste0("the fit has no species scores: %s; species scores are averages of the ",
                 "sites weighted by abundances, which must be numbers >= 0; for environmental ",
                 "variables, see vegan::envfit(fit, env)"), why)
}

# Species scores in the dimensions `choices`; with `shrink`, the expansion
# undone (vegan's scores(shrink = TRUE)).
shown_species <- function(sp, choices, shrink) {
  out <- sp[, choices, drop = FALSE]
  if (shrink) {
    mul <- sqrt(attr(sp, "shrinkage")[choices])
    centre <- attr(sp, "centre")[choices]
    out <- (out - rep(centre, each = nrow(out))) * rep(mul, each = nrow(out)) +
      rep(centre, each = nrow(out))
  }
  out
}

# The dimensions asked for, without those above the fit's dimension (vegan's
# functions ask for dimensions 1 and 2 of every ordination).
score_choices <- function(choices, ndim) {
  if (!is.numeric(choices) || !length(choices) || anyNA(choices) ||
      any(choices != round(choices)) || any(choices < 1)) {
    stop("'choices' must be whole numbers >= 1, the dimensions to return", call. = FALSE)
  }
  choices <- choices[choices <= ndim]
  if (!length(choices)) {
    stop(sprintf("'choices' has no dimension of the fit, which has %d", ndim), call. = FALSE)
  }
  as.integer(choices)
}

#' @rdname mdscale-vegan
#' @exportS3Method vegan::stressplot
stressplot.mdscale <- function(object, max_points = 50000, main = NULL, ...) {
  max_points <- whole_number(max_points, "max_points", 2)
  shepard_plot(object, max_points, main, graphical_args(list(...), shepard_args))
}

#' @rdname mdscale-vegan
#' @exportS3Method vegan::goodness
goodness.mdscale <- function(object, ...) {
  share <- point_contributions(object) / 100
  g <- if (object$criterion == "sammon") object$value * share else object$value * sqrt(share)
  stats::setNames(g, rownames(object$conf))
}
