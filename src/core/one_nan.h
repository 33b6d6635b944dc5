// The one NaN of the core's results. Which of two NaNs an addition or a
// product returns, and so the sign of the result, follows the order of its
// operands in the machine code, and the compiler may put either first: the
// code for one thread and for a team, or two instances of one kernel, then
// make different NaNs from the same operands (a NaN and a -NaN
// dissimilarity or weight, a NaN coordinate beside an Inf - Inf). No value
// depends on which NaN it is, but every bit of a result must be the same
// on every thread count, so each NaN a result holds is replaced by this
// one: the NaN the machine's arithmetic makes from numbers (Inf - Inf), so
// that a NaN made from numbers keeps its bits.
#ifndef TAVIMOR_ONE_NAN_H
#define TAVIMOR_ONE_NAN_H

#include <cstddef>
#include <limits>
#include <vector>

namespace tavimor {

inline double one_nan() {
    static const double nan = [] {
        volatile double inf = std::numeric_limits<double>::infinity();  // not folded
        return inf - inf;
    }();
    return nan;
}

// v, or one_nan() if v is a NaN.
inline double unify_nan(double v) { return v == v ? v : one_nan(); }

inline void unify_nans(double* v, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) v[k] = unify_nan(v[k]);
}

inline void unify_nans(std::vector<double>& v) { unify_nans(v.data(), v.size()); }

}  // namespace tavimor

#endif
