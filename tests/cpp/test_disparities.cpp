#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "criteria.h"
#include "disparities.h"
#include "mds_data.h"
#include "support.h"
#include "threads.h"

using namespace tavimor;
using tavimor_test::Problem;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Equal-or-both-NaN comparison of fitted values.
void expect_same_values(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < actual.size(); ++k) {
        if (std::isnan(expected[k])) {
            EXPECT_TRUE(std::isnan(actual[k])) << "entry " << k << " is " << actual[k];
        } else {
            EXPECT_EQ(actual[k], expected[k]) << "entry " << k;
        }
    }
}

// A record whose pairs all join points 0 and 1: only the dissimilarities,
// weights and tie mode matter to the fit.
Problem pairs_with(std::vector<double> dissim, std::vector<double> weights, int tie_mode) {
    Problem pr;
    pr.n = 2;
    pr.conf = {0, 1};
    pr.dissim = dissim;
    pr.weights = weights;
    pr.pi.assign(dissim.size(), 0);
    pr.pj.assign(dissim.size(), 1);
    pr.criterion = 1;
    pr.tie_mode = tie_mode;
    return pr;
}

// Pair k joins points 2k and 2k + 1, placed at 0 and d[k] on a line, so a
// nonmetric evaluation sees exactly the distances d.
Problem separate_pairs(std::vector<double> dissim, std::vector<double> weights, int tie_mode,
                       const std::vector<double>& d, int criterion) {
    Problem pr;
    const int m = static_cast<int>(dissim.size());
    pr.n = 2 * m;
    pr.conf.assign(2 * m, 0.0);
    for (int k = 0; k < m; ++k) {
        pr.pi.push_back(2 * k);
        pr.pj.push_back(2 * k + 1);
        pr.conf[2 * k + 1] = d[k];
    }
    pr.dissim = dissim;
    pr.weights = weights;
    pr.criterion = criterion;
    pr.tie_mode = tie_mode;
    return pr;
}

struct Fit {
    std::vector<double> dhat;
    std::vector<int> group;
    int n_groups;
};

// The fit by fit_disparities, then the fits that evaluations of kinds 1
// and 2 leave in the record, then fit_disparities on the record of kind 2
// after its evaluation (which may have freed the block starts); all must
// agree.
std::vector<Fit> fits(const std::vector<double>& dissim, const std::vector<double>& w,
                      int tie_mode, const std::vector<double>& d) {
    std::vector<Fit> out;
    {
        Problem pr = pairs_with(dissim, w, tie_mode);
        MdsData data;
        DisparityWork work;
        load_problem(data, pr.input());
        fit_disparities(data, work, d.data());
        out.push_back({data.dhat, data.group_index, data.n_groups});
    }
    for (int kind : {1, 2}) {
        Problem pr = separate_pairs(dissim, w, tie_mode, d, kind);
        MdsData data;
        CriterionWork work;
        load_problem(data, pr.input());
        std::vector<double> g(pr.conf.size());
        evaluate_criterion(data, work, pr.conf.data(), g.data());
        out.push_back({data.dhat, data.group_index, data.n_groups});
        if (kind == 2) {
            fit_disparities(data, work.nonmetric.disparities, d.data());
            out.push_back({data.dhat, data.group_index, data.n_groups});
        }
    }
    return out;
}

const char* const fit_names[] = {"fit_disparities", "kind 1", "kind 2",
                                 "fit_disparities after an evaluation"};

}  // namespace

TEST(Pava, Cases) {
    struct Case {
        const char* what;
        std::vector<double> v, w, fitted;
        std::vector<int> groups;
    } cases[] = {
        {"already monotone", {1, 2, 2, 5}, {1, 1, 1, 1}, {1, 2, 2, 5}, {0, 1, 2, 3}},
        {"two-element pool", {3, 1}, {1, 3}, {1.5, 1.5}, {0, 0}},
        {"equal values stay apart", {2, 2}, {1, 1}, {2, 2}, {0, 1}},
        {"pool at the end", {1, 3, 2}, {1, 1, 1}, {1, 2.5, 2.5}, {0, 1, 1}},
        {"cascade", {4, 3, 2, 1}, {1, 1, 1, 1}, {2.5, 2.5, 2.5, 2.5}, {0, 0, 0, 0}},
        {"two pools", {2, 1, 5, 3, 6}, {1, 1, 1, 1, 1}, {1.5, 1.5, 4, 4, 6}, {0, 0, 1, 1, 2}},
        // 0/0 gives NaN, which compares false and so never pools again.
        {"zero weights", {2, 1, 0.5}, {0, 0, 1}, {NaN, NaN, 0.5}, {0, 0, 1}},
        {"NaN value", {3, NaN, 1}, {1, 1, 1}, {3, NaN, 1}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int L = static_cast<int>(c.v.size());
        std::vector<double> fitted(L, -7.0);
        std::vector<int> groups(L, -7);
        pool_adjacent_violators(c.v.data(), c.w.data(), L, fitted.data(), groups.data());
        expect_same_values(fitted, c.fitted);
        EXPECT_EQ(groups, c.groups);
    }
}

TEST(Pava, NoElementsWritesNothing) {
    double fitted = -7.0;
    int group = -7;
    pool_adjacent_violators(nullptr, nullptr, 0, &fitted, &group);
    EXPECT_EQ(fitted, -7.0);
    EXPECT_EQ(group, -7);
}

TEST(Pava, PooledValueIsBuiltByPairwiseMeans) {
    // Merging (0.6, w 3) with (0.5, w 9) first and then with (0.1, w 8)
    // rounds differently from the direct weighted mean of the three.
    const double v[] = {0.6, 0.5, 0.1}, w[] = {3, 9, 8};
    const double first = (3 * 0.6 + 9 * 0.5) / 12;
    const double pairwise = (12 * first + 8 * 0.1) / 20;
    ASSERT_NE(pairwise, (3 * 0.6 + 9 * 0.5 + 8 * 0.1) / 20);
    double fitted[3];
    int groups[3];
    pool_adjacent_violators(v, w, 3, fitted, groups);
    for (double f : fitted) EXPECT_EQ(f, pairwise);
}

TEST(Disparities, Cases) {
    struct Case {
        const char* what;
        std::vector<double> dissim, w;
        int tie_mode;
        std::vector<double> d, dhat;
        std::vector<int> group;
        int n_groups;
    } cases[] = {
        {"worked example, primary", {1, 2, 3}, {1, 1, 1}, 1, {1, 3, 2}, {1, 2.5, 2.5}, {0, 1, 1}, 2},
        {"worked example, secondary", {1, 2, 3}, {1, 1, 1}, 0, {1, 3, 2}, {1, 2.5, 2.5}, {0, 1, 1}, 2},
        // Results are stored by pair, not by position in the order.
        {"unsorted dissimilarities", {3, 1, 2}, {1, 1, 1}, 1, {2, 1, 3}, {2.5, 1, 2.5}, {1, 0, 1}, 2},
        {"already monotone", {1, 2, 3}, {1, 2, 1}, 1, {0.5, 1, 4}, {0.5, 1, 4}, {0, 1, 2}, 3},
        {"weighted pool", {1, 2}, {1, 3}, 1, {3, 1}, {1.5, 1.5}, {0, 0}, 1},
        {"tie block, primary", {1, 1}, {1, 1}, 1, {5, 2}, {5, 2}, {1, 0}, 2},
        {"tie block, secondary", {1, 1}, {1, 1}, 0, {5, 2}, {3.5, 3.5}, {0, 0}, 1},
        {"tie block, other tie mode", {1, 1}, {1, 1}, 2, {5, 2}, {3.5, 3.5}, {0, 0}, 1},
        {"weighted block mean", {1, 1, 2}, {1, 3, 1}, 0, {4, 0, 2}, {1, 1, 2}, {0, 0, 1}, 2},
        // A block of zero weight enters as value 0, weight 0: it takes the
        // value of the group it joins, or stays 0 when nothing pools.
        {"zero-weight block joins", {1, 2, 2}, {1, 0, 0}, 0, {3, 5, 6}, {3, 3, 3}, {0, 0, 0}, 1},
        {"zero-weight block alone", {1, 1, 2}, {0, 0, 1}, 0, {5, 6, 3}, {0, 0, 3}, {0, 0, 1}, 2},
        {"zero weights pooled", {1, 2, 3}, {0, 0, 1}, 1, {2, 1, 0.5}, {NaN, NaN, 0.5}, {0, 0, 1}, 2},
        // Each NaN dissimilarity is its own block at the end of the order.
        {"NaN dissimilarities, secondary", {NaN, 1, NaN}, {1, 1, 1}, 0, {5, 1, 6}, {5, 1, 6}, {1, 0, 2}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Fit> f = fits(c.dissim, c.w, c.tie_mode, c.d);
        for (std::size_t r = 0; r < f.size(); ++r) {
            SCOPED_TRACE(fit_names[r]);
            expect_same_values(f[r].dhat, c.dhat);
            EXPECT_EQ(f[r].group, c.group);
            EXPECT_EQ(f[r].n_groups, c.n_groups);
        }
    }
}

TEST(Disparities, NoPairs) {
    for (int tie_mode : {0, 1}) {
        Problem pr = pairs_with({}, {}, tie_mode);
        MdsData data;
        load_problem(data, pr.input());
        DisparityWork work;
        data.n_groups = 5;
        fit_disparities(data, work, nullptr);
        EXPECT_EQ(data.n_groups, 0);
        EXPECT_TRUE(data.dhat.empty());
    }
}

// An evaluation finds each pair's group from the pair's position in the
// dissimilarity order (or, when it sorts tie blocks, in the order of its
// fit) through a table whose buckets widen as groups get fewer; after a
// fit that sorts tie blocks only groups of several pairs are stored. From
// one group per pair to a handful, with the pairs scrambled, without ties
// and with large and small tie blocks, and with unit, equal and unequal
// weights (some zero), every fit must equal fit_disparities.
TEST(Disparities, GroupsFoundFromPositionsAtAnyGroupCount) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int m = 3000;
    for (int levels : {0, 3, 40}) {
        for (int weighting = 0; weighting < 3; ++weighting) {
            for (double noise : {0.0, 1e-3, 0.05, 1.0, 50.0}) {
                std::vector<double> dissim(m), w(m), d(m);
                for (int k = 0; k < m; ++k) {
                    dissim[k] = levels > 0 ? std::floor(levels * unit(rng)) : unit(rng);
                    const double u = unit(rng);
                    w[k] = weighting == 0 ? 1.0 : weighting == 1 ? 0.7 : u < 0.02 ? 0.0 : 0.5 + u;
                    d[k] = dissim[k] + noise * unit(rng);
                }
                for (int tie_mode : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << levels << " levels, weighting " << weighting
                                                    << ", noise " << noise << ", tie mode "
                                                    << tie_mode);
                    const std::vector<Fit> f = fits(dissim, w, tie_mode, d);
                    if (levels == 0 && noise == 0.0 && weighting < 2) EXPECT_EQ(f[0].n_groups, m);
                    if (noise == 50.0) EXPECT_LT(f[0].n_groups, levels == 0 ? 100 : m / 2);
                    for (std::size_t r = 1; r < f.size(); ++r) {
                        SCOPED_TRACE(fit_names[r]);
                        expect_same_values(f[r].dhat, f[0].dhat);
                        EXPECT_EQ(f[r].group, f[0].group);
                        EXPECT_EQ(f[r].n_groups, f[0].n_groups);
                    }
                }
            }
        }
    }
}

// Large tie blocks are sorted by a radix sort, small ones by insertion; both
// must order by distance with equal distances in ascending pair index. The
// fit is compared with one computed from that order directly. Distances
// repeat (both signs of zero included, in a large block), and they grow
// with the dissimilarity from block to block, so few pairs pool and an
// order mistake moves some pair to another group.
TEST(Disparities, PrimaryOrderWithinLargeAndSmallBlocks) {
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double repeated[] = {0.0, -0.0, 0.25, 1.0, 1.0 + 1e-15, 2.5, 1e-300, 7.0};
    // Block sizes around the switch between the two sorts, and singles.
    const int sizes[] = {47, 48, 1, 2, 49, 3, 130};
    std::vector<double> dissim, w;
    double level = 10.0;
    for (int size : sizes) {
        for (int k = 0; k < size; ++k) {
            dissim.push_back(level);
            w.push_back(0.5 + unit(rng));
        }
        level -= 1.0;  // later blocks have smaller dissimilarities
    }
    // Shuffle the pairs so each block's pairs are spread over the indices.
    std::vector<int> perm(dissim.size());
    for (std::size_t k = 0; k < perm.size(); ++k) perm[k] = static_cast<int>(k);
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<double> dissim_s(dissim.size()), w_s(w.size());
    for (std::size_t k = 0; k < perm.size(); ++k) {
        dissim_s[k] = dissim[perm[k]];
        w_s[k] = w[perm[k]];
    }

    Problem pr = pairs_with(dissim_s, w_s, 1);
    MdsData data;
    DisparityWork work;
    load_problem(data, pr.input());
    const int m = data.n_pairs;
    // The same pairs for evaluations, one record each, reused every round.
    Problem spread[2] = {separate_pairs(dissim_s, w_s, 1, std::vector<double>(m), 1),
                         separate_pairs(dissim_s, w_s, 1, std::vector<double>(m), 2)};
    MdsData spread_data[2];
    CriterionWork spread_work[2];
    for (int r = 0; r < 2; ++r) load_problem(spread_data[r], spread[r].input());

    // Reference: order by dissimilarity (then pair index), then inside each
    // tie block by distance (then pair index), and pool in that order.
    auto reference = [&](const std::vector<double>& d) {
        std::vector<int> P(m);
        for (int k = 0; k < m; ++k) P[k] = k;
        std::stable_sort(P.begin(), P.end(), [&](int a, int b) {
            if (dissim_s[a] != dissim_s[b]) return dissim_s[a] < dissim_s[b];
            return d[a] < d[b];
        });
        std::vector<double> values(m), weights(m), fitted(m);
        std::vector<int> groups(m);
        for (int a = 0; a < m; ++a) {
            values[a] = d[P[a]];
            weights[a] = w_s[P[a]];
        }
        pool_adjacent_violators(values.data(), weights.data(), m, fitted.data(), groups.data());
        Fit f{std::vector<double>(m), std::vector<int>(m), groups[m - 1] + 1};
        for (int a = 0; a < m; ++a) {
            f.dhat[P[a]] = fitted[a];
            f.group[P[a]] = groups[a];
        }
        return f;
    };

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<double> d(m);
        for (int k = 0; k < m; ++k) {
            const double r = unit(rng) < 0.5 ? repeated[rng() % 8] : 10.0 * unit(rng);
            const double base = 20.0 * (dissim_s[k] - level - 1.0);
            d[k] = base > 0 ? base + r : r;
        }
        const Fit ref = reference(d);
        fit_disparities(data, work, d.data());
        EXPECT_EQ(data.dhat, ref.dhat);
        EXPECT_EQ(data.group_index, ref.group);
        EXPECT_EQ(data.n_groups, ref.n_groups);
        EXPECT_GT(data.n_groups, m / 2);  // the order shows in the groups

        // Through evaluations the distances are sqrt((0 - d)^2): -0.0 turns
        // into +0.0 and 1e-300 into 0.
        std::vector<double> X(2 * m, 0.0), G(2 * m), seen(m);
        for (int k = 0; k < m; ++k) {
            X[2 * k + 1] = d[k];
            seen[k] = std::sqrt((0 - d[k]) * (0 - d[k]));
        }
        const Fit ref_seen = reference(seen);
        for (int r = 0; r < 2; ++r) {
            SCOPED_TRACE(fit_names[r + 1]);
            evaluate_criterion(spread_data[r], spread_work[r], X.data(), G.data());
            EXPECT_EQ(spread_data[r].dhat, ref_seen.dhat);
            EXPECT_EQ(spread_data[r].group_index, ref_seen.group);
            EXPECT_EQ(spread_data[r].n_groups, ref_seen.n_groups);
        }
    }
}

namespace {

struct Sequence {
    std::string what;
    std::vector<double> v, w;
};

// Sequences on which the regression's comparisons and roundings decide:
// pooled means whose bits depend on the order of their merges, equal
// neighbours and ties with pooled means, long pools across any cut, NaN,
// infinities, signed zeros, zero and negative weights.
std::vector<Sequence> hard_sequences(int L, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double inf = std::numeric_limits<double>::infinity();
    const double some_weights[] = {0.1, 0.3, 1.0, 7.0};
    std::vector<Sequence> out;
    auto add = [&](const std::string& what, auto value, auto weight) {
        Sequence s{what + ", L = " + std::to_string(L), {}, {}};
        for (int e = 0; e < L; ++e) {
            s.v.push_back(value(e));
            s.w.push_back(weight(e));
        }
        out.push_back(s);
    };
    const auto unit_weight = [](int) { return 1.0; };
    add("decimals on a trend, uneven weights",
        [&](int e) { return 0.001 * e + 0.3 * unit(rng); },
        [&](int) { return some_weights[rng() % 4]; });
    add("three levels in runs (equal neighbours)",
        [&](int e) { return static_cast<double>((e / 3 + rng() % 2) % 3); }, unit_weight);
    add("a few levels an ulp apart",
        [&](int e) { return 1.0 + (e / 50 + rng() % 3) * std::ldexp(1.0, -52); },
        [&](int) { return some_weights[rng() % 4]; });
    add("decreasing (one pool)", [&](int e) { return -0.37 * e; }, unit_weight);
    add("increasing (no pool)", [&](int e) { return 0.37 * e; }, unit_weight);
    add("noise (a few long pools)", [&](int) { return unit(rng); },
        [&](int) { return 0.5 + unit(rng); });
    add("NaN, infinities, signed zeros",
        [&](int e) {
            const double special[] = {NaN, inf, -inf, 0.0, -0.0};
            return rng() % 9 == 0 ? special[rng() % 5] : 0.01 * e - unit(rng);
        },
        [&](int) { return some_weights[rng() % 4]; });
    add("zero and negative weights", [&](int e) { return 0.002 * e + unit(rng); },
        [&](int) {
            const double w[] = {0.0, -0.5, 1.0, 2.0, 0.5};
            return w[rng() % 5];
        });
    return out;
}

bool same_fit(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const bool both_nan = std::isnan(a[k]) && std::isnan(b[k]);
        if (!both_nan && std::memcmp(&a[k], &b[k], sizeof(double)) != 0) return false;
    }
    return true;
}

}  // namespace

// Every group of the regression is the regression of its own elements
// alone: one group, the same bits.
TEST(Pava, EachGroupIsTheFitOfItsElementsAlone) {
    for (const Sequence& s : hard_sequences(3000, 3)) {
        SCOPED_TRACE(s.what);
        const int L = static_cast<int>(s.v.size());
        std::vector<double> fitted(L);
        std::vector<int> groups(L);
        pool_adjacent_violators(s.v.data(), s.w.data(), L, fitted.data(), groups.data());
        for (int l = 0, r; l < L; l = r) {
            for (r = l + 1; r < L && groups[r] == groups[l]; ++r) {
            }
            std::vector<double> alone(r - l);
            std::vector<int> alone_groups(r - l);
            pool_adjacent_violators(&s.v[l], &s.w[l], r - l, alone.data(), alone_groups.data());
            ASSERT_EQ(alone_groups.back(), 0) << "elements " << l << " ... " << r - 1;
            ASSERT_TRUE(same_fit({alone.back()}, {fitted[l]})) << "elements " << l << " ... " << r - 1;
        }
    }
}

// The fit cut into chunks, each fitted on a team's thread and then joined,
// against the sequential pass, to the bit: any length, from one chunk to
// more chunks than elements.
TEST(Pava, ChunksFittedApartAndJoinedGiveTheSequentialFit) {
    ThreadTeam team(2);
    for (int L : {1, 2, 5, 64, 3000}) {
        for (const Sequence& s : hard_sequences(L, 11u + static_cast<unsigned>(L))) {
            std::vector<double> fitted(L);
            std::vector<int> groups(L);
            pool_adjacent_violators(s.v.data(), s.w.data(), L, fitted.data(), groups.data());
            for (int chunks : {1, 2, 3, 7, 64, L + 2}) {
                SCOPED_TRACE(s.what + ", " + std::to_string(chunks) + " chunks");
                std::vector<double> team_fitted(L, -7.0);
                std::vector<int> team_groups(L, -7);
                const long long fed = pool_adjacent_violators_on_team(
                    team, chunks, s.v.data(), s.w.data(), L, team_fitted.data(),
                    team_groups.data());
                EXPECT_TRUE(same_fit(team_fitted, fitted));
                EXPECT_EQ(team_groups, groups);
                // What the join feeds again: nothing where no group crosses
                // a cut, all but the first chunk of elements where one
                // group spans all (chunk c ends at element L (c + 1) / chunks).
                int first_chunk = 0;
                for (int c = 1; first_chunk == 0; ++c) first_chunk = L * c / chunks;
                if (s.what.find("increasing") == 0) EXPECT_EQ(fed, 0);
                if (s.what.find("decreasing") == 0) EXPECT_EQ(fed, L - first_chunk);
            }
        }
    }
}
