// Kind 6: weighted strain. The configuration is centred at the weighted
// centroid of its points; the scalar products of every ordered pair of
// centred points are compared with a target matrix, each squared difference
// weighted by an entry of a weight matrix.
#ifndef TAVIMOR_STRAIN_H
#define TAVIMOR_STRAIN_H

#include <vector>

#include "mds_data.h"

namespace tavimor {

// Working storage of strain.
struct StrainWork {
    std::vector<double> centroid;  // weighted centroid of the points
    std::vector<double> centred;   // the centred configuration
    std::vector<double> accum;     // accumulator H of the gradient
    std::vector<double> col_sums;  // column sums of H
};

// The value at X, its gradient written into G (zeroed by the caller).
double strain_criterion(const MdsData& data, StrainWork& work, const double* X, double* G);

}  // namespace tavimor

#endif
