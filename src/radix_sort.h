// Stable least-significant-digit radix sort of indices by 64-bit keys, 11
// bits per pass (six passes cover the key); passes in which every key has
// the same digit are skipped. Linear in the length.
#ifndef TAVIMOR_RADIX_SORT_H
#define TAVIMOR_RADIX_SORT_H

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

constexpr int radix_bits = 11;
constexpr int radix_passes = (64 + radix_bits - 1) / radix_bits;
constexpr std::uint64_t radix_mask = (std::uint64_t(1) << radix_bits) - 1;

// Sorts idx[0 .. len) stably by key[0 .. len), permuting both; key_tmp and
// idx_tmp are scratch of len entries, counts is reused between calls.
inline void radix_sort_by_key(std::uint64_t* key, int* idx, std::size_t len,
                              std::uint64_t* key_tmp, int* idx_tmp,
                              std::vector<std::uint32_t>& counts) {
    if (len == 0) return;
    counts.assign(static_cast<std::size_t>(radix_passes) << radix_bits, 0);
    std::uint32_t* count = counts.data();
    for (std::size_t a = 0; a < len; ++a) {
        const std::uint64_t k = key[a];
        for (int b = 0; b < radix_passes; ++b) {
            ++count[(static_cast<std::size_t>(b) << radix_bits) + ((k >> (radix_bits * b)) & radix_mask)];
        }
    }
    std::uint64_t* const key0 = key;
    int* const idx0 = idx;
    for (int b = 0; b < radix_passes; ++b) {
        std::uint32_t* c = count + (static_cast<std::size_t>(b) << radix_bits);
        const int shift = radix_bits * b;
        if (c[(key[0] >> shift) & radix_mask] == static_cast<std::uint32_t>(len)) continue;
        std::uint32_t pos = 0;
        for (std::size_t v = 0; v <= radix_mask; ++v) {
            const std::uint32_t n = c[v];
            c[v] = pos;
            pos += n;
        }
        for (std::size_t a = 0; a < len; ++a) {
            const std::uint64_t k = key[a];
            const std::uint32_t dst = c[(k >> shift) & radix_mask]++;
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

}  // namespace tavimor

#endif
