#include "parallel.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "storage.h"

namespace tavimor {

void add_terms(double* a, const double* t, int len) {
    double s = *a;
    for (int k = 0; k < len; ++k) s += t[k];
    *a = s;
}

void add_terms(double* a, double* b, const double* t, const double* u, int len) {
    double s = *a, r = *b;
    for (int k = 0; k < len; ++k) {
        s += t[k];
        r += u[k];
    }
    *a = s;
    *b = r;
}

void for_blocks(ParallelWork& par, int count, FunctionRef<void(int, int)> fill) {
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

void ordered_blocks(ParallelWork& par, int m, int arrays,
                    FunctionRef<void(int, int, double* const*)> fill,
                    FunctionRef<void(int, int, double* const*)> use, TasksAside aside) {
    const int block = ParallelWork::block;
    const int n_blocks = ParallelWork::blocks_of(m);
    const int window = par.slots(n_blocks);  // the ring's slots
    double* ring[2] = {nullptr, nullptr};
    for (int s = 0; s < arrays; ++s) ring[s] = par.ring(s, window);
    // Block b's arrays, in slot b % window.
    auto slot = [&](int b, double** t) {
        const std::size_t at = static_cast<std::size_t>(b % window) * block;
        for (int s = 0; s < arrays; ++s) t[s] = ring[s] + at;
    };
    par.reset_blocks(n_blocks);
    ThreadTeam& team = par.team();
    auto make = [&](int b) {
        double* t[2];
        slot(b, t);
        const int lo = b * block;
        fill(lo, lo + std::min(block, m - lo), t);
        par.mark_done(b);
    };
    // Returns once block b is made (true), or once another thread has
    // failed (false); asking for block b tells that the calling thread is
    // done with the blocks before it.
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
            double* t[2];
            for (int b = 0; b < n_blocks; ++b) {
                if (!ready(b)) return;
                slot(b, t);
                const int lo = b * block;
                use(lo, lo + std::min(block, m - lo), t);
            }
            if (team.failed()) return;
            for (int a = par.claim_aside(aside.count); a < aside.count;
                 a = par.claim_aside(aside.count)) {
                aside.run(a);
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
            const bool may_aside = !aside.needs_blocks || par.all_done(n_blocks);
            const int a = may_aside ? par.claim_aside(aside.count) : aside.count;
            if (a < aside.count) {
                aside.run(a);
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

void ordered_sums(ParallelWork& par, int m, int count,
                  FunctionRef<void(int, int, double* const*)> fill, double* sums,
                  TasksAside aside) {
    double a = sums[0], b = count > 1 ? sums[1] : 0.0;
    ordered_blocks(par, m, count, fill, [&](int lo, int hi, double* const* t) {
        if (count == 1) {
            add_terms(&a, t[0], hi - lo);
        } else {
            add_terms(&a, &b, t[0], t[1], hi - lo);
        }
    }, aside);
    sums[0] = a;
    if (count > 1) sums[1] = b;
}

namespace {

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

}  // namespace

void gather_part(ParallelWork& par, const MdsData& data, const double* X, double* G, bool skip,
                 const PairMultipliers* computed, const double* given, int part) {
    const std::size_t n = static_cast<std::size_t>(data.n_points);
    const int p = data.n_dims;
    const int origin = par.first_point(part);
    const std::size_t rows = static_cast<std::size_t>(par.first_point(part + 1) - origin);
    double* own = par.own_gradient(part, rows * static_cast<std::size_t>(p));
    const std::vector<PairRun>& runs = par.runs(part);
    for (std::size_t q = 0; q < runs.size(); ++q) {
        // The start of the next run, which the processor cannot guess.
        if (q + 1 < runs.size()) prefetch_pairs(data, runs[q + 1].first);
        scatter_run(data, X, own, origin, rows, runs[q], skip, computed, given);
    }
    for (int t = 0; t < p; ++t) std::copy(own + t * rows, own + (t + 1) * rows, G + origin + t * n);
}

void scatter(const MdsData& data, ParallelWork* par, const double* X, double* G, bool skip,
             const PairMultipliers& mult) {
    if (!par) {
        scatter_gradient(data, X, G, skip, mult);
        return;
    }
    auto task = [&](int part) { gather_part(*par, data, X, G, skip, &mult, nullptr, part); };
    par->team().run(task);
}

constexpr int ParallelWork::block;

bool ParallelWork::uses_team(std::size_t n_pairs) const {
    return settings_.threads > 1 && n_pairs >= static_cast<std::size_t>(settings_.min_pairs);
}

void ParallelWork::start_team() {
    if (team_) return;
    team_ = std::make_unique<ThreadTeam>(std::min(settings_.threads, ThreadSettings::max_threads));
    // Enough slots of the ring that the other threads rarely wait for the
    // calling thread's sums; a few MB at most (see slots()).
    slots_ = std::max(16, std::min(64, 8 * team_->size()));
}

bool ParallelWork::engage(const MdsData& data) {
    if (!uses_team(static_cast<std::size_t>(data.n_pairs))) return false;
    if (!split_) {
        start_team();
        try {
            split_points(data);
        } catch (...) {
            team_.reset();  // no team without its split
            throw;
        }
        split_ = true;
    }
    return team_->size() > 1;
}

ThreadTeam* ParallelWork::intake_team(const ProblemInput& in) {
    if (!is_nonmetric(in.criterion) || !uses_team(in.dissim.size)) return nullptr;
    start_team();
    return team_->size() > 1 ? team_.get() : nullptr;
}

double* ParallelWork::pair_values(int m) {
    if (values_size_ < m) {
        // freed first, and its size with it, so that a failed allocation
        // leaves no stale size behind; the new array is default-initialised
        values_.reset();
        values_size_ = 0;
        const std::size_t size = static_cast<std::size_t>(m);
        allocating(static_cast<double>(size) * sizeof(double),
                   "the pair terms kept for the threads", size,
                   [&] { values_.reset(new double[size]); });
        values_size_ = m;
    }
    return values_.get();
}

double* ParallelWork::ring(int which, int slots) {
    std::vector<double>& v = ring_[which];
    const std::size_t size = static_cast<std::size_t>(slots) * block;
    if (v.size() < size) {
        try {
            v.resize(size);
        } catch (const std::bad_alloc&) {
            throw AllocationFailure(static_cast<double>(size) * sizeof(double),
                                    "the ring of pair blocks of the threads");
        }
    }
    return v.data();
}

double* ParallelWork::own_gradient(int part, std::size_t size) {
    std::vector<double>& v = own_[part];
    v.assign(size, 0.0);
    return v.data();
}

void ParallelWork::reset_blocks(int n_blocks) {
    if (done_size_ < n_blocks) {
        done_ = std::make_unique<std::atomic<unsigned char>[]>(
            static_cast<std::size_t>(n_blocks));
        done_size_ = n_blocks;
    }
    for (int b = 0; b < n_blocks; ++b) done_[b].store(0, std::memory_order_relaxed);
    next_.store(0, std::memory_order_relaxed);
    released_.store(0, std::memory_order_relaxed);
    made_.store(0, std::memory_order_relaxed);
    aside_.store(0, std::memory_order_relaxed);
}

namespace {

// Adds pair k, whose sides in the part are `sides`, to the part's runs:
// it continues the last run if that ends at k with the same sides, as a
// column run while the pairs continue a column.
void extend_runs(std::vector<PairRun>& runs, const int* pi, const int* pj, int k, unsigned sides) {
    if (runs.empty() || runs.back().last != k || runs.back().sides != sides) {
        runs.push_back({k, k + 1, sides, true});
        return;
    }
    PairRun& r = runs.back();
    const bool continues = pi[k] == pi[k - 1] + 1 && pj[k] == pj[k - 1];
    if (continues && r.column) {
        ++r.last;
    } else if (!r.column || r.last - r.first == 1) {
        r.column = false;  // a run of pairs that do not make a column
        ++r.last;
    } else {
        runs.push_back({k, k + 1, sides, true});
    }
}

// Whether run r, which starts where a ends, can be read as a part of a.
bool joins(const PairRun& a, const PairRun& r, const int* pi, const int* pj) {
    if (a.last != r.first || a.sides != r.sides || a.column != r.column) return false;
    const int k = r.first;
    return !a.column || (pi[k] == pi[k - 1] + 1 && pj[k] == pj[k - 1]);
}

}  // namespace

// Gives each part a contiguous range of points with about the same number
// of pair ends, and lists, for each part, the runs of consecutive pairs
// with the same sides in its range: column runs where the pairs continue a
// column, others where they do not. Both the counts and the runs are
// found in one pass over the pairs, shared out among the team by ranges of
// pairs.
void ParallelWork::split_points(const MdsData& data) {
    ThreadTeam& team = *team_;
    const int parts = team.size(), n = data.n_points, m = data.n_pairs;
    const int* pi = data.pair_i.data;
    const int* pj = data.pair_j.data;
    const auto first_pair = [&](int share) {
        return static_cast<int>(static_cast<long long>(m) * share / parts);
    };
    // Pair ends per point, counted by each part over its own share of the
    // pairs and then added up.
    std::vector<std::vector<long long>> ends(static_cast<std::size_t>(parts));
    auto count = [&](int part) {
        std::vector<long long>& e = ends[part];
        e.assign(static_cast<std::size_t>(n), 0);
        for (int k = first_pair(part), hi = first_pair(part + 1); k < hi; ++k) {
            ++e[pi[k]];
            ++e[pj[k]];
        }
    };
    team.run(count);
    std::vector<int> owner(static_cast<std::size_t>(n));
    first_point_.assign(static_cast<std::size_t>(parts) + 1, n);
    own_.assign(static_cast<std::size_t>(parts), std::vector<double>());
    long long total = 0;
    for (int q = 0; q < n; ++q) {
        for (int part = 1; part < parts; ++part) ends[0][q] += ends[part][q];
        total += ends[0][q];
    }
    long long seen = 0;
    for (int q = 0, part = -1; q < n; ++q) {
        while (part + 1 < parts && (part < 0 || seen >= total * (part + 1) / parts)) {
            first_point_[++part] = q;
        }
        owner[q] = part;
        seen += ends[0][q];
    }
    ends.clear();
    ends.shrink_to_fit();
    // found[s][part]: the runs of `part` among the pairs of share s.
    std::vector<std::vector<std::vector<PairRun>>> found(
        static_cast<std::size_t>(parts),
        std::vector<std::vector<PairRun>>(static_cast<std::size_t>(parts)));
    auto list = [&](int share) {
        std::vector<std::vector<PairRun>>& lists = found[share];
        for (int k = first_pair(share), hi = first_pair(share + 1); k < hi; ++k) {
            const int oi = owner[pi[k]], oj = owner[pj[k]];
            if (oi == oj) {
                extend_runs(lists[oi], pi, pj, k, both_sides);
            } else {
                extend_runs(lists[oi], pi, pj, k, side_i);
                extend_runs(lists[oj], pi, pj, k, side_j);
            }
        }
    };
    team.run(list);
    runs_.assign(static_cast<std::size_t>(parts), std::vector<PairRun>());
    auto join = [&](int part) {
        std::vector<PairRun>& runs = runs_[part];
        std::size_t size = 0;
        for (int s = 0; s < parts; ++s) size += found[s][part].size();
        runs.reserve(size);
        for (int s = 0; s < parts; ++s) {
            for (const PairRun& r : found[s][part]) {
                if (!runs.empty() && joins(runs.back(), r, pi, pj)) {
                    runs.back().last = r.last;
                } else {
                    runs.push_back(r);
                }
            }
            std::vector<PairRun>().swap(found[s][part]);
        }
    };
    team.run(join);
}

}  // namespace tavimor
