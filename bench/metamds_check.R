# Agreement with vegan::metaMDS() on vegan's community tables, from the table
# itself: mdscale(comm, distance = "bray", transform = "auto", replicates = 20)
# (its classical start and 19 random ones) against metaMDS(comm, try = 19,
# trymax = 19) (its metric start and 19 random ones): both the automatic
# transformation, Bray-Curtis dissimilarities, 20 starts, nonmetric stress in
# two dimensions, half-change axes, expanded species scores.
#
#   R_LIBS=build/lib Rscript bench/metamds_check.R [sets=dune,varespec,BCI,mite] [seed=1]
#
# Prints, per data set: whether both tools transformed the table alike
# (identical transformed tables), the best stress of each and which is lower
# (relative 1e-6 counts as equal), the Procrustes correlation of the two
# configurations (vegan::protest(), meaningful where both reached the same
# minimum: stresses within a relative 1e-3), the largest difference between
# mdscale()'s species scores and vegan::wascores(fit$conf, comm, expand =
# TRUE) of the same configuration and table, the largest relative difference
# between its half-change factor and vegan::postMDS()'s on the same
# configuration before scaling, and the elapsed seconds of each call (one
# thread, sequential plan, one run each). The core count and the load are
# printed first.
args <- commandArgs(trailingOnly = TRUE)
setting <- function(name, default) {
  hit <- grep(paste0("^", name, "="), args, value = TRUE)
  if (length(hit)) sub("^[^=]*=", "", hit[1L]) else default
}
suppressPackageStartupMessages({
  library(Tavimor)
  library(vegan)
})
sets <- strsplit(setting("sets", "dune,varespec,BCI,mite"), ",")[[1]]
seed <- as.integer(setting("seed", "1"))
starts <- 20L

cat(sprintf("cores: %d; load average: %s\n", parallel::detectCores(),
            paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")))
cat(sprintf("mdscale(comm, distance = \"bray\", transform = \"auto\", replicates = %d, threads = 1) ",
            starts), sprintf("against metaMDS(comm, try = %d, trymax = %d); seed %d\n\n", starts - 1L,
                             starts - 1L, seed))

rows <- list()
for (name in sets) {
  env <- new.env()
  utils::data(list = name, package = "vegan", envir = env)
  comm <- get(name, envir = env)
  t_meta <- system.time({
    set.seed(seed)
    meta <- metaMDS(comm, distance = "bray", k = 2, try = starts - 1L, trymax = starts - 1L,
                    trace = 0)
  })[["elapsed"]]
  t_fit <- system.time({
    set.seed(seed)
    fit <- suppressWarnings(mdscale(comm, distance = "bray", transform = "auto",
                                    replicates = starts, threads = 1))
  })[["elapsed"]]
  # vegan's own transformed table and dissimilarities
  dis <- metaMDSdist(comm, distance = "bray", autotransform = TRUE, trace = 0)
  comm_t <- as.matrix(attr(dis, "comm"))
  same_table <- identical(unname(fit$data$table), unname(comm_t))
  rel <- (fit$value - meta$stress) / meta$stress
  verdict <- if (abs(rel) <= 1e-6) "equal" else if (rel < 0) "lower" else "higher"
  same_min <- abs(rel) <= 1e-3
  r <- protest(meta, fit$conf, permutations = 0)$t0
  sp <- wascores(fit$conf, comm_t, expand = TRUE)
  sp_diff <- max(abs(fit$species - sp), na.rm = TRUE)
  raw <- fit$conf * fit$scaling$factor
  hc <- attr(postMDS(raw, dis), "internalscaling")
  hc_diff <- abs(fit$scaling$factor - hc) / hc
  rows[[name]] <- data.frame(data = name, n = nrow(comm), transform = fit$data$transform$kind,
                             same_table = same_table,
                             stress_mdscale = signif(fit$value, 7),
                             stress_metaMDS = signif(meta$stress, 7), mdscale = verdict,
                             procrustes_r = if (same_min) round(r, 5) else NA,
                             species_diff = signif(sp_diff, 2),
                             halfchange = signif(fit$scaling$factor, 6),
                             halfchange_diff = signif(hc_diff, 2),
                             s_mdscale = round(t_fit, 2), s_metaMDS = round(t_meta, 2))
  cat(sprintf("%s: mdscale found its best in %d of %d starts; metaMDS's best repeated in %d of %d random starts\n",
              name, sum(fit$replicates$same), starts, meta$converged, meta$tries))
}
cat("\n")
options(width = 200)
print(do.call(rbind, rows), row.names = FALSE)
cat("\nprocrustes_r: NA where the two best stresses differ by more than a relative 1e-3",
    "(different minima)\n")
