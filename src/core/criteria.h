// The criterion evaluator: value and gradient of the selected criterion at
// one configuration.
#ifndef TAVIMOR_CRITERIA_H
#define TAVIMOR_CRITERIA_H

#include <vector>

#include "disparities.h"
#include "mds_data.h"
#include "parallel.h"
#include "transformation.h"

namespace tavimor {

// Working storage of strain (kind 6).
struct StrainWork {
    std::vector<double> centroid;  // weighted centroid of the points
    std::vector<double> centred;   // the centred configuration
    std::vector<double> accum;     // accumulator H of the gradient
    std::vector<double> col_sums;  // column sums of H
};

// Working storage of the nonmetric kinds (1 and 2).
struct NonmetricWork {
    DisparityWork disparities;
    // S-stress: per group, the sum of the pairs' derivative terms and of
    // their weights.
    std::vector<double> group_derivative;
    std::vector<double> group_weight;
};

// The working storage of the evaluations of one record, kept by whoever
// evaluates it and reused by every evaluation: each part belongs to the
// criterion code that uses it. `parallel` holds the team of threads the
// evaluations may use (started at the first evaluation that does, ended
// with the work) and their split of the record's pairs.
struct CriterionWork {
    explicit CriterionWork(ThreadSettings threads = ThreadSettings()) : parallel(threads) {}

    NonmetricWork nonmetric;
    StrainWork strain;
    TransformWork transformation;
    ParallelWork parallel;
};

// Returns the criterion value at the configuration X (n_points x n_dims,
// column-major) and writes its gradient into G (same layout; zeroed first).
// For the nonmetric kinds it also refits data.dhat, data.group_index and
// data.n_groups. `work` must be used with this record only. Every NaN of
// the value and the gradient is one_nan() (one_nan.h); callers that return
// the disparities make theirs so.
double evaluate_criterion(MdsData& data, CriterionWork& work, const double* X, double* G);

// The branches of evaluate_criterion, each entered with G already zeroed;
// par is null for an evaluation on one thread.
double nonmetric_criterion(MdsData& data, NonmetricWork& work, ParallelWork* par,
                           const double* X, double* G);
double strain_criterion(const MdsData& data, StrainWork& work, const double* X, double* G);
// Kinds 7 and 8 (transformation.cpp); also refit data.dhat.
double transformation_criterion(MdsData& data, CriterionWork& work, ParallelWork* par,
                                const double* X, double* G);

// Kruskal's stress formula 1 of the distances of X against data.dhat, held
// fixed in the gradient (the stress pass of kind 1). unit_weights: every
// weight is exactly 1.
double stress_on_given_disparities(MdsData& data, NonmetricWork& work, ParallelWork* par,
                                   const double* X, double* G, bool unit_weights);

}  // namespace tavimor

#endif
