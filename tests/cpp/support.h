// Shared pieces of the core tests: a host that records what the core sends
// it, and a problem that owns the storage its input views point into.
#ifndef TAVIMOR_TEST_SUPPORT_H
#define TAVIMOR_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host.h"
#include "mds_data.h"

namespace tavimor_test {

class RecordingHost : public tavimor::Host {
public:
    void print(const std::string& text) override { prints.push_back(text); }
    void warning(const std::string& text) override { warnings.push_back(text); }
    void check_interrupt() override { ++interrupt_checks; }

    std::vector<std::string> prints;
    std::vector<std::string> warnings;
    int interrupt_checks = 0;
};

// One call's arguments, owned here; input() views them.
struct Problem {
    std::vector<double> dissim, weights, conf;
    std::vector<int> pi, pj;
    int n = 0, p = 1;
    int conf_rows = -1;  // row count of conf; -1 means n
    int criterion = 3;
    int tie_mode = 1;
    bool unit_weights = false;  // weight 1 for every pair; `weights` not passed
    std::vector<double> target, product_w, point_w;
    int target_rows = 0, target_cols = 0, pw_rows = 0, pw_cols = 0;

    tavimor::ProblemInput input() const {
        tavimor::ProblemInput in;
        in.dissim = tavimor::ArrayView<double>(dissim);
        in.weights = tavimor::ArrayView<double>(weights);
        in.unit_weights = unit_weights;
        in.pair_i = tavimor::ArrayView<int>(pi);
        in.pair_j = tavimor::ArrayView<int>(pj);
        in.n_points = n;
        in.conf = tavimor::MatrixView(conf.data(), conf.size(), conf_rows >= 0 ? conf_rows : n, p);
        in.criterion = criterion;
        in.tie_mode = tie_mode;
        in.target_products = tavimor::MatrixView(target.data(), target.size(), target_rows,
                                                 target_cols);
        in.product_weights = tavimor::MatrixView(product_w.data(), product_w.size(), pw_rows,
                                                 pw_cols);
        in.point_weights = tavimor::ArrayView<double>(point_w);
        return in;
    }
};

// All pairs i < j of n points, ordered (0,1), (0,2), ..., (1,2), ...
inline void all_pairs(int n, std::vector<int>& pi, std::vector<int>& pj) {
    pi.clear();
    pj.clear();
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            pi.push_back(i);
            pj.push_back(j);
        }
}

// The worked example: X = (0, 1, 3) on a line, pairs (0,1), (0,2), (1,2)
// with dissimilarities 1, 2, 3 and unit weights.
inline Problem line_example(int criterion) {
    Problem pr;
    pr.n = 3;
    pr.p = 1;
    pr.conf = {0, 1, 3};
    pr.pi = {0, 0, 1};
    pr.pj = {1, 2, 2};
    pr.dissim = {1, 2, 3};
    pr.weights = {1, 1, 1};
    pr.criterion = criterion;
    return pr;
}

// Relative closeness, for results that carry a few roundings.
inline ::testing::AssertionResult near_rel(double actual, double expected, double rel = 1e-13) {
    const double scale = std::max(1.0, std::fabs(expected));
    if (std::fabs(actual - expected) <= rel * scale) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "actual " << actual << " expected " << expected;
}

inline void expect_vector_near(const std::vector<double>& actual,
                               const std::vector<double>& expected, double rel = 1e-13) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < actual.size(); ++k)
        EXPECT_TRUE(near_rel(actual[k], expected[k], rel)) << "entry " << k;
}

// Central differences of value(x) at x, step h, against the gradient g.
template <class Value>
void expect_gradient_matches_differences(std::vector<double> x, const std::vector<double>& g,
                                         Value value, double h = 1e-6) {
    ASSERT_EQ(x.size(), g.size());
    for (std::size_t j = 0; j < x.size(); ++j) {
        const double keep = x[j];
        x[j] = keep + h;
        const double up = value(x);
        x[j] = keep - h;
        const double down = value(x);
        x[j] = keep;
        const double fd = (up - down) / (2 * h);
        EXPECT_NEAR(g[j], fd, 1e-6 * std::max(1.0, std::fabs(fd))) << "entry " << j;
    }
}

}  // namespace tavimor_test

#endif
