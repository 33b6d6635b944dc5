// Dot products and norms over N doubles, summed in ascending index order
// from 0.0.
#ifndef TAVIMOR_VECTOR_OPS_H
#define TAVIMOR_VECTOR_OPS_H

#include <cmath>
#include <cstddef>

namespace tavimor {

inline double dot(const double* a, const double* b, std::size_t n) {
    double s = 0.0;
    for (std::size_t j = 0; j < n; ++j) s += a[j] * b[j];
    return s;
}

inline double norm2(const double* a, std::size_t n) { return std::sqrt(dot(a, a, n)); }

}  // namespace tavimor

#endif
