#include "disparities.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "pair_kernels.h"
#include "parallel.h"
#include "radix_sort.h"
#include "storage.h"
#include "threads.h"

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

TeamFit::TeamFit() = default;
TeamFit::~TeamFit() = default;
DisparityWork::DisparityWork() = default;
DisparityWork::~DisparityWork() = default;

namespace {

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

// Makes `stack` able to hold `capacity` groups (a fit on a team may have
// lengthened some of its arrays only).
void reserve_stack(PavaStack& stack, int capacity) {
    const std::size_t c = static_cast<std::size_t>(capacity);
    at_least(stack.value, c);
    at_least(stack.weight, c);
    at_least(stack.size, c);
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
    void element(int a, double& v, double& w) const {
        v = value[a];
        w = weight.at(a);
    }
};

// The least value of a group that has taken only the value v (see
// PavaEngine with Track): v, or infinity for NaN.
inline double least_of(double v) {
    return v < std::numeric_limits<double>::infinity() ? v
                                                        : std::numeric_limits<double>::infinity();
}

// The regression: elements are fed in order and merge adjacent violators,
// each merge replacing the last two groups by their weighted mean, so a
// group's value is built by successive pairwise means. The group stack is
// grown on demand and kept in the workspace between evaluations. The top
// group is held apart from the stack, which takes the store and reload of
// the stack's top out of the chain of merges, and push_each() holds it, and
// the stack's pointers, in locals for the whole loop: kept in members, it
// would be reloaded after every store to the stack, which may alias them.
// The arithmetic is the same.
//
// With Track (for the chunks of a fit on a team, see join_chunks), every
// group also keeps in stack.low the least value (NaN aside) that a group
// starting at its first element has taken so far: a merge that ends at a
// group below takes the least of that group's and its own new value (a
// single element has taken only its own). Every value so taken was
// compared with the group just below that first element (by the test
// before a merge or by the loop that pools downwards), so that least value
// says whether any of those comparisons would have pooled with a given
// group below: see join_chunks. `bottom` is the first position fed, below
// which singles are not read back.
//
// With a Floor other than NoFloor (for the join of a fit on a team), the
// stack sits on groups kept elsewhere: once the loop that pools downwards
// empties the stack, it goes on with the floor's groups, floor.pools(v)
// saying whether the floor's top group is greater than v and floor.pop()
// taking it off.
struct NoFloor {
    static constexpr bool used = false;
    bool pools(double) const { return false; }
    void pop(double&, double&, int&) const {}
};

template <class Singles, bool Track = false, class Floor = NoFloor>
struct PavaEngine {
    static_assert(!Floor::used || (Singles::stores_all && !Track), "a floor under a plain stack");
    PavaStack& stack;
    Singles singles;
    Floor floor;
    double* val = nullptr;
    double* wt = nullptr;
    int* sz = nullptr;
    int* st = nullptr;  // first positions, when singles are not stored
    double* lw = nullptr;  // least values, with Track
    int cap = 0;
    int bottom = 0;  // the first position fed, where reading singles back stops
    int below = 0;   // groups in the stack arrays, under the top group
    bool any = false;
    double tv = 0.0, tw = 0.0;  // the top group, from position ta, of ts elements
    int ts = 0, ta = 0;
    double tl = 0.0;  // the top group's least value, with Track

    explicit PavaEngine(PavaStack& s, Singles singles_ = Singles(), Floor floor_ = Floor())
        : stack(s), singles(singles_), floor(floor_) {
        attach();
    }
    void attach() {
        val = stack.value.data();
        wt = stack.weight.data();
        sz = stack.size.data();
        cap = static_cast<int>(
            std::min({stack.value.size(), stack.weight.size(), stack.size.size()}));
        if (!Singles::stores_all) {
            st = stack.start.data();
            cap = std::min(cap, static_cast<int>(stack.start.size()));
        }
        if (Track) {
            lw = stack.low.data();
            cap = std::min(cap, static_cast<int>(stack.low.size()));
        }
    }
    void grow() {
        const int want = cap < 1024 ? 1024 : cap + cap / 2;
        reserve_stack(stack, want);
        if (!Singles::stores_all) at_least(stack.start, static_cast<std::size_t>(want));
        if (Track) at_least(stack.low, static_cast<std::size_t>(want));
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
        double* L = lw;
        const Singles single = singles;
        const Floor under = floor;
        const int bot = bottom;
        int b = below;
        bool started = any;
        double top_v = tv, top_w = tw;
        int top_s = ts, top_a = ta;
        double top_l = tl;
        for (int e = 0; e < count; ++e) {
            double v, w;
            int a = 0;
            element(e, v, w, a);
            if (started && top_v > v) {
                // Merge into the top group, then while the group below is
                // greater.
                int s = 1;
                merge(top_v, top_w, top_s, v, w, s);
                double low = top_l;
                if (Singles::stores_all) {
                    while (b > 0 && V[b - 1] > v) {
                        --b;
                        merge(V[b], W[b], Z[b], v, w, s);
                        if (Track) low = L[b];
                    }
                    if (Floor::used && b == 0) pool_floor(under, v, w, s);
                } else {
                    int from = top_a;
                    while (from > bot) {
                        if (b > 0 && A[b - 1] + Z[b - 1] == from) {
                            if (!(V[b - 1] > v)) break;
                            --b;
                            merge(V[b], W[b], Z[b], v, w, s);
                            from = A[b];
                            if (Track) low = L[b];
                        } else {
                            const double v1 = single.value_at(from - 1);
                            if (!(v1 > v)) break;
                            merge(v1, single.weight_at(from - 1), 1, v, w, s);
                            --from;
                            if (Track) low = least_of(v1);
                        }
                    }
                    top_a = from;
                }
                if (Track) top_l = v < low ? v : low;
                top_v = v;
                top_w = w;
                top_s = s;
                continue;
            }
            if (Floor::used && !started && under.pools(v)) {
                // An empty stack: the element pools with the floor's top.
                int s = 1;
                pool_floor(under, v, w, s);
                started = true;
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
                    L = lw;
                }
                V[b] = top_v;
                W[b] = top_w;
                Z[b] = top_s;
                if (!Singles::stores_all) A[b] = top_a;
                if (Track) L[b] = top_l;
                ++b;
            }
            started = true;
            top_v = v;
            top_w = w;
            top_s = 1;
            top_a = a;
            if (Track) top_l = least_of(v);
        }
        below = b;
        any = started;
        tv = top_v;
        tw = top_w;
        ts = top_s;
        ta = top_a;
        tl = top_l;
    }
    // Pools (v, w, s) with the floor's groups while they are greater.
    static void pool_floor(const Floor& under, double& v, double& w, int& s) {
        while (under.pools(v)) {
            double v1, w1;
            int s1;
            under.pop(v1, w1, s1);
            merge(v1, w1, s1, v, w, s);
        }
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
            if (Track) lw[below] = tl;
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
void build_group_lookup(DisparityWork& work, int n_pairs, const int* end, int count,
                        ParallelWork* par = nullptr) {
    const long long m = n_pairs;
    int shift = 2;
    while (shift < 30 && (m >> (shift + 1)) >= 4LL * count) ++shift;
    const long long n_buckets = m > 0 ? ((m - 1) >> shift) + 1 : 0;
    work.group_lookup.resize(static_cast<std::size_t>(n_buckets));
    work.lookup_shift = shift;
    int* lookup = work.group_lookup.data();
    // Buckets lo ... hi - 1, from the first group ending after bucket lo's
    // first position.
    const auto fill = [lookup, end, count, shift](int lo, int hi) {
        int g = static_cast<int>(
            std::upper_bound(end, end + count, static_cast<long long>(lo) << shift) - end);
        for (long long b = lo; b < hi; ++b) {
            const long long pos = b << shift;
            while (end[g] <= pos) ++g;
            lookup[b] = g;
        }
    };
    if (par) {
        for_blocks(*par, static_cast<int>(n_buckets), fill);
    } else {
        fill(0, static_cast<int>(n_buckets));
    }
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
// from their packed indices, into out[0 ... last - first - 1]; for a known
// dimension count two at a time (see lanes.h).
template <int P>
inline void distances_by_position(const std::uint32_t* pairs, const double* X, std::size_t n,
                                  int p, int first, int last, double* out) {
    const auto i_of = [pairs](int a) { return static_cast<int>(pairs[a] & 0xffff); };
    const auto j_of = [pairs](int a) { return static_cast<int>(pairs[a] >> 16); };
    int a = first;
    if (P > 0) {
        for (; a + 2 <= last; a += 2) {
            Lanes2 sq = lanes2(0.0);
            for (int t = 0; t < P; ++t) {
                const std::size_t off = t * n;
                const Lanes2 df = lanes2(X[i_of(a) + off], X[i_of(a + 1) + off]) -
                                  lanes2(X[j_of(a) + off], X[j_of(a + 1) + off]);
                sq = sq + df * df;
            }
            store2(out + (a - first), sqrt2(sq));
        }
    }
    for (; a < last; ++a) {
        out[a - first] = std::sqrt(squared_distance<P>(X, n, p, i_of(a), j_of(a)));
    }
}

// The same for any dimension count (stream.ordered_pairs not empty).
void distances_at_positions(const MdsData& data, const DisparityWork& work, const double* X,
                            int first, int last, double* out) {
    const std::uint32_t* pairs = work.stream.ordered_pairs.data();
    const std::size_t n = static_cast<std::size_t>(data.n_points);
    const int p = data.n_dims;
    with_dims(p, [&](auto dims) {
        distances_by_position<decltype(dims)::value>(pairs, X, n, p, first, last, out);
        return 0;
    });
}

// The distances of the pairs in dissimilarity order, as a fit reads them:
// by ascending position (a large tie block twice, with restart() between),
// a chunk at a time into a small buffer ahead of the regression. Computed
// in a separate, branch-free loop, the loads and square roots stay off the
// regression's chain of data-dependent branches, so a mispredicted branch
// does not wait for them. The values are the same as computed one at a
// time. They are computed from the stream's packed pairs, or copied from
// distances given by position or by pair.
class PositionDistances {
public:
    static constexpr int chunk = 256;

    // Computed at X (stream.ordered_pairs must not be empty).
    PositionDistances(const MdsData& data, const DisparityWork& work, const double* X)
        : data_(data), work_(&work), X_(X), m_(data.n_pairs) {}
    // values[a] for position a (index null), or values[index[a]].
    PositionDistances(const MdsData& data, const double* values, const int* index)
        : data_(data), values_(values), index_(index), m_(data.n_pairs) {}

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
        if (work_) {
            distances_at_positions(data_, *work_, X_, begin_, end_, buf_);
        } else {
            for (int b = begin_; b < end_; ++b) buf_[b - begin_] = values_[index_ ? index_[b] : b];
        }
    }

    const MdsData& data_;
    const DisparityWork* work_ = nullptr;
    const double* X_ = nullptr;
    const double* values_ = nullptr;
    const int* index_ = nullptr;
    int m_;
    double buf_[chunk];
    int begin_ = 0, end_ = 0;
};

// The distances by position, computed beforehand: sorted[a].
class GivenDistances {
public:
    explicit GivenDistances(const double* sorted) : d_(sorted) {}
    double operator()(int a) const { return d_[a]; }

private:
    const double* d_;
};

// Prepares a source of distances by position to be read again from an
// earlier position: only a buffered one needs it.
template <class DistAt>
void restart(DistAt&) {}
void restart(PositionDistances& dist) { dist.restart(); }

// Sorts the tie block at positions lo ... lo + len - 1 of `order` by the
// distances dist_at(a): leaves them ascending in S[lo ... lo + len), equal
// distances in ascending pair index (the order of the pairs in a block), and
// the pair of each in I[0 ... len). The distances are read from dist_at
// twice for a large block rather than stored unsorted.
template <class DistAt>
void sort_tie_block(const MdsData& data, BlockSortScratch& scratch, int lo, int len,
                    DistAt& dist_at, double* S, int* I) {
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
    radix_sort_generated(len, gen, S + lo, I, scratch.values, scratch.pairs, scratch.counts);
}

// Primary approach. dist_at(a) and weight_at(a) give the distance and the
// weight of the pair at position a of `order`; each tie block is sorted by
// distance and fed to the regression in that order, so the regression sees
// exactly the sequence of the sorted working copy P of `order` (perm).
// Deferred (see fit_groups_streamed), only for a record whose tie blocks
// are single pairs (fits_sorted_blocks false), as rank then holds positions
// of `order`: the groups are indexed by position, the disparities and group
// numbers left to the caller.
template <class WeightAt>
void fit_primary(MdsData& data, DisparityWork& work, PositionDistances& dist_at,
                 WeightAt weight_at, bool deferred) {
    const int m = data.n_pairs;
    const int* order = data.order.data();
    const PairWeights w = pair_weights(data);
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
            sort_tie_block(data, work.sort, lo, len, dist_at, S, I);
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
    if (deferred) {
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

// The weights of a fit over sorted tie blocks and of the fits on a team:
// by_position[a] at position a and by_pair[k] for pair k, or, when they
// are all equal, the one weight, read as entry 0 of a one-entry array
// (mask 0), so that reading a weight takes no branch. A fit over sorted
// tie blocks keeps the weight at each position of its sorted order P in
// `placed` (the stream's ordered_weights, which by_position reads:
// positions in blocks of one pair do not move).
struct FitWeights {
    const double* by_position;
    const double* by_pair;
    int mask;
    double* placed;

    double at(int a) const { return by_position[a & mask]; }
    double of_pair(int k) const { return by_pair[k & mask]; }
    void set(int a, double w) const {
        if (placed) placed[a] = w;
    }
};

// The weights of a prepared record as FitWeights; `placing`: for a fit
// over sorted tie blocks.
FitWeights fit_weights(const MdsData& data, DisparityStream& stream, bool placing) {
    if (stream.equal_weights) {
        return {&stream.common_weight, &stream.common_weight, 0, nullptr};
    }
    double* w = stream.ordered_weights.data();
    return {w, data.weights.data, -1, placing ? w : nullptr};
}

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
void fit_sorted_blocks(MdsData& data, DisparityWork& work, PositionDistances& dist_at,
                       FitWeights weights) {
    const TieBlocks blocks(data);
    double* S = work.sorted_dist.data();
    int* I = work.block_pairs.data();
    int* rank = work.stream.rank.data();
    PavaEngine<SinglesAt<FitWeights>> pool(work.pava, SinglesAt<FitWeights>{S, weights});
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
        sort_tie_block(data, work.sort, lo, len, dist_at, S, I);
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

// The element of the secondary approach for tie block t: its weighted mean
// distance, with its summed weight.
template <class DistAt, class WeightAt>
inline void block_element(const TieBlocks& blocks, int t, DistAt& dist_at, WeightAt& weight_at,
                          double& v, double& w) {
    double wt = 0.0, mt = 0.0;
    for (int a = blocks.begin(t); a < blocks.begin(t + 1); ++a) {
        const double wa = weight_at(a);
        wt += wa;
        mt += wa * dist_at(a);
    }
    v = wt > 0 ? mt / wt : 0.0;
    w = wt;
}

// Secondary approach: each tie block is one element (block_element).
// Deferred: as for fit_primary.
template <class WeightAt>
void fit_secondary(MdsData& data, DisparityWork& work, PositionDistances& dist_at,
                   WeightAt weight_at, bool deferred) {
    const TieBlocks blocks(data);
    if (blocks.count <= 0) {
        data.n_groups = 0;
        return;
    }
    const int* order = data.order.data();
    Pool pool(work.pava);
    pool.push_each(blocks.count, [&](int t, double& v, double& w, int&) {
        block_element(blocks, t, dist_at, weight_at, v, w);
    });
    const int n_groups = pool.finish();
    data.n_groups = n_groups;
    if (deferred) {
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

template <class WeightAt>
void fit_with(MdsData& data, DisparityWork& work, PositionDistances& dist_at, WeightAt weight_at,
              bool deferred) {
    if (data.tie_mode == primary_ties) {
        fit_primary(data, work, dist_at, weight_at, deferred);
    } else {
        fit_secondary(data, work, dist_at, weight_at, deferred);
    }
}

// The weight of every pair, w (all weights equal) ...
struct SameWeight {
    double w;
    double operator()(int) const { return w; }
};

// ... or w[a] at position a.
struct WeightsAt {
    const double* w;
    double operator()(int a) const { return w[a]; }
};

// Calls fit_with with the weights of the prepared record: all equal, or
// by position in ordered_weights. After a fit over sorted tie blocks,
// ordered_weights is in that fit's order, which differs from `order` only
// inside blocks of several pairs: fit_primary reads it only for blocks of
// one pair (weights by pair otherwise), and such a record (tie mode 1)
// never takes the secondary approach.
void fit_prepared(MdsData& data, DisparityWork& work, PositionDistances& dist_at,
                  bool deferred) {
    const DisparityStream& stream = work.stream;
    if (stream.equal_weights) {
        fit_with(data, work, dist_at, SameWeight{stream.common_weight}, deferred);
    } else {
        fit_with(data, work, dist_at, WeightsAt{stream.ordered_weights.data()}, deferred);
    }
}

}  // namespace

void fit_disparities(MdsData& data, DisparityWork& work, const double* d) {
    const int m = data.n_pairs;
    const int* order = data.order.data();
    PositionDistances dist(data, d, order);
    if (data.unit_weights) {
        fit_with(data, work, dist, SameWeight{1.0}, false);
        return;
    }
    std::vector<double> by_position(static_cast<std::size_t>(m));
    for (int a = 0; a < m; ++a) by_position[a] = data.weights[order[a]];
    fit_with(data, work, dist, WeightsAt{by_position.data()}, false);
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
    for (int k = 1; k < m && stream.equal_weights && !data.unit_weights; ++k) {
        stream.equal_weights = std::memcmp(&w[k], &w[0], sizeof(double)) == 0;
    }
    stream.common_weight = m == 0 ? 0.0 : data.unit_weights ? 1.0 : w[0];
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
TAVIMOR_NOINLINE void fit_groups_by_position(MdsData& data, DisparityWork& work,
                                             PositionDistances& dist) {
    if (!fits_sorted_blocks(data, work.stream)) {
        fit_prepared(data, work, dist, true);
        return;
    }
    // The sorted distances and block pairs, in storage lent by dhat and
    // group_index, which the caller's pass writes after the fit.
    const Lend<double> lend_dist(data.dhat, work.sorted_dist);
    const Lend<int> lend_pairs(data.group_index, work.block_pairs);
    fit_sorted_blocks(data, work, dist, fit_weights(data, work.stream, true));
}

}  // namespace

void fit_groups_streamed(MdsData& data, DisparityWork& work, const double* X) {
    PositionDistances dist(data, work, X);
    fit_groups_by_position(data, work, dist);
}

void ordered_distances(const MdsData& data, const DisparityWork& work, const double* X,
                       int first, int last, double* out) {
    distances_at_positions(data, work, X, first, last, out + first);
}

void fit_groups_ordered(MdsData& data, DisparityWork& work, const double* sorted) {
    PositionDistances dist(data, sorted, nullptr);
    fit_groups_by_position(data, work, dist);
}

void fit_disparities_prepared(MdsData& data, DisparityWork& work, const double* d) {
    PositionDistances dist(data, d, data.order.data());
    fit_prepared(data, work, dist, false);
}

// A fit on a team of threads
// ==========================
//
// A group's value depends on the order in which its parts were pooled
// (each merge rounds a pairwise mean), so a fit on a team never pools two
// groups that the sequential pass would not pool in that order. It rests
// on this: a group that the sequential pass leaves at its end, of elements
// l ... r - 1, is built by exactly the merges of the pass over l ... r - 1
// alone, the same operands in the same order, so it has the same bits.
// Groups never split and only pool with the group just below them, so no
// group starting at l ever pooled across l: every comparison of such a
// group with the one below l said "no merge", as the pass alone, with
// nothing below l, says too. Element by element, then, both passes hold the
// same groups from l on, and make the same merges of them. (Nothing after
// r pools with them either, so they are one group once r - 1 is fed.)
//
// The same holds for every chunk of elements fitted on its own: a group of
// chunk c from element q, and all those above it, are the pass over q ...
// onwards alone. The whole pass, with the group t just below q, makes the
// same merges from q on unless one of its comparisons of t with a value u
// that a group starting at q took says t > u; that is, unless t is above
// the least such u (NaN compares false either way), which the chunk's fit
// keeps for each group (PavaEngine with Track). So each chunk is fitted on
// any thread, and the calling thread joins the chunks in order onto one
// stack, which is, chunk after chunk, the stack of the sequential pass:
// where t is not above group j's least value, group j and those above it
// join the stack as they are, with their bits; where it is, the join feeds
// the elements of group j again, one by one, onto the stack by the pass's
// own rule (the sequential pass there), and tries group j + 1. Every value
// is made by the pass's own merges in its own order, so the result is the
// sequential pass's to the bit. What is fed again is the part of a group
// that crosses the start of a chunk, and the groups of the chunk it pools
// with: little where groups are short, most of the sequence where a few
// groups span it (as from a random start), which then costs about what the
// pass costs on one thread.

namespace {

// Runs job(c, part) once for each c = 0 ... count - 1, on any of the
// team's threads (part is the thread's number).
template <class Job>
void share_out(ThreadTeam& team, int count, Job job) {
    std::atomic<int> next{0};
    auto task = [&](int part) {
        for (int c = next.fetch_add(1, std::memory_order_relaxed); c < count && !team.failed();
             c = next.fetch_add(1, std::memory_order_relaxed)) {
            job(c, part);
        }
    };
    team.run(task);
}

// Chunk c's elements are chunk_start[c] ... chunk_start[c + 1] - 1: cuts
// `count` elements into `chunks` chunks of about the same number of
// elements; with `starts` (ascending, the last one count), every cut moves
// up to the next of them.
void cut_chunks(TeamFit& t, int count, int chunks, const std::vector<int>* starts = nullptr) {
    t.chunk_start.resize(static_cast<std::size_t>(chunks) + 1);
    for (int c = 0; c <= chunks; ++c) {
        int at = static_cast<int>(static_cast<long long>(count) * c / chunks);
        if (starts) at = *std::lower_bound(starts->begin(), starts->end(), at);
        t.chunk_start[c] = at;
    }
    if (static_cast<int>(t.chunk.size()) < chunks) t.chunk.resize(static_cast<std::size_t>(chunks));
    t.chunk_groups.assign(static_cast<std::size_t>(chunks), 0);
}

// The tie blocks of the secondary approach as the elements of a chunk's
// fit, single ones read back from the distances by position.
struct BlockSingles {
    static constexpr bool stores_all = false;
    TieBlocks blocks;
    GivenDistances dist;
    FitWeights weights;
    void element(int t, double& v, double& w) const {
        const auto weight_at = [this](int a) { return weights.at(a); };
        block_element(blocks, t, dist, weight_at, v, w);
    }
    double value_at(int t) const {
        double v, w;
        element(t, v, w);
        return v;
    }
    double weight_at(int t) const {
        double v, w;
        element(t, v, w);
        return w;
    }
};

// Fits every chunk on its own, keeping only its groups of several elements
// (`singles` reads the others back): feed(c, part, pool) feeds chunk c's
// elements to pool, in order, each with its element number.
template <class Singles, class Feed>
void fit_chunks(ThreadTeam& team, TeamFit& t, const Singles& singles, Feed feed) {
    share_out(team, static_cast<int>(t.chunk_start.size()) - 1, [&](int c, int part) {
        PavaEngine<Singles, true> pool(t.chunk[c], singles);
        pool.bottom = t.chunk_start[c];
        feed(c, part, pool);
        t.chunk_groups[c] = pool.finish();
    });
}

// The groups of a segment in order: visit(value, e, e_end) for each, of
// elements e ... e_end - 1; with Singles, the single elements of a
// chunk's segment too, their values read back by `singles`.
template <bool WithSingles, class Singles, class Visit>
void for_groups(const TeamFit& t, const Singles& singles, const TeamFit::Segment& s,
                Visit visit) {
    if (s.chunk < 0) {
        const PavaStack& from = t.joined;
        for (int g = s.first, e = s.element; g < s.last; e += from.size[g], ++g) {
            if (WithSingles || from.size[g] > 1) visit(from.value[g], e, e + from.size[g]);
        }
        return;
    }
    const PavaStack& own = t.chunk[s.chunk];
    for (int j = s.first, q = s.element; q < s.end;) {
        if (j < s.last && own.start[j] == q) {
            visit(own.value[j], q, q + own.size[j]);
            q += own.size[j];
            ++j;
        } else if (WithSingles) {
            visit(singles.value_at(q), q, q + 1);
            ++q;
        } else {
            q = j < s.last ? own.start[j] : s.end;
        }
    }
}

// The joined stack: segments of the chunks' fits and of the groups made
// while joining (see TeamFit::Segment). As the floor of the regression
// that feeds elements again (JoinFloor), its top groups are taken off.
template <class Singles>
class JoinedStack {
public:
    JoinedStack(TeamFit& t, const Singles& singles)
        : t_(t), singles_(singles), seg_(t.segments) {
        seg_.clear();
    }

    bool pools(double v) const { return !seg_.empty() && top() > v; }
    // Takes the top group off: its value, weight and size.
    void pop(double& v, double& w, int& size) {
        TeamFit::Segment& s = seg_.back();
        if (s.chunk < 0) {
            const PavaStack& from = t_.joined;
            const int g = --s.last;
            v = from.value[g];
            w = from.weight[g];
            size = from.size[g];
            if (s.last == s.first) seg_.pop_back();
            return;
        }
        const PavaStack& own = t_.chunk[s.chunk];
        if (kept_on_top(s)) {
            const int g = --s.last;
            v = own.value[g];
            w = own.weight[g];
            size = own.size[g];
            s.end = own.start[g];
        } else {
            singles_.element(--s.end, v, w);
            size = 1;
        }
        if (s.end == s.element) seg_.pop_back();
    }
    void add(const TeamFit::Segment& s) { seg_.push_back(s); }

private:
    // Whether a chunk's segment ends with one of its kept groups.
    bool kept_on_top(const TeamFit::Segment& s) const {
        const PavaStack& own = t_.chunk[s.chunk];
        return s.last > s.first && own.start[s.last - 1] + own.size[s.last - 1] == s.end;
    }
    double top() const {
        const TeamFit::Segment& s = seg_.back();
        if (s.chunk < 0) return t_.joined.value[s.last - 1];
        if (kept_on_top(s)) return t_.chunk[s.chunk].value[s.last - 1];
        return singles_.value_at(s.end - 1);
    }

    TeamFit& t_;
    const Singles& singles_;
    std::vector<TeamFit::Segment>& seg_;
};

// The joined stack as the floor of the regression that feeds elements
// again; it counts the elements of the groups taken off it.
template <class Singles>
struct JoinFloor {
    static constexpr bool used = true;
    JoinedStack<Singles>* stack;
    int* taken;
    bool pools(double v) const { return stack->pools(v); }
    void pop(double& v, double& w, int& size) const {
        stack->pop(v, w, size);
        *taken += size;
    }
};

// Joins the chunks' fits (see above), singles.element(e, v, w) giving
// element e again as its chunk's fit was fed it. The elements fed again
// go to a regression of their own (PavaEngine, on TeamFit::run) with the
// joined stack as its floor; its groups then join the stack.
template <class Singles>
void join_chunks(TeamFit& t, const Singles& singles) {
    JoinedStack<Singles> stack(t, singles);
    long long fed = 0;
    int joined = 0;  // groups in t.joined
    for (int c = 0; c + 1 < static_cast<int>(t.chunk_start.size()); ++c) {
        const PavaStack& own = t.chunk[c];
        const int count = t.chunk_groups[c];
        const int end = t.chunk_start[c + 1];
        int q = t.chunk_start[c], j = 0;  // the group at element q, kept group j next
        if (q == end) continue;
        // The size and the least value of the group at q.
        int size = 0;
        const auto group_at_q = [&]() {
            if (j < count && own.start[j] == q) {
                size = own.size[j];
                return own.low[j];
            }
            size = 1;
            return least_of(singles.value_at(q));
        };
        double low = group_at_q();
        if (stack.pools(low)) {
            int taken = 0;
            PavaEngine<AllGroupsStored, false, JoinFloor<Singles>> again(
                t.run, AllGroupsStored(), JoinFloor<Singles>{&stack, &taken});
            const int from = q;
            for (;;) {
                again.push_each(size, [&](int r, double& v, double& w, int&) {
                    singles.element(q + r, v, w);
                });
                fed += size;
                if (j < count && own.start[j] == q) ++j;
                q += size;
                if (q == end) break;
                low = group_at_q();
                if (!(again.any ? again.tv > low : stack.pools(low))) break;
            }
            const int groups = again.finish();
            const int need = joined + groups;
            const int have = static_cast<int>(t.joined.value.size());
            if (have < need) reserve_stack(t.joined, std::max(need, 2 * have));
            std::copy(t.run.value.begin(), t.run.value.begin() + groups,
                      t.joined.value.begin() + joined);
            std::copy(t.run.weight.begin(), t.run.weight.begin() + groups,
                      t.joined.weight.begin() + joined);
            std::copy(t.run.size.begin(), t.run.size.begin() + groups,
                      t.joined.size.begin() + joined);
            stack.add({-1, joined, need, from - taken, 0, 0, 0});
            joined = need;
        }
        if (q < end) stack.add({c, j, count, q, end, 0, 0});
    }
    t.fed_again = fed;
}

// The joined groups as those of a fit whose groups are runs of positions
// (see index_groups_by_position): position_of(e) is the first position of
// element e (position_of(count) the pair count).
template <class Singles, class PositionOf>
void write_runs(MdsData& data, DisparityWork& work, ParallelWork& par, const Singles& singles,
                PositionOf position_of) {
    TeamFit& t = work.team;
    const int count = static_cast<int>(t.segments.size());
    share_out(par.team(), count, [&](int i, int) {
        TeamFit::Segment& s = t.segments[i];
        int groups = 0;
        for_groups<true>(t, singles, s, [&groups](double, int, int) { ++groups; });
        s.group = groups;
    });
    int groups = 0;
    for (TeamFit::Segment& s : t.segments) {
        const int here = s.group;
        s.group = groups;
        groups += here;
    }
    data.n_groups = groups;
    PavaStack& out = work.pava;
    at_least(out.value, static_cast<std::size_t>(groups));
    at_least(out.end, static_cast<std::size_t>(groups));
    double* value = out.value.data();
    int* end = out.end.data();
    share_out(par.team(), count, [&](int i, int) {
        const TeamFit::Segment& s = t.segments[i];
        int g = s.group;
        for_groups<true>(t, singles, s, [&](double v, int, int e_end) {
            value[g] = v;
            end[g] = position_of(e_end);
            ++g;
        });
    });
    build_group_lookup(work, data.n_pairs, end, groups, &par);
}

// The joined groups as those of a fit over sorted tie blocks, whose
// elements are positions (see index_sorted_groups): only the groups of
// several positions are kept.
template <class Singles>
void write_kept(MdsData& data, DisparityWork& work, ParallelWork& par, const Singles& singles) {
    TeamFit& t = work.team;
    const int m = data.n_pairs;
    const int count = static_cast<int>(t.segments.size());
    // The kept groups and the positions they cover in each segment, then
    // in the segments before each.
    share_out(par.team(), count, [&](int i, int) {
        TeamFit::Segment& s = t.segments[i];
        int kept = 0, covered = 0;
        for_groups<false>(t, singles, s, [&](double, int e, int e_end) {
            ++kept;
            covered += e_end - e;
        });
        s.group = kept;
        s.before = covered;
    });
    int J = 0, covered = 0;
    for (TeamFit::Segment& s : t.segments) {
        const int kept = s.group, cover = s.before;
        s.group = J;
        s.before = covered;
        J += kept;
        covered += cover;
    }
    PavaStack& out = work.pava;
    const std::size_t entries = static_cast<std::size_t>(J) + 1;
    at_least(out.value, entries);
    at_least(out.start, entries);
    at_least(out.end, entries);
    at_least(out.before, entries);
    share_out(par.team(), count, [&](int i, int) {
        const TeamFit::Segment& s = t.segments[i];
        int j = s.group, before = s.before;
        for_groups<false>(t, singles, s, [&](double v, int e, int e_end) {
            out.value[j] = v;
            out.start[j] = e;
            out.end[j] = e_end;
            out.before[j] = before;
            before += e_end - e;
            ++j;
        });
    });
    out.start[J] = m;
    out.end[J] = m;
    out.before[J] = covered;
    data.n_groups = m - covered + J;
    build_group_lookup(work, m, out.end.data(), J + 1, &par);
}

// Chunks are fed their distances this many positions at a time.
constexpr int team_feed = 4096;

// The three fits of fit_groups_streamed on a team, with weights by
// position weights.at(a): the primary approach without tie blocks and the
// secondary approach, whose groups are runs of positions, and the primary
// approach over sorted tie blocks.
void primary_on_team(MdsData& data, DisparityWork& work, ParallelWork& par, const double* X,
                     FitWeights weights) {
    TeamFit& t = work.team;
    ThreadTeam& team = par.team();
    double* D = data.dhat.data();  // the distances by position, until the pass in pair order
    const SinglesAt<FitWeights> singles{D, weights};
    cut_chunks(t, data.n_pairs, team.size());
    fit_chunks(team, t, singles, [&](int c, int, PavaEngine<SinglesAt<FitWeights>, true>& pool) {
        for (int lo = t.chunk_start[c], hi = t.chunk_start[c + 1]; lo < hi; lo += team_feed) {
            const int len = std::min(team_feed, hi - lo);
            ordered_distances(data, work, X, lo, lo + len, D);
            pool.push_each(len, [&](int r, double& v, double& w, int& a) {
                a = lo + r;
                singles.element(a, v, w);
            });
        }
    });
    join_chunks(t, singles);
    write_runs(data, work, par, singles, [](int a) { return a; });
}

void secondary_on_team(MdsData& data, DisparityWork& work, ParallelWork& par, const double* X,
                       FitWeights weights) {
    TeamFit& t = work.team;
    ThreadTeam& team = par.team();
    const TieBlocks blocks(data);
    double* D = data.dhat.data();
    const BlockSingles singles{blocks, GivenDistances(D), weights};
    cut_chunks(t, blocks.count, team.size());
    fit_chunks(team, t, singles, [&](int c, int, PavaEngine<BlockSingles, true>& pool) {
        for (int lo = t.chunk_start[c], hi = t.chunk_start[c + 1]; lo < hi; lo += team_feed) {
            const int len = std::min(team_feed, hi - lo);
            ordered_distances(data, work, X, blocks.begin(lo), blocks.begin(lo + len), D);
            pool.push_each(len, [&](int r, double& v, double& w, int& a) {
                a = lo + r;
                singles.element(a, v, w);
            });
        }
    });
    join_chunks(t, singles);
    write_runs(data, work, par, singles, [&blocks](int b) { return blocks.begin(b); });
}

void sorted_blocks_on_team(MdsData& data, DisparityWork& work, ParallelWork& par,
                           const double* X, FitWeights weights) {
    TeamFit& t = work.team;
    ThreadTeam& team = par.team();
    const int m = data.n_pairs;
    const std::vector<int>& starts = data.block_start;
    // The distances by position, then the sorted ones and the block pairs
    // in storage lent by dhat and group_index, as in fit_groups_by_position.
    double* D = par.pair_values(m);
    const GivenDistances dist(D);
    const Lend<double> lend_dist(data.dhat, work.sorted_dist);
    const Lend<int> lend_pairs(data.group_index, work.block_pairs);
    double* S = work.sorted_dist.data();
    int* I = work.block_pairs.data();
    int* rank = work.stream.rank.data();
    const SinglesAt<FitWeights> singles{S, weights};
    if (static_cast<int>(t.sort.size()) < team.size()) t.sort.resize(team.size());
    cut_chunks(t, m, team.size(), &starts);
    fit_chunks(team, t, singles,
               [&](int c, int part, PavaEngine<SinglesAt<FitWeights>, true>& pool) {
        const int lo = t.chunk_start[c], hi = t.chunk_start[c + 1];
        if (lo == hi) return;
        ordered_distances(data, work, X, lo, hi, D);
        const auto first = std::lower_bound(starts.begin(), starts.end(), lo) - starts.begin();
        for (auto b = first; starts[b] < hi; ++b) {
            const int at = starts[b], len = starts[b + 1] - at;
            if (len == 1) {
                pool.push_each(1, [&](int, double& v, double& w, int& a) {
                    a = at;
                    v = D[at];
                    S[at] = v;
                    w = weights.at(at);
                });
                continue;
            }
            sort_tie_block(data, t.sort[part], at, len, dist, S, I + at);
            pool.push_each(len, [&](int r, double& v, double& w, int& a) {
                a = at + r;
                const int k = I[a];
                rank[k] = a;
                w = weights.of_pair(k);
                weights.set(a, w);
                v = S[a];
            });
        }
    });
    join_chunks(t, singles);
    write_kept(data, work, par, singles);
}

}  // namespace

void fit_groups_on_team(MdsData& data, DisparityWork& work, ParallelWork& par, const double* X) {
    if (fits_sorted_blocks(data, work.stream)) {
        sorted_blocks_on_team(data, work, par, X, fit_weights(data, work.stream, true));
    } else if (data.tie_mode == primary_ties) {
        primary_on_team(data, work, par, X, fit_weights(data, work.stream, false));
    } else {
        secondary_on_team(data, work, par, X, fit_weights(data, work.stream, false));
    }
}

long long pool_adjacent_violators_on_team(ThreadTeam& team, int chunks, const double* values,
                                          const double* weights, int L, double* fitted,
                                          int* groups) {
    if (L <= 0) return 0;
    TeamFit t;
    const SinglesAt<FitWeights> singles{values, FitWeights{weights, weights, -1, nullptr}};
    cut_chunks(t, L, std::max(1, chunks));
    fit_chunks(team, t, singles, [&](int c, int, PavaEngine<SinglesAt<FitWeights>, true>& pool) {
        const int lo = t.chunk_start[c];
        pool.push_each(t.chunk_start[c + 1] - lo, [&](int r, double& v, double& w, int& a) {
            a = lo + r;
            singles.element(a, v, w);
        });
    });
    join_chunks(t, singles);
    int g = 0;
    for (const TeamFit::Segment& s : t.segments) {
        for_groups<true>(t, singles, s, [&](double v, int e, int e_end) {
            for (int a = e; a < e_end; ++a) {
                fitted[a] = v;
                groups[a] = g;
            }
            ++g;
        });
    }
    return t.fed_again;
}

}  // namespace tavimor
