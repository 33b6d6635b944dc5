# What print() shows of x on one line, every run of white space (the
# wrapping of long lines included) one space.
printed <- function(x) gsub("\\s+", " ", paste(capture.output(print(x)), collapse = " "))
