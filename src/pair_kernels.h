// The passes over the pair list shared by the distance-based criteria:
// pair distances, and the gradient accumulation from one coefficient per
// pair. Coordinates are added in ascending dimension from 0.0 and pairs in
// ascending index, which fixes the rounding of every result.
//
// Every kernel is compiled for a dimension count known at compile time
// (P = 1, 2, 3) and for any other count (P = 0, count read at run time);
// with_dims picks the instance. The distance of a pair is recomputed where
// a pass needs it rather than stored: the computation is the same in every
// pass, so the value is the same to the bit, and recomputing it costs less
// than writing and reading back a vector of m doubles.
#ifndef TAVIMOR_PAIR_KERNELS_H
#define TAVIMOR_PAIR_KERNELS_H

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "mds_data.h"

namespace tavimor {

template <int P>
using DimsTag = std::integral_constant<int, P>;

// Calls f(DimsTag<P>()) with P = p for p in 1 ... 3, otherwise P = 0.
template <class F>
inline auto with_dims(int p, F&& f) -> decltype(f(DimsTag<0>())) {
    switch (p) {
        case 1: return f(DimsTag<1>());
        case 2: return f(DimsTag<2>());
        case 3: return f(DimsTag<3>());
        default: return f(DimsTag<0>());
    }
}

// Squared Euclidean distance between points i and j of X (column stride n):
// the squared coordinate differences summed from 0.0 in ascending dimension.
template <int P>
inline double squared_distance(const double* X, std::size_t n, int p, int i, int j) {
    const int dims = P > 0 ? P : p;
    double s = 0.0;
    for (int t = 0; t < dims; ++t) {
        const double diff = X[i + t * n] - X[j + t * n];
        s += diff * diff;
    }
    return s;
}

// Euclidean distance between points i and j of X (n rows, p columns).
inline double pair_distance(const double* X, int n, int p, int i, int j) {
    return std::sqrt(squared_distance<0>(X, static_cast<std::size_t>(n), p, i, j));
}

// Calls term(k, d) with the distance d of every pair k, in pair order.
template <int P, class Term>
inline void for_each_distance(const MdsData& data, const double* X, Term term) {
    const std::size_t n = static_cast<std::size_t>(data.n_points);
    const int p = data.n_dims, m = data.n_pairs;
    const int* pi = data.pair_i.data;
    const int* pj = data.pair_j.data;
    for (int k = 0; k < m; ++k) term(k, std::sqrt(squared_distance<P>(X, n, p, pi[k], pj[k])));
}

// The distances of pairs first ... first + count - 1 into out.
template <int P>
inline void pair_distances(const MdsData& data, const double* X, int first, int count,
                           double* out) {
    const std::size_t n = static_cast<std::size_t>(data.n_points);
    const int p = data.n_dims;
    const int* pi = data.pair_i.data + first;
    const int* pj = data.pair_j.data + first;
    for (int c = 0; c < count; ++c) out[c] = std::sqrt(squared_distance<P>(X, n, p, pi[c], pj[c]));
}

// Adds each pair's share into G, in pair order: the coordinate differences
// times the multiplier coef(k, d), d being the pair's distance. With
// Skip, pairs with d <= 0 are left out. Before that, term(k, d) is called
// for every pair, so a criterion whose multipliers do not depend on its
// value can sum the value in the same pass.
//
// For a known dimension count, the entries of point pair_j[k] stay in
// registers while consecutive pairs share it (as in the column order of a
// distance matrix), so their updates do not wait on a store and reload of
// the same entries; each entry still receives the same operations in the
// same order.
template <int P, bool Skip, class Term, class Coef>
inline void scatter_gradient(const MdsData& data, const double* X, double* G, Term term,
                             Coef coef) {
    const std::size_t n = static_cast<std::size_t>(data.n_points);
    const int p = data.n_dims, m = data.n_pairs;
    const int* pi = data.pair_i.data;
    const int* pj = data.pair_j.data;
    if (P == 0) {
        for (int k = 0; k < m; ++k) {
            const int i = pi[k], j = pj[k];
            const double d = std::sqrt(squared_distance<P>(X, n, p, i, j));
            term(k, d);
            if (Skip && d <= 0) continue;
            const double c = coef(k, d);
            for (int t = 0; t < p; ++t) {
                const std::size_t off = t * n;
                const double delta = (X[i + off] - X[j + off]) * c;
                G[i + off] += delta;
                G[j + off] -= delta;
            }
        }
        return;
    }
    constexpr int dims = P > 0 ? P : 1;
    int cur = -1;        // the point whose entries are held in acc
    double acc[dims] = {};
    for (int k = 0; k < m; ++k) {
        const int i = pi[k], j = pj[k];
        if (j != cur) {
            if (cur >= 0) {
                for (int t = 0; t < dims; ++t) G[cur + t * n] = acc[t];
            }
            cur = j;
            for (int t = 0; t < dims; ++t) acc[t] = G[j + t * n];
        }
        double diff[dims];
        double sq = 0.0;
        for (int t = 0; t < dims; ++t) {
            diff[t] = X[i + t * n] - X[j + t * n];
            sq += diff[t] * diff[t];
        }
        const double d = std::sqrt(sq);
        term(k, d);
        if (Skip && d <= 0) continue;
        const double c = coef(k, d);
        if (i != j) {
            for (int t = 0; t < dims; ++t) {
                const double delta = diff[t] * c;
                G[i + t * n] += delta;
                acc[t] -= delta;
            }
        } else {
            for (int t = 0; t < dims; ++t) {
                const double delta = diff[t] * c;
                acc[t] += delta;
                acc[t] -= delta;
            }
        }
    }
    if (cur >= 0) {
        for (int t = 0; t < dims; ++t) G[cur + t * n] = acc[t];
    }
}

template <int P, bool Skip, class Coef>
inline void scatter_gradient(const MdsData& data, const double* X, double* G, Coef coef) {
    scatter_gradient<P, Skip>(data, X, G, [](int, double) {}, coef);
}

// Every pair distance into data.dist; calls term(k, d) with each, in pair
// order, so a criterion can fold its first sum into the same pass.
template <class Term>
void distance_pass(MdsData& data, const double* X, Term term) {
    const int n = data.n_points, p = data.n_dims, m = data.n_pairs;
    const int* pi = data.pair_i.data;
    const int* pj = data.pair_j.data;
    data.dist.resize(static_cast<std::size_t>(m));
    double* dist = data.dist.data();
    for (int k = 0; k < m; ++k) {
        const double d = pair_distance(X, n, p, pi[k], pj[k]);
        dist[k] = d;
        term(k, d);
    }
}

}  // namespace tavimor

#endif
