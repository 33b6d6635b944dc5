// Bit-for-bit comparison of results, shared by the C++ tests and the fuzz
// target (no test framework here).
#ifndef TAVIMOR_TEST_BITS_H
#define TAVIMOR_TEST_BITS_H

#include <cstddef>
#include <cstring>
#include <vector>

// The same bits; a NaN equals only a NaN of the same bits (the core returns
// one NaN, one_nan.h).
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (!same_bits(a[k], b[k])) return false;
    }
    return true;
}

#endif
