#include "parallel.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace tavimor {

void add_terms(double* a, const double* t, int lo, int hi) {
    double s = *a;
    for (int k = lo; k < hi; ++k) s += t[k];
    *a = s;
}

void add_terms(double* a, double* b, const double* t, const double* u, int lo, int hi) {
    double s = *a, r = *b;
    for (int k = lo; k < hi; ++k) {
        s += t[k];
        r += u[k];
    }
    *a = s;
    *b = r;
}

constexpr int ParallelWork::block;

bool ParallelWork::engage(const MdsData& data) {
    if (settings_.threads <= 1 || data.n_pairs < settings_.min_pairs) return false;
    if (!team_) {
        team_ = std::make_unique<ThreadTeam>(
            std::min(settings_.threads, ThreadSettings::max_threads));
        try {
            split_points(data);
        } catch (...) {
            team_.reset();  // no team without its split
            throw;
        }
    }
    return team_->size() > 1;
}

double* ParallelWork::terms(int which, int m) {
    std::vector<double>& v = terms_[which];
    if (v.size() < static_cast<std::size_t>(m)) v.resize(static_cast<std::size_t>(m));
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
    made_.store(0, std::memory_order_relaxed);
}

// Gives each part a contiguous range of points with about the same number
// of pair ends, and lists, for each part, the runs of consecutive pairs
// with the same sides in its range: column runs where the pairs continue a
// column, others where they do not.
void ParallelWork::split_points(const MdsData& data) {
    ThreadTeam& team = *team_;
    const int parts = team.size(), n = data.n_points, m = data.n_pairs;
    const int* pi = data.pair_i.data;
    const int* pj = data.pair_j.data;
    // Pair ends per point, counted by each part over its own share of the
    // pairs and then added up.
    std::vector<std::vector<long long>> ends(static_cast<std::size_t>(parts));
    auto count = [&](int part) {
        std::vector<long long>& e = ends[part];
        e.assign(static_cast<std::size_t>(n), 0);
        const long long lo = static_cast<long long>(m) * part / parts;
        const long long hi = static_cast<long long>(m) * (part + 1) / parts;
        for (long long k = lo; k < hi; ++k) {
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
    runs_.assign(static_cast<std::size_t>(parts), std::vector<PairRun>());
    auto list = [&](int part) {
        std::vector<PairRun>& runs = runs_[part];
        for (int k = 0; k < m; ++k) {
            const unsigned sides = (owner[pi[k]] == part ? side_i : 0u) |
                                   (owner[pj[k]] == part ? side_j : 0u);
            if (sides == 0) continue;
            if (runs.empty() || runs.back().last != k || runs.back().sides != sides) {
                runs.push_back({k, k + 1, sides, true});
                continue;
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
        runs.shrink_to_fit();
    };
    team.run(list);
}

}  // namespace tavimor
