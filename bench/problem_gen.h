// Synthetic scaling problems for the benchmarks: n points uniform in the
// unit 5-cube, dissimilarities their distances with multiplicative noise
// (optionally rounded to a few rating levels, which gives large tie blocks),
// every pair listed once in the order of R's dist objects, and a 2-D (or
// p-D) start near the true points. Seeded and portable.
#ifndef TAVIMOR_BENCH_PROBLEM_GEN_H
#define TAVIMOR_BENCH_PROBLEM_GEN_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "mds_data.h"

namespace bench {

struct Rng {
    std::uint64_t s;
    explicit Rng(std::uint64_t seed) : s(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double normal() {
        double s = 0.0;
        for (int i = 0; i < 12; ++i) s += uniform();
        return s - 6.0;
    }
};

// Distance between points i and j of pts (q coordinates each, row by row)
// times 1 + noise * N(0, 1), at least 0.01.
inline double noisy_distance(const std::vector<double>& pts, int q, int i, int j, double noise,
                             Rng& rng) {
    double ss = 0.0;
    for (int t = 0; t < q; ++t) {
        const double df = pts[i * q + t] - pts[j * q + t];
        ss += df * df;
    }
    double d = std::sqrt(ss) * (1.0 + noise * rng.normal());
    if (d < 0.01) d = 0.01;
    return d;
}

struct Problem {
    int n = 0, p = 0;
    std::vector<double> dissim, weights, conf;
    std::vector<int> pi, pj;

    std::size_t pair_bytes() const {
        return dissim.size() * (2 * sizeof(double) + 2 * sizeof(int));
    }
    tavimor::ProblemInput input(int criterion, int tie_mode) const {
        tavimor::ProblemInput in;
        in.dissim = tavimor::ArrayView<double>(dissim);
        in.weights = tavimor::ArrayView<double>(weights);
        in.pair_i = tavimor::ArrayView<int>(pi);
        in.pair_j = tavimor::ArrayView<int>(pj);
        in.n_points = n;
        in.conf = tavimor::MatrixView(conf.data(), conf.size(), n, p);
        in.criterion = criterion;
        in.tie_mode = tie_mode;
        return in;
    }
};

// levels > 0 rounds the dissimilarities to that many equally spaced values.
inline Problem make_problem(int n, int p, int levels = 0, std::uint64_t seed = 1) {
    Rng rng(seed);
    Problem pr;
    pr.n = n;
    pr.p = p;
    const int q = 5;
    std::vector<double> pts(static_cast<std::size_t>(n) * q);
    for (double& v : pts) v = rng.uniform();
    const std::size_t m = static_cast<std::size_t>(n) * (n - 1) / 2;
    pr.dissim.reserve(m);
    pr.pi.reserve(m);
    pr.pj.reserve(m);
    double dmax = 0.0;
    for (int j = 0; j < n; ++j) {
        for (int i = j + 1; i < n; ++i) {
            const double d = noisy_distance(pts, q, i, j, 0.2, rng);
            if (d > dmax) dmax = d;
            pr.dissim.push_back(d);
            pr.pi.push_back(i);
            pr.pj.push_back(j);
        }
    }
    if (levels > 0) {
        for (double& d : pr.dissim) d = std::floor(d / dmax * levels * 0.999999) + 1.0;
    }
    pr.weights.assign(m, 1.0);
    pr.conf.resize(static_cast<std::size_t>(n) * p);
    for (int t = 0; t < p; ++t) {
        for (int i = 0; i < n; ++i) {
            pr.conf[i + static_cast<std::size_t>(t) * n] = pts[i * q + t] - 0.5 + 0.05 * rng.normal();
        }
    }
    return pr;
}

}  // namespace bench

#endif
