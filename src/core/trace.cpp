/*
 * Formats the rows of the optimizer's progress table and hands each to the host as one finished
 * string.
 */
#include "trace.h"

#include <cstdio>
#include <string>

namespace tavimor {

namespace {

template <class... Args>
void print_formatted(Host& host, const char* format, Args... args) {
    char line[256];
    const int len = std::snprintf(line, sizeof line, format, args...);
    if (len < 0) return;
    // snprintf returns the full length even when it cuts the text, so 255 characters still fit
    // beside the terminator, while 256 take the second pass below.
    if (static_cast<std::size_t>(len) < sizeof line) {
        host.print(std::string(line, static_cast<std::size_t>(len)));
        return;
    }
    // The extra character holds snprintf's terminator; the resize drops it again.
    std::string text(static_cast<std::size_t>(len) + 1, '\0');
    std::snprintf(&text[0], text.size(), format, args...);
    text.resize(static_cast<std::size_t>(len));
    host.print(text);
}

}  // namespace

void print_trace_header(Host& host) {
    host.print("\n   Iteration       Criterion   Norm of gradient    Norm of step   Line search\n");
}

// Iteration 0 has no step or line search yet, so the row ends after the gradient norm.
void print_start_row(Host& host, double f, double gnorm) {
    print_formatted(host, "  %10d  %14.6g  %16.6g\n", 0, f, gnorm);
}

void print_iteration_row(Host& host, int iter, double f, double gnorm, double snorm,
                         int evaluations) {
    print_formatted(host, "  %10d  %14.6g  %16.6g  %14.6g  %10d\n", iter, f, gnorm, snorm,
                    evaluations);
}

}  // namespace tavimor
