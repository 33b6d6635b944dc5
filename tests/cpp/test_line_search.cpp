#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "line_search.h"
#include "objective.h"
#include "support.h"

using namespace tavimor;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// A function of one variable given as value and derivative; records the
// points it is evaluated at.
class Line : public Objective {
public:
    Line(std::function<double(double)> f, std::function<double(double)> df)
        : f_(std::move(f)), df_(std::move(df)) {}
    double evaluate(const double* x, double* g) override {
        points.push_back(x[0]);
        g[0] = df_(x[0]);
        return f_(x[0]);
    }
    std::vector<double> points;

private:
    std::function<double(double)> f_, df_;
};

struct Search {
    LineSearchResult result;
    std::vector<double> trials;  // steps, with x = 0 and d = 1
    double x_accepted, g_accepted;
};

// Searches from x = 0 along d = 1 with slope gd, starting at t0.
Search search(Line& line, double gd, double t0) {
    const double x = 0, d = 1;
    const double f = line.evaluate(&x, std::vector<double>(1).data());
    line.points.clear();
    LineSearchWork work(1);
    const LineSearchResult r = line_search(line, &x, f, &d, gd, t0, work);
    return {r, line.points, work.x_accepted[0], work.g_accepted[0]};
}

}  // namespace

TEST(InitialStep, Cases) {
    const std::vector<double> d{3, 4};  // norm 5
    EXPECT_EQ(initial_step(true, 2.0, 7.0, d.data(), 2), 1.0);
    EXPECT_EQ(initial_step(false, 2.0, 7.0, d.data(), 2), (2.0 * 0.1) / 5);
    EXPECT_EQ(initial_step(false, 0.0, 7.0, d.data(), 2), (7.0 * 0.1) / 5);
    EXPECT_EQ(initial_step(false, 0.0, 0.0, d.data(), 2), 0.1 / 5);
}

TEST(LineSearch, FirstTrialAccepted) {
    // f = (x - 1)^2 / 2: the trial at t0 = 1 is the minimiser.
    Line q([](double x) { return 0.5 * (x - 1) * (x - 1); }, [](double x) { return x - 1; });
    const Search s = search(q, -1.0, 1.0);
    EXPECT_EQ(s.result.step, 1.0);
    EXPECT_EQ(s.result.value, 0.0);
    EXPECT_EQ(s.result.evaluations, 1);
    EXPECT_EQ(s.trials, (std::vector<double>{1.0}));
    EXPECT_EQ(s.x_accepted, 1.0);
    EXPECT_EQ(s.g_accepted, 0.0);
}

TEST(LineSearch, WolfeConstants) {
    // Accepted at the first trial exactly when f_t <= f + 1e-4 t gd and
    // |slope| <= 0.9 |gd|. The value is -c t, the slope at the trial s.
    struct Case {
        double c, s;
        bool first_accepted;
    } cases[] = {
        {2e-4, 0.0, true}, {0.5e-4, 0.0, false},  // sufficient decrease
        {1.0, -0.85, true}, {1.0, 0.85, true},    // curvature, both signs
        {1.0, -0.95, false}, {1.0, 0.95, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.c << " " << c.s);
        const double cc = c.c, ss = c.s;
        Line line([cc](double x) { return -cc * x; }, [ss](double x) { return x == 0 ? -1.0 : ss; });
        const Search s = search(line, -1.0, 1.0);
        EXPECT_EQ(s.result.evaluations == 1 && s.result.step == 1.0, c.first_accepted);
    }
}

TEST(LineSearch, ExpansionRejectsAHigherTrial) {
    // f = -x up to 1, then rising with slope 1/2. The trial at 2 is below
    // the sufficient-decrease line but above the trial at 1, so it is
    // rejected (although its slope passes the curvature test), and the zoom
    // closes in on 1 without ever accepting a point past it.
    Line kink([](double x) { return x <= 1 ? -x : -1 + 0.5 * (x - 1); },
              [](double x) { return x <= 1 ? -1.0 : 0.5; });
    const Search s = search(kink, -1.0, 1.0);
    ASSERT_GE(s.trials.size(), 3u);
    EXPECT_EQ(s.trials[1], 2.0);
    EXPECT_EQ(s.result.step, 1.0);
    EXPECT_EQ(s.result.value, -1.0);
    EXPECT_EQ(s.x_accepted, 1.0);
}

TEST(LineSearch, DoublesWhileDecreasingSteeply) {
    // f = -x: never curved enough, never rejected.
    Line lin([](double x) { return -x; }, [](double) { return -1.0; });
    const double t0 = 0.375;
    const Search s = search(lin, -1.0, t0);
    ASSERT_EQ(s.trials.size(), 30u);
    for (int k = 0; k < 30; ++k) EXPECT_EQ(s.trials[k], std::ldexp(t0, k)) << k;
    EXPECT_EQ(s.result.evaluations, 30);
    EXPECT_EQ(s.result.step, std::ldexp(t0, 29));
    EXPECT_EQ(s.result.value, -std::ldexp(t0, 29));
    EXPECT_EQ(s.x_accepted, std::ldexp(t0, 29));
}

TEST(LineSearch, EveryTrialRejected) {
    // f = x, searched with a claimed slope of -1: it rises at once. The
    // quadratic model puts each trial at a quarter of the last, so the
    // bracket collapses after 1, 1/4, ..., 4^-24 (25 trials) from t0 = 1,
    // and from t0 = 2^33 the 30 evaluations run out first.
    struct Case {
        double t0;
        int evaluations;
    } cases[] = {{1.0, 25}, {std::ldexp(1.0, 33), 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t0);
        Line up([](double x) { return x; }, [](double) { return 1.0; });
        const Search s = search(up, -1.0, c.t0);
        EXPECT_EQ(s.result.step, 0.0);
        EXPECT_EQ(s.result.value, 0.0);
        EXPECT_EQ(s.result.evaluations, c.evaluations);
        ASSERT_EQ(s.trials.size(), static_cast<std::size_t>(c.evaluations));
        for (int k = 0; k < c.evaluations; ++k) EXPECT_EQ(s.trials[k], std::ldexp(c.t0, -2 * k));
    }
}

TEST(LineSearch, ZoomInterpolation) {
    struct Case {
        const char* what;
        std::function<double(double)> f, df;
        double gd, t0;
        std::vector<double> trials;
    } cases[] = {
        // f = x^2 - x, minimum 1/2: the trial at 1 is rejected and the
        // quadratic through it is exact.
        {"from a rejected trial", [](double x) { return x * x - x; },
         [](double x) { return 2 * x - 1; }, -1.0, 1.0, {1.0, 0.5}},
        // f = (x - 1)^2 / 2 from t0 = 1.95: accepted with a positive slope,
        // so the bracket runs back to 0 and the quadratic gives 1.
        {"from an overshoot", [](double x) { return 0.5 * (x - 1) * (x - 1); },
         [](double x) { return x - 1; }, -1.0, 1.95, {1.95, 1.0}},
        // f = 100 x^2 - x, minimum 0.005: the model's minimiser lies within
        // a tenth of the bracket from its end, so the safeguard bisects
        // until the bracket is narrow enough to take it.
        {"safeguard", [](double x) { return 100 * x * x - x; },
         [](double x) { return 200 * x - 1; }, -1.0, 1.0,
         {1.0, 0.5, 0.25, 0.125, 0.0625, 0.03125, 0.005}},
        // f = x^4 / 4 - x from t0 = 3: rejected; the model's minimiser is
        // too close to 0, so bisect to 1.5, which is accepted with a
        // positive slope. The bracket turns to [1.5, 0] and the model
        // through it gives 43/54, where the curvature test holds.
        {"bracket turned around", [](double x) { return x * x * x * x / 4 - x; },
         [](double x) { return x * x * x - 1; }, -1.0, 3.0, {3.0, 1.5, 43.0 / 54}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Line line(c.f, c.df);
        const Search s = search(line, c.gd, c.t0);
        ASSERT_EQ(s.trials.size(), c.trials.size());
        for (std::size_t k = 0; k < c.trials.size(); ++k)
            EXPECT_TRUE(tavimor_test::near_rel(s.trials[k], c.trials[k], 1e-14)) << k;
        EXPECT_EQ(s.result.step, s.trials.back());
        EXPECT_EQ(s.result.evaluations, static_cast<int>(c.trials.size()));
        EXPECT_EQ(s.x_accepted, s.trials.back());
    }
}

TEST(LineSearch, NaNTrialCountsAsAcceptedAndFailsCurvature) {
    // NaN value and slope everywhere past 0: every trial is accepted and
    // the step doubles to the last evaluation.
    Line broken([](double x) { return x == 0 ? 0.0 : NaN; },
                [](double x) { return x == 0 ? -1.0 : NaN; });
    const Search s = search(broken, -1.0, 0.5);
    EXPECT_EQ(s.result.evaluations, 30);
    EXPECT_EQ(s.result.step, std::ldexp(0.5, 29));
    EXPECT_TRUE(std::isnan(s.result.value));
    EXPECT_EQ(s.x_accepted, std::ldexp(0.5, 29));
}

TEST(LineSearch, NotPositiveModelDenominatorTakesTheMidpoint) {
    // At t = 1 the value is fine but the slope NaN: accepted, curvature
    // fails, the step doubles. At 2 the value is too high, so the zoom runs
    // with a NaN slope at its low end: the model is unusable and each trial
    // is the midpoint. The bracket [1, 1 + 2^-k] never collapses within 30
    // evaluations, and the search returns the accepted step 1.
    Line line([](double x) { return x == 1 ? -1.0 : 100 * (x - 1) * (x - 1) - 1; },
              [](double x) { return x == 1 ? NaN : 200 * (x - 1); });
    const Search s = search(line, -1.0, 1.0);
    ASSERT_EQ(s.trials.size(), 30u);
    EXPECT_EQ(s.trials[0], 1.0);
    EXPECT_EQ(s.trials[1], 2.0);
    for (int k = 2; k < 30; ++k) EXPECT_EQ(s.trials[k], 1 + std::ldexp(1.0, 1 - k)) << k;
    EXPECT_EQ(s.result.step, 1.0);
    EXPECT_EQ(s.result.value, -1.0);
    EXPECT_EQ(s.x_accepted, 1.0);
    EXPECT_TRUE(std::isnan(s.g_accepted));
}

TEST(LineSearch, SeveralVariables) {
    // f = |x|^2 / 2 from x = (2, -4) along d = -x: the minimiser is at t = 1.
    class Bowl : public Objective {
    public:
        double evaluate(const double* x, double* g) override {
            g[0] = x[0];
            g[1] = x[1];
            return 0.5 * (x[0] * x[0] + x[1] * x[1]);
        }
    } bowl;
    const std::vector<double> x{2, -4}, d{-2, 4};
    LineSearchWork work(2);
    const LineSearchResult r = line_search(bowl, x.data(), 10.0, d.data(), -20.0, 1.0, work);
    EXPECT_EQ(r.step, 1.0);
    EXPECT_EQ(r.value, 0.0);
    EXPECT_EQ(work.x_accepted, (std::vector<double>{0, 0}));
    EXPECT_EQ(work.g_accepted, (std::vector<double>{0, 0}));
}
