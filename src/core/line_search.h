// Step length along a descent direction under the strong Wolfe conditions
// (sufficient decrease 1e-4, curvature 0.9): expansion by doubling until the
// minimum is bracketed, then safeguarded quadratic interpolation (zoom). At
// most 30 evaluations.
#ifndef TAVIMOR_LINE_SEARCH_H
#define TAVIMOR_LINE_SEARCH_H

#include <cstddef>
#include <vector>

#include "objective.h"

namespace tavimor {

// Working arrays of N doubles, allocated once per run and reused by every
// line search: the trial point and gradient, and the best accepted trial.
struct LineSearchWork {
    explicit LineSearchWork(std::size_t n)
        : x_trial(n, 0.0), g_trial(n, 0.0), x_accepted(n, 0.0), g_accepted(n, 0.0) {}
    std::vector<double> x_trial, g_trial, x_accepted, g_accepted;
};

struct LineSearchResult {
    double step;      // 0 when no trial was accepted
    double value;     // criterion value at the accepted step
    int evaluations;  // 1 to 30
};

// The first trial step: 1 for a memory direction, otherwise a tenth of the
// configuration's norm (or of the starting norm, or 1) over the norm of d.
double initial_step(bool from_memory, double xnorm, double x0norm, const double* d,
                    std::size_t n);

// Searches along d from x (value f, slope gd = g . d < 0), starting at step
// t0. On success the accepted point and gradient are in work.x_accepted and
// work.g_accepted.
LineSearchResult line_search(Objective& objective, const double* x, double f, const double* d,
                             double gd, double t0, LineSearchWork& work);

}  // namespace tavimor

#endif
