#include "disparities.h"

#include <cmath>
#include <cstring>

namespace tavimor {

void reserve_stack(PavaStack& stack, int capacity) {
    if (static_cast<int>(stack.value.size()) >= capacity) return;
    stack.value.resize(capacity);
    stack.weight.resize(capacity);
    stack.size.resize(capacity);
}

void pool_adjacent_violators(const double* values, const double* weights, int L,
                             double* fitted, int* groups) {
    if (L <= 0) return;
    PavaStack stack;
    reserve_stack(stack, L);
    const int n_groups = pool_groups(
        L, [values](int e) { return values[e]; }, [weights](int e) { return weights[e]; }, stack);
    int a = 0;
    for (int g = 0; g < n_groups; ++g) {
        for (int s = 0; s < stack.size[g]; ++s, ++a) {
            fitted[a] = stack.value[g];
            groups[a] = g;
        }
    }
}

namespace {

// Sort key of a distance: its bit pattern, which orders non-negative doubles
// as unsigned integers; NaN sorts after everything.
inline std::uint64_t distance_key(double v) {
    if (std::isnan(v)) return ~std::uint64_t(0);
    v += 0.0;  // -0.0 becomes +0.0
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Insertion sort of a short run of pair indices by distance; stable.
void insertion_sort(int* p, int len, const double* d) {
    for (int a = 1; a < len; ++a) {
        const int k = p[a];
        const std::uint64_t key = distance_key(d[k]);
        int b = a;
        while (b > 0 && distance_key(d[p[b - 1]]) > key) {
            p[b] = p[b - 1];
            --b;
        }
        p[b] = k;
    }
}

// Stable least-significant-digit radix sort of a run of pair indices by
// distance, one byte per pass; passes in which every key has the same byte
// are skipped. Linear in the run length, so large tie blocks stay cheap.
void radix_sort(int* p, int len, const double* d, MdsData& data) {
    if (static_cast<int>(data.sort_keys.size()) < len) {
        data.sort_keys.resize(len);
        data.sort_keys_tmp.resize(len);
        data.sort_tmp.resize(len);
    }
    std::uint64_t* key = data.sort_keys.data();
    std::uint64_t* key_tmp = data.sort_keys_tmp.data();
    int* idx = p;
    int* idx_tmp = data.sort_tmp.data();
    std::size_t count[8][256] = {};
    for (int a = 0; a < len; ++a) {
        const std::uint64_t k = distance_key(d[p[a]]);
        key[a] = k;
        for (int b = 0; b < 8; ++b) ++count[b][(k >> (8 * b)) & 0xff];
    }
    for (int b = 0; b < 8; ++b) {
        std::size_t* c = count[b];
        const std::uint64_t first = (key[0] >> (8 * b)) & 0xff;
        if (c[first] == static_cast<std::size_t>(len)) continue;
        std::size_t pos = 0;
        for (int v = 0; v < 256; ++v) {
            const std::size_t n = c[v];
            c[v] = pos;
            pos += n;
        }
        for (int a = 0; a < len; ++a) {
            const std::size_t dst = c[(key[a] >> (8 * b)) & 0xff]++;
            key_tmp[dst] = key[a];
            idx_tmp[dst] = idx[a];
        }
        std::swap(key, key_tmp);
        std::swap(idx, idx_tmp);
    }
    if (idx != p) std::memcpy(p, idx, sizeof(int) * static_cast<std::size_t>(len));
}

// Orders the pairs of one tie block by ascending distance; equal distances
// keep ascending pair index, so the fit does not depend on the sort used.
void sort_block(int* p, int len, const double* d, MdsData& data) {
    if (len < 48) {
        insertion_sort(p, len, d);
    } else {
        radix_sort(p, len, d, data);
    }
}

void fit_primary(MdsData& data, const double* d) {
    const int m = data.n_pairs;
    data.perm.assign(data.order.begin(), data.order.end());
    int* P = data.perm.data();
    const int n_blocks = static_cast<int>(data.block_start.size()) - 1;
    for (int t = 0; t < n_blocks; ++t) {
        const int lo = data.block_start[t];
        const int len = data.block_start[t + 1] - lo;
        if (len >= 2) sort_block(P + lo, len, d, data);
    }
    reserve_stack(data.pava, m);
    const double* w = data.weights.data;
    const int n_groups = pool_groups(
        m, [P, d](int a) { return d[P[a]]; }, [P, w](int a) { return w[P[a]]; }, data.pava);
    int a = 0;
    for (int g = 0; g < n_groups; ++g) {
        const double v = data.pava.value[g];
        for (int s = data.pava.size[g]; s > 0; --s, ++a) {
            data.dhat[P[a]] = v;
            data.group_index[P[a]] = g;
        }
    }
    data.n_groups = n_groups;
}

void fit_secondary(MdsData& data, const double* d) {
    const int n_blocks = static_cast<int>(data.block_start.size()) - 1;
    if (n_blocks <= 0) {
        data.n_groups = 0;
        return;
    }
    const int* order = data.order.data();
    const int* start = data.block_start.data();
    const double* w = data.weights.data;
    reserve_stack(data.pava, n_blocks);
    // The element of block t is computed when the regression reaches it,
    // and its weight right after: keep the block sum for the weight call.
    double block_weight = 0.0;
    auto value_of = [&](int t) {
        double wt = 0.0, mt = 0.0;
        for (int a = start[t]; a < start[t + 1]; ++a) {
            const int k = order[a];
            wt += w[k];
            mt += w[k] * d[k];
        }
        block_weight = wt;
        return wt > 0 ? mt / wt : 0.0;
    };
    auto weight_of = [&](int) { return block_weight; };
    const int n_groups = pool_groups(n_blocks, value_of, weight_of, data.pava);
    // Every pair of a tie block takes its block's group and value.
    int t = 0;
    for (int g = 0; g < n_groups; ++g) {
        const double v = data.pava.value[g];
        const int end_block = t + data.pava.size[g];
        for (int a = start[t]; a < start[end_block]; ++a) {
            const int k = order[a];
            data.dhat[k] = v;
            data.group_index[k] = g;
        }
        t = end_block;
    }
    data.n_groups = n_groups;
}

}  // namespace

void fit_disparities(MdsData& data, const double* d) {
    if (data.tie_mode == 1) {
        fit_primary(data, d);
    } else {
        fit_secondary(data, d);
    }
}

}  // namespace tavimor
