#include "disparities.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "pair_kernels.h"
#include "radix_sort.h"
#include "storage.h"

// The regression's push is the innermost step of every nonmetric
// evaluation; inlined, the pool's top group stays in registers.
#if defined(__GNUC__)
#define TAVIMOR_ALWAYS_INLINE inline __attribute__((always_inline))
#define TAVIMOR_NOINLINE __attribute__((noinline))
#else
#define TAVIMOR_ALWAYS_INLINE inline
#define TAVIMOR_NOINLINE
#endif

namespace tavimor {

namespace {

// Makes `stack` able to hold `capacity` groups.
void reserve_stack(PavaStack& stack, int capacity) {
    if (static_cast<int>(stack.value.size()) >= capacity) return;
    try {
        stack.value.resize(capacity);
        stack.weight.resize(capacity);
        stack.size.resize(capacity);
    } catch (const std::bad_alloc&) {
        throw AllocationFailure(static_cast<double>(capacity) * (2 * sizeof(double) + sizeof(int)),
                                "the groups of the monotone regression");
    }
}

// Sizes v to at least n entries; a longer v keeps its length, so that
// repeated fits do not fill it again.
template <class T>
void at_least(std::vector<T>& v, std::size_t n) {
    if (v.size() >= n) return;
    try {
        v.resize(n);
    } catch (const std::bad_alloc&) {
        throw AllocationFailure(static_cast<double>(n) * sizeof(T),
                                "the groups of the monotone regression");
    }
}

// Hands the storage of `owner` to `borrower` for the guard's lifetime and
// back at its end (both by swap, so nothing is copied or allocated).
template <class T>
class Lend {
public:
    Lend(std::vector<T>& owner, std::vector<T>& borrower) : owner_(owner), borrower_(borrower) {
        borrower_.swap(owner_);
    }
    ~Lend() { borrower_.swap(owner_); }
    Lend(const Lend&) = delete;
    Lend& operator=(const Lend&) = delete;

private:
    std::vector<T>& owner_;
    std::vector<T>& borrower_;
};

// Where a regression finds the groups that are not on its stack. Most
// regressions keep every group there (AllGroupsStored). A regression over
// sorted tie blocks, where most groups are single elements (a sorted block
// only pools at its start), keeps only groups of several elements, with
// their first positions in stack.start; a single element's group is its own
// value value[a] and weight weight.at(a), read back when a merge reaches it
// (SinglesAt).
struct AllGroupsStored {
    static constexpr bool stores_all = true;
    double value_at(int) const { return 0.0; }
    double weight_at(int) const { return 0.0; }
};

template <class Weights>
struct SinglesAt {
    static constexpr bool stores_all = false;
    const double* value;
    Weights weight;
    double value_at(int a) const { return value[a]; }
    double weight_at(int a) const { return weight.at(a); }
};

// The regression: elements are fed in order and merge adjacent violators,
// each merge replacing the last two groups by their weighted mean, so a
// group's value is built by successive pairwise means. The group stack is
// grown on demand and kept in the workspace between evaluations. The top
// group is held apart from the stack, which takes the store and reload of
// the stack's top out of the chain of merges, and push_each() holds it, and
// the stack's pointers, in locals for the whole loop: kept in members, it
// would be reloaded after every store to the stack, which may alias them.
// The arithmetic is the same.
template <class Singles>
struct PavaEngine {
    PavaStack& stack;
    Singles singles;
    double* val = nullptr;
    double* wt = nullptr;
    int* sz = nullptr;
    int* st = nullptr;  // first positions, when singles are not stored
    int cap = 0;
    int below = 0;  // groups in the stack arrays, under the top group
    bool any = false;
    double tv = 0.0, tw = 0.0;  // the top group, from position ta, of ts elements
    int ts = 0, ta = 0;

    explicit PavaEngine(PavaStack& s, Singles singles_ = Singles()) : stack(s), singles(singles_) {
        attach();
    }
    void attach() {
        val = stack.value.data();
        wt = stack.weight.data();
        sz = stack.size.data();
        cap = static_cast<int>(stack.value.size());
        if (!Singles::stores_all) {
            st = stack.start.data();
            cap = std::min(cap, static_cast<int>(stack.start.size()));
        }
    }
    void grow() {
        const int want = cap < 1024 ? 1024 : cap + cap / 2;
        reserve_stack(stack, want);
        if (!Singles::stores_all) at_least(stack.start, static_cast<std::size_t>(want));
        attach();
    }
    // Pools the group (v1, w1, s1) below with the group (v, w, s) into
    // (v, w, s): the weighted mean of the two.
    static void merge(double v1, double w1, int s1, double& v, double& w, int& s) {
        const double ws = w1 + w;
        v = (w1 * v1 + w * v) / ws;
        w = ws;
        s += s1;
    }
    // Feeds elements 0 ... count - 1 to the regression in that order;
    // element(e, v, w, a) sets the value, the weight and, where singles are
    // not stored, the position a of element e (the one after the last fed;
    // otherwise a may be left alone).
    template <class Element>
    TAVIMOR_ALWAYS_INLINE void push_each(int count, Element element) {
        double* V = val;
        double* W = wt;
        int* Z = sz;
        int* A = st;
        const Singles single = singles;
        int b = below;
        bool started = any;
        double top_v = tv, top_w = tw;
        int top_s = ts, top_a = ta;
        for (int e = 0; e < count; ++e) {
            double v, w;
            int a = 0;
            element(e, v, w, a);
            if (started && top_v > v) {
                // Merge into the top group, then while the group below is
                // greater.
                int s = 1;
                merge(top_v, top_w, top_s, v, w, s);
                if (Singles::stores_all) {
                    while (b > 0 && V[b - 1] > v) {
                        --b;
                        merge(V[b], W[b], Z[b], v, w, s);
                    }
                } else {
                    int from = top_a;
                    while (from > 0) {
                        if (b > 0 && A[b - 1] + Z[b - 1] == from) {
                            if (!(V[b - 1] > v)) break;
                            --b;
                            merge(V[b], W[b], Z[b], v, w, s);
                            from = A[b];
                        } else {
                            const double v1 = single.value_at(from - 1);
                            if (!(v1 > v)) break;
                            merge(v1, single.weight_at(from - 1), 1, v, w, s);
                            --from;
                        }
                    }
                    top_a = from;
                }
                top_v = v;
                top_w = w;
                top_s = s;
                continue;
            }
            if (started && (Singles::stores_all || top_s > 1)) {
                // No violation: the top group goes onto the stack.
                if (b == cap) {
                    grow();
                    V = val;
                    W = wt;
                    Z = sz;
                    A = st;
                }
                V[b] = top_v;
                W[b] = top_w;
                Z[b] = top_s;
                if (!Singles::stores_all) A[b] = top_a;
                ++b;
            }
            started = true;
            top_v = v;
            top_w = w;
            top_s = 1;
            top_a = a;
        }
        below = b;
        any = started;
        tv = top_v;
        tw = top_w;
        ts = top_s;
        ta = top_a;
    }
    void push(double v, double w) {
        push_each(1, [v, w](int, double& x, double& y, int&) {
            x = v;
            y = w;
        });
    }
    // Puts the top group onto the stack (where it is stored) and ends the
    // fit; returns the number of groups in the stack.
    int finish() {
        if (any && (Singles::stores_all || ts > 1)) {
            if (below == cap) grow();
            val[below] = tv;
            wt[below] = tw;
            sz[below] = ts;
            if (!Singles::stores_all) st[below] = ta;
            ++below;
        }
        any = false;
        return below;
    }
};

using Pool = PavaEngine<AllGroupsStored>;

}  // namespace

void pool_adjacent_violators(const double* values, const double* weights, int L,
                             double* fitted, int* groups) {
    if (L <= 0) return;
    PavaStack stack;
    Pool pool(stack);
    pool.push_each(L, [values, weights](int e, double& v, double& w, int&) {
        v = values[e];
        w = weights[e];
    });
    const int n_groups = pool.finish();
    int a = 0;
    for (int g = 0; g < n_groups; ++g) {
        for (int s = 0; s < stack.size[g]; ++s, ++a) {
            fitted[a] = stack.value[g];
            groups[a] = g;
        }
    }
}

namespace {

// The record's tie blocks: block t holds positions begin(t) ... begin(t + 1)
// - 1 of `order`, whether the starts are stored or every block is one pair.
struct TieBlocks {
    const int* start;
    bool singletons;
    int count;

    explicit TieBlocks(const MdsData& data)
        : start(data.block_start.data()), singletons(data.singleton_blocks()),
          count(singletons ? data.n_pairs : static_cast<int>(data.block_start.size()) - 1) {}
    int begin(int t) const { return singletons ? t : start[t]; }
};

// Fills the table from positions of the fit order to groups
// (DisparityWork::group_lookup), given the first position after each of
// `count` groups (ascending, the last one m). A bucket of the table covers
// at most m / (4 count) positions, so a position's group is mostly its
// bucket's first group; buckets cover at least 4 positions, so the table
// takes at most one int per four pairs.
void build_group_lookup(DisparityWork& work, int n_pairs, const int* end, int count) {
    const long long m = n_pairs;
    int shift = 2;
    while (shift < 30 && (m >> (shift + 1)) >= 4LL * count) ++shift;
    const long long n_buckets = m > 0 ? ((m - 1) >> shift) + 1 : 0;
    work.group_lookup.resize(static_cast<std::size_t>(n_buckets));
    int* lookup = work.group_lookup.data();
    int g = 0;
    for (long long b = 0; b < n_buckets; ++b) {
        const long long pos = b << shift;
        while (end[g] <= pos) ++g;
        lookup[b] = g;
    }
    work.lookup_shift = shift;
}

// For a fit whose groups are runs of positions of `order`: the end
// position of each group (the first position after it) from the stack's
// group sizes (for the secondary approach a size counts tie blocks), and
// the table from positions to groups.
void index_groups_by_position(const MdsData& data, DisparityWork& work, int n_groups,
                              bool counts_blocks) {
    PavaStack& stack = work.pava;
    at_least(stack.end, static_cast<std::size_t>(n_groups));
    const int* size = stack.size.data();
    int* end = stack.end.data();
    const TieBlocks blocks(data);
    int acc = 0;
    for (int g = 0; g < n_groups; ++g) {
        acc += size[g];
        end[g] = counts_blocks ? blocks.begin(acc) : acc;
    }
    build_group_lookup(work, data.n_pairs, end, n_groups);
}

// The distances of the pairs at positions first ... last - 1 of `order`,
// from their packed indices, into out[0 ... last - first - 1].
template <int P>
inline void distances_by_position(const std::uint32_t* pairs, const double* X, std::size_t n,
                                  int p, int first, int last, double* out) {
    for (int a = first; a < last; ++a) {
        const std::uint32_t ij = pairs[a];
        out[a - first] = std::sqrt(squared_distance<P>(X, n, p, static_cast<int>(ij & 0xffff),
                                               static_cast<int>(ij >> 16)));
    }
}

// The distances of the pairs in dissimilarity order, computed a chunk at a
// time into a small buffer ahead of the regression, which asks for them by
// ascending position (a large tie block twice, with restart() between).
// Computed in a separate, branch-free loop, the loads and square roots stay
// off the regression's chain of data-dependent branches, so a mispredicted
// branch does not wait for them. The values are the same as computed one at
// a time.
template <int P>
class StreamedDistances {
public:
    static constexpr int chunk = 256;

    StreamedDistances(const std::uint32_t* pairs, int m, const double* X, std::size_t n, int p)
        : pairs_(pairs), m_(m), X_(X), n_(n), p_(p) {}

    double operator()(int a) {
        if (a >= end_) fill(a);
        return buf_[a - begin_];
    }
    // Lets the next call start from any position, for a second reading.
    void restart() { end_ = 0; }

private:
    void fill(int a) {
        begin_ = a;
        end_ = m_ - a < chunk ? m_ : a + chunk;
        distances_by_position<P>(pairs_, X_, n_, p_, begin_, end_, buf_);
    }

    const std::uint32_t* pairs_;
    int m_;
    const double* X_;
    std::size_t n_;
    int p_;
    double buf_[chunk];
    int begin_ = 0, end_ = 0;
};

// The distances by position, computed elsewhere: sorted[a], awaited from
// `arriving` (if any) as the fit reaches them.
class GivenDistances {
public:
    GivenDistances(const double* sorted, ArrivingDistances* arriving)
        : d_(sorted), arriving_(arriving), ready_(arriving ? 0 : INT_MAX) {}
    double operator()(int a) {
        if (a >= ready_) ready_ = arriving_->await(a);
        return d_[a];
    }

private:
    const double* d_;
    ArrivingDistances* arriving_;
    int ready_;  // the distances of positions below it are there
};

// Prepares a source of distances by position to be read again from an
// earlier position: only the stream needs it.
template <class DistAt>
void restart(DistAt&) {}
template <int P>
void restart(StreamedDistances<P>& dist) {
    dist.restart();
}

// Sorts the tie block at positions lo ... lo + len - 1 of `order` by the
// distances dist_at(a): leaves them ascending in S[lo ... lo + len), equal
// distances in ascending pair index (the order of the pairs in a block), and
// the pair of each in I[0 ... len). The distances are read from dist_at
// twice for a large block rather than stored unsorted.
template <class DistAt>
void sort_tie_block(const MdsData& data, DisparityWork& work, int lo, int len, DistAt& dist_at,
                    double* S, int* I) {
    const int* order = data.order.data();
    if (len < 48) {
        for (int r = 0; r < len; ++r) {
            S[lo + r] = dist_at(lo + r);
            I[r] = order[lo + r];
        }
        radix_detail::insertion_sort_into(S + lo, I, len, S + lo, I);
        return;
    }
    bool again = false;  // whether the block was read once already
    auto gen = [&dist_at, &again, order, lo](std::size_t r, double& d, int& k) {
        if (r == 0) {
            if (again) restart(dist_at);
            again = true;
        }
        const int a = lo + static_cast<int>(r);
        d = dist_at(a);
        k = order[a];
    };
    radix_sort_generated(len, gen, S + lo, I, work.sort_values_tmp, work.sort_tmp,
                         work.sort_counts);
}

// Primary approach. dist_at(a) and weight_at(a) give the distance and the
// weight of the pair at position a of `order`; each tie block is sorted by
// distance and fed to the regression in that order, so the regression sees
// exactly the sequence of the sorted working copy P of `order` (perm).
// Deferred (see fit_groups_streamed), only for a record whose tie blocks
// are single pairs (fits_sorted_blocks false), as rank then holds positions
// of `order`: the groups are indexed by position, the disparities and group
// numbers left to the caller.
template <bool Deferred, class DistAt, class WeightAt>
void fit_primary(MdsData& data, DisparityWork& work, DistAt dist_at, WeightAt weight_at) {
    const int m = data.n_pairs;
    const int* order = data.order.data();
    const double* w = data.weights.data;
    const TieBlocks blocks(data);
    Pool pool(work.pava);
    int* P = nullptr;  // set at the first tie block; before it P equals order
    if (blocks.singletons) {
        // Nothing to sort: the positions in order, without reading starts.
        pool.push_each(m, [&dist_at, &weight_at](int a, double& v, double& w, int&) {
            v = dist_at(a);
            w = weight_at(a);
        });
    } else {
        // The sorted distances and pairs of each block, in storage lent by
        // dhat and group_index, which are written after the last block.
        const Lend<double> lend_dist(data.dhat, work.sorted_dist);
        const Lend<int> lend_pairs(data.group_index, work.block_pairs);
        double* S = work.sorted_dist.data();
        int* I = work.block_pairs.data();
        for (int t = 0; t < blocks.count; ++t) {
            const int lo = blocks.start[t];
            const int len = blocks.start[t + 1] - lo;
            if (len == 1) {
                pool.push(dist_at(lo), weight_at(lo));
                if (P) P[lo] = order[lo];
                continue;
            }
            if (len <= 0) continue;
            if (!P) {
                resize_for(work.perm, static_cast<std::size_t>(m), "the order of the tie blocks",
                           static_cast<std::size_t>(m));
                P = work.perm.data();
                std::memcpy(P, order, sizeof(int) * static_cast<std::size_t>(lo));
            }
            sort_tie_block(data, work, lo, len, dist_at, S, I);
            pool.push_each(len, [S, I, P, w, lo](int r, double& v, double& wr, int&) {
                const int k = I[r];
                v = S[lo + r];
                wr = w[k];
                P[lo + r] = k;
            });
        }
    }
    const int n_groups = pool.finish();
    data.n_groups = n_groups;
    if (Deferred) {
        index_groups_by_position(data, work, n_groups, false);
        return;
    }
    const int* Q = P ? P : order;
    int* group = data.group_index.data();
    double* dhat = data.dhat.data();
    int a = 0;
    for (int g = 0; g < n_groups; ++g) {
        const double v = pool.val[g];
        for (int s = pool.sz[g]; s > 0; --s, ++a) {
            const int k = Q[a];
            dhat[k] = v;
            group[k] = g;
        }
    }
}

// The weights of a fit over sorted tie blocks when they are all equal...
struct EqualWeights {
    double w;
    double at(int) const { return w; }
    double of_pair(int) const { return w; }
    void set(int, double) const {}
};

// ... and otherwise: at(a) is the weight of the pair at position a of the
// sorted order P, which the fit keeps in by_position (the stream's
// ordered_weights: positions in blocks of one pair do not move).
struct PositionedWeights {
    double* by_position;
    const double* by_pair;
    double at(int a) const { return by_position[a]; }
    double of_pair(int k) const { return by_pair[k]; }
    void set(int a, double w) const { by_position[a] = w; }
};

// After a fit over sorted tie blocks: the end positions of the J kept
// groups and a last entry (start and end m) after them, the count in
// stack.before of the positions in kept groups before each, and the table
// from positions to kept groups.
void index_sorted_groups(MdsData& data, DisparityWork& work, int J) {
    PavaStack& stack = work.pava;
    const int m = data.n_pairs;
    const std::size_t entries = static_cast<std::size_t>(J) + 1;
    at_least(stack.start, entries);
    at_least(stack.end, entries);
    at_least(stack.before, entries);
    int* end = stack.end.data();
    int covered = 0;
    for (int j = 0; j < J; ++j) {
        stack.before[j] = covered;
        covered += stack.size[j];
        end[j] = stack.start[j] + stack.size[j];
    }
    stack.start[J] = m;
    end[J] = m;
    stack.before[J] = covered;
    data.n_groups = m - covered + J;
    build_group_lookup(work, m, end, J + 1);
}

// Primary approach with tie blocks to sort, streamed (see
// fits_sorted_blocks): the sorted distances of all positions are kept in
// sorted_dist for the regression; each sorted pair's position goes to rank.
template <class DistAt, class Weights>
void fit_sorted_blocks(MdsData& data, DisparityWork& work, DistAt& dist_at, Weights weights) {
    const TieBlocks blocks(data);
    double* S = work.sorted_dist.data();
    int* I = work.block_pairs.data();
    int* rank = work.stream.rank.data();
    PavaEngine<SinglesAt<Weights>> pool(work.pava, SinglesAt<Weights>{S, weights});
    for (int t = 0; t < blocks.count; ++t) {
        const int lo = blocks.start[t];
        const int len = blocks.start[t + 1] - lo;
        if (len == 1) {
            pool.push_each(1, [&](int, double& v, double& w, int& a) {
                v = dist_at(lo);
                S[lo] = v;
                w = weights.at(lo);
                a = lo;
            });
            continue;
        }
        if (len <= 0) continue;
        sort_tie_block(data, work, lo, len, dist_at, S, I);
        pool.push_each(len, [S, I, rank, weights, lo](int r, double& v, double& w, int& a) {
            const int k = I[r];
            a = lo + r;
            rank[k] = a;
            w = weights.of_pair(k);
            weights.set(a, w);
            v = S[a];
        });
    }
    index_sorted_groups(data, work, pool.finish());
}

// Secondary approach: each tie block is one element, its weighted mean
// distance with its summed weight. Deferred: as for fit_primary.
template <bool Deferred, class DistAt, class WeightAt>
void fit_secondary(MdsData& data, DisparityWork& work, DistAt dist_at, WeightAt weight_at) {
    const TieBlocks blocks(data);
    if (blocks.count <= 0) {
        data.n_groups = 0;
        return;
    }
    const int* order = data.order.data();
    Pool pool(work.pava);
    pool.push_each(blocks.count, [&](int t, double& v, double& w, int&) {
        double wt = 0.0, mt = 0.0;
        for (int a = blocks.begin(t); a < blocks.begin(t + 1); ++a) {
            const double wa = weight_at(a);
            wt += wa;
            mt += wa * dist_at(a);
        }
        v = wt > 0 ? mt / wt : 0.0;
        w = wt;
    });
    const int n_groups = pool.finish();
    data.n_groups = n_groups;
    if (Deferred) {
        index_groups_by_position(data, work, n_groups, true);
        return;
    }
    // Every pair of a tie block takes its block's group and value.
    double* dhat = data.dhat.data();
    int* group = data.group_index.data();
    int t = 0;
    for (int g = 0; g < n_groups; ++g) {
        const double v = pool.val[g];
        const int end_block = t + pool.sz[g];
        for (int a = blocks.begin(t); a < blocks.begin(end_block); ++a) {
            const int k = order[a];
            dhat[k] = v;
            group[k] = g;
        }
        t = end_block;
    }
}

template <bool Deferred, class DistAt, class WeightAt>
void fit_with(MdsData& data, DisparityWork& work, DistAt dist_at, WeightAt weight_at) {
    if (data.tie_mode == 1) {
        fit_primary<Deferred>(data, work, dist_at, weight_at);
    } else {
        fit_secondary<Deferred>(data, work, dist_at, weight_at);
    }
}

// Calls fit_with with the weight source of the prepared record. After a fit
// over sorted tie blocks, ordered_weights is in that fit's order, which
// differs from `order` only inside blocks of several pairs: fit_primary
// reads it only for blocks of one pair (weights by pair otherwise), and
// such a record (tie mode 1) never takes the secondary approach.
template <bool Deferred, class DistAt>
void fit_prepared(MdsData& data, DisparityWork& work, DistAt dist_at) {
    const DisparityStream& stream = work.stream;
    if (stream.equal_weights) {
        const double w = stream.common_weight;
        fit_with<Deferred>(data, work, dist_at, [w](int) { return w; });
    } else if (!stream.ordered_weights.empty()) {
        const double* w = stream.ordered_weights.data();
        fit_with<Deferred>(data, work, dist_at, [w](int a) { return w[a]; });
    } else {
        const double* w = data.weights.data;
        const int* order = data.order.data();
        fit_with<Deferred>(data, work, dist_at, [w, order](int a) { return w[order[a]]; });
    }
}

}  // namespace

void fit_disparities(MdsData& data, DisparityWork& work, const double* d) {
    const double* w = data.weights.data;
    const int* order = data.order.data();
    fit_with<false>(data, work, [d, order](int a) { return d[order[a]]; },
                    [w, order](int a) { return w[order[a]]; });
}

void prepare_disparity_stream(MdsData& data, DisparityWork& work, RangeRunner* ranges) {
    const auto over_positions = [ranges](int count, const std::function<void(int, int)>& fill) {
        if (ranges) {
            ranges->run(count, fill);
        } else {
            fill(0, count);
        }
    };
    DisparityStream& stream = work.stream;
    const int m = data.n_pairs;
    const int* order = data.order.data();
    const double* w = data.weights.data;
    if (!data.singleton_blocks()) {
        stream.max_block = 0;
        for (std::size_t t = 0; t + 1 < data.block_start.size(); ++t) {
            stream.max_block =
                std::max(stream.max_block, data.block_start[t + 1] - data.block_start[t]);
        }
    }
    if (stream.max_block == 1) {
        // Block t is position t: the starts need not be stored. Freed
        // before the arrays below are allocated, which lowers the peak.
        data.block_start.clear();
        data.block_start.shrink_to_fit();
    }
    stream.equal_weights = true;
    for (int k = 1; k < m && stream.equal_weights; ++k) {
        stream.equal_weights = std::memcmp(&w[k], &w[0], sizeof(double)) == 0;
    }
    stream.common_weight = m > 0 ? w[0] : 0.0;
    stream.ordered_weights.clear();
    stream.ordered_weights.shrink_to_fit();
    if (!stream.equal_weights) {
        resize_for(stream.ordered_weights, static_cast<std::size_t>(m),
                   "the weights in dissimilarity order", static_cast<std::size_t>(m));
        double* ow = stream.ordered_weights.data();
        over_positions(m, [ow, w, order](int lo, int hi) {
            for (int a = lo; a < hi; ++a) ow[a] = w[order[a]];
        });
    }
    stream.ordered_pairs.clear();
    stream.ordered_pairs.shrink_to_fit();
    stream.rank.clear();
    stream.rank.shrink_to_fit();
    if (data.n_points <= 65536) {
        const int* pi = data.pair_i.data;
        const int* pj = data.pair_j.data;
        resize_for(stream.ordered_pairs, static_cast<std::size_t>(m),
                   "the pairs in dissimilarity order", static_cast<std::size_t>(m));
        resize_for(stream.rank, static_cast<std::size_t>(m), "the pairs in dissimilarity order",
                   static_cast<std::size_t>(m));
        std::uint32_t* pairs = stream.ordered_pairs.data();
        int* rank = stream.rank.data();
        // order is a permutation: each position writes its own rank entry.
        over_positions(m, [pairs, rank, order, pi, pj](int lo, int hi) {
            for (int a = lo; a < hi; ++a) {
                const int k = order[a];
                pairs[a] = static_cast<std::uint32_t>(pi[k]) |
                           (static_cast<std::uint32_t>(pj[k]) << 16);
                rank[k] = a;
            }
        });
    }
    stream.ready = true;
}

namespace {

// The fit of fit_groups_streamed, with the distances by position from
// dist(a). Kept apart from its callers, the regression's loop is compiled
// as in a function of its own, where it keeps its state in registers.
template <class DistAt>
TAVIMOR_NOINLINE void fit_groups_by_position(MdsData& data, DisparityWork& work, DistAt& dist) {
    const DisparityStream& stream = work.stream;
    if (!fits_sorted_blocks(data, stream)) {
        fit_prepared<true>(data, work, [&dist](int a) { return dist(a); });
        return;
    }
    // The sorted distances and block pairs, in storage lent by dhat and
    // group_index, which the caller's pass writes after the fit.
    const Lend<double> lend_dist(data.dhat, work.sorted_dist);
    const Lend<int> lend_pairs(data.group_index, work.block_pairs);
    if (stream.equal_weights) {
        fit_sorted_blocks(data, work, dist, EqualWeights{stream.common_weight});
    } else {
        fit_sorted_blocks(data, work, dist,
                          PositionedWeights{work.stream.ordered_weights.data(), data.weights.data});
    }
}

}  // namespace

void fit_groups_streamed(MdsData& data, DisparityWork& work, const double* X) {
    const std::uint32_t* pairs = work.stream.ordered_pairs.data();
    const std::size_t n = static_cast<std::size_t>(data.n_points);
    const int p = data.n_dims;
    with_dims(p, [&](auto dims) {
        StreamedDistances<decltype(dims)::value> dist(pairs, data.n_pairs, X, n, p);
        fit_groups_by_position(data, work, dist);
        return 0;
    });
}

void ordered_distances(const MdsData& data, const DisparityWork& work, const double* X,
                       int first, int last, double* out) {
    const std::uint32_t* pairs = work.stream.ordered_pairs.data();
    const std::size_t n = static_cast<std::size_t>(data.n_points);
    const int p = data.n_dims;
    with_dims(p, [&](auto dims) {
        distances_by_position<decltype(dims)::value>(pairs, X, n, p, first, last, out + first);
        return 0;
    });
}

void fit_groups_ordered(MdsData& data, DisparityWork& work, const double* sorted,
                        ArrivingDistances* arriving) {
    GivenDistances dist(sorted, arriving);
    fit_groups_by_position(data, work, dist);
}

void fit_disparities_prepared(MdsData& data, DisparityWork& work, const double* d) {
    const int* order = data.order.data();
    fit_prepared<false>(data, work, [d, order](int a) { return d[order[a]]; });
}

}  // namespace tavimor
