// Threads inside one evaluation: the time of one evaluate_criterion per
// criterion with 1, 2, 4 and 8 threads, the share of a one-thread
// evaluation that stays serial on a team, whole fits (run_engine) with 1
// and 8 threads, the work once per call apart from the evaluations, and
// the small problems where a team does not pay.
//
// The thread counts are measured in turn, round after round, and each
// figure is the median over the rounds, with the range of the paired
// ratios, as this machine is shared with other jobs.
// Every result is also checked to be bit-identical across thread counts.
//
//   thread_bench [n] [rounds] [counts]   (defaults 4000, 7, 1,2,4,8; QUICK=1:
//                                          n 1000)
//
// Serial share: the parts that stay on one thread, timed on their own: the
// sums in pair order over per-pair terms already computed (one sum for
// kinds 3 to 5, two for 1 and 2), for kind 2 the group sums in pair order,
// and for kinds 1 and 2 the part of the monotone regression that the join
// of the chunks' fits feeds again on the calling thread (the regression on
// one thread, on distances computed beforehand, times the share of the
// elements fed again at 8 threads); divided by the one-thread evaluation.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "criteria.h"
#include "disparities.h"
#include "engine.h"
#include "parallel.h"
#include "problem_gen.h"

using namespace tavimor;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::vector<int> kThreads = {1, 2, 4, 8};
const char* kKindName[] = {"", "nonmetric stress", "nonmetric S-stress", "metric stress",
                           "metric S-stress", "Sammon"};

ThreadSettings settings(int threads, int min_pairs) {
    ThreadSettings s;
    s.threads = threads;
    s.min_pairs = min_pairs;
    return s;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The median of v (a copy, sorted).
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// One evaluation at each thread count in turn, `rounds` rounds: secs[t][r]
// the time of count t in round r. Returns whether every count gave the
// bits of one thread.
bool time_evaluations(const bench::Problem& pr, int kind, int rounds,
                      std::vector<std::vector<double>>& secs) {
    const int nt = static_cast<int>(kThreads.size());
    std::vector<MdsData> data(nt);
    std::vector<std::unique_ptr<CriterionWork>> work;
    std::vector<std::vector<double>> G(nt, std::vector<double>(pr.conf.size()));
    std::vector<double> f(nt);
    secs.assign(nt, std::vector<double>(rounds));
    for (int t = 0; t < nt; ++t) {
        load_problem(data[t], pr.input(kind, 1));
        work.push_back(std::make_unique<CriterionWork>(settings(kThreads[t], 0)));
        // Two evaluations first: team started, storage in its steady state.
        for (int r = 0; r < 2; ++r) {
            f[t] = evaluate_criterion(data[t], *work[t], pr.conf.data(), G[t].data());
        }
    }
    for (int r = 0; r < rounds; ++r) {
        for (int t = 0; t < nt; ++t) {
            const auto t0 = Clock::now();
            f[t] = evaluate_criterion(data[t], *work[t], pr.conf.data(), G[t].data());
            secs[t][r] = seconds_since(t0);
        }
    }
    bool same = true;
    for (int t = 1; t < nt; ++t) {
        same = same && std::memcmp(&f[t], &f[0], sizeof(double)) == 0 && same_bits(G[t], G[0]) &&
               same_bits(data[t].dhat, data[0].dhat);
    }
    return same;
}

// The serial parts of an evaluation on a team (see the head of the file).
double serial_parts(const bench::Problem& pr, int kind, int rounds) {
    MdsData data;
    CriterionWork work;
    load_problem(data, pr.input(kind, 1));
    std::vector<double> G(pr.conf.size());
    evaluate_criterion(data, work, pr.conf.data(), G.data());
    const int m = data.n_pairs;
    double fed_share = 0.0;
    if (kind <= 2) {
        MdsData on_team;
        CriterionWork team_work(settings(8, 0));
        load_problem(on_team, pr.input(kind, 1));
        evaluate_criterion(on_team, team_work, pr.conf.data(), G.data());
        fed_share = static_cast<double>(team_work.nonmetric.disparities.team.fed_again) / m;
    }
    std::vector<double> terms(static_cast<std::size_t>(m), 0.25), other(terms);
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        double t = 0.0;
        if (kind <= 2) {
            DisparityWork& fit = work.nonmetric.disparities;
            ordered_distances(data, fit, pr.conf.data(), 0, m, terms.data());
            auto t0 = Clock::now();
            fit_groups_ordered(data, fit, terms.data());
            t += seconds_since(t0) * fed_share;
        }
        double a = 0.0, b = 0.0;
        auto t0 = Clock::now();
        if (kind <= 2) {
            add_terms(&a, &b, terms.data(), other.data(), m);
        } else {
            add_terms(&a, terms.data(), m);
        }
        t += seconds_since(t0);
        if (kind == 2) {
            // The group sums of S-stress: a scatter in pair order.
            std::vector<double> gh(static_cast<std::size_t>(data.n_groups), 0.0), gw(gh);
            const int* group = data.group_index.data();
            const double* w = data.weights.data;
            t0 = Clock::now();
            for (int k = 0; k < m; ++k) {
                gh[group[k]] += terms[k];
                gw[group[k]] += w[k];
            }
            t += seconds_since(t0);
            if (gh.size() > 1 && gh[0] == 12345.0) std::printf(" ");
        }
        if (a == 0.1234 || b == 0.1234) std::printf(" ");
        times.push_back(t);
    }
    return median(times);
}

// Whole fits with 1 and 8 threads in turn, `rounds` rounds: secs[c][r]
// the seconds of count c in round r, and the iterations.
void time_fits(const bench::Problem& pr, int kind, int rounds, std::vector<double>* secs,
               int* iters, bool* same) {
    const EngineOptions options(200, 1e-4, 1e-8, 0, 5, 5);
    EngineResult first{};
    *same = true;
    for (int r = 0; r < rounds; ++r) {
        for (int c = 0; c < 2; ++c) {
            const int threads = c == 0 ? 1 : 8;
            const auto t0 = Clock::now();
            EngineResult fit =
                run_engine(pr.input(kind, 1), options, silent_host(), settings(threads, 0));
            secs[c].push_back(seconds_since(t0));
            iters[c] = fit.iter;
            if (r == 0 && c == 0) {
                first = std::move(fit);
            } else {
                *same = *same && std::memcmp(&fit.stress, &first.stress, sizeof(double)) == 0 &&
                        same_bits(fit.conf, first.conf) && same_bits(fit.dhat, first.dhat);
            }
        }
    }
}

// The work once per call, apart from the evaluations: the record
// (load_problem; for the nonmetric kinds on a team, started first, as the
// engine does), the team (started, unless the record's intake started it,
// and the pairs split among its threads: ParallelWork::engage on its own),
// and the first evaluation of a record against a later one at the same
// configuration (what the first does once: the team, the nonmetric kinds'
// stream, the first touch of its storage). Medians over `rounds` rounds,
// ms.
void time_once_per_call(const bench::Problem& pr, int kind, int threads, int rounds,
                        double* ms) {
    std::vector<double> t[4];
    for (int r = 0; r < rounds; ++r) {
        MdsData data;
        ParallelWork par(settings(threads, 0));
        auto t0 = Clock::now();
        load_problem(data, pr.input(kind, 1), par.intake_team(pr.input(kind, 1)));
        t[0].push_back(seconds_since(t0));
        if (threads > 1) {
            t0 = Clock::now();
            par.engage(data);
            t[1].push_back(seconds_since(t0));
        } else {
            t[1].push_back(0.0);
        }
        CriterionWork work(settings(threads, 0));
        std::vector<double> G(pr.conf.size());
        for (int e = 0; e < 3; ++e) {
            t0 = Clock::now();
            evaluate_criterion(data, work, pr.conf.data(), G.data());
            if (e != 1) t[e == 0 ? 2 : 3].push_back(seconds_since(t0));
        }
    }
    for (int c = 0; c < 4; ++c) ms[c] = median(t[c]) * 1e3;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = std::getenv("QUICK") && std::string(std::getenv("QUICK")) != "0";
    const int n = argc > 1 ? std::atoi(argv[1]) : (quick ? 1000 : 4000);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : (quick ? 3 : 7);
    if (argc > 3) {
        kThreads.clear();
        for (const char* c = argv[3]; *c;) {
            kThreads.push_back(std::atoi(c));
            while (*c && *c != ',') ++c;
            if (*c) ++c;
        }
    }
    std::printf("machine: %u cores (std::thread::hardware_concurrency)\n",
                std::thread::hardware_concurrency());
    const bench::Problem pr = bench::make_problem(n, 2, 0);
    const double m = static_cast<double>(pr.dissim.size());
    std::printf("\none evaluation, n = %d (m = %.0f pairs), p = 2, median of %d rounds (the "
                "counts in turn in each round), ms by thread count\n", n, m, rounds);
    std::printf("%-20s", "criterion");
    for (int t : kThreads) std::printf(" %8d", t);
    std::printf("   last / 1 (range)     serial share\n");
    for (int kind = 1; kind <= 5; ++kind) {
        std::vector<std::vector<double>> secs;
        const bool same = time_evaluations(pr, kind, rounds, secs);
        const double serial = serial_parts(pr, kind, rounds);
        std::vector<double> ratio(static_cast<std::size_t>(rounds));
        for (int r = 0; r < rounds; ++r) ratio[r] = secs.back()[r] / secs[0][r];
        std::printf("%-20s", kKindName[kind]);
        for (const auto& s : secs) std::printf(" %8.2f", median(s) * 1e3);
        std::printf("   %5.2f (%4.2f-%4.2f)   %12.2f%s\n", median(ratio),
                    *std::min_element(ratio.begin(), ratio.end()),
                    *std::max_element(ratio.begin(), ratio.end()), serial / median(secs[0]),
                    same ? "" : "   RESULTS DIFFER");
    }

    const int fit_rounds = std::max(1, rounds / 2);
    std::printf("\nwhole fit (run_engine, from the generated start; max_iter 200, tol 1e-4, "
                "window 5), n = %d, median of %d rounds (1 and 8 threads in turn)\n", n,
                fit_rounds);
    std::printf("%-20s %9s %9s %6s   %s\n", "criterion", "1 (s)", "8 (s)", "iter",
                "8 / 1 (range)");
    for (int kind : {1, 3, 5}) {
        std::vector<double> secs[2];
        int iters[2];
        bool same = false;
        time_fits(pr, kind, fit_rounds, secs, iters, &same);
        std::vector<double> ratio;
        for (int r = 0; r < fit_rounds; ++r) ratio.push_back(secs[1][r] / secs[0][r]);
        std::printf("%-20s %9.2f %9.2f %6d   %5.2f (%4.2f-%4.2f)%s\n", kKindName[kind],
                    median(secs[0]), median(secs[1]), iters[0], median(ratio),
                    *std::min_element(ratio.begin(), ratio.end()),
                    *std::max_element(ratio.begin(), ratio.end()),
                    same ? "" : "   RESULTS DIFFER");
    }

    std::printf("\nonce per call, n = %d, ms (median of %d rounds): the record (load_problem), "
                "the team (start and split), the first evaluation of a record and its third\n",
                n, rounds);
    std::printf("%-20s %7s %9s %9s %11s %11s %13s\n", "criterion", "threads", "record", "team",
                "first eval", "third eval", "first - third");
    for (int kind : {1, 3, 5}) {
        for (int threads : {1, 8}) {
            double ms[4];
            time_once_per_call(pr, kind, threads, rounds, ms);
            std::printf("%-20s %7d %9.1f %9.1f %11.1f %11.1f %13.1f\n", kKindName[kind], threads,
                        ms[0], ms[1], ms[2], ms[3], ms[2] - ms[3]);
        }
    }

    // Small problems: one evaluation on one thread against a team of 2 and
    // of 8 forced to split it (the threshold ThreadSettings::min_pairs is
    // where the team starts to pay).
    std::printf("\nsmall problems: one evaluation, us, team forced at any size (median of %d x "
                "20 evaluations)\n", rounds);
    std::printf("%6s %9s  %-20s %9s %9s %9s\n", "n", "pairs", "criterion", "1", "2", "8");
    for (int small : {24, 50, 100, 200, 300, 400, 600}) {
        const bench::Problem sp = bench::make_problem(small, 2, 0);
        for (int kind : {1, 3}) {
            std::vector<double> times[3];
            const int counts[3] = {1, 2, 8};
            std::vector<MdsData> data(3);
            std::vector<std::unique_ptr<CriterionWork>> work;
            std::vector<double> G(sp.conf.size());
            for (int c = 0; c < 3; ++c) {
                load_problem(data[c], sp.input(kind, 1));
                work.push_back(std::make_unique<CriterionWork>(settings(counts[c], 0)));
                evaluate_criterion(data[c], *work[c], sp.conf.data(), G.data());
            }
            for (int r = 0; r < rounds; ++r) {
                for (int c = 0; c < 3; ++c) {
                    const auto t0 = Clock::now();
                    for (int e = 0; e < 20; ++e) {
                        evaluate_criterion(data[c], *work[c], sp.conf.data(), G.data());
                    }
                    times[c].push_back(seconds_since(t0) / 20);
                }
            }
            std::printf("%6d %9zu  %-20s %9.1f %9.1f %9.1f\n", small, sp.dissim.size(),
                        kKindName[kind], median(times[0]) * 1e6, median(times[1]) * 1e6,
                        median(times[2]) * 1e6);
        }
    }
    return 0;
}
