// Kinds 1 and 2: stress and S-stress of the distances against disparities
// fitted by monotone regression at every evaluation.
#include <cmath>

#include "criteria.h"
#include "disparities.h"
#include "pair_kernels.h"

namespace tavimor {

namespace {

// Kruskal's stress formula 1: sqrt(sum w (dhat - d)^2 / sum w d^2). The
// disparities are held fixed in the gradient.
// With Deferred, the pass that sums the value also writes each pair's
// disparity from its group (see fit_groups_streamed).
template <int P, bool Deferred>
double stress_on_disparities(MdsData& data, const double* X, double* G) {
    const double* w = data.weights.data;
    double* h = data.dhat.data();
    const int* group = data.group_index.data();
    const double* val = data.pava.value.data();
    double a = 0.0, b = 0.0;
    for_each_distance<P>(data, X, [&](int k, double d) {
        if (Deferred) h[k] = val[group[k]];
        const double e = h[k] - d;
        a += w[k] * (e * e);
        b += w[k] * (d * d);
    });
    if (b <= 0) return 0.0;
    const double q = a / b;
    const double s = std::sqrt(q);
    if (s <= 0) return 0.0;
    const double den = b * s;
    scatter_gradient<P, true>(data, X, G, [&](int k, double d) {
        return (((d - h[k]) - d * q) * w[k] / den) / d;
    });
    return s;
}

// S-stress on disparities: sqrt(sum w (dhat^2 - d^2)^2 / sum w d^4). The
// gradient includes the dependence of each group's disparity on the
// distances of its pairs: a pass sums each group's derivative and weight,
// and the gradient pass adds every pair's weighted share of its group's sum
// to the pair's own coefficient.
template <int P, bool Deferred>
double sstress_on_disparities(MdsData& data, const double* X, double* G) {
    const double* w = data.weights.data;
    double* h = data.dhat.data();
    const int* group = data.group_index.data();
    const double* val = data.pava.value.data();
    double a = 0.0, b = 0.0;
    for_each_distance<P>(data, X, [&](int k, double d) {
        if (Deferred) h[k] = val[group[k]];
        const double e = h[k] * h[k] - d * d;
        a += w[k] * (e * e);
        b += w[k] * std::pow(d, 4.0);
    });
    if (b <= 0) return 0.0;
    const double q = a / b;
    const double s = std::sqrt(q);
    if (s <= 0) return 0.0;
    const double den = b * s;
    data.group_h.assign(data.n_groups, 0.0);
    data.group_w.assign(data.n_groups, 0.0);
    double* gh = data.group_h.data();
    double* gw = data.group_w.data();
    for_each_distance<P>(data, X, [&](int k, double d) {
        const double e = h[k] * h[k] - d * d;
        const int g = group[k];
        gh[g] += 2 * w[k] * e * h[k] / den;
        gw[g] += w[k];
    });
    scatter_gradient<P, true>(data, X, G, [&](int k, double d) {
        const double e = h[k] * h[k] - d * d;
        const int g = group[k];
        const double own = (-e - q * (d * d)) * (2 * d * w[k]) / den;
        const double coef = own + (w[k] / gw[g]) * gh[g];
        return coef / d;
    });
    return s;
}

}  // namespace

double nonmetric_criterion(MdsData& data, const double* X, double* G) {
    if (!data.stream_ready) prepare_disparity_stream(data);
    bool deferred = false;
    if (!data.ordered_pairs.empty()) {
        fit_groups_streamed(data, X);
        deferred = true;
    } else {
        distance_pass(data, X, [](int, double) {});
        fit_disparities_prepared(data, data.dist.data());
    }
    const bool stress = data.criterion == nonmetric_stress;
    return with_dims(data.n_dims, [&](auto dims) {
        constexpr int P = decltype(dims)::value;
        if (deferred) {
            return stress ? stress_on_disparities<P, true>(data, X, G)
                          : sstress_on_disparities<P, true>(data, X, G);
        }
        return stress ? stress_on_disparities<P, false>(data, X, G)
                      : sstress_on_disparities<P, false>(data, X, G);
    });
}

}  // namespace tavimor
