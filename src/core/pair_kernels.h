// The passes over the pair list shared by the distance-based criteria:
// pair distances, and the gradient accumulation from one coefficient per
// pair. Coordinates are added in ascending dimension from 0.0 and pairs in
// ascending index, which fixes the rounding of every result.
//
// Every kernel is compiled for a dimension count known at compile time
// (P = 1, 2, 3) and for any other count (P = 0, count read at run time);
// with_dims picks the instance. On one thread the distance of a pair is
// recomputed where a pass needs it rather than stored: the computation is
// the same in every pass, so the value is the same to the bit, and
// recomputing it costs less than writing and reading back a vector of m
// doubles. A team of threads recomputes them too (parallel.h).
#ifndef TAVIMOR_PAIR_KERNELS_H
#define TAVIMOR_PAIR_KERNELS_H

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "lanes.h"
#include "mds_data.h"
#include "storage.h"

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

// Calls term(k, d) with the distance d of every pair k from first to
// last - 1, in pair order.
template <int P, class Term>
inline void for_distances(const MdsData& data, const double* X, int first, int last, Term term) {
    const std::size_t n = static_cast<std::size_t>(data.n_points);
    const int p = data.n_dims;
    const int* pi = data.pair_i.data;
    const int* pj = data.pair_j.data;
    for (int k = first; k < last; ++k) {
        term(k, std::sqrt(squared_distance<P>(X, n, p, pi[k], pj[k])));
    }
}

// The same for every pair.
template <int P, class Term>
inline void for_each_distance(const MdsData& data, const double* X, Term term) {
    for_distances<P>(data, X, 0, data.n_pairs, term);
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

// The gradient entries of the point that consecutive pairs share, held in
// scalars (an array here is kept in memory by the compiler and reloaded at
// every pair), for 1 to 3 dimensions.
template <int Dims>
struct HeldPoint {
    double a0 = 0.0, a1 = 0.0, a2 = 0.0;

    void load(const double* G, int j, std::size_t n) {
        a0 = G[j];
        if (Dims > 1) a1 = G[j + n];
        if (Dims > 2) a2 = G[j + 2 * n];
    }
    void store(double* G, int j, std::size_t n) const {
        G[j] = a0;
        if (Dims > 1) G[j + n] = a1;
        if (Dims > 2) G[j + 2 * n] = a2;
    }
    // Pair (i, held point): delta_t = diff[t][c] * cm is added to G's entry
    // of point i and subtracted from the held entry.
    template <int Chunk>
    void add(double* G, int i, std::size_t n, const double (*diff)[Chunk], int c, double cm) {
        const double d0 = diff[0][c] * cm;
        G[i] += d0;
        a0 -= d0;
        if (Dims > 1) {
            const double d1 = diff[1][c] * cm;
            G[i + n] += d1;
            a1 -= d1;
        }
        if (Dims > 2) {
            const double d2 = diff[2][c] * cm;
            G[i + 2 * n] += d2;
            a2 -= d2;
        }
    }
    // Pair (i, held point), the held point's update only.
    template <int Chunk>
    void subtract(const double (*diff)[Chunk], int c, double cm) {
        a0 -= diff[0][c] * cm;
        if (Dims > 1) a1 -= diff[1][c] * cm;
        if (Dims > 2) a2 -= diff[2][c] * cm;
    }
    // A pair of the held point with itself: both updates go to it.
    template <int Chunk>
    void add_self(const double (*diff)[Chunk], int c, double cm) {
        const double d0 = diff[0][c] * cm;
        a0 += d0;
        a0 -= d0;
        if (Dims > 1) {
            const double d1 = diff[1][c] * cm;
            a1 += d1;
            a1 -= d1;
        }
        if (Dims > 2) {
            const double d2 = diff[2][c] * cm;
            a2 += d2;
            a2 -= d2;
        }
    }
};

// Which ends of a pair (i, j) = (pair_i[k], pair_j[k]) a scatter updates:
// the entries of point i, of point j, or both.
enum Sides : unsigned { side_i = 1, side_j = 2, both_sides = 3 };

// Where scatter_pairs finds the points of pair k: in the pair list, or, in
// a column of a distance matrix, from the first pair of the range: (i0, j0)
// for pair `first`, (i0 + 1, j0) for the next, and so on.
struct ListedPairs {
    const int* pi;
    const int* pj;
    ListedPairs(const MdsData& data, int)
        : pi(data.pair_i.data), pj(data.pair_j.data) {}
    int i(int k) const { return pi[k]; }
    int j(int k) const { return pj[k]; }
};
struct ColumnPairs {
    int i_minus_k, j0;
    ColumnPairs(const MdsData& data, int first)
        : i_minus_k(data.pair_i.data[first] - first), j0(data.pair_j.data[first]) {}
    int i(int k) const { return i_minus_k + k; }
    int j(int) const { return j0; }
};

// The multipliers of scatter_pairs: computed by coef(k, d) from the pair's
// distance d (for a known dimension count also with the distances of the
// pairs k and k + 1 as Lanes2: coef must compute both lanes with the
// operations it applies to one; write it for `auto d`, reading arrays
// through at()), or given in an array, where no distance is needed.
template <class Coef>
struct ComputedMultipliers {
    static constexpr bool uses_distance = true;
    Coef coef;
    template <class D>
    D operator()(int k, D d) const {
        return coef(k, d);
    }
};
struct GivenMultipliers {
    static constexpr bool uses_distance = false;
    const double* mult;
    template <class D>
    D operator()(int k, D d) const {
        return at(d, mult, k);
    }
};

// Adds the shares of pairs first ... last - 1 into G, in pair order: the
// coordinate differences times the pair's multiplier (ComputedMultipliers
// or GivenMultipliers), added to the entries of point i and subtracted
// from those of point j (only to those of the sides S). G holds the entries of points from
// `origin` on, column by column with `stride` between columns: entry
// (q, t) at G[(q - origin) + t * stride]. With Skip, pairs at distance 0
// are left out (those whose squared distance is 0, when the multipliers
// need no distance). Before that, for computed multipliers, term(k, d) is
// called for every pair, so a criterion whose multipliers do not depend on
// its value can sum the value in the same pass.
//
// For a known dimension count, the entries of point pair_j[k] stay in
// registers while consecutive pairs share it (as in the column order of a
// distance matrix), so their updates do not wait on a store and reload of
// the same entries; each entry still receives the same operations in the
// same order. A pair with i == j updates only with both sides (its two
// updates go to the same entries).
template <int P, bool Skip, unsigned S, class Index, class Term, class Multipliers>
inline void scatter_pairs(const MdsData& data, const double* X, double* G, int origin,
                          std::size_t stride, int first, int last, Term term,
                          Multipliers multiplier) {
    constexpr bool uses_distance = Multipliers::uses_distance;
    const std::size_t n = static_cast<std::size_t>(data.n_points);
    const int p = data.n_dims;
    if (first >= last) return;
    const Index pairs(data, first);
    if (P == 0) {
        for (int k = first; k < last; ++k) {
            const int i = pairs.i(k), j = pairs.j(k);
            const double sq = squared_distance<P>(X, n, p, i, j);
            double d = sq;
            if (uses_distance) {
                d = std::sqrt(sq);
                term(k, d);
            }
            if (Skip && d <= 0) continue;
            const double c = multiplier(k, d);
            for (int t = 0; t < p; ++t) {
                const std::size_t off = t * n, g_off = t * stride;
                const double delta = (X[i + off] - X[j + off]) * c;
                if (S & side_i) G[(i - origin) + g_off] += delta;
                if (S & side_j) G[(j - origin) + g_off] -= delta;
            }
        }
        return;
    }
    // A chunk of pairs at a time: first the coordinate differences, the
    // distances and the multipliers, two pairs at once (see lanes.h), then
    // the updates in pair order. Without distances, dist holds the squared
    // distances, for the test of Skip.
    constexpr int dims = P > 0 ? P : 1;
    constexpr int chunk = 128;
    double diff[dims][chunk], dist[chunk], mult[chunk];
    int cur = -1;  // the point whose entries are held in acc
    HeldPoint<dims> acc;
    for (int lo = first; lo < last; lo += chunk) {
        const int len = last - lo < chunk ? last - lo : chunk;
        int c = 0;
        for (; c + 2 <= len; c += 2) {
            const int k = lo + c;
            const int i0 = pairs.i(k), j0 = pairs.j(k), i1 = pairs.i(k + 1), j1 = pairs.j(k + 1);
            Lanes2 sq = lanes2(0.0);
            for (int t = 0; t < dims; ++t) {
                const std::size_t off = t * n;
                const Lanes2 df =
                    lanes2(X[i0 + off], X[i1 + off]) - lanes2(X[j0 + off], X[j1 + off]);
                store2(diff[t] + c, df);
                sq = sq + df * df;
            }
            const Lanes2 d = uses_distance ? sqrt2(sq) : sq;
            store2(dist + c, d);
            store2(mult + c, multiplier(k, d));
        }
        for (; c < len; ++c) {
            const int k = lo + c, i = pairs.i(k), j = pairs.j(k);
            double sq = 0.0;
            for (int t = 0; t < dims; ++t) {
                diff[t][c] = X[i + t * n] - X[j + t * n];
                sq += diff[t][c] * diff[t][c];
            }
            dist[c] = uses_distance ? std::sqrt(sq) : sq;
            mult[c] = multiplier(k, dist[c]);
        }
        for (c = 0; c < len; ++c) {
            const int k = lo + c, i = pairs.i(k), j = pairs.j(k);
            if ((S & side_j) && j != cur) {
                if (cur >= 0) acc.store(G, cur - origin, stride);
                cur = j;
                acc.load(G, j - origin, stride);
            }
            if (uses_distance) term(k, dist[c]);
            if (Skip && dist[c] <= 0) continue;
            const double cm = mult[c];
            if (S == both_sides) {
                if (i != j) {
                    acc.add(G, i - origin, stride, diff, c, cm);
                } else {
                    acc.add_self(diff, c, cm);
                }
            } else if (S == side_i) {
                for (int t = 0; t < dims; ++t) G[(i - origin) + t * stride] += diff[t][c] * cm;
            } else {
                acc.subtract(diff, c, cm);
            }
        }
    }
    if (cur >= 0) acc.store(G, cur - origin, stride);
}

// The multipliers coef(k, d) of pairs first ... last - 1 into
// mult[first ... last - 1], computed as scatter_pairs computes them (two
// pairs at a time for a known dimension count); each pair's distance is
// also given to seen(k, d), in pair order.
template <int P, class Coef, class Seen>
inline void pair_multipliers(const MdsData& data, const double* X, int first, int last,
                             Coef coef, double* mult, Seen seen) {
    const std::size_t n = static_cast<std::size_t>(data.n_points);
    const int p = data.n_dims;
    const int* pi = data.pair_i.data;
    const int* pj = data.pair_j.data;
    int k = first;
    if (P > 0) {
        for (; k + 2 <= last; k += 2) {
            Lanes2 sq = lanes2(0.0);
            for (int t = 0; t < P; ++t) {
                const std::size_t off = t * n;
                const Lanes2 df = lanes2(X[pi[k] + off], X[pi[k + 1] + off]) -
                                  lanes2(X[pj[k] + off], X[pj[k + 1] + off]);
                sq = sq + df * df;
            }
            const Lanes2 d = sqrt2(sq);
            store2(mult + k, coef(k, d));
            double both[2];
            store2(both, d);
            seen(k, both[0]);
            seen(k + 1, both[1]);
        }
    }
    for (; k < last; ++k) {
        const double d = std::sqrt(squared_distance<P>(X, n, p, pi[k], pj[k]));
        mult[k] = coef(k, d);
        seen(k, d);
    }
}

// The shares of every pair, both sides, in pair order (see scatter_pairs).
template <int P, bool Skip, class Term, class Coef>
inline void scatter_gradient(const MdsData& data, const double* X, double* G, Term term,
                             Coef coef) {
    scatter_pairs<P, Skip, both_sides, ListedPairs>(data, X, G, 0,
                                                    static_cast<std::size_t>(data.n_points), 0,
                                                    data.n_pairs, term,
                                                    ComputedMultipliers<Coef>{coef});
}

template <int P, bool Skip, class Coef>
inline void scatter_gradient(const MdsData& data, const double* X, double* G, Coef coef) {
    scatter_gradient<P, Skip>(data, X, G, [](int, double) {}, coef);
}

// Every pair distance into `out`; calls term(k, d) with each, in pair
// order, so a criterion can fold its first sum into the same pass.
template <class Term>
void distance_pass(const MdsData& data, const double* X, std::vector<double>& out, Term term) {
    const int n = data.n_points, p = data.n_dims, m = data.n_pairs;
    const int* pi = data.pair_i.data;
    const int* pj = data.pair_j.data;
    resize_for(out, static_cast<std::size_t>(m), "the distances", static_cast<std::size_t>(m));
    double* dist = out.data();
    for (int k = 0; k < m; ++k) {
        const double d = pair_distance(X, n, p, pi[k], pj[k]);
        dist[k] = d;
        term(k, d);
    }
}

}  // namespace tavimor

#endif
