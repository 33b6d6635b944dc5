// Disparities of the nonmetric criteria: weighted monotone regression of
// the pair distances on the order of the dissimilarities.
#ifndef TAVIMOR_DISPARITIES_H
#define TAVIMOR_DISPARITIES_H

#include "mds_data.h"

namespace tavimor {

// Makes `stack` able to hold `capacity` groups.
void reserve_stack(PavaStack& stack, int capacity);

// Pool-adjacent-violators on plain arrays of L values and weights: writes
// the fitted value and the 0-based group number of every element.
void pool_adjacent_violators(const double* values, const double* weights, int L,
                             double* fitted, int* groups);

// Fits the disparities to the distances `d` (one per pair) and stores them,
// with the group numbers and count, in data.dhat, data.group_index and
// data.n_groups.
void fit_disparities(MdsData& data, const double* d);

// What the evaluation uses instead of fit_disparities, with the same
// results. prepare_disparity_stream fills the record's ordered_pairs,
// ordered_weights, equal_weights, common_weight and max_block from its
// order and pair list.
void prepare_disparity_stream(MdsData& data);

// Fits the disparities to the distances of X, which it computes itself in
// dissimilarity order from ordered_pairs (which must not be empty). Writes
// group_index and n_groups; the disparities are left to the caller, who
// must set dhat[k] = group_value(data, group_index[k]) for every pair k (a
// pass in pair order does so with sequential reads and writes, instead of
// a second scatter here).
void fit_groups_streamed(MdsData& data, const double* X);

inline double group_value(const MdsData& data, int g) { return data.pava.value[g]; }

// fit_disparities on a prepared record.
void fit_disparities_prepared(MdsData& data, const double* d);

}  // namespace tavimor

#endif
