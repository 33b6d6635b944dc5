// The passes over the pair list shared by the distance-based criteria:
// pair distances, and the gradient accumulation from one multiplier per
// pair. Coordinates are added in ascending dimension from 0.0 and pairs in
// ascending index, which fixes the rounding of every result.
//
// The kernels are compiled for a dimension count known at compile time
// (P = 1, 2, 3) and for any other count (P = 0, count read at run time);
// with_dims picks the instance. The gradient pass (scatter_run) is compiled
// once per P in pair_kernels.cpp, whatever the criterion: it asks the
// criterion for the multipliers of a chunk of pairs at a time
// (PairMultipliers), so that each formula is compiled once. The value
// passes, whose cost is their sum's chain of additions, keep the distance
// and the term in one loop (for_distances). On one thread the distance of
// a pair is recomputed where a pass needs it rather than stored: the
// computation is the same in every pass, so the value is the same to the
// bit, and recomputing it costs less than writing and reading back a
// vector of m doubles. A team of threads recomputes them too (parallel.h).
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

// The distances of pairs first ... first + count - 1 into out[0 ...
// count - 1].
void pair_distances(const MdsData& data, const double* X, int first, int count, double* out);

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

// The gradient passes take the pairs a chunk of this many at a time.
constexpr int pair_chunk = 32;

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
    void add(double* G, int i, std::size_t n, const double (*diff)[pair_chunk], int c, double cm) {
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
    void subtract(const double (*diff)[pair_chunk], int c, double cm) {
        a0 -= diff[0][c] * cm;
        if (Dims > 1) a1 -= diff[1][c] * cm;
        if (Dims > 2) a2 -= diff[2][c] * cm;
    }
    // A pair of the held point with itself: both updates go to it.
    void add_self(const double (*diff)[pair_chunk], int c, double cm) {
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

// A criterion's multipliers of a gradient pass. fill(first, count, sq,
// mult) writes into mult[c] the multiplier of pair first + c, c < count <=
// pair_chunk, from sq[c], the pair's squared distance (the square root is
// taken here, beside the criterion's divisions, which it can then share the
// divider with). A gradient pass on a team calls it from every thread at
// once.
class PairMultipliers {
public:
    virtual void fill(int first, int count, const double* sq, double* mult) const = 0;

protected:
    ~PairMultipliers() = default;
};

// The multipliers coef(k, d) of a criterion, d the pair's distance,
// computed two pairs at a time (see lanes.h): coef must compute both lanes
// with the operations it applies to one; write it for `auto d`, reading
// arrays through at().
template <class Coef>
class Multipliers final : public PairMultipliers {
public:
    explicit Multipliers(Coef coef) : coef_(coef) {}
    void fill(int first, int count, const double* sq, double* mult) const override {
        int c = 0;
        for (; c + 2 <= count; c += 2) store2(mult + c, coef_(first + c, sqrt2(load2(sq + c))));
        for (; c < count; ++c) mult[c] = coef_(first + c, std::sqrt(sq[c]));
    }
    // The same from the distances d[c].
    void from_distances(int first, int count, const double* d, double* mult) const {
        int c = 0;
        for (; c + 2 <= count; c += 2) store2(mult + c, coef_(first + c, load2(d + c)));
        for (; c < count; ++c) mult[c] = coef_(first + c, d[c]);
    }

private:
    Coef coef_;
};

template <class Coef>
Multipliers<Coef> multipliers(Coef coef) {
    return Multipliers<Coef>(coef);
}

// Which ends of a pair (i, j) = (pair_i[k], pair_j[k]) a gradient pass
// updates: the entries of point i, of point j, or both.
enum Sides : unsigned { side_i = 1, side_j = 2, both_sides = 3 };

// Consecutive pairs first ... last - 1 whose sides a pass updates. In a
// column run the pairs are (i, j), (i + 1, j), ... (a column of a distance
// matrix, in the order of R's dist objects), and their indices need not be
// read.
struct PairRun {
    int first;
    int last;
    unsigned sides;
    bool column;
};

// Adds the shares of the pairs of run r into G, in pair order: the
// coordinate differences times the pair's multiplier, added to the entries
// of point i and subtracted from those of point j (only to those of the
// run's sides). The multipliers are computed by `computed` from the
// distances, or, with `computed` null, given in mult[k] (no distance is
// then needed). G holds the entries of points from `origin` on, column by
// column with `stride` between columns: entry (q, t) at G[(q - origin) + t
// * stride]. With `skip`, pairs at distance 0 are left out (those whose
// squared distance is 0, for given multipliers).
//
// For a known dimension count, the entries of point pair_j[k] stay in
// registers while consecutive pairs share it (as in the column order of a
// distance matrix), so their updates do not wait on a store and reload of
// the same entries; each entry still receives the same operations in the
// same order. A pair with i == j updates only with both sides (its two
// updates go to the same entries).
void scatter_run(const MdsData& data, const double* X, double* G, int origin, std::size_t stride,
                 const PairRun& r, bool skip, const PairMultipliers* computed,
                 const double* given);

// The shares of every pair, both sides, in pair order, into G (all points).
inline void scatter_gradient(const MdsData& data, const double* X, double* G, bool skip,
                             const PairMultipliers& mult) {
    scatter_run(data, X, G, 0, static_cast<std::size_t>(data.n_points),
                PairRun{0, data.n_pairs, both_sides, false}, skip, &mult, nullptr);
}

// The shares of every pair, both sides, in pair order, on one thread, with
// the multipliers coef(k, d) compiled into the pass (see Multipliers for
// coef); term(k, d) is called with every pair's distance in pair order
// before, so a criterion whose multipliers do not depend on its value sums
// it in the same pass. With Skip, pairs at distance 0 are left out. The
// operations and their order are those of scatter_gradient(): this is the
// metric kinds' pass, whose few operations per pair leave the calls of
// PairMultipliers and the runtime choices of scatter_run() measurable.
template <int P, bool Skip, class Term, class Coef>
void scatter_compiled(const MdsData& data, const double* X, double* G, Term term, Coef coef) {
    const std::size_t n = static_cast<std::size_t>(data.n_points);
    const int p = data.n_dims;
    const int* pi = data.pair_i.data;
    const int* pj = data.pair_j.data;
    const int m = data.n_pairs;
    if (P == 0) {
        for (int k = 0; k < m; ++k) {
            const int i = pi[k], j = pj[k];
            const double d = std::sqrt(squared_distance<0>(X, n, p, i, j));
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
    // A chunk of pairs at a time: the coordinate differences, the
    // distances and the multipliers two pairs at once (see lanes.h), then
    // the updates in pair order.
    constexpr int dims = P > 0 ? P : 1;
    double diff[dims][pair_chunk], dist[pair_chunk], mult[pair_chunk];
    int cur = -1;  // the point whose entries are held in acc
    HeldPoint<dims> acc;
    for (int lo = 0; lo < m; lo += pair_chunk) {
        const int len = m - lo < pair_chunk ? m - lo : pair_chunk;
        int c = 0;
        for (; c + 2 <= len; c += 2) {
            const int k = lo + c;
            Lanes2 sq = lanes2(0.0);
            for (int t = 0; t < dims; ++t) {
                const std::size_t off = t * n;
                const Lanes2 df = lanes2(X[pi[k] + off], X[pi[k + 1] + off]) -
                                  lanes2(X[pj[k] + off], X[pj[k + 1] + off]);
                store2(diff[t] + c, df);
                sq = sq + df * df;
            }
            const Lanes2 d = sqrt2(sq);
            store2(dist + c, d);
            store2(mult + c, coef(k, d));
        }
        for (; c < len; ++c) {
            const int k = lo + c, i = pi[k], j = pj[k];
            double sq = 0.0;
            for (int t = 0; t < dims; ++t) {
                diff[t][c] = X[i + t * n] - X[j + t * n];
                sq += diff[t][c] * diff[t][c];
            }
            dist[c] = std::sqrt(sq);
            mult[c] = coef(k, dist[c]);
        }
        for (c = 0; c < len; ++c) {
            const int k = lo + c, i = pi[k], j = pj[k];
            if (j != cur) {
                if (cur >= 0) acc.store(G, cur, n);
                cur = j;
                acc.load(G, j, n);
            }
            term(k, dist[c]);
            if (Skip && dist[c] <= 0) continue;
            if (i != j) {
                acc.add(G, i, n, diff, c, mult[c]);
            } else {
                acc.add_self(diff, c, mult[c]);
            }
        }
    }
    if (cur >= 0) acc.store(G, cur, n);
}

}  // namespace tavimor

#endif
