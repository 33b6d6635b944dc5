# The README's pictures of a fit used with vegan and ggplot2: a nonmetric
# scaling of the Bray-Curtis dissimilarities of the dune meadow vegetation,
# fitted from the table (vegan::dune), drawn by autoplot() with the sites
# coloured by moisture and shaped by management and the species as red
# crosses, and by vegan's stressplot(). Writes PNG pictures
# to the folder given as the argument (default man/figures).
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[[1]] else file.path("man", "figures")
for (pkg in c("vegan", "ggplot2")) {
  if (!requireNamespace(pkg, quietly = TRUE)) stop("these pictures need the ", pkg, " package")
}
library(Tavimor)
library(ggplot2)
suppressPackageStartupMessages(library(vegan))
data(dune, dune.env)
fit <- mdscale(dune, distance = "bray")
print(fit)

dir.create(out, recursive = TRUE, showWarnings = FALSE)
conf_file <- file.path(out, "dune-autoplot.png")
ggsave(conf_file, autoplot(fit, data = dune.env, colour = "Moisture", shape = "Management") +
         labs(title = "Dune meadows, nonmetric MDS of Bray-Curtis dissimilarities"),
       width = 7, height = 6, dpi = 110)
shepard_file <- file.path(out, "dune-stressplot.png")
grDevices::png(shepard_file, width = 720, height = 620, res = 110)
stressplot(fit, main = "Dune meadows: Shepard diagram")
invisible(grDevices::dev.off())
cat(sprintf("wrote %s and %s\n", conf_file, shepard_file))
