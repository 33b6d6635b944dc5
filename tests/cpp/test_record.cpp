#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "mds_data.h"

using namespace tavimor;

namespace {

struct Problem {
    std::vector<double> dissim, weights, conf;
    std::vector<int> pi, pj;
    int n = 0, p = 1;

    ProblemInput input() const {
        ProblemInput in;
        in.dissim = dissim;
        in.weights = weights;
        in.pair_i = pi;
        in.pair_j = pj;
        in.n_points = n;
        in.conf = MatrixView(conf.data(), conf.size(), n, p);
        in.criterion = 3;
        in.tie_mode = 1;
        return in;
    }
};

Problem with_dissim(std::vector<double> d) {
    Problem pr;
    pr.dissim = d;
    pr.weights.assign(d.size(), 1.0);
    pr.n = 2;
    pr.pi.assign(d.size(), 0);
    pr.pj.assign(d.size(), 1);
    pr.conf.assign(2, 0.0);
    return pr;
}

}  // namespace

TEST(Record, OrderAndBlocks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double one_up = std::nextafter(1.0, 2.0);
    struct Case {
        std::vector<double> d;
        std::vector<int> order, blocks;
    } cases[] = {
        {{}, {}, {0}},
        {{5}, {0}, {0, 1}},
        {{3, 1, 3, 2}, {1, 3, 0, 2}, {0, 1, 2, 4}},
        {{2, 2, 2}, {0, 1, 2}, {0, 3}},
        {{one_up, 1.0}, {1, 0}, {0, 1, 2}},
        {{0.0, -0.0, 0.0}, {0, 1, 2}, {0, 3}},
        {{nan, 2, nan, 1}, {3, 1, 0, 2}, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        Problem pr = with_dissim(c.d);
        MdsData data;
        load_problem(data, pr.input());
        EXPECT_EQ(data.order, c.order);
        EXPECT_EQ(data.block_start, c.blocks);
    }
}
