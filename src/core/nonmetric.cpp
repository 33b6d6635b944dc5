// Kinds 1 and 2: stress and S-stress of the distances against disparities
// fitted by monotone regression at every evaluation.
#include <algorithm>
#include <cmath>

#include "criteria.h"
#include "disparities.h"
#include "fourth_power.h"
#include "pair_kernels.h"

namespace tavimor {

namespace {

// Where the pass that sums the value finds each pair's disparity: written
// by the fit (given), or from the pair's rank (by_rank, by_sorted_rank),
// writing its group number as well; see fit_groups_streamed.
enum class Source { given, by_rank, by_sorted_rank };

template <Source S>
struct DisparityReader {
    double* h;
    int* group;
    const double* val;
    SortedGroupByRank group_of;  // by_rank uses its search of all groups

    DisparityReader(MdsData& data, const DisparityWork& work)
        : h(data.dhat.data()), group(data.group_index.data()), val(work.pava.value.data()),
          group_of(work) {}

    // Sets dhat[k] (and, by rank, group_index[k]) and returns it; d is the
    // pair's distance.
    double operator()(int k, double d) const {
        if (S == Source::by_rank) {
            const int g = group_of.kept(k);
            group[k] = g;
            h[k] = val[g];
        } else if (S == Source::by_sorted_rank) {
            int g;
            const int j = group_of(k, g);
            group[k] = g;
            h[k] = j >= 0 ? val[j] : d;
        }
        return h[k];
    }
};

// The weights when every pair has weight 1 (mdscale()'s default): the
// products and quotients with 1.0 are exact, so the compiler drops them
// and the results keep their bits.
struct UnitWeight {
    double operator[](int) const { return 1.0; }
};
using tavimor::at;
template <class D>
double at(D, UnitWeight, int) {
    return 1.0;
}

// Kruskal's stress formula 1: sqrt(sum w (dhat - d)^2 / sum w d^2). The
// disparities are held fixed in the gradient. W is the pair weights'
// array or UnitWeight.
template <int P, Source S, class W>
double stress_on_disparities(MdsData& data, NonmetricWork& work, const double* X, double* G,
                             W w) {
    const double* h = data.dhat.data();
    const DisparityReader<S> disparity(data, work.disparities);
    double a = 0.0, b = 0.0;
    for_each_distance<P>(data, X, [&](int k, double d) {
        const double e = disparity(k, d) - d;
        a += w[k] * (e * e);
        b += w[k] * (d * d);
    });
    if (b <= 0) return 0.0;
    const double q = a / b;
    const double s = std::sqrt(q);
    if (s <= 0) return 0.0;
    const double den = b * s;
    scatter_gradient<P, true>(data, X, G, [&](int k, auto d) {
        return (((d - at(d, h, k)) - d * q) * at(d, w, k) / den) / d;
    });
    return s;
}

// S-stress on disparities: sqrt(sum w (dhat^2 - d^2)^2 / sum w d^4). The
// gradient includes the dependence of each group's disparity on the
// distances of its pairs: a pass sums each group's derivative and weight,
// and the gradient pass adds every pair's weighted share of its group's sum
// to the pair's own coefficient.
template <int P, Source S, class W>
double sstress_on_disparities(MdsData& data, NonmetricWork& work, const double* X, double* G,
                              W w) {
    const double* h = data.dhat.data();
    const int* group = data.group_index.data();
    const DisparityReader<S> disparity(data, work.disparities);
    // The distances and their fourth powers a chunk at a time ahead of the
    // sums (see fourth_power.h).
    constexpr int chunk = 256;
    double dist[chunk], d4[chunk];
    double a = 0.0, b = 0.0;
    for (int lo = 0; lo < data.n_pairs; lo += chunk) {
        const int len = std::min(chunk, data.n_pairs - lo);
        pair_distances<P>(data, X, lo, len, dist);
        fourth_powers(dist, static_cast<std::size_t>(len), d4);
        for (int c = 0; c < len; ++c) {
            const int k = lo + c;
            const double hk = disparity(k, dist[c]);
            const double e = hk * hk - dist[c] * dist[c];
            a += w[k] * (e * e);
            b += w[k] * d4[c];
        }
    }
    if (b <= 0) return 0.0;
    const double q = a / b;
    const double s = std::sqrt(q);
    if (s <= 0) return 0.0;
    const double den = b * s;
    work.group_derivative.assign(data.n_groups, 0.0);
    work.group_weight.assign(data.n_groups, 0.0);
    double* gh = work.group_derivative.data();
    double* gw = work.group_weight.data();
    for_each_distance<P>(data, X, [&](int k, double d) {
        const double e = h[k] * h[k] - d * d;
        const int g = group[k];
        gh[g] += 2 * w[k] * e * h[k] / den;
        gw[g] += w[k];
    });
    scatter_gradient<P, true>(data, X, G, [&](int k, auto d) {
        const auto hk = at(d, h, k);
        const auto wk = at(d, w, k);
        const auto e = hk * hk - d * d;
        const auto own = (-e - q * (d * d)) * (2 * d * wk) / den;
        const auto coef = own + (wk / at(d, gw, group, k)) * at(d, gh, group, k);
        return coef / d;
    });
    return s;
}

template <int P, Source S>
double on_disparities(MdsData& data, NonmetricWork& work, const double* X, double* G) {
    const bool stress = data.criterion == nonmetric_stress;
    const DisparityStream& stream = work.disparities.stream;
    if (stream.equal_weights && stream.common_weight == 1.0) {
        const UnitWeight w;
        return stress ? stress_on_disparities<P, S>(data, work, X, G, w)
                      : sstress_on_disparities<P, S>(data, work, X, G, w);
    }
    const double* w = data.weights.data;
    return stress ? stress_on_disparities<P, S>(data, work, X, G, w)
                  : sstress_on_disparities<P, S>(data, work, X, G, w);
}

}  // namespace

double nonmetric_criterion(MdsData& data, NonmetricWork& work, const double* X, double* G) {
    DisparityWork& fit = work.disparities;
    if (!fit.stream.ready) prepare_disparity_stream(data, fit);
    Source source = Source::given;
    if (!fit.stream.ordered_pairs.empty()) {
        fit_groups_streamed(data, fit, X);
        source = fits_sorted_blocks(data, fit.stream) ? Source::by_sorted_rank : Source::by_rank;
    } else {
        distance_pass(data, X, fit.dist, [](int, double) {});
        fit_disparities_prepared(data, fit, fit.dist.data());
    }
    return with_dims(data.n_dims, [&](auto dims) {
        constexpr int P = decltype(dims)::value;
        switch (source) {
            case Source::by_rank: return on_disparities<P, Source::by_rank>(data, work, X, G);
            case Source::by_sorted_rank:
                return on_disparities<P, Source::by_sorted_rank>(data, work, X, G);
            default: return on_disparities<P, Source::given>(data, work, X, G);
        }
    });
}

}  // namespace tavimor
