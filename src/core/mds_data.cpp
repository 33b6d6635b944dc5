#include "mds_data.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "fourth_power.h"
#include "radix_sort.h"
#include "storage.h"
#include "threads.h"

namespace tavimor {

const char* criterion_name(int criterion) {
    switch (criterion) {
        case nonmetric_stress: return "stress";
        case nonmetric_sstress: return "sstress";
        case metric_stress: return "metric_stress";
        case metric_sstress: return "metric_sstress";
        case sammon: return "sammon";
        case strain: return "strain";
        case interval_stress: return "interval";
        case spline_stress: return "spline";
        default: return "";
    }
}

const char* tie_mode_name(int tie_mode) {
    switch (tie_mode) {
        case primary_ties: return "primary";
        case secondary_ties: return "secondary";
        default: return "";
    }
}

namespace {

// Throws std::invalid_argument with the message that `format` makes of
// the arguments, as printf does.
#if defined(__GNUC__)
[[noreturn]] void reject(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
[[noreturn]] void reject(const char* format, ...) {
    char message[256];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    throw std::invalid_argument(message);
}

void require_length(const char* name, std::size_t have, std::size_t m) {
    if (have < m) reject("%s has %zu elements, fewer than the %zu of dissim", name, have, m);
}

void require_indices(const char* name, ArrayView<int> index, int m, int n_points) {
    for (int k = 0; k < m; ++k) {
        const int v = index[k];
        if (v < 0 || v >= n_points) {
            char value[16];
            std::snprintf(value, sizeof value, v == INT_MIN ? "NA" : "%d", v);
            reject("%s[%d] = %s is outside 0 ... n_points - 1 (n_points = %d)", name, k + 1, value,
                   n_points);
        }
    }
}

// The basis of kind 8: at least one row per pair, as many elements as its
// shape.
void require_basis(const MatrixView& basis, int m) {
    if (basis.nrow < 0 || basis.ncol < 0 ||
        basis.size < static_cast<std::size_t>(basis.nrow) * static_cast<std::size_t>(basis.ncol)) {
        reject("target_products has %zu elements, fewer than %d x %d", basis.size, basis.nrow,
               basis.ncol);
    }
    if (basis.ncol > 0 && basis.nrow < m) {
        reject("target_products (the spline basis) has %d rows, fewer than the %d pairs of dissim",
               basis.nrow, m);
    }
}

// Whether more consecutive pairs share pair_i than pair_j.
bool shares_first_side(ArrayView<int> pair_i, ArrayView<int> pair_j, int m);
// Sorts the pairs stably by dissimilarity (NaN last) and marks the tie
// blocks, on the team if there is one.
void build_order_and_blocks(MdsData& data, ThreadTeam* team);

}  // namespace

PairWeights pair_weights(const MdsData& data) {
    static const double ones[2] = {1.0, 1.0};
    return data.unit_weights ? PairWeights{ones, 0} : PairWeights{data.weights.data, -1};
}

void load_problem(MdsData& data, const ProblemInput& in, ThreadTeam* team) {
    const ArrayView<double> dissim = in.dissim, weights = in.weights;
    const ArrayView<int> pair_i = in.pair_i, pair_j = in.pair_j;
    const int n_points = in.n_points, criterion = in.criterion;
    const MatrixView& conf = in.conf;
    // A negative point count cannot size the configuration; report it the
    // way the standard library reports an impossible vector size.
    if (n_points < 0) throw std::length_error("cannot create std::vector larger than max_size()");
    if (conf.nrow != n_points) {
        reject("conf has %d rows, but n_points = %d", conf.nrow, n_points);
    }
    if (conf.ncol < 0 ||
        conf.size != static_cast<std::size_t>(conf.nrow) * static_cast<std::size_t>(conf.ncol)) {
        reject("conf has %zu elements, not %d x %d", conf.size, conf.nrow, conf.ncol);
    }
    if (dissim.size > static_cast<std::size_t>(max_pairs)) {
        reject("dissim has %zu elements, more than the %d pairs supported", dissim.size, max_pairs);
    }
    const int m = static_cast<int>(dissim.size);
    if (!in.unit_weights) require_length("weights", weights.size, dissim.size);
    require_length("pair_i", pair_i.size, dissim.size);
    require_length("pair_j", pair_j.size, dissim.size);
    require_indices("pair_i", pair_i, m, n_points);
    require_indices("pair_j", pair_j, m, n_points);
    if (criterion == strain && in.point_weights.size < static_cast<std::size_t>(n_points)) {
        reject("point_weights has %zu elements, fewer than n_points = %d", in.point_weights.size,
               n_points);
    }
    if (criterion == spline_stress) require_basis(in.target_products, m);

    data.n_points = n_points;
    data.n_dims = conf.ncol;
    data.criterion = criterion;
    data.tie_mode = in.tie_mode;
    data.n_pairs = m;
    data.pair_i = ArrayView<int>(pair_i.data, dissim.size);
    data.pair_j = ArrayView<int>(pair_j.data, dissim.size);
    // The gradient passes keep the entries of point pair_j[k] in registers
    // while consecutive pairs share it. A list whose consecutive pairs share
    // pair_i instead (R's pairs of a dist: (1, 2), (1, 3), ...) is read with
    // its two sides exchanged. No result changes by a bit: each entry
    // receives the same additions in the same order, the difference of the
    // coordinates and the sign of the update both flipped, which is exact.
    if (shares_first_side(pair_i, pair_j, m)) std::swap(data.pair_i, data.pair_j);
    data.dissim = dissim;
    data.unit_weights = in.unit_weights;
    data.weights = in.unit_weights ? ArrayView<double>()
                                   : ArrayView<double>(weights.data, dissim.size);

    // The fourth powers are computed a chunk at a time ahead of the sums
    // (see fourth_power.h); the sums still run pair by pair.
    constexpr int chunk = 256;
    double d4[chunk];
    double s2 = 0.0, s4 = 0.0, s1 = 0.0;
    for (int lo = 0; lo < m; lo += chunk) {
        const int len = std::min(chunk, m - lo);
        fourth_powers(dissim.data + lo, static_cast<std::size_t>(len), d4);
        for (int c = 0; c < len; ++c) {
            const double d = dissim[lo + c];
            const double w = in.unit_weights ? 1.0 : weights[lo + c];
            s2 += (w * d) * d;
            s4 += w * d4[c];
            s1 += w * d;
        }
    }
    data.sum_wd2 = s2;
    data.sum_wd4 = s4;
    data.sum_wd = s1;

    // The order first: its sort scratch is freed before the record's other
    // arrays of m entries are allocated. Only the disparity fit reads it.
    if (is_nonmetric(criterion)) {
        build_order_and_blocks(data, team);
    }
    const std::size_t pairs = static_cast<std::size_t>(m);
    data.dhat.clear();
    resize_for(data.dhat, pairs, "the disparities", pairs);
    data.group_index.clear();
    resize_for(data.group_index, pairs, "the disparity groups", pairs);
    data.n_groups = 0;

    data.target_products = in.target_products;
    data.product_weights = in.product_weights;
    data.point_weights = in.point_weights;
}

namespace {

bool shares_first_side(ArrayView<int> pair_i, ArrayView<int> pair_j, int m) {
    long long same_i = 0, same_j = 0;
    for (int k = 1; k < m; ++k) {
        same_i += pair_i[k] == pair_i[k - 1];
        same_j += pair_j[k] == pair_j[k - 1];
    }
    return same_i > same_j;
}

void build_order_and_blocks(MdsData& data, ThreadTeam* team) {
    const int m = data.n_pairs;
    const double* d = data.dissim.data;
    const std::size_t len = static_cast<std::size_t>(m);
    resize_for(data.order, len, "the order of the dissimilarities", len);
    int* order = data.order.data();
    // Ascending dissimilarity, NaN after every other value; equal values
    // (and the NaNs) keep ascending pair index: a stable radix sort on
    // order-preserving keys, which leaves the keys sorted too.
    // The keys and the sort's scratch are not zeroed when allocated, so
    // that on a team their pages are first written by its threads.
    std::unique_ptr<std::uint64_t[]> key;
    allocating(static_cast<double>(len) * sizeof(std::uint64_t),
               "the sort keys of the dissimilarities", len,
               [&] { key.reset(new std::uint64_t[len]); });
    std::uint64_t* keys = key.get();
    for_shares(team, len, [keys, order, d](std::size_t first, std::size_t last, int) {
        for (std::size_t k = first; k < last; ++k) {
            keys[k] = order_key(d[k]);
            order[k] = static_cast<int>(k);
        }
    });
    {
        std::unique_ptr<std::uint64_t[]> key_tmp;
        std::unique_ptr<int[]> idx_tmp;
        allocating(static_cast<double>(len) * (sizeof(std::uint64_t) + sizeof(int)),
                   "the sort of the dissimilarities", len, [&] {
                       key_tmp.reset(new std::uint64_t[len]);
                       idx_tmp.reset(new int[len]);
                   });
        if (team) {
            std::vector<std::vector<std::uint32_t>> counts;
            radix_sort_by_key(*team, keys, order, len, key_tmp.get(), idx_tmp.get(), counts);
        } else {
            std::vector<std::uint32_t> counts;
            radix_sort_by_key(keys, order, len, key_tmp.get(), idx_tmp.get(), counts);
        }
    }
    // A block starts where the value changes. Equal keys are equal values
    // (-0.0 and +0.0 included), except that every NaN (the largest key) is
    // a block of its own, as NaN equals nothing. Each share of the
    // positions counts its starts, then writes them after those before it.
    const std::uint64_t nan_key = ~std::uint64_t(0);
    auto starts_block = [keys, nan_key](std::size_t a) {
        return a == 0 || keys[a] != keys[a - 1] || keys[a] == nan_key;
    };
    const int parts = team ? team->size() : 1;
    std::vector<std::size_t> first_block(static_cast<std::size_t>(parts) + 1, 0);
    for_shares(team, len, [&](std::size_t first, std::size_t last, int part) {
        std::size_t count = 0;
        for (std::size_t a = first; a < last; ++a) count += starts_block(a) ? 1 : 0;
        first_block[part + 1] = count;
    });
    for (int part = 0; part < parts; ++part) first_block[part + 1] += first_block[part];
    const std::size_t n_blocks = first_block[parts];
    data.block_start.clear();
    data.block_start.shrink_to_fit();
    resize_for(data.block_start, n_blocks + 1, "the tie blocks of the dissimilarities", len);
    int* start = data.block_start.data();
    for_shares(team, len, [&](std::size_t first, std::size_t last, int part) {
        std::size_t b = first_block[part];
        for (std::size_t a = first; a < last; ++a) {
            if (starts_block(a)) start[b++] = static_cast<int>(a);
        }
    });
    start[n_blocks] = m;
}

}  // namespace

}  // namespace tavimor
