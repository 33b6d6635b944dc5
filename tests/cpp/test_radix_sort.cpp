#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "radix_sort.h"
#include "threads.h"

using namespace tavimor;

namespace {

// Sorts the indices 0 ... n - 1 of `values` by radix_sort_by_key and checks
// them, and the sorted keys, against std::stable_sort by key.
void expect_stable_order(const std::vector<double>& values) {
    const std::size_t n = values.size();
    std::vector<std::uint64_t> key(n), key_tmp(n);
    std::vector<int> idx(n), idx_tmp(n);
    for (std::size_t a = 0; a < n; ++a) key[a] = order_key(values[a]);
    std::iota(idx.begin(), idx.end(), 0);
    const std::vector<std::uint64_t> original = key;
    std::vector<std::uint32_t> counts;
    radix_sort_by_key(key.data(), idx.data(), n, key_tmp.data(), idx_tmp.data(), counts);

    std::vector<int> expected(n);
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](int a, int b) { return original[a] < original[b]; });
    ASSERT_EQ(idx, expected);
    for (std::size_t a = 0; a < n; ++a) ASSERT_EQ(key[a], original[idx[a]]) << "position " << a;

    // On teams, whose threads share out the first level by stretches of
    // the array (more threads than keys included).
    for (int threads : {2, 3}) {
        ThreadTeam team(threads);
        std::vector<std::uint64_t> team_key = original;
        std::vector<int> team_idx(n);
        std::iota(team_idx.begin(), team_idx.end(), 0);
        std::vector<std::vector<std::uint32_t>> team_counts;
        radix_sort_by_key(team, team_key.data(), team_idx.data(), n, key_tmp.data(),
                          idx_tmp.data(), team_counts);
        ASSERT_EQ(team_idx, expected) << threads << " threads";
        ASSERT_EQ(team_key, key) << threads << " threads";
    }

    // The same order from a generated sequence of the doubles themselves,
    // which must come out with every bit (-0.0, NaN) as generated.
    std::vector<double> sorted(n, -1.0);
    std::vector<int> sorted_idx(n, -1), scratch_idx;
    std::vector<double> scratch;
    auto gen = [&](std::size_t r, double& v, int& i) {
        v = values[r];
        i = static_cast<int>(r) + 5;
    };
    radix_sort_generated(n, gen, sorted.data(), sorted_idx.data(), scratch, scratch_idx, counts);
    for (std::size_t a = 0; a < n; ++a) {
        ASSERT_EQ(sorted_idx[a], expected[a] + 5) << "position " << a;
        ASSERT_EQ(std::memcmp(&sorted[a], &values[expected[a]], sizeof(double)), 0)
            << "position " << a;
    }
}

}  // namespace

// Arrays are distributed into key ranges, level by level, down to runs
// short enough for insertion; the order must be std::stable_sort's whatever
// bits the keys differ in, on either side of the insertion length.
TEST(RadixSort, StableOrderOfShortAndLongArrays) {
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct Draw {
        const char* what;
        double (*value)(std::mt19937_64&, std::uniform_real_distribution<double>&);
    };
    const Draw draws[] = {
        {"continuous", [](std::mt19937_64& r, std::uniform_real_distribution<double>& u) {
             return 3 * u(r);
         }},
        {"seven levels", [](std::mt19937_64& r, std::uniform_real_distribution<double>& u) {
             return std::floor(7 * u(r));
         }},
        // Keys that differ only in their lowest bits (a range of 64 keys:
        // one level puts each key in a bucket of its own).
        {"last bits", [](std::mt19937_64& r, std::uniform_real_distribution<double>&) {
             return 1.0 + static_cast<double>(r() % 64) * std::ldexp(1.0, -52);
         }},
        {"both signs, zeros, infinities, NaN",
         [](std::mt19937_64& r, std::uniform_real_distribution<double>& u) {
             const double inf = std::numeric_limits<double>::infinity();
             const double special[] = {0.0, -0.0, inf, -inf, std::nan(""), 1e-300, -1e300};
             return r() % 4 == 0 ? special[r() % 7] : std::ldexp(u(r) - 0.5, int(r() % 200) - 100);
         }},
        // Most keys in one bucket of the first level, a few far away.
        {"skewed", [](std::mt19937_64& r, std::uniform_real_distribution<double>& u) {
             return r() % 1000 == 0 ? 1e6 * u(r) : 1.0 + 1e-9 * u(r);
         }},
        {"all equal", [](std::mt19937_64&, std::uniform_real_distribution<double>&) {
             return 2.5;
         }},
    };
    for (const Draw& d : draws) {
        for (std::size_t n : {0, 1, 16, 17, 1000, 70000, 200000}) {
            SCOPED_TRACE(testing::Message() << d.what << ", " << n << " keys");
            std::vector<double> values(n);
            for (double& v : values) v = d.value(rng, unit);
            expect_stable_order(values);
        }
    }
}
