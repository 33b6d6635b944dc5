// The passes over the pairs of one evaluation on a team of threads, with
// the results of one thread to the bit. What fixes no summation order is
// shared out: the distances, the per-pair terms and multipliers (any thread
// may compute any pair's, the operations are the same), and the gradient,
// split by points: each thread owns a contiguous range of points and adds
// into their entries the shares of the pairs that touch them, in ascending
// pair order, so every entry receives the operations of the one-thread
// scatter in the same order. Every sum over all pairs stays one accumulator
// in pair order, on the calling thread, which adds the terms block by block
// as the other threads finish them.
#ifndef TAVIMOR_PARALLEL_H
#define TAVIMOR_PARALLEL_H

#include <algorithm>
#include <atomic>
#include <memory>
#include <type_traits>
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
// the first evaluation that uses them, and the per-pair storage of the
// passes.
class ParallelWork {
public:
    explicit ParallelWork(ThreadSettings settings) : settings_(settings) {}

    // Whether the evaluations of `data` use a team: set up team and split
    // at the first call that says yes.
    bool engage(const MdsData& data);

    ThreadTeam& team() { return *team_; }
    const std::vector<PairRun>& runs(int part) const { return runs_[part]; }
    // The points of part q are first_point(q) ... first_point(q + 1) - 1.
    int first_point(int part) const { return first_point_[part]; }
    // The part's own storage of `size` doubles for its gradient entries,
    // zeroed.
    double* own_gradient(int part, std::size_t size);
    // Per-pair storage of m doubles, `which` 0 or 1.
    double* terms(int which, int m);

    // Blocks of `count` items for for_blocks and ordered_sums: the next
    // unclaimed block, the block size, and whether a block is done.
    static constexpr int block = 8192;
    void reset_blocks(int n_blocks);
    int claim(int n_blocks) {
        if (next_.load(std::memory_order_relaxed) >= n_blocks) return n_blocks;
        return next_.fetch_add(1, std::memory_order_relaxed);
    }
    void mark_done(int b) {
        done_[b].store(1, std::memory_order_release);
        made_.fetch_add(1, std::memory_order_release);
    }
    bool all_done(int n_blocks) const { return made_.load(std::memory_order_acquire) >= n_blocks; }
    bool is_done(int b) const { return done_[b].load(std::memory_order_acquire) != 0; }

private:
    void split_points(const MdsData& data);

    ThreadSettings settings_;
    std::unique_ptr<ThreadTeam> team_;
    std::vector<std::vector<PairRun>> runs_;  // per part
    std::vector<int> first_point_;            // per part, then n
    std::vector<std::vector<double>> own_;    // per part
    std::vector<double> terms_[2];
    std::atomic<int> next_{0};
    std::atomic<int> made_{0};
    std::unique_ptr<std::atomic<unsigned char>[]> done_;
    int done_size_ = 0;
};

// Calls fill(lo, hi) for consecutive blocks of items 0 ... count - 1, each
// on one of the team's threads.
template <class Fill>
void for_blocks(ParallelWork& par, int count, Fill fill) {
    const int block = ParallelWork::block;
    const int n_blocks = count > 0 ? (count - 1) / block + 1 : 0;
    par.reset_blocks(n_blocks);
    ThreadTeam& team = par.team();
    auto task = [&](int) {
        for (int b = par.claim(n_blocks); b < n_blocks && !team.failed();
             b = par.claim(n_blocks)) {
            const int lo = b * block;
            fill(lo, std::min(count, lo + block));
        }
    };
    team.run(task);
}

// Adds t[lo ... hi - 1] to *a in ascending index (and u[...] to *b): out
// of line, where the compiler keeps the sums in registers (inlined into a
// large task it may keep them in memory, a store and a load per term).
void add_terms(double* a, const double* t, int lo, int hi);
void add_terms(double* a, double* b, const double* t, const double* u, int lo, int hi);

// N accumulators (1 or 2) over arrays of terms.
template <int N>
struct BlockSums;

template <>
struct BlockSums<1> {
    double a;
    const double* ta;
    BlockSums(const double* sums, double* const* t) : a(sums[0]), ta(t[0]) {}
    void add(int lo, int hi) { add_terms(&a, ta, lo, hi); }
    void store(double* sums) const { sums[0] = a; }
};

template <>
struct BlockSums<2> {
    double a, b;
    const double *ta, *tb;
    BlockSums(const double* sums, double* const* t) : a(sums[0]), b(sums[1]), ta(t[0]), tb(t[1]) {}
    void add(int lo, int hi) { add_terms(&a, &b, ta, tb, lo, hi); }
    void store(double* sums) const {
        sums[0] = a;
        sums[1] = b;
    }
};

// Does nothing: the default last step of produce_while_consuming.
struct NothingAfter {
    void operator()(int) const {}
};

// Blocks of items 0 ... count - 1, each made by produce(lo, hi) on one of
// the team's threads, while the calling thread runs consume(ready), where
// ready(b) returns once block b is made (true), or once another thread has
// failed (false). While it waits, the calling thread makes blocks itself.
// Then every part runs after(part), once all blocks are made (the calling
// thread once consume has returned).
template <class Produce, class Consume, class After = NothingAfter>
void produce_while_consuming(ParallelWork& par, int count, Produce produce, Consume consume,
                             After after = After()) {
    const int block = ParallelWork::block;
    const int n_blocks = count > 0 ? (count - 1) / block + 1 : 0;
    par.reset_blocks(n_blocks);
    ThreadTeam& team = par.team();
    auto make = [&](int b) {
        const int lo = b * block;
        produce(lo, std::min(count, lo + block));
        par.mark_done(b);
    };
    auto ready = [&](int b) {
        while (!par.is_done(b)) {
            const int c = par.claim(n_blocks);
            if (c < n_blocks) {
                make(c);
            } else if (team.failed()) {
                return false;
            } else {
                spin_pause();
            }
        }
        return true;
    };
    auto task = [&](int part) {
        if (part == 0) {
            consume(ready);
            if (!team.failed()) after(0);
            return;
        }
        for (int b = par.claim(n_blocks); b < n_blocks && !team.failed(); b = par.claim(n_blocks)) {
            make(b);
        }
        if (std::is_same<After, NothingAfter>::value) return;
        while (!par.all_done(n_blocks)) {
            if (team.failed()) return;
            spin_pause();
        }
        after(part);
    };
    team.run(task);
}

// Adds terms of pairs 0 ... m - 1 to the N accumulators sums[0 .. N - 1],
// each accumulator in ascending pair order, as one thread would.
// fill(lo, hi, t) writes the terms of pairs lo ... hi - 1 into t[s][k]; it
// runs on any thread, block by block, while the calling thread adds the
// blocks made, in order. Then after(part) as in produce_while_consuming: a
// pass that does not need the sums need not wait for them.
template <int N, class Fill, class After = NothingAfter>
void ordered_sums(ParallelWork& par, int m, Fill fill, double* sums, After after = After()) {
    const int block = ParallelWork::block;
    double* t[N];
    for (int s = 0; s < N; ++s) t[s] = par.terms(s, m);
    produce_while_consuming(par, m, [&](int lo, int hi) { fill(lo, hi, t); }, [&](auto& ready) {
        BlockSums<N> acc(sums, t);
        for (int b = 0; b * block < m; ++b) {
            if (!ready(b)) return;
            acc.add(b * block, std::min(m, (b + 1) * block));
        }
        acc.store(sums);
    }, after);
}

// The gradient shares of a run from the multipliers mult[k].
template <int P, bool Skip, class Index>
void gather_run(const MdsData& data, const double* X, double* own, int origin, std::size_t rows,
                const PairRun& r, const double* mult) {
    const auto none = [](int, double) {};
    const GivenMultipliers given{mult};
    if (r.sides == both_sides) {
        scatter_pairs<P, Skip, both_sides, Index>(data, X, own, origin, rows, r.first, r.last,
                                                  none, given);
    } else if (r.sides == side_i) {
        scatter_pairs<P, Skip, side_i, Index>(data, X, own, origin, rows, r.first, r.last, none,
                                              given);
    } else {
        scatter_pairs<P, Skip, side_j, Index>(data, X, own, origin, rows, r.first, r.last, none,
                                              given);
    }
}

// Asks for the cache lines of pair k's indices and multiplier.
inline void prefetch_pairs(const MdsData& data, const double* mult, int k) {
#if defined(__GNUC__)
    __builtin_prefetch(data.pair_i.data + k);
    __builtin_prefetch(data.pair_j.data + k);
    __builtin_prefetch(mult + k);
#else
    (void)data;
    (void)mult;
    (void)k;
#endif
}

// The gradient from the multipliers mult[k] on the team: each part adds
// into the entries of its own points, held apart from G in the part's own
// storage (so that no two threads write to one cache line), from its runs
// of pairs in ascending order, and then copies them into G.
template <int P, bool Skip>
void gather_part(ParallelWork& par, const MdsData& data, const double* X, double* G,
                 const double* mult, int part) {
    const std::size_t n = static_cast<std::size_t>(data.n_points);
    const int p = data.n_dims;
    const int origin = par.first_point(part);
    const std::size_t rows = static_cast<std::size_t>(par.first_point(part + 1) - origin);
    double* own = par.own_gradient(part, rows * static_cast<std::size_t>(p));
    const std::vector<PairRun>& runs = par.runs(part);
    for (std::size_t q = 0; q < runs.size(); ++q) {
        const PairRun& r = runs[q];
        // The start of the next run, which the processor cannot guess.
        if (q + 1 < runs.size()) prefetch_pairs(data, mult, runs[q + 1].first);
        if (r.column) {
            gather_run<P, Skip, ColumnPairs>(data, X, own, origin, rows, r, mult);
        } else {
            gather_run<P, Skip, ListedPairs>(data, X, own, origin, rows, r, mult);
        }
    }
    for (int t = 0; t < p; ++t) std::copy(own + t * rows, own + (t + 1) * rows, G + origin + t * n);
}

template <int P, bool Skip>
void parallel_gather(ParallelWork& par, const MdsData& data, const double* X, double* G,
                     const double* mult) {
    auto task = [&](int part) { gather_part<P, Skip>(par, data, X, G, mult, part); };
    par.team().run(task);
}

// scatter_gradient on the team: the multipliers of all pairs, shared out
// by blocks, then the gradient by parts.
template <int P, bool Skip, class Coef>
void parallel_scatter(ParallelWork& par, const MdsData& data, const double* X, double* G,
                      Coef coef) {
    const int m = data.n_pairs;
    double* mult = par.terms(0, m);
    for_blocks(par, m, [&](int lo, int hi) { pair_multipliers<P>(data, X, lo, hi, coef, mult); });
    parallel_gather<P, Skip>(par, data, X, G, mult);
}

// The two forms of the passes a criterion makes, on one thread (par null)
// or on the team.

// The sum over all pairs, in pair order, of term(k, d), d being pair k's
// distance. On a team, `keep` (if not null) receives the distances, for
// scatter().
template <int P, class Term>
double sum_over_pairs(const MdsData& data, ParallelWork* par, const double* X, Term term,
                      double* keep = nullptr) {
    double a = 0.0;
    if (!par) {
        for_each_distance<P>(data, X, [&](int k, double d) { a += term(k, d); });
        return a;
    }
    ordered_sums<1>(*par, data.n_pairs, [&](int lo, int hi, double* const* t) {
        if (keep) {
            for_distances<P>(data, X, lo, hi, [&](int k, double d) {
                keep[k] = d;
                t[0][k] = term(k, d);
            });
        } else {
            for_distances<P>(data, X, lo, hi, [&](int k, double d) { t[0][k] = term(k, d); });
        }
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
        for_distances<P>(data, X, lo, hi, [&](int k, double d) { term(k, d, t[0][k], t[1][k]); });
    }, s);
    a = s[0];
    b = s[1];
}

// scatter_gradient, on one thread or on the team. With the distances kept
// by sum_over_pairs, the team computes the multipliers from them, in their
// place.
template <int P, bool Skip, class Coef>
void scatter(const MdsData& data, ParallelWork* par, const double* X, double* G, Coef coef,
             double* kept = nullptr) {
    if (!par) {
        scatter_gradient<P, Skip>(data, X, G, coef);
    } else if (!kept) {
        parallel_scatter<P, Skip>(*par, data, X, G, coef);
    } else {
        for_blocks(*par, data.n_pairs, [&](int lo, int hi) {
            multipliers_of_distances<P>(lo, hi, coef, kept);
        });
        parallel_gather<P, Skip>(*par, data, X, G, kept);
    }
}

}  // namespace tavimor

#endif
