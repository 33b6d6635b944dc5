// The problem record: the pair list, its weights, the configuration shape
// and the options of one call, with what is prepared from them once per
// call (weighted sums; for the nonmetric kinds, dissimilarity order and tie
// blocks) and the results of the latest disparity fit. The working storage of the evaluations belongs
// to the criterion code (CriterionWork in criteria.h).
#ifndef TAVIMOR_MDS_DATA_H
#define TAVIMOR_MDS_DATA_H

#include <climits>
#include <cstddef>
#include <vector>

#include "host.h"
#include "lanes.h"

namespace tavimor {

class ThreadTeam;

// Criterion codes, as passed by the caller: 1 ... criterion_count. The R
// interface reads the codes, their names and their kinds from here.
enum CriterionKind : int {
    nonmetric_stress = 1,
    nonmetric_sstress = 2,
    metric_stress = 3,
    metric_sstress = 4,
    sammon = 5,
    strain = 6,
    interval_stress = 7,
    spline_stress = 8
};
constexpr int criterion_count = 8;

// The name users give the criterion of a code ("" for none).
const char* criterion_name(int criterion);

// Tie modes of the nonmetric kinds, 1 ... tie_mode_count: tied
// dissimilarities may get different disparities (primary) or get one
// (secondary).
enum TieMode : int { primary_ties = 1, secondary_ties = 2 };
constexpr int tie_mode_count = 2;

// The name users give a tie mode ("" for none).
const char* tie_mode_name(int tie_mode);

// The most pairs (and points) a record can index: its indices are int.
constexpr int max_pairs = INT_MAX;

// The kinds fitted to disparities from a monotone regression.
inline bool is_nonmetric(int criterion) {
    return criterion == nonmetric_stress || criterion == nonmetric_sstress;
}

// The kinds fitted to disparities from a transformation of the
// dissimilarities (transformation.h).
inline bool is_transformation(int criterion) {
    return criterion == interval_stress || criterion == spline_stress;
}

// The kinds whose value does not change when the configuration is scaled.
inline bool is_scale_free(int criterion) {
    return is_nonmetric(criterion) || is_transformation(criterion);
}

// A read-only view of a caller-owned array. The caller keeps the storage
// alive for as long as the view is used.
template <class T>
struct ArrayView {
    const T* data = nullptr;
    std::size_t size = 0;

    ArrayView() = default;
    ArrayView(const T* d, std::size_t n) : data(d), size(n) {}
    // A view of a vector the caller keeps: explicit, and never of a
    // temporary, which would be gone before the view is read.
    explicit ArrayView(const std::vector<T>& v) : data(v.data()), size(v.size()) {}
    explicit ArrayView(std::vector<T>&&) = delete;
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

class MdsData {
public:
    MdsData() = default;
    // Copied only on purpose (runs side by side each take a copy of one
    // record), never by accident.
    explicit MdsData(const MdsData&) = default;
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
    // Empty when unit_weights: every pair then has weight 1, and no array
    // holds it.
    ArrayView<double> weights;
    bool unit_weights = false;

    // Pairs by ascending dissimilarity (for the nonmetric kinds; empty for
    // the others).
    std::vector<int> order;
    // Tie block starts in `order`, then m (nonmetric kinds). When every
    // block is one pair (all dissimilarities differ), the first nonmetric
    // evaluation frees it: block t is then position t.
    std::vector<int> block_start;
    // Whether block_start was freed so (after the intake it holds at least m).
    bool singleton_blocks() const { return block_start.empty(); }

    double sum_wd2 = 0.0;
    double sum_wd4 = 0.0;
    double sum_wd = 0.0;

    // Strain's target and weight matrices; of kind 8, target_products is
    // the basis (one row per pair).
    MatrixView target_products;
    MatrixView product_weights;
    ArrayView<double> point_weights;

    // Results of the latest disparity fit: the disparity of every pair, the
    // 0-based number of its group, and the number of groups.
    std::vector<double> dhat;
    std::vector<int> group_index;
    int n_groups = 0;

    Host* host = &silent_host();
};

// The record's weights read as w[k], and two at a time as at(d, w, k) (see
// lanes.h): their array, or, with unit weights, the entries of a
// two-entry array of ones (mask 0), so that reading a weight takes no
// branch and no array of ones is made. Reading 1.0 multiplies and divides
// exactly as an array of ones does, to the bit.
struct PairWeights {
    const double* w;
    int mask;

    double operator[](int k) const { return w[k & mask]; }
};
PairWeights pair_weights(const MdsData& data);
inline double at(double, PairWeights w, int k) { return w[k]; }
inline Lanes2 at(Lanes2, PairWeights w, int k) { return load2(w.w + (k & w.mask)); }

// The weights when every pair has weight 1, for the passes compiled for
// it beside the array: the products and quotients with 1.0 are exact, so
// the compiler drops them and the results keep their bits.
struct UnitWeight {
    double operator[](int) const { return 1.0; }
};
template <class D>
double at(D, UnitWeight, int) {
    return 1.0;
}

// The eleven arguments that both routines take first, as views of the
// caller's storage.
struct ProblemInput {
    ArrayView<double> dissim;
    ArrayView<double> weights;
    // Every pair has weight 1; `weights` is then not read.
    bool unit_weights = false;
    ArrayView<int> pair_i;
    ArrayView<int> pair_j;
    int n_points = 0;
    MatrixView conf;
    int criterion = 0;
    int tie_mode = 0;
    // Strain's target and weight matrices; of kind 8, target_products is
    // the basis (one row per pair).
    MatrixView target_products;
    MatrixView product_weights;
    ArrayView<double> point_weights;
};

// Fills and prepares `data` from the call's arguments. Rejects inconsistent
// arguments with std::invalid_argument (naming the argument and value) and a
// negative n_points with std::length_error, before anything is read. With
// a team, the dissimilarity order is made on it (the same order).
void load_problem(MdsData& data, const ProblemInput& in, ThreadTeam* team = nullptr);

}  // namespace tavimor

#endif
