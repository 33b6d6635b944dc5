/*
 * Checks the bounded memory of correction pairs (s, y) and the quasi-Newton search direction
 * computed from it. Pairs enter through offer, which tests their curvature s.y and reports whether
 * they were stored; they are then read back by index, oldest first, with rho = 1 / s.y. The
 * direction tests fill a memory, pass it with a gradient to search_direction, and compare the
 * direction, its slope gd and the from_memory flag with values worked out by hand. That call can
 * also empty the memory it is given, so the size afterwards is part of the expected result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "direction.h"
#include "support.h"

using namespace tavimor;

namespace {

// Copies length() entries out of the memory, so that a pair can be compared by value with a
// vector.
std::vector<double> stored_s(const CorrectionMemory& m, int i) {
    return std::vector<double>(m.s(i), m.s(i) + m.length());
}
std::vector<double> stored_y(const CorrectionMemory& m, int i) {
    return std::vector<double>(m.y(i), m.y(i) + m.length());
}

}  // namespace

TEST(Memory, AdmissionTest) {
    struct Case {
        const char* what;
        std::vector<double> s, y;
        bool stored;
    } cases[] = {
        {"positive curvature", {1, 0}, {2, 1}, true},
        {"negative curvature", {1, 0}, {-2, 1}, false},
        {"zero curvature", {1, 0}, {0, 1}, false},
        // s.y against 1e-12 sqrt((y.y)(s.s)), here about 1e-12.
        {"just below the threshold", {1, 0}, {0.9e-12, 1}, false},
        {"just above the threshold", {1, 0}, {1.1e-12, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CorrectionMemory m(3, 2);
        // This seed pair has s.y = 4, hence rho 0.25 below. It makes a rejected offer visible as a
        // size that stays 1.
        ASSERT_TRUE(m.offer(std::vector<double>{0, 1}.data(), std::vector<double>{0, 4}.data()));
        EXPECT_EQ(m.offer(c.s.data(), c.y.data()), c.stored);
        ASSERT_EQ(m.size(), c.stored ? 2 : 1);
        // The older pair is kept as it was.
        EXPECT_EQ(stored_s(m, 0), (std::vector<double>{0, 1}));
        EXPECT_EQ(stored_y(m, 0), (std::vector<double>{0, 4}));
        EXPECT_EQ(m.rho(0), 0.25);
        if (c.stored) {
            EXPECT_EQ(stored_s(m, 1), c.s);
            EXPECT_EQ(stored_y(m, 1), c.y);
            // Exact equality holds because the sum is formed in the same order; the first case
            // gives 1 / (2 + 0) = 0.5.
            EXPECT_EQ(m.rho(1), 1 / (c.s[0] * c.y[0] + c.s[1] * c.y[1]));
        }
    }
}

TEST(Memory, DropsOldestWhenFull) {
    CorrectionMemory m(2, 1);
    // With room for two pairs, the offers of 3, 4 and 5 each push out the oldest, leaving 4 and 5.
    // Their rho values are 1 / (4 * 8) and 1 / (5 * 10).
    for (double v : {1.0, 2.0, 3.0, 4.0, 5.0}) {
        const double s = v, y = 2 * v;
        ASSERT_TRUE(m.offer(&s, &y));
    }
    ASSERT_EQ(m.size(), 2);
    EXPECT_EQ(*m.s(0), 4.0);
    EXPECT_EQ(*m.y(0), 8.0);
    EXPECT_EQ(m.rho(0), 1 / 32.0);
    EXPECT_EQ(*m.s(1), 5.0);
    EXPECT_EQ(*m.y(1), 10.0);
    EXPECT_EQ(m.rho(1), 1 / 50.0);
    // After emptying, pairs are stored from the start again.
    m.clear();
    EXPECT_EQ(m.size(), 0);
    const double s = 7, y = 1;
    ASSERT_TRUE(m.offer(&s, &y));
    ASSERT_EQ(m.size(), 1);
    EXPECT_EQ(*m.s(0), 7.0);
}

TEST(Memory, SizeOneKeepsTheLatestPair) {
    CorrectionMemory m(1, 2);
    const std::vector<double> s1{1, 0}, y1{2, 0}, s2{0, 1}, y2{0, 3}, bad{0, -1};
    ASSERT_TRUE(m.offer(s1.data(), y1.data()));
    ASSERT_TRUE(m.offer(s2.data(), y2.data()));
    EXPECT_EQ(m.size(), 1);
    EXPECT_EQ(stored_s(m, 0), s2);
    EXPECT_EQ(m.rho(0), 1 / 3.0);
    // Here s.y = 0, so the offer is refused. The memory is full, so the refusal must come before
    // the old pair is dropped.
    EXPECT_FALSE(m.offer(s1.data(), bad.data()));
    EXPECT_EQ(stored_s(m, 0), s2);
    // The direction comes from that pair alone: on span{e2} the inverse of
    // the curvature 3, elsewhere gamma = s.y / y.y = 1/3.
    std::vector<double> d(2), alpha;
    const std::vector<double> g{3, 3};
    // By hand: alpha = (s.g) / 3 = 1 leaves g - alpha y = (3, 0), gamma scales that to (1, 0), and
    // adding alpha s gives (1, 1), which is then negated.
    const Direction dir = search_direction(g.data(), m, d.data(), alpha);
    EXPECT_TRUE(dir.from_memory);
    EXPECT_DOUBLE_EQ(d[0], -1.0);
    EXPECT_DOUBLE_EQ(d[1], -1.0);
}

TEST(Memory, Rescale) {
    CorrectionMemory m(3, 2);
    const std::vector<double> s1{1, 2}, y1{3, 1}, s2{-1, 4}, y2{1, 2};
    ASSERT_TRUE(m.offer(s1.data(), y1.data()));
    ASSERT_TRUE(m.offer(s2.data(), y2.data()));
    const double rho0 = m.rho(0), rho1 = m.rho(1);
    // s is multiplied by the factor and y divided by it, so s.y, and with it rho, is unchanged:
    // the first pair gives 5 both before and after. A power of two keeps the stored values exact.
    m.rescale(4.0);
    EXPECT_EQ(stored_s(m, 0), (std::vector<double>{4, 8}));
    EXPECT_EQ(stored_y(m, 0), (std::vector<double>{0.75, 0.25}));
    EXPECT_EQ(stored_s(m, 1), (std::vector<double>{-4, 16}));
    EXPECT_EQ(stored_y(m, 1), (std::vector<double>{0.25, 0.5}));
    EXPECT_EQ(m.rho(0), rho0);
    EXPECT_EQ(m.rho(1), rho1);
}

TEST(Direction, EmptyMemoryIsSteepestDescent) {
    CorrectionMemory m(5, 3);
    const std::vector<double> g{1, -2, 0.5};
    std::vector<double> d(3), alpha;
    const Direction dir = search_direction(g.data(), m, d.data(), alpha);
    EXPECT_EQ(d, (std::vector<double>{-1, 2, -0.5}));
    EXPECT_EQ(dir.gd, -5.25);
    EXPECT_FALSE(dir.from_memory);
}

// On a quadratic with Hessian diag(1, 4), the exact pairs along e1 and e2
// make the two-loop recursion apply the inverse Hessian.
TEST(Direction, ExactPairsGiveNewtonDirection) {
    CorrectionMemory m(5, 2);
    const std::vector<double> s1{1, 0}, y1{1, 0}, s2{0, 1}, y2{0, 4};
    ASSERT_TRUE(m.offer(s1.data(), y1.data()));
    ASSERT_TRUE(m.offer(s2.data(), y2.data()));
    const std::vector<double> g{2, 2};
    std::vector<double> d(2), alpha;
    // The newer pair is handled first: alpha = 2 / 4 = 0.5 reduces g to (2, 0), then the older
    // pair's alpha = 2 reduces it to zero. The second loop adds back 2 e1 and 0.5 e2, and the
    // slope is -4 - 1 = -5.
    const Direction dir = search_direction(g.data(), m, d.data(), alpha);
    EXPECT_TRUE(dir.from_memory);
    EXPECT_DOUBLE_EQ(d[0], -2.0);
    EXPECT_DOUBLE_EQ(d[1], -0.5);
    EXPECT_DOUBLE_EQ(dir.gd, -5.0);
    EXPECT_EQ(m.size(), 2);
}

// A stored pair whose scaling gamma = s.y / y.y underflows to 0 gives, for
// a gradient orthogonal to s, the direction 0 with g.d = -0: not a descent
// direction. The memory is emptied and -g is used.
TEST(Direction, NonDescendingMemoryDirectionFallsBack) {
    CorrectionMemory m(5, 2);
    const std::vector<double> s{1e-200, 0}, y{1e139, 1e150};
    // The pair is admitted because s.s = 1e-400 underflows to 0, which makes the threshold 0,
    // while s.y = 1e-61 is still positive. Then gamma = 1e-61 / 1e300 underflows as well.
    ASSERT_TRUE(m.offer(s.data(), y.data()));
    const std::vector<double> g{0, 1};
    // The filler 9.0 shows that both entries get overwritten.
    std::vector<double> d(2, 9.0), alpha;
    const Direction dir = search_direction(g.data(), m, d.data(), alpha);
    EXPECT_FALSE(dir.from_memory);
    EXPECT_EQ(m.size(), 0);
    EXPECT_EQ(d, (std::vector<double>{-0.0, -1}));
    EXPECT_EQ(dir.gd, -1.0);
}

TEST(Direction, ZeroGradient) {
    CorrectionMemory m(5, 2);
    const std::vector<double> g{0, 0};
    std::vector<double> d(2, 9.0), alpha;
    const Direction dir = search_direction(g.data(), m, d.data(), alpha);
    EXPECT_FALSE(dir.from_memory);
    EXPECT_EQ(d, (std::vector<double>{0, 0}));
    EXPECT_EQ(dir.gd, 0.0);
    // The equality above accepts either zero, so the sign bit is tested separately to pin the
    // slope to -0.
    EXPECT_TRUE(std::signbit(dir.gd));
}
