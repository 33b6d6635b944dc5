#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "criteria.h"
#include "mds_data.h"
#include "support.h"
#include "transformation.h"

using namespace tavimor;
using tavimor_test::near_rel;
using tavimor_test::Problem;

namespace {

struct Evaluation {
    double f;
    std::vector<double> g;
    std::vector<double> dhat;
};

Evaluation evaluate(MdsData& data, CriterionWork& work, const std::vector<double>& x) {
    std::vector<double> g(x.size(), 123.0);
    const double f = evaluate_criterion(data, work, x.data(), g.data());
    return {f, g, data.dhat};
}

Evaluation evaluate(const Problem& pr) {
    MdsData data;
    CriterionWork work;
    load_problem(data, pr.input());
    return evaluate(data, work, pr.conf);
}

// A basis of nondecreasing functions of the dissimilarities: delta and two
// hinges, max(0, delta - t)^2 and max(0, delta - u).
void hinge_basis(Problem& pr, double t, double u) {
    const std::size_t m = pr.dissim.size();
    pr.target.clear();
    for (double d : pr.dissim) pr.target.push_back(d);
    for (double d : pr.dissim) pr.target.push_back(std::max(0.0, d - t) * std::max(0.0, d - t));
    for (double d : pr.dissim) pr.target.push_back(std::max(0.0, d - u));
    pr.target_rows = static_cast<int>(m);
    pr.target_cols = 3;
}

// A random problem on n points in p dimensions: dissimilarities on 6
// levels (ties), random weights with some zero, a fifth of the pairs left
// out.
Problem rating_problem(int criterion, int n, int p, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Problem pr;
    pr.n = n;
    pr.p = p;
    pr.criterion = criterion;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            if (unit(rng) < 0.2) continue;
            pr.pi.push_back(i);
            pr.pj.push_back(j);
            pr.dissim.push_back(1 + std::floor(6 * unit(rng)));
            pr.weights.push_back(unit(rng) < 0.1 ? 0.0 : 0.25 + unit(rng));
        }
    for (int k = 0; k < n * p; ++k) pr.conf.push_back(2 * unit(rng) - 1);
    if (criterion == spline_stress) hinge_basis(pr, 2.5, 4.5);
    return pr;
}

// The solution of the NNLS problem by trying every set of free columns:
// the least-squares solution on the set that is feasible and satisfies the
// optimality conditions on the others.
std::vector<double> nnls_by_subsets(const std::vector<double>& G, const std::vector<double>& r,
                                    int K) {
    double best = INFINITY;
    std::vector<double> out(K, 0.0);
    for (int mask = 0; mask < (1 << K); ++mask) {
        std::vector<int> idx;
        for (int j = 0; j < K; ++j)
            if (mask & (1 << j)) idx.push_back(j);
        const int q = static_cast<int>(idx.size());
        // Gaussian elimination on the free block.
        std::vector<double> A(q * (q + 1));
        for (int a = 0; a < q; ++a) {
            for (int c = 0; c < q; ++c) A[a * (q + 1) + c] = G[idx[a] + idx[c] * K];
            A[a * (q + 1) + q] = r[idx[a]];
        }
        for (int c = 0; c < q; ++c)
            for (int a = c + 1; a < q; ++a) {
                const double f = A[a * (q + 1) + c] / A[c * (q + 1) + c];
                for (int e = c; e <= q; ++e) A[a * (q + 1) + e] -= f * A[c * (q + 1) + e];
            }
        std::vector<double> b(K, 0.0);
        bool feasible = true;
        for (int a = q - 1; a >= 0; --a) {
            double s = A[a * (q + 1) + q];
            for (int c = a + 1; c < q; ++c) s -= A[a * (q + 1) + c] * b[idx[c]];
            b[idx[a]] = s / A[a * (q + 1) + a];
            feasible = feasible && b[idx[a]] >= 0;
        }
        if (!feasible) continue;
        double value = 0.0;
        for (int j = 0; j < K; ++j) {
            for (int l = 0; l < K; ++l) value += 0.5 * b[j] * G[j + l * K] * b[l];
            value -= r[j] * b[j];
        }
        if (value < best) {
            best = value;
            out = b;
        }
    }
    return out;
}

}  // namespace

TEST(Transformation, NonnegativeLeastSquaresFindsTheBestFeasibleSubset) {
    std::mt19937 rng(3);
    std::normal_distribution<double> normal(0.0, 1.0);
    NnlsScratch scratch;
    for (int trial = 0; trial < 200; ++trial) {
        const int K = 1 + trial % 5;
        const int rows = K + 3;
        std::vector<double> A(rows * K), y(rows), G(K * K, 0.0), r(K, 0.0);
        for (double& v : A) v = normal(rng);
        for (double& v : y) v = normal(rng);
        for (int j = 0; j < K; ++j) {
            for (int l = 0; l < K; ++l)
                for (int a = 0; a < rows; ++a) G[j + l * K] += A[a + j * rows] * A[a + l * rows];
            for (int a = 0; a < rows; ++a) r[j] += A[a + j * rows] * y[a];
        }
        std::vector<double> b(K, -1.0);
        nonnegative_least_squares(G.data(), r.data(), K, b.data(), scratch);
        const std::vector<double> expected = nnls_by_subsets(G, r, K);
        for (int j = 0; j < K; ++j) {
            EXPECT_GE(b[j], 0.0);
            EXPECT_NEAR(b[j], expected[j], 1e-10) << "trial " << trial << ", entry " << j;
        }
    }
}

TEST(Transformation, NonnegativeLeastSquaresSkipsConstantAndRepeatedColumns) {
    // Columns 0 and 2 are the same, column 1 is zero (a constant column
    // once centred): only one of the repeated pair is used, at the weight
    // the pair would have together.
    const std::vector<double> G = {4, 0, 4, 0, 0, 0, 4, 0, 4};
    const std::vector<double> r = {6, 0, 6};
    std::vector<double> b(3);
    NnlsScratch scratch;
    nonnegative_least_squares(G.data(), r.data(), 3, b.data(), scratch);
    EXPECT_EQ(b[1], 0.0);
    EXPECT_TRUE(near_rel(b[0] + b[2], 1.5));
    EXPECT_TRUE(b[0] == 0.0 || b[2] == 0.0);
    // Not finite entries give zeros and end.
    const std::vector<double> bad = {NAN, 0, 0, 1};
    const std::vector<double> rb = {1, NAN};
    nonnegative_least_squares(bad.data(), rb.data(), 2, b.data(), scratch);
    EXPECT_EQ(b[0], 0.0);
    EXPECT_EQ(b[1], 0.0);
}

// The interval disparities are the weighted least-squares line of the
// distances on the dissimilarities while its slope is positive, and their
// weighted mean when the distances fall as the dissimilarities rise.
TEST(Transformation, IntervalDisparitiesAreTheLineOrTheMean) {
    Problem pr;
    pr.n = 4;
    pr.p = 1;
    pr.criterion = interval_stress;
    tavimor_test::all_pairs(4, pr.pi, pr.pj);
    pr.dissim = {1, 2, 3, 1.5, 2.5, 4};
    pr.weights = {1, 2, 0.5, 1, 3, 1};
    for (bool rising : {true, false}) {
        SCOPED_TRACE(rising);
        pr.conf = rising ? std::vector<double>{0, 1.2, 2.9, 5.5} : std::vector<double>{0, 4, 3.5, 2};
        const Evaluation e = evaluate(pr);
        std::vector<double> d;
        for (std::size_t k = 0; k < pr.pi.size(); ++k)
            d.push_back(std::fabs(pr.conf[pr.pi[k]] - pr.conf[pr.pj[k]]));
        double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (std::size_t k = 0; k < d.size(); ++k) {
            const double w = pr.weights[k], x = pr.dissim[k];
            sw += w;
            sx += w * x;
            sy += w * d[k];
            sxx += w * x * x;
            sxy += w * x * d[k];
        }
        const double slope = std::max(0.0, (sxy - sx * sy / sw) / (sxx - sx * sx / sw));
        const double icpt = (sy - slope * sx) / sw;
        double num = 0, den = 0;
        for (std::size_t k = 0; k < d.size(); ++k) {
            const double h = icpt + slope * pr.dissim[k];
            EXPECT_TRUE(near_rel(e.dhat[k], h, 1e-12)) << "pair " << k;
            num += pr.weights[k] * (h - d[k]) * (h - d[k]);
            den += pr.weights[k] * d[k] * d[k];
        }
        EXPECT_TRUE(near_rel(e.f, std::sqrt(num / den), 1e-12));
        EXPECT_EQ(slope > 0, rising);
        if (!rising) EXPECT_TRUE(near_rel(e.dhat[0], e.dhat[5], 1e-12));
    }
}

// Central differences against the gradient, with weights (some zero), tied
// dissimilarities and pairs left out, in 1 to 3 dimensions.
TEST(Transformation, GradientMatchesFiniteDifferences) {
    for (int kind : {interval_stress, spline_stress}) {
        for (int p = 1; p <= 3; ++p) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", p " + std::to_string(p));
            const Problem pr = rating_problem(kind, 9, p, 40 + p);
            MdsData data;
            CriterionWork work;
            load_problem(data, pr.input());
            const Evaluation e = evaluate(data, work, pr.conf);
            ASSERT_GT(e.f, 0.0);
            tavimor_test::expect_gradient_matches_differences(
                pr.conf, e.g, [&](const std::vector<double>& x) { return evaluate(data, work, x).f; });
        }
    }
}

// Both kinds are free of the configuration's scale: the value is the same
// at 2 X (up to rounding) and the gradient halves.
TEST(Transformation, ValueIsFreeOfScale) {
    for (int kind : {interval_stress, spline_stress}) {
        SCOPED_TRACE(kind);
        Problem pr = rating_problem(kind, 8, 2, 5);
        const Evaluation e = evaluate(pr);
        for (double& v : pr.conf) v *= 2;
        const Evaluation e2 = evaluate(pr);
        EXPECT_TRUE(near_rel(e2.f, e.f, 1e-12));
        for (std::size_t j = 0; j < e.g.size(); ++j)
            EXPECT_TRUE(near_rel(2 * e2.g[j], e.g[j], 1e-10)) << "entry " << j;
    }
}

// A spline basis of the one column delta is the interval kind, to the bit.
TEST(Transformation, OneColumnOfDissimilaritiesIsTheIntervalKind) {
    Problem pr = rating_problem(interval_stress, 10, 2, 9);
    const Evaluation line = evaluate(pr);
    pr.criterion = spline_stress;
    pr.target = pr.dissim;
    pr.target_rows = static_cast<int>(pr.dissim.size());
    pr.target_cols = 1;
    const Evaluation spline = evaluate(pr);
    EXPECT_EQ(spline.f, line.f);
    EXPECT_EQ(spline.g, line.g);
    EXPECT_EQ(spline.dhat, line.dhat);
}

TEST(Transformation, RecordRejectsAShortBasis) {
    Problem pr = rating_problem(spline_stress, 6, 2, 2);
    pr.target_rows -= 1;
    pr.target.resize(static_cast<std::size_t>(pr.target_rows) * 3);
    MdsData data;
    try {
        load_problem(data, pr.input());
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("fewer than the"), std::string::npos) << e.what();
    }
    // No columns: the disparities are the weighted mean distance.
    pr.target.clear();
    pr.target_rows = 0;
    pr.target_cols = 0;
    const Evaluation e = evaluate(pr);
    for (double h : e.dhat) EXPECT_EQ(h, e.dhat[0]);
}
