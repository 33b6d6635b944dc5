#include <algorithm>
#include <cmath>

#include "criteria.h"
#include "one_nan.h"
#include "pair_kernels.h"
#include "parallel.h"

namespace tavimor {

namespace {

// Kinds 3 and 4 make two passes: the distances with the value's sum, then,
// past the guard, the gradient, which recomputes each distance. Kind 5's
// multipliers do not depend on its value: one pass does both (on a team,
// the gradient is made while the calling thread sums the value). W is the
// weights' array or UnitWeight: these passes are compiled for both, as
// reading the weights through PairWeights cost them 2 to 5 % on one thread.

// Kind 3: sqrt(sum w (delta - d)^2 / sum w delta^2).
template <class W>
double metric_stress_criterion(MdsData& data, ParallelWork* par, const double* X, double* G, W w) {
    const double* delta = data.dissim.data;
    const double a = sum_over_pairs(data, par, X, [&](int k, double d) {
        const double e = delta[k] - d;
        return w[k] * (e * e);
    });
    const double s = std::sqrt(a / data.sum_wd2);
    if (s <= 0) return 0.0;
    const double den = data.sum_wd2 * s;
    scatter_compiled_alone<true>(data, par, X, G, [&](int k, auto d) {
        return ((d - at(d, delta, k)) * at(d, w, k) / den) / d;
    });
    return s;
}

// Kind 4: sqrt(sum w (d^2 - delta^2)^2 / sum w delta^4).
template <class W>
double metric_sstress_criterion(MdsData& data, ParallelWork* par, const double* X, double* G, W w) {
    const double* delta = data.dissim.data;
    const double a = sum_over_pairs(data, par, X, [&](int k, double d) {
        const double e = d * d - delta[k] * delta[k];
        return w[k] * (e * e);
    });
    const double s = std::sqrt(a / data.sum_wd4);
    if (s <= 0) return 0.0;
    const double den = data.sum_wd4 * s;
    scatter_compiled_alone<false>(data, par, X, G, [&](int k, auto d) {
        const auto dk = at(d, delta, k);
        const auto g = (d * d - dk * dk) * at(d, w, k) / den;
        return 2 * g;
    });
    return s;
}

// Kind 5: Sammon's error, sum w (delta - d)^2 / delta over sum w delta.
template <class W>
double sammon_criterion(MdsData& data, ParallelWork* par, const double* X, double* G, W w) {
    const double* delta = data.dissim.data;
    const double sum_wd = data.sum_wd;
    const auto term = [&](int k, double d) {
        const double e = delta[k] - d;
        return w[k] * (e * e) / delta[k];
    };
    const auto coef = [&](int k, auto d) {
        const auto dk = at(d, delta, k);
        const auto g = 2 * at(d, w, k) * (d - dk) / (dk * sum_wd);
        return g / d;
    };
    double a = 0.0;
    if (!par) {
        with_dims(data.n_dims, [&](auto dims) {
            scatter_compiled<decltype(dims)::value, true>(
                data, X, G, [&](int k, double d) { a += term(k, d); }, coef);
        });
        return a / sum_wd;
    }
    // The pass that sums the value stores the multipliers; the gradient
    // starts on each thread once every multiplier is made, while the
    // calling thread may still be adding the value.
    double* mult = par->pair_values(data.n_pairs);
    const Multipliers<decltype(coef)> chunks(coef);
    const auto gather = [&](int part) { gather_part(*par, data, X, G, true, nullptr, mult, part); };
    TasksAside aside;
    aside.count = par->team().size();
    aside.needs_blocks = true;
    aside.run = gather;
    ordered_sums(*par, data.n_pairs, 1, [&](int lo, int hi, double* const* t) {
        double dist[pair_chunk];
        for (int k0 = lo; k0 < hi; k0 += pair_chunk) {
            const int len = std::min(pair_chunk, hi - k0);
            pair_distances(data, X, k0, len, dist);
            chunks.from_distances(k0, len, dist, mult + k0);
            for (int c = 0; c < len; ++c) t[0][k0 - lo + c] = term(k0 + c, dist[c]);
        }
    }, &a, aside);
    return a / sum_wd;
}

// Any other code: value 0; every multiplier is 0.
double unknown_criterion(MdsData& data, const double* X, double* G) {
    scatter_gradient(data, X, G, true, multipliers([](int, auto d) { return 0.0 / d; }));
    return 0.0;
}

// f(w) with the record's weights: their array, or UnitWeight.
template <class F>
double with_weights(const MdsData& data, F f) {
    return data.unit_weights ? f(UnitWeight()) : f(data.weights.data);
}

// The value of the record's criterion at X, its gradient added into G.
double criterion_value(MdsData& data, CriterionWork& work, const double* X, double* G) {
    // Strain's passes are over the points' matrices and stay on one thread.
    ParallelWork* par = nullptr;
    if (data.criterion != strain && work.parallel.engage(data)) {
        par = &work.parallel;
    }
    switch (data.criterion) {
        case strain: return strain_criterion(data, work.strain, X, G);
        case nonmetric_stress:
        case nonmetric_sstress: return nonmetric_criterion(data, work.nonmetric, par, X, G);
        case interval_stress:
        case spline_stress:
            // the disparities of the transformation fitted at X, then the
            // stress pass of kind 1 against them
            fit_transformation_at(data, work.transformation, par, X);
            return stress_on_given_disparities(data, work.nonmetric, par, X, G,
                                               work.transformation.unit_weights);
        case metric_stress:
            return with_weights(data, [&](auto w) {
                return metric_stress_criterion(data, par, X, G, w);
            });
        case metric_sstress:
            return with_weights(data, [&](auto w) {
                return metric_sstress_criterion(data, par, X, G, w);
            });
        case sammon:
            return with_weights(data, [&](auto w) {
                return sammon_criterion(data, par, X, G, w);
            });
        default: return unknown_criterion(data, X, G);
    }
}

}  // namespace

CriterionWork::CriterionWork(ThreadSettings threads) : parallel(threads) {}

CriterionWork::~CriterionWork() = default;

double evaluate_criterion(MdsData& data, CriterionWork& work, const double* X, double* G) {
    const std::size_t len = static_cast<std::size_t>(data.n_points) * static_cast<std::size_t>(
                                std::max(data.n_dims, 0));
    std::fill(G, G + len, 0.0);
    const double f = criterion_value(data, work, X, G);
    // Everything after an evaluation runs on the calling thread: with one
    // NaN in value and gradient, its bits are those of every thread count.
    unify_nans(G, len);
    return unify_nan(f);
}

}  // namespace tavimor
