// Stable radix sort of indices by 64-bit keys: most significant digits
// first, short runs finished by insertion. Linear in the length for keys
// spread over their range.
#ifndef TAVIMOR_RADIX_SORT_H
#define TAVIMOR_RADIX_SORT_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavimor {

// Order-preserving sort key of a double: ascending keys are
// ascending values, -0.0 and +0.0 share a key, and NaN (of either sign)
// comes after everything.
inline std::uint64_t order_key(double v) {
    if (std::isnan(v)) return ~std::uint64_t(0);
    v += 0.0;  // -0.0 becomes +0.0
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const std::uint64_t sign = std::uint64_t(1) << 63;
    return (bits & sign) ? ~bits : (bits | sign);
}

namespace radix_detail {

// Runs of at most this many keys are sorted by insertion.
constexpr std::size_t leaf_length = 16;
// Digit widths: from 4 bits up to 11 (2,048 buckets), about one bucket per
// 4 keys (measured best on dissimilarities at n = 1,000 and 2,000).
constexpr int min_bits = 4, max_bits = 11;
constexpr std::size_t level_counts = (std::size_t(1) << max_bits) + 1;
// Every level takes at least min_bits off the width of the key range, so
// there are at most 64 / min_bits levels below the first.
constexpr std::size_t max_levels = 64 / min_bits + 1;

// Stable insertion sort of (key, idx)[0 .. len) into (to_key, to_idx),
// which may be the same arrays.
inline void insertion_sort_into(const std::uint64_t* key, const int* idx, std::size_t len,
                                std::uint64_t* to_key, int* to_idx) {
    for (std::size_t a = 0; a < len; ++a) {
        const std::uint64_t k = key[a];
        const int v = idx[a];
        std::size_t b = a;
        while (b > 0 && to_key[b - 1] > k) {
            to_key[b] = to_key[b - 1];
            to_idx[b] = to_idx[b - 1];
            --b;
        }
        to_key[b] = k;
        to_idx[b] = v;
    }
}

inline int digit_bits(std::size_t len) {
    int log2 = 0;
    while ((len >> (log2 + 1)) != 0) ++log2;
    return std::min(max_bits, std::max(min_bits, log2 - 2));
}

// Sorts (key, idx)[0 .. len) stably, leaving the result in (key, idx) or,
// with into_other, in (other_key, other_idx); the arrays not holding the
// result are scratch. One stable pass distributes the keys into buckets of
// equal key width between the least and the greatest key, then every
// bucket is sorted the same way with the arrays' roles swapped. counts
// holds this level's bucket starts and the levels below.
inline void msd_sort(std::uint64_t* key, int* idx, std::uint64_t* other_key, int* other_idx,
                     std::size_t len, bool into_other, std::uint32_t* counts) {
    if (len <= leaf_length) {
        if (into_other) {
            insertion_sort_into(key, idx, len, other_key, other_idx);
        } else {
            insertion_sort_into(key, idx, len, key, idx);
        }
        return;
    }
    std::uint64_t lo = key[0], hi = key[0];
    for (std::size_t a = 1; a < len; ++a) {
        lo = std::min(lo, key[a]);
        hi = std::max(hi, key[a]);
    }
    if (lo == hi) {
        // All keys equal: already in order.
        if (into_other) {
            std::memcpy(other_key, key, sizeof(std::uint64_t) * len);
            std::memcpy(other_idx, idx, sizeof(int) * len);
        }
        return;
    }
    const int bits = digit_bits(len);
    const std::size_t buckets = std::size_t(1) << bits;
    int shift = 0;
    while (((hi - lo) >> shift) >= buckets) ++shift;
    std::uint32_t* start = counts;
    std::fill(start, start + buckets + 1, 0u);
    for (std::size_t a = 0; a < len; ++a) ++start[((key[a] - lo) >> shift) + 1];
    for (std::size_t v = 0; v < buckets; ++v) start[v + 1] += start[v];
    // Fill positions in the counts of the level below, free until the
    // buckets are sorted.
    std::uint32_t* next = counts + level_counts;
    std::memcpy(next, start, sizeof(std::uint32_t) * buckets);
    for (std::size_t a = 0; a < len; ++a) {
        const std::uint64_t k = key[a];
        const std::uint32_t dst = next[(k - lo) >> shift]++;
        other_key[dst] = k;
        other_idx[dst] = idx[a];
    }
    for (std::size_t v = 0; v < buckets; ++v) {
        const std::size_t b = start[v], n = start[v + 1] - b;
        if (n > 0) {
            msd_sort(other_key + b, other_idx + b, key + b, idx + b, n, !into_other,
                     counts + level_counts);
        }
    }
}

}  // namespace radix_detail

// Sorts idx[0 .. len) stably by key[0 .. len), permuting both; key_tmp and
// idx_tmp are scratch of len entries, counts is reused between calls.
inline void radix_sort_by_key(std::uint64_t* key, int* idx, std::size_t len,
                              std::uint64_t* key_tmp, int* idx_tmp,
                              std::vector<std::uint32_t>& counts) {
    using namespace radix_detail;
    if (counts.size() < max_levels * level_counts) counts.resize(max_levels * level_counts);
    msd_sort(key, idx, key_tmp, idx_tmp, len, false, counts.data());
}

}  // namespace tavimor

#endif
