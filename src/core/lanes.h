// Two doubles computed side by side with exactly the operations of one at
// a time: each lane of an operation is the IEEE operation on that lane
// (SSE2 on x86-64, two scalars elsewhere), so the bits are those of the
// scalar code. The gradient pass computes the multipliers of two pairs at
// once this way: the divisions and square roots of two pairs then share
// one instruction.
//
// Code written for both widths takes the distance as `auto d` and reads
// per-pair arrays through at(d, array, k): a[k] for one pair, a[k] and
// a[k + 1] for two. Defining TAVIMOR_NO_SIMD selects the two-scalar form
// everywhere (the tests build it too).
#ifndef TAVIMOR_LANES_H
#define TAVIMOR_LANES_H

#include <cmath>

#if defined(__x86_64__) && !defined(TAVIMOR_NO_SIMD)
#define TAVIMOR_SSE2_LANES 1
#include <emmintrin.h>
#endif

namespace tavimor {

#if defined(TAVIMOR_SSE2_LANES)
struct Lanes2 {
    __m128d v;
};
inline Lanes2 lanes2(double a, double b) { return {_mm_set_pd(b, a)}; }
inline Lanes2 lanes2(double a) { return {_mm_set1_pd(a)}; }
inline Lanes2 load2(const double* a) { return {_mm_loadu_pd(a)}; }
inline void store2(double* a, Lanes2 x) { _mm_storeu_pd(a, x.v); }
inline Lanes2 operator+(Lanes2 a, Lanes2 b) { return {_mm_add_pd(a.v, b.v)}; }
inline Lanes2 operator-(Lanes2 a, Lanes2 b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Lanes2 operator*(Lanes2 a, Lanes2 b) { return {_mm_mul_pd(a.v, b.v)}; }
inline Lanes2 operator/(Lanes2 a, Lanes2 b) { return {_mm_div_pd(a.v, b.v)}; }
inline Lanes2 operator-(Lanes2 a) { return {_mm_xor_pd(a.v, _mm_set1_pd(-0.0))}; }
inline Lanes2 sqrt2(Lanes2 a) { return {_mm_sqrt_pd(a.v)}; }
#else
struct Lanes2 {
    double a, b;
};
inline Lanes2 lanes2(double a, double b) { return {a, b}; }
inline Lanes2 lanes2(double a) { return {a, a}; }
inline Lanes2 load2(const double* a) { return {a[0], a[1]}; }
inline void store2(double* a, Lanes2 x) {
    a[0] = x.a;
    a[1] = x.b;
}
inline Lanes2 operator+(Lanes2 x, Lanes2 y) { return {x.a + y.a, x.b + y.b}; }
inline Lanes2 operator-(Lanes2 x, Lanes2 y) { return {x.a - y.a, x.b - y.b}; }
inline Lanes2 operator*(Lanes2 x, Lanes2 y) { return {x.a * y.a, x.b * y.b}; }
inline Lanes2 operator/(Lanes2 x, Lanes2 y) { return {x.a / y.a, x.b / y.b}; }
inline Lanes2 operator-(Lanes2 x) { return {-x.a, -x.b}; }
inline Lanes2 sqrt2(Lanes2 x) { return {std::sqrt(x.a), std::sqrt(x.b)}; }
#endif

// A scalar operand applies to both lanes.
inline Lanes2 operator+(Lanes2 a, double b) { return a + lanes2(b); }
inline Lanes2 operator-(Lanes2 a, double b) { return a - lanes2(b); }
inline Lanes2 operator*(Lanes2 a, double b) { return a * lanes2(b); }
inline Lanes2 operator/(Lanes2 a, double b) { return a / lanes2(b); }
inline Lanes2 operator+(double a, Lanes2 b) { return lanes2(a) + b; }
inline Lanes2 operator-(double a, Lanes2 b) { return lanes2(a) - b; }
inline Lanes2 operator*(double a, Lanes2 b) { return lanes2(a) * b; }
inline Lanes2 operator/(double a, Lanes2 b) { return lanes2(a) / b; }

// Array entries of the pair k (one lane) or the pairs k, k + 1 (two).
inline double at(double, const double* a, int k) { return a[k]; }
inline Lanes2 at(Lanes2, const double* a, int k) { return load2(a + k); }
// Entries a[idx[k]] (and a[idx[k + 1]]).
inline double at(double, const double* a, const int* idx, int k) { return a[idx[k]]; }
inline Lanes2 at(Lanes2, const double* a, const int* idx, int k) {
    return lanes2(a[idx[k]], a[idx[k + 1]]);
}

}  // namespace tavimor

#endif
