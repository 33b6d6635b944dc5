/*
 * Fits pair distances by weighted least squares with an intercept plus basis columns whose slopes
 * may not be negative. The first fit with a TransformWork caches the column means and centred
 * cross products; later fits compute only what depends on the distances. An active-set solver
 * finds the slopes, the intercept follows from the means, and the fitted values go to data.dhat. A
 * TransformWork thus serves one problem, whose columns and weights must stay unchanged.
 */
#include "transformation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "pair_kernels.h"
#include "parallel.h"

namespace tavimor {

TransformWork::TransformWork() = default;
TransformWork::~TransformWork() = default;

namespace {

// The basis columns, their weighted means and the cross products of the
// centred columns, each a sum in ascending pair order.
void prepare(const MdsData& data, TransformWork& work) {
    const int m = data.n_pairs;
    const int K = basis_size(data);
    const PairWeights w = pair_weights(data);
    // These point into the problem's own arrays, which must outlive work. Interval stress uses the
    // dissimilarities themselves, the other kinds the columns of target_products.
    work.column.assign(static_cast<std::size_t>(K), nullptr);
    for (int j = 0; j < K; ++j) {
        work.column[j] = data.criterion == interval_stress
                             ? data.dissim.data
                             : data.target_products.data +
                                   static_cast<std::size_t>(j) * data.target_products.nrow;
    }
    double sw = 0.0;
    bool unit = true;
    for (int k = 0; k < m; ++k) {
        sw += w[k];
        unit = unit && w[k] == 1.0;
    }
    work.sum_w = sw;
    work.unit_weights = unit;
    work.mean.assign(static_cast<std::size_t>(K), 0.0);
    for (int j = 0; j < K; ++j) {
        const double* B = work.column[j];
        double s = 0.0;
        for (int k = 0; k < m; ++k) s += w[k] * B[k];
        work.mean[j] = sw > 0 ? s / sw : 0.0;
    }
    work.gram.assign(static_cast<std::size_t>(K) * K, 0.0);
    for (int j = 0; j < K; ++j) {
        for (int l = 0; l <= j; ++l) {
            const double* Bj = work.column[j];
            const double* Bl = work.column[l];
            const double mj = work.mean[j], ml = work.mean[l];
            double s = 0.0;
            for (int k = 0; k < m; ++k) s += w[k] * (Bj[k] - mj) * (Bl[k] - ml);
            work.gram[j + l * K] = s;
            work.gram[l + j * K] = s;
        }
    }
    work.rhs.assign(static_cast<std::size_t>(K), 0.0);
    work.fit.coef.assign(static_cast<std::size_t>(K), 0.0);
    work.ready = true;
}

// Cholesky factor (lower, column-major, size q x q) of the rows and columns
// `index` of G; false when a pivot is not above rel times its diagonal
// entry (a column dependent on those before it).
bool cholesky(const double* G, int K, const int* index, int q, double* L, double rel) {
    for (int c = 0; c < q; ++c) {
        for (int r = c; r < q; ++r) {
            double s = G[index[r] + index[c] * K];
            for (int t = 0; t < c; ++t) s -= L[r + t * q] * L[c + t * q];
            if (r == c) {
                const double g = G[index[c] + index[c] * K];
                // s is what remains of the diagonal once the earlier columns are taken out. For G
                // = [4 2; 2 1] the second pivot is 1 - 1 * 1 = 0, so the columns count as
                // dependent. The negated test also rejects NaN.
                if (!(s > rel * g)) return false;
                L[c + c * q] = std::sqrt(s);
            } else {
                L[r + c * q] = s / L[c + c * q];
            }
        }
    }
    return true;
}

// Solves L L' z = y in place (z of size q).
void cholesky_solve(const double* L, int q, double* z) {
    for (int r = 0; r < q; ++r) {
        double s = z[r];
        for (int t = 0; t < r; ++t) s -= L[r + t * q] * z[t];
        z[r] = s / L[r + r * q];
    }
    for (int r = q - 1; r >= 0; --r) {
        double s = z[r];
        for (int t = r + 1; t < q; ++t) s -= L[t + r * q] * z[t];
        z[r] = s / L[r + r * q];
    }
}

}  // namespace

// Minimises b'Gb - 2 r'b over b >= 0, for a symmetric K x K matrix G. The outer loop admits the
// column with the largest gradient gain; the inner loop solves for the passive columns without
// bounds and drops some until that solution is positive. A column marked excluded stays out for
// the rest of the call.
void nonnegative_least_squares(const double* G, const double* r, int K, double* b,
                               NnlsScratch& s) {
    enum : int { zero = 0, passive = 1, excluded = 2 };
    const std::size_t len = static_cast<std::size_t>(K);
    s.state.assign(len, zero);
    s.index.resize(len);
    s.z.resize(len);
    s.chol.resize(len * len);
    std::fill(b, b + K, 0.0);
    // Scale of the optimality test: the largest correlation-like term
    // |r_j| / sqrt(G_jj).
    double scale = 0.0;
    for (int j = 0; j < K; ++j) {
        const double g = G[j + j * K];
        // A constant column has a centred square of 0 and cannot be told from the intercept, so it
        // keeps coefficient 0.
        if (!(g > 0) || !std::isfinite(g) || !std::isfinite(r[j])) {
            s.state[j] = excluded;
        } else {
            scale = std::max(scale, std::fabs(r[j]) / std::sqrt(g));
        }
    }
    const double rel = 1e-12;
    // Each outer step adds a column and each inner step removes at least
    // one, so 3K + 1 outer steps are more than the method takes.
    for (int outer = 0; outer <= 3 * K; ++outer) {
        int best = -1;
        double best_w = 0.0;
        for (int j = 0; j < K; ++j) {
            if (s.state[j] != zero) continue;
            // wj is half the rate at which the objective falls as b[j] rises. The tolerance grows
            // with sqrt(G_jj), so rescaling a column does not change whether it passes.
            double wj = r[j];
            for (int l = 0; l < K; ++l) wj -= G[j + l * K] * b[l];
            const double tol = 1e-13 * scale * std::sqrt(G[j + j * K]);
            if (wj > tol && wj > best_w) {
                best = j;
                best_w = wj;
            }
        }
        if (best < 0) break;
        s.state[best] = passive;
        for (int inner = 0; inner <= K; ++inner) {
            int q = 0;
            for (int j = 0; j < K; ++j) {
                if (s.state[j] == passive) s.index[q++] = j;
            }
            if (!cholesky(G, K, s.index.data(), q, s.chol.data(), rel)) {
                // Only the column just added can make the set dependent.
                s.state[best] = excluded;
                break;
            }
            for (int c = 0; c < q; ++c) s.z[c] = r[s.index[c]];
            cholesky_solve(s.chol.data(), q, s.z.data());
            bool stuck = false;
            // Tested in the first inner step only, where b[best] is still 0: a z of 0 or less
            // would send the column straight back out, and the outer loop could pick it again.
            for (int c = 0; c < q && inner == 0; ++c) stuck = stuck || (s.index[c] == best && !(s.z[c] > 0));
            if (stuck) {
                // The column that entered cannot move up (by rounding).
                s.state[best] = excluded;
                break;
            }
            // Move from b towards z as far as b stays non-negative; the
            // column that reaches 0 first (and any other at 0) leaves.
            double alpha = 2.0;
            int hit = -1;
            for (int c = 0; c < q; ++c) {
                const int j = s.index[c];
                if (s.z[c] > 0) continue;
                // The share of the way to z at which b[j] reaches 0: from b = 2 to z = -2 it is 2
                // / 4 = 0.5. It does not exceed 1, so the starting alpha of 2 yields to the first
                // candidate.
                const double t = b[j] > 0 ? b[j] / (b[j] - s.z[c]) : 0.0;
                if (t < alpha) {
                    alpha = t;
                    hit = j;
                }
            }
            if (hit < 0) {
                for (int c = 0; c < q; ++c) b[s.index[c]] = s.z[c];
                break;
            }
            for (int c = 0; c < q; ++c) {
                const int j = s.index[c];
                b[j] += alpha * (s.z[c] - b[j]);
                // hit is zeroed by index, since rounding in the step can leave it slightly above
                // 0.
                if (j == hit || !(b[j] > 0)) {
                    b[j] = 0.0;
                    s.state[j] = zero;
                }
            }
        }
    }
}

void fit_transformation(MdsData& data, TransformWork& work, const double* d) {
    if (!work.ready) prepare(data, work);
    const int m = data.n_pairs;
    const int K = static_cast<int>(work.column.size());
    const PairWeights w = pair_weights(data);
    double s0 = 0.0;
    for (int k = 0; k < m; ++k) s0 += w[k] * d[k];
    for (int j = 0; j < K; ++j) {
        const double* B = work.column[j];
        const double mj = work.mean[j];
        double s = 0.0;
        // d needs no centring, as a column's weighted deviations sum to 0. With B = (1, 2, 3), d =
        // (2, 4, 6) and unit weights, rhs is 4 and gram 2, giving slope 2 and intercept 4 - 2 * 2
        // = 0.
        for (int k = 0; k < m; ++k) s += w[k] * (B[k] - mj) * d[k];
        work.rhs[j] = s;
    }
    double* b = work.fit.coef.data();
    nonnegative_least_squares(work.gram.data(), work.rhs.data(), K, b, work.nnls);
    double a = work.sum_w > 0 ? s0 / work.sum_w : 0.0;
    for (int j = 0; j < K; ++j) a -= b[j] * work.mean[j];
    work.fit.intercept = a;
    double* h = data.dhat.data();
    for (int k = 0; k < m; ++k) {
        double v = a;
        for (int j = 0; j < K; ++j) v += b[j] * work.column[j][k];
        h[k] = v;
    }
}

void fit_transformation_at(MdsData& data, TransformWork& work, ParallelWork* par,
                           const double* X) {
    const int m = data.n_pairs;
    work.dist.resize(static_cast<std::size_t>(m));
    double* dist = work.dist.data();
    // Each block writes its own stretch lo ... hi - 1 of dist. The sums of the fit then run
    // serially over the full array, so their order does not depend on the blocks.
    const auto fill = [&](int lo, int hi) { pair_distances(data, X, lo, hi - lo, dist + lo); };
    if (par) {
        for_blocks(*par, m, fill);
    } else {
        fill(0, m);
    }
    fit_transformation(data, work, dist);
}

TransformationResult transformation_once(const ProblemInput& in, Host& host) {
    // Checked before load_problem, so an unsuitable kind is rejected before any loading.
    if (!is_transformation(in.criterion)) {
        throw std::invalid_argument("criterion = " + std::to_string(in.criterion) +
                                    " has no fitted transformation (7 or 8 has)");
    }
    MdsData data;
    data.host = &host;
    load_problem(data, in);
    TransformWork work;
    fit_transformation_at(data, work, nullptr, in.conf.data);
    return {std::move(work.fit), std::move(data.dhat)};
}

}  // namespace tavimor
