// Stable radix sort of indices by 64-bit keys, or by doubles in their
// order_key order: most significant digits first, short runs finished by
// insertion. Linear in the length for keys spread over their range.
#ifndef TAVIMOR_RADIX_SORT_H
#define TAVIMOR_RADIX_SORT_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "threads.h"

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

// The bits a sort compares: keys held as integers are used as they are;
// doubles through order_key, so that a sort of doubles moves the values
// themselves, every bit kept.
inline std::uint64_t key_bits(std::uint64_t k) { return k; }
inline std::uint64_t key_bits(double v) { return order_key(v); }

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
template <class K>
inline void insertion_sort_into(const K* key, const int* idx, std::size_t len, K* to_key,
                                int* to_idx) {
    for (std::size_t a = 0; a < len; ++a) {
        const K k = key[a];
        const std::uint64_t kb = key_bits(k);
        const int v = idx[a];
        std::size_t b = a;
        while (b > 0 && key_bits(to_key[b - 1]) > kb) {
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

// The least and the greatest key bits of key[0 .. len), len > 0.
template <class K>
void key_range(const K* key, std::size_t len, std::uint64_t& lo, std::uint64_t& hi) {
    lo = hi = key_bits(key[0]);
    for (std::size_t a = 1; a < len; ++a) {
        lo = std::min(lo, key_bits(key[a]));
        hi = std::max(hi, key_bits(key[a]));
    }
}

// The buckets of one level: start[v] is where bucket v begins in the
// sorted sequence (start[count] = len), bucket v holding the keys whose
// bits minus lo, shifted right by shift, are v.
struct Buckets {
    std::uint32_t* start;
    std::size_t count;
    int shift;
};

// Counts the keys of the buckets of key[0 .. len), whose key bits lie in
// lo ... hi (lo < hi), into counts.
template <class K>
Buckets count_buckets(const K* key, std::size_t len, std::uint64_t lo, std::uint64_t hi,
                      std::uint32_t* counts) {
    Buckets bk{counts, std::size_t(1) << digit_bits(len), 0};
    while (((hi - lo) >> bk.shift) >= bk.count) ++bk.shift;
    std::fill(bk.start, bk.start + bk.count + 1, 0u);
    for (std::size_t a = 0; a < len; ++a) ++bk.start[((key_bits(key[a]) - lo) >> bk.shift) + 1];
    for (std::size_t v = 0; v < bk.count; ++v) bk.start[v + 1] += bk.start[v];
    return bk;
}

// Sorts (key, idx)[0 .. len) stably, leaving the result in (key, idx) or,
// with into_other, in (other_key, other_idx); the arrays not holding the
// result are scratch. One stable pass distributes the keys into buckets of
// equal key width between the least and the greatest key, then every
// bucket is sorted the same way with the arrays' roles swapped. counts
// holds this level's bucket starts and the levels below.
template <class K>
void msd_sort(K* key, int* idx, K* other_key, int* other_idx, std::size_t len, bool into_other,
              std::uint32_t* counts) {
    if (len <= leaf_length) {
        if (into_other) {
            insertion_sort_into(key, idx, len, other_key, other_idx);
        } else {
            insertion_sort_into(key, idx, len, key, idx);
        }
        return;
    }
    std::uint64_t lo, hi;
    key_range(key, len, lo, hi);
    if (lo == hi) {
        // All keys equal: already in order.
        if (into_other) {
            std::memcpy(other_key, key, sizeof(K) * len);
            std::memcpy(other_idx, idx, sizeof(int) * len);
        }
        return;
    }
    const Buckets bk = count_buckets(key, len, lo, hi, counts);
    // Fill positions in the counts of the level below, free until the
    // buckets are sorted.
    std::uint32_t* next = counts + level_counts;
    std::memcpy(next, bk.start, sizeof(std::uint32_t) * bk.count);
    for (std::size_t a = 0; a < len; ++a) {
        const K k = key[a];
        const std::uint32_t dst = next[(key_bits(k) - lo) >> bk.shift]++;
        other_key[dst] = k;
        other_idx[dst] = idx[a];
    }
    for (std::size_t v = 0; v < bk.count; ++v) {
        const std::size_t b = bk.start[v], n = bk.start[v + 1] - b;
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

// The same on a team of threads, with counts[part] reused between calls
// (resized here). The first level is shared out by stretches of the
// array: each thread finds the key range of its stretch, counts its keys
// into the buckets, and then moves them to its own places in each bucket,
// after those of the stretches before it, so the distribution stays
// stable; then the buckets are sorted as above, each by one thread. A
// stable sort has one result: the order is the same to the index.
inline void radix_sort_by_key(ThreadTeam& team, std::uint64_t* key, int* idx, std::size_t len,
                              std::uint64_t* key_tmp, int* idx_tmp,
                              std::vector<std::vector<std::uint32_t>>& counts) {
    using namespace radix_detail;
    const int parts = team.size();
    counts.resize(static_cast<std::size_t>(parts));
    for (std::vector<std::uint32_t>& c : counts) {
        if (c.size() < max_levels * level_counts) c.resize(max_levels * level_counts);
    }
    if (len <= leaf_length || parts == 1) {
        msd_sort(key, idx, key_tmp, idx_tmp, len, false, counts[0].data());
        return;
    }
    std::vector<std::uint64_t> lows(static_cast<std::size_t>(parts), ~std::uint64_t(0));
    std::vector<std::uint64_t> highs(static_cast<std::size_t>(parts), 0);
    for_shares(&team, len, [&](std::size_t first, std::size_t last, int part) {
        if (first == last) return;
        std::uint64_t l, h;  // not in lows and highs, which share cache lines
        key_range(key + first, last - first, l, h);
        lows[part] = l;
        highs[part] = h;
    });
    const std::uint64_t lo = *std::min_element(lows.begin(), lows.end());
    const std::uint64_t hi = *std::max_element(highs.begin(), highs.end());
    if (lo == hi) return;  // all keys equal: already in order
    const std::size_t n_buckets = std::size_t(1) << digit_bits(len);
    int shift = 0;
    while (((hi - lo) >> shift) >= n_buckets) ++shift;
    const auto bucket = [lo, shift](std::uint64_t k) { return (k - lo) >> shift; };
    for_shares(&team, len, [&](std::size_t first, std::size_t last, int part) {
        std::uint32_t* c = counts[part].data();
        std::fill(c, c + n_buckets, 0u);
        for (std::size_t a = first; a < last; ++a) ++c[bucket(key[a])];
    });
    // Each stretch's first place in each bucket (in its counts), and where
    // each bucket starts.
    std::vector<std::uint32_t> start(n_buckets + 1);
    std::uint32_t at = 0;
    for (std::size_t v = 0; v < n_buckets; ++v) {
        start[v] = at;
        for (int part = 0; part < parts; ++part) {
            const std::uint32_t c = counts[part][v];
            counts[part][v] = at;
            at += c;
        }
    }
    start[n_buckets] = at;
    for_shares(&team, len, [&](std::size_t first, std::size_t last, int part) {
        std::uint32_t* next = counts[part].data();
        for (std::size_t a = first; a < last; ++a) {
            const std::uint32_t dst = next[bucket(key[a])]++;
            key_tmp[dst] = key[a];
            idx_tmp[dst] = idx[a];
        }
    });
    std::atomic<std::size_t> next_bucket{0};
    auto sort_buckets = [&](int part) {
        for (std::size_t v = next_bucket++; v < n_buckets; v = next_bucket++) {
            const std::size_t b = start[v], n = start[v + 1] - b;
            if (n > 0) {
                msd_sort(key_tmp + b, idx_tmp + b, key + b, idx + b, n, true,
                         counts[part].data());
            }
        }
    };
    team.run(sort_buckets);
}

// The same order for a sequence that is not stored: gen(r, k, i) sets k and
// i to entry r (r = 0 ... len - 1), and must give the same entry each time
// it is asked. The sorted entries go to key[0 .. len) and idx[0 .. len).
// The sequence is read twice from gen: once into key and idx for the key
// range and the first level's bucket counts, once to distribute it into
// the buckets there; only the levels below need scratch, of the size of
// the largest bucket.
template <class K, class Gen>
void radix_sort_generated(std::size_t len, Gen gen, K* key, int* idx, std::vector<K>& key_tmp,
                          std::vector<int>& idx_tmp, std::vector<std::uint32_t>& counts) {
    using namespace radix_detail;
    if (len == 0) return;
    for (std::size_t r = 0; r < len; ++r) gen(r, key[r], idx[r]);
    if (len <= leaf_length) {
        insertion_sort_into(key, idx, len, key, idx);
        return;
    }
    std::uint64_t lo, hi;
    key_range(key, len, lo, hi);
    if (lo == hi) return;  // all keys equal: in order as generated
    if (counts.size() < max_levels * level_counts) counts.resize(max_levels * level_counts);
    const Buckets bk = count_buckets(key, len, lo, hi, counts.data());
    std::size_t largest = 0;
    for (std::size_t v = 0; v < bk.count; ++v) {
        largest = std::max<std::size_t>(largest, bk.start[v + 1] - bk.start[v]);
    }
    if (key_tmp.size() < largest) key_tmp.resize(largest);
    if (idx_tmp.size() < largest) idx_tmp.resize(largest);
    std::uint32_t* next = counts.data() + level_counts;
    std::memcpy(next, bk.start, sizeof(std::uint32_t) * bk.count);
    for (std::size_t r = 0; r < len; ++r) {
        K k;
        int i;
        gen(r, k, i);
        const std::uint32_t dst = next[(key_bits(k) - lo) >> bk.shift]++;
        key[dst] = k;
        idx[dst] = i;
    }
    for (std::size_t v = 0; v < bk.count; ++v) {
        const std::size_t b = bk.start[v], n = bk.start[v + 1] - b;
        if (n > 0) {
            msd_sort(key + b, idx + b, key_tmp.data(), idx_tmp.data(), n, false,
                     counts.data() + level_counts);
        }
    }
}

}  // namespace tavimor

#endif
