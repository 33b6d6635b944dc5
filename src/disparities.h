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
// ordered_weights, rank, equal_weights, common_weight and max_block from
// its order and pair list, and frees block_start when every tie block is
// one pair (MdsData::singleton_blocks).
void prepare_disparity_stream(MdsData& data);

// Fits the disparities to the distances of X, which it computes itself in
// dissimilarity order from ordered_pairs (which must not be empty). Sets
// n_groups and the group values (group_value); the disparities and group
// numbers of the pairs are left to the caller's pass in pair order, which
// reads them with sequential reads and writes instead of a scatter here:
// when data.rank is kept, pair k's group is found from rank[k] by
// GroupByRank; otherwise the fit has written group_index.
void fit_groups_streamed(MdsData& data, const double* X);

inline double group_value(const MdsData& data, int g) { return data.pava.value[g]; }

// The group of pair k after a fit with data.rank kept: the group whose
// run of positions holds rank[k], searched from the first group of its
// bucket of the lookup table (pava.size then holds the groups' end
// positions).
struct GroupByRank {
    const int* rank;
    const int* lookup;
    const int* end;
    int shift;

    explicit GroupByRank(const MdsData& data)
        : rank(data.rank.data()), lookup(data.group_lookup.data()),
          end(data.pava.size.data()), shift(data.lookup_shift) {}
    int operator()(int k) const {
        const int r = rank[k];
        int g = lookup[static_cast<unsigned>(r) >> shift];
        while (end[g] <= r) ++g;
        return g;
    }
};

// fit_disparities on a prepared record.
void fit_disparities_prepared(MdsData& data, const double* d);

}  // namespace tavimor

#endif
