# What a base graphics plot drew, read from the display list of a null PDF
# device (7 x 7 inches unless given): each call of the graphics routines with its
# arguments by name, the axis limits, and the extent of every text label in
# user units.

routine_args <- list(
  C_text = c("xy", "labels", "adj", "pos", "offset", "vfont", "cex", "col", "font"),
  C_plotXY = c("xy", "type", "pch", "lty", "col", "bg", "cex", "lwd"),
  C_title = c("main", "sub", "xlab", "ylab", "line", "outer"),
  C_mtext = c("text", "side", "line", "outer", "at", "adj", "padj", "cex", "col", "font")
)

record_plot <- function(expr, width = 7, height = 7) {
  grDevices::pdf(NULL, width = width, height = height)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  value <- force(expr)
  calls <- lapply(grDevices::recordPlot()[[1]], function(entry) {
    a <- entry[[2]]
    name <- a[[1]]$name
    a <- a[-1]
    known <- routine_args[[name]]
    if (!is.null(known)) names(a)[seq_along(known)] <- known
    list(name = name, args = a)
  })
  texts <- Filter(function(k) k$name == "C_text", calls)
  text <- do.call(rbind, lapply(texts, function(k) {
    a <- k$args
    lab <- as.character(a$labels)
    cex <- rep_len(if (is.null(a$cex)) 1 else a$cex, length(lab))
    size <- function(f) mapply(function(l, k) f(l, "user", cex = k), lab, cex, USE.NAMES = FALSE)
    data.frame(x = a$xy$x, y = a$xy$y, label = lab, w = size(graphics::strwidth),
               h = size(graphics::strheight), stringsAsFactors = FALSE)
  }))
  list(calls = calls, usr = graphics::par("usr"), text = text, value = value)
}

# The arguments of every call of one routine.
drawn <- function(rec, routine) {
  lapply(Filter(function(k) k$name == routine, rec$calls), `[[`, "args")
}
