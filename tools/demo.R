# Nonmetric scaling of the road distances between 21 European cities
# (datasets::eurodist) from the classical start, with the progress table;
# writes the configuration and the Shepard diagram as PNG pictures to the
# folder given as the argument (default build/figures; make figures writes
# man/figures/, the pictures of the README).
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[[1]] else file.path("build", "figures")
library(Tavimor)
fit <- mdscale(eurodist, ndim = 2, criterion = "stress", trace = TRUE)
cat("\n")
print(fit)

# Turn the map to north up and west left: a reflection of an axis changes no
# distance, so the fit stays the same.
flip <- c(fit$conf["Lisbon", 1] > fit$conf["Athens", 1],
          fit$conf["Stockholm", 2] < fit$conf["Athens", 2])
fit$conf[, flip] <- -fit$conf[, flip]

dir.create(out, recursive = TRUE, showWarnings = FALSE)
picture <- function(file, type, main) {
  grDevices::png(file.path(out, file), width = 720, height = 720, res = 110)
  on.exit(grDevices::dev.off())
  plot(fit, type, main = main)
}
picture("eurodist.png", "configuration",
        sprintf("eurodist, nonmetric MDS (stress %.4f)", fit$value))
picture("eurodist-shepard.png", "shepard",
        sprintf("eurodist, Shepard diagram (stress %.4f)", fit$value))
cat(sprintf("\nwrote %s and %s\n", file.path(out, "eurodist.png"),
            file.path(out, "eurodist-shepard.png")))
