#' Multidimensional scaling
#'
#' Places n objects in `ndim` dimensions so that the distances between the
#' points fit the dissimilarities of the objects under one of eight criteria,
#' metric or nonmetric. The criterion is minimised by a limited-memory
#' quasi-Newton method (L-BFGS with a strong-Wolfe line search) from one or
#' more starting configurations; the best fit is returned.
#'
#' @section Input:
#' `d` can be
#' * a `dist` object;
#' * a symmetric numeric matrix (its diagonal is ignored, but may show that
#'   the matrix holds similarities, see the argument `similarity`), or a
#'   square data frame of numbers that is one, as smacof's `kinshipdelta`
#'   is: one whose row names are its column names, or that is symmetric with
#'   a zero diagonal;
#' * a pair list made by [mds_pairs()], with the objects, dissimilarity and
#'   optional weight of each observed pair. It is used as it is, so the
#'   memory needed grows with the number of pairs given, not with n².
#'
#' Any other data frame, and a matrix that is not square, is a table of data: give it
#' with `distance`, which names how its dissimilarities are computed (see
#' Data in). Without `distance` it is an error, as such a table holds
#' observations far more often than dissimilarities.
#'
#' Labels (the `Labels` of a dist object, the row names, else the column
#' names, of a matrix, with a warning when both are given and differ; the
#' labels of a pair list) become the row names of the
#' configuration, as they are given: missing or empty labels stay so, and
#' repeated labels are kept with a warning. Labels of the wrong length are
#' dropped with a warning. The configuration is matched to a start, and in
#' [mds_criterion()] to `conf`, by these names only when both name each object
#' once; otherwise rows are taken in order.
#'
#' Missing dissimilarities (`NA`) are left out of the pair list, and so are
#' pairs of weight zero (except under `"strain"`, where a zero weight leaves
#' the entry out of the criterion). `NaN` is taken as missing too, with a
#' warning that names the pair: it comes from 0/0, as for an empty row of the
#' data, more often than from a pair left out on purpose. A pair listed twice
#' in a pair list counts twice. Infinite or negative dissimilarities, weights
#' that are negative or not finite, an object that has no pair with a
#' dissimilarity and a positive weight, and a pair of an object with itself
#' are errors, and the message says where. `"strain"` needs a dissimilarity
#' for every pair and works on n x n matrices of target products and entry
#' weights, so its memory grows with n².
#'
#' Sammon's criterion divides each pair's squared error by its
#' dissimilarity. A dissimilarity of zero, or one so small beside the
#' largest that it is zero in double precision (1e-300 beside 1e300), is an
#' error that names the two objects: such objects are duplicates, to be
#' removed (`unique()` on the data before the dissimilarities are computed)
#' or fitted under another criterion. A dissimilarity below 1e-5 of the
#' largest is warned about: that pair then outweighs the others so far that
#' the minimisation can stop well above the minimum (merge near-duplicate
#' objects, or use another criterion).
#'
#' Numbers of a class that keeps them in another form than plain doubles
#' (bit64's `integer64` stores 64-bit integers in the bits of doubles) are
#' read through the class's own `as.double()` method, in `d`, `weights`,
#' `start` and the other numeric arguments of the package's functions.
#'
#' The core indexes pairs and coordinates with 32-bit integers: more than
#' 2^31 - 1 pairs (a full `dist` object of more than 65,536 objects) or
#' coordinates is an error before anything is computed.
#'
#' @section Starts:
#' `start = "classical"` starts from classical (Torgerson) scaling of the
#' dissimilarities, the configuration of [stats::cmdscale()] (up to the signs of
#' its columns), computed from the leading `ndim` eigenpairs only, so that it
#' stays cheap for thousands of objects. Pair weights do not enter it. A
#' missing dissimilarity between objects i and j is filled in for this start
#' only by the mean of the average dissimilarity of object i and that of object
#' j (each over its observed pairs). A dimension whose eigenvalue is not
#' positive keeps its eigenvector, scaled to one hundredth of the root of the
#' largest eigenvalue.
#'
#' `start = "random"` draws independent normal coordinates (from the start's
#' own random-number stream, see Many starts, so that [set.seed()] makes a fit
#' reproducible) and scales them by the least-squares factor that matches
#' their distances to the dissimilarities. Under the interval and spline
#' criteria a random start is then fitted under metric stress (with the same
#' settings, its iterations not counted in `iter`), and the criterion is
#' minimised from that fit: random distances are as likely to fall as to
#' rise with the dissimilarities, and where they fall the fitted slope (every
#' coefficient of the spline) is 0, the disparities are the mean distance,
#' and a criterion blind to the data pulls the points into an even cloud, a
#' local minimum (see Degenerate solutions). From random configurations as
#' they are, 6 to 11 of 20 interval fits (1 to 4 of 20 spline fits) of
#' smacof's judgement data (wish, ekman, morse, kinshipdelta, helm,
#' perception, bread) ended there; after the metric fit none did, and as
#' many reached the lowest minimum (within 1%) as smacof's fits from the
#' same configurations, or more (`bench/transformation_starts.R`). A
#' numeric matrix (n rows, `ndim`
#' columns; rows matched by name to the labels when both have names) is used
#' as it is, and a list of such matrices gives one start per replicate. A fit
#' of `mdscale()` continues from its configuration (see Many starts).
#'
#' A given start (a matrix or a fit) without spread along one of its
#' principal axes (at most 1e-4 of the spread along the first, as in
#' `cbind(cmdscale(d, 1), 0)`) gets spread there: a fixed pattern, centred
#' and orthogonal to the other axes, with one hundredth of the spread of the
#' first axis. A start without spread in a direction gives every criterion a
#' gradient without a component in it, so that no minimisation would leave
#' the start's line or plane.
#'
#' With several `replicates`, the first starts from the classical
#' configuration (or the matrix given) and the others from random ones; with
#' `start = "random"` all are random. The fit with the lowest criterion value
#' is returned, with a table of all of them; under the interval and spline
#' criteria a run whose fitted transformation is constant (see Degenerate
#' solutions) is returned only when every run's is.
#'
#' @section Many starts:
#' Scaling has local minima: fits from different starts can end at different
#' configurations with different values. With several `replicates` the fit
#' with the lowest value is returned, and the fit tells how often that
#' solution was reached.
#'
#' *Where the starts run.* Under the user's [future::plan()]: in the session
#' under the default `sequential` plan, side by side on the threads of
#' [mdscale_control()] (`threads`), or on the workers of a `multisession`,
#' `multicore`, `cluster` or batch-scheduler plan, one chunk of consecutive
#' starts per worker, to which the dissimilarities are sent once and which
#' runs its chunk on one thread. A single start runs in the session, and so
#' do starts whose work is tiny (the pairs times the starts below 200,000,
#' about a fifth of a second of one core), where sending them to workers
#' would cost more than the fits. The dissimilarities are sorted and prepared
#' once for all the starts run together. `mdscale()` never sets a plan.
#'
#' *Reproducible under every plan.* Start r draws its random configuration
#' from random-number stream r, one of a sequence of L'Ecuyer-CMRG streams
#' ([parallel::nextRNGStream()]) seeded by a single draw from the session's
#' generator. So `set.seed(1); mdscale(d, replicates = 20)` gives the same
#' fit, bit for bit, under every plan and with every number of workers. The
#' random starts are not a plain sequence of draws from the session's
#' generator, so a seed gives other starts than such draws would; a call
#' without random starts leaves the generator untouched.
#'
#' *Did the starts find the best solution?* For each start the table
#' `replicates` gives `rmse`, the Procrustes RMSE (see [mds_procrustes()]) of
#' its configuration to the best one, in the units of the configuration (for
#' the nonmetric criteria, whose configurations have no scale of their own,
#' after the best scale factor; for the metric ones, after rotation and
#' translation only), and `same`, `TRUE` when the start reached the best
#' solution: its value is within a relative 1e-6 of the best value, or its
#' `rmse` is below 1% of the root mean square radius of the best configuration
#' (the RMS distance of its points from their centroid). At the default
#' tolerances, starts that reach one minimum stop within a few tenths of a
#' percent of each other, and a difference below 1% does not show in a plot.
#' `print()` says in how many starts the best solution was found; a best found
#' by one start of several may not be the lowest minimum, and more starts
#' are needed to tell.
#'
#' `fit$solutions` lists the distinct solutions reached, lowest value first,
#' at most 10 of them: each a list with `conf` (as `fit$conf`), `value`,
#' `found` (how many starts reached it) and `starts` (their rows in
#' `replicates`). The first is the fit's solution. Taking the starts in order
#' of value, each joins the first solution it is the same as, by the rule
#' above against that solution's lowest start, or begins a new one.
#'
#' *Stopping when the best repeats.* With `until_found = k` (a setting of
#' [mdscale_control()]), `replicates` is the most starts to try, and the run
#' stops as soon as the best solution has been found k times. Starts are
#' launched in batches as wide as the plan's workers
#' ([future::nbrOfWorkers()], one under a sequential plan) and the count is
#' made after each batch, so a parallel run stops within one batch of that
#' moment, and each batch sends the dissimilarities to its workers again. The
#' starts are the same under every plan (stream r belongs to start r), so a
#' seed and a number of workers give the same fit; where the run stops, and
#' so the fit, may depend on the number of workers. `print()` says after how
#' many of the starts allowed the run stopped, or that all of them ran.
#'
#' *Continuing from a fit.* `start = fit`, a fit of `mdscale()` of the same
#' objects, runs a first start (kind `"previous"`) from its configuration,
#' rows matched by the labels, and `replicates` further random starts
#' (`replicates = 0`: the first only). `criterion`, `ties` and `ndim` default
#' to the fit's, and so do the weights when neither `weights` nor the pair
#' list gives any: each pair of `d` takes the weight of the same pair of
#' objects in the fit (pairs matched by the labels, or by the object numbers
#' when either is unlabelled). A pair of `d` with a dissimilarity that is not
#' a pair of the fit (its weight was 0 there, or its dissimilarity missing)
#' gets weight 0, with a warning; when the objects cannot be matched the
#' weights are 1, with a warning. The start from the fit counts as one start
#' in the verdict and in `until_found`; the earlier fit's other starts are not
#' counted.
#'
#' @section Degenerate solutions:
#' Some fits reach a low criterion without placing the points by their
#' dissimilarities. `mdscale()` then warns, with a condition of class
#' `"mdscale_degenerate"` whose message names a remedy, and keeps the
#' messages in the fit (`degenerate`), where `print()` shows them:
#' * a nonmetric fit of n <= 2 `ndim` + 1 objects: the order of the
#'   dissimilarities does not determine the configuration (for 2 or 3
#'   objects this is the only warning);
#' * a nonmetric fit with a criterion below 1e-3 whose disparities take fewer
#'   than max(3, min(k / 4, 2 sqrt(k))) distinct values, k the number of
#'   distinct dissimilarities (values within 1% of their range count as
#'   one, for both counts): the monotone regression has merged the
#'   dissimilarities into a handful of values, as when two groups of objects
#'   are compared only across the groups, or the points have collapsed into
#'   a few tight clusters;
#' * a fit whose distances are all within 1% of each other (all zero
#'   included), unless, under a metric criterion, the dissimilarities are
#'   too;
#' * pairs (those with a dissimilarity and a positive weight) that fall into
#'   separate groups of objects, no pair linking one group to another: the
#'   positions of the groups relative to each other are arbitrary (fit each
#'   group alone, or add pairs between them);
#' * an object in fewer than `ndim` pairs: its position is not determined;
#' * dissimilarities that are all equal, under a nonmetric criterion (which
#'   fits only their order) or with every pair present (the objects are all
#'   alike, and any rearrangement of them fits as well); a metric fit of
#'   some pairs of one value, such as the edges of a graph, is placed by
#'   which pairs are present and is not flagged;
#' * a configuration without spread along one of its principal axes (at
#'   most 1e-4 of the spread along the first): the fit has fewer dimensions
#'   than `ndim`, as a fit of points on a line in two dimensions has;
#' * an interval or spline fit whose fitted transformation is constant (the
#'   slope, or every coefficient of the spline, 0; precisely, disparities
#'   that spread over at most 1e-3 of their mean): every disparity is the
#'   mean distance, and stress-1 against it measures only how evenly the
#'   distances spread, which an even cloud of points makes small whatever
#'   the data (stress-1 0.33 to 0.35 for 10 to 12 objects in two dimensions,
#'   so that the R^2 of [summary.mdscale()] from it looks high). It is a
#'   local minimum: where the distances fall as the dissimilarities rise, the
#'   best slope stays 0 under every small change of the configuration.
#'   Similarities fitted as dissimilarities end there from any start; other
#'   data from a start whose distances fall with the dissimilarities.
#'
#' The pair-graph findings are checked only when pairs are missing (a pair
#' list, `NA` or zero weights); [mds_stability()] repeats them, as its refits
#' keep what the pairs leave undetermined.
#'
#' A start whose distances are all zero (at one position, or too small beside
#' the dissimilarities for their squares), or at which the criterion or its
#' gradient is not finite, is an error before any run. A classical or random
#' start is checked in the same way when a run from it ends at a value that
#' is not finite.
#'
#' @section Memory:
#' A fit of a full `dist` object of doubles with unit weights needs about 44
#' bytes per pair at its peak, the `dist` object's own 8 included (32 M pairs,
#' 8,000 objects: about 1.4 GB): the dissimilarities are read where the
#' `dist` object holds them, unit weights are held by no vector, the
#' classical start works on an n x n matrix (16 bytes per pair) before the
#' minimisation, the compiled code's pair numbers take 8 bytes per pair while
#' it runs, and the compiled code works on about 28 of its own. The fit
#' keeps the dissimilarities and the disparities (16 bytes per pair, the
#' dissimilarities shared with the `dist` object while neither is changed;
#' its pairs and distances are made when they are read). Starts running side
#' by side each hold their own working arrays (see `threads` in
#' [mdscale_control()]). Weights given add 8 bytes per pair (whatever their
#' values), unequal weights 8 more under the nonmetric criteria, a pair list
#' 8 for its object numbers, and a team of threads under Sammon's criterion
#' or nonmetric primary ties of tied dissimilarities 8. The fit keeps the
#' configuration of every start (`replicates` x n x `ndim` numbers), from
#' which `fit$replicates` and `fit$solutions` are made when read. Each thread
#' of a team, and each of the threads that run starts side by side, which are
#' kept for later calls, reserves some 70 MB of address space, which counts against a limit of
#' virtual memory (`ulimit -v`). When an allocation of the compiled code
#' fails, the error says which array it was and how large.
#'
#' @section Progress and interruption:
#' With `trace = TRUE` the minimisation prints, for each start, a table with
#' one row per iteration (criterion, norm of the gradient, norm of the step,
#' criterion evaluations of the line search) and then one line with the
#' result of the start; the starts then run one at a time, so that each
#' table is followed by its line. Under a plan with workers these are printed
#' in the workers and shown when a worker has finished its chunk of starts,
#' in the order of the starts, not while they run.
#'
#' A run of several starts reports its progress through the \pkg{progressr}
#' package when that is installed: one step per finished start, with the best
#' value so far, also while the starts run on workers. As progressr has it,
#' the user decides whether and how progress is shown: call
#' `progressr::handlers(global = TRUE)` once in a session to see it for every
#' call, or wrap a call in `progressr::with_progress()`;
#' `progressr::handlers()` chooses the display (a text bar by default).
#' Ctrl-C (Esc in the GUIs) stops the fit; nothing is returned.
#'
#' @section Coming from other MDS functions:
#' The arguments of `MASS::isoMDS()`, `MASS::sammon()`, `vegan::metaMDS()`,
#' `vegan::monoMDS()`, `smacof::mds()` and [stats::cmdscale()], and where
#' they are here (given to `mdscale()`, or to a function that passes them on
#' to it such as [mds_dimensions()], their names are an error that says what
#' to write instead: "'k' is called ndim here (ndim = 3)", "weakties = FALSE
#' is ties = "secondary""):
#' * `k` (isoMDS, sammon, metaMDS, monoMDS, cmdscale): `ndim`, as in smacof.
#' * `y` (isoMDS, sammon, monoMDS), `init` (smacof): `start`, a matrix,
#'   `"classical"` or `"random"`; `previous.best` (metaMDS): `start = fit`.
#'   A fit of those functions as `start` gives its configuration: `$conf`
#'   of a smacof fit (any of its classes), `$points` of a `metaMDS()` or
#'   `monoMDS()` fit, of the lists `isoMDS()` and `sammon()` return (a
#'   `$stress` beside `$points`) and of `cmdscale(eig = TRUE)` (an `$eig`
#'   beside it); the criterion and settings are not taken from it.
#' * `maxit` (isoMDS, monoMDS), `niter` (sammon), `itmax` (smacof):
#'   `max_iter`.
#' * `tol` (isoMDS, sammon), `eps` (smacof), `sfgrmin` and `smin`
#'   (monoMDS): `tol`, with the rules of [mdscale_control()]; monoMDS's
#'   `sratmax` (it stops when the ratio of two stresses exceeds it) as
#'   `tol = 1 - sratmax`.
#' * `comm` and `distance` (metaMDS): `d`, a table of data, with `distance`
#'   (see Data in); vegdist's `binary = TRUE`: `distance = function(x)
#'   vegan::vegdist(x, "jaccard", binary = TRUE)`.
#' * `autotransform = TRUE` / `FALSE` (metaMDS): `transform = "auto"` /
#'   `"none"` (the default here).
#' * `noshare` (metaMDS): `noshare`.
#' * `wascores = TRUE`, `expand = TRUE` (metaMDS): nothing to give, the
#'   species scores of a community table are always computed and expanded
#'   (see Species scores); for `expand = FALSE`,
#'   `scores(fit, "species", shrink = TRUE)`.
#' * The half-change scaling of `postMDS()` (metaMDS), `halfchange = TRUE` /
#'   `FALSE`: `scaling = "halfchange"` / `"none"`. The default is half-change
#'   scaling for a table given with a bounded distance only: `metaMDS()`
#'   scales a `vegdist()` result too, and `mdscale(vegdist(dune))` does not
#'   unless told, `mdscale(vegdist(dune), scaling = "halfchange")`;
#'   `vegan::MDSrotate()`: [mds_rotate()].
#' * `zerodist` (metaMDS): nothing to give, zero dissimilarities are fitted
#'   as they are (as by monoMDS); `criterion = "sammon"` cannot take them.
#' * `try`, `trymax` (metaMDS): `replicates`, and `until_found` to stop when
#'   the best repeats; `parallel = 2` (metaMDS): `threads = 2` (the starts
#'   run side by side on the threads of the process, by default as many as
#'   the cores); many starts across processes or machines run under a
#'   [future::plan()], such as `future::plan(future::multisession)`.
#' * `trace`, `verbose`: `trace`.
#' * `weakties = TRUE` / `FALSE` (monoMDS), `ties` (smacof):
#'   `ties = "primary"` / `"secondary"`.
#' * `weightmat` (smacof): `weights`.
#' * monoMDS `model = "global"`, smacof `type = "ordinal"`:
#'   `criterion = "stress"`; monoMDS `model = "linear"`: `criterion =
#'   "interval"`; smacof `type = "ratio"`:
#'   `criterion = "metric_stress"` (the same configurations up to scale);
#'   smacof's `type` is `criterion` here.
#' * smacof `type = "interval"`: `criterion = "interval"` (the slope
#'   kept >= 0); smacof `type = "mspline"`: `criterion = "spline"`, with
#'   `spline.degree` and `spline.intKnots` as `spline_degree` and
#'   `spline_knots`.
#' * smacof's `sim2diss()`: [mds_dissimilarity()], or `similarity =`, with
#'   the method of the same formula: `"corr"` is `"correlation"`, `"exp"`
#'   `"exponential"`, `"Gaussian"` `"gaussian"`; `"reverse"`,
#'   `"reciprocal"`, `"ranks"`, `"cooccurrence"` and `"membership"` have the
#'   same names; smacof's `"confusion"` (1 - s, for proportions) is
#'   `"membership"` here, while `"confusion"` here is Shepard's -log of the
#'   symmetrised confusions (see [mds_dissimilarity()]); `"gravity"`,
#'   `"transition"` and `"probability"` have none.
#' * smacof `principal = TRUE`: `principal_axes = TRUE` (the default here);
#'   `relax`, `modulus`: nothing to give, the optimiser is this package's.
#' * sammon: `criterion = "sammon"`.
#' * isoMDS `p` (Minkowski distances in the configuration): none, the
#'   configuration's distances are Euclidean.
#' * cmdscale, smacof `init = "torgerson"`: `start = "classical"`;
#'   `criterion = "strain"` fits cmdscale's loss, also with weights.
#'   cmdscale `eig = TRUE`: the classical start's eigenvalues are in
#'   `$classical`; `add = TRUE`: give `d + cmdscale(d, add = TRUE)$ac`.
#'
#' And the components of their results:
#' * `$points` (MASS, vegan, cmdscale), `$conf` (smacof): `$conf`, also as
#'   `$points`.
#' * `$species` (metaMDS): `$species`, `scores(fit, "species")`.
#' * `vegan::scores()` of a metaMDS or monoMDS fit: `scores(fit)`, whose
#'   columns are named `NMDS1`, `NMDS2`, ... as vegan's for a nonmetric fit
#'   (`"stress"`, `"sstress"`), so that `aes(NMDS1, NMDS2)` works; `$conf`,
#'   `tidy()` and `augment()` name them `D1`, `D2`, ... for every fit.
#' * `$stress` of sammon, metaMDS, monoMDS: `$stress` (or `$value`), a
#'   proportion. `$stress` of isoMDS, in percent: `100 * $stress`.
#' * `$iters` (monoMDS), `$niter` (smacof): `$iter`.
#' * `$icause` (monoMDS): `$reason`, `$stop`, `$converged`.
#' * `$tries`, `$converged` (metaMDS): `nrow($replicates)`,
#'   `sum($replicates$same)` (see Many starts).
#' * `$dhat` (monoMDS, smacof): `$disparities`.
#' * `$dist` (monoMDS), `$confdist` (smacof): `$distances`, `fitted(fit)`.
#' * `$diss` (monoMDS), `$delta` (smacof): `$pairs$dissim`.
#' * `$spp` (smacof), `vegan::goodness()`: `summary(fit)$contributions`,
#'   `goodness(fit)`.
#' * `vegan::stressplot()`, smacof's `plot(type = "Shepard")`:
#'   `stressplot(fit)`, `plot(fit, "shepard")`.
#'
#' A fit works with vegan's functions that take an ordination (see
#' [mdscale-vegan]) and with `tidy()`, `glance()` and `augment()` (see
#' [tidy.mdscale()]).
#'
#' @inheritSection mds_criterion Criteria
#'
#' @param d Dissimilarities: a `dist` object, a symmetric numeric matrix, or a
#'   pair list made by [mds_pairs()]; see Input. Or a table of data (a data
#'   frame or numeric matrix, one row per object) with `distance`.
#' @param ndim Number of dimensions of the configuration, from 1 to n - 1.
#'   With a matrix `start` it defaults to the number of its columns, with a
#'   fit as `start` to the fit's.
#' @param criterion The criterion to minimise: `"stress"` (Kruskal's
#'   nonmetric stress), `"sstress"` (nonmetric S-stress), `"metric_stress"`,
#'   `"metric_sstress"`, `"sammon"`, `"strain"`, `"interval"` (stress against
#'   a fitted line of the dissimilarities) or `"spline"` (against a fitted
#'   monotone spline); see Criteria. With a fit as `start` it defaults to the
#'   fit's. As for every argument that takes one of a few words, a unique
#'   abbreviation is enough and case does not matter where that is
#'   unambiguous (`"Sammon"`, `"metric_st"`).
#' @param weights Pair weights, in the shape of `d`: a `dist` object or a
#'   symmetric matrix for those, a vector with one weight per pair in the
#'   order of the pair list (the order of a `dist` object: (1,2), (1,3), ...,
#'   (2,3), ...), or the `weight` of [mds_pairs()]. `NULL` gives every pair
#'   weight 1. Only the ratios of the weights matter (strain's value scales
#'   with the root of a common factor). A `dist` object or matrix whose
#'   objects are named (labels, row or column names) is matched to the
#'   objects of `d` by name when `d` names them too; names that do not match
#'   are an error. Otherwise (and for the names 1, 2, ..., n that
#'   `as.matrix()` gives an unlabelled `dist`) weights are taken by position.
#' @param ties `"primary"` (tied dissimilarities may receive different
#'   disparities) or `"secondary"` (they receive one common disparity), for
#'   the nonmetric criteria. With a fit as `start` it defaults to the fit's.
#' @param start `"classical"`, `"random"`, a numeric matrix, a list of
#'   matrices (one per replicate), or a fit of `mdscale()` to continue from;
#'   see Starts and Many starts. A fit of smacof, vegan's `metaMDS()` or
#'   `monoMDS()`, MASS's `isoMDS()` or `sammon()`, or `cmdscale(eig = TRUE)`
#'   gives its configuration (see Coming from other MDS functions).
#' @param replicates Number of starts, from 1 to 1e6; with a fit as `start`,
#'   the number of further random starts, from 0. With a list of starts it
#'   defaults to the length of the list. With `until_found` (see
#'   [mdscale_control()]) the most starts to try.
#' @param ... Settings of [mdscale_control()], given directly (for example
#'   `max_iter = 100, trace = TRUE`) instead of through `control`, by their
#'   full names: another name, an abbreviation included, is an error, with a
#'   "did you mean" for a near miss of an argument or a setting (`dim` for
#'   `ndim`, `max` for `max_iter`); the names other MDS functions use (`k`,
#'   `maxit`, `p`, ...) say which argument they are here.
#' @param similarity `FALSE` (the default): `d` holds dissimilarities.
#'   `TRUE`, or the name of a method of [mds_dissimilarity()], converts
#'   similarities in `d` (a matrix or `dist` object) to dissimilarities
#'   first; `TRUE` converts correlations (a diagonal of 1, values within
#'   \[-1, 1\], some negative) by `"correlation"` (sqrt(1 - r)) and other
#'   similarities by `"reverse"` (max + max(min, 0) - s). The fit records
#'   the conversion in `$similarity` and `print()` shows it.
#'   Left at its default, a warning naming this argument comes where `d`
#'   shows similarities: a `"simil"` object of package proxy; a square
#'   matrix whose diagonal is at or above every other value of its row and
#'   not one value throughout (confusion or co-occurrence counts, proportions
#'   of agreement). Any other diagonal is ignored without a word: one below
#'   every other value of its row (as in dissimilarities of confusions), one
#'   within the values of some rows, and one of a single value at or above
#'   every other value, which is what the full matrix of a `dist` object
#'   converted by a decreasing function has (`smacof::sim2diss()`, `1 -
#'   as.matrix(s)`: the function at a diagonal of 0), and which correlations
#'   and similarity ratings with the top rating on the diagonal also have
#'   and cannot be told from (give those `similarity`). `similarity = FALSE`
#'   given explicitly silences the warning; negative values in \[-1, 1\] are
#'   an error that names this argument. With `similarity`, a square matrix
#'   whose diagonal is not zero and below every other value of its row gets
#'   a warning that it looks like dissimilarities (a zero diagonal, as
#'   `as.matrix()` of a `dist` object gives, shows nothing).
#' @param control The settings of the minimisation: a result of
#'   [mdscale_control()], or a list of its arguments.
#' @return An object of class `"mdscale"`, a list with
#'   \item{conf}{the configuration, n rows (named by the labels) and `ndim`
#'     columns; centred and rotated to principal axes unless
#'     `principal_axes = FALSE` in the control settings.}
#'   \item{points}{the same configuration, under the name that MASS, vegan
#'     and [stats::cmdscale()] give it, so that code written for their
#'     results runs on a fit.}
#'   \item{criterion, value}{the criterion name and its value at `conf`.}
#'   \item{stress}{the value again, under the name that MASS, vegan and
#'     smacof give it, for every criterion but strain: a proportion, as
#'     `print()` says (`MASS::isoMDS()` reports Kruskal's stress in percent,
#'     `100 * fit$stress`).}
#'   \item{n, ndim, ties}{the number of objects, of dimensions, and the
#'     treatment of ties.}
#'   \item{pairs}{the pair list used: a data frame with the objects `i` and `j`
#'     (a factor of the labels when they name each object once, otherwise the
#'     object numbers, the rows of `conf`), `dissim` and `weight`.}
#'   \item{distances}{the distances of `conf` for the pairs of `pairs`. A fit
#'     of a full triangle (a `dist` object or a square matrix) stores neither
#'     these nor the pair frame: both are made from the numbers it keeps when
#'     `fit$pairs` or `fit$distances` is read, so that a nonmetric fit holds
#'     16 bytes per pair rather than 48.}
#'   \item{disparities}{the disparities for the pairs (nonmetric, interval and
#'     spline criteria; `NULL` otherwise).}
#'   \item{transformation}{for the interval and spline criteria, the
#'     transformation fitted at `conf`: a list with `criterion`, `intercept`
#'     and `coefficients` (the disparities are `intercept + coefficients *
#'     dissimilarity`, or `intercept` plus the coefficients times the I-spline
#'     basis of the dissimilarities, see [mds_criterion()]) and, for splines,
#'     `knots` (`boundary` and `interior`) and `degree`; otherwise `NULL`.}
#'   \item{similarity}{when similarities were converted (`similarity`), a
#'     list with the `method` and its `formula`.}
#'   \item{iter, reason, stop, converged}{the iterations of the best run, its
#'     stop reason as a code (see [mdscale_control()]) and in words, and whether
#'     it converged (reasons 1 to 3).}
#'   \item{replicates}{a data frame with one row per start run: `start` (its
#'     kind: `"classical"`, `"random"`, `"given"` or `"previous"`), `value`,
#'     `iter`, `reason`, `stop`, `converged`, `rmse` and `same` (see Many
#'     starts), and for the interval and spline criteria `constant`, whether
#'     the run's fitted transformation is constant (see Degenerate
#'     solutions); and `best`, the row of the fit returned.}
#'   \item{solutions}{the distinct solutions reached, lowest first (see Many
#'     starts).}
#'   \item{degenerate}{the messages of the warnings about a degenerate
#'     solution (see Degenerate solutions), or an empty character vector.}
#'   \item{classical}{when a start was the classical one, a list with
#'     `values`, the `ndim` leading eigenvalues of its double-centred matrix
#'     of squared dissimilarities, `trace`, the sum of all its eigenvalues,
#'     and `share`, the fit index `eigen_share` (see Fit indices in
#'     [summary.mdscale()]); otherwise `NULL`.}
#'   \item{unit}{the units the fit was computed in (see [mdscale_control()]):
#'     a list with `length`, the power of two the dissimilarities were divided
#'     by, and `weight`, the number the weights were divided by; each 1
#'     unless the largest dissimilarity is outside \[1e-3, 1e50\] or the
#'     largest weight outside \[1e-50, 1e50\].}
#'   \item{control, call}{the settings used and the call.}
#'   \item{starts_allowed}{only with `until_found`: the most starts the fit
#'     could run (`replicates`); `nrow(replicates)` ran.}
#'   \item{species}{for a fit of a community table (or after
#'     `vegan::sppscores(fit) <- comm`), the species scores, one row per column
#'     of the table (see Species scores); otherwise absent.}
#'   \item{scaling}{for a fit from a table or with `scaling = "halfchange"`:
#'     a list with `type` (`"halfchange"` or `"none"`) and `default` (whether
#'     the default chose it), and for half-change scaling `factor` (the number
#'     the fitted configuration was divided by), `intercept` and `slope` of the
#'     line, `threshold` and `ceiling` (see Axes in half-change units).}
#'   \item{data}{for a fit from a table: what it was made of (see Data in);
#'     otherwise absent.}
#' @seealso [mdscale_control()] for the settings, [mds_criterion()] to
#'   evaluate a criterion, [plot.mdscale()], [summary.mdscale()],
#'   [tidy.mdscale()], [autoplot.mdscale()] and [mdscale-vegan] to look at a
#'   fit, [Tavimor-package] for an overview.
#' @examples
#' fit <- mdscale(eurodist)
#' fit
#' plot(fit)
#' plot(fit, "shepard")
#'
#' # metric fits of the Swiss provinces, best of three starts
#' set.seed(1)
#' sw <- mdscale(dist(scale(swiss)), criterion = "sammon", replicates = 3)
#' sw$replicates
#'
#' # random starts until the best has been found three times, then more
#' # starts from that fit
#' set.seed(2)
#' fit <- mdscale(eurodist, start = "random", replicates = 30,
#'                until_found = 3)
#' fit
#' more <- mdscale(eurodist, start = fit, replicates = 10)
#' more$replicates
#' sapply(more$solutions, `[[`, "found")
#'
#' # the same starts on two local workers (any future plan will do)
#' \donttest{
#' old <- future::plan(future::multisession, workers = 2)
#' set.seed(1)
#' par <- mdscale(dist(scale(swiss)), criterion = "sammon", replicates = 3)
#' future::plan(old)
#' identical(par$conf, sw$conf)
#' }
#'
#' # a pair list with a missing dissimilarity, and the progress table
#' pairs <- mds_pairs(c("x", "x", "y", "x", "y", "z"),
#'                    c("y", "z", "z", "w", "w", "w"), c(1, 2, NA, 1.5, 2, 1))
#' mdscale(pairs, criterion = "metric_stress", trace = TRUE)
#'
#' # a degenerate nonmetric fit: two groups compared only across them
#' set.seed(3)
#' across <- expand.grid(row = 1:8, col = 9:13)
#' fit <- mdscale(mds_pairs(across$row, across$col, runif(40, 1, 10)))
#' fit
#'
#' # a table of data, its dissimilarities computed by the distance named
#' sw <- mdscale(scale(swiss), distance = "euclidean",
#'               criterion = "metric_stress")
#' sw
#' # a community table as vegan::metaMDS() takes it: sites, species and
#' # half-change axes
#' if (requireNamespace("vegan", quietly = TRUE)) {
#'   data(dune, package = "vegan")
#'   eco <- mdscale(dune, distance = "bray", transform = "auto")
#'   print(eco)
#'   print(head(vegan::scores(eco, "species")))
#'   plot(eco)
#' } else {
#'   message("The community example needs vegan, which is not installed: ",
#'           "install.packages(\"vegan\")")
#' }
#' @export
mdscale <- function(d, ndim = 2, criterion = "stress", weights = NULL, ties = "primary",
                    start = "classical", replicates = 1, ..., distance = NULL,
                    transform = "none", noshare = FALSE, scaling = NULL, keep_data = TRUE,
                    similarity = FALSE, control = mdscale_control(...)) {
  call <- match.call()
  input <- data_input(d, distance, transform, noshare, keep_data, call)
  d <- input$d
  converted <- similarity_choice(similarity, d)
  if (!is.null(converted)) d <- dissimilarities_from(d, converted, "d", "similarity")
  check_setting_names(match.call(expand.dots = FALSE)$..., environment(), distance = distance)
  start <- foreign_start(start)
  if (inherits(start, "mdscale")) {
    if (missing(criterion)) criterion <- start$criterion
    if (missing(ties)) ties <- start$ties
  }
  criterion <- choice(criterion, criterion_names, "criterion", aliases = criterion_aliases)
  ties <- choice(ties, tie_names, "ties", aliases = tie_aliases)
  scaling <- scaling_choice(scaling, criterion, input)
  if (!missing(control) && ...length()) {
    stop("give the settings either in 'control' or as further arguments, not both",
         call. = FALSE)
  }
  # a control made by the default argument has just been checked
  control <- if (missing(control)) control else as_control(control)
  p <- as_pair_list(d, weights)
  if (missing(similarity)) warn_if_similarities(d)
  if (inherits(start, "mdscale") && is.null(weights) && !has_own_weights(d)) {
    w <- inherited_weights(start, p)
    if (!is.null(w)) p$weight <- w
  }
  p <- clean_pairs(p, criterion, similarity_origin(d, converted))
  if (criterion == "sammon") sammon_small_warning(p)
  ndim <- fit_dimension(ndim, missing(ndim), start, p)
  starts <- start_plan(start, replicates, missing(replicates), p, ndim)
  check_until_found(control, length(starts$kinds))
  unit <- core_unit(p)
  q <- pairs_into_unit(p, unit)
  core <- core_inputs(q, criterion, ties, control)
  knots <- if (criterion == "spline") spline_knots(p$dissim, control$spline_knots)
  if (criterion == "spline") fewer_knots_warning(knots, p$dissim, control)
  check_starts(lapply(starts$given, into_unit, unit = unit), q)
  settings <- list(criterion = criterion, ties = ties, ndim = ndim, control = control,
                   unit = unit, n_rep = length(starts$kinds))
  runs <- run_replicates(list(q = q, core = core), starts, settings)
  dhat <- transformation <- NULL
  if (is_transformation(criterion)) {
    tr <- fitted_transformation(core, runs$runs[[runs$best]]$conf, criterion, control, knots,
                                unit)
    transformation <- tr$transformation
    dhat <- tr$dhat
  } else if (is_nonmetric(criterion)) {
    dhat <- runs$runs[[runs$best]]$dhat
    if (is.null(dhat)) {
      collect_garbage(length(q$dissim))
      dhat <- evaluate_once(core, runs$runs[[runs$best]]$conf, control)$dhat
    }
  }
  # the core's pair numbers are not needed by the fit: freed before it is built
  core <- NULL
  collect_garbage(length(q$dissim))
  fit <- new_fit(runs, starts$kinds, dhat, p, q, settings, call)
  fit$transformation <- transformation
  if (!is.null(converted)) fit$similarity <- similarity_record(converted, d)
  # the peers' name for the value of a stress, Sammon's error included
  if (criterion != "strain") fit$stress <- fit$value
  fit <- data_fit(fit, input, scaling)
  # the most starts a fit stopped by until_found could have run
  if (!is.null(control$until_found)) fit$starts_allowed <- settings$n_rep
  for (s in fit$degenerate) warning(degenerate_condition(s))
  fit
}

fit_dimension <- function(ndim, default, start, p) {
  if (default) {
    if (inherits(start, "mdscale")) {
      ndim <- start$ndim
    } else if (is.matrix(start) || is.data.frame(start)) {
      ndim <- ncol(start)
    } else if (is.list(start) && length(start) && !is.null(ncol(start[[1L]]))) {
      ndim <- ncol(start[[1L]])
    }
  }
  if (!is.numeric(ndim) || length(ndim) != 1L || is.na(ndim) || ndim != round(ndim) ||
      ndim < 1 || ndim > p$n - 1) {
    stop(sprintf("'ndim' must be a whole number from 1 to %d (the number of objects less one)",
                 p$n - 1L), call. = FALSE)
  }
  if (as.numeric(p$n) * ndim > max_count) {
    stop(sprintf("%d objects in %d dimensions make more than the %d coordinates a fit can hold",
                 p$n, as.integer(ndim), max_count), call. = FALSE)
  }
  as.integer(ndim)
}

# The configuration of a fit of another MDS function given as start: $conf
# of smacof's fits, $points of vegan's metaMDS() and monoMDS() and of the
# lists MASS::isoMDS(), MASS::sammon() (with $stress) and cmdscale(eig =
# TRUE) (with $eig) return. Any other object with a class is an error;
# other starts are returned as they are.
foreign_start <- function(start) {
  if (!is.list(start) || is.data.frame(start) || inherits(start, "mdscale")) return(start)
  if (inherits(start, "smacof") && is.matrix(start$conf)) return(start$conf)
  if (is.matrix(start$points) &&
      (inherits(start, c("metaMDS", "monoMDS")) || !is.null(start$stress) || !is.null(start$eig))) {
    return(start$points)
  }
  if (!is.null(oldClass(start))) {
    stop(sprintf(paste0("'start' is an object of class \"%s\", which holds no configuration ",
                        "mdscale() knows; give its configuration as a matrix (one row per ",
                        "object), \"classical\", \"random\", a list of matrices or a fit of ",
                        "mdscale(), smacof, vegan::metaMDS() or MASS::isoMDS()"),
                 class(start)[1L]), call. = FALSE)
  }
  start
}

# One entry per replicate: the kind of start and, for a given start or a
# previous fit, its matrix (named "start" or "start[[k]]", for messages).
# Classical and random starts are computed when their run begins. A previous
# fit is the first start, followed by `replicates` random ones.
start_plan <- function(start, replicates, default, p, ndim) {
  given <- NULL
  if (is.character(start) && is.null(dim(start))) {
    kind <- choice(start, c("classical", "random"), "start", aliases = start_aliases,
                   or = ", a numeric matrix, a list of matrices or a fit of mdscale()")
  } else if (inherits(start, "mdscale")) {
    kind <- "previous"
    given <- list(start$conf)
  } else if (is.matrix(start) || is.data.frame(start)) {
    kind <- "given"
    given <- list(start)
  } else if (is.list(start) && length(start)) {
    kind <- "given"
    given <- start
    if (default) replicates <- length(start)
  } else {
    stop(paste("'start' must be \"classical\", \"random\", a numeric matrix, a list of matrices",
               "or a fit of mdscale()"), call. = FALSE)
  }
  replicates <- whole_number(replicates, "replicates", if (kind == "previous") 0 else 1,
                             max_replicates)
  if (kind == "given" && length(given) > 1L && replicates != length(given)) {
    stop(sprintf("'start' is a list of %d configurations but 'replicates' is %d",
                 length(given), replicates), call. = FALSE)
  }
  what <- if (length(given) > 1L) sprintf("start[[%d]]", seq_along(given)) else "start"
  given <- stats::setNames(spread_starts(lapply(seq_along(given), function(k) {
    x <- check_configuration(given[[k]], p, what[k])
    if (ncol(x) != ndim) {
      stop(sprintf("'%s' has %d columns but 'ndim' is %d", what[k], ncol(x), ndim), call. = FALSE)
    }
    x
  })), what[seq_along(given)])
  if (kind == "previous") return(list(kinds = c(kind, rep("random", replicates)), given = given))
  kinds <- rep("random", replicates)
  kinds[seq_len(min(replicates, max(1L, length(given))))] <- if (kind == "random") "random" else kind
  list(kinds = kinds, given = given)
}

# More starts than this is far more than any fit needs (and a list of them
# would have to be held at once).
max_replicates <- 1e6

# A start x (in the core's unit, for the pairs q in that unit) from which a
# fit can begin: its distances are not all zero in the core's arithmetic
# (squares that underflow count as zero). That the criterion and its gradient
# are finite there is checked by the core at the first evaluation of its run
# (run_starts()).
check_start <- function(x, q, what) {
  if (all_distances_zero(x, q)) {
    if (one_position(x)) {
      stop(sprintf("%s places all %d points at one position", what, q$n), call. = FALSE)
    }
    ratio <- max(abs(centre_columns(x))) / max(q$dissim)
    stop(sprintf(paste0("the distances of %s are too small beside the dissimilarities for ",
                        "double precision (its coordinates spread %s times the largest ",
                        "dissimilarity), so their squares are zero; give a start on the scale ",
                        "of the dissimilarities"), what, format(ratio, digits = 3)), call. = FALSE)
  }
}

# check_start() of each start of the named list xs. Of a full triangle, a
# start with a column of centred coordinates whose squares do not all
# underflow has a pair whose distance is not zero (the pair of that column's
# extremes spans at least any coordinate's distance from the mean), which
# settles most starts at once; the others are checked one by one.
check_starts <- function(xs, q) {
  if (!length(xs)) return(invisible())
  open <- seq_along(xs)
  if (isTRUE(q$triangle) && length(xs) > 1L) {
    p <- ncol(xs[[1L]])
    x <- matrix(unlist(xs, use.names = FALSE), nrow(xs[[1L]]))
    x <- x - rep(colMeans(x), each = nrow(x))
    open <- which(colSums(matrix(colSums(x * x) > 0, p)) == 0)
  }
  for (k in open) check_start(xs[[k]], q, names(xs)[k])
}

# Stops with the message for a start at which the criterion (its value
# `value`) or its gradient is not finite.
not_finite_start <- function(what, value, remedy = "give a start on the scale of the dissimilarities") {
  stop(sprintf("the criterion or its gradient is not finite at %s (the criterion is %s); %s",
               what, format(value), remedy), call. = FALSE)
}

# Whether every distance of x for the pairs of p is zero. Of a full triangle,
# the pair of each column's extremes has its largest difference (a rounded
# difference grows with the exact one), so the spans decide.
all_distances_zero <- function(x, p) {
  if (isTRUE(p$triangle)) {
    span <- vapply(seq_len(ncol(x)), function(k) max(x[, k]) - min(x[, k]), 0)
    return(all(span * span == 0))
  }
  all(pair_distances(x, p) == 0)
}

# Whether every row of configuration x is the same point.
one_position <- function(x) all(x == rep(x[1L, ], each = nrow(x)))

# A configuration given by the user: numeric, finite, n rows (matched by
# name to the labels when both name each object once, otherwise taken in
# order).
check_configuration <- function(x, p, what) {
  x <- plain_numbers(x)
  if (is.data.frame(x)) x <- as.matrix(x)
  if (is.numeric(x) && is.null(dim(x))) x <- matrix(x, ncol = 1L)
  if (!is.matrix(x) || !is.numeric(x)) {
    stop(sprintf("'%s' must be a numeric matrix with one row per object", what), call. = FALSE)
  }
  if (nrow(x) != p$n) {
    stop(sprintf("'%s' has %d rows but there are %d objects", what, nrow(x), p$n), call. = FALSE)
  }
  if (ncol(x) < 1L) stop(sprintf("'%s' has no columns", what), call. = FALSE)
  if (as.numeric(nrow(x)) * ncol(x) > max_count) {
    stop(sprintf("'%s' has more than %d coordinates", what, max_count), call. = FALSE)
  }
  if (!all(is.finite(x))) {
    k <- which(!is.finite(x))[1L]
    stop(sprintf("'%s' has a value that is not finite (%s) in row %d, column %d", what,
                 format(x[k]), (k - 1L) %% nrow(x) + 1L, (k - 1L) %/% nrow(x) + 1L), call. = FALSE)
  }
  if (unique_labels(rownames(x)) && unique_labels(p$labels)) {
    pos <- match(p$labels, rownames(x))
    if (anyNA(pos) || anyDuplicated(pos)) {
      stop(sprintf("the row names of '%s' do not match the object labels", what), call. = FALSE)
    }
    x <- x[pos, , drop = FALSE]
  }
  storage.mode(x) <- "double"
  dimnames(x) <- list(p$labels, colnames(x))
  x
}

# The fit in the user's unit, from the tally of the runs in the core's unit
# (the pairs q are p in that unit, dhat the best run's disparities there).
new_fit <- function(runs, kinds, dhat, p, q, settings, call) {
  criterion <- settings$criterion
  ndim <- settings$ndim
  unit <- settings$unit
  best <- runs$runs[[runs$best]]
  # the rotation and the distances are computed in the core's unit, where no
  # square overflows or underflows, and then scaled back
  x <- fit_axes(best$conf, settings$control)
  distances <- pair_distances(x, p)
  degenerate <- c(equal_dissimilarity_sentences(p, criterion), pair_graph_sentences(p, ndim),
                  degenerate_sentences(criterion, p$n, ndim, best$value, distances, dhat, q$dissim),
                  flat_axis_sentences(x, settings$control$principal_axes))
  conf <- user_configuration(x, unit, p$labels)
  structure(list(conf = conf, points = conf, criterion = criterion,
                 value = best$value, n = p$n, ndim = ndim, ties = settings$ties,
                 pairs = if (isTRUE(p$triangle)) triangle_store(p) else
                   pair_frame(p, pair_weights(p)),
                 distances = if (!isTRUE(p$triangle)) out_of_unit(distances, unit),
                 disparities = out_of_unit(dhat, unit),
                 iter = best$iter, reason = best$reason, stop = stop_text(best$reason),
                 converged = is_converged(best$reason),
                 replicates = replicate_store(runs, kinds, unit, criterion), best = runs$best,
                 solutions = solution_store(runs, distinct_solutions(runs), conf,
                                            settings$control, unit),
                 degenerate = degenerate, classical = classical_figures(runs, kinds, unit),
                 unit = unit, control = settings$control, call = call),
            class = "mdscale")
}

# A configuration of the core as returned: on its principal axes when asked.
fit_axes <- function(x, control) if (control$principal_axes) principal_axes(x) else x

# A configuration in the user's unit, named by the labels.
user_configuration <- function(x, unit, labels) {
  x <- out_of_unit(x, unit)
  dimnames(x) <- list(labels, paste0("D", seq_len(ncol(x))))
  x
}

# Centred configuration rotated to its principal axes; each axis is signed so
# that its largest coordinate (in absolute value) is positive. Distances and
# the centred scalar products of every criterion are unchanged.
principal_axes <- function(x) {
  x <- centre_columns(x)
  y <- x %*% t(La.svd(x, nu = 0L)$vt)
  y * rep(axis_signs(y), each = nrow(y))
}

# The sign of each column of y that makes its largest coordinate in absolute
# value (the first of equal ones) positive; 1 for a column of zeros.
# (La.svd() has stopped on coordinates that are not finite.)
axis_signs <- function(y) {
  top <- max.col(t(abs(y)), ties.method = "first")
  s <- sign(y[cbind(top, seq_len(ncol(y)))])
  s[s == 0] <- 1
  s
}

# Distances of configuration x for the pairs of p. A full triangle in dist
# order takes them from stats::dist(), which sums the squared differences in
# the same order (the same bits) in one pass, without gathering the rows.
pair_distances <- function(x, p) {
  x <- unname(x)
  if (isTRUE(p$triangle) && all(is.finite(x))) {
    d <- stats::dist(x)
    attributes(d) <- NULL
    return(d)
  }
  p <- pair_numbers(p)
  s <- 0
  for (k in seq_len(ncol(x))) s <- s + (x[p$i, k] - x[p$j, k])^2
  sqrt(s)
}
