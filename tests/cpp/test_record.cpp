/*
 * Loads small hand-made problems with load_problem and checks the MdsData that comes out: the
 * sorted pair order and its tie blocks, the weighted sums, the views and the options. A helper
 * builds a valid two-point problem and the tests change single fields before loading it. The
 * loaded views point into the vectors of the Problem, so it has to outlive the data read from it.
 * Bad input is checked by the exception type and its exact text, and loading on a thread team has
 * to give the same result as loading without one.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "mds_data.h"
#include "support.h"
#include "threads.h"

using namespace tavimor;
using tavimor_test::Problem;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// A view of a vector is made only on purpose, and never of a temporary
// vector, which would be gone before the view is read.
static_assert(!std::is_convertible<const std::vector<double>&, ArrayView<double>>::value,
              "a vector silently made into a view");
// A const reference also binds to a temporary, so a constructor that takes the caller's vector
// would accept this case too unless temporaries are refused separately.
static_assert(!std::is_constructible<ArrayView<double>, std::vector<double>>::value,
              "a view of a temporary vector");
static_assert(std::is_constructible<ArrayView<double>, const std::vector<double>&>::value,
              "no view of a vector the caller keeps");

// Every pair joins points 0 and 1, so the tests can use any number of pairs with only two points.
// The index, weight and dissimilarity vectors get the same length, also when that is zero.
Problem with_dissim(std::vector<double> d) {
    Problem pr;
    pr.dissim = d;
    pr.weights.assign(d.size(), 1.0);
    pr.n = 2;
    pr.pi.assign(d.size(), 0);
    pr.pj.assign(d.size(), 1);
    pr.conf.assign(2, 0.0);
    pr.criterion = 1;  // a kind that orders the pairs
    return pr;
}

}  // namespace

// Block b covers positions block_start[b] up to, but not including, block_start[b + 1] of the
// order, so there is one more entry than there are blocks and an empty list gives {0}. For {3, 1,
// 3, 2} the order is 1, 3, 0, 2; the two 3s stand at positions 2 and 3 and share the block from 2
// to 4.
TEST(Record, OrderAndBlocks) {
    // The next double after 1.0 must still be a block of its own: ties are exact, without a
    // tolerance.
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
        {{-0.0, 0.0, -1.0}, {2, 0, 1}, {0, 1, 3}},
        // NaN after every other value, in pair order, each its own block.
        {{NaN, 2, NaN, 1}, {3, 1, 0, 2}, {0, 1, 2, 3, 4}},
        {{NaN, NaN}, {0, 1}, {0, 1, 2}},
        {{2, NaN, 2, 1, NaN, 1}, {3, 5, 0, 2, 1, 4}, {0, 2, 4, 5, 6}},
    };
    // Also on teams, whose threads share out the pairs (more threads than
    // pairs included).
    ThreadTeam two(2), five(5);
    for (const Case& c : cases) {
        Problem pr = with_dissim(c.d);
        // The cast gives all three list elements one type, without which the loop's list could not
        // be deduced; the null pointer stands for loading without a team.
        for (ThreadTeam* team : {static_cast<ThreadTeam*>(nullptr), &two, &five}) {
            MdsData data;
            load_problem(data, pr.input(), team);
            const int threads = team ? team->size() : 1;
            EXPECT_EQ(data.order, c.order) << c.d.size() << " pairs, " << threads << " threads";
            EXPECT_EQ(data.block_start, c.blocks) << c.d.size() << " pairs, " << threads << " threads";
        }
    }
    // Many pairs in tie blocks, NaN among them.
    std::vector<double> d(5000);
    // Every 97th pair is NaN, 52 in all, and the others take the 40 values 0 to 39, as 7919 and 40
    // share no factor. Each value therefore comes back many times, far apart in the list.
    for (std::size_t k = 0; k < d.size(); ++k) d[k] = k % 97 == 0 ? NaN : (k * 7919) % 40;
    Problem pr = with_dissim(d);
    MdsData one;
    // Loaded without a team, this is the reference for both teams below.
    load_problem(one, pr.input());
    for (ThreadTeam* team : {&two, &five}) {
        MdsData data;
        load_problem(data, pr.input(), team);
        EXPECT_EQ(data.order, one.order) << team->size() << " threads";
        EXPECT_EQ(data.block_start, one.block_start) << team->size() << " threads";
    }
}

TEST(Record, EmptyPairList) {
    Problem pr = with_dissim({});
    MdsData data;
    load_problem(data, pr.input());
    EXPECT_EQ(data.n_pairs, 0);
    EXPECT_TRUE(data.order.empty());
    EXPECT_TRUE(data.dhat.empty());
    EXPECT_TRUE(data.group_index.empty());
    EXPECT_EQ(data.n_groups, 0);
    EXPECT_EQ(data.sum_wd2, 0.0);
    EXPECT_EQ(data.sum_wd4, 0.0);
    EXPECT_EQ(data.sum_wd, 0.0);
}

// The sums are w * d^2, w * d^4 and w * d over the pairs. For d = 2 and w = 3 that is 3 * 4 = 12,
// 3 * 16 = 48 and 3 * 2 = 6. Small whole numbers keep them exact, so they can be compared with ==.
TEST(Record, WeightedSums) {
    struct Case {
        std::vector<double> d, w;
        double wd2, wd4, wd;
    } cases[] = {
        {{2}, {3}, 12, 48, 6},
        // A zero weight adds nothing.
        {{2, 5}, {3, 0}, 12, 48, 6},
        {{1, 2, 3}, {1, 1, 1}, 14, 98, 6},
    };
    for (const Case& c : cases) {
        Problem pr = with_dissim(c.d);
        pr.weights = c.w;
        MdsData data;
        load_problem(data, pr.input());
        EXPECT_EQ(data.sum_wd2, c.wd2);
        EXPECT_EQ(data.sum_wd4, c.wd4);
        EXPECT_EQ(data.sum_wd, c.wd);
        // Loading sizes these two by the number of pairs and leaves them at zero.
        EXPECT_EQ(data.dhat, std::vector<double>(c.d.size(), 0.0));
        EXPECT_EQ(data.group_index, std::vector<int>(c.d.size(), 0));
    }
    // A NaN dissimilarity makes every sum NaN, whatever its weight.
    for (double w : {1.0, 0.0}) {
        Problem pr = with_dissim({2, NaN});
        // Zero times NaN is NaN, so a pair of weight zero may not be skipped in the sums.
        pr.weights = {3, w};
        MdsData data;
        load_problem(data, pr.input());
        EXPECT_TRUE(std::isnan(data.sum_wd2));
        EXPECT_TRUE(std::isnan(data.sum_wd4));
        EXPECT_TRUE(std::isnan(data.sum_wd));
    }
}

TEST(Record, FourthPowerUsesPow) {
    // For 0.7 the power function and both ways of multiplying differ in the
    // last bit, so only pow(d, 4.0) gives the expected sum.
    const double d = 0.7;
    // If pow agreed with a product here, the last check could not tell them apart, so the test
    // stops first.
    ASSERT_NE(std::pow(d, 4.0), d * d * d * d);
    ASSERT_NE(std::pow(d, 4.0), (d * d) * (d * d));
    Problem pr = with_dissim({d});
    MdsData data;
    load_problem(data, pr.input());
    // One pair of weight 1 makes the sum the power itself, with no further rounding.
    EXPECT_EQ(data.sum_wd4, std::pow(d, 4.0));
}

TEST(Record, ReadsThePairListInPlace) {
    Problem pr = with_dissim({3, 1, 2});
    pr.weights = {1, 2, 3, 4};  // longer than dissim: only the first three count
    MdsData data;
    load_problem(data, pr.input());
    // Equal addresses show that the views refer to the caller's vectors and not to copies.
    EXPECT_EQ(data.dissim.data, pr.dissim.data());
    EXPECT_EQ(data.weights.data, pr.weights.data());
    EXPECT_EQ(data.pair_i.data, pr.pi.data());
    EXPECT_EQ(data.pair_j.data, pr.pj.data());
    EXPECT_EQ(data.weights.size, 3u);
    EXPECT_EQ(data.sum_wd, 3.0 * 1 + 1.0 * 2 + 2.0 * 3);
}

// Zero dimensions go with an empty conf, as 2 x 0 elements are none. The criterion and tie mode
// are carried over as given, even values such as 42 and 7.
TEST(Record, ShapeAndOptions) {
    Problem pr = with_dissim({1});
    pr.p = 0;
    pr.conf.clear();
    pr.criterion = 42;
    pr.tie_mode = 7;
    MdsData data;
    load_problem(data, pr.input());
    EXPECT_EQ(data.n_points, 2);
    EXPECT_EQ(data.n_dims, 0);
    EXPECT_EQ(data.criterion, 42);
    EXPECT_EQ(data.tie_mode, 7);
    EXPECT_EQ(data.n_pairs, 1);
}

// Each case spoils a valid problem of three points and four pairs. Messages count positions from 1
// but give the index as stored, so the 9 at offset 3 is reported as pair_j[4] = 9, and INT_MIN is
// shown as NA.
TEST(Record, RejectsInconsistentArguments) {
    struct Case {
        const char* what;
        void (*edit)(Problem&);
        std::string message;
    } cases[] = {
        {"index past the last point",
         [](Problem& p) { p.pj = {1, 2, 0, 9}; },
         "pair_j[4] = 9 is outside 0 ... n_points - 1 (n_points = 3)"},
        {"negative index",
         [](Problem& p) { p.pi = {0, -1, 0, 1}; },
         "pair_i[2] = -1 is outside 0 ... n_points - 1 (n_points = 3)"},
        {"index equal to n_points",
         [](Problem& p) { p.pi = {3, 0, 0, 1}; },
         "pair_i[1] = 3 is outside 0 ... n_points - 1 (n_points = 3)"},
        {"missing index",
         [](Problem& p) { p.pi = {0, 0, INT_MIN, 1}; },
         "pair_i[3] = NA is outside 0 ... n_points - 1 (n_points = 3)"},
        {"short weights",
         [](Problem& p) { p.weights = {1, 1}; },
         "weights has 2 elements, fewer than the 4 of dissim"},
        {"short pair_i",
         [](Problem& p) { p.pi = {0, 0, 0}; },
         "pair_i has 3 elements, fewer than the 4 of dissim"},
        {"short pair_j",
         [](Problem& p) { p.pj.clear(); },
         "pair_j has 0 elements, fewer than the 4 of dissim"},
        {"conf rows",
         [](Problem& p) {
             // Four elements do fit 2 x 2, so only the number of rows disagrees with n_points.
             p.conf = {0, 1, 0, 1};
             p.conf_rows = 2;
             p.p = 2;
         },
         "conf has 2 rows, but n_points = 3"},
        {"conf shorter than its shape",
         [](Problem& p) {
             // The row count is right here, which leaves the length, 2 instead of 3 * 1, as the
             // only error.
             p.conf = {0, 1};
             p.conf_rows = 3;
         },
         "conf has 2 elements, not 3 x 1"},
        {"strain point weights",
         [](Problem& p) {
             p.criterion = 6;
             p.point_w = {1, 1};
         },
         "point_weights has 2 elements, fewer than n_points = 3"},
    };
    for (const Case& c : cases) {
        Problem pr;
        pr.n = 3;
        pr.p = 1;
        pr.conf = {0, 1, 2};
        pr.dissim = {1, 2, 3, 4};
        pr.weights = {1, 1, 1, 1};
        pr.pi = {0, 0, 1, 0};
        pr.pj = {1, 2, 2, 1};
        c.edit(pr);
        MdsData data;
        try {
            load_problem(data, pr.input());
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::invalid_argument& e) {
            // The message is a std::string, so this compares the text and not two pointers.
            EXPECT_EQ(e.what(), c.message) << c.what;
        }
    }
}

// Only the first two entries count, as dissim has two, so the out-of-range indices 9 and -4 in
// third place do no harm. Criterion 6 needs at least one point weight per point, and four for
// three points will do.
TEST(Record, AcceptsLongerArgumentsAndAnyPointWeightsOutsideStrain) {
    Problem pr;
    pr.n = 3;
    pr.conf = {0, 1, 2};
    pr.dissim = {1, 2};
    pr.weights = {1, 1, 5};
    pr.pi = {0, 0, 9};  // entries past m are never read
    pr.pj = {1, 2, -4};
    pr.point_w = {};
    MdsData data;
    EXPECT_NO_THROW(load_problem(data, pr.input()));
    pr.criterion = 6;
    pr.point_w = {1, 1, 1, 1};
    MdsData strain_data;
    EXPECT_NO_THROW(load_problem(strain_data, pr.input()));
}

// The pair indices 0 and 1 are out of range for this count too, but that would raise
// std::invalid_argument, which the handler below does not catch. The count has to be refused
// before the pairs are looked at.
TEST(Record, NegativePointCount) {
    Problem pr = with_dissim({1});
    pr.n = -1;
    pr.p = 2;
    pr.conf.clear();
    MdsData data;
    try {
        load_problem(data, pr.input());
        ADD_FAILURE() << "accepted";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "cannot create std::vector larger than max_size()");
    }
}
