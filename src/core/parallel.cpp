#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "storage.h"

namespace tavimor {

struct ParallelWork::State {
    std::unique_ptr<ThreadTeam> team;
    bool split = false;                      // whether split_points has run
    std::vector<std::vector<PairRun>> runs;  // per part
    std::vector<int> first_point;            // per part, then n
    std::vector<std::vector<double>> own;    // per part
    std::unique_ptr<double[]> values;
    int values_size = 0;
    std::vector<double> ring_arrays[2];
    int ring_slots = 0;
    std::atomic<int> next{0};
    std::atomic<int> released{0};
    std::atomic<int> made{0};
    std::atomic<int> aside{0};
    std::unique_ptr<std::atomic<unsigned char>[]> done;
    int done_size = 0;

    // Gives each part of the team a range of points and its runs of pairs.
    void split_points(const MdsData& data);
    // The part's own storage of `size` doubles for its gradient entries,
    // zeroed.
    double* own_gradient(int part, std::size_t size);
    // The ring of ordered_blocks for a pass of n_blocks blocks: slots(n_blocks)
    // blocks of doubles per array, `which` 0 or 1; block b goes to slot
    // b % slots(n_blocks).
    int slots(int n_blocks) const { return std::max(1, std::min(ring_slots, n_blocks)); }
    double* ring(int which, int slots);

    // The state of a pass of blocks: the next unclaimed block, the blocks
    // made, the blocks the consumer is done with, the next unclaimed task
    // aside.
    void reset_blocks(int n_blocks);
    // The next unclaimed block b if b < n_blocks and fewer than `window`
    // blocks from the consumer's; n_blocks if every block is claimed; -1 if
    // the window is full.
    int claim(int n_blocks, int window) {
        const int limit = std::min(n_blocks, released.load(std::memory_order_acquire) + window);
        int b = next.load(std::memory_order_relaxed);
        while (b < limit) {
            if (next.compare_exchange_weak(b, b + 1, std::memory_order_relaxed)) return b;
        }
        return b >= n_blocks ? n_blocks : -1;
    }
    void mark_done(int b) {
        done[b].store(1, std::memory_order_release);
        made.fetch_add(1, std::memory_order_release);
    }
    bool all_done(int n_blocks) const { return made.load(std::memory_order_acquire) >= n_blocks; }
    bool is_done(int b) const { return done[b].load(std::memory_order_acquire) != 0; }
    // The consumer is done with the blocks below b: their slots are free.
    void release_below(int b) { released.store(b, std::memory_order_release); }
    // The next unclaimed task aside of `count`, or count.
    int claim_aside(int count) {
        if (aside.load(std::memory_order_relaxed) >= count) return count;
        return std::min(count, aside.fetch_add(1, std::memory_order_relaxed));
    }
};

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
    ParallelWork::State& state = par.state();
    state.reset_blocks(n_blocks);
    ThreadTeam& team = *state.team;
    auto task = [&](int) {
        for (int b = state.claim(n_blocks, n_blocks); b < n_blocks && !team.failed();
             b = state.claim(n_blocks, n_blocks)) {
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
    ParallelWork::State& state = par.state();
    const int window = state.slots(n_blocks);  // the ring's slots
    double* ring[2] = {nullptr, nullptr};
    for (int s = 0; s < arrays; ++s) ring[s] = state.ring(s, window);
    // Block b's arrays, in slot b % window.
    auto slot = [&](int b, double** t) {
        const std::size_t at = static_cast<std::size_t>(b % window) * block;
        for (int s = 0; s < arrays; ++s) t[s] = ring[s] + at;
    };
    state.reset_blocks(n_blocks);
    ThreadTeam& team = *state.team;
    auto make = [&](int b) {
        double* t[2];
        slot(b, t);
        const int lo = b * block;
        fill(lo, lo + std::min(block, m - lo), t);
        state.mark_done(b);
    };
    // Returns once block b is made (true), or once another thread has
    // failed (false); asking for block b tells that the calling thread is
    // done with the blocks before it.
    auto ready = [&](int b) {
        state.release_below(b);
        Backoff wait;
        while (!state.is_done(b)) {
            const int c = state.claim(n_blocks, window);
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
            for (int a = state.claim_aside(aside.count); a < aside.count;
                 a = state.claim_aside(aside.count)) {
                aside.run(a);
            }
            return;
        }
        Backoff wait;
        while (!team.failed()) {
            const int b = state.claim(n_blocks, window);
            if (b >= 0 && b < n_blocks) {
                make(b);
                wait.reset();
                continue;
            }
            const bool may_aside = !aside.needs_blocks || state.all_done(n_blocks);
            const int a = may_aside ? state.claim_aside(aside.count) : aside.count;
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
    ParallelWork::State& state = par.state();
    const int origin = state.first_point[part];
    const std::size_t rows = static_cast<std::size_t>(state.first_point[part + 1] - origin);
    double* own = state.own_gradient(part, rows * static_cast<std::size_t>(p));
    const std::vector<PairRun>& runs = state.runs[part];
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

ParallelWork::ParallelWork(ThreadSettings settings) : settings_(settings) {}

ParallelWork::~ParallelWork() = default;

bool ParallelWork::uses_team(std::size_t n_pairs) const {
    return settings_.threads > 1 && n_pairs >= static_cast<std::size_t>(settings_.min_pairs);
}

void ParallelWork::start_team() {
    if (state_) return;
    auto state = std::make_unique<State>();
    state->team =
        std::make_unique<ThreadTeam>(std::min(settings_.threads, ThreadSettings::max_threads));
    // Enough slots of the ring that the other threads rarely wait for the
    // calling thread's sums; a few MB at most (see slots()).
    state->ring_slots = std::max(16, std::min(64, 8 * state->team->size()));
    state_ = std::move(state);
}

bool ParallelWork::engage(const MdsData& data) {
    if (!uses_team(static_cast<std::size_t>(data.n_pairs))) return false;
    start_team();
    if (!state_->split) {
        try {
            state_->split_points(data);
        } catch (...) {
            state_.reset();  // no team without its split
            throw;
        }
        state_->split = true;
    }
    return state_->team->size() > 1;
}

ThreadTeam* ParallelWork::intake_team(const ProblemInput& in) {
    if (!is_nonmetric(in.criterion) || !uses_team(in.dissim.size)) return nullptr;
    start_team();
    return state_->team->size() > 1 ? state_->team.get() : nullptr;
}

ThreadTeam& ParallelWork::team() { return *state_->team; }

double* ParallelWork::pair_values(int m) {
    State& s = *state_;
    if (s.values_size < m) {
        // freed first, and its size with it, so that a failed allocation
        // leaves no stale size behind; the new array is default-initialised
        s.values.reset();
        s.values_size = 0;
        const std::size_t size = static_cast<std::size_t>(m);
        allocating(static_cast<double>(size) * sizeof(double),
                   "the pair terms kept for the threads", size,
                   [&] { s.values.reset(new double[size]); });
        s.values_size = m;
    }
    return s.values.get();
}

double* ParallelWork::State::ring(int which, int slots) {
    std::vector<double>& v = ring_arrays[which];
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

double* ParallelWork::State::own_gradient(int part, std::size_t size) {
    std::vector<double>& v = own[part];
    v.assign(size, 0.0);
    return v.data();
}

void ParallelWork::State::reset_blocks(int n_blocks) {
    if (done_size < n_blocks) {
        done = std::make_unique<std::atomic<unsigned char>[]>(static_cast<std::size_t>(n_blocks));
        done_size = n_blocks;
    }
    for (int b = 0; b < n_blocks; ++b) done[b].store(0, std::memory_order_relaxed);
    next.store(0, std::memory_order_relaxed);
    released.store(0, std::memory_order_relaxed);
    made.store(0, std::memory_order_relaxed);
    aside.store(0, std::memory_order_relaxed);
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
void ParallelWork::State::split_points(const MdsData& data) {
    const int parts = team->size(), n = data.n_points, m = data.n_pairs;
    const int* pi = data.pair_i.data;
    const int* pj = data.pair_j.data;
    const auto first_pair = [&](int share) {
        return static_cast<int>(static_cast<long long>(m) * share / parts);
    };
    // Pair ends per point, counted by each part over its own share of the
    // pairs (ends[part * n + q]) and then added up.
    const std::size_t points = static_cast<std::size_t>(n);
    std::vector<long long> ends(static_cast<std::size_t>(parts) * points, 0);
    auto count = [&](int part) {
        long long* e = ends.data() + static_cast<std::size_t>(part) * points;
        for (int k = first_pair(part), hi = first_pair(part + 1); k < hi; ++k) {
            ++e[pi[k]];
            ++e[pj[k]];
        }
    };
    team->run(count);
    std::vector<int> owner(static_cast<std::size_t>(n));
    first_point.assign(static_cast<std::size_t>(parts) + 1, n);
    own.assign(static_cast<std::size_t>(parts), std::vector<double>());
    long long total = 0;
    for (int q = 0; q < n; ++q) {
        for (int part = 1; part < parts; ++part) ends[q] += ends[part * points + q];
        total += ends[q];
    }
    long long seen = 0;
    for (int q = 0, part = -1; q < n; ++q) {
        while (part + 1 < parts && (part < 0 || seen >= total * (part + 1) / parts)) {
            first_point[++part] = q;
        }
        owner[q] = part;
        seen += ends[q];
    }
    ends.clear();
    ends.shrink_to_fit();
    // found[s * parts + part]: the runs of `part` among the pairs of share s.
    std::vector<std::vector<PairRun>> found(static_cast<std::size_t>(parts) * parts);
    auto list = [&](int share) {
        std::vector<PairRun>* lists = found.data() + static_cast<std::size_t>(share) * parts;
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
    team->run(list);
    runs.assign(static_cast<std::size_t>(parts), std::vector<PairRun>());
    auto join = [&](int part) {
        std::vector<PairRun>& joined = runs[part];
        std::size_t size = 0;
        for (int s = 0; s < parts; ++s) size += found[s * parts + part].size();
        joined.reserve(size);
        for (int s = 0; s < parts; ++s) {
            for (const PairRun& r : found[s * parts + part]) {
                if (!joined.empty() && joins(joined.back(), r, pi, pj)) {
                    joined.back().last = r.last;
                } else {
                    joined.push_back(r);
                }
            }
            std::vector<PairRun>().swap(found[s * parts + part]);
        }
    };
    team->run(join);
}

}  // namespace tavimor
