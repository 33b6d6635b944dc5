#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "bits.h"
#include "fourth_power.h"

using namespace tavimor;

// Every value must come out with the bits of std::pow(x, 4.0): for random
// bit patterns (all magnitudes, NaN, infinities, subnormals), magnitudes
// across both ends of the fast range, dissimilarity-like values and special
// values; lengths that leave a lane or a chunk partly filled. A product of
// four factors differs from pow in about a third of these values, so the
// comparison is sharp.
TEST(FourthPower, BitsOfThePowerFunction) {
    std::mt19937_64 rng(3);
    const double inf = std::numeric_limits<double>::infinity();
    const double lo = std::ldexp(1.0, -100), hi = std::ldexp(1.0, 100);
    static const double special[] = {0.0, -0.0, inf, -inf, std::nan(""), 1.0, -1.0, lo, hi, -lo,
                                     std::nextafter(lo, 1.0), std::nextafter(hi, 0.0),
                                     std::ldexp(1.0, -300), std::ldexp(1.0, 300), 5e-324,
                                     std::numeric_limits<double>::max(),
                                     std::numeric_limits<double>::min(), 2.0, 0.5, 3.0};
    struct Draw {
        const char* what;
        std::size_t n;
        double (*value)(std::mt19937_64&, std::size_t);
    };
    const Draw draws[] = {
        {"bit patterns", 100000,
         [](std::mt19937_64& r, std::size_t) {
             const std::uint64_t b = r();
             double v;
             std::memcpy(&v, &b, sizeof v);
             return v;
         }},
        {"magnitudes 2^-110 ... 2^110", 100001,
         [](std::mt19937_64& r, std::size_t) {
             return std::exp2(std::uniform_real_distribution<double>(-110, 110)(r));
         }},
        {"values in -3 ... 3", 100003,
         [](std::mt19937_64& r, std::size_t) {
             return std::uniform_real_distribution<double>(-3, 3)(r);
         }},
        {"special values", sizeof special / sizeof special[0],
         [](std::mt19937_64&, std::size_t i) { return special[i]; }},
    };
    long naive_differs = 0;
    for (const Draw& d : draws) {
        SCOPED_TRACE(d.what);
        std::vector<double> x(d.n), out(d.n);
        for (std::size_t i = 0; i < d.n; ++i) x[i] = d.value(rng, i);
        for (std::size_t len : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(257),
                                d.n}) {
            if (len > d.n) continue;
            fourth_powers(x.data(), len, out.data());
            for (std::size_t i = 0; i < len; ++i) {
                const double want = std::pow(x[i], 4.0);
                ASSERT_TRUE(same_bits(out[i], want))
                    << std::hexfloat << x[i] << ": " << out[i] << " instead of " << want;
            }
        }
        for (double v : x) naive_differs += !same_bits((v * v) * (v * v), std::pow(v, 4.0));
    }
    EXPECT_GT(naive_differs, 50000);
}
