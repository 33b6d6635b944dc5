# Nonmetric scaling of the road distances between 21 European cities
# (datasets::eurodist) from the classical start, with the progress table;
# writes the configuration and the Shepard diagram as PNG pictures to
# man/figures/ (the pictures of the README).
library(Tavimor)
fit <- mdscale(eurodist, ndim = 2, criterion = "stress", trace = TRUE)
cat("\n")
print(fit)

dir.create(file.path("man", "figures"), recursive = TRUE, showWarnings = FALSE)
picture <- function(file, type) {
  grDevices::png(file.path("man", "figures", file), width = 720, height = 720, res = 110)
  on.exit(grDevices::dev.off())
  # north up: the classical axes of eurodist run south to north on D2
  plot(fit, type)
}
picture("eurodist.png", "configuration")
picture("eurodist-shepard.png", "shepard")
cat("\nwrote man/figures/eurodist.png and man/figures/eurodist-shepard.png\n")
