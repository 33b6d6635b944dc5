// The passes over the pairs of one evaluation on a team of threads, with
// the results of one thread to the bit. What fixes no summation order is
// shared out: the distances, the per-pair terms and multipliers (any thread
// may compute any pair's, the operations are the same), and the gradient,
// split by points: each thread owns a contiguous range of points and adds
// into their entries the shares of the pairs that touch them, in ascending
// pair order, so every entry receives the operations of the one-thread
// scatter in the same order. Every sum over all pairs stays one accumulator
// in pair order, on the calling thread, which adds the terms block by block
// as the other threads make them in a small ring of blocks; the gradient
// pass computes each pair's multiplier where it uses it, so the team keeps
// no array over all pairs (but Sammon's multipliers and the sorted
// distances of a fit that sorts tie blocks, see pair_values()).
#ifndef TAVIMOR_PARALLEL_H
#define TAVIMOR_PARALLEL_H

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "mds_data.h"
#include "pair_kernels.h"
#include "threads.h"

namespace tavimor {

// Consecutive pairs first ... last - 1 whose sides a part updates. In a
// column run the pairs are (i, j), (i + 1, j), ... (a column of a distance
// matrix, in the order of R's dist objects), and their indices need not be
// read.
struct PairRun {
    int first;
    int last;
    unsigned sides;
    bool column;
};

// The team and the work split of the evaluations of one record, set up at
// the first evaluation that uses them, and the storage of the passes.
class ParallelWork {
public:
    explicit ParallelWork(ThreadSettings settings) : settings_(settings) {}

    // Whether the evaluations of `data` use a team: set up team and split
    // at the first call that says yes.
    bool engage(const MdsData& data);
    // The team for the intake of `in` (load_problem), started here when
    // its evaluations will use one and the intake has work for it (the
    // nonmetric kinds' order), before the record exists; null otherwise.
    ThreadTeam* intake_team(const ProblemInput& in);

    ThreadTeam& team() { return *team_; }
    const std::vector<PairRun>& runs(int part) const { return runs_[part]; }
    // The points of part q are first_point(q) ... first_point(q + 1) - 1.
    int first_point(int part) const { return first_point_[part]; }
    // The part's own storage of `size` doubles for its gradient entries,
    // zeroed.
    double* own_gradient(int part, std::size_t size);
    // Storage of m doubles, for a pass that needs a value of every pair;
    // not zeroed when allocated, so that each page is first written by the
    // thread that makes its block.
    double* pair_values(int m);

    // Blocks of `block` items for for_blocks and produce_while_consuming.
    static constexpr int block = 8192;
    static int blocks_of(int count) { return count > 0 ? (count - 1) / block + 1 : 0; }
    // The ring of ordered_blocks for a pass of n_blocks blocks: slots(n_blocks)
    // blocks of doubles per array, `which` 0 or 1; block b goes to slot
    // b % slots(n_blocks).
    int slots(int n_blocks) const { return std::max(1, std::min(slots_, n_blocks)); }
    double* ring(int which, int slots);

    // The state of a produce_while_consuming pass: the next unclaimed
    // block, the blocks made, the blocks the consumer is done with, the
    // next unclaimed task aside.
    void reset_blocks(int n_blocks);
    // The next unclaimed block b if b < n_blocks and fewer than `window`
    // blocks from the consumer's; n_blocks if every block is claimed; -1 if
    // the window is full.
    int claim(int n_blocks, int window) {
        const int limit = std::min(n_blocks, released_.load(std::memory_order_acquire) + window);
        int b = next_.load(std::memory_order_relaxed);
        while (b < limit) {
            if (next_.compare_exchange_weak(b, b + 1, std::memory_order_relaxed)) return b;
        }
        return b >= n_blocks ? n_blocks : -1;
    }
    void mark_done(int b) {
        done_[b].store(1, std::memory_order_release);
        made_.fetch_add(1, std::memory_order_release);
    }
    bool all_done(int n_blocks) const { return made_.load(std::memory_order_acquire) >= n_blocks; }
    bool is_done(int b) const { return done_[b].load(std::memory_order_acquire) != 0; }
    // The consumer is done with the blocks below b: their slots are free.
    void release_below(int b) { released_.store(b, std::memory_order_release); }
    // The next unclaimed task aside of `count`, or count.
    int claim_aside(int count) {
        if (aside_.load(std::memory_order_relaxed) >= count) return count;
        return std::min(count, aside_.fetch_add(1, std::memory_order_relaxed));
    }

private:
    void split_points(const MdsData& data);

    bool uses_team(std::size_t n_pairs) const;
    void start_team();

    ThreadSettings settings_;
    std::unique_ptr<ThreadTeam> team_;
    bool split_ = false;  // whether split_points has run
    std::vector<std::vector<PairRun>> runs_;  // per part
    std::vector<int> first_point_;            // per part, then n
    std::vector<std::vector<double>> own_;    // per part
    std::unique_ptr<double[]> values_;
    int values_size_ = 0;
    std::vector<double> ring_[2];
    int slots_ = 0;
    std::atomic<int> next_{0};
    std::atomic<int> released_{0};
    std::atomic<int> made_{0};
    std::atomic<int> aside_{0};
    std::unique_ptr<std::atomic<unsigned char>[]> done_;
    int done_size_ = 0;
};

// Calls fill(lo, hi) for consecutive blocks of items 0 ... count - 1, each
// on one of the team's threads.
template <class Fill>
void for_blocks(ParallelWork& par, int count, Fill fill) {
    const int block = ParallelWork::block;
    const int n_blocks = ParallelWork::blocks_of(count);
    par.reset_blocks(n_blocks);
    ThreadTeam& team = par.team();
    auto task = [&](int) {
        for (int b = par.claim(n_blocks, n_blocks); b < n_blocks && !team.failed();
             b = par.claim(n_blocks, n_blocks)) {
            const int lo = b * block;
            fill(lo, lo + std::min(block, count - lo));
        }
    };
    team.run(task);
}

// No task aside: the default of produce_while_consuming.
struct NothingAside {
    static constexpr bool needs_blocks = false;
    static constexpr int count = 0;
    void operator()(int) const {}
};

// Blocks of items 0 ... count - 1, each made by produce(lo, hi) on one of
// the team's threads, while the calling thread runs consume(ready), where
// ready(b) returns once block b is made (true), or once another thread has
// failed (false); asking for block b tells that the consumer is done with
// the blocks before it. At most `window` blocks are made ahead of the
// consumer's. While it waits, the calling thread makes blocks itself.
// Tasks aside(0 ... aside.count - 1) are run once each by whichever thread
// takes them: the other threads when the window is full or every block is
// taken (with Aside::needs_blocks, once every block is made), the calling
// thread once consume has returned. consume asks for every block, in
// order, unless ready has returned false.
template <class Produce, class Consume, class Aside = NothingAside>
void produce_while_consuming(ParallelWork& par, int count, int window, Produce produce,
                             Consume consume, Aside aside = Aside()) {
    const int block = ParallelWork::block;
    const int n_blocks = ParallelWork::blocks_of(count);
    par.reset_blocks(n_blocks);
    ThreadTeam& team = par.team();
    auto make = [&](int b) {
        const int lo = b * block;
        produce(lo, lo + std::min(block, count - lo));
        par.mark_done(b);
    };
    auto ready = [&](int b) {
        par.release_below(b);
        Backoff wait;
        while (!par.is_done(b)) {
            const int c = par.claim(n_blocks, window);
            if (c >= 0 && c < n_blocks) {
                make(c);
            } else if (team.failed()) {
                return false;
            } else {
                wait.pause();
            }
        }
        return true;
    };
    auto task = [&](int part) {
        if (part == 0) {
            consume(ready);
            if (team.failed()) return;
            for (int a = par.claim_aside(aside.count); a < aside.count;
                 a = par.claim_aside(aside.count)) {
                aside(a);
            }
            return;
        }
        Backoff wait;
        while (!team.failed()) {
            const int b = par.claim(n_blocks, window);
            if (b >= 0 && b < n_blocks) {
                make(b);
                wait.reset();
                continue;
            }
            const bool may_aside = !Aside::needs_blocks || par.all_done(n_blocks);
            const int a = may_aside ? par.claim_aside(aside.count) : aside.count;
            if (a < aside.count) {
                aside(a);
                wait.reset();
            } else if (b == n_blocks && (may_aside || aside.count == 0)) {
                return;
            } else {
                wait.pause();
            }
        }
    };
    team.run(task);
}

// Adds t[0 ... len - 1] to *a in ascending index (and u[...] to *b): out
// of line, where the compiler keeps the sums in registers (inlined into a
// large task it may keep them in memory, a store and a load per term).
void add_terms(double* a, const double* t, int len);
void add_terms(double* a, double* b, const double* t, const double* u, int len);

// Pairs 0 ... m - 1 in blocks: fill(lo, hi, t) writes N values (1 or 2)
// of each pair k of lo ... hi - 1 into t[s][k - lo], on any thread, into
// a slot of the ring; use(lo, hi, t) reads them on the calling thread,
// block after block in pair order. Then the tasks aside as in
// produce_while_consuming.
template <int N, class Fill, class Use, class Aside = NothingAside>
void ordered_blocks(ParallelWork& par, int m, Fill fill, Use use, Aside aside = Aside()) {
    const int block = ParallelWork::block;
    const int slots = par.slots(ParallelWork::blocks_of(m));
    double* ring[N];
    for (int s = 0; s < N; ++s) ring[s] = par.ring(s, slots);
    auto slot = [&](int lo, double** t) {
        const std::size_t at = static_cast<std::size_t>((lo / block) % slots) * block;
        for (int s = 0; s < N; ++s) t[s] = ring[s] + at;
    };
    produce_while_consuming(par, m, slots, [&](int lo, int hi) {
        double* t[N];
        slot(lo, t);
        fill(lo, hi, t);
    }, [&](auto& ready) {
        double* t[N];
        const int n_blocks = ParallelWork::blocks_of(m);
        for (int b = 0; b < n_blocks; ++b) {
            if (!ready(b)) return;
            const int lo = b * block;
            slot(lo, t);
            use(lo, lo + std::min(block, m - lo), t);
        }
    }, aside);
}

// Adds terms of pairs 0 ... m - 1 to the N accumulators sums[0 .. N - 1],
// each accumulator in ascending pair order, as one thread would.
// fill(lo, hi, t) writes the terms of pairs lo ... hi - 1 into
// t[s][k - lo] as in ordered_blocks.
template <int N, class Fill, class Aside = NothingAside>
void ordered_sums(ParallelWork& par, int m, Fill fill, double* sums, Aside aside = Aside()) {
    double a = sums[0], b = N > 1 ? sums[1] : 0.0;
    ordered_blocks<N>(par, m, fill, [&](int lo, int hi, double* const* t) {
        if (N == 1) {
            add_terms(&a, t[0], hi - lo);
        } else {
            add_terms(&a, &b, t[0], t[N - 1], hi - lo);
        }
    }, aside);
    sums[0] = a;
    if (N > 1) sums[N - 1] = b;
}

// Asks for the cache lines of pair k's indices.
inline void prefetch_pairs(const MdsData& data, int k) {
#if defined(__GNUC__)
    __builtin_prefetch(data.pair_i.data + k);
    __builtin_prefetch(data.pair_j.data + k);
#else
    (void)data;
    (void)k;
#endif
}

// The gradient shares of a run, with the multipliers `mult`
// (ComputedMultipliers, computed as scatter_gradient computes them, or
// GivenMultipliers).
template <int P, bool Skip, class Index, class Multipliers>
void gather_run(const MdsData& data, const double* X, double* own, int origin, std::size_t rows,
                const PairRun& r, Multipliers mult) {
    const auto none = [](int, double) {};
    if (r.sides == both_sides) {
        scatter_pairs<P, Skip, both_sides, Index>(data, X, own, origin, rows, r.first, r.last,
                                                  none, mult);
    } else if (r.sides == side_i) {
        scatter_pairs<P, Skip, side_i, Index>(data, X, own, origin, rows, r.first, r.last, none,
                                              mult);
    } else {
        scatter_pairs<P, Skip, side_j, Index>(data, X, own, origin, rows, r.first, r.last, none,
                                              mult);
    }
}

// The gradient entries of the points of one part: added in the part's own
// storage, apart from G (so that no two threads write to one cache line),
// from its runs of pairs in ascending order, and then copied into G. Any
// thread may run it.
template <int P, bool Skip, class Multipliers>
void gather_part(ParallelWork& par, const MdsData& data, const double* X, double* G,
                 Multipliers mult, int part) {
    const std::size_t n = static_cast<std::size_t>(data.n_points);
    const int p = data.n_dims;
    const int origin = par.first_point(part);
    const std::size_t rows = static_cast<std::size_t>(par.first_point(part + 1) - origin);
    double* own = par.own_gradient(part, rows * static_cast<std::size_t>(p));
    const std::vector<PairRun>& runs = par.runs(part);
    for (std::size_t q = 0; q < runs.size(); ++q) {
        const PairRun& r = runs[q];
        // The start of the next run, which the processor cannot guess.
        if (q + 1 < runs.size()) prefetch_pairs(data, runs[q + 1].first);
        if (r.column) {
            gather_run<P, Skip, ColumnPairs>(data, X, own, origin, rows, r, mult);
        } else {
            gather_run<P, Skip, ListedPairs>(data, X, own, origin, rows, r, mult);
        }
    }
    for (int t = 0; t < p; ++t) std::copy(own + t * rows, own + (t + 1) * rows, G + origin + t * n);
}

// The gradient of every part from the multipliers mult[k], as tasks
// aside of produce_while_consuming that the blocks make (each block the
// multipliers of its pairs).
template <int P, bool Skip>
struct GatherAside {
    static constexpr bool needs_blocks = true;
    ParallelWork& par;
    const MdsData& data;
    const double* X;
    double* G;
    const double* mult;
    int count;
    void operator()(int part) const {
        gather_part<P, Skip>(par, data, X, G, GivenMultipliers{mult}, part);
    }
};

// The two forms of the passes a criterion makes, on one thread (par null)
// or on the team.

// The sum over all pairs, in pair order, of term(k, d), d being pair k's
// distance.
template <int P, class Term>
double sum_over_pairs(const MdsData& data, ParallelWork* par, const double* X, Term term) {
    double a = 0.0;
    if (!par) {
        for_each_distance<P>(data, X, [&](int k, double d) { a += term(k, d); });
        return a;
    }
    ordered_sums<1>(*par, data.n_pairs, [&](int lo, int hi, double* const* t) {
        for_distances<P>(data, X, lo, hi, [&](int k, double d) { t[0][k - lo] = term(k, d); });
    }, &a);
    return a;
}

// Two such sums: term(k, d, ta, tb) sets the terms of pair k.
template <int P, class Term>
void sums_over_pairs(const MdsData& data, ParallelWork* par, const double* X, Term term,
                     double& a, double& b) {
    if (!par) {
        double sa = 0.0, sb = 0.0;
        for_each_distance<P>(data, X, [&](int k, double d) {
            double ta, tb;
            term(k, d, ta, tb);
            sa += ta;
            sb += tb;
        });
        a = sa;
        b = sb;
        return;
    }
    double s[2] = {0.0, 0.0};
    ordered_sums<2>(*par, data.n_pairs, [&](int lo, int hi, double* const* t) {
        for_distances<P>(data, X, lo, hi,
                         [&](int k, double d) { term(k, d, t[0][k - lo], t[1][k - lo]); });
    }, s);
    a = s[0];
    b = s[1];
}

// scatter_gradient, on one thread or on the team (the gradient by parts).
template <int P, bool Skip, class Coef>
void scatter(const MdsData& data, ParallelWork* par, const double* X, double* G, Coef coef) {
    if (!par) {
        scatter_gradient<P, Skip>(data, X, G, coef);
        return;
    }
    const ComputedMultipliers<Coef> mult{coef};
    auto task = [&](int part) { gather_part<P, Skip>(*par, data, X, G, mult, part); };
    par->team().run(task);
}

}  // namespace tavimor

#endif
