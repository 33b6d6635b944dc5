// Allocations of the core that fail: while a refusal is set, the global
// operator new of this program serves the first `serve` blocks of
// `refuse_from` bytes or more and refuses the next, as a process under a
// memory limit refuses a large request. A program of its own, as the
// replacement serves every test in it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <regex>
#include <string>

#include "engine.h"
#include "runs.h"
#include "storage.h"
#include "support.h"

namespace {
// Atomic: runs side by side allocate on worker threads.
std::atomic<std::size_t> refuse_from{0};  // 0: every allocation is served
std::atomic<int> serve{0};                // large blocks still to serve
}  // namespace

void* operator new(std::size_t n) {
    if (refuse_from > 0 && n >= refuse_from && serve-- <= 0) throw std::bad_alloc();
    if (void* p = std::malloc(n > 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using tavimor_test::Problem;

// A full triangle of n = 450 points in two dimensions (101,025 pairs), with
// every dissimilarity distinct, or on a rating scale of five levels (large
// tie blocks).
const int n_points = 450;
const std::size_t n_pairs = 450 * 449 / 2;

Problem triangle(int criterion, int tie_mode, bool rated) {
    Problem pr;
    pr.n = n_points;
    pr.p = 2;
    pr.criterion = criterion;
    pr.tie_mode = tie_mode;
    for (int a = 0; a < pr.n; ++a) pr.conf.push_back(std::cos(a * 0.37) * (1 + a % 7));
    for (int a = 0; a < pr.n; ++a) pr.conf.push_back(std::sin(a * 0.53) * (1 + a % 5));
    tavimor_test::all_pairs(pr.n, pr.pi, pr.pj);
    for (std::size_t k = 0; k < pr.pi.size(); ++k) {
        const double d = 1 + std::fmod(k * 0.6180339887, 1.0) * 9;
        pr.dissim.push_back(rated ? std::floor(d / 2) : d);
        pr.weights.push_back(rated ? 1.0 : 1.0 + (k % 3));
    }
    return pr;
}

// The message of the failure of run() with large blocks served `count`
// times and then refused; "" when run() succeeds.
template <class F>
std::string failure_at(int count, F run) {
    refuse_from = 4 * n_pairs;  // the smallest array over the pairs (int)
    serve = count;
    std::string message;
    try {
        run();
    } catch (const tavimor::AllocationFailure& e) {
        message = e.what();
    } catch (const std::exception& e) {
        message = std::string("not an AllocationFailure: ") + e.what();
    }
    refuse_from = 0;
    return message;
}

const std::regex named("cannot allocate [0-9.]+ (bytes|MB) for the [a-z ]+( of 101025 pairs)?");

struct Case {
    int criterion, tie_mode;
    bool rated;
};
const Case cases[] = {{1, 1, false}, {1, 1, true}, {1, 2, true}, {2, 1, true},
                      {2, 2, false}, {3, 1, false}, {4, 1, false}, {5, 1, false}};

// Refused in turn each block of at least 4 bytes per pair that a call asks
// for, every criterion says which array it could not allocate and how
// large it was, on one thread and on a team; then the call succeeds.
TEST(FailingAllocation, EveryLargeArrayNamesItselfAndItsSize) {
    tavimor_test::RecordingHost host;
    const tavimor::EngineOptions options(5, 1e-4, 1e-8, 0, 5, 5);
    tavimor::ThreadSettings team;
    team.threads = 2;
    team.min_pairs = 1;
    for (const Case& c : cases) {
        const Problem pr = triangle(c.criterion, c.tie_mode, c.rated);
        for (const tavimor::ThreadSettings& threads : {tavimor::ThreadSettings(), team}) {
            const std::string info = "criterion " + std::to_string(c.criterion) + ", ties " +
                                     std::to_string(c.tie_mode) + (c.rated ? ", rated" : "") +
                                     ", threads " + std::to_string(threads.threads);
            int refused = 0;
            for (int count = 0; count < 100; ++count, ++refused) {
                const std::string message = failure_at(count, [&] {
                    tavimor::run_engine(pr.input(), options, host, threads);
                });
                if (message.empty()) break;
                EXPECT_TRUE(std::regex_match(message, named)) << info << ": " << message;
            }
            EXPECT_GT(refused, 0) << info;
            EXPECT_LT(refused, 100) << info;
        }
    }
}

// Likewise for two starts run side by side, whose copies of the record, of
// the disparity order and of the start are their own allocations (which
// block is refused depends on which thread asks first: each must say what
// it is).
TEST(FailingAllocation, StartsSideBySideNameTheirCopies) {
    tavimor_test::RecordingHost host;
    const tavimor::EngineOptions options(5, 1e-4, 1e-8, 0, 5, 5);
    for (const Case& c : cases) {
        const Problem pr = triangle(c.criterion, c.tie_mode, c.rated);
        const tavimor::MatrixView start(pr.conf.data(), pr.conf.size(), pr.n, pr.p);
        const std::string info = "criterion " + std::to_string(c.criterion) + ", ties " +
                                 std::to_string(c.tie_mode) + (c.rated ? ", rated" : "");
        int refused = 0;
        for (int count = 0; count < 100; ++count, ++refused) {
            const std::string message = failure_at(count, [&] {
                tavimor::run_engines(pr.input(), {start, start}, options, host, 2, 1);
            });
            if (message.empty()) break;
            EXPECT_TRUE(std::regex_match(message, named)) << info << ": " << message;
        }
        EXPECT_GT(refused, 0) << info;
        EXPECT_LT(refused, 100) << info;
    }
}

TEST(FailingAllocation, SizesInMegabytesAndGigabytesAndMillionsOfPairs) {
    EXPECT_STREQ(tavimor::AllocationFailure(268435456.0, tavimor::of_pairs("the distances",
                                                                          33554432))
                     .what(),
                 "cannot allocate 268 MB for the distances of 33.6 M pairs");
    EXPECT_STREQ(tavimor::AllocationFailure(1.9e9, "the groups of the monotone regression").what(),
                 "cannot allocate 1.9 GB for the groups of the monotone regression");
    EXPECT_STREQ(tavimor::AllocationFailure(40000, tavimor::of_pairs("the disparities", 5000))
                     .what(),
                 "cannot allocate 40000 bytes for the disparities of 5000 pairs");
}

}  // namespace
