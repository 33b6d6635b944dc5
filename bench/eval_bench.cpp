// Cost of one evaluate_criterion call per criterion, in ns per pair, next
// to the floor of such an evaluation: a fused streaming pass written for
// the purpose (distance, one weighted sum, gradient scatter: the least any
// distance criterion must do), plus, for the nonmetric criteria, a plain
// pool-adjacent-violators pass over the distances in dissimilarity order.
// The problems are complete pair lists of n points (bench/problem_gen.h);
// "rating" problems round the dissimilarities to 7 levels, which leaves a
// few huge tie blocks for the primary approach to sort at every evaluation.
//
// Prints Google Benchmark's table, then a summary: ns/pair of every
// evaluation, its floor and the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "criteria.h"
#include "mds_data.h"
#include "pair_kernels.h"
#include "problem_gen.h"

using tavimor::MdsData;

namespace {

const int kRatingLevels = 7;

// One problem per (n, p, levels), built once and shared by the benchmarks.
const bench::Problem& problem(int n, int p, int levels) {
    static std::map<std::vector<int>, bench::Problem> cache;
    const std::vector<int> key{n, p, levels};
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, bench::make_problem(n, p, levels)).first;
    return it->second;
}

void set_pair_counter(benchmark::State& state, std::size_t m) {
    state.counters["ns_per_pair"] = benchmark::Counter(
        static_cast<double>(m) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["pairs"] = static_cast<double>(m);
}

// WEIGHTS=none: the evaluations read no array of weights (every weight 1),
// as those of mdscale() without weights.
bool without_weights() {
    const char* w = std::getenv("WEIGHTS");
    return w && std::string(w) == "none";
}

// args: kind, tie mode, n, p, levels
void BM_Evaluate(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int tie = static_cast<int>(state.range(1));
    const bench::Problem& pr = problem(static_cast<int>(state.range(2)),
                                       static_cast<int>(state.range(3)),
                                       static_cast<int>(state.range(4)));
    MdsData data;
    tavimor::CriterionWork work;
    tavimor::ProblemInput in = pr.input(kind, tie);
    in.unit_weights = without_weights();
    tavimor::load_problem(data, in);
    std::vector<double> X = pr.conf, G(X.size());
    // A few evaluations first, so the working storage is in its steady state.
    for (int r = 0; r < 2; ++r) tavimor::evaluate_criterion(data, work, X.data(), G.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(tavimor::evaluate_criterion(data, work, X.data(), G.data()));
        benchmark::ClobberMemory();
    }
    set_pair_counter(state, pr.dissim.size());
}

// The fused pass: distance, the weighted sum of squared residuals, and the
// gradient scatter with the metric-stress coefficient w (d - delta) / d,
// compiled for the dimension count (P = 0: any) like the core's kernels,
// and, like them, holding the entries of the point that consecutive pairs
// share (a column of the distance matrix) in registers. With Store, the
// distances are stored too, as a nonmetric evaluation needs them afterwards.
template <int P, bool Store>
double fused_pass(const bench::Problem& pr, const double* X, double* G, double* dist) {
    constexpr int dims = P > 0 ? P : 8;
    const int n = pr.n, p = P > 0 ? P : pr.p;
    const std::size_t m = pr.dissim.size();
    const int* pi = pr.pi.data();
    const int* pj = pr.pj.data();
    const double* delta = pr.dissim.data();
    const double* w = pr.weights.data();
    std::fill(G, G + static_cast<std::size_t>(n) * p, 0.0);
    double a = 0.0;
    int cur = -1;
    double acc[dims] = {}, xj[dims] = {};
    for (std::size_t k = 0; k < m; ++k) {
        const int i = pi[k], j = pj[k];
        if (j != cur) {
            for (int t = 0; cur >= 0 && t < p; ++t) G[cur + t * n] = acc[t];
            cur = j;
            for (int t = 0; t < p; ++t) {
                acc[t] = G[j + t * n];
                xj[t] = X[j + t * n];
            }
        }
        double df[dims];
        double s = 0.0;
        for (int t = 0; t < p; ++t) {
            df[t] = X[i + t * n] - xj[t];
            s += df[t] * df[t];
        }
        const double d = std::sqrt(s);
        if (Store) dist[k] = d;
        const double e = delta[k] - d;
        a += w[k] * (e * e);
        const double c = w[k] * (d - delta[k]) / d;
        for (int t = 0; t < p; ++t) {
            const double g = df[t] * c;
            G[i + t * n] += g;
            acc[t] -= g;
        }
    }
    for (int t = 0; cur >= 0 && t < p; ++t) G[cur + t * n] = acc[t];
    return a;
}

template <bool Store>
double fused_pass(const bench::Problem& pr, const double* X, double* G, double* dist) {
    return tavimor::with_dims(pr.p, [&](auto dims) {
        return fused_pass<decltype(dims)::value, Store>(pr, X, G, dist);
    });
}

// Pool-adjacent-violators over the distances in dissimilarity order, done
// the straightforward fast way: gather the distances and weights into
// order (independent loads), pool on the contiguous arrays, scatter the
// fitted values back to the pairs.
struct PavaWork {
    std::vector<double> val, wt, dhat;
    std::vector<int> size;
};
int pava_pass(const bench::Problem& pr, const std::vector<int>& order, const double* dist,
              PavaWork& work) {
    const std::size_t m = order.size();
    const double* w = pr.weights.data();
    const int* o = order.data();
    double* val = work.val.data();
    double* wt = work.wt.data();
    int* sz = work.size.data();
    for (std::size_t a = 0; a < m; ++a) {
        val[a] = dist[o[a]];
        wt[a] = w[o[a]];
    }
    int top = 0;
    for (std::size_t a = 0; a < m; ++a) {
        double v = val[a], ww = wt[a];
        int s = 1;
        while (top > 0 && val[top - 1] > v) {
            --top;
            const double ws = wt[top] + ww;
            v = (wt[top] * val[top] + ww * v) / ws;
            ww = ws;
            s += sz[top];
        }
        val[top] = v;
        wt[top] = ww;
        sz[top] = s;
        ++top;
    }
    double* dhat = work.dhat.data();
    std::size_t a = 0;
    for (int g = 0; g < top; ++g) {
        const double v = val[g];
        for (int s = sz[g]; s > 0; --s, ++a) dhat[o[a]] = v;
    }
    return top;
}

// The primary approach's order for the floor: each tie block of `order`
// sorted by distance (then pair index) with std::sort.
void sort_blocks(const MdsData& data, const double* dist, std::vector<int>& P) {
    P = data.order;
    for (std::size_t t = 0; t + 1 < data.block_start.size(); ++t) {
        std::sort(P.begin() + data.block_start[t], P.begin() + data.block_start[t + 1],
                  [dist](int a, int b) { return dist[a] < dist[b] || (dist[a] == dist[b] && a < b); });
    }
}

// args: PAVA (0 none, 1 in dissimilarity order, 2 with the tie blocks
// sorted), n, p, levels
void BM_Floor(benchmark::State& state) {
    const int pava = static_cast<int>(state.range(0));
    const bool with_pava = pava != 0;
    const bench::Problem& pr = problem(static_cast<int>(state.range(1)),
                                       static_cast<int>(state.range(2)),
                                       static_cast<int>(state.range(3)));
    const std::size_t m = pr.dissim.size();
    MdsData data;  // only for its dissimilarity order
    tavimor::load_problem(data, pr.input(3, 0));
    std::vector<double> X = pr.conf, G(X.size()), dist(m);
    PavaWork work;
    work.val.resize(m);
    work.wt.resize(m);
    work.size.resize(m);
    work.dhat.resize(m);
    std::vector<int> P;
    for (auto _ : state) {
        if (with_pava) {
            benchmark::DoNotOptimize(fused_pass<true>(pr, X.data(), G.data(), dist.data()));
            if (pava == 2) sort_blocks(data, dist.data(), P);
            benchmark::DoNotOptimize(pava_pass(pr, pava == 2 ? P : data.order, dist.data(), work));
        } else {
            benchmark::DoNotOptimize(fused_pass<false>(pr, X.data(), G.data(), dist.data()));
        }
        benchmark::ClobberMemory();
    }
    set_pair_counter(state, m);
}

const char* kind_name(int kind) {
    switch (kind) {
        case 1: return "nonmetric stress";
        case 2: return "nonmetric S-stress";
        case 3: return "metric stress";
        case 4: return "metric S-stress";
        case 5: return "Sammon";
        default: return "?";
    }
}

struct Row {
    std::string name;
    double ns = 0;
    double floor_ns = 0;
};

// Collects ns_per_pair of every run (the least over repetitions, as this
// machine is shared and noisy) while printing the usual table.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;  // the least over the repetitions
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            auto it = r.counters.find("ns_per_pair");
            if (it == r.counters.end()) continue;
            const std::string name = r.run_name.str();
            const double v = it->second.value;
            auto old = ns.find(name);
            if (old == ns.end() || v < old->second) ns[name] = v;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::vector<int> sizes() {
    const char* quick = std::getenv("QUICK");
    if (quick && *quick && std::string(quick) != "0") return {500, 1000};
    return {500, 1000, 2000, 4000};
}

void register_all() {
    for (int n : sizes()) {
        for (int p : {2, 3}) {
            benchmark::RegisterBenchmark("floor_metric", BM_Floor)->Args({0, n, p, 0});
            benchmark::RegisterBenchmark("floor_nonmetric", BM_Floor)->Args({1, n, p, 0});
            for (int kind = 1; kind <= 5; ++kind) {
                for (int tie : {1, 0}) {
                    if (kind > 2 && tie == 0) continue;
                    benchmark::RegisterBenchmark("evaluate", BM_Evaluate)->Args({kind, tie, n, p, 0});
                }
            }
        }
    }
    // Rating-scale dissimilarities: 7 levels over ~500k pairs.
    benchmark::RegisterBenchmark("floor_nonmetric", BM_Floor)->Args({1, 1000, 2, kRatingLevels});
    benchmark::RegisterBenchmark("floor_sorted_blocks", BM_Floor)->Args({2, 1000, 2, kRatingLevels});
    for (int tie : {1, 0}) {
        benchmark::RegisterBenchmark("evaluate", BM_Evaluate)->Args({1, tie, 1000, 2, kRatingLevels});
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    auto get = [&](const std::string& name) {
        auto it = collector.ns.find(name);
        return it == collector.ns.end() ? NAN : it->second;
    };
    std::printf("\n%-22s %6s %2s %4s %7s %10s %10s %7s\n", "criterion", "n", "p", "ties",
                "levels", "ns/pair", "floor", "ratio");
    auto summary = [&](int n, int p, int levels) {
        const std::string shape =
            "/" + std::to_string(n) + "/" + std::to_string(p) + "/" + std::to_string(levels);
        const double fm = get("floor_metric/0" + shape);
        const double fn = get("floor_nonmetric/1" + shape);
        for (int kind = 1; kind <= 5; ++kind) {
            for (int tie : {1, 0}) {
                if (kind > 2 && tie == 0) continue;
                const double v = get("evaluate/" + std::to_string(kind) + "/" + std::to_string(tie) + shape);
                if (std::isnan(v)) continue;
                const double fl = kind <= 2 ? fn : fm;
                std::printf("%-22s %6d %2d %4s %7d %10.2f %10.2f %7.2f\n", kind_name(kind), n, p,
                            kind <= 2 ? (tie == 1 ? "prim" : "sec") : "-", levels, v, fl, v / fl);
            }
        }
    };
    for (int p : {2, 3}) {
        for (int n : sizes()) summary(n, p, 0);
    }
    summary(1000, 2, kRatingLevels);
    const std::string rating = "/1000/2/" + std::to_string(kRatingLevels);
    const double sorted_floor = get("floor_sorted_blocks/2" + rating);
    const double primary = get("evaluate/1/1" + rating);
    std::printf("%-22s %6d %2d %4s %7d %10.2f %10.2f %7.2f   (floor with the tie blocks "
                "sorted by std::sort)\n",
                kind_name(1), 1000, 2, "prim", kRatingLevels, primary, sorted_floor,
                primary / sorted_floor);
    std::printf("(floor: fused distance/sum/scatter pass for kinds 3-5, plus a PAVA pass in "
                "dissimilarity order for kinds 1-2)\n");
    return 0;
}
