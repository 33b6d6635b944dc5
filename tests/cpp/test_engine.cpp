#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine.h"
#include "objective.h"
#include "support.h"
#include "trace.h"
#include "vector_ops.h"

using namespace tavimor;
using tavimor_test::near_rel;
using tavimor_test::Problem;
using tavimor_test::RecordingHost;

namespace {

const char* const header =
    "\n   Iteration       Criterion   Norm of gradient    Norm of step   Line search\n";

// F0 + sum a_i (x_i - c_i)^2 / 2; counts its evaluations.
class Quadratic : public Objective {
public:
    Quadratic(std::vector<double> a, std::vector<double> c, double F0)
        : a_(std::move(a)), c_(std::move(c)), F0_(F0) {}
    double evaluate(const double* x, double* g) override {
        ++evaluations;
        double f = F0_;
        for (std::size_t i = 0; i < a_.size(); ++i) {
            const double e = x[i] - c_[i];
            f += 0.5 * a_[i] * e * e;
            g[i] = a_[i] * e;
        }
        return f;
    }
    int evaluations = 0;

private:
    std::vector<double> a_, c_;
    double F0_;
};

// 1 + max(x, 0) in one variable: the gradient is exactly 0 for x <= 0.
class Floor : public Objective {
public:
    double evaluate(const double* x, double* g) override {
        g[0] = x[0] > 0 ? 1.0 : 0.0;
        return 1 + (x[0] > 0 ? x[0] : 0.0);
    }
};

// x'Ax / x'x with A = diag(1, 2, 3, 5): unchanged by scaling x, gradient
// orthogonal to x.
class Rayleigh : public Objective {
public:
    double evaluate(const double* x, double* g) override {
        const double a[] = {1, 2, 3, 5};
        double num = 0, den = 0;
        for (int i = 0; i < 4; ++i) {
            num += a[i] * x[i] * x[i];
            den += x[i] * x[i];
        }
        const double f = num / den;
        for (int i = 0; i < 4; ++i) g[i] = 2 * (a[i] - f) * x[i] / den;
        return f;
    }
};

// The settings of these tests: step_tol 1e-8 and 5 correction pairs unless
// a test changes them.
EngineOptions options(int max_iter, double tol, int window = 1, int trace = 0) {
    return EngineOptions(max_iter, tol, 1e-8, trace, 5, window);
}

// The iteration numbers of the printed rows (start row included).
std::vector<int> row_numbers(const std::vector<std::string>& prints) {
    std::vector<int> rows;
    for (std::size_t k = 1; k < prints.size(); ++k) rows.push_back(std::stoi(prints[k].substr(0, 12)));
    return rows;
}

}  // namespace

TEST(Trace, FormatStrings) {
    RecordingHost host;
    print_trace_header(host);
    print_start_row(host, 0.5, 1.2345678);
    print_iteration_row(host, 7, 1234567.89, 1e-10, -0.000123456789, 30);
    print_iteration_row(host, 123456789, 0.0, 2.5e300, 3, 1);
    ASSERT_EQ(host.prints.size(), 4u);
    EXPECT_EQ(host.prints[0], header);
    EXPECT_EQ(host.prints[1], "           0             0.5           1.23457\n");
    EXPECT_EQ(host.prints[2],
              "           7     1.23457e+06             1e-10    -0.000123457          30\n");
    EXPECT_EQ(host.prints[3],
              "   123456789               0          2.5e+300               3           1\n");
}

TEST(Driver, StartTests) {
    struct Case {
        const char* what;
        double F0;
        std::vector<double> x;
        double tol;
        int reason;
    } cases[] = {
        {"small criterion", 0.0, {1e-3, 0}, 1e-4, 1},
        {"small gradient", 1.0, {1e-3, 0}, 1e-4, 3},
        {"zero gradient", 1.0, {0, 0}, 0.0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Quadratic q({1, 1}, {0, 0}, c.F0);
        std::vector<double> x = c.x;
        RecordingHost host;
        const MinimiseResult r = minimise(q, x, false, options(100, c.tol, 1, 2), host);
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_EQ(r.iter, 0);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(r.value, c.F0 + 0.5 * c.x[0] * c.x[0]);
        EXPECT_EQ(q.evaluations, 2);  // the start and the finish
        ASSERT_EQ(host.prints.size(), 2u);  // header and start row only
        EXPECT_EQ(host.prints[0], header);
        EXPECT_EQ(host.interrupt_checks, 0);
    }
    // An exactly zero gradient away from the origin, with tol = 0.
    Floor floor;
    std::vector<double> x{-1};
    const MinimiseResult r = minimise(floor, x, false, options(100, 0.0), silent_host());
    EXPECT_EQ(r.reason, 3);
    EXPECT_EQ(r.iter, 0);
}

TEST(Driver, ZeroGradientAfterAStepStops) {
    // From x = 1 the steps double until one lands on the flat part, where
    // the gradient is exactly 0; with tol = 0 only that ends the run.
    Floor floor;
    std::vector<double> x{1};
    const MinimiseResult r = minimise(floor, x, false, options(100, 0.0), silent_host());
    EXPECT_EQ(r.reason, 3);
    EXPECT_EQ(r.iter, 1);
    EXPECT_LE(x[0], 0.0);
    EXPECT_EQ(r.value, 1.0);
}

TEST(Driver, IterationLimit) {
    for (int max_iter : {0, -3, 2}) {
        SCOPED_TRACE(max_iter);
        Quadratic q({1, 3, 10}, {50, -40, 30}, 100);
        const std::vector<double> x0{51, -38, 27};
        std::vector<double> x = x0;
        RecordingHost host;
        EngineOptions o = options(max_iter, 0.0, 1, 2);
        o.step_tol = 0;
        const MinimiseResult r = minimise(q, x, false, o, host);
        EXPECT_EQ(r.reason, 0);
        EXPECT_EQ(r.iter, std::max(max_iter, 0));
        if (max_iter <= 0) {
            EXPECT_EQ(x, x0);
            EXPECT_EQ(r.value, 151.5);
        }
        EXPECT_EQ(row_numbers(host.prints).size(), static_cast<std::size_t>(1 + r.iter));
        EXPECT_EQ(host.interrupt_checks, r.iter);
    }
}

// The relative-change test compares f with the value `window` accepted
// iterations earlier. The history of this quadratic (from runs with the
// tests off) has a large first decrease and smaller ones after, so each
// window stops at its own iteration.
TEST(Driver, WindowOfTheRelativeChangeTest) {
    const std::vector<double> x0{51, -38, 27};
    auto run = [&](int max_iter, double tol, int window) {
        Quadratic q({1, 3, 10}, {50, -40, 30}, 100);
        std::vector<double> x = x0;
        EngineOptions o = options(max_iter, tol, window);
        o.step_tol = 0;
        return minimise(q, x, false, o, silent_host());
    };
    std::vector<double> f;
    for (int k = 0; k <= 5; ++k) f.push_back(run(k, 0.0, 1).value);
    auto change = [&](int k, int window) { return std::fabs(f[k - window] - f[k]) / f[k - window]; };
    const double tol = 0.035;
    // window 1: above tol at iteration 1, below at 2.
    ASSERT_GT(change(1, 1), tol);
    ASSERT_LT(change(2, 1), tol);
    // window 3: above at 3 (against the start value), below at 4; the
    // neighbouring lags would stop at other iterations.
    ASSERT_GT(change(3, 3), tol);
    ASSERT_LT(change(4, 3), tol);
    ASSERT_LT(change(3, 2), tol);
    ASSERT_GT(change(4, 4), tol);

    struct Case {
        int window, iter;
    } cases[] = {{1, 2}, {3, 4}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        const MinimiseResult r = run(100, tol, c.window);
        EXPECT_EQ(r.reason, 2);
        EXPECT_EQ(r.iter, c.iter);
        EXPECT_EQ(r.value, f[c.iter]);
    }
}

TEST(Driver, SteepestDescentLineSearchFails) {
    // Every point but the start is higher: the first line search finds no
    // step. Reason 4, the failed pass counted, no row, no interrupt check.
    class Spike : public Objective {
    public:
        double evaluate(const double* x, double* g) override {
            g[0] = 1;
            g[1] = 1;
            return x[0] == 1 && x[1] == 2 ? 1.0 : 5.0;
        }
    } spike;
    std::vector<double> x{1, 2};
    RecordingHost host;
    const MinimiseResult r = minimise(spike, x, false, options(100, 1e-4, 1, 2), host);
    EXPECT_EQ(r.reason, 4);
    EXPECT_EQ(r.iter, 1);
    EXPECT_EQ(x, (std::vector<double>{1, 2}));
    EXPECT_EQ(host.prints.size(), 2u);
    EXPECT_EQ(host.interrupt_checks, 0);
}

// After the first iteration the host arms a trap: every point off the
// steepest-descent ray from the current point is raised, so the line search
// along the memory direction fails. The driver must empty the memory and
// retry the same iteration from steepest descent with the norm-based step.
TEST(Driver, RetryAfterFailedMemoryDirection) {
    class Trapped : public Objective {
    public:
        double evaluate(const double* x, double* g) override {
            if (++evaluations > 10000) throw std::runtime_error("the driver does not stop");
            g[0] = x[0];
            g[1] = 4 * x[1];
            const double f = 0.5 * (x[0] * x[0] + 4 * x[1] * x[1]);
            last_x = {x[0], x[1]};
            last_g = {g[0], g[1]};
            if (!armed) return f;
            const double ux = x[0] - ray_x[0], uy = x[1] - ray_x[1];
            const double cross = ux * ray_g[1] - uy * ray_g[0];
            const double len = std::hypot(ux, uy) * std::hypot(ray_g[0], ray_g[1]);
            if (std::fabs(cross) > 1e-9 * len) {
                ++trapped;
                return f + 1000;
            }
            on_ray.push_back({x[0], x[1]});
            return f;
        }
        int evaluations = 0, trapped = 0;
        bool armed = false;
        std::vector<double> last_x, last_g, ray_x, ray_g;
        std::vector<std::vector<double>> on_ray;
    } objective;

    class ArmingHost : public RecordingHost {
    public:
        explicit ArmingHost(Trapped& o) : o_(o) {}
        void check_interrupt() override {
            RecordingHost::check_interrupt();
            if (interrupt_checks == 1) {
                // The first line search took one trial, so the last point
                // evaluated is the accepted one.
                o_.armed = true;
                o_.ray_x = o_.last_x;
                o_.ray_g = o_.last_g;
            } else {
                o_.armed = false;
            }
        }
        Trapped& o_;
    } host(objective);

    std::vector<double> x{1, 1};
    const MinimiseResult r = minimise(objective, x, false, options(20, 1e-4, 1, 2), host);
    const std::vector<int> rows = row_numbers(host.prints);
    ASSERT_GE(host.prints.size(), 3u);
    // The first line search used exactly one trial (last field of row 1).
    ASSERT_EQ(std::stoi(host.prints[2].substr(62)), 1);
    EXPECT_GT(objective.trapped, 0);  // the memory direction was tried
    ASSERT_FALSE(objective.on_ray.empty());
    // The retry starts at the steepest-descent step 0.1 |x1| / |g1|.
    const std::vector<double>& x1 = objective.ray_x;
    const std::vector<double>& g1 = objective.ray_g;
    const double t0 = 0.1 * std::hypot(x1[0], x1[1]) / std::hypot(g1[0], g1[1]);
    EXPECT_TRUE(near_rel(objective.on_ray[0][0], x1[0] - t0 * g1[0], 1e-12));
    EXPECT_TRUE(near_rel(objective.on_ray[0][1], x1[1] - t0 * g1[1], 1e-12));
    // Rows 0, 1, 2, ... with no gap and no repeat; row 2 counts only the
    // trials of the retry.
    ASSERT_GE(rows.size(), 3u);
    for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(rows[k], static_cast<int>(k));
    EXPECT_EQ(std::stoi(host.prints[3].substr(62)), static_cast<int>(objective.on_ray.size()));
    EXPECT_EQ(r.iter, rows.back());
    EXPECT_NE(r.reason, 4);
}

// The objective is unchanged by scaling and its gradient scales inversely,
// so rescaling the point, the step, the gradient and the stored pairs keeps
// every later iteration the scaled image of the plain run's.
TEST(Driver, NormalisationKeepsTheStartingNorm) {
    const std::vector<double> x0{1, 0.5, 2, 1};
    const double x0norm = norm2(x0.data(), 4);
    bool grew = false;
    for (int max_iter = 1; max_iter <= 6; ++max_iter) {
        SCOPED_TRACE(max_iter);
        EngineOptions o = options(max_iter, 0.0);
        o.step_tol = 0;
        Rayleigh f;
        std::vector<double> x = x0;
        minimise(f, x, true, o, silent_host());
        EXPECT_TRUE(near_rel(norm2(x.data(), 4), x0norm, 1e-14));
        std::vector<double> plain = x0;
        minimise(f, plain, false, o, silent_host());
        const double c = x0norm / norm2(plain.data(), 4);
        if (c < 1 - 1e-6) grew = true;
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(x[j], plain[j] * c, 1e-9) << j;
    }
    EXPECT_TRUE(grew);  // without normalisation the norm does change
}

TEST(Driver, PrintedStepNormIsBeforeRescaling) {
    // Iteration 1 is the same step with and without normalisation; its row
    // shows the same step norm, but the gradient norm after rescaling.
    std::vector<std::string> row1[2];
    for (int normalise = 0; normalise < 2; ++normalise) {
        Rayleigh f;
        std::vector<double> x{1, 1, 1, 1};
        RecordingHost host;
        minimise(f, x, normalise == 1, options(1, 0.0, 1, 2), host);
        ASSERT_EQ(host.prints.size(), 3u);
        row1[normalise].push_back(host.prints[2].substr(28, 18));  // gradient norm
        row1[normalise].push_back(host.prints[2].substr(46, 16));  // step norm
    }
    EXPECT_EQ(row1[0][1], row1[1][1]);
    EXPECT_NE(row1[0][0], row1[1][0]);
}

TEST(Driver, TraceOnlyWithTwo) {
    for (int trace : {0, 1, 3, -2}) {
        Quadratic q({1, 3}, {1, 2}, 1);
        std::vector<double> x{5, 5};
        RecordingHost host;
        minimise(q, x, false, options(5, 1e-4, 1, trace), host);
        EXPECT_TRUE(host.prints.empty()) << trace;
    }
    Quadratic q({1, 3}, {1, 2}, 1);
    std::vector<double> x{5, 5};
    RecordingHost host;
    const MinimiseResult r = minimise(q, x, false, options(5, 1e-4, 1, 2), host);
    ASSERT_EQ(host.prints.size(), static_cast<std::size_t>(2 + r.iter));
    EXPECT_EQ(host.prints[0], header);
    EXPECT_EQ(host.prints[1].size(), 47u);  // the start row: 3 fields
    for (int k = 2; k < 2 + r.iter; ++k) EXPECT_EQ(host.prints[k].size(), 75u);
    EXPECT_EQ(host.interrupt_checks, r.iter);
}

TEST(Driver, RejectsBadOptions) {
    struct Case {
        int memory_size, window;
        const char* message;
    } cases[] = {
        {0, 1, "memory_size = 0 must be at least 1"},
        {-2, 1, "memory_size = -2 must be at least 1"},
        {5, -1, "window = -1 must be at least 0"},
    };
    for (const Case& c : cases) {
        EngineOptions o = options(100, 1e-4);
        o.memory_size = c.memory_size;
        o.window = c.window;
        // the routines that minimise check the options, minimise() itself
        // takes them as checked
        Problem pr = tavimor_test::line_example(3);
        try {
            run_engine(pr.input(), o, silent_host());
            ADD_FAILURE() << c.message << ": accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // memory_size 1 is accepted and runs.
    EngineOptions o = options(100, 1e-4);
    o.memory_size = 1;
    Quadratic q({1, 10}, {1, 2}, 0);
    std::vector<double> x{4, 4};
    const MinimiseResult r = minimise(q, x, false, o, silent_host());
    EXPECT_NE(r.reason, 0);
    EXPECT_LT(r.value, 1e-4);
}

TEST(Engine, MetricRunFits) {
    // Four points of a square, started from a distorted copy.
    Problem pr;
    pr.n = 4;
    pr.p = 2;
    pr.criterion = 3;
    tavimor_test::all_pairs(4, pr.pi, pr.pj);
    const double s2 = std::sqrt(2.0);
    pr.dissim = {1, 1, s2, s2, 1, 1};  // (0,1) (0,2) (0,3) (1,2) (1,3) (2,3)
    pr.weights.assign(6, 1.0);
    // Points 0 (0,0), 1 (1,0), 2 (0,1), 3 (1,1), moved.
    pr.conf = {0.1, 1.3, -0.2, 0.8, -0.1, 0.2, 1.1, 1.4};
    const std::vector<double> start = pr.conf;
    const EngineOptions o = options(200, 1e-10);
    const EngineResult r = run_engine(pr.input(), o, silent_host());
    EXPECT_LT(r.stress, 1e-5);
    EXPECT_GT(r.iter, 0);
    EXPECT_EQ(pr.conf, start);  // the caller's configuration is untouched
    ASSERT_EQ(r.conf.size(), 8u);
    // The returned value is the criterion at the returned configuration.
    Problem at_end = pr;
    at_end.conf = r.conf;
    const EvaluationResult e = evaluate_once(at_end.input(), silent_host());
    EXPECT_EQ(r.stress, e.f);
    EXPECT_EQ(r.dhat, std::vector<double>(6, 0.0));
}

TEST(Engine, NonmetricRunKeepsTheNormAndReturnsItsDisparities) {
    Problem pr;
    pr.n = 5;
    pr.p = 2;
    pr.criterion = 1;
    tavimor_test::all_pairs(5, pr.pi, pr.pj);
    pr.dissim = {3, 1, 4, 1.5, 9, 2.6, 5, 3.5, 8, 9.7};
    pr.weights.assign(10, 1.0);
    pr.conf = {0, 1, 2, 0.5, -1, 1, 0, 2, -0.5, 0.3};
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        pr.criterion = kind;
        const EngineOptions o = options(30, 1e-4);
        const EngineResult r = run_engine(pr.input(), o, silent_host());
        EXPECT_GT(r.iter, 0);
        EXPECT_TRUE(near_rel(norm2(r.conf.data(), r.conf.size()),
                             norm2(pr.conf.data(), pr.conf.size()), 1e-14));
        Problem at_end = pr;
        at_end.conf = r.conf;
        const EvaluationResult e = evaluate_once(at_end.input(), silent_host());
        EXPECT_EQ(r.stress, e.f);
        EXPECT_EQ(r.dhat, e.dhat);
    }
}

TEST(Engine, StartAtAPerfectFit) {
    Problem pr = tavimor_test::line_example(3);
    pr.dissim = {1, 3, 2};
    const EngineResult r = run_engine(pr.input(), options(100, 1e-4), silent_host());
    EXPECT_EQ(r.reason, 1);
    EXPECT_EQ(r.iter, 0);
    EXPECT_EQ(r.conf, pr.conf);
    EXPECT_EQ(r.stress, 0.0);
}

TEST(Engine, EvaluateOnce) {
    const Problem pr = tavimor_test::line_example(1);
    const EvaluationResult e = evaluate_once(pr.input(), silent_host());
    EXPECT_TRUE(near_rel(e.f, std::sqrt(1.0 / 28)));
    ASSERT_EQ(e.grad.size(), 3u);
    EXPECT_EQ(e.dhat, (std::vector<double>{1, 2.5, 2.5}));
    // The intake's rejections reach the caller.
    Problem bad = pr;
    bad.pj[1] = 3;
    EXPECT_THROW(evaluate_once(bad.input(), silent_host()), std::invalid_argument);
    EXPECT_THROW(run_engine(bad.input(), options(100, 1e-4), silent_host()), std::invalid_argument);
    Problem negative = pr;
    negative.n = -2;
    EXPECT_THROW(run_engine(negative.input(), options(100, 1e-4), silent_host()), std::length_error);
}

TEST(Engine, ALengthMeasuresThePointInTheRelativeTests) {
    // f = 1 + |x - (3, 4)|^2 / 2 from the origin: measured by its own norm,
    // 0, the start already passes the gradient test; measured by a length
    // of 5, the run goes on to the minimum
    Quadratic q({1, 1}, {3, 4}, 1);
    std::vector<double> x{0, 0};
    MinimiseResult r = minimise(q, x, false, options(100, 1e-8), silent_host());
    EXPECT_EQ(r.iter, 0);
    EXPECT_EQ(r.reason, small_gradient);
    r = minimise(q, x, false, options(100, 1e-8), silent_host(), 5.0);
    EXPECT_GT(r.iter, 0);
    EXPECT_NEAR(x[0], 3, 1e-6);
    EXPECT_NEAR(x[1], 4, 1e-6);
}
