// The two passes over the pair list shared by the distance-based criteria:
// pair distances, and the gradient accumulation from one coefficient per
// pair. Both add coordinates in ascending dimension and pairs in ascending
// index, which fixes the rounding of every result.
#ifndef TAVIMOR_PAIR_KERNELS_H
#define TAVIMOR_PAIR_KERNELS_H

#include <cmath>

#include "mds_data.h"

namespace tavimor {

// Euclidean distance between points i and j of X (n rows, p columns).
inline double pair_distance(const double* X, int n, int p, int i, int j) {
    double s = 0.0;
    for (int t = 0; t < p; ++t) {
        const double diff = X[i + static_cast<std::size_t>(t) * n] - X[j + static_cast<std::size_t>(t) * n];
        s += diff * diff;
    }
    return std::sqrt(s);
}

// Every pair distance into data.dist; calls term(k, d) with each, in pair
// order, so a criterion can fold its first sum into the same pass.
template <class Term>
void distance_pass(MdsData& data, const double* X, Term term) {
    const int n = data.n_points, p = data.n_dims, m = data.n_pairs;
    const int* pi = data.pair_i.data;
    const int* pj = data.pair_j.data;
    double* dist = data.dist.data();
    for (int k = 0; k < m; ++k) {
        const double d = pair_distance(X, n, p, pi[k], pj[k]);
        dist[k] = d;
        term(k, d);
    }
}

// Adds each pair's share into G: the coordinate differences times the
// multiplier coef(k, d). With skip_coincident, pairs with d <= 0 are left out.
template <class Coef>
void accumulate_gradient(const MdsData& data, const double* X, double* G, bool skip_coincident,
                         Coef coef) {
    const int n = data.n_points, p = data.n_dims, m = data.n_pairs;
    const int* pi = data.pair_i.data;
    const int* pj = data.pair_j.data;
    const double* dist = data.dist.data();
    for (int k = 0; k < m; ++k) {
        const double d = dist[k];
        if (skip_coincident && d <= 0) continue;
        const double c = coef(k, d);
        const int i = pi[k], j = pj[k];
        for (int t = 0; t < p; ++t) {
            const std::size_t off = static_cast<std::size_t>(t) * n;
            const double delta = (X[i + off] - X[j + off]) * c;
            G[i + off] += delta;
            G[j + off] -= delta;
        }
    }
}

}  // namespace tavimor

#endif
