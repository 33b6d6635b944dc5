// Fourth powers with the bits of std::pow(d, 4.0), mostly without calling
// it: the library call costs several times the rest of a pass over the
// pairs.
//
// d^4 is formed exactly as an unevaluated sum p + t (Dekker's exact
// products, no fused multiply-add needed), then rounded to r = p + t. When
// the exact value lies within 0.45 units in the last place of r, every
// other double is at least 0.55 units away, and glibc's pow is accurate to
// within that (its error bound is about 0.51 units for these arguments;
// glibc before 2.28 rounded correctly), so it returns r too. Otherwise
// (about one value in ten), outside 2^-100 ... 2^100, and for the rare r
// that is a power of two (its lower neighbour is half as far), the library
// is called; so it is everywhere but on x86-64 with glibc (SSE2 is part of
// x86-64), and with TAVIMOR_NO_SIMD defined.
#ifndef TAVIMOR_FOURTH_POWER_H
#define TAVIMOR_FOURTH_POWER_H

#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GLIBC__) && !defined(TAVIMOR_NO_SIMD)
#define TAVIMOR_FAST_FOURTH_POWER 1
#include <emmintrin.h>
#endif

namespace tavimor {

#if defined(TAVIMOR_FAST_FOURTH_POWER)
namespace fourth_power_detail {

// 2^50, 2^-52, and the ends of the range 2^-100 ... 2^100, all exact.
constexpr double two50 = 1125899906842624.0;
constexpr double two_m52 = 1.0 / 4503599627370496.0;
constexpr double lowest = 1.0 / two50 / two50, highest = two50 * two50;

// v as a rounded product the compiler cannot see through: where fused
// multiply-adds are available, it would otherwise fuse the products below
// into the additions that use them, which breaks the exact products.
inline __m128d rounded(__m128d v) {
    __asm__("" : "+x"(v));
    return v;
}

// x * x = p + e exactly, in both lanes: Dekker's product, with x split
// into halves of 26 significant bits by Veltkamp's method. (The products
// of the halves are exact, so fusing them changes nothing.)
inline void exact_square(__m128d x, __m128d& p, __m128d& e) {
    const __m128d c = rounded(_mm_mul_pd(_mm_set1_pd(134217729.0), x));  // 2^27 + 1
    const __m128d hi = _mm_sub_pd(c, _mm_sub_pd(c, x)), lo = _mm_sub_pd(x, hi);
    p = rounded(_mm_mul_pd(x, x));
    const __m128d cross = _mm_mul_pd(_mm_set1_pd(2.0), _mm_mul_pd(hi, lo));
    e = _mm_add_pd(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(hi, hi), p), cross), _mm_mul_pd(lo, lo));
}

// The rounded d^4 of both lanes; `certain` gets bit 0 (first lane) and
// bit 1 (second) set where the value is certain to be std::pow's. No
// branch: outside the range (NaN included) the arithmetic runs on, and the
// lane is not certain.
inline __m128d fast_fourth_powers(__m128d d, int& certain) {
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d a = _mm_andnot_pd(sign, d);
    __m128d s, s_lo, p, p_lo;
    exact_square(a, s, s_lo);  // a^2 = s + s_lo
    exact_square(s, p, p_lo);  // s^2 = p + p_lo
    // a^4 = p + p_lo + 2 s s_lo + s_lo^2; the last term is below 2^-106 p
    // and the rounding of t is as small: both far inside the margin.
    const __m128d t = _mm_add_pd(p_lo, _mm_mul_pd(_mm_set1_pd(2.0), _mm_mul_pd(s, s_lo)));
    const __m128d r = _mm_add_pd(p, t);
    const __m128d e = _mm_sub_pd(t, _mm_sub_pd(r, p));  // (p + t) - r exactly, as |t| <= |p|
    // The power of two at or below r, and r's unit in the last place.
    const __m128d exponent = _mm_castsi128_pd(_mm_set1_epi64x(0x7ff0000000000000LL));
    const __m128d pow2 = _mm_and_pd(r, exponent);
    const __m128d ulp = _mm_mul_pd(pow2, _mm_set1_pd(two_m52));
    __m128d ok = _mm_and_pd(_mm_cmpge_pd(a, _mm_set1_pd(lowest)),
                            _mm_cmple_pd(a, _mm_set1_pd(highest)));
    ok = _mm_and_pd(ok, _mm_cmpneq_pd(r, pow2));
    ok = _mm_and_pd(ok, _mm_cmple_pd(_mm_andnot_pd(sign, e), _mm_mul_pd(_mm_set1_pd(0.45), ulp)));
    certain = _mm_movemask_pd(ok);
    return r;
}

}  // namespace fourth_power_detail
#endif

// out[i] = std::pow(x[i], 4.0) for i < n; out and x do not overlap. The
// values are computed two at a time in a loop without branches, and the
// uncertain ones redone by the library after it, so the loop does not
// stall on branches that wait for the whole computation.
inline void fourth_powers(const double* x, std::size_t n, double* out) {
#if defined(TAVIMOR_FAST_FOURTH_POWER)
    using fourth_power_detail::fast_fourth_powers;
    constexpr std::size_t chunk = 256;
    std::uint32_t redo[chunk];
    for (std::size_t lo = 0; lo < n; lo += chunk) {
        const std::size_t len = n - lo < chunk ? n - lo : chunk;
        const double* in = x + lo;
        double* res = out + lo;
        std::size_t n_redo = 0, i = 0;
        for (; i + 2 <= len; i += 2) {
            int certain;
            _mm_storeu_pd(res + i, fast_fourth_powers(_mm_loadu_pd(in + i), certain));
            redo[n_redo] = static_cast<std::uint32_t>(i);
            n_redo += (certain & 1) ^ 1;
            redo[n_redo] = static_cast<std::uint32_t>(i + 1);
            n_redo += (certain >> 1) ^ 1;
        }
        if (i < len) res[i] = std::pow(in[i], 4.0);  // an odd last value
        for (std::size_t r = 0; r < n_redo; ++r) {
            const std::uint32_t j = redo[r];
            res[j] = std::pow(in[j], 4.0);
        }
    }
#else
    for (std::size_t i = 0; i < n; ++i) out[i] = std::pow(x[i], 4.0);
#endif
}

}  // namespace tavimor

#endif
