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
