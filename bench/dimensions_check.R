# The dimensionality mds_dimensions() suggests, at its defaults (ndim = 1:5,
# replicates = 10, null = 20), on data of known or much-used dimension: road
# distances (eurodist), vegan's dune (Bray-Curtis), mite and varespec
# (Bray-Curtis after transform = "auto"), dist(scale(swiss)), 60 points in
# three dimensions with a little noise in three more, 50 points near a line,
# and 40 points of noise in ten dimensions.
#
#   R_LIBS=build/lib Rscript bench/dimensions_check.R [seeds=1,2,3] [sets=...]
#
# Prints, per data set and seed, the values and the permutations' means at
# each dimension, the suggestion and the sentence print() gives for it; then
# for each data set how often each suggestion came over the seeds. The core
# count and the load are printed first.
args <- commandArgs(trailingOnly = TRUE)
setting <- function(name, default) {
  hit <- grep(paste0("^", name, "="), args, value = TRUE)
  if (length(hit)) sub("^[^=]*=", "", hit[1L]) else default
}
suppressPackageStartupMessages(library(Tavimor))
seeds <- as.integer(strsplit(setting("seeds", "1,2,3"), ",")[[1]])
vegan_set <- function(name) {
  env <- new.env()
  utils::data(list = name, package = "vegan", envir = env)
  get(name, envir = env)
}
points <- function(n, dims, noise, seed) {
  set.seed(seed)
  x <- matrix(rnorm(n * length(dims)), n) %*% diag(dims, length(dims))
  dist(cbind(x, matrix(rnorm(n * 3, sd = noise), n)))
}
data_sets <- list(
  eurodist = function() list(eurodist),
  dune = function() list(vegan_set("dune"), distance = "bray"),
  mite = function() list(vegan_set("mite"), distance = "bray", transform = "auto"),
  varespec = function() list(vegan_set("varespec"), distance = "bray", transform = "auto"),
  swiss = function() list(dist(scale(swiss))),
  cloud3 = function() list(points(60, c(1, 1, 1), 0.05, 1)),
  line = function() list(points(50, 1, 0.15, 1)),
  noise = function() list(points(40, rep(1, 7), 1, 2)))
sets <- strsplit(setting("sets", paste(names(data_sets), collapse = ",")), ",")[[1]]

cat(sprintf("cores: %d; load average: %s\n", parallel::detectCores(),
            paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")))
cat(sprintf("mds_dimensions(..., ndim = 1:5, replicates = 10, null = 20); seeds %s\n\n",
            paste(seeds, collapse = ", ")))
tally <- list()
for (name in sets) {
  input <- data_sets[[name]]()
  for (seed in seeds) {
    set.seed(seed)
    tab <- suppressWarnings(do.call(mds_dimensions, input))
    s <- attr(tab, "suggested")
    cat(sprintf("%s, seed %d: values %s; permutations %s\n  %s\n", name, seed,
                paste(formatC(tab$value, digits = 3, format = "g"), collapse = " "),
                paste(formatC(tab$null_mean, digits = 3, format = "g"), collapse = " "),
                paste(strwrap(s$why, width = 90, exdent = 2), collapse = "\n")))
    tally[[name]] <- c(tally[[name]], if (is.na(s$ndim)) "none" else as.character(s$ndim))
  }
}
cat("\nsuggested over the seeds:\n")
for (name in names(tally)) {
  counts <- table(tally[[name]])
  cat(sprintf("  %-9s %s\n", name, paste(names(counts), counts, sep = ": ", collapse = ", ")))
}
