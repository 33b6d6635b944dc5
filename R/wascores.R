# Species scores: the weighted averages of the site scores, each species
# weighted by its abundances, expanded so that the species' weighted variance
# along each axis equals the sites'.

# Species scores of configuration `conf` (sites in rows) from the table w
# (sites x species, non-negative). A species absent from every site has no
# score (NA). With `expand`, the scores are stretched about their weighted
# centre by the root of the ratio of the sites' weighted variance (site
# weights: their totals) to the species' (species weights: their totals),
# axis by axis; the factors are kept as attributes "shrinkage" (one over
# their square) and "centre", as vegan::wascores() keeps them, so that
# scores(shrink = TRUE) can undo the expansion.
species_scores <- function(conf, w, expand = TRUE) {
  conf <- unname(conf)
  total <- colSums(w)
  wa <- crossprod(w, conf) / total
  wa[total == 0, ] <- NA
  dimnames(wa) <- list(colnames(w), paste0("D", seq_len(ncol(conf))))
  if (!expand) return(wa)
  present <- total > 0
  site_var <- weighted_variance(conf, rowSums(w))
  centre <- colSums(wa[present, , drop = FALSE] * total[present]) / sum(total[present])
  dev <- wa[present, , drop = FALSE] - rep(centre, each = sum(present))
  species_var <- colSums(dev * dev * total[present]) / sum(total[present])
  mul <- sqrt(site_var / species_var)
  wa[present, ] <- dev * rep(mul, each = sum(present)) + rep(centre, each = sum(present))
  structure(wa, shrinkage = stats::setNames(1 / mul^2, colnames(wa)),
            centre = stats::setNames(centre, colnames(wa)))
}

# The weighted variance of each column of x (weights w, divided by their sum).
weighted_variance <- function(x, w) {
  centre <- colSums(x * w) / sum(w)
  dev <- x - rep(centre, each = nrow(x))
  colSums(dev * dev * w) / sum(w)
}

# The species scores of a fit from data: from its transformed table when
# that is a table of numbers without negative values (weighted averages need
# weights >= 0), else NULL.
fit_species <- function(conf, x) {
  if (!is.null(species_absence(x))) return(NULL)
  species_scores(conf, x)
}

# Why table x gives no species scores, or NULL when it does.
species_absence <- function(x) {
  if (!numeric_table(x)) return("its data are not a table of finite numbers")
  if (any(x < 0)) {
    return(sprintf("its table has negative values (the smallest is %s)",
                   format(min(x), digits = 4)))
  }
  if (!any(x > 0)) return("its table holds only zeros")
  NULL
}

# A community table given for the species scores of `fit`: a numeric table
# without negative values, one row per object (matched by row names as
# augment() matches data).
species_table <- function(value, fit) {
  x <- data_table(value, "the community table",
                  need = "species scores are averages weighted by abundances", other = "")
  if (nrow(x) != fit$n) {
    stop(sprintf("the community table has %d rows but the fit has %d objects", nrow(x), fit$n),
         call. = FALSE)
  }
  if (any(x < 0)) {
    stop("the community table has negative values; species scores are weighted averages, ",
         "which need abundances >= 0", call. = FALSE)
  }
  if (!any(x > 0)) stop("the community table has no species present", call. = FALSE)
  frame <- as.data.frame(x)
  if (is.data.frame(value) && .row_names_info(value) < 0L) rownames(frame) <- NULL
  x[data_rows(frame, fit), , drop = FALSE]
}

#' Species scores of a fit from dissimilarities
#'
#' `vegan::sppscores(fit) <- comm` adds species scores to a fit of
#' [mdscale()] made from dissimilarities, from the community table they were
#' computed from, as it does for vegan's ordinations: the weighted averages
#' of the site scores, expanded as in [mdscale()] (see Species scores there).
#' A fit made from the table itself (`mdscale(comm, distance = ...)`) has
#' them already.
#'
#' `comm` is the community table: one row per object (matched to the fit's
#' objects by row names when both name them, otherwise in order) and one
#' column per species, with abundances >= 0, transformed as they were for
#' the dissimilarities (e.g. `sqrt(comm)`). The method is registered when
#' vegan is loaded.
#'
#' @usage NULL
#' @return The fit with `species`, one row per species.
#' @examples
#' \dontshow{if (!requireNamespace("vegan", quietly = TRUE))
#'   message("This example needs vegan, which is not installed: ",
#'           "install.packages(\"vegan\")")}
#' @examplesIf requireNamespace("vegan", quietly = TRUE)
#' library(vegan)
#' data(dune)
#' fit <- mdscale(vegdist(dune))
#' sppscores(fit) <- dune
#' head(scores(fit, "species"))
#' @name sppscores-set-.mdscale
#' @rawNamespace S3method(vegan::"sppscores<-", mdscale)
`sppscores<-.mdscale` <- function(object, value) {
  object$species <- species_scores(object$conf, species_table(value, object))
  object
}
