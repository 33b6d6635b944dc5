/*
 * Evaluates a criterion once, or minimises it, from a configuration copied out of the problem
 * input. Both entry points build the record and its working storage, load the problem, and move
 * the disparities out of the record once the evaluations are done. The minimiser repeats
 * direction, line search, step and optional rescaling, and offers each accepted step's change of x
 * and of the gradient to the correction memory that later directions draw on.
 */
#include "engine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "criteria.h"
#include "direction.h"
#include "line_search.h"
#include "one_nan.h"
#include "trace.h"
#include "vector_ops.h"

namespace tavimor {

void validate(const EngineOptions& options) {
    if (options.memory_size < 1) {
        throw std::invalid_argument("memory_size = " + std::to_string(options.memory_size) +
                                    " must be at least 1");
    }
    // A negative window would become a huge unsigned number in the lag test of minimise, so
    // slow_progress could not be reached.
    if (options.window < 0) {
        throw std::invalid_argument("window = " + std::to_string(options.window) +
                                    " must be at least 0");
    }
}

const char* stop_reason_text(int reason) {
    switch (reason) {
        case iteration_limit: return "iteration limit";
        case small_criterion: return "criterion below tol";
        case slow_progress: return "slow progress";
        case small_gradient: return "small gradient";
        case small_step: return "small step or failed line search";
        default: return "unknown";
    }
}

MinimiseResult minimise(Objective& objective, std::vector<double>& x, bool normalise,
                        const EngineOptions& options, Host& host, double length) {
    const std::size_t n = x.size();
    // the size of x that the relative tests and the first step read
    const auto size_of = [&](const std::vector<double>& v) {
        return length > 0 ? length : norm2(v.data(), n);
    };
    const bool trace = options.trace == trace_table;
    const double tol = options.tol;
    std::vector<double> g(n, 0.0), d(n, 0.0), s(n, 0.0), y(n, 0.0);
    std::vector<double> alpha;
    LineSearchWork work(n);
    CorrectionMemory memory(options.memory_size, n);

    double f = objective.evaluate(x.data(), g.data());
    int iter = 0, reason = iteration_limit;
    std::vector<double> history(1, f);
    double gnorm = norm2(g.data(), n);
    const double x0norm = norm2(x.data(), n);
    const double x0size = size_of(x);
    if (trace) {
        print_trace_header(host);
        print_start_row(host, f, gnorm);
    }
    // An exactly zero gradient also ends the run: no step can be taken.
    if (tol > f) {
        reason = small_criterion;
    } else if (f * tol > gnorm * x0size || gnorm == 0) {
        reason = small_gradient;
    }

    // iteration_limit doubles as the mark of a run still going, so a start that already meets a
    // test skips the loop and returns with iter 0.
    while (reason == iteration_limit && iter < options.max_iter) {
        ++iter;
        const Direction dir = search_direction(g.data(), memory, d.data(), alpha);
        const double t0 = dir.from_memory ? 1.0
                                          : initial_step(false, size_of(x), x0size, d.data(), n);
        const LineSearchResult ls = line_search(objective, x.data(), f, d.data(), dir.gd, t0, work);
        // The negated comparison makes a NaN step count as a failure too. A failure along steepest
        // descent ends the run, so one iteration is retried at most once.
        if (!(ls.step > 0)) {
            if (dir.from_memory) {
                // Try the same iteration again from steepest descent.
                memory.clear();
                --iter;
                continue;
            }
            reason = small_step;
            break;
        }
        // The differences must be taken before the swaps below, after which x and g already hold
        // the accepted point.
        for (std::size_t j = 0; j < n; ++j) {
            s[j] = work.x_accepted[j] - x[j];
            y[j] = work.g_accepted[j] - g[j];
        }
        x.swap(work.x_accepted);
        g.swap(work.g_accepted);
        f = ls.value;
        const double snorm = norm2(s.data(), n);
        if (normalise && x0norm > 0) {
            // The criterion does not change with scale, so its gradient shrinks as x grows. With a
            // starting norm of 2 and a new norm of 4, sigma is 0.5: x and s are halved, g and y
            // doubled, and the product of s and y stays the same. The stored pairs need the same
            // change before the new one joins them.
            const double sigma = x0norm / norm2(x.data(), n);
            for (std::size_t j = 0; j < n; ++j) {
                x[j] = x[j] * sigma;
                s[j] = s[j] * sigma;
                g[j] = g[j] / sigma;
                y[j] = y[j] / sigma;
            }
            memory.rescale(sigma);
        }
        memory.offer(s.data(), y.data());
        gnorm = norm2(g.data(), n);
        if (trace) print_iteration_row(host, iter, f, gnorm, snorm, ls.evaluations);
        // Entry 0 is the starting value, so the lag test with window 5 first applies at iteration
        // 5, against that value. With window 0 it compares f with itself, and holds whenever tol
        // and f are positive.
        history.push_back(f);
        const std::size_t h = history.size();
        const double xnorm = size_of(x);
        if (tol > f) {
            reason = small_criterion;
        } else if (h > static_cast<std::size_t>(options.window) &&
                   history[h - 1 - options.window] > 0 &&
                   tol * history[h - 1 - options.window] >
                       std::fabs(history[h - 1 - options.window] - f)) {
            reason = slow_progress;
        } else if (f * tol > gnorm * xnorm || gnorm == 0) {
            reason = small_gradient;
        } else if (options.step_tol * xnorm > snorm) {
            reason = small_step;
        }
        host.check_interrupt();
    }

    // The line search may have evaluated other points last, and rescaling moves x afterwards. This
    // call makes the value, and the disparities run_engine reads from the record, belong to the
    // returned x.
    f = objective.evaluate(x.data(), g.data());
    return {f, iter, reason};
}

EvaluationResult evaluate_once(const ProblemInput& in, Host& host, ThreadSettings threads) {
    MdsData data;
    data.host = &host;
    CriterionWork work(threads);
    load_problem(data, in, work.parallel.intake_team(in));
    std::vector<double> x(in.conf.data, in.conf.data + in.conf.size);
    std::vector<double> g(x.size(), 0.0);
    const double f = evaluate_criterion(data, work, x.data(), g.data());
    unify_nans(data.dhat);
    return {f, std::move(g), std::move(data.dhat)};
}

EngineResult run_engine(const ProblemInput& in, const EngineOptions& options, Host& host,
                        ThreadSettings threads) {
    validate(options);
    MdsData data;
    data.host = &host;
    CriterionObjective objective(data, threads);
    load_problem(data, in, objective.intake_team(in));
    // minimise overwrites its x, so it gets a copy and the input stays as it was.
    std::vector<double> x(in.conf.data, in.conf.data + in.conf.size);
    const bool normalise = is_scale_free(data.criterion);
    const MinimiseResult r = minimise(objective, x, normalise, options, host);
    unify_nans(data.dhat);
    return {std::move(x), r.value, std::move(data.dhat), r.iter, r.reason};
}

}  // namespace tavimor
