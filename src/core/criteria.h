// The criterion evaluator: value and gradient of the selected criterion at
// one configuration.
#ifndef TAVIMOR_CRITERIA_H
#define TAVIMOR_CRITERIA_H

#include "mds_data.h"
#include "nonmetric.h"
#include "parallel.h"
#include "strain.h"
#include "transformation.h"

namespace tavimor {

// The working storage of the evaluations of one record, kept by whoever
// evaluates it and reused by every evaluation: each part belongs to the
// criterion code that uses it. `parallel` holds the team of threads the
// evaluations may use (started at the first evaluation that does, ended
// with the work) and their split of the record's pairs.
struct CriterionWork {
    // Out of line, so that the code that makes and ends one is compiled once.
    explicit CriterionWork(ThreadSettings threads = ThreadSettings());
    ~CriterionWork();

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

}  // namespace tavimor

#endif
