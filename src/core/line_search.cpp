/*
 * Finds a step along d by evaluating the objective at trial points. line_search doubles the step
 * until a trial is good enough or brackets a minimum, then hands the bracket to zoom, which
 * shrinks it. Both phases share one Search, so the evaluation count carries over. A trial fills
 * the trial arrays, and accept() must follow before the next trial if that point is to be kept.
 */
#include "line_search.h"

#include <algorithm>
#include <cmath>

#include "vector_ops.h"

namespace tavimor {

namespace {

constexpr double sufficient_decrease = 1e-4;
constexpr double curvature = 0.9;
constexpr int max_evaluations = 30;
constexpr double safeguard = 0.1;
constexpr double collapse_tol = 1e-14;

struct Search {
    Objective& objective;
    const double* x;
    double f;
    const double* d;
    double gd;
    LineSearchWork& work;
    std::size_t n;
    int count = 0;

    // One trial at step t: returns f_t and leaves the slope in dg.
    double trial(double t, double& dg) {
        // Fetched anew at each trial, because accept() swaps the buffers behind the vectors.
        double* xt = work.x_trial.data();
        for (std::size_t j = 0; j < n; ++j) xt[j] = d[j] * t + x[j];
        const double ft = objective.evaluate(xt, work.g_trial.data());
        dg = dot(work.g_trial.data(), d, n);
        ++count;
        return ft;
    }
    bool above_decrease_line(double t, double ft) const {
        return ft > f + (t * sufficient_decrease) * gd;
    }
    // Relies on gd < 0: with gd = -2 the slope must satisfy |dg| <= 1.8.
    bool strong_curvature(double dg) const { return gd * (-curvature) >= std::fabs(dg); }
    // The trial becomes the accepted point by exchanging the arrays: the
    // next trial writes every entry of x_trial and g_trial before reading.
    void accept() {
        work.x_trial.swap(work.x_accepted);
        work.g_trial.swap(work.g_accepted);
    }

    // Invariant: t_lo is the step held in the accepted arrays, or 0 if none was accepted. t_hi may
    // lie on either side of it.
    LineSearchResult zoom(double t_lo, double f_lo, double dg_lo, double t_hi, double f_hi) {
        for (;;) {
            if (count == max_evaluations) return {t_lo, f_lo, count};
            const double delta = t_hi - t_lo;
            double den = (f_hi - f_lo) - dg_lo * delta;
            den = den + den;
            // Minimiser of the parabola through f_lo with slope dg_lo and through f_hi. For t_lo =
            // 0, f_lo = 1, dg_lo = -1, t_hi = 1, f_hi = 1, den is 2 and tq is 0.5. Without upward
            // curvature the midpoint is used.
            const double tq = den > 0 ? t_lo - ((dg_lo * delta) * delta) / den : 0.5 * delta + t_lo;
            const double a = std::min(t_lo, t_hi), b = std::max(t_lo, t_hi);
            const double w = (b - a) * safeguard;
            // Keeps the trial a tenth of the width away from both ends, so the bracket shrinks
            // each round.
            const double t = (tq > a + w && b - w > tq) ? tq : (t_lo + t_hi) * 0.5;
            double dg;
            const double ft = trial(t, dg);
            if (above_decrease_line(t, ft) || ft >= f_lo) {
                t_hi = t;
                f_hi = ft;
            } else {
                accept();
                if (strong_curvature(dg)) return {t, ft, count};
                // If the slope at t does not descend towards t_hi, the minimum lies back towards
                // the old t_lo, which must be copied before it is overwritten below.
                if (!(delta * dg < 0)) {
                    t_hi = t_lo;
                    f_hi = f_lo;
                }
                t_lo = t;
                f_lo = ft;
                dg_lo = dg;
            }
            if (collapse_tol * std::max(std::fabs(t_lo), 1.0) > std::fabs(t_hi - t_lo)) {
                return {t_lo, f_lo, count};
            }
        }
    }
};

}  // namespace

double initial_step(bool from_memory, double xnorm, double x0norm, const double* d,
                    std::size_t n) {
    if (from_memory) return 1.0;
    const double dnorm = norm2(d, n);
    // The zero tests avoid a first step of length 0. With xnorm = 5 and dnorm = 2 the step is
    // 0.25, a move of length 0.5.
    if (xnorm > 0) return (xnorm * 0.1) / dnorm;
    if (x0norm > 0) return (x0norm * 0.1) / dnorm;
    return 0.1 / dnorm;
}

LineSearchResult line_search(Objective& objective, const double* x, double f, const double* d,
                             double gd, double t0, LineSearchWork& work) {
    Search s{objective, x, f, d, gd, work, work.x_trial.size()};
    double t_prev = 0.0, f_prev = f, dg_prev = gd, t = t0;
    for (;;) {
        double dg;
        const double ft = s.trial(t, dg);
        if (s.above_decrease_line(t, ft) || (s.count > 1 && ft >= f_prev)) {
            return s.zoom(t_prev, f_prev, dg_prev, t, ft);
        }
        s.accept();
        if (s.strong_curvature(dg)) return {t, ft, s.count};
        // The slope has turned upward, so the minimum lies between t_prev and t; t, just accepted,
        // becomes the low end.
        if (dg >= 0) return s.zoom(t, ft, dg, t_prev, f_prev);
        if (s.count == max_evaluations) return {t, ft, s.count};
        t_prev = t;
        f_prev = ft;
        dg_prev = dg;
        t = t + t;
    }
}

}  // namespace tavimor
