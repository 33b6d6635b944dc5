// Kinds 7 and 8: Kruskal's stress formula 1 of the distances against
// disparities that are a fitted transformation of the dissimilarities,
// refitted at every evaluation by weighted least squares:
//   interval (7): dhat = a + b delta, b >= 0;
//   spline (8):   dhat = a + sum_j b_j B_j(delta), every b_j >= 0, over the
//                 columns of a basis of nondecreasing functions that the
//                 caller evaluates at the pairs' dissimilarities (the
//                 record's target_products: one row per pair, one column
//                 per basis function).
// The intercept a is free. The fitted disparities are the projection of the
// distances onto a convex cone, so the numerator of the stress is
// differentiable with the disparities held fixed, as for the monotone
// regression of kinds 1 and 2, whose stress pass is used.
#ifndef TAVIMOR_TRANSFORMATION_H
#define TAVIMOR_TRANSFORMATION_H

#include <vector>

#include "host.h"
#include "mds_data.h"

namespace tavimor {

class ParallelWork;

// Scratch of nonnegative_least_squares.
struct NnlsScratch {
    std::vector<double> chol, z;
    std::vector<int> index, state;
};

// The coefficients of one fit: dhat = intercept + sum_j coef[j] B_j(delta).
struct TransformFit {
    double intercept = 0.0;
    std::vector<double> coef;
};

// What the fits of one record prepare once (at the first evaluation) and
// reuse: the basis columns, their weighted means and the weighted cross
// products of the centred columns, and the scratch of each fit.
struct TransformWork {
    TransformWork();
    ~TransformWork();
    bool ready = false;
    bool unit_weights = false;      // every weight is exactly 1
    std::vector<const double*> column;  // the basis columns, m entries each
    std::vector<double> mean;       // weighted mean of each column
    std::vector<double> gram;       // K x K, of the centred columns
    double sum_w = 0.0;
    std::vector<double> rhs;        // per fit: centred columns times w d
    std::vector<double> dist;       // per fit: the pair distances
    NnlsScratch nnls;
    TransformFit fit;
};

// The number of basis functions of a record of kind 7 or 8.
inline int basis_size(const MdsData& data) {
    return data.criterion == interval_stress ? 1 : data.target_products.ncol;
}

// Fits the transformation to the distances d (one per pair): sets
// work.fit and data.dhat. `work` must be used with this record only.
void fit_transformation(MdsData& data, TransformWork& work, const double* d);

// The same to the pair distances of X, computed on the team of `par` if
// not null (the same bits either way).
void fit_transformation_at(MdsData& data, TransformWork& work, ParallelWork* par,
                           const double* X);

struct TransformationResult {
    TransformFit fit;
    std::vector<double> dhat;  // per pair
};

// The transformation of a kind 7 or 8 problem fitted to the distances of
// in.conf, as an evaluation there fits it. Rejects other kinds with
// std::invalid_argument.
TransformationResult transformation_once(const ProblemInput& in, Host& host);

// Non-negative least squares in normal-equation form: minimises
// 0.5 b'Gb - r'b over b >= 0 (G: K x K, symmetric positive semidefinite,
// column-major), by the Lawson-Hanson active-set method. Columns that are
// constant or dependent on those chosen before are left at 0. Writes b.
void nonnegative_least_squares(const double* G, const double* r, int K, double* b,
                               NnlsScratch& scratch);

}  // namespace tavimor

#endif
