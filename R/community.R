# Data in: a table with one row per object (a community table of sites by
# species, or any table of variables), an optional transformation, and a
# named distance that makes the dissimilarities the fit is made of. The fit
# keeps what later verbs need (`fit$data`): the transformed table, how it was
# transformed and the distance, so that predict(), the bootstrap and the
# permutation test of the data recompute dissimilarities themselves.

#' @rdname mdscale
#' @section Data in:
#' `d` can be a table of data, a data frame or a numeric matrix with one row
#' per object (a community table: sites in rows, species in columns), given
#' with `distance`, which names how the dissimilarities of its rows are
#' computed:
#' * a method of `vegan::vegdist()` (vegan must be installed): `"bray"`
#'   (Bray-Curtis), `"jaccard"`, `"kulczynski"`, `"gower"`, `"altGower"`,
#'   `"canberra"`, `"clark"`, `"morisita"`, `"horn"`, `"mountford"`,
#'   `"raup"`, `"binomial"`, `"chao"`, `"cao"`, `"mahalanobis"`, `"chisq"`,
#'   `"chord"`, `"hellinger"`, `"aitchison"` or `"robust.aitchison"`;
#' * `"euclidean"`, `"manhattan"`, `"maximum"`, `"binary"` or `"minkowski"`,
#'   computed by [stats::dist()] (the first two are also vegdist's, with the
#'   same values, and need no vegan);
#' * a function of the (transformed) table that returns a `dist` object, such
#'   as `function(x) dist(scale(x))`. It gets the data as given: a table of
#'   numbers as a matrix (missing values included), any other data frame as
#'   it is, so that `function(x) cluster::daisy(x, "gower")` takes factors.
#'   The checks for numbers (numeric columns, finite values) apply to the
#'   named distances, `transform` and `noshare` only.
#'
#' The names match as every argument that takes one of a few words: a unique
#' abbreviation will do, in any case where that is unambiguous (`"Bray"`,
#' `"eucl"`), and a name that matches none is an error with a "did you mean".
#' Arguments of `vegdist()` or `dist()` such as `binary = TRUE` or `p = 3`
#' are not arguments of `mdscale()` (its further arguments are settings):
#' give the distance as a function, `distance = function(x)
#' vegan::vegdist(x, "jaccard", binary = TRUE)`, as the error for them
#' says. The fit is then the fit of
#' those dissimilarities given as a `dist` object, bit for bit:
#' `mdscale(dune, distance = "bray", scaling = "none")` is
#' `mdscale(vegan::vegdist(dune))` with the data kept.
#'
#' `transform` is applied to the table first: `"none"` (the default: nothing
#' is done behind your back), `"sqrt"`, `"wisconsin"` (Wisconsin double
#' standardisation: each column divided by its largest value, then each row
#' by its total; a column or row of zeros stays zero), `"sqrt_wisconsin"`
#' (the square root, then Wisconsin), `"auto"` (the rule of
#' `vegan::metaMDS()`: when the largest value is above 50, the square root
#' and then Wisconsin; when it is above 9, Wisconsin; otherwise nothing, and
#' nothing for a table with negative values), or a function of the table
#' that returns a table of the same shape. `print()` names the
#' transformation and the distance: "Data: Wisconsin double standardisation
#' of sqrt(varespec) (transform = "auto": the largest value is 84.3);
#' Bray-Curtis dissimilarities".
#'
#' *Objects that share nothing.* Two sites without a species in common have
#' the largest dissimilarity a distance such as Bray-Curtis can give (1),
#' however different their species are, so many such pairs tell the fit
#' only "far apart". `noshare = TRUE` replaces the dissimilarities of such
#' pairs (no column present, above zero, in both rows) by step-across
#' dissimilarities, the shortest paths through the objects that do share
#' something (`vegan::stepacross()`, so vegan must be installed); a number
#' from 0 to below 1 does so only when the share of such pairs is above it,
#' as `vegan::metaMDS(noshare =)` does. The paths run within each group of
#' objects that pairs sharing something connect (`stepacross()` on each
#' group alone: between groups there is no path, and on such data
#' `stepacross()` itself returns wrong values); the pairs between groups are
#' left out, and the fit warns that its groups are separate (see Degenerate
#' solutions). An object that shares nothing with any other is an error. When at
#' least a tenth of the dissimilarities sit at the distance's known largest
#' value and step-across dissimilarities were not used, the fit warns (a
#' warning of class `"mdscale_degenerate"`, see Degenerate solutions) and
#' names `noshare`.
#'
#' *What the fit keeps.* A fit from a table keeps, in `fit$data`, the
#' transformed table (`table`, a matrix), the transformation (`transform`),
#' the distance (`distance`), the step-across rule (`noshare`), the
#' number of pairs it replaced (`stepped`) and of those it left out between
#' separate groups (`separated`), so that
#' `predict(fit, newdata = rows)` (see [predict.mdscale()]),
#' `mds_stability(fit, "bootstrap")` and `mds_permtest(fit, data = TRUE)`
#' compute the dissimilarities they need themselves. The table costs 8 bytes
#' per value (20 sites by 30 species: 4.8 kB; 50 by 225: 90 kB), next to the
#' 8 to 16 bytes per pair that a fit of a full triangle keeps for its
#' dissimilarities and disparities.
#' `keep_data = FALSE` keeps no table (only its description, for `print()`,
#' and the species scores): those verbs then need the data again.
#'
#' @section Species scores:
#' A fit of a community table has species scores in `fit$species`, one row
#' per column of the table. A table is taken for a community table (sites by
#' species) when it has no negative values and is given with a distance made
#' for such tables (a method of `vegan::vegdist()` other than `"gower"` and
#' `"mahalanobis"`, or a distance function whose result records one as its
#' `method`) or with a `transform` (as `vegan::metaMDS()` does). Any other
#' table holds variables of the objects (`mtcars`, `iris[, 1:4]` under
#' Euclidean distances), whose weighted averages of the objects mean nothing
#' when the variables are in different units: its fit has no species scores,
#' and `print()`, the plots, `tidy()` and `scores()` show its objects only.
#' `vegan::envfit(fit, x)` draws the directions of such variables, and
#' `vegan::sppscores(fit) <- x` adds the weighted averages all the same.
#'
#' The species score of species k is the weighted average of
#' the site scores \eqn{y_i}{y_i} by the (transformed) abundances
#' \eqn{x_{ik}}{x_ik} of species k,
#' \eqn{u_k = \sum_i x_{ik} y_i / \sum_i x_{ik}}{u_k = sum_i x_ik y_i / sum_i x_ik},
#' expanded about their weighted centre so that along each axis the species'
#' variance (each weighted by its total) equals the sites' (each weighted by
#' its total): the scores of `vegan::wascores(fit$conf, x, expand = TRUE)`,
#' the default of `vegan::metaMDS()`. A species absent from every site has
#' none (`NA`). `scores(fit, "species")` returns them,
#' `scores(fit, "species", shrink = TRUE)` without the expansion; `plot()`,
#' `autoplot()`, `tidy()`, `vegan::ordiplot()` and `vegan::ordipointlabel()`
#' show them with the sites. A fit of dissimilarities gets them from the
#' community table with `vegan::sppscores(fit) <- comm`
#' ([sppscores<-][sppscores-set-.mdscale]).
#'
#' @section Axes in half-change units:
#' `scaling = "halfchange"` divides the configuration (centred, on its
#' principal axes) by the half-change distance h, so that one unit on the
#' axes means community similarity halved, as `vegan::postMDS()` scales the
#' axes of `vegan::metaMDS()`. The dissimilarities \eqn{\delta}{delta} of the
#' pairs below 0.8 of the largest possible dissimilarity
#' \eqn{\delta_{max}}{delta_max} are regressed on their distances d,
#' \eqn{\delta \approx a + b d}{delta ~ a + b d} (weighted by the pair
#' weights; at least 10 such pairs), and
#' \deqn{h = \frac{\delta_{max} - a}{2 b},}{h = (delta_max - a) / (2 b),}
#' the distance at which the line is halfway from \eqn{a}{a} (the
#' dissimilarity of replicate samples) to \eqn{\delta_{max}}{delta_max}
#' (nothing shared). The distances, disparities, the `rmse` of the
#' replicates and the configurations of the solutions are divided alike; the
#' value of a nonmetric criterion does not change with the scale, and a
#' metric criterion, whose value does, is an error with this scaling. It
#' needs \eqn{\delta_{max}}{delta_max}: the largest value of the distance of
#' a table (1 for `"bray"`, `"jaccard"`, `"kulczynski"`, `"horn"` and the
#' other bounded methods of vegdist, \eqn{\sqrt 2}{sqrt(2)} for `"chord"`
#' and `"hellinger"`, \eqn{\log 2}{log(2)} for `"mountford"`, 1 for
#' `"binary"`), or the `"maxdist"` attribute of a `dist` object, which
#' `vegan::vegdist()` records. `fit$scaling$factor` holds h, and `print()`
#' shows it.
#'
#' The default, `scaling = NULL`, is half-change scaling for a nonmetric fit
#' of a table whose distance has a known largest value, as metaMDS users
#' expect, and `"none"` (the fitted scale) otherwise, dissimilarities given
#' as such included. `print()` of a fit from a table says which, and why.
#' When too few pairs are short, or the line does not rise, the axes keep the
#' fitted scale, with a warning. [mds_rotate()] turns the axes to follow an
#' environmental variable.
#'
#' @param distance For a table of data `d`: a method name of
#'   `vegan::vegdist()` or [stats::dist()], or a function of the table
#'   returning a `dist` object; see Data in. `NULL` (the default) for
#'   dissimilarities.
#' @param transform The transformation of a table of data before its
#'   dissimilarities: `"none"`, `"auto"`, `"sqrt"`, `"wisconsin"`,
#'   `"sqrt_wisconsin"`, or a function; see Data in.
#' @param noshare Step-across dissimilarities for the pairs of a table that
#'   share nothing: `FALSE` (never), `TRUE` (whenever there are such pairs),
#'   or a share of the pairs from 0 to below 1 above which they are used.
#' @param scaling `"halfchange"`, `"none"`, or `NULL` for half-change
#'   scaling of a nonmetric fit of a table with a bounded distance and none
#'   otherwise; see Axes in half-change units.
#' @param keep_data `TRUE` to keep the transformed table in the fit, for the
#'   verbs that recompute dissimilarities; `FALSE` to keep none.
#' @name mdscale
NULL

# Methods computed by stats::dist(). "euclidean" and "manhattan" are also
# vegdist()'s, with the same values, and need no vegan here; vegdist()'s
# "canberra" (divided by the number of variables present) is the one an
# ecologist means, so it goes to vegan.
dist_methods <- c("euclidean", "manhattan", "maximum", "binary", "minkowski")
vegdist_methods <- c("bray", "jaccard", "kulczynski", "gower", "altGower", "canberra", "clark",
                     "morisita", "horn", "mountford", "raup", "binomial", "chao", "cao",
                     "mahalanobis", "chisq", "chord", "hellinger", "aitchison",
                     "robust.aitchison")

# How print() names the dissimilarities of each method.
distance_titles <- c(bray = "Bray-Curtis", jaccard = "Jaccard", kulczynski = "Kulczynski",
                     gower = "Gower", altGower = "altered Gower", canberra = "Canberra",
                     clark = "Clark", morisita = "Morisita", horn = "Horn-Morisita",
                     mountford = "Mountford", raup = "Raup-Crick", binomial = "binomial",
                     chao = "Chao", cao = "Cao", mahalanobis = "Mahalanobis",
                     chisq = "chi-square", chord = "chord", hellinger = "Hellinger",
                     aitchison = "Aitchison", robust.aitchison = "robust Aitchison",
                     euclidean = "Euclidean", manhattan = "Manhattan", maximum = "maximum",
                     binary = "binary", minkowski = "Minkowski")

transform_names <- c("none", "auto", "sqrt", "wisconsin", "sqrt_wisconsin")

# The thresholds of the "auto" rule (the largest value of the table): a
# square root above the first, then Wisconsin double standardisation above
# the second, as vegan's metaMDS() documents it.
auto_sqrt_above <- 50
auto_wisconsin_above <- 9

# Share of the pairs at the distance's largest value from which a fit warns
# that objects share nothing, and names step-across dissimilarities.
noshare_warning_share <- 0.1

# What mdscale() fits: for a table given with `distance`, its dissimilarities
# and the record of how they were made (`data`); otherwise d itself. `call`
# is mdscale()'s call, whose expressions name the table and the functions.
# `ceiling` is the largest value the dissimilarities can take (NA: unknown).
data_input <- function(d, distance, transform, noshare, keep_data, call) {
  keep_data <- flag(keep_data, "keep_data")
  if (is.null(distance)) {
    given <- list(transform = transform, noshare = noshare)
    for (a in names(given)) {
      if (!(identical(given[[a]], "none") || isFALSE(given[[a]]))) {
        stop(sprintf(paste0("'%s' applies to a table of data given with 'distance' (e.g. ",
                            "mdscale(comm, distance = \"bray\", %s = ...))"), a, a), call. = FALSE)
      }
    }
    d <- square_table(d)
    return(list(d = d, data = NULL, ceiling = dist_ceiling(d)))
  }
  if (inherits(d, c("dist", "mds_pairs")) || !(is.data.frame(d) || is.matrix(d))) {
    stop(not_a_table_message(d), call. = FALSE)
  }
  rule <- distance_rule(distance, "distance")
  name <- expression_name(call$d, "d")
  x <- table_for_distance(rule, d, "'d'", name = name)
  tr <- fit_transform(transform_rule(transform, x, "transform", name), x)
  x <- apply_transform(x, tr)
  dd <- table_dissimilarities(x, rule)
  noshare <- noshare_rule(noshare)
  steps <- list(stepped = 0, separated = 0)
  if (!isFALSE(noshare)) {
    x <- data_table(x, "'d'", need = "step-across (noshare) compares numbers", other = "", name = name)
  }
  if (noshare_applies(noshare, x)) {
    steps <- step_across(dd, x)
    dd <- steps$d
  }
  data <- list(table = x, keep = keep_data, columns = colnames(x), transform = tr, distance = rule,
               noshare = noshare, stepped = steps$stepped, separated = steps$separated,
               ceiling = distance_ceiling(rule, dd), community = community_table(rule, tr, dd))
  list(d = dd, data = named_data(data, call), ceiling = data$ceiling)
}

# The fit of a table as though made by `call` (a call of mdscale() with the
# user's expressions, for a fit made by another function): the call print()
# shows, and the names of the data, the distance and the transformation
# taken from it.
called_as <- function(fit, call) {
  fit$call <- call
  if (!is.null(fit$data)) fit$data <- named_data(fit$data, call)
  fit
}

# The record of a fit's data with the names print() gives the data, a
# distance function and a transformation function: their expressions in
# `call`, mdscale()'s call.
named_data <- function(data, call) {
  data$name <- expression_name(call$d, "the data")
  if (!is.null(data$distance$fun)) {
    data$distance <- distance_rule(data$distance$fun, expression_name(call$distance, "distance"))
  }
  if (identical(data$transform$kind, "function")) {
    data$transform$name <- expression_name(call$transform, "transform")
  }
  data
}

# Why `d`, given with `distance`, is not a table of data.
not_a_table_message <- function(d) {
  table <- "a table of data (a data frame or a matrix with one row per object)"
  if (inherits(d, c("dist", "mds_pairs"))) {
    return(sprintf(paste0("'distance' computes dissimilarities from %s; 'd' is already ",
                          "dissimilarities: leave 'distance' out"), table))
  }
  sprintf("'distance' computes dissimilarities from %s, but 'd' is %s%s", table,
          if (is.list(d)) "a list" else sprintf("a %s vector", class(d)[1L]),
          if (is.list(d)) "; as.data.frame(d) makes a table of a list of columns of one length" else
            "; as.matrix(d) makes a table of one variable")
}

# The expression of an argument as a name for print() (a symbol, a short
# call), or `default`.
expression_name <- function(e, default) {
  if (is.null(e)) return(default)
  s <- paste(deparse(e, width.cutoff = 60L), collapse = " ")
  if (nchar(s) > 40L) default else s
}

# The table as the distance `rule` takes it: for a method name, a numeric
# matrix checked by data_table(); for a function, the data as given, a
# numeric table made a matrix of doubles but not checked (the function may
# take missing values, or factors, as cluster::daisy() does).
table_for_distance <- function(rule, x, what, objects = TRUE, name = NULL) {
  if (is.null(rule$fun)) return(data_table(x, what, objects, name = name))
  x <- plain_numbers(x)
  if (is.null(dim(x)) || length(dim(x)) != 2L) table_shape_error(what)
  if (is.data.frame(x) && all(vapply(x, function(v) is.numeric(v) || is.logical(v), NA))) {
    x <- as.matrix(x)
  }
  if (is.matrix(x) && (is.numeric(x) || is.logical(x))) storage.mode(x) <- "double"
  if (objects) check_size(nrow(x), sprintf("the number of rows of %s", what))
  if (!nrow(x)) stop(sprintf("%s has no rows", what), call. = FALSE)
  x
}

table_shape_error <- function(what) {
  stop(sprintf("%s must be a data frame or a matrix with one row per object", what), call. = FALSE)
}

# Whether x is a table of finite numbers (a matrix of doubles).
numeric_table <- function(x) is.matrix(x) && is.double(x) && all(is.finite(x))

# A table of data as a numeric matrix with one row per object: numeric (or
# logical) columns, every value finite. `what` names the table in messages
# ("'d'", "the community table"), `need` says why it must be numeric and
# `other` what else takes such columns; `name`, the table as the user wrote
# it, shows how to leave out the columns that are not numeric.
data_table <- function(x, what, objects = TRUE,
                       need = "the distances named in 'distance' take numeric columns only",
                       other = paste0("for mixed columns give a function, such as distance = ",
                                      "function(x) cluster::daisy(x, \"gower\")"),
                       name = NULL) {
  x <- plain_numbers(x)
  if (is.null(dim(x)) || length(dim(x)) != 2L) table_shape_error(what)
  if (is.data.frame(x)) {
    bad <- which(!vapply(x, function(v) is.numeric(v) || is.logical(v), NA))
    if (length(bad)) {
      one <- length(bad) == 1L
      keep <- setdiff(seq_along(x), bad)
      stop(sprintf("%s has %s not numeric (%s); %s: leave %s out%s%s", what,
                   if (one) "a column that is" else sprintf("%d columns that are", length(bad)),
                   paste(sprintf("\"%s\"", utils::head(names(x)[bad], 5L)), collapse = ", "),
                   need, if (one) "it" else "them",
                   if (!is.null(name) && length(keep)) {
                     sprintf(" (%s[, %s])", name, column_subset(keep, bad))
                   } else "", if (nzchar(other)) paste0(", or ", other) else ""), call. = FALSE)
    }
    x <- as.matrix(x)
  }
  if (!is.numeric(x) && !is.logical(x)) {
    stop(sprintf("%s must be numeric; %s", what, need), call. = FALSE)
  }
  storage.mode(x) <- "double"
  if (objects) check_size(nrow(x), sprintf("the number of rows of %s", what))
  if (!nrow(x)) stop(sprintf("%s has no rows", what), call. = FALSE)
  if (ncol(x) < 1L) stop(sprintf("%s has no columns", what), call. = FALSE)
  if (!all(is.finite(x))) {
    k <- which(!is.finite(x))[1L]
    r <- (k - 1L) %% nrow(x) + 1L
    col <- (k - 1L) %/% nrow(x) + 1L
    stop(sprintf(paste0("%s has a value that is not finite (%s) in row %d, column %s; ",
                        "remove or fill it"), what, format(x[k]), r,
                 if (is.null(colnames(x))) col else sprintf("\"%s\"", colnames(x)[col])),
         call. = FALSE)
  }
  x
}

# The columns `keep` of a table as R code, the shortest of 1:4, -5 and
# c(1, 3), that leaves out the columns `drop`.
column_subset <- function(keep, drop) {
  run <- length(keep) > 1L && all(diff(keep) == 1L)
  if (run && length(keep) > 2L) return(sprintf("%d:%d", keep[1L], keep[length(keep)]))
  vec <- function(v, sign = "") {
    if (length(v) == 1L) paste0(sign, v) else sprintf("%sc(%s)", sign, paste(v, collapse = ", "))
  }
  if (length(drop) < length(keep)) vec(drop, "-") else vec(keep)
}

# ---------------------------------------------------------------------------
# The distance: a method name of vegan::vegdist() or stats::dist(), or a
# function of the table returning a dist object; a list with `method` (the
# name, or NULL), `fun` (the function, or NULL), `name` and `title` (for
# print()). Plain values, so that two fits of the same data are identical().

distance_rule <- function(distance, name) {
  if (is.function(distance)) {
    # a function's name as a call of it, an expression (function(x) ...) as written
    called <- grepl("^[[:alnum:]._:]+$", name)
    return(list(method = NULL, fun = distance, name = name,
                title = sprintf(if (called) "dissimilarities by %s()" else "dissimilarities by %s",
                                name)))
  }
  known <- c(vegdist_methods, dist_methods)
  k <- match_choice(distance, known)
  if (is.na(k)) {
    hint <- did_you_mean(distance, known, distance_aliases)
    stop(sprintf(paste0("distance = %s is not a method of vegan::vegdist() (%s) nor of ",
                        "stats::dist() (%s); give one of them, or a function of the data ",
                        "that returns a dist object%s"),
                 shown_value(distance),
                 paste0("\"", vegdist_methods, "\"", collapse = ", "),
                 paste0("\"", dist_methods, "\"", collapse = ", "),
                 if (nzchar(hint)) paste0("; ", hint) else ""), call. = FALSE)
  }
  method <- known[k]
  if (method %in% vegdist_methods) need_vegan(sprintf("distance = \"%s\"", method))
  list(method = method, fun = NULL, name = method,
       title = paste(distance_titles[[method]], "dissimilarities"))
}

# Other names of the distances (lower case), for "did you mean".
distance_aliases <- c("bray-curtis" = "bray", braycurtis = "bray", bray_curtis = "bray",
                      "chi-square" = "chisq", chisquare = "chisq")

# The dist object of table x under the distance `rule`.
dist_of_table <- function(rule, x) {
  if (!is.null(rule$fun)) return(user_dist(rule$fun(x), x))
  if (rule$method %in% dist_methods) {
    stats::dist(x, rule$method)
  } else {
    on_one_line(vegan::vegdist(x, rule$method))
  }
}

# Evaluates expr with the warnings of vegan, whose messages carry the
# indentation of its source after a line break, on one line.
on_one_line <- function(expr) {
  withCallingHandlers(expr, warning = function(w) {
    warning(gsub("\\s*\n\\s*", " ", conditionMessage(w)), call. = FALSE)
    invokeRestart("muffleWarning")
  })
}

# The largest value the dissimilarities d of `rule` can take, or NA: what
# vegan records ("maxdist"), 1 for stats::dist()'s "binary".
distance_ceiling <- function(rule, d) {
  if (identical(rule$method, "binary")) 1 else attr_ceiling(d)
}

need_vegan <- function(what) {
  if (!has_vegan()) {
    stop(sprintf("%s needs the vegan package, which is not installed: install.packages(\"vegan\")",
                 what), call. = FALSE)
  }
}

has_vegan <- function() requireNamespace("vegan", quietly = TRUE)

# The largest value a dist can take, as vegan records it ("maxdist"), or NA.
attr_ceiling <- function(d) {
  top <- attr(d, "maxdist")
  if (is.numeric(top) && length(top) == 1L && is.finite(top) && top > 0) top else NA_real_
}

# The ceiling of dissimilarities given as d: a dist that records one.
dist_ceiling <- function(d) if (inherits(d, "dist")) attr_ceiling(d) else NA_real_

# The result of a user's distance function on x: a dist object of nrow(x)
# objects (or a square matrix, made one), labelled by the rows of x when it
# has no labels.
user_dist <- function(d, x) {
  if (is.matrix(d) && nrow(d) == ncol(d) && nrow(d) == nrow(x)) {
    d <- stats::as.dist(d)
  }
  if (!inherits(d, "dist") || !identical(as.numeric(attr(d, "Size")), as.numeric(nrow(x)))) {
    stop(sprintf("'distance' must return a dist object of %d objects (one per row of the data)",
                 nrow(x)), call. = FALSE)
  }
  if (is.null(attr(d, "Labels")) && !is.null(rownames(x))) attr(d, "Labels") <- rownames(x)
  d
}

# The dissimilarities of table x, with the checks that name the distance.
table_dissimilarities <- function(x, rule) {
  d <- dist_of_table(rule, x)
  if (any(d < 0, na.rm = TRUE)) {
    stop(sprintf(paste0("the %s of the data include negative values, which are not ",
                        "dissimilarities; choose another distance"), rule$title), call. = FALSE)
  }
  d
}

# ---------------------------------------------------------------------------
# Transformations. A transformation is a list with `kind` (one of
# transform_names less "auto", or "function"), for a function `fun` and its
# `name`, for Wisconsin `colmax` (the column maxima of the fit's table, so
# that new rows are standardised alike), and `auto` (the largest value the
# "auto" rule chose from, or NULL) and `negative` (whether the table has
# negative values) for print().

transform_rule <- function(transform, x, name, data_name = NULL) {
  if (is.function(transform)) {
    return(list(kind = "function", fun = transform, name = name))
  }
  kind <- choice(transform, transform_names, "transform", or = " or a function of the data")
  if (kind != "none") {
    x <- data_table(x, "'d'", need = sprintf("transform = \"%s\" takes numeric columns only", kind),
                    other = "", name = data_name)
  }
  negative <- is.numeric(x) && any(x < 0, na.rm = TRUE)
  auto <- NULL
  if (kind == "auto") {
    auto <- max(x)
    kind <- if (negative) "none" else if (auto > auto_sqrt_above) {
      "sqrt_wisconsin"
    } else if (auto > auto_wisconsin_above) "wisconsin" else "none"
  }
  if (kind != "none" && negative) {
    stop(sprintf(paste0("transform = \"%s\" needs data without negative values, but the ",
                        "smallest is %s"), kind, format(min(x))), call. = FALSE)
  }
  list(kind = kind, auto = auto, negative = negative)
}

# Applies transformation tr to table x; a Wisconsin standardisation divides
# by the column maxima of the fit's data (tr$colmax, see fit_transform()).
apply_transform <- function(x, tr) {
  if (tr$kind == "function") {
    y <- tr$fun(x)
    if (is.data.frame(y)) y <- as.matrix(y)
    if (!is.numeric(y) || !identical(dim(y), dim(x)) || !all(is.finite(y))) {
      stop(sprintf(paste0("'transform' must return a numeric table of finite values with the ",
                          "shape of the data (%d x %d)"), nrow(x), ncol(x)), call. = FALSE)
    }
    storage.mode(y) <- "double"
    dimnames(y) <- dimnames(x)
    return(y)
  }
  if (tr$kind %in% c("sqrt", "sqrt_wisconsin")) x <- sqrt(x)
  if (tr$kind %in% c("wisconsin", "sqrt_wisconsin")) x <- wisconsin_rows(x, tr$colmax)
  x
}

# Wisconsin double standardisation: each column divided by its largest value
# (`colmax`), then each row by its total. A column or a row of zeros stays
# zero.
wisconsin_rows <- function(x, colmax) {
  colmax[colmax == 0] <- 1
  x <- x / rep(colmax, each = nrow(x))
  total <- rowSums(x)
  total[total == 0] <- 1
  x / total
}

# The transformation as applied to the fit's data, with the column maxima a
# Wisconsin standardisation took from it (for new rows).
fit_transform <- function(tr, x) {
  if (tr$kind %in% c("wisconsin", "sqrt_wisconsin")) {
    y <- if (tr$kind == "sqrt_wisconsin") sqrt(x) else x
    tr$colmax <- apply(y, 2L, max)
  }
  tr
}

# What print() says of the data: "Wisconsin double standardisation of
# sqrt(dune); Bray-Curtis dissimilarities".
data_description <- function(data) {
  tr <- data$transform
  name <- data$name
  table <- switch(tr$kind,
                  none = name,
                  sqrt = sprintf("sqrt(%s)", name),
                  wisconsin = sprintf("Wisconsin double standardisation of %s", name),
                  sqrt_wisconsin = sprintf("Wisconsin double standardisation of sqrt(%s)", name),
                  "function" = sprintf("%s(%s)", tr$name, name))
  auto <- if (!is.null(tr$auto)) {
    sprintf(" (transform = \"auto\": %s)",
            if (tr$negative) "negative values, not transformed" else
              sprintf("%sthe largest value is %s", if (tr$kind == "none") "not transformed, " else "",
                      format(tr$auto, digits = 4)))
  } else ""
  stepped <- if (data$stepped > 0) {
    sprintf(", step-across for the %s that %s nothing", pair_count(data$stepped),
            if (data$stepped == 1) "shares" else "share")
  } else ""
  separated <- if (isTRUE(data$separated > 0)) {
    sprintf(", the %s between separate groups left out", pair_count(data$separated))
  } else ""
  sprintf("Data: %s%s; %s%s%s", table, auto, data$distance$title, stepped, separated)
}

# "1 pair", "12 pairs".
pair_count <- function(k) sprintf("%.0f pair%s", k, if (k == 1) "" else "s")

# ---------------------------------------------------------------------------
# Objects that share nothing: step-across dissimilarities (vegan::stepacross(),
# shortest paths through the objects that do share) replace the dissimilarities
# of such pairs, always (TRUE), never (FALSE), or when their share of the
# pairs exceeds a number in [0, 1), as vegan::metaMDS(noshare =) has it.

noshare_rule <- function(noshare) {
  ok <- (is.logical(noshare) && length(noshare) == 1L && !is.na(noshare)) ||
    (is.numeric(noshare) && length(noshare) == 1L && !is.na(noshare) && noshare >= 0 &&
       noshare < 1)
  if (!ok) {
    stop("'noshare' must be TRUE, FALSE or a share of the pairs from 0 to below 1", call. = FALSE)
  }
  noshare
}

# Pairs (dist order) of rows of x that have no variable present (> 0) in both.
no_shared <- function(x) {
  present <- x > 0
  storage.mode(present) <- "double"
  s <- tcrossprod(present)
  s[lower.tri(s)] == 0
}

noshare_applies <- function(noshare, x) {
  if (isFALSE(noshare)) return(FALSE)
  share <- mean(no_shared(x))
  if (isTRUE(noshare)) share > 0 else share > noshare
}

# Step-across dissimilarities for the pairs of x that share nothing, found
# by vegan::stepacross() within each group of objects that pairs sharing
# something connect (its shortest paths across groups are not defined, and
# it returns wrong values for them); the pairs between groups are left out
# (NA). `stepped` counts the pairs replaced, `separated` those left out.
step_across <- function(d, x) {
  need_vegan("noshare")
  none <- no_shared(x)
  at <- as.double(d)[none]
  if (length(at) && max(at) > 1.01 * min(at)) {
    warning(sprintf(paste0("the pairs that share nothing do not have one dissimilarity (they ",
                           "range from %s to %s): step-across dissimilarities assume that ",
                           "they sit at the distance's largest value"),
                    format(min(at), digits = 3), format(max(at), digits = 3)), call. = FALSE)
  }
  n <- nrow(x)
  tri <- triangle_pairs(n)
  group <- pair_groups(tri$i[!none], tri$j[!none], n)
  alone <- which(tabulate(group, n)[group] == 1L)
  if (length(alone)) {
    stop(sprintf(paste0("object %s shares nothing with any other object, so step-across ",
                        "dissimilarities have no path to it and the fit cannot place it; ",
                        "leave it out, or fit without noshare"),
                 object_name(alone[1L], rownames(x))), call. = FALSE)
  }
  m <- matrix(0, n, n)
  m[lower.tri(m)] <- ifelse(none, NA, as.double(d))
  m[upper.tri(m)] <- t(m)[upper.tri(m)]
  for (g in split(seq_len(n), group)) {
    if (length(g) < 3L) next
    s <- on_one_line(vegan::stepacross(stats::as.dist(m[g, g]), path = "shortest",
                                       toolong = 0, trace = FALSE))
    m[g, g] <- as.matrix(s)
  }
  # the pairs between groups share nothing, and are still NA
  between <- group[tri$i] != group[tri$j]
  out <- m[lower.tri(m)]
  attributes(out) <- attributes(d)
  list(d = out, stepped = sum(none & !between), separated = sum(between))
}

# Whether the fit's data were stepped across (fits made before `separated`
# was kept lack it).
stepped_across <- function(data) isTRUE(data$stepped > 0) || isTRUE(data$separated > 0)

# The degenerate finding of a fit from data: many pairs at the distance's
# largest value, which the fit can only place "far apart".
noshare_sentences <- function(data, dissim) {
  top <- data$ceiling
  if (is.null(data) || stepped_across(data) || !is.finite(top)) return(character(0))
  at <- sum(dissim >= top * (1 - 1e-12))
  share <- at / length(dissim)
  if (share < noshare_warning_share) return(character(0))
  sprintf(paste0("%.0f of the %.0f dissimilarities (%.0f%%) are at their largest value, %s: ",
                 "those objects share nothing, and the fit can only place them far apart; ",
                 "use step-across dissimilarities (noshare = TRUE)"),
          as.numeric(at), as.numeric(length(dissim)), 100 * share, format(top))
}

# Distances of vegan::vegdist() made for community tables (Gower's and
# Mahalanobis's are for variables of any kind).
community_distances <- setdiff(vegdist_methods, c("gower", "mahalanobis"))

# Whether a table given with the distance `rule` and the transformation tr,
# whose dissimilarities are d, is a community table (sites by species), whose
# columns get species scores: a distance made for such tables (named, or the
# method that a distance function's result records), or a transformation
# (metaMDS's habit, "auto" included); any other table holds variables.
community_table <- function(rule, tr, d) {
  method <- if (is.null(rule$fun)) rule$method else attr(d, "method")
  isTRUE(method %in% community_distances) || tr$kind != "none" || !is.null(tr$auto)
}

# The fit of mdscale() finished for its input: half-change scaling when
# asked or chosen, and for a fit from data the species scores, the finding
# about objects that share nothing and the record of the data (without its
# table under keep_data = FALSE).
data_fit <- function(fit, input, scaling) {
  if (scaling$type == "halfchange") fit <- halfchange_fit(fit, input$ceiling, scaling$default)
  data <- input$data
  if (is.null(data)) return(fit)
  if (scaling$type == "none") {
    why <- if (!scaling$default) "asked" else if (!is_nonmetric(fit$criterion)) "metric" else
      "unbounded"
    fit$scaling <- list(type = "none", default = scaling$default, why = why)
  }
  fit$degenerate <- c(fit$degenerate, noshare_sentences(data, fit_dissim(fit)))
  if (isTRUE(data$community)) fit$species <- fit_species(fit$conf, data$table)
  if (is.null(fit$species)) {
    data$no_species <- if (isTRUE(data$community)) species_absence(data$table) else {
      sprintf("its table is of variables, not species (%s, no transformation)", data$distance$title)
    }
  }
  if (!data$keep) data["table"] <- list(NULL)
  data$keep <- NULL
  fit$data <- data
  fit
}

# The lines print() adds for the scaling, the species scores and a rotation.
axes_lines <- function(fit) {
  c(scaling_line(fit$scaling),
    if (!is.null(fit$species)) {
      sprintf("Species scores of %d species: weighted averages of the sites, expanded",
              nrow(fit$species))
    },
    if (!is.null(fit$rotation)) {
      sprintf("Rotated: axis %s follow%s %s", paste(seq_along(fit$rotation$variables), collapse = ", "),
              if (length(fit$rotation$variables) == 1L) "s" else "",
              paste(fit$rotation$variables, collapse = ", "))
    })
}

# ---------------------------------------------------------------------------
# Later verbs: what the fit remembers.

# The data and distance the fit was made from, for refits that recompute
# dissimilarities (the bootstrap and the permutation test of the data), or
# an error naming what to do when the fit keeps none.
remembered_data <- function(fit) {
  data <- fit$data
  if (is.null(data$table)) {
    stop(sprintf(paste0("data = TRUE takes the data the fit was made from, but the fit %s; ",
                        "give 'data' and 'distance'"),
                 if (is.null(data)) "was made from dissimilarities" else
                   "keeps no data (keep_data = FALSE)"), call. = FALSE)
  }
  list(data = data$table, distance = function(x) data_dissimilarities(x, data))
}

# The dissimilarities of table x (already transformed) as the fit made
# them, step-across included by the fit's rule.
data_dissimilarities <- function(x, data) {
  d <- table_dissimilarities(x, data$distance)
  if (noshare_applies(data$noshare, x)) d <- step_across(d, x)$d
  d
}

# The dissimilarities of new rows of data to the fitted objects, as an
# m x n matrix: the rows transformed as the fit's data were, and their
# pairs computed with the fitted rows. Under step-across dissimilarities a
# new row's dissimilarity to fitted object j is its shortest path through
# the fitted objects: the least, over the fitted objects k it shares
# something with, of its own dissimilarity to k plus the fit's stepped
# dissimilarity from k to j (k = j included, so a pair that shares keeps its
# own value unless a path is shorter, as the fitted pairs do). Rows whose
# dissimilarities are not defined (no species present; under step-across,
# sharing nothing with any fitted object) are NA, with a warning.
new_row_dissimilarities <- function(fit, newdata) {
  data <- fit$data
  rule <- data$distance
  if (is.null(dim(newdata)) && is.atomic(newdata)) newdata <- t(newdata)
  x <- match_columns(newdata, data$columns, ncol(data$table))
  x <- table_for_distance(rule, x, "'newdata'", objects = FALSE)
  x <- apply_transform(x, data$transform)
  n <- nrow(data$table)
  d <- matrix(NA_real_, nrow(x), n, dimnames = list(rownames(x), rownames(fit$conf)))
  empty <- empty_rows(x, rule)
  rows <- which(!empty)
  if (length(rows)) {
    both <- as.matrix(table_dissimilarities(rbind(data$table, x[rows, , drop = FALSE]), rule))
    own <- as.matrix(pair_dist(fit))
    check_rows_apart(both[seq_len(n), seq_len(n)], if (stepped_across(data)) {
      as.matrix(table_dissimilarities(data$table, rule))
    } else own, rule)
    d[rows, ] <- both[n + seq_along(rows), seq_len(n)]
    if (stepped_across(data)) {
      d[rows, ] <- stepped_rows(d[rows, , drop = FALSE], x[rows, , drop = FALSE], data$table, own)
    }
  }
  undefined_rows_warning(x, empty, rowSums(!is.na(d)) == 0 & !empty, rule, stepped_across(data))
  d
}

# The distances for which a row without species (every value 0) has no
# defined dissimilarity: those vegan::vegdist() warns of for empty rows.
empty_rows_undefined <- setdiff(vegdist_methods, c("gower", "mahalanobis", "chisq"))

# Rows of x without species (every value 0) under such a distance.
empty_rows <- function(x, rule) {
  if (!isTRUE(rule$method %in% empty_rows_undefined)) return(logical(nrow(x)))
  rowSums(x != 0) == 0
}

# The distance of a pair must not depend on the other rows: the fitted
# rows' dissimilarities computed with the new rows (`with_new`) must be
# those computed alone (`alone`).
check_rows_apart <- function(with_new, alone, rule) {
  if (any(abs(with_new - alone) > 1e-8 * max(alone, na.rm = TRUE), na.rm = TRUE)) {
    stop(sprintf(paste0("the %s of a pair depend on the other rows of the data, so new rows ",
                        "cannot be compared with the fitted ones; give their dissimilarities ",
                        "to the fitted objects as a pair list (mds_pairs())"),
                 rule$title), call. = FALSE)
  }
}

# The shortest paths of new rows x (their dissimilarities d to the fitted
# rows of `table`) through the fitted objects, whose stepped
# dissimilarities are `own` (NA between separate groups).
stepped_rows <- function(d, x, table, own) {
  own[is.na(own)] <- Inf
  shares <- tcrossprod(x > 0, table > 0) > 0
  for (r in seq_len(nrow(d))) {
    first <- ifelse(shares[r, ], d[r, ], Inf)
    # own + first adds first[k] to row k: the paths through k
    path <- apply(own + first, 2L, min)
    d[r, ] <- ifelse(is.finite(path), path, NA)
  }
  d
}

# The warning for new rows whose position is not defined: rows without
# species (`empty`), and rows left without any dissimilarity (`none`).
undefined_rows_warning <- function(x, empty, none, rule, stepped) {
  say <- function(k, what) {
    shown <- utils::head(k, 5L)
    labels <- as.character(shown)
    if (!is.null(rownames(x))) {
      own <- rownames(x)[shown]
      labels <- ifelse(own != labels, sprintf("%s (%s)", labels, own), labels)
    }
    one <- length(k) == 1L
    warning(sprintf("%s %s%s of 'newdata' %s, so %s position%s NA",
                    ngettext(length(k), "row", "rows"), paste(labels, collapse = ", "),
                    if (length(k) > 5L) sprintf(" and %d more", length(k) - 5L) else "",
                    what(one), if (one) "its" else "their", if (one) " is" else "s are"),
            call. = FALSE)
  }
  if (any(empty)) {
    say(which(empty), function(one) {
      sprintf("%s no species (every value is 0): %s %s are not defined",
              if (one) "has" else "have", if (one) "its" else "their", rule$title)
    })
  }
  if (any(none)) {
    say(which(none), function(one) {
      if (stepped) {
        sprintf(paste0("%s nothing with any fitted object: step-across dissimilarities find no ",
                       "path to %s"), if (one) "shares" else "share", if (one) "it" else "them")
      } else {
        sprintf("%s no dissimilarity to a fitted object (the distance gave none)",
                if (one) "has" else "have")
      }
    })
  }
}

# The fit's dissimilarities as a dist object (NA for the pairs it lacks).
pair_dist <- function(fit) {
  d <- matrix(NA_real_, fit$n, fit$n)
  i <- as.integer(fit$pairs$i)
  j <- as.integer(fit$pairs$j)
  d[cbind(i, j)] <- fit$pairs$dissim
  d[cbind(j, i)] <- fit$pairs$dissim
  diag(d) <- 0
  stats::as.dist(d)
}

# The columns of new rows x in the order of the fit's variables: by name
# when the fit's data name them (other columns of x are left out, as
# predict() of a model leaves out variables it does not use), otherwise by
# position.
match_columns <- function(x, columns, k) {
  if (length(dim(x)) != 2L) table_shape_error("'newdata'")
  if (!is.null(columns)) {
    shown <- function(v) {
      paste0(paste(sprintf("\"%s\"", utils::head(v, 5L)), collapse = ", "),
             if (length(v) > 5L) sprintf(" and %d more", length(v) - 5L) else "")
    }
    if (is.null(colnames(x))) {
      stop(sprintf(paste0("'newdata' has no column names, but the fit's data name their variables ",
                          "(%s): name its columns as those of the fitted data; if they are in ",
                          "that order, colnames(newdata) <- fit$data$columns"), shown(columns)),
           call. = FALSE)
    }
    absent <- setdiff(columns, colnames(x))
    if (length(absent)) {
      stop(sprintf(paste0("'newdata' lacks %s of the fit's data: %s (its columns are taken by ",
                          "name)"), if (length(absent) == 1L) "a variable" else
                            sprintf("%d variables", length(absent)), shown(absent)), call. = FALSE)
    }
    return(x[, columns, drop = FALSE])
  }
  if (ncol(x) != k) {
    stop(sprintf("'newdata' has %d columns but the fit's data has %d variables", ncol(x), k),
         call. = FALSE)
  }
  x
}
