// Disparities of the nonmetric criteria: weighted monotone regression of
// the pair distances on the order of the dissimilarities.
#ifndef TAVIMOR_DISPARITIES_H
#define TAVIMOR_DISPARITIES_H

#include <cstdint>
#include <functional>
#include <vector>

#include "mds_data.h"

namespace tavimor {

class ParallelWork;
class ThreadTeam;

// Stack of pooled groups of the monotone regression. During a fit: value,
// weight and size (elements) of each group, and, for a fit over sorted tie
// blocks, which keeps only groups of several elements, the first position
// of each in `start`. After a fit whose groups are indexed by position
// (fit_groups_streamed), `end` holds the first position after each group
// and, after a fit over sorted tie blocks, `before` the count of positions
// in kept groups before each. `low` is kept by the fits of the chunks of a
// fit on a team only (see TeamFit).
struct PavaStack {
    std::vector<double> value;
    std::vector<double> weight;
    std::vector<int> size;
    std::vector<int> start;
    std::vector<int> end;
    std::vector<int> before;
    std::vector<double> low;
};

// Scratch of the sort of a tie block below its first level.
struct BlockSortScratch {
    std::vector<double> values;
    std::vector<int> pairs;
    std::vector<std::uint32_t> counts;  // radix sort digit counts
};

// The storage of a fit on a team (fit_groups_on_team): the elements of the
// regression (positions, or tie blocks for the secondary approach) cut
// into one chunk per thread, each chunk's own fit (its groups of several
// elements), and how they join.
struct TeamFit {
    TeamFit();
    ~TeamFit();
    // A stretch of the joined stack of groups: elements element ... end -
    // 1 of chunk `chunk`, whose groups of several elements are its stack's
    // groups first ... last - 1 (the other elements single groups), or,
    // for chunk -1, groups first ... last - 1 of `joined` from element
    // `element`. When the result is written: `group`, the number of its
    // first group (or kept group), and `before`, the positions in kept
    // groups before it.
    struct Segment {
        int chunk, first, last, element, end, group, before;
    };
    std::vector<int> chunk_start;  // first element of each chunk, then the element count
    std::vector<PavaStack> chunk;
    std::vector<int> chunk_groups;
    PavaStack run;     // the regression of the elements fed again while joining
    PavaStack joined;  // the groups it made
    std::vector<Segment> segments;
    std::vector<BlockSortScratch> sort;  // per thread
    long long fed_again = 0;             // elements fed again by the last join
};

// What the streamed fit prepares once per record, at its first nonmetric
// evaluation (prepare_disparity_stream), so that it can compute the
// distances itself in dissimilarity order instead of gathering them from
// pair order. A "fit order" is `order`, or after a fit that sorts tie blocks
// (fits_sorted_blocks) that fit's order: the two differ only inside blocks
// of several pairs.
struct DisparityStream {
    bool ready = false;
    // ordered_pairs[a] packs pair_i and pair_j (low and high 16 bits) of the
    // pair at position a of `order`; empty when n_points > 65536.
    std::vector<std::uint32_t> ordered_pairs;
    // rank[k]: the position of pair k in the fit order; kept with
    // ordered_pairs.
    std::vector<int> rank;
    // ordered_weights[a]: the weight of the pair at position a of the fit
    // order; empty when every weight has the same bits, common_weight.
    std::vector<double> ordered_weights;
    bool equal_weights = false;
    double common_weight = 0.0;
    int max_block = 0;  // size of the largest tie block
};

// The working storage of the disparity fits of one record, reused by every
// evaluation.
struct DisparityWork {
    // Out of line, so that the code that makes and ends one is compiled once.
    DisparityWork();
    ~DisparityWork();
    DisparityStream stream;
    PavaStack pava;
    // From positions to groups, after a fit whose groups are indexed by
    // position: entry b is the first group ending after position
    // b << lookup_shift.
    std::vector<int> group_lookup;
    int lookup_shift = 0;
    std::vector<int> perm;  // the fit order of a fit over sorted tie blocks
    // During a fit that sorts tie blocks: the distances of the positions in
    // the fit order, and the pairs of the block being sorted, in sorted
    // order. The fit lends them the storage of the record's dhat and
    // group_index, which it writes only afterwards.
    std::vector<double> sorted_dist;
    std::vector<int> block_pairs;
    BlockSortScratch sort;
    std::vector<double> dist;  // pair distances, for a fit without the stream
    TeamFit team;
};

// Runs fill(lo, hi) over ranges that cover 0 ... count - 1 once, in any
// order, on any thread.
class RangeRunner {
public:
    virtual ~RangeRunner() = default;
    virtual void run(int count, const std::function<void(int, int)>& fill) = 0;
};

// Fills work.stream from the record's order and pair list, and frees the
// record's block_start when every tie block is one pair
// (MdsData::singleton_blocks). With `ranges`, the loops over the positions
// run on it.
void prepare_disparity_stream(MdsData& data, DisparityWork& work, RangeRunner* ranges = nullptr);

// Whether the groups of a prepared record's fits come from tie blocks
// sorted by distance (the primary approach with a block of several pairs);
// otherwise they are runs of positions of `order`.
inline bool fits_sorted_blocks(const MdsData& data, const DisparityStream& stream) {
    return data.tie_mode == primary_ties && stream.max_block > 1;
}

// Fits the disparities to the distances of X, which it computes itself in
// dissimilarity order from stream.ordered_pairs (which must not be empty).
// Sets n_groups and indexes the groups by position; the disparities and
// group numbers of the pairs are left to the caller's pass in pair order,
// which finds pair k's group from rank[k] with GroupByRank, or with
// SortedGroupByRank after a fit over sorted blocks, and writes them there
// with sequential writes instead of a scatter here.
void fit_groups_streamed(MdsData& data, DisparityWork& work, const double* X);

// The distances of X of the pairs at positions first ... last - 1 of
// `order`, into out[first ... last - 1], as fit_groups_streamed computes
// them (stream.ordered_pairs must not be empty).
void ordered_distances(const MdsData& data, const DisparityWork& work, const double* X,
                       int first, int last, double* out);

// fit_groups_streamed on distances computed beforehand: sorted[a] is the
// distance of the pair at position a of `order`.
void fit_groups_ordered(MdsData& data, DisparityWork& work, const double* sorted);

// fit_groups_streamed on the team of `par`, with the same results to the
// bit; the distances are computed on the team as well.
void fit_groups_on_team(MdsData& data, DisparityWork& work, ParallelWork& par, const double* X);

// Fits the disparities to the distances `d` (one per pair) of a prepared
// record, and stores them, with the group numbers and count, in data.dhat,
// data.group_index and data.n_groups.
void fit_disparities_prepared(MdsData& data, DisparityWork& work, const double* d);

// The group of pair k after a fit whose groups are runs of positions: the
// first group ending after rank[k], searched from the first group of its
// bucket of the lookup table.
struct GroupByRank {
    const int* rank;
    const int* lookup;
    const int* end;
    int shift;

    explicit GroupByRank(const DisparityWork& work)
        : rank(work.stream.rank.data()), lookup(work.group_lookup.data()),
          end(work.pava.end.data()), shift(work.lookup_shift) {}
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
// pava.start[j] is the first position of kept group j, pava.end[j] the
// first after it, pava.before[j] the count of positions in kept groups
// before it. Every other position is a group of its own, whose disparity
// is the pair's own distance.
struct SortedGroupByRank {
    GroupByRank kept;
    const int* start;
    const int* before;

    explicit SortedGroupByRank(const DisparityWork& work)
        : kept(work), start(work.pava.start.data()), before(work.pava.before.data()) {}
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

// Reference fits, used only by the C++ tests and bench/golden.cpp, which
// compare the evaluations' fits with them.
//
// The fit of fit_disparities_prepared on a record that need not be prepared,
// with the weights read by pair.
void fit_disparities(MdsData& data, DisparityWork& work, const double* d);
// Pool-adjacent-violators on plain arrays of L values and weights: writes
// the fitted value and the 0-based group number of every element.
void pool_adjacent_violators(const double* values, const double* weights, int L,
                             double* fitted, int* groups);
// The same on `team`, with the elements cut into `chunks` chunks, as a fit
// on a team cuts them: the same results to the bit. Returns how many
// elements were fed again to join the chunks' fits.
long long pool_adjacent_violators_on_team(ThreadTeam& team, int chunks, const double* values,
                                          const double* weights, int L, double* fitted,
                                          int* groups);

}  // namespace tavimor

#endif
