// Kinds 1 and 2: stress and S-stress of the distances against disparities
// fitted by monotone regression at every evaluation.
#ifndef TAVIMOR_NONMETRIC_H
#define TAVIMOR_NONMETRIC_H

#include <vector>

#include "disparities.h"
#include "mds_data.h"

namespace tavimor {

class ParallelWork;

// Working storage of the nonmetric kinds.
struct NonmetricWork {
    DisparityWork disparities;
    // S-stress: per group, the sum of the pairs' derivative terms and of
    // their weights.
    std::vector<double> group_derivative;
    std::vector<double> group_weight;
};

// The value at X, its gradient written into G (zeroed by the caller); also
// refits data.dhat, data.group_index and data.n_groups. par is null for an
// evaluation on one thread.
double nonmetric_criterion(MdsData& data, NonmetricWork& work, ParallelWork* par,
                           const double* X, double* G);

// Kruskal's stress formula 1 of the distances of X against data.dhat, held
// fixed in the gradient (the stress pass of kind 1; kinds 7 and 8 fit
// data.dhat otherwise). unit_weights: every weight is exactly 1.
double stress_on_given_disparities(MdsData& data, NonmetricWork& work, ParallelWork* par,
                                   const double* X, double* G, bool unit_weights);

}  // namespace tavimor

#endif
