#include "placement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "runs.h"
#include "vector_ops.h"

namespace tavimor {

namespace {

// New objects per task of run_side_by_side: a task's objects are
// consecutive rows, so that gathering their pairs reads whole cache lines.
constexpr int objects_per_task = 16;

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// The shape of an object's criterion: stress on targets t,
// sum w (t - d)^2 (Sammon's error: w = v / delta, no root), or S-stress,
// sum w (d^2 - t^2)^2.
enum class Form { stress, sammon, sstress, strain };

Form form_of(int criterion) {
    switch (criterion) {
        case metric_stress:
        case nonmetric_stress:
        case interval_stress:
        case spline_stress: return Form::stress;
        case sammon: return Form::sammon;
        case metric_sstress:
        case nonmetric_sstress: return Form::sstress;
        case strain: return Form::strain;
        default:
            throw std::invalid_argument("criterion = " + std::to_string(criterion) +
                                        " cannot place new objects");
    }
}

// The pairs of one new object, those of positive weight and a dissimilarity
// that is a number, in ascending order of the fitted object: its partners'
// points (row-major), dissimilarities, targets and weights (under Sammon's
// error divided by the dissimilarity), the sum of the pair weights as given
// and the largest dissimilarity.
struct ObjectPairs {
    int p = 0;
    std::vector<double> points, dissim, target, weight;
    double total = 0.0, largest = 0.0;

    int count() const { return static_cast<int>(dissim.size()); }
    const double* point(int k) const { return points.data() + static_cast<std::size_t>(k) * p; }

    void gather(const PlacementInput& in, int r, Form form) {
        const int n = in.conf.nrow;
        const std::size_t m = static_cast<std::size_t>(in.dissim.nrow);
        p = in.conf.ncol;
        points.clear();
        dissim.clear();
        target.clear();
        weight.clear();
        total = 0.0;
        largest = -std::numeric_limits<double>::infinity();
        for (int j = 0; j < n; ++j) {
            const std::size_t at = static_cast<std::size_t>(r) + static_cast<std::size_t>(j) * m;
            const double v = in.weights.size ? in.weights.data[at] : 1.0;
            const double delta = in.dissim.data[at];
            if (!(v > 0) || std::isnan(delta)) continue;
            for (int k = 0; k < p; ++k) {
                points.push_back(in.conf.data[j + static_cast<std::size_t>(k) * n]);
            }
            largest = std::max(largest, delta);
            dissim.push_back(delta);
            target.push_back(in.targets.data[at]);
            weight.push_back(form == Form::sammon ? v / delta : v);
            total += v;
        }
    }
};

// An object's value, sqrt(F / (W norm)) (Sammon's error F / (W norm)), as
// the optimiser's objective. A pair whose distance is 0 is left out of the
// gradient of the stress forms, which has no direction there.
class PlacementObjective : public Objective {
public:
    PlacementObjective(const ObjectPairs& pairs, Form form, double norm)
        : pairs_(pairs), form_(form), scale_(1 / (pairs.total * norm)), diff_(pairs.p) {}

    double evaluate(const double* y, double* g) override {
        const int p = pairs_.p, m = pairs_.count();
        std::fill(g, g + p, 0.0);
        double f = 0.0;
        for (int j = 0; j < m; ++j) {
            const double* x = pairs_.point(j);
            double d2 = 0.0;
            for (int k = 0; k < p; ++k) {
                diff_[k] = y[k] - x[k];
                d2 += diff_[k] * diff_[k];
            }
            const double t = pairs_.target[j], w = pairs_.weight[j];
            double c;
            if (form_ == Form::sstress) {
                const double e = d2 - t * t;
                f += w * (e * e);
                c = 4 * w * e;
            } else {
                const double d = std::sqrt(d2);
                const double e = t - d;
                f += w * (e * e);
                if (!(d > 0)) continue;
                c = 2 * w * (d - t) / d;
            }
            for (int k = 0; k < p; ++k) g[k] += c * diff_[k];
        }
        f *= scale_;
        if (form_ == Form::sammon) {
            for (int k = 0; k < p; ++k) g[k] *= scale_;
            return f;
        }
        const double value = std::sqrt(f);
        const double factor = value > 0 ? scale_ / (2 * value) : 0.0;
        for (int k = 0; k < p; ++k) g[k] *= factor;
        return value;
    }

private:
    const ObjectPairs& pairs_;
    Form form_;
    double scale_;
    std::vector<double> diff_;
};

// A unit vector orthogonal to the flat through the points of `pairs`
// (fewer than p of them): the coordinate axis farthest from that flat,
// projected off it (the first of equally far ones), so that the choice is
// the same on every run. The flat's directions are made orthonormal by
// Gram-Schmidt, those that vanish against the others dropped.
std::vector<double> off_flat(const ObjectPairs& pairs) {
    const int p = pairs.p;
    std::vector<std::vector<double>> basis;
    for (int k = 1; k < pairs.count(); ++k) {
        std::vector<double> u(p);
        for (int c = 0; c < p; ++c) u[c] = pairs.point(k)[c] - pairs.point(0)[c];
        const double before = norm2(u.data(), p);
        for (const std::vector<double>& b : basis) {
            const double a = dot(b.data(), u.data(), p);
            for (int c = 0; c < p; ++c) u[c] -= a * b[c];
        }
        const double len = norm2(u.data(), p);
        if (!(len > 1e-12 * before)) continue;
        for (int c = 0; c < p; ++c) u[c] /= len;
        basis.push_back(std::move(u));
    }
    std::vector<double> best(p, 0.0), axis(p);
    double best_len = -1.0;
    for (int e = 0; e < p; ++e) {
        std::fill(axis.begin(), axis.end(), 0.0);
        axis[e] = 1.0;
        for (const std::vector<double>& b : basis) {
            for (int c = 0; c < p; ++c) axis[c] -= b[e] * b[c];
        }
        const double len = norm2(axis.data(), p);
        if (len > best_len) {
            best_len = len;
            best = axis;
        }
    }
    for (double& c : best) c /= best_len;
    return best;
}

// The start of an object: the mean of the points of its p + 1 nearest
// fitted objects (smallest dissimilarities, the first of equal ones),
// weighted by 1 / dissimilarity, or of those at dissimilarity 0 if there
// are any. An object with at most p pairs would start on the flat through
// its partners (on the partner itself for one pair), where the gradient
// lies in that flat and the iteration never leaves it: it starts off that
// flat by its mean target instead, which for one pair is at the target
// distance.
void start_point(const ObjectPairs& pairs, double* y) {
    const int p = pairs.p, count = pairs.count();
    const int k = std::min(p + 1, count);
    std::vector<int> nearest;
    std::vector<char> taken(static_cast<std::size_t>(count), 0);
    for (int r = 0; r < k; ++r) {
        int best = -1;
        for (int j = 0; j < count; ++j) {
            if (!taken[j] && (best < 0 || pairs.dissim[j] < pairs.dissim[best])) best = j;
        }
        taken[best] = 1;
        nearest.push_back(best);
    }
    const bool exact = pairs.dissim[nearest[0]] == 0;
    std::vector<double> wt(static_cast<std::size_t>(k));
    double sum = 0.0;
    for (int r = 0; r < k; ++r) {
        const double delta = pairs.dissim[nearest[r]];
        wt[r] = exact ? (delta == 0 ? 1.0 : 0.0) : 1 / delta;
        sum += wt[r];
    }
    std::fill(y, y + p, 0.0);
    for (int r = 0; r < k; ++r) {
        for (int c = 0; c < p; ++c) y[c] += wt[r] / sum * pairs.point(nearest[r])[c];
    }
    if (count > p) return;
    double mean = 0.0;
    for (int j = 0; j < count; ++j) mean += pairs.target[j];
    mean /= count;
    const std::vector<double> away = off_flat(pairs);
    for (int c = 0; c < p; ++c) y[c] += away[c] * mean;
}

// Strain: the y minimising sum w (<y, x_j> - t_j)^2, from the normal
// equations by Cholesky's factorisation; NaN where they are not positive
// definite (a pivot at most 1e-13 of the largest diagonal entry). Returns
// the object's value.
double place_by_strain(const ObjectPairs& pairs, double norm, double* y) {
    const int p = pairs.p, count = pairs.count();
    const std::size_t pp = static_cast<std::size_t>(p);
    std::vector<double> a(pp * pp, 0.0), b(pp, 0.0);
    for (int j = 0; j < count; ++j) {
        const double* x = pairs.point(j);
        const double w = pairs.weight[j];
        for (int r = 0; r < p; ++r) {
            for (int c = 0; c <= r; ++c) a[r * pp + c] += w * x[r] * x[c];
            b[r] += w * pairs.target[j] * x[r];
        }
    }
    double top = 0.0;
    for (int r = 0; r < p; ++r) top = std::max(top, a[r * pp + r]);
    // a = L L' in its lower triangle
    for (int c = 0; c < p; ++c) {
        double piv = a[c * pp + c];
        for (int k = 0; k < c; ++k) piv -= a[c * pp + k] * a[c * pp + k];
        if (!(piv > 1e-13 * top)) {
            std::fill(y, y + p, not_a_number);
            return not_a_number;
        }
        const double l = std::sqrt(piv);
        a[c * pp + c] = l;
        for (int r = c + 1; r < p; ++r) {
            double s = a[r * pp + c];
            for (int k = 0; k < c; ++k) s -= a[r * pp + k] * a[c * pp + k];
            a[r * pp + c] = s / l;
        }
    }
    for (int r = 0; r < p; ++r) {
        double s = b[r];
        for (int k = 0; k < r; ++k) s -= a[r * pp + k] * y[k];
        y[r] = s / a[r * pp + r];
    }
    for (int r = p - 1; r >= 0; --r) {
        double s = y[r];
        for (int k = r + 1; k < p; ++k) s -= a[k * pp + r] * y[k];
        y[r] = s / a[r * pp + r];
    }
    double f = 0.0;
    for (int j = 0; j < count; ++j) {
        const double e = dot(y, pairs.point(j), pp) - pairs.target[j];
        f += pairs.weight[j] * (e * e);
    }
    return std::sqrt(f / (pairs.total * norm));
}

void check_shape(const char* name, const MatrixView& x, int rows, int cols) {
    const std::string shape = std::to_string(rows) + " x " + std::to_string(cols);
    if (x.nrow != rows || x.ncol != cols) {
        throw std::invalid_argument(std::string(name) + " is " + std::to_string(x.nrow) + " x " +
                                    std::to_string(x.ncol) + ", not " + shape);
    }
    if (x.size != static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)) {
        throw std::invalid_argument(std::string(name) + " has " + std::to_string(x.size) +
                                    " elements, not " + shape);
    }
}

void check_input(const PlacementInput& in) {
    const MatrixView& conf = in.conf;
    if (conf.nrow < 1 || conf.ncol < 1 ||
        conf.size != static_cast<std::size_t>(conf.nrow) * static_cast<std::size_t>(conf.ncol)) {
        throw std::invalid_argument("conf must hold at least one fitted point of at least one "
                                    "dimension");
    }
    const int m = in.dissim.nrow;
    check_shape("dissim", in.dissim, m, conf.nrow);
    check_shape("targets", in.targets, m, conf.nrow);
    if (in.weights.size) check_shape("weights", in.weights, m, conf.nrow);
    if (!(in.norm > 0) || !(in.length > 0)) {
        throw std::invalid_argument("norm and length must be positive");
    }
}

}  // namespace

PlacementResult place_objects(const PlacementInput& in, const EngineOptions& options,
                              Host& host, int threads) {
    validate(options);
    check_input(in);
    const Form form = form_of(in.criterion);
    const int m = in.dissim.nrow, p = in.conf.ncol;
    const std::size_t mm = static_cast<std::size_t>(m);
    PlacementResult out;
    out.conf.assign(mm * static_cast<std::size_t>(p), 0.0);
    out.value.assign(mm, 0.0);
    out.largest.assign(mm, 0.0);
    out.iter.assign(mm, 0);
    out.converged.assign(mm, 0);
    const int tasks = m / objects_per_task + (m % objects_per_task != 0 ? 1 : 0);
    const auto task = [&](int t, Host& task_host, ThreadSettings) {
        ObjectPairs pairs;
        std::vector<double> y(static_cast<std::size_t>(p));
        const int first = t * objects_per_task;
        const int last = first + std::min(objects_per_task, m - first);
        for (int r = first; r < last; ++r) {
            pairs.gather(in, r, form);
            double value = not_a_number;
            int iter = 0;
            bool converged = false;
            if (pairs.count() == 0) {
                std::fill(y.begin(), y.end(), not_a_number);
            } else if (form == Form::strain) {
                value = place_by_strain(pairs, in.norm, y.data());
                converged = std::isfinite(value);
            } else {
                start_point(pairs, y.data());
                PlacementObjective objective(pairs, form, in.norm);
                // an object's iterations take microseconds: the interrupt
                // poll is once per object, below
                const MinimiseResult res =
                    minimise(objective, y, false, options, silent_host(), in.length);
                value = res.value;
                iter = res.iter;
                // a failed line search (reason small_step) is, for one
                // point, where its criterion has no lower value within
                // rounding: the point is at its minimum
                converged = res.reason != iteration_limit &&
                            std::all_of(y.begin(), y.end(), [](double c) { return std::isfinite(c); });
            }
            for (int k = 0; k < p; ++k) out.conf[r + static_cast<std::size_t>(k) * mm] = y[k];
            out.value[r] = value;
            out.largest[r] = pairs.count() ? pairs.largest : not_a_number;
            out.iter[r] = iter;
            out.converged[r] = converged;
            task_host.check_interrupt();
        }
    };
    run_side_by_side(tasks, threads, host, task);
    return out;
}

}  // namespace tavimor
