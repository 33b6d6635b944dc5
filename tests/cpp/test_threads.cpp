// Evaluations on a team of threads: every result the same, to the bit, for
// every thread count, and the team itself (each part once, exceptions back
// to the caller).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "criteria.h"
#include "engine.h"
#include "mds_data.h"
#include "parallel.h"
#include "support.h"
#include "bits.h"
#include "threads.h"

using namespace tavimor;
using tavimor_test::Problem;

namespace {

ThreadSettings team_of(int threads) {
    ThreadSettings s;
    s.threads = threads;
    s.min_pairs = 0;  // split even the smallest problem
    return s;
}

// What the shapes of pair lists are made of.
struct Shape {
    const char* name;
    int n, p;
    int levels;        // > 0: dissimilarities rounded to this many levels
    bool scramble;     // pairs in random order, some reversed
    bool oddities;     // self pairs, a duplicate, zero weights, a NaN, coinciding points
    bool unit_weights;
};

Problem make_problem(const Shape& s, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Problem pr;
    pr.n = s.n;
    pr.p = s.p;
    std::vector<double> truth(static_cast<std::size_t>(s.n) * 3);
    for (double& v : truth) v = u(rng);
    for (int j = 0; j < s.n; ++j) {
        for (int i = j + 1; i < s.n; ++i) {
            double d = 0.0;
            for (int t = 0; t < 3; ++t) {
                const double df = truth[i * 3 + t] - truth[j * 3 + t];
                d += df * df;
            }
            d = std::sqrt(d) * (0.8 + 0.4 * u(rng));
            if (s.levels > 0) d = std::floor(d * s.levels) + 1.0;
            pr.pi.push_back(i);
            pr.pj.push_back(j);
            pr.dissim.push_back(d);
            pr.weights.push_back(s.unit_weights ? 1.0 : 0.25 + 2.0 * u(rng));
        }
    }
    const std::size_t m = pr.dissim.size();
    if (s.scramble) {
        for (std::size_t k = m; k > 1; --k) {
            const std::size_t r = rng() % k;
            std::swap(pr.pi[k - 1], pr.pi[r]);
            std::swap(pr.pj[k - 1], pr.pj[r]);
            std::swap(pr.dissim[k - 1], pr.dissim[r]);
            std::swap(pr.weights[k - 1], pr.weights[r]);
        }
        for (std::size_t k = 0; k < m; ++k) {
            if (u(rng) < 0.3) std::swap(pr.pi[k], pr.pj[k]);
        }
    }
    pr.conf.resize(static_cast<std::size_t>(s.n) * s.p);
    for (double& v : pr.conf) v = u(rng) - 0.5;
    if (s.oddities && m > 10) {
        pr.pi[3] = pr.pj[3];                         // a point with itself
        pr.pi.push_back(pr.pi[m / 2]);               // one pair listed twice
        pr.pj.push_back(pr.pj[m / 2]);
        pr.dissim.push_back(pr.dissim[m / 2]);
        pr.weights.push_back(pr.weights[m / 2]);
        for (std::size_t k = 0; k < m; k += 7) pr.weights[k] = 0.0;
        pr.dissim[m / 3] = std::numeric_limits<double>::quiet_NaN();
        for (int t = 0; t < s.p; ++t) pr.conf[2 + t * s.n] = pr.conf[1 + t * s.n];
    }
    return pr;
}

struct Result {
    double f;
    std::vector<double> g, dhat;
    std::vector<int> groups;
    int n_groups;
};

// Three evaluations on one record (the second at another configuration),
// the last one's results.
Result evaluations(const Problem& pr, ThreadSettings threads) {
    MdsData data;
    CriterionWork work(threads);
    load_problem(data, pr.input());
    std::vector<double> other = pr.conf;
    for (double& v : other) v *= 1.25;
    const std::vector<double>* configurations[] = {&pr.conf, &other, &pr.conf};
    std::vector<double> g(pr.conf.size(), 9.0);
    Result r{};
    for (const std::vector<double>* x : configurations) {
        r.f = evaluate_criterion(data, work, x->data(), g.data());
    }
    r.g = g;
    r.dhat = data.dhat;
    r.groups = data.group_index;
    r.n_groups = data.n_groups;
    return r;
}

void expect_same(const Result& a, const Result& b, const std::string& what) {
    EXPECT_TRUE(same_bits(a.f, b.f)) << what << ": value " << a.f << " vs " << b.f;
    EXPECT_TRUE(same_bits(a.g, b.g)) << what << ": gradient";
    EXPECT_TRUE(same_bits(a.dhat, b.dhat)) << what << ": disparities";
    EXPECT_EQ(a.groups, b.groups) << what << ": group numbers";
    EXPECT_EQ(a.n_groups, b.n_groups) << what;
}

// The evaluations of kinds 1 ... last_kind (both tie modes for the
// nonmetric kinds) of `base` on one thread and on teams of `teams`.
void expect_same_for_teams(const Problem& base, const std::string& name, int last_kind,
                           std::initializer_list<int> teams) {
    for (int kind = 1; kind <= last_kind; ++kind) {
        for (int tie : {1, 2}) {
            if (kind > 2 && tie == 2) continue;
            Problem pr = base;
            pr.criterion = kind;
            pr.tie_mode = tie;
            if (kind == 6) {
                pr.target.assign(static_cast<std::size_t>(pr.n) * pr.n, 0.5);
                pr.product_w.assign(pr.target.size(), 1.0);
                pr.point_w.assign(static_cast<std::size_t>(pr.n), 1.0);
                pr.target_rows = pr.target_cols = pr.pw_rows = pr.pw_cols = pr.n;
            }
            const Result one = evaluations(pr, ThreadSettings());
            for (int threads : teams) {
                expect_same(one, evaluations(pr, team_of(threads)),
                            name + ", kind " + std::to_string(kind) + ", ties " +
                                std::to_string(tie) + ", " + std::to_string(threads) +
                                " threads");
            }
        }
    }
}

}  // namespace

TEST(Threads, EvaluationsAreTheSameForEveryThreadCount) {
    const Shape shapes[] = {
        {"dist order, p = 2", 90, 2, 0, false, false, true},
        {"rating scale, p = 1", 70, 1, 5, false, false, false},
        {"scrambled with oddities, p = 3", 60, 3, 0, true, true, false},
        {"dist order, p = 4", 50, 4, 0, false, true, false},
        {"rating scale scrambled, p = 5", 40, 5, 3, true, false, true},
    };
    for (const Shape& s : shapes) {
        expect_same_for_teams(make_problem(s, 17u + static_cast<unsigned>(s.n)), s.name, 6,
                              {2, 3, 8, 13});
    }
}

// A record told that every weight is 1, given no array of weights, gives
// the bits of the same record given an array of ones: every kind that reads
// weights, both tie modes, on one thread and on teams; lists with ties, a
// NaN dissimilarity, a pair of a point with itself, a pair listed twice and
// coinciding points; the regression without the prepared stream too.
TEST(Threads, UnitWeightsWithoutAnArrayGiveTheBitsOfOnes) {
    const Shape shapes[] = {
        {"dist order, p = 2", 90, 2, 0, false, false, true},
        {"rating scale scrambled with oddities, p = 3", 70, 3, 4, true, true, true},
    };
    for (const Shape& s : shapes) {
        Problem ones = make_problem(s, 23u);
        std::fill(ones.weights.begin(), ones.weights.end(), 1.0);
        for (int kind : {1, 2, 3, 4, 5, 7}) {
            for (int tie : {1, 2}) {
                if (kind > 2 && tie == 2) continue;
                ones.criterion = kind;
                ones.tie_mode = tie;
                Problem none = ones;
                none.weights.clear();
                none.unit_weights = true;
                const std::string what = std::string(s.name) + ", kind " +
                                         std::to_string(kind) + ", ties " + std::to_string(tie);
                for (int threads : {1, 2, 8}) {
                    const ThreadSettings t = threads == 1 ? ThreadSettings() : team_of(threads);
                    expect_same(evaluations(ones, t), evaluations(none, t),
                                what + ", " + std::to_string(threads) + " thread(s)");
                }
                if (kind > 2) continue;
                std::vector<double> d(ones.dissim.size());
                for (std::size_t k = 0; k < d.size(); ++k) d[k] = 0.5 + std::fmod(0.37 * k, 1.0);
                MdsData a, b;
                DisparityWork wa, wb;
                load_problem(a, ones.input());
                load_problem(b, none.input());
                EXPECT_TRUE(b.weights.size == 0 && b.unit_weights) << what;
                fit_disparities(a, wa, d.data());
                fit_disparities(b, wb, d.data());
                EXPECT_TRUE(same_bits(a.dhat, b.dhat)) << what << ": fit_disparities";
                EXPECT_EQ(a.group_index, b.group_index) << what << ": fit_disparities";
            }
        }
    }
}

// Passes of more pairs than the ring of blocks holds (a quarter of the
// pass's blocks of 8,192 pairs): the blocks of the ordered sums reuse its
// slots, and the producers wait for the calling thread.
TEST(Threads, PassesLongerThanTheRingAreTheSame) {
    const Shape shapes[] = {
        {"dist order, p = 2", 700, 2, 0, false, false, true},
        {"rating scale scrambled with oddities, p = 3", 720, 3, 6, true, true, false},
    };
    for (const Shape& s : shapes) {
        const Problem base = make_problem(s, 5u);
        ASSERT_GT(base.dissim.size(), 28u * ParallelWork::block) << s.name;
        expect_same_for_teams(base, s.name, 5, {2, 3});
    }
}

// A pair (i, j) listed as (j, i) changes no bit: each entry receives the
// same updates with both signs flipped. All pairs exchanged (the record
// reads such a list with its sides exchanged back) and those of every other
// column (read as they are, on both kinds of run).
TEST(Threads, ExchangedSidesGiveTheSameBits) {
    const Shape shapes[] = {
        {"dist order, p = 2", 90, 2, 0, false, true, false},
        {"rating scale, p = 3", 70, 3, 4, false, false, true},
    };
    for (const Shape& s : shapes) {
        const Problem base = make_problem(s, 5u + static_cast<unsigned>(s.n));
        for (int kind = 1; kind <= 5; ++kind) {
            Problem pr = base;
            pr.criterion = kind;
            Problem all = pr, alternate = pr;
            std::swap(all.pi, all.pj);
            for (std::size_t k = 0; k < pr.pi.size(); ++k) {
                if (pr.pj[k] % 2) std::swap(alternate.pi[k], alternate.pj[k]);
            }
            for (int threads : {1, 8}) {
                const ThreadSettings t = threads == 1 ? ThreadSettings() : team_of(threads);
                const Result ref = evaluations(pr, t);
                const std::string what = std::string(s.name) + ", kind " + std::to_string(kind) +
                                         ", " + std::to_string(threads) + " thread(s)";
                expect_same(ref, evaluations(all, t), what + ", all exchanged");
                expect_same(ref, evaluations(alternate, t), what + ", every other column");
            }
        }
    }
}

TEST(Threads, MorePartsThanPointsOrPairs) {
    for (int n : {1, 2, 3, 5}) {
        Problem pr;
        pr.n = n;
        pr.p = 2;
        tavimor_test::all_pairs(n, pr.pi, pr.pj);
        for (std::size_t k = 0; k < pr.pi.size(); ++k) {
            pr.dissim.push_back(1.0 + static_cast<double>(k));
            pr.weights.push_back(1.0);
        }
        for (int q = 0; q < 2 * n; ++q) pr.conf.push_back(0.3 * q - 0.1 * q * q);
        for (int kind = 1; kind <= 5; ++kind) {
            pr.criterion = kind;
            expect_same(evaluations(pr, ThreadSettings()), evaluations(pr, team_of(8)),
                        "n = " + std::to_string(n) + ", kind " + std::to_string(kind));
        }
    }
}

TEST(Threads, EngineRunsAreTheSame) {
    const Shape s{"engine", 80, 2, 0, false, false, false};
    const EngineOptions options(40, 1e-7, 1e-9, 2, 5, 3);
    for (int kind : {1, 2, 3, 5}) {
        Problem pr = make_problem(s, 5);
        pr.criterion = kind;
        tavimor_test::RecordingHost h1, h4;
        const EngineResult a = run_engine(pr.input(), options, h1);
        const EngineResult b = run_engine(pr.input(), options, h4, team_of(4));
        EXPECT_TRUE(same_bits(a.conf, b.conf)) << "kind " << kind;
        EXPECT_TRUE(same_bits(a.dhat, b.dhat)) << "kind " << kind;
        EXPECT_TRUE(same_bits(a.stress, b.stress)) << "kind " << kind;
        EXPECT_EQ(a.iter, b.iter);
        EXPECT_EQ(a.reason, b.reason);
        EXPECT_EQ(h1.prints, h4.prints) << "kind " << kind;  // the progress table
        EXPECT_GT(a.iter, 3);
    }
}

// The monotone regression of an evaluation on a team (each thread fits a
// chunk of the dissimilarity order, and the chunks are joined) against the
// regression on one thread, on its three paths: without tie blocks, over
// tie blocks sorted by distance (primary approach) and over block means
// (secondary). Points on a line, dissimilarities their distances with
// noise: from the line itself most groups are short and stay within a
// chunk; from a scrambled line, long groups cross the cuts; a NaN
// coordinate makes NaN distances; weights unit, uneven, or with zero and
// negative ones.
TEST(Threads, DisparityFitsOnATeamKeepTheirBits) {
    const int n = 120;
    for (int levels : {0, 6, 40}) {
        for (int weighting = 0; weighting < 3; ++weighting) {
            std::mt19937 rng(static_cast<unsigned>(100 * levels + weighting));
            std::uniform_real_distribution<double> u(0.0, 1.0);
            Problem base;
            base.n = n;
            base.p = 1;
            std::vector<double> x(n);
            for (double& v : x) v = u(rng);
            for (int j = 0; j < n; ++j) {
                for (int i = j + 1; i < n; ++i) {
                    double d = std::fabs(x[i] - x[j]) * (0.9 + 0.2 * u(rng));
                    if (levels > 0) d = std::floor(d * levels);
                    base.pi.push_back(i);
                    base.pj.push_back(j);
                    base.dissim.push_back(d);
                    const double odd[] = {0.0, -0.5, 1.0, 2.0, 1.5};
                    base.weights.push_back(weighting == 0   ? 1.0
                                           : weighting == 1 ? 0.25 + u(rng)
                                                            : odd[rng() % 5]);
                }
            }
            for (int start = 0; start < 3; ++start) {
                Problem pr = base;
                pr.conf = x;
                if (start == 1) std::shuffle(pr.conf.begin(), pr.conf.end(), rng);
                if (start == 2) pr.conf[7] = std::numeric_limits<double>::quiet_NaN();
                for (int kind : {1, 2}) {
                    for (int tie : {1, 2}) {
                        pr.criterion = kind;
                        pr.tie_mode = tie;
                        const std::string what =
                            std::to_string(levels) + " levels, weighting " +
                            std::to_string(weighting) + ", start " + std::to_string(start) +
                            ", kind " + std::to_string(kind) + ", ties " + std::to_string(tie);
                        const Result one = evaluations(pr, ThreadSettings());
                        for (int threads : {2, 3, 5}) {
                            expect_same(one, evaluations(pr, team_of(threads)),
                                        what + ", " + std::to_string(threads) + " threads");
                        }
                        if (levels == 0 && start == 0 && weighting < 2) {
                            // Short groups: the join uses the chunks' fits.
                            MdsData data;
                            CriterionWork work(team_of(5));
                            load_problem(data, pr.input());
                            std::vector<double> g(pr.conf.size());
                            evaluate_criterion(data, work, pr.conf.data(), g.data());
                            EXPECT_LT(work.nonmetric.disparities.team.fed_again, data.n_pairs / 10)
                                << what;
                            // The fit on one thread, on storage a team's fit used.
                            MdsData fresh;
                            DisparityWork fresh_work;
                            load_problem(fresh, pr.input());
                            std::vector<double> d(pr.dissim.size(), 1.0);
                            for (std::size_t k = 0; k < d.size(); k += 3) d[k] = 0.5;
                            fit_disparities(fresh, fresh_work, d.data());
                            fit_disparities(data, work.nonmetric.disparities, d.data());
                            EXPECT_EQ(data.dhat, fresh.dhat) << what;
                        }
                    }
                }
            }
        }
    }
}

TEST(Threads, SmallProblemsStayOnOneThread) {
    Problem pr = make_problem({"small", 30, 2, 0, false, false, true}, 3);
    MdsData data;
    load_problem(data, pr.input());
    ThreadSettings s;
    s.threads = 4;
    s.min_pairs = data.n_pairs + 1;
    EXPECT_FALSE(ParallelWork(s).engage(data));
    s.min_pairs = data.n_pairs;
    EXPECT_TRUE(ParallelWork(s).engage(data));
    EXPECT_FALSE(ParallelWork(ThreadSettings()).engage(data));  // one thread by default
}

TEST(ThreadTeam, RunsEveryPartOnceThePartZeroOnTheCaller) {
    for (int size : {-3, 0, 1, 2, 5}) {
        ThreadTeam team(size);
        EXPECT_EQ(team.size(), size < 1 ? 1 : size);
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(team.size()));
        for (auto& r : runs) r = 0;
        std::thread::id zero;
        for (int task = 0; task < 50; ++task) {
            auto count = [&](int part) {
                ++runs[part];
                if (part == 0) zero = std::this_thread::get_id();
            };
            team.run(count);
        }
        for (auto& r : runs) EXPECT_EQ(r.load(), 50);
        EXPECT_EQ(zero, std::this_thread::get_id());
    }
}

TEST(ThreadTeam, AnExceptionReachesTheCallerAndTheTeamGoesOn) {
    ThreadTeam team(4);
    for (int failing : {0, 2, 3}) {
        std::atomic<int> finished{0};
        auto task = [&](int part) {
            if (part == failing) throw std::runtime_error("part " + std::to_string(part));
            ++finished;
        };
        try {
            team.run(task);
            ADD_FAILURE() << "no exception from part " << failing;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "part " + std::to_string(failing));
        }
        EXPECT_EQ(finished.load(), 3);  // the other parts ran to their end
    }
    std::atomic<int> after{0};
    auto fine = [&](int) { ++after; };
    team.run(fine);
    EXPECT_EQ(after.load(), 4);
}

TEST(ThreadTeam, AFailedProducerDoesNotLeaveTheConsumerWaiting) {
    Problem pr = make_problem({"ordered", 200, 2, 0, false, false, true}, 9);
    MdsData data;
    load_problem(data, pr.input());
    ParallelWork par(team_of(3));
    ASSERT_TRUE(par.engage(data));
    const int m = data.n_pairs;
    ASSERT_GT(m, 2 * ParallelWork::block);
    // The block of the last pairs fails, wherever it is made; the consumer
    // must not wait for it forever.
    double sum = 0.0;
    EXPECT_THROW(ordered_sums(par, m, 1,
                              [&](int lo, int hi, double* const* t) {
                                  if (hi == m) throw std::runtime_error("no terms");
                                  for (int k = lo; k < hi; ++k) t[0][k - lo] = 1.0;
                              },
                              &sum),
                 std::runtime_error);
    // and the team is usable afterwards
    ordered_sums(par, m, 1,
                 [&](int lo, int hi, double* const* t) {
                     for (int k = lo; k < hi; ++k) t[0][k - lo] = 1.0;
                 },
                 &sum);
    EXPECT_EQ(sum, static_cast<double>(m));
}

namespace {

// Tasks aside that count their runs, and those that start before every
// block is made.
struct CountedAside {
    std::atomic<int>* made;
    std::vector<std::atomic<int>>* runs;
    std::atomic<int>* early;
    int total;
    void operator()(int a) const {
        if (made->load() < total) ++*early;
        ++(*runs)[a];
    }
};

}  // namespace

// Blocks made much faster than the calling thread reads them: each slot of
// the ring is written again only once its block has been read, the blocks
// arrive in order, and the tasks aside run once each, after every block
// is made when they need the blocks.
TEST(ThreadTeam, TheRingHoldsEachBlockUntilTheCallerHasReadIt) {
    Problem pr = make_problem({"ordered", 40, 2, 0, false, false, true}, 3);
    MdsData data;
    load_problem(data, pr.input());
    ParallelWork par(team_of(3));
    ASSERT_TRUE(par.engage(data));
    const int m = 200 * ParallelWork::block + 17;  // 201 blocks in 24 slots
    std::atomic<int> made{0};
    std::vector<std::atomic<int>> runs(5);
    std::atomic<int> early{0};
    const CountedAside counted{&made, &runs, &early, ParallelWork::blocks_of(m)};
    TasksAside aside;
    aside.count = 5;
    aside.needs_blocks = true;
    aside.run = counted;
    int next = 0, wrong = 0;
    ordered_blocks(par, m, 2, [&](int lo, int hi, double* const* t) {
        for (int k = lo; k < hi; ++k) {
            t[0][k - lo] = k;
            t[1][k - lo] = -k;
        }
        ++made;
    }, [&](int lo, int hi, double* const* t) {
        if (lo != next) ++wrong;
        next = hi;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        for (int k = lo; k < hi; ++k) wrong += t[0][k - lo] != k || t[1][k - lo] != -k;
    }, aside);
    EXPECT_EQ(next, m);
    EXPECT_EQ(wrong, 0);
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
    EXPECT_EQ(early.load(), 0);
}
