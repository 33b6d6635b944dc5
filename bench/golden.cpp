// Bit-exact record of what the core computes. Builds seeded random problems
// (ties, zero weights, incomplete and duplicated pair lists, p = 1, 2, 3),
// evaluates every criterion under both tie modes, runs the engine under two
// sets of options, and prints a 64-bit hash of every output bit: values,
// gradients, disparities, group numbers, configurations, iteration counts,
// stop reasons and the printed progress table. Any change to the core that
// alters a single bit of a result changes this output; bench/golden.sh
// compares it with the recorded reference bench/golden.ref.
//
// The environment variable TAVIMOR_THREADS = N (default 1) runs every
// evaluation on N threads, down to the smallest problem, and the output
// must not change.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "problem_gen.h"
#include "criteria.h"
#include "disparities.h"
#include "engine.h"
#include "mds_data.h"

using namespace tavimor;

namespace {

// FNV-1a over raw bytes.
struct Hash {
    std::uint64_t h = 1469598103934665603ULL;
    void bytes(const void* p, std::size_t n) {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) {
            h ^= c[i];
            h *= 1099511628211ULL;
        }
    }
    template <class T>
    void vec(const std::vector<T>& v) {
        const std::uint64_t n = v.size();
        bytes(&n, sizeof n);
        if (!v.empty()) bytes(v.data(), v.size() * sizeof(T));
    }
    template <class T>
    void val(T v) { bytes(&v, sizeof v); }
};

std::uint64_t hash_of(const std::vector<double>& v) {
    Hash h;
    h.vec(v);
    return h.h;
}
std::uint64_t hash_of(const std::vector<int>& v) {
    Hash h;
    h.vec(v);
    return h.h;
}

// The seeded source of the benchmark problems (splitmix64).
using Rng = bench::Rng;

// The threads of every evaluation, from TAVIMOR_THREADS; with more than
// one, every problem is split among them, however small.
ThreadSettings thread_settings() {
    ThreadSettings s;
    const char* v = std::getenv("TAVIMOR_THREADS");
    s.threads = v && *v ? std::atoi(v) : 1;
    s.min_pairs = 0;
    return s;
}
const ThreadSettings threads = thread_settings();

struct Setup {
    const char* name;
    int n;
    int p;               // dimensions of the configuration
    std::uint64_t seed;
    int levels;          // > 0: dissimilarities rounded to this many levels
    double round_to;     // > 0: dissimilarities rounded to multiples of this
    double zero_frac;    // fraction of zero weights
    bool random_weights;
    double drop_frac;    // fraction of pairs left out
    bool duplicate;      // list one pair twice
    bool coincide;       // two points of the start coincide
    bool nan_dissim;     // one NaN dissimilarity (evaluations only)
    bool engine;         // also run the engine
    bool scramble = false;  // pairs in random order, some reversed, some (i, i)
    int sparse_m = 0;       // > 0: that many random pairs instead of all
};

struct Problem {
    int n = 0, p = 0;
    std::vector<double> dissim, weights, conf, conf2, target, pweights, point_w;
    std::vector<double> basis;  // kind 8: m x 3
    std::vector<int> pi, pj;

    ProblemInput input(int criterion, int tie_mode, const std::vector<double>& x) const {
        ProblemInput in;
        in.dissim = tavimor::ArrayView<double>(dissim);
        in.weights = tavimor::ArrayView<double>(weights);
        in.pair_i = tavimor::ArrayView<int>(pi);
        in.pair_j = tavimor::ArrayView<int>(pj);
        in.n_points = n;
        in.conf = MatrixView(x.data(), x.size(), n, p);
        in.criterion = criterion;
        in.tie_mode = tie_mode;
        in.target_products = criterion == spline_stress
                                 ? MatrixView(basis.data(), basis.size(),
                                              static_cast<int>(dissim.size()), 3)
                                 : MatrixView(target.data(), target.size(), n, n);
        in.product_weights = MatrixView(pweights.data(), pweights.size(), n, n);
        in.point_weights = tavimor::ArrayView<double>(point_w);
        return in;
    }
};

Problem make_problem(const Setup& s) {
    Rng rng(s.seed);
    Problem pr;
    pr.n = s.n;
    pr.p = s.p;
    const int q = 5;
    std::vector<double> pts(static_cast<std::size_t>(s.n) * q);
    for (double& v : pts) v = rng.uniform();
    double dmax = 0.0;
    std::vector<double> raw;
    for (int j = 0; j < s.n && s.sparse_m == 0; ++j) {
        for (int i = j + 1; i < s.n; ++i) {
            if (s.drop_frac > 0 && rng.uniform() < s.drop_frac) continue;
            const double d = bench::noisy_distance(pts, q, i, j, 0.25, rng);
            raw.push_back(d);
            if (d > dmax) dmax = d;
            pr.pi.push_back(i);
            pr.pj.push_back(j);
        }
    }
    for (int e = 0; e < s.sparse_m; ++e) {
        const int i = static_cast<int>(rng.next() % s.n), j = static_cast<int>(rng.next() % s.n);
        const double d = bench::noisy_distance(pts, q, i, j, 0.25, rng);
        raw.push_back(std::floor(d * 50.0) / 50.0);
        if (d > dmax) dmax = d;
        pr.pi.push_back(i);
        pr.pj.push_back(j);
    }
    for (double d : raw) {
        if (s.levels > 0) d = std::floor(d / dmax * s.levels * 0.999999) + 1.0;
        if (s.round_to > 0) d = std::floor(d / s.round_to + 0.5) * s.round_to + s.round_to;
        pr.dissim.push_back(d);
        double w = s.random_weights ? 0.25 + 2.0 * rng.uniform() : 1.0;
        if (s.zero_frac > 0 && rng.uniform() < s.zero_frac) w = 0.0;
        pr.weights.push_back(w);
    }
    if (s.duplicate && !pr.dissim.empty()) {
        const std::size_t k = pr.dissim.size() / 3;
        pr.dissim.push_back(pr.dissim[k]);
        pr.weights.push_back(pr.weights[k]);
        pr.pi.push_back(pr.pi[k]);
        pr.pj.push_back(pr.pj[k]);
    }
    if (s.scramble) {
        const std::size_t m = pr.dissim.size();
        for (std::size_t k = m; k > 1; --k) {
            const std::size_t r = rng.next() % k;
            std::swap(pr.dissim[k - 1], pr.dissim[r]);
            std::swap(pr.weights[k - 1], pr.weights[r]);
            std::swap(pr.pi[k - 1], pr.pi[r]);
            std::swap(pr.pj[k - 1], pr.pj[r]);
        }
        for (std::size_t k = 0; k < m; ++k) {
            if (rng.uniform() < 0.3) std::swap(pr.pi[k], pr.pj[k]);
            if (rng.uniform() < 0.03) pr.pi[k] = pr.pj[k];
        }
    }
    if (s.nan_dissim && pr.dissim.size() > 4) pr.dissim[pr.dissim.size() / 2] = std::nan("");
    pr.conf.resize(static_cast<std::size_t>(s.n) * s.p);
    pr.conf2.resize(pr.conf.size());
    for (int t = 0; t < s.p; ++t) {
        for (int i = 0; i < s.n; ++i) {
            const double v = pts[i * q + t] - 0.5 + 0.05 * rng.normal();
            pr.conf[i + static_cast<std::size_t>(t) * s.n] = v;
            pr.conf2[i + static_cast<std::size_t>(t) * s.n] = v + 0.1 * rng.normal();
        }
    }
    if (s.coincide && s.n >= 3) {
        for (int t = 0; t < s.p; ++t) pr.conf[2 + t * s.n] = pr.conf[1 + t * s.n];
    }
    // The basis of kind 8, nondecreasing functions of the dissimilarities
    // (no random numbers drawn): delta, max(0, delta - t)^2 and
    // max(0, delta - u) at 0.4 and 0.7 of the largest.
    {
        double top = 0.0;
        for (double d : pr.dissim) top = d > top ? d : top;
        const double t = 0.4 * top, u = 0.7 * top;
        for (double d : pr.dissim) pr.basis.push_back(d);
        for (double d : pr.dissim) pr.basis.push_back(d > t ? (d - t) * (d - t) : 0.0);
        for (double d : pr.dissim) pr.basis.push_back(d > u ? d - u : 0.0);
    }
    // Strain inputs: target scalar products from the points, entry weights
    // with some zeros, point masses.
    if (s.sparse_m > 0) return pr;  // no strain inputs for huge n
    pr.target.resize(static_cast<std::size_t>(s.n) * s.n);
    pr.pweights.resize(pr.target.size());
    for (int j = 0; j < s.n; ++j) {
        for (int i = 0; i < s.n; ++i) {
            double v = 0.0;
            for (int t = 0; t < q; ++t) v += (pts[i * q + t] - 0.5) * (pts[j * q + t] - 0.5);
            pr.target[i + static_cast<std::size_t>(j) * s.n] = v;
            pr.pweights[i + static_cast<std::size_t>(j) * s.n] = rng.uniform() < 0.1 ? 0.0 : 1.0;
        }
    }
    pr.point_w.resize(s.n);
    for (double& v : pr.point_w) v = 0.5 + rng.uniform();
    return pr;
}

struct RecordingHost : Host {
    std::string text;
    void print(const std::string& t) override { text += t; }
    void warning(const std::string& t) override { text += "W:" + t; }
    void check_interrupt() override {}
};

void evaluations(const Setup& s, const Problem& pr, int kind, int tie) {
    MdsData data;
    CriterionWork work(threads);
    load_problem(data, pr.input(kind, tie, pr.conf));
    // The record as the intake leaves it (a nonmetric evaluation frees
    // the block starts when every block is one pair).
    Hash rec;
    rec.vec(data.order);
    rec.vec(data.block_start);
    rec.val(data.sum_wd2);
    rec.val(data.sum_wd4);
    rec.val(data.sum_wd);
    const int n_blocks = static_cast<int>(data.block_start.size()) - 1;
    std::vector<double> G(pr.conf.size(), 7.0);
    Hash h;
    // Three evaluations on one record: stale working storage would show.
    const std::vector<double>* xs[3] = {&pr.conf, &pr.conf2, &pr.conf};
    for (int r = 0; r < 3; ++r) {
        const double f = evaluate_criterion(data, work, xs[r]->data(), G.data());
        h.val(f);
        h.vec(G);
        h.vec(data.dhat);
        h.vec(data.group_index);
        h.val(data.n_groups);
        if (r == 0) {
            std::printf("eval %-12s k%d t%d f=%a G=%016llx dhat=%016llx grp=%016llx ng=%d\n",
                        s.name, kind, tie, f, (unsigned long long)hash_of(G),
                        (unsigned long long)hash_of(data.dhat),
                        (unsigned long long)hash_of(data.group_index), data.n_groups);
        }
    }
    std::printf("eval3 %-12s k%d t%d all=%016llx\n", s.name, kind, tie, (unsigned long long)h.h);
    if (kind == 1) {
        // The public fit on given distances, on the same record.
        std::vector<double> d(pr.dissim.size());
        Rng r(7);
        for (double& v : d) v = std::floor(r.uniform() * 20.0) * 0.05;
        fit_disparities(data, work.nonmetric.disparities, d.data());
        std::printf("fit %-12s t%d dhat=%016llx grp=%016llx ng=%d\n", s.name, tie,
                    (unsigned long long)hash_of(data.dhat),
                    (unsigned long long)hash_of(data.group_index), data.n_groups);
    }
    if (kind == 1 && tie == 1) {
        std::printf("record %-12s m=%d blocks=%d hash=%016llx\n", s.name, data.n_pairs, n_blocks,
                    (unsigned long long)rec.h);
    }
    const EvaluationResult once = evaluate_once(pr.input(kind, tie, pr.conf2), silent_host(), threads);
    std::printf("once %-12s k%d t%d f=%a G=%016llx dhat=%016llx\n", s.name, kind, tie, once.f,
                (unsigned long long)hash_of(once.grad), (unsigned long long)hash_of(once.dhat));
}

void engine_runs(const Setup& s, const Problem& pr, int kind, int tie) {
    // max_iter, tol, step_tol, trace, memory_size, window
    const EngineOptions o1(200, 1e-6, 1e-8, 0, 5, 1);
    const EngineOptions o2(25, 1e-5, 1e-7, 2, 3, 2);
    const EngineOptions* opts[2] = {&o1, &o2};
    for (int r = 0; r < 2; ++r) {
        RecordingHost host;
        const EngineResult e = run_engine(pr.input(kind, tie, pr.conf), *opts[r], host, threads);
        Hash th;
        th.bytes(host.text.data(), host.text.size());
        std::printf("run%d %-12s k%d t%d stress=%a iter=%d reason=%d conf=%016llx dhat=%016llx "
                    "trace=%016llx\n",
                    r + 1, s.name, kind, tie, e.stress, e.iter, e.reason,
                    (unsigned long long)hash_of(e.conf), (unsigned long long)hash_of(e.dhat),
                    (unsigned long long)th.h);
    }
}

void pava_cases() {
    Rng rng(99);
    for (int L : {0, 1, 2, 7, 100, 1000}) {
        std::vector<double> v(L), w(L), fit(L, -1.0);
        std::vector<int> g(L, -1);
        for (int e = 0; e < L; ++e) {
            v[e] = std::floor(rng.uniform() * 10.0) + e * 0.01;
            w[e] = rng.uniform() < 0.2 ? 0.0 : rng.uniform();
        }
        pool_adjacent_violators(v.data(), w.data(), L, fit.data(), g.data());
        std::printf("pava L=%d fit=%016llx grp=%016llx\n", L, (unsigned long long)hash_of(fit),
                    (unsigned long long)hash_of(g));
    }
}

}  // namespace

int main() {
    const Setup setups[] = {
        // name        n    p seed lev round zero  rw    drop  dup    coinc  nan    engine
        {"tiny", 3, 1, 1, 0, 0.0, 0.0, false, 0.0, false, false, false, true},
        {"cont-p2", 40, 2, 11, 0, 0.0, 0.0, false, 0.0, false, false, false, true},
        {"rating5-p2", 60, 2, 12, 5, 0.0, 0.1, false, 0.0, false, false, false, true},
        {"rating7-p1", 30, 1, 13, 7, 0.0, 0.0, true, 0.0, false, false, false, true},
        {"round-p3", 25, 3, 14, 0, 0.02, 0.05, true, 0.15, true, false, false, true},
        {"wts-p3", 80, 3, 15, 0, 0.0, 0.05, true, 0.0, false, false, false, true},
        {"coinc-p2", 20, 2, 16, 0, 0.05, 0.0, false, 0.0, false, true, false, true},
        {"rating9-p2", 200, 2, 17, 9, 0.0, 0.02, false, 0.0, false, false, false, true},
        {"round-p2", 120, 2, 18, 0, 0.01, 0.0, true, 0.3, false, false, false, true},
        {"nan-p2", 15, 2, 19, 0, 0.0, 0.0, false, 0.0, false, false, true, false},
        {"scramble-p2", 70, 2, 20, 6, 0.0, 0.05, true, 0.0, true, false, false, true, true},
        {"scramble-p3", 50, 3, 21, 0, 0.0, 0.0, false, 0.0, false, false, false, true, true},
        {"sparse-70k", 70000, 2, 22, 0, 0.0, 0.0, true, 0.0, false, false, false, true, false, 60000},
    };
    pava_cases();
    for (const Setup& s : setups) {
        const Problem pr = make_problem(s);
        // Kind 9 is an unknown code.
        for (int kind = 0; kind <= 9; ++kind) {
            for (int tie : {1, 0}) {
                if (kind == 6 && s.sparse_m > 0) continue;
                evaluations(s, pr, kind, tie);
                const bool run = s.engine && kind >= 1 && kind <= 8 &&
                                 !(kind == 6 && s.n > 100) && (tie == 1 || kind <= 2) &&
                                 !(s.sparse_m > 0 && kind > 2);
                if (run) engine_runs(s, pr, kind, tie);
            }
        }
    }
    return 0;
}
