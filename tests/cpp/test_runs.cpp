// Many runs in one call: the scheduler (output in task order, the host on
// the calling thread only, interrupts and failures stopping every task) and
// the minimisations of one problem from many starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runs.h"
#include "support.h"

using tavimor::Host;
using tavimor::ThreadSettings;
using tavimor_test::Problem;

namespace {

// Records what it is sent, and whether any call came from another thread
// than the one that made it; its interrupt poll throws once fail_now().
class ThreadCheckingHost : public tavimor_test::RecordingHost {
public:
    void print(const std::string& text) override {
        check();
        RecordingHost::print(text);
    }
    void warning(const std::string& text) override {
        check();
        RecordingHost::warning(text);
    }
    void check_interrupt() override {
        check();
        RecordingHost::check_interrupt();
        // An empty std::function tests as false, so polls throw only in tests that set fail_now.
        if (fail_now && fail_now()) throw std::runtime_error("interrupted");
    }
    // Once set it stays set, so one check after the call covers every call the host received.
    bool other_thread = false;
    std::function<bool()> fail_now;

private:
    void check() { other_thread = other_thread || std::this_thread::get_id() != id_; }
    // Taken when the host is constructed, so the host must be made on the thread that will call
    // the scheduler.
    std::thread::id id_ = std::this_thread::get_id();
};

// A task that prints three lines and warns once, finishing in reverse order
// of its number, so that later tasks end first.
void chatty_task(int r, Host& host, ThreadSettings) {
    host.print("task " + std::to_string(r) + " a\n");
    // Task 0 waits 16 ms and task 7 only 2 ms. The wait falls between the two prints, so a later
    // task can be done while an earlier one has sent half its lines, and output passed on as it
    // arrives would come out of order. The formula needs task numbers of at most 8.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * (8 - r)));
    host.warning("task " + std::to_string(r));
    host.print("task " + std::to_string(r) + " b\n");
    host.check_interrupt();
}

}  // namespace

TEST(SideBySide, OutputInTaskOrderFromTheCallingThreadOnly) {
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        ThreadCheckingHost host;
        // One thread, fewer threads than tasks and one thread per task must all give the same
        // output.
        tavimor::run_side_by_side(8, threads, host, chatty_task);
        std::vector<std::string> prints, warnings;
        for (int r = 0; r < 8; ++r) {
            prints.push_back("task " + std::to_string(r) + " a\n");
            prints.push_back("task " + std::to_string(r) + " b\n");
            warnings.push_back("task " + std::to_string(r));
        }
        // Prints and warnings are recorded in separate lists, so this checks the order within each
        // list, not how the two mix.
        EXPECT_EQ(host.prints, prints);
        EXPECT_EQ(host.warnings, warnings);
        EXPECT_FALSE(host.other_thread);
    }
}

TEST(SideBySide, WorkersKeptBetweenCallsServeLaterCallsAndStartAgainAfterAStop) {
    // the same output from calls after calls, after a stop of the kept
    // workers and after it again, and tasks on other threads than the caller's
    std::vector<std::string> expected;
    for (int r = 0; r < 8; ++r) {
        expected.push_back("task " + std::to_string(r) + " a\n");
        expected.push_back("task " + std::to_string(r) + " b\n");
    }
    for (int call = 0; call < 4; ++call) {
        SCOPED_TRACE(call);
        // Calls 0 and 1 come before the stop, call 2 has to work right after it, and call 3
        // follows a call made after the stop.
        if (call == 2) tavimor::stop_worker_threads();
        ThreadCheckingHost host;
        std::mutex mutex;
        std::vector<std::thread::id> ran_on;
        tavimor::run_side_by_side(8, 4, host, [&](int r, Host& h, ThreadSettings inner) {
            {
                // The lock covers only the push. Held through chatty_task as well, it would make
                // the tasks wait for each other's sleep.
                std::lock_guard<std::mutex> lock(mutex);
                ran_on.push_back(std::this_thread::get_id());
            }
            chatty_task(r, h, inner);
        });
        EXPECT_EQ(host.prints, expected);
        EXPECT_FALSE(host.other_thread);
        // The lambda runs on the test's own thread, so this counts tasks that ran elsewhere. Only
        // one is required, since how the tasks fall to the threads depends on timing.
        EXPECT_GT(std::count_if(ran_on.begin(), ran_on.end(),
                                [](std::thread::id id) { return id != std::this_thread::get_id(); }),
                  0);
    }
}

TEST(SideBySide, SpareThreadsGoInsideTheTasks) {
    struct Case {
        int count, threads, max_width;
        // Threads expected inside each task. With 8 threads for 3 tasks the shares are 3, 3 and 2.
        // With 5 tasks and at most 3 at a time the shares are again 3, 3, 2, and tasks 3 and 4
        // take the first two of them again. With more tasks than threads each gets 1.
        std::vector<int> inner;
    };
    // at most max_width at a time: the threads shared out among those
    const std::vector<Case> cases = {{3, 8, 8, {3, 3, 2}}, {4, 2, 8, {1, 1, 1, 1}},
                                     {1, 5, 8, {5}},       {2, 2, 8, {1, 1}},
                                     {5, 8, 3, {3, 3, 2, 3, 3}}, {4, 8, 1, {8, 8, 8, 8}}};
    for (const Case& c : cases) {
        std::vector<int> inner(static_cast<std::size_t>(c.count), 0);
        std::mutex m;
        tavimor::run_side_by_side(c.count, c.threads, tavimor::silent_host(),
                                  [&](int r, Host&, ThreadSettings s) {
                                      std::lock_guard<std::mutex> lock(m);
                                      inner[static_cast<std::size_t>(r)] = s.threads;
                                      // The pair threshold given to the scheduler must reach each
                                      // task unchanged.
                                      EXPECT_EQ(s.min_pairs, 123);
                                  },
                                  123, c.max_width);
        EXPECT_EQ(inner, c.inner) << c.count << " tasks, " << c.threads << " threads";
    }
}

TEST(SideBySide, AFailingTaskOrHostStopsEveryTask) {
    // Tasks that poll until they are stopped; task 2 fails, or the host's
    // poll throws once three tasks run. Either way the call ends with that
    // exception.
    for (bool host_fails : {false, true}) {
        SCOPED_TRACE(host_fails);
        ThreadCheckingHost host;
        std::atomic<int> started{0}, stopped{0};
        // Three threads run three tasks that never end by themselves, so the count does reach 3
        // and the host's next poll throws.
        if (host_fails) host.fail_now = [&started] { return started.load() >= 3; };
        const auto task = [&](int r, Host& h, ThreadSettings) {
            // Thrown before the task is counted as started, so the comparison of started and
            // stopped tasks holds in this case too.
            if (!host_fails && r == 2) throw std::logic_error("task 2 failed");
            ++started;
            try {
                for (;;) {
                    // The poll is the only way out of the loop. If a stop did not reach a running
                    // task, the call would never return.
                    h.check_interrupt();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            } catch (...) {
                ++stopped;
                // Rethrown, so that the task ends by the stop exception as an ordinary task would.
                throw;
            }
        };
        try {
            tavimor::run_side_by_side(6, 3, host, task);
            // The two exception types lie on separate branches of the standard hierarchy, so the
            // handler that catches tells which failure came through. The texts show that the
            // caller gets the first cause and not the exception that stopped the other tasks.
            ADD_FAILURE() << "no exception";
        } catch (const std::logic_error& e) {
            EXPECT_FALSE(host_fails);
            EXPECT_STREQ(e.what(), "task 2 failed");
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(host_fails);
            EXPECT_STREQ(e.what(), "interrupted");
        }
        // every task that started has been stopped before the call returned
        EXPECT_EQ(stopped.load(), started.load());
        if (host_fails) EXPECT_GE(started.load(), 3);
        EXPECT_FALSE(host.other_thread);
    }
    // A thread count of zero is refused, not taken as one.
    EXPECT_THROW(tavimor::run_side_by_side(2, 0, tavimor::silent_host(), chatty_task),
                 std::invalid_argument);
}

namespace {

// Builds a problem in two dimensions over all pairs of n points. It depends only on the arguments,
// so a failing case can be repeated from its seed.
Problem random_problem(int n, int criterion, int tie_mode, unsigned seed) {
    Problem pr;
    pr.n = n;
    pr.p = 2;
    pr.criterion = criterion;
    pr.tie_mode = tie_mode;
    tavimor_test::all_pairs(n, pr.pi, pr.pj);
    unsigned s = seed;
    auto next = [&s] {
        s = s * 1103515245u + 12345u;
        // Uses bits 8 to 23 of the state, which gives multiples of 1/65536 from 0 up to but not
        // including 1.
        return static_cast<double>((s >> 8) & 0xffff) / 65536.0;
    };
    // Values run from 0.5 to 1.5 in tenths, 11 at most, so with 15 pairs (n = 6) or more some must
    // be tied. A draw of 0.234 gives 7.34, rounded to 7, and so 0.7.
    for (std::size_t k = 0; k < pr.pi.size(); ++k) {
        // rounded to tenths: tie blocks
        pr.dissim.push_back(std::round(10 * (0.5 + next())) / 10);
        pr.weights.push_back(criterion == 6 ? 1.0 : 0.5 + next());
    }
    // Criterion 6 also gets an n x n target with entries from -0.5 to below 0.5, and product and
    // point weights of 1. Its pair weights are 1 as well and take no draw, so its dissimilarities
    // differ from those of other criteria with the same seed.
    if (criterion == 6) {
        pr.target.assign(static_cast<std::size_t>(n * n), 0.0);
        pr.product_w.assign(static_cast<std::size_t>(n * n), 1.0);
        for (int k = 0; k < n * n; ++k) pr.target[static_cast<std::size_t>(k)] = next() - 0.5;
        pr.point_w.assign(static_cast<std::size_t>(n), 1.0);
        pr.target_rows = pr.target_cols = pr.pw_rows = pr.pw_cols = n;
    }
    // Zeros only give conf its n x 2 length; a test that runs from a given start puts that start
    // in its place.
    pr.conf.assign(static_cast<std::size_t>(2 * n), 0.0);
    return pr;
}

}  // namespace

TEST(Runs, EachRunIsTheEngineFromItsStart) {
    const tavimor::EngineOptions options(40, 1e-6, 1e-8, 0, 5, 5);
    for (int criterion = 1; criterion <= 7; ++criterion) {
        for (int tie_mode : {1, 2}) {
            SCOPED_TRACE(std::to_string(criterion) + " " + std::to_string(tie_mode));
            Problem pr = random_problem(14, criterion, tie_mode, 7u + criterion);
            std::vector<std::vector<double>> starts;
            unsigned s = 3;
            for (int r = 0; r < 5; ++r) {
                std::vector<double> x;
                for (int k = 0; k < 2 * pr.n; ++k) {
                    // The state runs on from one start to the next, so the starts differ. The
                    // upper 16 bits give coordinates from 0 to below 1.
                    s = s * 1664525u + 1013904223u;
                    x.push_back(static_cast<double>(s >> 16) / 65536.0);
                }
                starts.push_back(x);
            }
            starts[3] = starts[1];  // equal values: the first is the best
            std::vector<tavimor::MatrixView> views;
            // The views point into the vectors in starts, which must not be changed from here on.
            for (const auto& x : starts) views.emplace_back(x.data(), x.size(), pr.n, 2);
            std::vector<tavimor::EngineResult> alone;
            for (const auto& x : starts) {
                Problem one = pr;
                one.conf = x;
                // The reference for each run: the engine by itself, on a copy of the problem that
                // has this start as its conf.
                alone.push_back(tavimor::run_engine(one.input(), options, tavimor::silent_host()));
            }
            // min_pairs 1: teams inside the runs and for the intake, even here
            for (int threads : {1, 2, 4, 8}) {
                pr.conf = starts[0];
                // With 8 threads at most two runs go side by side, which leaves several threads
                // for each; a threshold of 1 pair lets them be used on this problem of only 91
                // pairs.
                const int min_pairs = threads == 8 ? 1 : ThreadSettings().min_pairs;
                const tavimor::RunsResult r =
                    tavimor::run_engines(pr.input(), views, options, tavimor::silent_host(),
                                         threads, min_pairs, threads == 8 ? 2 : threads);
                // The loop below indexes r.runs by start, so a wrong length has to end the test
                // here.
                ASSERT_EQ(r.runs.size(), starts.size());
                int best = 0;
                for (std::size_t k = 0; k < starts.size(); ++k) {
                    EXPECT_EQ(r.runs[k].conf, alone[k].conf) << k;
                    // Comparing the bytes asks for the same bits, so a difference in the last
                    // place or in the sign of zero is found.
                    EXPECT_EQ(std::memcmp(&r.runs[k].value, &alone[k].stress, sizeof(double)), 0);
                    EXPECT_EQ(r.runs[k].iter, alone[k].iter);
                    EXPECT_EQ(r.runs[k].reason, alone[k].reason);
                    EXPECT_TRUE(r.runs[k].start_finite);
                    // The strict comparison keeps the earlier of two equal runs, so run 3, a copy
                    // of run 1, can never replace it.
                    if (alone[k].stress < alone[static_cast<std::size_t>(best)].stress) {
                        best = static_cast<int>(k);
                    }
                }
                EXPECT_EQ(r.best, best);
                // The dhat of the best run is returned for nonmetric criteria only; for the others
                // the vector stays empty.
                EXPECT_EQ(r.best_dhat, tavimor::is_nonmetric(criterion)
                                           ? alone[static_cast<std::size_t>(best)].dhat
                                           : std::vector<double>());
            }
        }
    }
}

TEST(Runs, AStartThatIsNotFiniteEndsItsRunAndIsNeverTheBest) {
    Problem pr = random_problem(10, 3, 1, 5u);
    std::vector<double> good(20), bad(20);
    for (int k = 0; k < 20; ++k) good[static_cast<std::size_t>(k)] = std::sin(k + 1.0);
    bad = good;
    // One bad coordinate out of twenty is enough to make the whole start count as not finite.
    bad[4] = std::numeric_limits<double>::quiet_NaN();
    // The bad start comes first, so a best index that merely stayed at 0, or a comparison with NaN
    // that never replaced it, would fail the check for run 1.
    const std::vector<tavimor::MatrixView> views = {tavimor::MatrixView(bad.data(), 20, 10, 2),
                                                    tavimor::MatrixView(good.data(), 20, 10, 2)};
    const tavimor::EngineOptions options(40, 1e-6, 1e-8, 2, 5, 5);
    for (int threads : {1, 2}) {
        // A new host for each thread count, so the headers counted below come from one call.
        tavimor_test::RecordingHost host;
        pr.conf = good;
        const tavimor::RunsResult r = tavimor::run_engines(pr.input(), views, options, host,
                                                           threads);
        EXPECT_FALSE(r.runs[0].start_finite);
        EXPECT_TRUE(std::isnan(r.runs[0].start_value));
        EXPECT_EQ(r.runs[0].iter, 0);
        EXPECT_TRUE(r.runs[1].start_finite);
        EXPECT_EQ(r.best, 1);
        // the run that did not start printed no table: one header in all
        int headers = 0;
        // The comparison is worked out before the addition, so each line that holds the word adds
        // 1.
        for (const std::string& line : host.prints) headers += line.find("Iteration") != std::string::npos;
        EXPECT_EQ(headers, 1);
    }
}

TEST(Runs, ProblemsOfOtherDissimilaritiesAreEachTheEngineAlone) {
    // the same pairs and weights, the dissimilarities of each problem in
    // another order (as a permutation test makes them), ties among them
    const tavimor::EngineOptions options(40, 1e-6, 1e-8, 0, 5, 5);
    for (int criterion : {1, 2, 3, 5, 7}) {
        SCOPED_TRACE(criterion);
        const Problem pr = random_problem(12, criterion, 1, 11u + criterion);
        const std::size_t m = pr.dissim.size();
        std::vector<std::vector<double>> dissims, starts;
        unsigned s = 5;
        for (int r = 0; r < 6; ++r) {
            std::vector<double> d = pr.dissim;
            // Swaps each position from the last down to 1 with one at or below it. Only the
            // dissimilarities move; pairs and weights keep their places, so each problem joins the
            // same points with other values.
            for (std::size_t k = m - 1; k > 0; --k) {
                s = s * 1664525u + 1013904223u;
                std::swap(d[k], d[(s >> 8) % (k + 1)]);
            }
            // Set 2 gets a sure tie and need not hold the same values as the other sets, so
            // sharing work between problems may not rely on them all being reorderings of one
            // list.
            if (r == 2) d[1] = d[0];
            dissims.push_back(d);
            std::vector<double> x;
            for (int k = 0; k < 2 * pr.n; ++k) {
                s = s * 1664525u + 1013904223u;
                x.push_back(static_cast<double>(s >> 16) / 65536.0);
            }
            starts.push_back(x);
        }
        std::vector<tavimor::ArrayView<double>> views_d;
        std::vector<tavimor::MatrixView> views;
        std::vector<tavimor::EngineResult> alone;
        for (std::size_t r = 0; r < starts.size(); ++r) {
            // Built in place from a named vector, as a view is never made silently. It reads from
            // dissims, which is complete by now and must stay unchanged.
            views_d.emplace_back(dissims[r]);
            views.emplace_back(starts[r].data(), starts[r].size(), pr.n, 2);
            Problem one = pr;
            one.dissim = dissims[r];
            one.conf = starts[r];
            // Each problem is solved alone with its own dissimilarities and start, as the
            // reference for the shared call.
            alone.push_back(tavimor::run_engine(one.input(), options, tavimor::silent_host()));
        }
        for (int threads : {1, 3, 8}) {
            const int min_pairs = threads == 8 ? 1 : ThreadSettings().min_pairs;
            // The same three thread settings as for many starts of one problem. The
            // dissimilarities in pr only fill its place here, since each run is compared with the
            // engine on its own set, and the result is a plain list of runs in the order of the
            // sets.
            const std::vector<tavimor::RunResult> runs = tavimor::run_problems(
                pr.input(), views_d, views, options, tavimor::silent_host(), threads, min_pairs,
                threads == 8 ? 2 : threads);
            ASSERT_EQ(runs.size(), starts.size());
            for (std::size_t r = 0; r < starts.size(); ++r) {
                EXPECT_EQ(runs[r].conf, alone[r].conf) << r;
                EXPECT_EQ(std::memcmp(&runs[r].value, &alone[r].stress, sizeof(double)), 0) << r;
                EXPECT_EQ(runs[r].iter, alone[r].iter);
                EXPECT_EQ(runs[r].reason, alone[r].reason);
            }
        }
    }
    // a set of dissimilarities of another length, or one set too few, is refused
    const Problem pr = random_problem(6, 3, 1, 2u);
    // Six points make 15 pairs, so the short set has 14 values. The start itself is valid, 12
    // numbers for 6 x 2, which leaves the dissimilarities as the only error.
    const std::vector<double> x(12, 0.5), shorter(pr.dissim.begin(), pr.dissim.end() - 1);
    const std::vector<tavimor::MatrixView> one = {tavimor::MatrixView(x.data(), 12, 6, 2)};
    const tavimor::EngineOptions quiet(10, 1e-6, 1e-8, 0, 5, 5);
    EXPECT_THROW(tavimor::run_problems(pr.input(), {tavimor::ArrayView<double>(shorter)}, one,
                                       quiet, tavimor::silent_host(), 1),
                 std::invalid_argument);
    // One start but no set of dissimilarities: the numbers of both must agree.
    EXPECT_THROW(tavimor::run_problems(pr.input(), {}, one, quiet, tavimor::silent_host(), 1),
                 std::invalid_argument);
}
