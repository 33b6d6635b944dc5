// The problem record: the pair list, its weights, the configuration shape
// and the options of one call, with everything prepared from them once per
// call (weighted sums, dissimilarity order, tie blocks) and the working
// storage that the evaluations reuse.
#ifndef TAVIMOR_MDS_DATA_H
#define TAVIMOR_MDS_DATA_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host.h"

namespace tavimor {

// Criterion codes, as passed by the caller.
enum CriterionKind : int {
    nonmetric_stress = 1,
    nonmetric_sstress = 2,
    metric_stress = 3,
    metric_sstress = 4,
    sammon = 5,
    strain = 6
};

// A read-only view of a caller-owned array. The caller keeps the storage
// alive for as long as the view is used.
template <class T>
struct ArrayView {
    const T* data = nullptr;
    std::size_t size = 0;

    ArrayView() = default;
    ArrayView(const T* d, std::size_t n) : data(d), size(n) {}
    ArrayView(const std::vector<T>& v) : data(v.data()), size(v.size()) {}  // NOLINT
    const T& operator[](std::size_t k) const { return data[k]; }
};

// A read-only view of a caller-owned column-major matrix.
struct MatrixView {
    const double* data = nullptr;
    std::size_t size = 0;  // element count
    int nrow = 0;
    int ncol = 0;

    MatrixView() = default;
    MatrixView(const double* d, std::size_t n, int rows, int cols)
        : data(d), size(n), nrow(rows), ncol(cols) {}
};

// Stack of pooled groups of the monotone regression, sized once per record.
// A fit over sorted tie blocks keeps only groups of several elements, with
// their first positions in `start` and, after the fit, the count of
// positions in kept groups before each in `before` (see SortedGroupByRank).
struct PavaStack {
    std::vector<double> value;
    std::vector<double> weight;
    std::vector<int> size;
    std::vector<int> start;
    std::vector<int> before;
};

class MdsData {
public:
    MdsData() = default;
    MdsData(const MdsData&) = delete;
    MdsData& operator=(const MdsData&) = delete;

    int n_points = 0;
    int n_dims = 0;
    int criterion = 0;
    int tie_mode = 0;
    int n_pairs = 0;

    // The pair list, read in place from the caller's storage.
    ArrayView<int> pair_i;
    ArrayView<int> pair_j;
    ArrayView<double> dissim;
    ArrayView<double> weights;

    std::vector<int> order;        // pairs by ascending dissimilarity
    // Tie block starts in `order`, then m. When every block is one pair (all
    // dissimilarities differ), the first nonmetric evaluation frees it:
    // block t is then position t.
    std::vector<int> block_start;
    // Whether block_start was freed so (after the intake it holds at least m).
    bool singleton_blocks() const { return block_start.empty(); }

    double sum_wd2 = 0.0;
    double sum_wd4 = 0.0;
    double sum_wd = 0.0;

    MatrixView target_products;
    MatrixView product_weights;
    ArrayView<double> point_weights;

    // Results of the latest disparity fit.
    std::vector<double> dhat;
    std::vector<int> group_index;
    int n_groups = 0;

    // Prepared at the first nonmetric evaluation of the record, so that the
    // disparity fit can compute the distances itself in dissimilarity order
    // by streaming instead of gathering them from pair order:
    // ordered_pairs[a] packs pair_i and pair_j of pair order[a] (low and high
    // 16 bits; empty when n_points > 65536), and ordered_weights[a] is its
    // weight (empty when every weight has the same bits, common_weight).
    // When a fit sorts tie blocks (fits_sorted_blocks), ordered_weights[a]
    // is the weight of the pair at position a of the latest fit's order P.
    std::vector<std::uint32_t> ordered_pairs;
    std::vector<double> ordered_weights;
    // rank[k] is the position of pair k in `order`, or after a fit that
    // sorts tie blocks in that fit's order P; kept with ordered_pairs. The
    // fit turns pava.size into the groups' end positions and leaves a
    // table from positions to groups in group_lookup (entry b is the first
    // group ending after position b << lookup_shift), and the pass in pair
    // order finds each pair's group from its rank instead of the fit
    // scattering group numbers to the pairs.
    std::vector<int> rank;
    std::vector<int> group_lookup;
    int lookup_shift = 0;
    double common_weight = 0.0;
    bool equal_weights = false;
    bool stream_ready = false;
    int max_block = 0;                   // size of the largest tie block

    // Working storage reused by every evaluation of the call. Each buffer
    // is written before it is read within one evaluation.
    std::vector<double> dist;      // pair distances
    std::vector<int> perm;         // fit_disparities: order sorted in tie blocks
    // Scratch of the tie block sort below its first level (the sort itself
    // works in dhat and group_index, free during a fit).
    std::vector<double> sort_values_tmp;
    std::vector<int> sort_tmp;
    std::vector<std::uint32_t> sort_counts;  // radix sort digit counts
    PavaStack pava;
    std::vector<double> group_h;   // nonmetric S-stress: per-group terms
    std::vector<double> group_w;
    std::vector<double> centred;   // strain: centred configuration
    std::vector<double> accum;     // strain: accumulator H
    std::vector<double> centroid;  // strain: weighted centroid
    std::vector<double> col_sums;  // strain: column sums of H

    Host* host = &silent_host();
};

// The eleven arguments that both routines take first, as views of the
// caller's storage.
struct ProblemInput {
    ArrayView<double> dissim;
    ArrayView<double> weights;
    ArrayView<int> pair_i;
    ArrayView<int> pair_j;
    int n_points = 0;
    MatrixView conf;
    int criterion = 0;
    int tie_mode = 0;
    MatrixView target_products;
    MatrixView product_weights;
    ArrayView<double> point_weights;
};

// Fills and prepares `data` from the call's arguments. Rejects inconsistent
// arguments with std::invalid_argument (naming the argument and value) and a
// negative n_points with std::length_error, before anything is read.
void load_problem(MdsData& data, const ProblemInput& in);

// Sorts the pairs stably by dissimilarity (NaN last) and marks the tie blocks.
void build_order_and_blocks(MdsData& data);

}  // namespace tavimor

#endif
