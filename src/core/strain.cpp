/*
 * Computes the weighted strain of a configuration and its gradient in one pass over all ordered
 * pairs of points. The points are first centred in work, then each pair adds its weighted squared
 * error to W and its pull on point j to H. The gradient is formed from H at the end, once the root
 * R is known.
 */
#include "strain.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace tavimor {

namespace {

// Entry (row, col) of a column-major matrix. An offset past the element
// count raises the subscript warning and yields NaN, so nothing outside the
// matrix is read and the result shows that the input was unusable.
inline double matrix_entry(const MatrixView& m, int row, int col, Host& host) {
    // Computed in 64 bits, since nrow * col can exceed the range of int.
    const std::int64_t offset =
        static_cast<std::int64_t>(row) + static_cast<std::int64_t>(m.nrow) * col;
    if (offset >= static_cast<std::int64_t>(m.size)) {
        host.warning("subscript out of bounds (index " + std::to_string(offset) +
                     " >= vector size " + std::to_string(m.size) + ")");
        return std::numeric_limits<double>::quiet_NaN();
    }
    return m.data[offset];
}

}  // namespace

double strain_criterion(const MdsData& data, StrainWork& work, const double* X, double* G) {
    const int n = data.n_points, p = data.n_dims;
    const double* w = data.point_weights.data;
    const MatrixView& A = data.target_products;
    const MatrixView& B = data.product_weights;
    Host& host = *data.host;
    const std::size_t np = static_cast<std::size_t>(n) * static_cast<std::size_t>(p);

    double wsum = 0.0;
    for (int i = 0; i < n; ++i) wsum += w[i];
    if (n < 1 && p == 0) return 0.0;

    work.centroid.assign(p, 0.0);
    work.centred.resize(np);
    work.accum.assign(np, 0.0);
    double* mean = work.centroid.data();
    double* Y = work.centred.data();
    double* H = work.accum.data();
    for (int k = 0; k < p; ++k) {
        const double* x = X + static_cast<std::size_t>(k) * n;
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += w[i] * x[i];
        mean[k] = s / wsum;
    }
    for (int k = 0; k < p; ++k) {
        const std::size_t off = static_cast<std::size_t>(k) * n;
        for (int i = 0; i < n; ++i) Y[i + off] = X[i + off] - mean[k];
    }

    double W = 0.0;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const double b = matrix_entry(B, j, i, host);
            // A pair of weight 0 is skipped before its target is read, so a NaN there does no
            // harm.
            if (b == 0) continue;
            double v = 0.0;
            for (int k = 0; k < p; ++k) {
                const std::size_t off = static_cast<std::size_t>(k) * n;
                v += Y[j + off] * Y[i + off];
            }
            v = v - matrix_entry(A, j, i, host);
            W = W + (matrix_entry(B, j, i, host) * v) * v;
            const double t = v * matrix_entry(B, j, i, host);
            for (int k = 0; k < p; ++k) {
                const std::size_t off = static_cast<std::size_t>(k) * n;
                H[j + off] = Y[i + off] * t + H[j + off];
            }
        }
    }

    const double R = std::sqrt(W);
    // A perfect fit returns before the division by R and leaves G as the caller zeroed it. A NaN
    // in W passes this test and reaches the result.
    if (!(W < 0) && R <= 0) return 0.0;
    if (p == 0) return R;

    work.col_sums.assign(p, 0.0);
    double* s = work.col_sums.data();
    for (int k = 0; k < p; ++k) {
        const std::size_t off = static_cast<std::size_t>(k) * n;
        double sum = 0.0;
        for (int i = 0; i < n; ++i) sum += H[i + off];
        s[k] = sum;
    }
    for (int k = 0; k < p; ++k) {
        const std::size_t off = static_cast<std::size_t>(k) * n;
        for (int i = 0; i < n; ++i) {
            // The s[k] term carries the centroid's own dependence on point i. The factor 4 joins
            // the 2 of the square with the 2 of a point standing in both row and column, for
            // symmetric A and B. With x = (0, 2), unit weights and a zero target, R = 2, H = (-2,
            // 2) and G = (-2, 2).
            G[i + off] = ((H[i + off] - (w[i] * s[k]) / wsum) * 4.0) / (R + R);
        }
    }
    return R;
}

}  // namespace tavimor
