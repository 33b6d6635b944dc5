// The criterion evaluator: value and gradient of the selected criterion at
// one configuration.
#ifndef TAVIMOR_CRITERIA_H
#define TAVIMOR_CRITERIA_H

#include "mds_data.h"

namespace tavimor {

// Returns the criterion value at the configuration X (n_points x n_dims,
// column-major) and writes its gradient into G (same layout; zeroed first).
// For the nonmetric kinds it also refits data.dhat, data.group_index and
// data.n_groups.
double evaluate_criterion(MdsData& data, const double* X, double* G);

// The branches of evaluate_criterion, each entered with G already zeroed.
double nonmetric_criterion(MdsData& data, const double* X, double* G);
double strain_criterion(MdsData& data, const double* X, double* G);

}  // namespace tavimor

#endif
