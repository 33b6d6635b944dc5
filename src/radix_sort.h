// Stable radix sorts of indices by 64-bit keys (least significant digit
// first; long arrays are first split into key ranges). Linear in the
// length.
#ifndef TAVIMOR_RADIX_SORT_H
#define TAVIMOR_RADIX_SORT_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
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

// Stable least-significant-digit sort with Bits-bit digits: counts every
// digit in one pass, then one scatter pass per digit, skipping digits that
// all keys share. The result ends in key/idx; key_tmp and idx_tmp are
// scratch of len entries, counts is reused between calls.
template <int Bits>
inline void lsd_radix_sort(std::uint64_t* key, int* idx, std::size_t len, std::uint64_t* key_tmp,
                           int* idx_tmp, std::vector<std::uint32_t>& counts) {
    constexpr int passes = (64 + Bits - 1) / Bits;
    constexpr std::uint64_t mask = (std::uint64_t(1) << Bits) - 1;
    if (len == 0) return;
    counts.assign(static_cast<std::size_t>(passes) << Bits, 0);
    std::uint32_t* count = counts.data();
    for (std::size_t a = 0; a < len; ++a) {
        const std::uint64_t k = key[a];
        for (int b = 0; b < passes; ++b) {
            ++count[(static_cast<std::size_t>(b) << Bits) + ((k >> (Bits * b)) & mask)];
        }
    }
    std::uint64_t* const key0 = key;
    int* const idx0 = idx;
    for (int b = 0; b < passes; ++b) {
        std::uint32_t* c = count + (static_cast<std::size_t>(b) << Bits);
        const int shift = Bits * b;
        if (c[(key[0] >> shift) & mask] == static_cast<std::uint32_t>(len)) continue;
        std::uint32_t pos = 0;
        for (std::size_t v = 0; v <= mask; ++v) {
            const std::uint32_t n = c[v];
            c[v] = pos;
            pos += n;
        }
        for (std::size_t a = 0; a < len; ++a) {
            const std::uint64_t k = key[a];
            const std::uint32_t dst = c[(k >> shift) & mask]++;
            key_tmp[dst] = k;
            idx_tmp[dst] = idx[a];
        }
        std::swap(key, key_tmp);
        std::swap(idx, idx_tmp);
    }
    if (idx != idx0) {
        std::memcpy(idx0, idx, sizeof(int) * len);
        std::memcpy(key0, key, sizeof(std::uint64_t) * len);
    }
}

// Lengths from which radix_sort_by_key first splits the keys into ranges.
constexpr std::size_t radix_split_length = std::size_t(1) << 16;

// Sorts idx[0 .. len) stably by key[0 .. len), permuting both; key_tmp and
// idx_tmp are scratch of len entries, counts is reused between calls.
//
// Short arrays: one LSD sort with 11-bit digits. Long ones: every LSD pass
// over the whole array would scatter to 2,048 places far apart in memory,
// bound by cache and TLB misses. So one stable pass first splits the keys
// into 2,048 consecutive key ranges of equal width, then each part, which
// mostly fits in cache, is sorted by an LSD sort with 8-bit digits (the
// digits its keys share are skipped). Both steps are stable, so the order
// is the same as the plain LSD sort's.
inline void radix_sort_by_key(std::uint64_t* key, int* idx, std::size_t len,
                              std::uint64_t* key_tmp, int* idx_tmp,
                              std::vector<std::uint32_t>& counts) {
    if (len < radix_split_length) {
        lsd_radix_sort<11>(key, idx, len, key_tmp, idx_tmp, counts);
        return;
    }
    std::uint64_t lo_key = key[0], hi_key = key[0];
    for (std::size_t a = 1; a < len; ++a) {
        lo_key = std::min(lo_key, key[a]);
        hi_key = std::max(hi_key, key[a]);
    }
    if (lo_key == hi_key) return;  // all keys equal: already in order
    // Parts are consecutive key ranges of 2^shift keys from the smallest.
    constexpr int split_bits = 11;
    constexpr std::size_t parts = std::size_t(1) << split_bits;
    int shift = 0;
    while (((hi_key - lo_key) >> shift) >= parts) ++shift;
    auto part_of = [lo_key, shift](std::uint64_t k) {
        return static_cast<std::size_t>((k - lo_key) >> shift);
    };
    // Part starts and fill positions (16 KB on the stack: no allocation).
    std::uint32_t start[parts + 1] = {};
    std::uint32_t next[parts];
    for (std::size_t a = 0; a < len; ++a) ++start[part_of(key[a]) + 1];
    for (std::size_t v = 0; v < parts; ++v) {
        start[v + 1] += start[v];
        next[v] = start[v];
    }
    for (std::size_t a = 0; a < len; ++a) {
        const std::uint64_t k = key[a];
        const std::uint32_t dst = next[part_of(k)]++;
        key_tmp[dst] = k;
        idx_tmp[dst] = idx[a];
    }
    for (std::size_t v = 0; v < parts; ++v) {
        const std::size_t lo = start[v], n = start[v + 1] - lo;
        if (n > 1) {
            lsd_radix_sort<8>(key_tmp + lo, idx_tmp + lo, n, key + lo, idx + lo, counts);
        }
    }
    std::memcpy(idx, idx_tmp, sizeof(int) * len);
    std::memcpy(key, key_tmp, sizeof(std::uint64_t) * len);
}

}  // namespace tavimor

#endif
