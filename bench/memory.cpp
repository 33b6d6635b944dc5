// Peak memory of a fit against the memory of the pair arrays themselves.
//
// Counts every byte the core allocates through operator new (the global
// operators are replaced here), from the call of run_engine to its return,
// and reports the peak of the bytes held at once, including the returned
// configuration and disparities. The pair arrays are the caller's dissim,
// weights, pair_i and pair_j (8 + 8 + 4 + 4 = 24 bytes per pair), which the
// record reads in place. Also lists what each array of the record and of
// its evaluations' workspace holds after a few evaluations.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "criteria.h"
#include "engine.h"
#include "mds_data.h"
#include "problem_gen.h"

namespace {
// Atomic: the threads of a team allocate too.
std::atomic<std::size_t> g_current{0}, g_peak{0};
std::atomic<bool> g_counting{false};
}  // namespace

void* operator new(std::size_t n) {
    void* p = std::malloc(n + 16);
    if (!p) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = n;
    if (g_counting) {
        const std::size_t now = g_current += n;
        std::size_t peak = g_peak.load();
        while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
        }
    }
    return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    char* base = static_cast<char*>(p) - 16;
    if (g_counting) g_current -= *reinterpret_cast<std::size_t*>(base);
    std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

template <class T>
std::size_t bytes(const std::vector<T>& v) { return v.capacity() * sizeof(T); }

std::size_t bytes(const tavimor::PavaStack& s) {
    return bytes(s.value) + bytes(s.weight) + bytes(s.size) + bytes(s.start) + bytes(s.end) +
           bytes(s.before) + bytes(s.low);
}

void fields(const bench::Problem& pr, int kind, int tie, int threads) {
    tavimor::MdsData data;
    tavimor::ThreadSettings team;
    team.threads = threads;
    tavimor::CriterionWork work(team);
    tavimor::load_problem(data, pr.input(kind, tie));
    std::vector<double> X = pr.conf, G(X.size());
    for (int r = 0; r < 3; ++r) tavimor::evaluate_criterion(data, work, X.data(), G.data());
    const double m = static_cast<double>(pr.dissim.size());
    const tavimor::DisparityWork& fit = work.nonmetric.disparities;
    const tavimor::PavaStack& pava = fit.pava;
    // The fit on a team: its chunks' stacks, the join's, the threads' sort scratch.
    std::size_t team_fit = bytes(fit.team.run) + bytes(fit.team.joined);
    for (const tavimor::PavaStack& c : fit.team.chunk) team_fit += bytes(c);
    for (const tavimor::BlockSortScratch& b : fit.team.sort) {
        team_fit += bytes(b.values) + bytes(b.pairs) + bytes(b.counts);
    }
    struct F { const char* name; std::size_t b; } list[] = {
        {"order", bytes(data.order)}, {"block_start", bytes(data.block_start)},
        {"dhat", bytes(data.dhat)}, {"group_index", bytes(data.group_index)},
        {"dist", bytes(fit.dist)}, {"perm", bytes(fit.perm)},
        {"sorted_dist", bytes(fit.sorted_dist)}, {"block_pairs", bytes(fit.block_pairs)},
        {"ordered_pairs", bytes(fit.stream.ordered_pairs)},
        {"ordered_weights", bytes(fit.stream.ordered_weights)},
        {"rank", bytes(fit.stream.rank)}, {"group_lookup", bytes(fit.group_lookup)},
        {"pava stack", bytes(pava)},
        {"tie block sort", bytes(fit.sort.values) + bytes(fit.sort.pairs) + bytes(fit.sort.counts)},
        {"team fit", team_fit},
        {"group sums", bytes(work.nonmetric.group_derivative) + bytes(work.nonmetric.group_weight)},
    };
    std::printf("    record and workspace after 3 evaluations, bytes per pair:");
    double total = 0;
    for (const F& f : list) {
        if (f.b == 0) continue;
        std::printf(" %s %.2f;", f.name, f.b / m);
        total += f.b / m;
    }
    std::printf(" total %.2f\n", total);
}

void fit(const char* label, const bench::Problem& pr, int kind, int tie, int threads = 1) {
    // 30 iterations, no stopping test: max_iter, tol, step_tol, trace, memory_size, window
    const tavimor::EngineOptions o(30, 0.0, 0.0, 0, 5, 1);
    const std::size_t pair_bytes = pr.pair_bytes();
    g_current = 0;
    g_peak = 0;
    g_counting = true;
    std::size_t held = 0;
    {
        tavimor::ThreadSettings team;
        team.threads = threads;
        tavimor::EngineResult r =
            tavimor::run_engine(pr.input(kind, tie), o, tavimor::silent_host(), team);
        held = g_current;
        (void)r;
    }
    g_counting = false;
    std::printf("%-22s kind %d tie %d threads %d  m %9zu  pair arrays %7.1f MB  peak %7.1f MB"
                "  ratio %.2f  (%.1f B/pair; result %.1f B/pair)\n",
                label, kind, tie, threads, pr.dissim.size(), pair_bytes / 1e6, g_peak.load() / 1e6,
                static_cast<double>(g_peak.load()) / pair_bytes,
                static_cast<double>(g_peak.load()) / pr.dissim.size(),
                static_cast<double>(held) / pr.dissim.size());
    if (threads == 1 || kind <= 2) fields(pr, kind, tie, threads);
}

}  // namespace

int main() {
    const char* quick = std::getenv("QUICK");
    const bool q = quick && *quick && std::string(quick) != "0";
    std::vector<int> ns = q ? std::vector<int>{1000} : std::vector<int>{1000, 2000};
    for (int n : ns) {
        const bench::Problem pr = bench::make_problem(n, 2);
        const std::string label = "n=" + std::to_string(n);
        fit(label.c_str(), pr, 1, 1);
        fit(label.c_str(), pr, 1, 0);
        fit(label.c_str(), pr, 2, 1);
        fit(label.c_str(), pr, 3, 1);
        fit(label.c_str(), pr, 5, 1);
        bench::Problem weighted = pr;
        bench::Rng rng(7);
        for (double& w : weighted.weights) w = 0.5 + rng.uniform();
        fit((label + " weighted").c_str(), weighted, 1, 1);
        // On a team: the ring of the ordered sums, the parts' runs and
        // gradient entries, the regression's chunks.
        for (int kind : {1, 3, 5}) fit(label.c_str(), pr, kind, 1, 8);
    }
    const bench::Problem rating = bench::make_problem(1000, 2, 7);
    fit("n=1000 rating(7)", rating, 1, 1);
    fit("n=1000 rating(7)", rating, 1, 0);
    fit("n=1000 rating(7)", rating, 2, 1);
    fit("n=1000 rating(7)", rating, 1, 1, 8);
    bench::Problem rating_weighted = rating;
    bench::Rng rng(7);
    for (double& w : rating_weighted.weights) w = 0.5 + rng.uniform();
    fit("n=1000 rating weighted", rating_weighted, 1, 1);
    return 0;
}
