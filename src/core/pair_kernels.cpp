/*
 * Adds the gradient shares of a run of pairs into the caller's G, and computes distances for a
 * range of pairs. The entry point for gradients first picks how a run finds its points, then the
 * dimension count, and hands the whole run to one loop compiled for that combination. The loop
 * works a chunk at a time: squared distances, then multipliers, then updates in pair order.
 * Nothing is kept between calls and writes go only to the caller's arrays, so threads may run
 * these at the same time on arrays that do not overlap.
 */
#include "pair_kernels.h"

namespace tavimor {

namespace {

// Where a run finds the points of pair k: in the pair list, or, in a
// column run, from the run's first pair: (i0, j0) for pair `first`, (i0 +
// 1, j0) for the next, and so on.
struct ListedPairs {
    const int* pi;
    const int* pj;
    // The unused int gives both index types the same constructor, which the templates below rely
    // on.
    ListedPairs(const MdsData& data, int) : pi(data.pair_i.data), pj(data.pair_j.data) {}
    int i(int k) const { return pi[k]; }
    int j(int k) const { return pj[k]; }
};
struct ColumnPairs {
    // The offset from pair index to point i, which may be negative: a run whose pair 10 has i = 3
    // stores -7, so pair 12 gives i = 5.
    int i_minus_k, j0;
    // Reads the lists at `first`, so the run must hold at least one pair.
    ColumnPairs(const MdsData& data, int first)
        : i_minus_k(data.pair_i.data[first] - first), j0(data.pair_j.data[first]) {}
    int i(int k) const { return i_minus_k + k; }
    int j(int) const { return j0; }
};

// scatter_run for P = 0: the dimension count read at run time.
template <class Index>
void scatter_any_dims(const MdsData& data, const double* X, double* G, int origin,
                      std::size_t stride, const PairRun& r, bool skip,
                      const PairMultipliers* computed, const double* given) {
    const std::size_t n = static_cast<std::size_t>(data.n_points);
    const int p = data.n_dims;
    const Index pairs(data, r.first);
    double sq[pair_chunk], own_mult[pair_chunk];
    // A run from 5 to 75 is taken as chunks of 32, 32 and 6 pairs.
    for (int lo = r.first; lo < r.last; lo += pair_chunk) {
        const int len = r.last - lo < pair_chunk ? r.last - lo : pair_chunk;
        for (int c = 0; c < len; ++c) {
            sq[c] = squared_distance<0>(X, n, p, pairs.i(lo + c), pairs.j(lo + c));
        }
        // `given` is indexed by pair and own_mult by place in the chunk; the shift by lo lets
        // mult[c] serve both. One of `computed` and `given` must be set, or own_mult is read
        // unfilled.
        const double* mult = given ? given + lo : own_mult;
        if (computed) computed->fill(lo, len, sq, own_mult);
        for (int c = 0; c < len; ++c) {
            // Such a pair's multiplier may be infinite after a division by its distance, and 0 *
            // Inf would put a NaN into G. Differences so small that their squares underflow to 0
            // are left out as well.
            if (skip && sq[c] <= 0) continue;
            const int i = pairs.i(lo + c), j = pairs.j(lo + c);
            const double cm = mult[c];
            for (int t = 0; t < p; ++t) {
                const std::size_t off = t * n, g_off = t * stride;
                const double delta = (X[i + off] - X[j + off]) * cm;
                // With origin 40 and stride 20, point 45 in dimension 1 is at G[25].
                if (r.sides & side_i) G[(i - origin) + g_off] += delta;
                if (r.sides & side_j) G[(j - origin) + g_off] -= delta;
            }
        }
    }
}

// scatter_run for P = 1 ... 3. A chunk of pairs at a time: first the
// coordinate differences and the squared distances, two pairs at once (see
// lanes.h), then the multipliers, then the updates in pair order. A pair
// is at distance 0 where its squared distance is (NaN is neither).
template <int P, class Index>
void scatter_known_dims(const MdsData& data, const double* X, double* G, int origin,
                        std::size_t stride, const PairRun& r, bool skip,
                        const PairMultipliers* computed, const double* given) {
    const std::size_t n = static_cast<std::size_t>(data.n_points);
    const Index pairs(data, r.first);
    double diff[P][pair_chunk], sq[pair_chunk], own_mult[pair_chunk];
    // While a point is held, acc has its current entries and G's are stale, so nothing may touch
    // them in G until the store. Point indices are not negative, so -1 means none.
    int cur = -1;  // the point whose entries are held in acc
    HeldPoint<P> acc;
    for (int lo = r.first; lo < r.last; lo += pair_chunk) {
        const int len = r.last - lo < pair_chunk ? r.last - lo : pair_chunk;
        int c = 0;
        for (; c + 2 <= len; c += 2) {
            const int k = lo + c;
            const int i0 = pairs.i(k), j0 = pairs.j(k), i1 = pairs.i(k + 1), j1 = pairs.j(k + 1);
            Lanes2 s = lanes2(0.0);
            for (int t = 0; t < P; ++t) {
                const std::size_t off = t * n;
                const Lanes2 df =
                    lanes2(X[i0 + off], X[i1 + off]) - lanes2(X[j0 + off], X[j1 + off]);
                store2(diff[t] + c, df);
                s = s + df * df;
            }
            store2(sq + c, s);
        }
        // Only the run's last chunk can have an odd pair left, as pair_chunk is even. It gets the
        // same operations in the same order as the lanes.
        for (; c < len; ++c) {
            const int i = pairs.i(lo + c), j = pairs.j(lo + c);
            double s = 0.0;
            for (int t = 0; t < P; ++t) {
                diff[t][c] = X[i + t * n] - X[j + t * n];
                s += diff[t][c] * diff[t][c];
            }
            sq[c] = s;
        }
        const double* mult = given ? given + lo : own_mult;
        if (computed) computed->fill(lo, len, sq, own_mult);
        // Point j's entries are not this run's to write and may lie outside G, so no point is
        // held: cur stays -1 and the store at the end does nothing.
        if (r.sides == side_i) {
            for (c = 0; c < len; ++c) {
                if (skip && sq[c] <= 0) continue;
                const int i = pairs.i(lo + c);
                for (int t = 0; t < P; ++t) G[(i - origin) + t * stride] += diff[t][c] * mult[c];
            }
            continue;
        }
        for (c = 0; c < len; ++c) {
            const int i = pairs.i(lo + c), j = pairs.j(lo + c);
            // The old point goes back to G before anything else is updated, since the new pair may
            // have it as its i: after (5, 4), pair (4, 7) adds to entries of point 4 in G.
            if (j != cur) {
                if (cur >= 0) acc.store(G, cur - origin, stride);
                cur = j;
                acc.load(G, j - origin, stride);
            }
            if (skip && sq[c] <= 0) continue;
            // Here point i may lie outside the rows of G, so only the held entries change.
            if (r.sides == side_j) {
                acc.subtract(diff, c, mult[c]);
            } else if (i != j) {
                acc.add(G, i - origin, stride, diff, c, mult[c]);
            } else {
                // acc.add() would write point i's half to G, where the later store of the same
                // point would overwrite it.
                acc.add_self(diff, c, mult[c]);
            }
        }
    }
    // The last held point reaches G only here; an empty run has held none and writes nothing.
    if (cur >= 0) acc.store(G, cur - origin, stride);
}

// With count = 5, pairs 0 to 3 go through the lanes and the fifth through the scalar loop. A count
// of 0 writes nothing.
template <int P>
void distances_known_dims(const MdsData& data, const double* X, int first, int count,
                          double* out) {
    const std::size_t n = static_cast<std::size_t>(data.n_points);
    const int* pi = data.pair_i.data + first;
    const int* pj = data.pair_j.data + first;
    int c = 0;
    for (; c + 2 <= count; c += 2) {
        Lanes2 sq = lanes2(0.0);
        for (int t = 0; t < P; ++t) {
            const std::size_t off = t * n;
            const Lanes2 df = lanes2(X[pi[c] + off], X[pi[c + 1] + off]) -
                              lanes2(X[pj[c] + off], X[pj[c + 1] + off]);
            sq = sq + df * df;
        }
        store2(out + c, sqrt2(sq));
    }
    for (; c < count; ++c) out[c] = std::sqrt(squared_distance<P>(X, n, P, pi[c], pj[c]));
}

// Turns the dimension count into a template argument once per run, so the inner loops have a fixed
// length; any count other than 1 to 3 takes the general loop.
template <class Index>
void scatter_run_of(const MdsData& data, const double* X, double* G, int origin,
                    std::size_t stride, const PairRun& r, bool skip,
                    const PairMultipliers* computed, const double* given) {
    switch (data.n_dims) {
        case 1:
            return scatter_known_dims<1, Index>(data, X, G, origin, stride, r, skip, computed,
                                                given);
        case 2:
            return scatter_known_dims<2, Index>(data, X, G, origin, stride, r, skip, computed,
                                                given);
        case 3:
            return scatter_known_dims<3, Index>(data, X, G, origin, stride, r, skip, computed,
                                                given);
        default:
            return scatter_any_dims<Index>(data, X, G, origin, stride, r, skip, computed, given);
    }
}

}  // namespace

// The column flag is taken on trust: a run marked so whose pairs do not step i by 1 at a fixed j
// would update the wrong points. A run of one pair may carry it, as its pair is read from the
// lists either way.
void scatter_run(const MdsData& data, const double* X, double* G, int origin, std::size_t stride,
                 const PairRun& r, bool skip, const PairMultipliers* computed,
                 const double* given) {
    if (r.column) {
        scatter_run_of<ColumnPairs>(data, X, G, origin, stride, r, skip, computed, given);
    } else {
        scatter_run_of<ListedPairs>(data, X, G, origin, stride, r, skip, computed, given);
    }
}

// `out` is indexed from the start of the range, not by pair: first = 64 and count = 32 put pair 64
// in out[0] and pair 95 in out[31].
void pair_distances(const MdsData& data, const double* X, int first, int count, double* out) {
    const std::size_t n = static_cast<std::size_t>(data.n_points);
    const int p = data.n_dims;
    switch (p) {
        case 1: return distances_known_dims<1>(data, X, first, count, out);
        case 2: return distances_known_dims<2>(data, X, first, count, out);
        case 3: return distances_known_dims<3>(data, X, first, count, out);
        default:
            for (int c = 0; c < count; ++c) {
                out[c] = std::sqrt(squared_distance<0>(X, n, p, data.pair_i.data[first + c],
                                                       data.pair_j.data[first + c]));
            }
    }
}

}  // namespace tavimor
