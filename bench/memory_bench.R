# Memory of a whole mdscale() call: a nonmetric fit of a full dist object with
# unit weights, in child R processes.
#
#   R_LIBS=build/lib Rscript bench/memory_bench.R [n=8000] [max_iter=200] [reps=1]
#                                                 [start=classical] [replicates=1]
#                                                 [threads=]   (default: mdscale()'s)
#   R_LIBS=build/lib Rscript bench/memory_bench.R part=allocations [n=2000]
#
# Each child builds the same dist object (n points, normal in 5 dimensions,
# seeded); one then calls mdscale(d, max_iter = max_iter, start = start,
# replicates = replicates), the other does not. The figures are bytes per pair
# above that baseline: the difference of the two processes' peak resident
# memory (/usr/bin/time -v, "Maximum resident set size"), and R's heap in the
# fitting child, gc()'s "max used" after gc(reset = TRUE) with d already
# built, less what was in use before the fit.
#
# part=allocations lists, for one fit in this process, the allocations of R
# vectors of at least a quarter of a byte per pair (utils::Rprofmem(), needs
# R built with memory profiling), with the R call that made each, so that
# the copies of per-pair vectors can be found.
args <- commandArgs(trailingOnly = TRUE)
setting <- function(name, default) {
  hit <- grep(paste0("^", name, "="), args, value = TRUE)
  if (length(hit)) sub("^[^=]*=", "", hit[1L]) else default
}
part <- setting("part", "rss")
n <- as.integer(setting("n", if (part == "rss") "8000" else "2000"))
max_iter <- as.integer(setting("max_iter", "200"))
reps <- as.integer(setting("reps", "1"))
start <- setting("start", "classical")
replicates <- as.integer(setting("replicates", "1"))
threads <- setting("threads", "")
threads <- if (nzchar(threads)) as.integer(threads) else NULL
pairs <- n * (n - 1) / 2

make_dist <- function(n) {
  set.seed(1)
  dist(matrix(rnorm(5 * n), n))
}

cat(sprintf(paste("cores: %d detected; n = %d (%.0f pairs), max_iter = %d, start = %s,",
                  "replicates = %d, threads = %s\n"),
            parallel::detectCores(), n, pairs, max_iter, start, replicates,
            if (is.null(threads)) "default" else threads))
fit_call <- function(d) {
  mdscale(d, max_iter = max_iter, start = start, replicates = replicates, threads = threads)
}

if (part == "child") {
  fit_it <- setting("fit", "1") == "1"
  suppressPackageStartupMessages(library(Tavimor))
  d <- make_dist(n)
  invisible(gc(reset = TRUE))
  before <- sum(gc()[, 2L])
  time <- system.time(if (fit_it) fit <- fit_call(d))[["elapsed"]]
  heap <- sum(gc()[, 6L]) - before
  cat(sprintf("HEAP_MB %.3f\n", heap))
  if (fit_it) cat(sprintf("FIT %.1f s, %d iterations\n", time, fit$iter))
  quit(save = "no")
}

if (part == "allocations") {
  suppressPackageStartupMessages(library(Tavimor))
  d <- make_dist(n)
  file <- tempfile()
  utils::Rprofmem(file, threshold = pairs / 4)
  fit <- fit_call(d)
  utils::Rprofmem(NULL)
  lines <- readLines(file)
  bytes <- as.numeric(sub(" *:.*", "", lines))
  calls <- sub("^[0-9]+ *: *", "", lines)
  keep <- !is.na(bytes)
  shown <- data.frame(bytes_per_pair = round(bytes[keep] / pairs, 2),
                      calls = substr(calls[keep], 1, 110))
  print(shown, right = FALSE)
  cat(sprintf("total: %.1f bytes per pair allocated in vectors of this size\n",
              sum(bytes[keep]) / pairs))
  quit(save = "no")
}

# One child: its peak resident memory (bytes) and R heap figure (MB).
child <- function(fit_it) {
  out <- tempfile()
  status <- system2("/usr/bin/time", c("-v", file.path(R.home("bin"), "Rscript"),
                                       shQuote(normalizePath(sub("^--file=", "", grep(
                                         "^--file=", commandArgs(), value = TRUE)))),
                                       "part=child", paste0("n=", n),
                                       paste0("max_iter=", max_iter), paste0("start=", start),
                                       paste0("replicates=", replicates),
                                       if (!is.null(threads)) paste0("threads=", threads),
                                       paste0("fit=", as.integer(fit_it))),
                    stdout = out, stderr = out)
  text <- readLines(out)
  if (status != 0) stop("the child process failed:\n", paste(text, collapse = "\n"))
  rss <- as.numeric(sub(".*: *", "", grep("Maximum resident set size", text, value = TRUE)))
  heap <- as.numeric(sub("HEAP_MB ", "", grep("^HEAP_MB", text, value = TRUE)))
  list(rss = rss * 1024, heap = heap * 2^20,
       fit = sub("FIT ", "", grep("^FIT", text, value = TRUE)))
}

for (r in seq_len(reps)) {
  base <- child(FALSE)
  fit <- child(TRUE)
  cat(sprintf(paste0("run %d: peak RSS %.0f MB without the fit, %.0f MB with it: %.1f bytes ",
                     "per pair above baseline; R heap max used above baseline %.1f bytes ",
                     "per pair (the fit: %s)\n"),
              r, base$rss / 2^20, fit$rss / 2^20, (fit$rss - base$rss) / pairs, fit$heap / pairs,
              fit$fit))
}
