#' Tavimor: fast multidimensional scaling
#'
#' Multidimensional scaling (MDS) places n objects as points in a few
#' dimensions so that the distances between the points follow the
#' dissimilarities of the objects: a map of cities from their road distances,
#' of sites from the Bray-Curtis dissimilarities of their species, of stimuli
#' from judged dissimilarities. Tavimor fits metric and nonmetric scaling
#' under eight criteria with a compiled core that minimises the criterion by a
#' limited-memory quasi-Newton method, which makes fits of thousands of
#' objects, and many starts of smaller ones, take seconds.
#'
#' @section Criteria:
#' [mdscale()] minimises one of (formulas in [mds_criterion()]):
#' * `"stress"`: Kruskal's stress (formula 1) against disparities fitted by
#'   monotone regression to the order of the dissimilarities, nonmetric MDS
#'   (Kruskal 1964a, b), as `MASS::isoMDS()` and `vegan::monoMDS()`;
#' * `"sstress"`: S-stress on squared distances and disparities (Takane,
#'   Young and de Leeuw 1977), nonmetric;
#' * `"metric_stress"`: stress against the dissimilarities themselves;
#' * `"metric_sstress"`: S-stress against the squared dissimilarities;
#' * `"sammon"`: Sammon's (1969) mapping error, which weighs small
#'   dissimilarities more;
#' * `"strain"`: the loss of classical scaling (Torgerson 1952, Gower 1966)
#'   with pair weights, whose unweighted minimum is the configuration of
#'   [stats::cmdscale()];
#' * `"interval"` and `"spline"`: Kruskal's stress against disparities that
#'   are a fitted line of the dissimilarities (of non-negative slope) or a
#'   fitted monotone spline of them (Ramsay 1988), as smacof's
#'   `type = "interval"` and `"mspline"`.
#'
#' Similarities are converted to dissimilarities by [mds_dissimilarity()]
#' (or `mdscale(similarity = )`).
#'
#' Every criterion takes pair weights and missing dissimilarities; the
#' nonmetric ones treat ties in the primary or the secondary way.
#'
#' @section A short workflow:
#' ```
#' d <- dist(scale(swiss))     # or vegan::vegdist(comm), or mds_pairs()
#' fit <- mdscale(d)           # nonmetric, 2 dimensions, classical start
#' fit                         # the value and how the fit ended
#' plot(fit)                   # the configuration
#' plot(fit, "shepard")        # distances against dissimilarities
#' summary(fit)                # the contribution of each object
#' set.seed(1)
#' mdscale(d, replicates = 10) # the best of several starts
#' glance(fit); tidy(fit)      # one row per fit, one per object
#' mds_permtest(fit)           # better than chance?
#' mds_dimensions(d)           # how many dimensions?
#' plot(mds_stability(fit))    # how stable is each position?
#' mds_plot3d(mdscale(d, ndim = 3))  # a 3-D view to turn (plotly)
#' ```
#' With ggplot2 installed, [autoplot.mdscale()] draws the same plots; with
#' vegan, a fit works with its `envfit()`, `ordisurf()`, `ordiplot()`,
#' `procrustes()` and `stressplot()` (see [mdscale-vegan]).
#'
#' @section Functions:
#' * [mdscale()]: fit a configuration, to dissimilarities or to a table of
#'   data with a named distance (`mdscale(comm, distance = "bray")`, with
#'   species scores and half-change axes); [mdscale_control()]: its settings.
#' * [mds_rotate()]: turn the axes to follow an environmental variable.
#' * [mds_criterion()]: evaluate a criterion, its gradient and disparities at
#'   a given configuration.
#' * [mds_pairs()]: dissimilarities given as a list of observed pairs.
#' * [predict.mdscale()]: place new objects in a fitted configuration.
#' * [mds_landmarks()]: scale a data set too large for a full dissimilarity
#'   matrix, by landmarks.
#' * [mds_procrustes()]: align one configuration with another.
#' * [plot.mdscale()], [summary.mdscale()], [tidy.mdscale()],
#'   [autoplot.mdscale()], [mdscale-vegan]: look at a fit; its fit indices
#'   are in [summary.mdscale()]. [mds_plot3d()]: a three-dimensional fit as a
#'   view to turn with the mouse.
#' * [mds_permtest()]: is the fit better than a fit of noise?
#'   [mds_dimensions()]: how many dimensions? [mds_stability()]: how sure is
#'   the position of each object?
#'
#' @references
#' Gower, J. C. (1966). Some distance properties of latent root and vector
#' methods used in multivariate analysis. *Biometrika*, 53, 325-338.
#'
#' Kruskal, J. B. (1964a). Multidimensional scaling by optimizing goodness of
#' fit to a nonmetric hypothesis. *Psychometrika*, 29, 1-27.
#'
#' Kruskal, J. B. (1964b). Nonmetric multidimensional scaling: a numerical
#' method. *Psychometrika*, 29, 115-129.
#'
#' Nocedal, J. and Wright, S. J. (2006). *Numerical Optimization*, 2nd ed.
#' Springer, New York. (L-BFGS and the strong Wolfe line search.)
#'
#' Ramsay, J. O. (1988). Monotone regression splines in action. *Statistical
#' Science*, 3, 425-441.
#'
#' Sammon, J. W. (1969). A nonlinear mapping for data structure analysis.
#' *IEEE Transactions on Computers*, C-18, 401-409.
#'
#' Takane, Y., Young, F. W. and de Leeuw, J. (1977). Nonmetric individual
#' differences multidimensional scaling: an alternating least squares method
#' with optimal scaling features. *Psychometrika*, 42, 7-67.
#'
#' Torgerson, W. S. (1952). Multidimensional scaling: I. Theory and method.
#' *Psychometrika*, 17, 401-419.
#'
#' @examples
#' fit <- mdscale(eurodist)   # the road distances of 21 European cities
#' fit
#' plot(fit)
#' head(summary(fit)$contributions)
#' @useDynLib Tavimor, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
