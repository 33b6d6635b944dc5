// Bit-for-bit comparison of results, shared by the C++ tests and the fuzz
// target (no test framework here).
#ifndef TAVIMOR_TEST_BITS_H
#define TAVIMOR_TEST_BITS_H

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

// The same bits, except that any two NaNs count as the same: which NaN an
// operation on two NaNs returns depends on the order of its operands in
// the machine code, which the compiler may swap in an addition or a
// product, and so may differ between the code for one thread and for a
// team (this happens for a NaN dissimilarity under S-stress). No other
// value depends on which NaN it is.
inline bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (!same_bits(a[k], b[k])) return false;
    }
    return true;
}

#endif
