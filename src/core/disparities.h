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

// Fits the disparities to the distances `d` (one per pair; not the
// record's own dhat, which the fit uses as working storage) and stores them,
// with the group numbers and count, in data.dhat, data.group_index and
// data.n_groups.
void fit_disparities(MdsData& data, const double* d);

// What the evaluation uses instead of fit_disparities, with the same
// results. prepare_disparity_stream fills the record's ordered_pairs, rank,
// ordered_weights, equal_weights, common_weight and max_block from its
// order and pair list, and frees block_start when every tie block is one
// pair (MdsData::singleton_blocks).
void prepare_disparity_stream(MdsData& data);

// Whether the groups of a prepared record's fits come from tie blocks
// sorted by distance (the primary approach with a block of several pairs);
// otherwise they are runs of positions of `order`.
inline bool fits_sorted_blocks(const MdsData& data) {
    return data.tie_mode == 1 && data.max_block > 1;
}

// Fits the disparities to the distances of X, which it computes itself in
// dissimilarity order from ordered_pairs (which must not be empty). Sets
// n_groups and indexes the groups by position; the disparities and group
// numbers of the pairs are left to the caller's pass in pair order, which
// finds pair k's group from rank[k] with GroupByRank, or with
// SortedGroupByRank after a fit over sorted blocks, and writes them there
// with sequential writes instead of a scatter here.
void fit_groups_streamed(MdsData& data, const double* X);

// The group of pair k after a fit whose groups are runs of positions: the
// first group ending after rank[k] (pava.size then holds the groups' end
// positions), searched from the first group of its bucket of the lookup
// table.
struct GroupByRank {
    const int* rank;
    const int* lookup;
    const int* end;
    int shift;

    explicit GroupByRank(const MdsData& data)
        : rank(data.rank.data()), lookup(data.group_lookup.data()),
          end(data.pava.size.data()), shift(data.lookup_shift) {}
    int operator()(int k) const { return ending_after(rank[k]); }
    int ending_after(int r) const {
        int g = lookup[static_cast<unsigned>(r) >> shift];
        while (end[g] <= r) ++g;
        return g;
    }
};

// The group of pair k after a fit over sorted tie blocks. Only the groups
// of more than one position are stored (j = 0 ... J - 1, then an entry
// starting and ending at m), and are searched as by GroupByRank:
// pava.start[j] is the first position of kept group j, pava.size[j] the
// first after it, pava.before[j] the count of positions in kept groups
// before it. Every other position is a group of its own, whose disparity
// is the pair's own distance.
struct SortedGroupByRank {
    GroupByRank kept;
    const int* start;
    const int* before;

    explicit SortedGroupByRank(const MdsData& data)
        : kept(data), start(data.pava.start.data()), before(data.pava.before.data()) {}
    // Sets g to pair k's group; returns its kept group, or -1 if the pair
    // is alone in its group.
    int operator()(int k, int& g) const {
        const int r = kept.rank[k];
        const int j = kept.ending_after(r);
        if (start[j] <= r) {
            g = start[j] - before[j] + j;
            return j;
        }
        g = r - before[j] + j;
        return -1;
    }
};

// fit_disparities on a prepared record.
void fit_disparities_prepared(MdsData& data, const double* d);

}  // namespace tavimor

#endif
