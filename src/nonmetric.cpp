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
double stress_on_disparities(MdsData& data, const double* X, double* G) {
    const int m = data.n_pairs;
    const double* w = data.weights.data;
    const double* dist = data.dist.data();
    const double* h = data.dhat.data();
    double a = 0.0, b = 0.0;
    for (int k = 0; k < m; ++k) {
        const double d = dist[k];
        const double e = h[k] - d;
        a += w[k] * (e * e);
        b += w[k] * (d * d);
    }
    if (b <= 0) return 0.0;
    const double q = a / b;
    const double s = std::sqrt(q);
    if (s <= 0) return 0.0;
    const double den = b * s;
    accumulate_gradient(data, X, G, true, [&](int k, double d) {
        return (((d - h[k]) - d * q) * w[k] / den) / d;
    });
    return s;
}

// S-stress on disparities: sqrt(sum w (dhat^2 - d^2)^2 / sum w d^4). The
// gradient includes the dependence of each group's disparity on the
// distances of its pairs.
double sstress_on_disparities(MdsData& data, const double* X, double* G) {
    const int m = data.n_pairs;
    const double* w = data.weights.data;
    const double* dist = data.dist.data();
    const double* h = data.dhat.data();
    const int* group = data.group_index.data();
    double a = 0.0, b = 0.0;
    for (int k = 0; k < m; ++k) {
        const double d = dist[k];
        const double e = h[k] * h[k] - d * d;
        a += w[k] * (e * e);
        b += w[k] * std::pow(d, 4.0);
    }
    if (b <= 0) return 0.0;
    const double q = a / b;
    const double s = std::sqrt(q);
    if (s <= 0) return 0.0;
    const double den = b * s;
    data.group_h.assign(data.n_groups, 0.0);
    data.group_w.assign(data.n_groups, 0.0);
    double* gh = data.group_h.data();
    double* gw = data.group_w.data();
    double* coef = data.coef.data();
    for (int k = 0; k < m; ++k) {
        const double d = dist[k];
        const double e = h[k] * h[k] - d * d;
        const int g = group[k];
        gh[g] += 2 * w[k] * e * h[k] / den;
        gw[g] += w[k];
        coef[k] = (-e - q * (d * d)) * (2 * d * w[k]) / den;
    }
    for (int k = 0; k < m; ++k) {
        const int g = group[k];
        coef[k] += (w[k] / gw[g]) * gh[g];
    }
    accumulate_gradient(data, X, G, true, [coef](int k, double d) { return coef[k] / d; });
    return s;
}

}  // namespace

double nonmetric_criterion(MdsData& data, const double* X, double* G) {
    distance_pass(data, X, [](int, double) {});
    fit_disparities(data, data.dist.data());
    if (data.criterion == nonmetric_stress) return stress_on_disparities(data, X, G);
    return sstress_on_disparities(data, X, G);
}

}  // namespace tavimor
