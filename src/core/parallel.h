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
#include <cstddef>
#include <memory>

#include "mds_data.h"
#include "pair_kernels.h"
#include "threads.h"

namespace tavimor {

// The team and the work split of the evaluations of one record, set up at
// the first evaluation that uses them, and the storage of the passes.
class ParallelWork {
public:
    explicit ParallelWork(ThreadSettings settings);
    ~ParallelWork();

    // Whether the evaluations of `data` use a team: set up team and split
    // at the first call that says yes.
    bool engage(const MdsData& data);
    // The team for the intake of `in` (load_problem), started here when
    // its evaluations will use one and the intake has work for it (the
    // nonmetric kinds' order), before the record exists; null otherwise.
    ThreadTeam* intake_team(const ProblemInput& in);

    // The team, once engage() or intake_team() has started it.
    ThreadTeam& team();
    // Storage of m doubles, for a pass that needs a value of every pair;
    // not zeroed when allocated, so that each page is first written by the
    // thread that makes its block.
    double* pair_values(int m);

    // Blocks of `block` items for for_blocks and ordered_blocks.
    static constexpr int block = 8192;
    static int blocks_of(int count) { return count > 0 ? (count - 1) / block + 1 : 0; }

    // The team, the split of the points and pairs among its threads and
    // the state of the passes, made with the team (parallel.cpp).
    struct State;
    State& state() { return *state_; }

private:
    bool uses_team(std::size_t n_pairs) const;
    void start_team();

    ThreadSettings settings_;
    std::unique_ptr<State> state_;
};

// Calls fill(lo, hi) for consecutive blocks of items 0 ... count - 1, each
// on one of the team's threads.
void for_blocks(ParallelWork& par, int count, FunctionRef<void(int, int)> fill);

// Tasks run(0 ... count - 1) that a pass of blocks runs aside, once each,
// on whichever thread takes them (see ordered_blocks); with needs_blocks,
// only once every block is made.
struct TasksAside {
    int count = 0;
    bool needs_blocks = false;
    FunctionRef<void(int)> run;
};

// Blocks of pairs 0 ... m - 1: fill(lo, hi, t) writes `arrays` values (1
// or 2) of each pair k of lo ... hi - 1 into t[s][k - lo], on any thread,
// into a slot of a ring of blocks; use(lo, hi, t) reads them on the
// calling thread, block after block in pair order. At most as many blocks
// as the ring has slots are made ahead of the calling thread's; while it
// waits, it makes blocks itself. The tasks aside are run by the other
// threads when the ring is full or every block is taken (with
// needs_blocks, once every block is made), and by the calling thread once
// it has read the last block. If a thread fails, the others stop and the
// first exception reaches the caller.
void ordered_blocks(ParallelWork& par, int m, int arrays,
                    FunctionRef<void(int, int, double* const*)> fill,
                    FunctionRef<void(int, int, double* const*)> use,
                    TasksAside aside = TasksAside());

// Adds t[0 ... len - 1] to *a in ascending index (and u[...] to *b): out
// of line, where the compiler keeps the sums in registers (inlined into a
// large task it may keep them in memory, a store and a load per term).
void add_terms(double* a, const double* t, int len);
void add_terms(double* a, double* b, const double* t, const double* u, int len);

// Adds terms of pairs 0 ... m - 1 to the `count` accumulators sums[0 ...
// count - 1] (1 or 2), each accumulator in ascending pair order, as one
// thread would. fill(lo, hi, t) writes the terms of pairs lo ... hi - 1
// into t[s][k - lo] as in ordered_blocks.
void ordered_sums(ParallelWork& par, int m, int count,
                  FunctionRef<void(int, int, double* const*)> fill, double* sums,
                  TasksAside aside = TasksAside());

// The gradient entries of the points of one part: added in the part's own
// storage, apart from G (so that no two threads write to one cache line),
// from its runs of pairs in ascending order, and then copied into G. Any
// thread may run it. The multipliers as in scatter_run.
void gather_part(ParallelWork& par, const MdsData& data, const double* X, double* G, bool skip,
                 const PairMultipliers* computed, const double* given, int part);

// The two forms of the passes a criterion makes, on one thread (par null)
// or on the team.

// The terms term(k, d) of pairs lo ... hi - 1 into t[0 ... hi - lo - 1],
// a chunk of distances at a time.
template <class Term>
void pair_terms(const MdsData& data, const double* X, int lo, int hi, Term term, double* t) {
    double dist[pair_chunk];
    for (int k0 = lo; k0 < hi; k0 += pair_chunk) {
        const int len = std::min(pair_chunk, hi - k0);
        pair_distances(data, X, k0, len, dist);
        for (int c = 0; c < len; ++c) t[k0 - lo + c] = term(k0 + c, dist[c]);
    }
}

// The sum over all pairs, in pair order, of term(k, d), d being pair k's
// distance.
template <class Term>
double sum_over_pairs(const MdsData& data, ParallelWork* par, const double* X, Term term) {
    if (!par) {
        return with_dims(data.n_dims, [&](auto dims) {
            double a = 0.0;
            for_each_distance<decltype(dims)::value>(data, X,
                                                     [&](int k, double d) { a += term(k, d); });
            return a;
        });
    }
    double a = 0.0;
    ordered_sums(*par, data.n_pairs, 1, [&](int lo, int hi, double* const* t) {
        pair_terms(data, X, lo, hi, term, t[0]);
    }, &a);
    return a;
}

// Two such sums: term(k, d, ta, tb) sets the terms of pair k.
template <class Term>
void sums_over_pairs(const MdsData& data, ParallelWork* par, const double* X, Term term,
                     double& a, double& b) {
    if (!par) {
        with_dims(data.n_dims, [&](auto dims) {
            double sa = 0.0, sb = 0.0;
            for_each_distance<decltype(dims)::value>(data, X, [&](int k, double d) {
                double ta, tb;
                term(k, d, ta, tb);
                sa += ta;
                sb += tb;
            });
            a = sa;
            b = sb;
            return 0;
        });
        return;
    }
    double s[2] = {0.0, 0.0};
    ordered_sums(*par, data.n_pairs, 2, [&](int lo, int hi, double* const* t) {
        double dist[pair_chunk];
        for (int k0 = lo; k0 < hi; k0 += pair_chunk) {
            const int len = std::min(pair_chunk, hi - k0);
            pair_distances(data, X, k0, len, dist);
            for (int c = 0; c < len; ++c) {
                term(k0 + c, dist[c], t[0][k0 - lo + c], t[1][k0 - lo + c]);
            }
        }
    }, s);
    a = s[0];
    b = s[1];
}

// The gradient of every pair with the multipliers `mult`, on one thread or
// on the team (by parts).
void scatter(const MdsData& data, ParallelWork* par, const double* X, double* G, bool skip,
             const PairMultipliers& mult);

// The gradient pass with the multipliers coef(k, d), for the criteria with
// few operations per pair (the metric kinds, nonmetric stress): on one
// thread compiled in per dimension count (scatter_compiled()), on a team
// through PairMultipliers as scatter() takes them.
template <bool Skip, class Coef>
void scatter_compiled_alone(const MdsData& data, ParallelWork* par, const double* X, double* G,
                            Coef coef) {
    if (par) {
        scatter(data, par, X, G, Skip, multipliers(coef));
        return;
    }
    with_dims(data.n_dims, [&](auto dims) {
        scatter_compiled<decltype(dims)::value, Skip>(data, X, G, [](int, double) {}, coef);
    });
}

}  // namespace tavimor

#endif
