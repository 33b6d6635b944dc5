#include "nonmetric.h"

#include <algorithm>
#include <cmath>

#include "disparities.h"
#include "fourth_power.h"
#include "pair_kernels.h"
#include "parallel.h"
#include "storage.h"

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

// Calls f(reader) with the DisparityReader of `source`.
template <class F>
void with_reader(Source source, MdsData& data, const DisparityWork& work, F f) {
    switch (source) {
        case Source::by_rank: return f(DisparityReader<Source::by_rank>(data, work));
        case Source::by_sorted_rank: return f(DisparityReader<Source::by_sorted_rank>(data, work));
        default: return f(DisparityReader<Source::given>(data, work));
    }
}

// Kruskal's stress formula 1: sqrt(sum w (dhat - d)^2 / sum w d^2), the
// disparities from `source`, held fixed in the gradient. unit: every
// weight is 1.
double stress_on_disparities(MdsData& data, NonmetricWork& work, ParallelWork* par,
                             const double* X, double* G, Source source, bool unit) {
    const double* h = data.dhat.data();
    const auto with_weights = [&](auto w) {
        double a = 0.0, b = 0.0;
        with_reader(source, data, work.disparities, [&](auto disparity) {
            sums_over_pairs(data, par, X, [&](int k, double d, double& ta, double& tb) {
                const double e = disparity(k, d) - d;
                ta = w[k] * (e * e);
                tb = w[k] * (d * d);
            }, a, b);
        });
        if (b <= 0) return 0.0;
        const double q = a / b;
        const double s = std::sqrt(q);
        if (s <= 0) return 0.0;
        const double den = b * s;
        scatter_compiled_alone<true>(data, par, X, G, [&](int k, auto d) {
            return (((d - at(d, h, k)) - d * q) * at(d, w, k) / den) / d;
        });
        return s;
    };
    return unit ? with_weights(UnitWeight()) : with_weights(data.weights.data);
}

// S-stress on disparities: sqrt(sum w (dhat^2 - d^2)^2 / sum w d^4). The
// gradient includes the dependence of each group's disparity on the
// distances of its pairs: a pass sums each group's derivative and weight,
// and the gradient pass adds every pair's weighted share of its group's sum
// to the pair's own coefficient.
double sstress_on_disparities(MdsData& data, NonmetricWork& work, ParallelWork* par,
                              const double* X, double* G, Source source, bool unit) {
    const double* h = data.dhat.data();
    const PairWeights w = pair_weights(data);
    const int* group = data.group_index.data();
    const int m = data.n_pairs;
    // The terms of pairs lo ... hi - 1, given to emit(k, ta, tb): the
    // distances and their fourth powers a chunk at a time ahead of the sums
    // (see fourth_power.h).
    double a = 0.0, b = 0.0;
    with_reader(source, data, work.disparities, [&](auto disparity) {
        const auto value_terms = [&](int lo, int hi, auto emit) {
            constexpr int chunk = 256;
            double dist[chunk], d4[chunk];
            for (int c0 = lo; c0 < hi; c0 += chunk) {
                const int len = std::min(chunk, hi - c0);
                pair_distances(data, X, c0, len, dist);
                fourth_powers(dist, static_cast<std::size_t>(len), d4);
                for (int c = 0; c < len; ++c) {
                    const int k = c0 + c;
                    const double hk = disparity(k, dist[c]);
                    const double e = hk * hk - dist[c] * dist[c];
                    emit(k, w[k] * (e * e), w[k] * d4[c]);
                }
            }
        };
        if (par) {
            double sums[2] = {0.0, 0.0};
            ordered_sums(*par, m, 2, [&](int lo, int hi, double* const* t) {
                value_terms(lo, hi, [t, lo](int k, double ta, double tb) {
                    t[0][k - lo] = ta;
                    t[1][k - lo] = tb;
                });
            }, sums);
            a = sums[0];
            b = sums[1];
        } else {
            value_terms(0, m, [&](int, double ta, double tb) {
                a += ta;
                b += tb;
            });
        }
    });
    if (b <= 0) return 0.0;
    const double q = a / b;
    const double s = std::sqrt(q);
    if (s <= 0) return 0.0;
    const double den = b * s;
    const std::size_t groups = static_cast<std::size_t>(data.n_groups);
    const std::size_t pairs = static_cast<std::size_t>(data.n_pairs);
    work.group_derivative.clear();
    resize_for(work.group_derivative, groups, "the sums of the disparity groups", pairs);
    work.group_weight.clear();
    resize_for(work.group_weight, groups, "the sums of the disparity groups", pairs);
    double* gh = work.group_derivative.data();
    double* gw = work.group_weight.data();
    const auto derivative = [&](int k, double d) {
        const double e = h[k] * h[k] - d * d;
        return 2 * w[k] * e * h[k] / den;
    };
    // The group sums in pair order; on a team, the calling thread adds the
    // pairs' terms as the other threads make them.
    if (par) {
        ordered_blocks(*par, m, 1, [&](int lo, int hi, double* const* t) {
            pair_terms(data, X, lo, hi, derivative, t[0]);
        }, [&](int lo, int hi, double* const* t) {
            for (int k = lo; k < hi; ++k) {
                const int g = group[k];
                gh[g] += t[0][k - lo];
                gw[g] += w[k];
            }
        });
    } else {
        double dist[pair_chunk];
        for (int k0 = 0; k0 < m; k0 += pair_chunk) {
            const int len = std::min(pair_chunk, m - k0);
            pair_distances(data, X, k0, len, dist);
            for (int c = 0; c < len; ++c) {
                const int k = k0 + c, g = group[k];
                gh[g] += derivative(k, dist[c]);
                gw[g] += w[k];
            }
        }
    }
    const auto coef = [&](auto weights) {
        return multipliers([&, weights](int k, auto d) {
            const auto hk = at(d, h, k);
            const auto wk = at(d, weights, k);
            const auto e = hk * hk - d * d;
            const auto own = (-e - q * (d * d)) * (2 * d * wk) / den;
            const auto share = (wk / at(d, gw, group, k)) * at(d, gh, group, k);
            return (own + share) / d;
        });
    };
    if (unit) {
        scatter(data, par, X, G, true, coef(UnitWeight()));
    } else {
        // weights not all 1: the record holds their array
        scatter(data, par, X, G, true, coef(data.weights.data));
    }
    return s;
}

double on_disparities(MdsData& data, NonmetricWork& work, ParallelWork* par, const double* X,
                      double* G, Source source) {
    const DisparityStream& stream = work.disparities.stream;
    const bool unit = stream.equal_weights && stream.common_weight == 1.0;
    return data.criterion == nonmetric_stress
               ? stress_on_disparities(data, work, par, X, G, source, unit)
               : sstress_on_disparities(data, work, par, X, G, source, unit);
}

// Ranges of positions shared out among the team, by blocks.
class TeamRanges : public RangeRunner {
public:
    explicit TeamRanges(ParallelWork& par) : par_(par) {}
    void run(int count, const std::function<void(int, int)>& fill) override {
        for_blocks(par_, count, [&fill](int lo, int hi) { fill(lo, hi); });
    }

private:
    ParallelWork& par_;
};

// The disparity fit at X, on the team if there is one (but the
// regression of a record without the stream, which stays on the calling
// thread).
Source fit_groups(MdsData& data, DisparityWork& fit, ParallelWork* par, const double* X) {
    const int m = data.n_pairs;
    if (!fit.stream.ordered_pairs.empty()) {
        if (par) {
            fit_groups_on_team(data, fit, *par, X);
        } else {
            fit_groups_streamed(data, fit, X);
        }
        return fits_sorted_blocks(data, fit.stream) ? Source::by_sorted_rank : Source::by_rank;
    }
    if (par) {
        resize_for(fit.dist, static_cast<std::size_t>(m), "the distances",
                   static_cast<std::size_t>(m));
        double* dist = fit.dist.data();
        for_blocks(*par, m,
                   [&](int lo, int hi) { pair_distances(data, X, lo, hi - lo, dist + lo); });
    } else {
        distance_pass(data, X, fit.dist, [](int, double) {});
    }
    fit_disparities_prepared(data, fit, fit.dist.data());
    return Source::given;
}

}  // namespace

double stress_on_given_disparities(MdsData& data, NonmetricWork& work, ParallelWork* par,
                                   const double* X, double* G, bool unit_weights) {
    return stress_on_disparities(data, work, par, X, G, Source::given, unit_weights);
}

double nonmetric_criterion(MdsData& data, NonmetricWork& work, ParallelWork* par,
                           const double* X, double* G) {
    DisparityWork& fit = work.disparities;
    if (!fit.stream.ready) {
        if (par) {
            TeamRanges ranges(*par);
            prepare_disparity_stream(data, fit, &ranges);
        } else {
            prepare_disparity_stream(data, fit);
        }
    }
    return on_disparities(data, work, par, X, G, fit_groups(data, fit, par, X));
}

}  // namespace tavimor
