// Placing new objects among the fixed points of a fitted configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "placement.h"
#include "support.h"

using namespace tavimor;

namespace {

const double nan_value = std::numeric_limits<double>::quiet_NaN();

// Fitted points and new objects, owned here; input() views them. Matrices
// are column-major, new objects in rows.
struct Placement {
    // Both point sets keep coordinates by column: conf is n x p, dissim and targets are m x n. An
    // empty weights vector means that no weights are given.
    std::vector<double> conf, dissim, targets, weights;
    int n = 0, p = 2, m = 0;
    int criterion = metric_stress;
    double norm = 1.0, length = 1.0;

    // The views borrow the vectors of this object, so it has to outlive the returned input, and
    // resizing a vector afterwards leaves its view dangling.
    PlacementInput input() const {
        PlacementInput in;
        in.conf = MatrixView(conf.data(), conf.size(), n, p);
        in.dissim = MatrixView(dissim.data(), dissim.size(), m, n);
        in.targets = MatrixView(targets.data(), targets.size(), m, n);
        // Without weights the view is 0 x 0 to agree with its size of 0; an m x n shape over no
        // elements would contradict itself.
        in.weights = MatrixView(weights.data(), weights.size(), weights.empty() ? 0 : m,
                                weights.empty() ? 0 : n);
        in.criterion = criterion;
        in.norm = norm;
        in.length = length;
        return in;
    }
};

// Twelve fitted points on a rough circle of radius 2 and new objects at
// `at` (x, y pairs), their dissimilarities the exact distances.
Placement circle(const std::vector<double>& at) {
    Placement pl;
    pl.n = 12;
    pl.conf.assign(24, 0.0);
    for (int j = 0; j < 12; ++j) {
        // The sine term makes the angles uneven. They run from 0 to about 5.6 radians, short of a
        // full turn, so the last point does not meet the first.
        const double a = 0.5 * j + 0.1 * std::sin(3.0 * j);
        // Only x is stretched, by a factor from 1 at j = 0 to 1.55 at j = 11.
        pl.conf[j] = 2 * std::cos(a) * (1 + 0.05 * j);
        pl.conf[12 + j] = 2 * std::sin(a);
    }
    pl.m = static_cast<int>(at.size() / 2);
    pl.dissim.assign(static_cast<std::size_t>(pl.m * pl.n), 0.0);
    for (int r = 0; r < pl.m; ++r) {
        for (int j = 0; j < pl.n; ++j) {
            const double dx = at[2 * r] - pl.conf[j], dy = at[2 * r + 1] - pl.conf[12 + j];
            // Row r, column j of a column-major matrix: with three objects, object 1 and point 2
            // meet at index 1 + 2 * 3 = 7.
            pl.dissim[r + j * pl.m] = std::sqrt(dx * dx + dy * dy);
        }
    }
    // This is a copy, so a test that changes dissim afterwards has to assign targets again.
    pl.targets = pl.dissim;
    return pl;
}

const EngineOptions options(100, 1e-10, 1e-10, 0, 5, 1);

}  // namespace

TEST(Placement, ExactDistancesPlaceAPointWhereItIsUnderEveryCriterion) {
    const std::vector<double> at = {0.3, -0.4, 1.5, 1.0, -2.5, 0.2};
    for (int criterion : {metric_stress, metric_sstress, sammon, nonmetric_stress,
                          nonmetric_sstress, interval_stress, spline_stress}) {
        SCOPED_TRACE(criterion);
        Placement pl = circle(at);
        pl.criterion = criterion;
        const PlacementResult r = place_objects(pl.input(), options, silent_host(), 1);
        // Sammon's error, which has no root, stops once below tol: within
        // about its root of the point
        const double near = criterion == sammon ? 1e-5 : 1e-7;
        // The result is column-major while `at` holds pairs: for m = 3, object 1 has its x in
        // conf[1] and its y in conf[4], against at[2] and at[3].
        for (int k = 0; k < pl.m; ++k) {
            EXPECT_NEAR(r.conf[k], at[2 * k], near) << k;
            EXPECT_NEAR(r.conf[k + pl.m], at[2 * k + 1], near) << k;
            EXPECT_LT(r.value[k], 1e-6);
            EXPECT_TRUE(r.converged[k]);
            EXPECT_GT(r.iter[k], 0);
        }
    }
}

TEST(Placement, TheValueIsTheCriterionOfTheObjectsPairsPerUnitOfWeight) {
    // noisy dissimilarities, weights, and one pair left out by NaN
    Placement pl = circle({0.5, 0.5});
    pl.norm = 0.7;
    pl.weights.assign(12, 0.0);
    for (int j = 0; j < 12; ++j) {
        // Factors between 0.9 and 1.1 leave no position that fits all distances, which keeps the
        // value away from zero.
        pl.dissim[j] *= 1 + 0.1 * std::cos(5.0 * j);
        pl.weights[j] = 0.5 + 0.1 * j;
    }
    // Only the dissimilarity becomes NaN; the weight of pair 4 stays 0.9, so the pair must be
    // dropped for its NaN alone.
    pl.dissim[4] = nan_value;
    for (int criterion : {metric_stress, sammon, metric_sstress}) {
        SCOPED_TRACE(criterion);
        pl.criterion = criterion;
        pl.targets = pl.dissim;
        const PlacementResult r = place_objects(pl.input(), options, silent_host(), 1);
        double f = 0.0, w = 0.0;
        for (int j = 0; j < 12; ++j) {
            // The pair is left out of both sums. Counting its weight in w would lower the expected
            // value even if f ignored it.
            if (j == 4) continue;
            const double dx = r.conf[0] - pl.conf[j], dy = r.conf[1] - pl.conf[12 + j];
            const double d = std::sqrt(dx * dx + dy * dy), t = pl.dissim[j];
            // For d = 3 and t = 2 and unit weight, metric_sstress adds (9 - 4)^2 = 25,
            // metric_stress adds 1, and sammon adds 1 / 2 because it divides by t.
            const double e = criterion == metric_sstress ? d * d - t * t : t - d;
            f += pl.weights[j] * e * e / (criterion == sammon ? t : 1.0);
            w += pl.weights[j];
        }
        const double value = criterion == sammon ? f / (w * pl.norm) : std::sqrt(f / (w * pl.norm));
        EXPECT_NEAR(r.value[0], value, 1e-12 * value);
        EXPECT_GT(value, 0.01);
        // The search starts after the NaN at index 4, so this also relies on the largest
        // dissimilarity belonging to one of the points 5 to 11, as it does for an object at (0.5,
        // 0.5).
        EXPECT_EQ(r.largest[0], *std::max_element(pl.dissim.begin() + 5, pl.dissim.end()));
        // a pair of weight 0 is the NaN pair, to the bit
        Placement zero = pl;
        zero.dissim[4] = 1.0;
        zero.targets[4] = 1.0;
        zero.weights[4] = 0.0;
        const PlacementResult z = place_objects(zero.input(), options, silent_host(), 1);
        // Vector equality is exact here, with no tolerance: the two ways of leaving out a pair
        // must lead to the same coordinates.
        EXPECT_EQ(z.conf, r.conf);
    }
}

TEST(Placement, EachObjectIsPlacedOnItsOwnTheSameOnEveryThreadCount) {
    std::vector<double> at;
    for (int k = 0; k < 40; ++k) at.insert(at.end(), {std::sin(1.0 * k), std::cos(2.0 * k)});
    Placement all = circle(at);
    for (std::size_t k = 0; k < all.dissim.size(); ++k) all.dissim[k] *= 1 + 0.05 * std::sin(7.0 * k);
    all.targets = all.dissim;
    all.criterion = nonmetric_stress;
    const PlacementResult one = place_objects(all.input(), options, silent_host(), 1);
    for (int threads : {2, 3}) {
        const PlacementResult r = place_objects(all.input(), options, silent_host(), threads);
        // Exact comparison with the one-thread run: how objects are shared among threads must not
        // change even the last digit.
        EXPECT_EQ(r.conf, one.conf) << threads;
        EXPECT_EQ(r.value, one.value) << threads;
        EXPECT_EQ(r.iter, one.iter) << threads;
    }
    // object 17 alone
    Placement alone = all;
    alone.m = 1;
    alone.dissim.assign(12, 0.0);
    // Picks row 17 out of the 40-row matrix by stepping all.m elements per point. With m = 1 the
    // index in the new matrix is just j.
    for (int j = 0; j < 12; ++j) alone.dissim[j] = all.dissim[17 + j * all.m];
    alone.targets = alone.dissim;
    const PlacementResult r = place_objects(alone.input(), options, silent_host(), 1);
    EXPECT_EQ(r.conf[0], one.conf[17]);
    EXPECT_EQ(r.conf[1], one.conf[17 + all.m]);
    // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal.
    EXPECT_EQ(std::memcmp(&r.value[0], &one.value[17], sizeof(double)), 0);
}

TEST(Placement, FewPairsStartOffTheirFlatAndReachTheTargetDistances) {
    // one partner: along the first axis at the target distance; two in two
    // dimensions: off the line through them, at both target distances
    Placement pl = circle({0.3, 0.8});
    pl.weights.assign(12, 0.0);
    // Weight 0 removes the other eleven pairs, leaving point 2 as the only partner; its y is
    // conf[12 + 2] = conf[14].
    pl.weights[2] = 1.0;
    PlacementResult r = place_objects(pl.input(), options, silent_host(), 1);
    EXPECT_EQ(r.iter[0], 0);  // the start is at the target distance
    EXPECT_NEAR(r.conf[0], pl.conf[2] + pl.dissim[2], 1e-12);
    EXPECT_NEAR(r.conf[1], pl.conf[14], 1e-12);
    EXPECT_TRUE(r.converged[0]);
    pl.weights[7] = 1.0;
    r = place_objects(pl.input(), options, silent_host(), 1);
    // Two circles generally cross at two mirrored points, so the distances are checked and not the
    // coordinates: either crossing is a right answer.
    for (int j : {2, 7}) {
        const double dx = r.conf[0] - pl.conf[j], dy = r.conf[1] - pl.conf[12 + j];
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), pl.dissim[j], 1e-6) << j;
    }
    EXPECT_LT(r.value[0], 1e-8);
}

TEST(Placement, StrainSolvesItsLeastSquaresOrGivesNaN) {
    // targets <y, x_j> of y = (1.5, -0.5), weights 1 ... 12: solved exactly
    Placement pl = circle({0.0, 0.0});
    pl.criterion = strain;
    pl.weights.assign(12, 0.0);
    for (int j = 0; j < 12; ++j) {
        // The targets are inner products here, not distances. They fit y exactly, so the uneven
        // weights cannot move the solution.
        pl.targets[j] = 1.5 * pl.conf[j] - 0.5 * pl.conf[12 + j];
        pl.weights[j] = 1.0 + j;
    }
    PlacementResult r = place_objects(pl.input(), options, silent_host(), 1);
    EXPECT_NEAR(r.conf[0], 1.5, 1e-12);
    EXPECT_NEAR(r.conf[1], -0.5, 1e-12);
    EXPECT_LT(r.value[0], 1e-12);
    EXPECT_EQ(r.iter[0], 0);
    EXPECT_TRUE(r.converged[0]);
    // fitted points on one line: the system is singular
    for (int j = 0; j < 12; ++j) pl.conf[12 + j] = 0.5 * pl.conf[j];
    // With every y half its x, the weighted 2 x 2 system has the form [s, s/2; s/2, s/4], whose
    // determinant is s^2/4 - s^2/4 = 0.
    r = place_objects(pl.input(), options, silent_host(), 1);
    EXPECT_TRUE(std::isnan(r.conf[0]) && std::isnan(r.conf[1]) && std::isnan(r.value[0]));
    EXPECT_FALSE(r.converged[0]);
}

TEST(Placement, AnObjectWithoutPairsIsNaNAndNotConverged) {
    Placement pl = circle({0.3, 0.8, 0.1, 0.1});
    pl.weights.assign(24, 1.0);
    // With two objects, index 2 * j is row 0 of column j; object 1 keeps weight 1 in the odd
    // positions and must still converge.
    for (int j = 0; j < 12; ++j) pl.weights[2 * j] = 0.0;  // object 0
    const PlacementResult r = place_objects(pl.input(), options, silent_host(), 2);
    EXPECT_TRUE(std::isnan(r.conf[0]) && std::isnan(r.value[0]) && std::isnan(r.largest[0]));
    EXPECT_FALSE(r.converged[0]);
    EXPECT_TRUE(r.converged[1]);
}

TEST(Placement, RejectsWhatItCannotPlace) {
    Placement good = circle({0.3, 0.8});
    good.weights.assign(12, 1.0);
    struct Case {
        const char* message;
        void (*edit)(PlacementInput&);
    } cases[] = {
        {"targets is 1 x 11, not 1 x 12", [](PlacementInput& in) { in.targets.ncol = 11; }},
        {"weights has 11 elements, not 1 x 12", [](PlacementInput& in) { in.weights.size = 11; }},
        {"criterion = 9 cannot place new objects", [](PlacementInput& in) { in.criterion = 9; }},
        {"norm and length must be positive", [](PlacementInput& in) { in.length = 0; }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh input and edits only the view's own fields, so `good`
        // stays valid for the next case.
        PlacementInput in = good.input();
        c.edit(in);
        try {
            place_objects(in, options, silent_host(), 1);
            // Reached only when nothing was thrown; without it an accepted input would pass
            // unnoticed.
            ADD_FAILURE() << c.message << ": accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Differs from `options` only in the fifth argument, 0 in place of 5, so that value alone must
    // cause the rejection.
    const EngineOptions no_memory(100, 1e-10, 1e-10, 0, 0, 1);
    EXPECT_THROW(place_objects(good.input(), no_memory, silent_host(), 1), std::invalid_argument);
}

TEST(Placement, TheHostsInterruptStopsTheCallOnEveryThreadCount) {
    // 2,000 objects: on two threads the calling thread takes objects too,
    // and polls the host after its first
    std::vector<double> at;
    for (int k = 0; k < 2000; ++k) at.insert(at.end(), {std::sin(1.0 * k), std::cos(3.0 * k)});
    const Placement pl = circle(at);
    struct Interrupted : Host {
        void print(const std::string&) override {}
        void warning(const std::string&) override {}
        void check_interrupt() override { throw std::runtime_error("interrupted"); }
    };
    for (int threads : {1, 2}) {
        Interrupted host;
        // std::invalid_argument is not a std::runtime_error, so a rejected input could not pass
        // for the interrupt. With two threads the exception must still arrive in the calling
        // thread.
        EXPECT_THROW(place_objects(pl.input(), options, host, threads), std::runtime_error);
    }
}
