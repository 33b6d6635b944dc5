#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "criteria.h"
#include "mds_data.h"
#include "support.h"

using namespace tavimor;
using tavimor_test::line_example;
using tavimor_test::near_rel;
using tavimor_test::Problem;
using tavimor_test::RecordingHost;

namespace {

struct Evaluation {
    double f;
    std::vector<double> g;
};

Evaluation evaluate(MdsData& data, CriterionWork& work, const std::vector<double>& x) {
    std::vector<double> g(x.size(), 123.0);  // stale contents must not matter
    const double f = evaluate_criterion(data, work, x.data(), g.data());
    return {f, g};
}

Evaluation evaluate(const Problem& pr, Host& host = silent_host()) {
    MdsData data;
    CriterionWork work;
    data.host = &host;
    load_problem(data, pr.input());
    return evaluate(data, work, pr.conf);
}

std::vector<double> scaled(std::vector<double> v, double c) {
    for (double& e : v) e *= c;
    return v;
}

// Kind 6 with n = 2, p = 1, X = (0, 4), unit point weights, target rows
// (1, -1) and (-1, 1) and unit product weights: value 6, gradient (-4, 4).
Problem strain_pair() {
    Problem pr;
    pr.n = 2;
    pr.p = 1;
    pr.conf = {0, 4};
    pr.criterion = 6;
    pr.point_w = {1, 1};
    pr.target = {1, -1, -1, 1};
    pr.target_rows = pr.target_cols = 2;
    pr.product_w = {1, 1, 1, 1};
    pr.pw_rows = pr.pw_cols = 2;
    return pr;
}

}  // namespace

TEST(Criteria, WorkedExample) {
    const double r7 = std::sqrt(7.0), r101 = std::sqrt(101.0);
    struct Case {
        int kind;
        double f;
        std::vector<double> g;
    } cases[] = {
        {1, std::sqrt(1.0 / 28), scaled({-2, 3, -1}, 5 / (28 * r7))},
        {2, r101 / 28, scaled({-2, 3, -1}, 225 / (196 * r101))},
        {3, std::sqrt(1.0 / 7), scaled({-1, 1, 0}, r7 / 14)},
        {4, 5.0 / 7, {-3.0 / 7, 2.0 / 7, 1.0 / 7}},
        {5, 5.0 / 36, {-1.0 / 6, 1.0 / 9, 1.0 / 18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const Evaluation e = evaluate(line_example(c.kind));
        EXPECT_TRUE(near_rel(e.f, c.f));
        tavimor_test::expect_vector_near(e.g, c.g);
    }
}

TEST(Criteria, WorkedExampleDisparities) {
    for (int kind : {1, 2}) {
        for (int tie_mode : {0, 1}) {
            Problem pr = line_example(kind);
            pr.tie_mode = tie_mode;
            MdsData data;
            CriterionWork work;
            load_problem(data, pr.input());
            evaluate(data, work, pr.conf);
            EXPECT_EQ(data.dhat, (std::vector<double>{1, 2.5, 2.5}));
            EXPECT_EQ(data.group_index, (std::vector<int>{0, 1, 1}));
            EXPECT_EQ(data.n_groups, 2);
        }
    }
}

TEST(Criteria, StrainWorkedExample) {
    RecordingHost host;
    const Evaluation e = evaluate(strain_pair(), host);
    EXPECT_EQ(e.f, 6.0);
    EXPECT_EQ(e.g, (std::vector<double>{-4, 4}));
    EXPECT_TRUE(host.warnings.empty());
}

// Column-major layout: coordinate t of point i is X[i + t n]. The line
// example is laid along (3, 4) with dissimilarities times 5, so each
// gradient entry is the line gradient / 5 times the unit direction.
TEST(Criteria, ColumnMajorLayout) {
    const double r7 = std::sqrt(7.0);
    for (int kind : {1, 3}) {
        SCOPED_TRACE(kind);
        Problem pr = line_example(kind);
        pr.p = 2;
        pr.conf = {0, 3, 9, 0, 4, 12};
        pr.dissim = {5, 10, 15};
        const Evaluation e = evaluate(pr);
        const std::vector<double> line =
            kind == 1 ? scaled({-2, 3, -1}, 5 / (28 * r7)) : scaled({-1, 1, 0}, r7 / 14);
        std::vector<double> expected(6);
        for (int i = 0; i < 3; ++i) {
            expected[i] = line[i] / 5 * 0.6;
            expected[i + 3] = line[i] / 5 * 0.8;
        }
        EXPECT_TRUE(near_rel(e.f, kind == 1 ? std::sqrt(1.0 / 28) : std::sqrt(1.0 / 7)));
        tavimor_test::expect_vector_near(e.g, expected);
    }
    // Strain: the pair example in the second column, zeros in the first.
    Problem pr = strain_pair();
    pr.p = 2;
    pr.conf = {5, 5, 0, 4};
    const Evaluation e = evaluate(pr);
    EXPECT_EQ(e.f, 6.0);
    EXPECT_EQ(e.g, (std::vector<double>{0, 0, -4, 4}));
}

TEST(Criteria, UnknownKindsGiveZero) {
    for (int kind : {0, -1, 9}) {
        SCOPED_TRACE(kind);
        const Evaluation e = evaluate(line_example(kind));
        EXPECT_EQ(e.f, 0.0);
        EXPECT_EQ(e.g, (std::vector<double>{0, 0, 0}));
    }
}

TEST(Criteria, PerfectFitAndCoincidentPoints) {
    // Distances equal to the dissimilarities.
    for (int kind : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(kind);
        Problem pr = line_example(kind);
        pr.conf = {0, 1, 2};
        pr.dissim = {1, 2, 1};
        if (kind <= 2) pr.dissim = {1, 3, 2};  // monotone is enough
        const Evaluation e = evaluate(pr);
        EXPECT_EQ(e.f, 0.0);
        EXPECT_EQ(e.g, (std::vector<double>{0, 0, 0}));
    }
    // Every point at one place: kinds 1 and 2 give 0 and store zero disparities.
    for (int kind : {1, 2}) {
        Problem pr = line_example(kind);
        pr.conf = {2, 2, 2};
        MdsData data;
        CriterionWork work;
        load_problem(data, pr.input());
        const Evaluation e = evaluate(data, work, pr.conf);
        EXPECT_EQ(e.f, 0.0);
        EXPECT_EQ(e.g, (std::vector<double>{0, 0, 0}));
        EXPECT_EQ(data.dhat, (std::vector<double>{0, 0, 0}));
    }
    // A coincident pair counts in the value of kind 3 but not in the gradient.
    Problem pr = line_example(3);
    pr.conf = {0, 0, 3};
    pr.dissim = {1, 3, 3};
    const Evaluation e = evaluate(pr);
    EXPECT_TRUE(near_rel(e.f, std::sqrt(1.0 / 19)));
    EXPECT_EQ(e.g, (std::vector<double>{0, 0, 0}));
}

TEST(Criteria, NoPairs) {
    for (int kind : {3, 4, 5}) {
        SCOPED_TRACE(kind);
        Problem pr = line_example(kind);
        pr.dissim.clear();
        pr.weights.clear();
        pr.pi.clear();
        pr.pj.clear();
        const Evaluation e = evaluate(pr);
        EXPECT_TRUE(std::isnan(e.f));
        EXPECT_EQ(e.g, (std::vector<double>{0, 0, 0}));
    }
    for (int kind : {1, 2}) {
        Problem pr = line_example(kind);
        pr.dissim.clear();
        pr.weights.clear();
        pr.pi.clear();
        pr.pj.clear();
        const Evaluation e = evaluate(pr);
        EXPECT_EQ(e.f, 0.0);
        EXPECT_EQ(e.g, (std::vector<double>{0, 0, 0}));
    }
}

TEST(Criteria, NoDimensions) {
    struct Case {
        int kind;
        double f;
    } cases[] = {{1, 0.0}, {2, 0.0}, {3, 1.0}, {4, 1.0}, {5, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Problem pr = line_example(c.kind);
        pr.p = 0;
        pr.conf.clear();
        EXPECT_EQ(evaluate(pr).f, c.f);
    }
    // Strain without coordinates: sqrt(sum B A^2) over the non-zero B.
    Problem pr = strain_pair();
    pr.p = 0;
    pr.conf.clear();
    pr.target = {1, 2, 3, 4};
    pr.product_w = {1, 0, 2, 1};
    EXPECT_EQ(evaluate(pr).f, std::sqrt(1.0 + 2 * 9.0 + 16.0));
}

TEST(Criteria, SamePairTwiceCountsTwice) {
    // The line example with pair (0, 2) listed a second time:
    // A = 3, sum_wd2 = 18, value sqrt(1/6), gradient (-2, 1, 1) / (3 sqrt 6).
    Problem pr = line_example(3);
    pr.pi.push_back(0);
    pr.pj.push_back(2);
    pr.dissim.push_back(2);
    pr.weights.push_back(1);
    const Evaluation e = evaluate(pr);
    EXPECT_TRUE(near_rel(e.f, std::sqrt(1.0 / 6)));
    tavimor_test::expect_vector_near(e.g, scaled({-2, 1, 1}, 1 / (3 * std::sqrt(6.0))));
}

TEST(Criteria, ZeroWeightPairContributesNothing) {
    for (int kind : {3, 4}) {
        SCOPED_TRACE(kind);
        Problem pr = line_example(kind);
        const Evaluation base = evaluate(pr);
        pr.pi.push_back(0);
        pr.pj.push_back(1);
        pr.dissim.push_back(40);
        pr.weights.push_back(0);
        const Evaluation e = evaluate(pr);
        EXPECT_EQ(e.f, base.f);
        EXPECT_EQ(e.g, base.g);
    }
}

TEST(Criteria, RepeatedEvaluationIsIdentical) {
    for (int kind = 1; kind <= 5; ++kind) {
        Problem pr = line_example(kind);
        pr.conf = {0.3, 1.7, 2.2};
        MdsData data;
        CriterionWork work;
        load_problem(data, pr.input());
        const Evaluation a = evaluate(data, work, pr.conf);
        evaluate(data, work, {5, 1, 0});
        const Evaluation b = evaluate(data, work, pr.conf);
        EXPECT_EQ(a.f, b.f) << kind;
        EXPECT_EQ(a.g, b.g) << kind;
    }
}

TEST(Strain, Cases) {
    // Centred products equal to the target: value 0, zero gradient.
    {
        Problem pr = strain_pair();
        pr.conf = {-1, 1};
        const Evaluation e = evaluate(pr);
        EXPECT_EQ(e.f, 0.0);
        EXPECT_EQ(e.g, (std::vector<double>{0, 0}));
    }
    // All weights zero: the target is never read, even when it is NaN.
    {
        Problem pr = strain_pair();
        pr.product_w = {0, -0.0, 0, 0};
        pr.target.assign(4, std::numeric_limits<double>::quiet_NaN());
        const Evaluation e = evaluate(pr);
        EXPECT_EQ(e.f, 0.0);
        EXPECT_EQ(e.g, (std::vector<double>{0, 0}));
    }
    // No points.
    {
        Problem pr = strain_pair();
        pr.n = 0;
        pr.conf.clear();
        pr.point_w.clear();
        EXPECT_EQ(evaluate(pr).f, 0.0);
    }
    // A NaN product weight is used: value and gradient NaN.
    {
        Problem pr = strain_pair();
        pr.product_w[1] = std::numeric_limits<double>::quiet_NaN();
        const Evaluation e = evaluate(pr);
        EXPECT_TRUE(std::isnan(e.f));
        EXPECT_TRUE(std::isnan(e.g[0]) && std::isnan(e.g[1]));
    }
    // Matrices larger than n x n: only the leading n x n block, with the
    // matrices' own row counts as strides.
    {
        Problem pr = strain_pair();
        pr.target = {1, -1, 99, -1, 1, 99, 99, 99, 99};
        pr.target_rows = pr.target_cols = 3;
        pr.product_w = {1, 1, 7, 1, 1, 7, 7, 7, 7};
        pr.pw_rows = pr.pw_cols = 3;
        const Evaluation e = evaluate(pr);
        EXPECT_EQ(e.f, 6.0);
        EXPECT_EQ(e.g, (std::vector<double>{-4, 4}));
    }
}

TEST(Strain, ShiftInvariance) {
    Problem pr = strain_pair();
    pr.n = 3;
    pr.p = 2;
    pr.conf = {0.5, -1, 2, 1, 0.25, -0.75};
    pr.point_w = {1, 2, 0.5};
    pr.target = {2, -1, 0.5, -1, 1, 0.25, 0.5, 0.25, 3};
    pr.target_rows = pr.target_cols = 3;
    pr.product_w = {1, 0.5, 2, 0.5, 1, 1, 2, 1, 1};
    pr.pw_rows = pr.pw_cols = 3;
    const Evaluation a = evaluate(pr);
    for (int i = 0; i < 3; ++i) {
        pr.conf[i] += 10;
        pr.conf[i + 3] -= 3;
    }
    const Evaluation b = evaluate(pr);
    EXPECT_TRUE(near_rel(b.f, a.f, 1e-12));
    for (int t = 0; t < 2; ++t) {
        EXPECT_NEAR(b.g[3 * t] + b.g[3 * t + 1] + b.g[3 * t + 2], 0.0, 1e-12);
    }
}

// Out-of-range matrix accesses issue one warning per access and use NaN.
TEST(Strain, SubscriptWarnings) {
    struct Case {
        const char* what;
        bool short_target, short_weights;
        std::vector<std::string> warnings;
    } cases[] = {
        // Target with one column: A(j, 1) for j = 0, 1.
        {"target", true, false,
         {"subscript out of bounds (index 2 >= vector size 2)",
          "subscript out of bounds (index 3 >= vector size 2)"}},
        // Weights with one column: B(j, 1) at the zero test, the squared
        // residual and the gradient factor.
        {"weights", false, true,
         {"subscript out of bounds (index 2 >= vector size 2)",
          "subscript out of bounds (index 2 >= vector size 2)",
          "subscript out of bounds (index 2 >= vector size 2)",
          "subscript out of bounds (index 3 >= vector size 2)",
          "subscript out of bounds (index 3 >= vector size 2)",
          "subscript out of bounds (index 3 >= vector size 2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Problem pr = strain_pair();
        if (c.short_target) {
            pr.target = {1, -1};
            pr.target_cols = 1;
        }
        if (c.short_weights) {
            pr.product_w = {1, 1};
            pr.pw_cols = 1;
        }
        RecordingHost host;
        const Evaluation e = evaluate(pr, host);
        EXPECT_EQ(host.warnings, c.warnings);
        EXPECT_TRUE(std::isnan(e.f));
    }
    // Both short: four warnings for each of the two pairs (j, 1).
    Problem pr = strain_pair();
    pr.target = {1, -1};
    pr.target_cols = 1;
    pr.product_w = {1, 1};
    pr.pw_cols = 1;
    RecordingHost host;
    evaluate(pr, host);
    EXPECT_EQ(host.warnings.size(), 8u);
}

TEST(Strain, FewerRowsButEnoughElements) {
    // A 1 x 4 target: entry (j, i) is element j + 1 i, so the products are
    // compared with the 2 x 2 matrix of elements (0, 1; 1, 2).
    Problem pr = strain_pair();
    pr.conf = {0.5, 3};
    pr.target = {1, -2, 0.5, 9};
    pr.target_rows = 1;
    pr.target_cols = 4;
    RecordingHost host;
    const Evaluation e = evaluate(pr, host);
    EXPECT_TRUE(host.warnings.empty());

    Problem square = strain_pair();
    square.conf = pr.conf;
    square.target = {1, -2, -2, 0.5};
    const Evaluation expected = evaluate(square);
    EXPECT_EQ(e.f, expected.f);
    EXPECT_EQ(e.g, expected.g);
}

// Central differences against the analytic gradient on a random problem:
// all pairs of 7 points, distinct dissimilarities and distances, in 1 to 4
// dimensions; the pair weights are random for odd p and all 0.7 for even p.
TEST(Criteria, GradientMatchesFiniteDifferences) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int p = 1; p <= 4; ++p) {
        for (int kind = 1; kind <= 6; ++kind) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", p " + std::to_string(p));
            Problem pr;
            pr.n = 7;
            pr.p = p;
            pr.criterion = kind;
            pr.tie_mode = (kind + p) % 2;  // no ties, so either mode
            tavimor_test::all_pairs(pr.n, pr.pi, pr.pj);
            for (std::size_t k = 0; k < pr.pi.size(); ++k) {
                pr.dissim.push_back(0.5 + 2 * unit(rng));
                const double w = 0.25 + unit(rng);
                pr.weights.push_back(p % 2 == 1 ? w : 0.7);
            }
            for (int k = 0; k < pr.n * p; ++k) pr.conf.push_back(2 * unit(rng) - 1);
            if (kind == 6) {
                const int n = pr.n;
                pr.target.assign(n * n, 0.0);
                pr.product_w.assign(n * n, 0.0);
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j <= i; ++j) {
                        const double a = 2 * unit(rng) - 1;
                        const double b = unit(rng) < 0.2 ? 0.0 : 0.1 + unit(rng);
                        pr.target[i + n * j] = pr.target[j + n * i] = a;
                        pr.product_w[i + n * j] = pr.product_w[j + n * i] = b;
                    }
                pr.target_rows = pr.target_cols = pr.pw_rows = pr.pw_cols = n;
                for (int i = 0; i < n; ++i) pr.point_w.push_back(0.2 + unit(rng));
            }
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

// Renumbering the points leaves every result unchanged to the bit. Here the
// points of a small problem are spread over 70000 indices (the others unused
// and at the origin), with and without tied dissimilarities.
TEST(Criteria, ManyPointsGiveTheSameBits) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = 7, p = 2, n_big = 70000;
    auto big_index = [](int i) { return i * 11000 + 5; };
    for (int ties = 0; ties < 2; ++ties) {
        for (int kind = 1; kind <= 5; ++kind) {
            for (int tie_mode = 0; tie_mode < 2; ++tie_mode) {
                SCOPED_TRACE(testing::Message() << "ties " << ties << ", kind " << kind
                                                << ", tie mode " << tie_mode);
                Problem small;
                small.n = n;
                small.p = p;
                small.criterion = kind;
                small.tie_mode = tie_mode;
                tavimor_test::all_pairs(n, small.pi, small.pj);
                for (std::size_t k = 0; k < small.pi.size(); ++k) {
                    small.dissim.push_back(ties ? 1 + static_cast<double>(rng() % 4)
                                                : 0.5 + unit(rng));
                    small.weights.push_back(0.5 + unit(rng));
                }
                for (int k = 0; k < n * p; ++k) small.conf.push_back(2 * unit(rng) - 1);

                Problem big = small;
                big.n = n_big;
                big.conf.assign(static_cast<std::size_t>(n_big) * p, 0.0);
                for (std::size_t k = 0; k < small.pi.size(); ++k) {
                    big.pi[k] = big_index(small.pi[k]);
                    big.pj[k] = big_index(small.pj[k]);
                }
                for (int i = 0; i < n; ++i)
                    for (int t = 0; t < p; ++t)
                        big.conf[big_index(i) + static_cast<std::size_t>(t) * n_big] =
                            small.conf[i + t * n];

                MdsData a, b;
                CriterionWork work_a, work_b;
                load_problem(a, small.input());
                load_problem(b, big.input());
                const Evaluation ea = evaluate(a, work_a, small.conf);
                const Evaluation eb = evaluate(b, work_b, big.conf);
                EXPECT_EQ(ea.f, eb.f);
                EXPECT_EQ(a.dhat, b.dhat);
                EXPECT_EQ(a.group_index, b.group_index);
                EXPECT_EQ(a.n_groups, b.n_groups);
                std::vector<double> g_back(n * p);
                for (int i = 0; i < n; ++i)
                    for (int t = 0; t < p; ++t)
                        g_back[i + t * n] = eb.g[big_index(i) + static_cast<std::size_t>(t) * n_big];
                EXPECT_EQ(ea.g, g_back);
                std::vector<bool> used(eb.g.size(), false);
                for (int i = 0; i < n; ++i)
                    for (int t = 0; t < p; ++t)
                        used[big_index(i) + static_cast<std::size_t>(t) * n_big] = true;
                int stray = 0;
                for (std::size_t k = 0; k < eb.g.size(); ++k)
                    if (!used[k] && eb.g[k] != 0.0) ++stray;
                EXPECT_EQ(stray, 0);
            }
        }
    }
}

namespace {

// The value and gradient of kinds 1 to 5 computed pair by pair, straight
// from their formulas, from the disparities and groups the evaluation left
// in the record (kinds 1 and 2).
Evaluation by_formula(const Problem& pr, const MdsData& data) {
    const int n = pr.n, p = pr.p, m = static_cast<int>(pr.dissim.size());
    const int kind = pr.criterion;
    std::vector<double> d(m);
    for (int k = 0; k < m; ++k) {
        double s = 0.0;
        for (int t = 0; t < p; ++t) {
            const double df = pr.conf[pr.pi[k] + t * n] - pr.conf[pr.pj[k] + t * n];
            s += df * df;
        }
        d[k] = std::sqrt(s);
    }
    const std::vector<double>& w = pr.weights;
    const std::vector<double>& delta = pr.dissim;
    const std::vector<double>& h = data.dhat;
    double a = 0.0, b = 0.0, value = 0.0;
    for (int k = 0; k < m; ++k) {
        if (kind == 1) {
            a += w[k] * ((h[k] - d[k]) * (h[k] - d[k]));
            b += w[k] * (d[k] * d[k]);
        } else if (kind == 2) {
            const double e = h[k] * h[k] - d[k] * d[k];
            a += w[k] * (e * e);
            b += w[k] * std::pow(d[k], 4.0);
        } else if (kind == 3) {
            a += w[k] * ((delta[k] - d[k]) * (delta[k] - d[k]));
        } else if (kind == 4) {
            const double e = d[k] * d[k] - delta[k] * delta[k];
            a += w[k] * (e * e);
        } else {
            a += w[k] * ((delta[k] - d[k]) * (delta[k] - d[k])) / delta[k];
        }
    }
    const double norm = kind <= 2 ? b : kind == 3 ? data.sum_wd2 : kind == 4 ? data.sum_wd4
                                                                              : data.sum_wd;
    value = kind == 5 ? a / norm : std::sqrt(a / norm);
    std::vector<double> g(static_cast<std::size_t>(n) * p, 0.0);
    if (kind != 5 && value <= 0) return {0.0, g};
    const double q = a / b, den = norm * value;
    std::vector<double> gh(data.n_groups, 0.0), gw(data.n_groups, 0.0);
    if (kind == 2) {
        for (int k = 0; k < m; ++k) {
            const int grp = data.group_index[k];
            gh[grp] += 2 * w[k] * (h[k] * h[k] - d[k] * d[k]) * h[k] / den;
            gw[grp] += w[k];
        }
    }
    for (int k = 0; k < m; ++k) {
        if (kind != 4 && d[k] <= 0) continue;
        double c;
        if (kind == 1) {
            c = (((d[k] - h[k]) - d[k] * q) * w[k] / den) / d[k];
        } else if (kind == 2) {
            const double e = h[k] * h[k] - d[k] * d[k];
            const int grp = data.group_index[k];
            const double own = (-e - q * (d[k] * d[k])) * (2 * d[k] * w[k]) / den;
            c = (own + (w[k] / gw[grp]) * gh[grp]) / d[k];
        } else if (kind == 3) {
            c = ((d[k] - delta[k]) * w[k] / den) / d[k];
        } else if (kind == 4) {
            c = 2 * ((d[k] * d[k] - delta[k] * delta[k]) * w[k] / den);
        } else {
            c = (2 * w[k] * (d[k] - delta[k]) / (delta[k] * norm)) / d[k];
        }
        for (int t = 0; t < p; ++t) {
            const double step = (pr.conf[pr.pi[k] + t * n] - pr.conf[pr.pj[k] + t * n]) * c;
            g[pr.pi[k] + t * n] += step;
            g[pr.pj[k] + t * n] -= step;
        }
    }
    return {value, g};
}

}  // namespace

// The passes over the pairs compute a chunk of pairs at a time, two pairs
// at once, and hold the entries of a shared point in registers; every bit
// must still be that of the formulas applied pair by pair. Pair lists of
// lengths around the chunk and lane sizes, in scrambled order with self
// pairs and a coincident pair, weighted and unit-weight, for every
// dimension count (1 to 3 compiled apart, 4 generic) and kinds 1 to 5.
TEST(Criteria, PairByPairBits) {
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int m : {1, 2, 3, 127, 128, 129, 257, 600}) {
        for (int p = 1; p <= 4; ++p) {
            for (int unit_weights = 0; unit_weights < 2; ++unit_weights) {
                Problem base;
                base.n = 30;
                base.p = p;
                for (int k = 0; k < m; ++k) {
                    // Runs of pairs sharing their second point, as in a
                    // distance matrix's columns, then scrambled ones.
                    const bool column = k < m / 2;
                    base.pj.push_back(column ? k / 10 % base.n : static_cast<int>(rng() % 30));
                    base.pi.push_back(column ? (k % 10 + base.pj.back() + 1) % base.n
                                             : static_cast<int>(rng() % 30));
                    base.dissim.push_back(0.2 + unit(rng));
                    base.weights.push_back(unit_weights ? 1.0 : 0.5 + unit(rng));
                }
                for (int k = 0; k < base.n * p; ++k) base.conf.push_back(2 * unit(rng) - 1);
                for (int t = 0; t < p; ++t) base.conf[1 + t * base.n] = base.conf[t * base.n];
                if (m > 5) {
                    base.pi[m - 2] = 0;  // the coincident pair
                    base.pj[m - 2] = 1;
                    base.pi[m - 1] = 4;  // a self pair
                    base.pj[m - 1] = 4;
                }
                for (int kind = 1; kind <= 5; ++kind) {
                    SCOPED_TRACE(testing::Message() << m << " pairs, p = " << p << ", kind "
                                                    << kind << (unit_weights ? ", unit" : ""));
                    Problem pr = base;
                    pr.criterion = kind;
                    MdsData data;
                    CriterionWork work;
                    load_problem(data, pr.input());
                    const Evaluation got = evaluate(data, work, pr.conf);
                    const Evaluation want = by_formula(pr, data);
                    EXPECT_EQ(got.f, want.f);
                    EXPECT_EQ(got.g, want.g);
                }
            }
        }
    }
}
