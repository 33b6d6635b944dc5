// The two computations the package offers: one evaluation of a criterion,
// and its minimisation by L-BFGS with a strong-Wolfe line search.
#ifndef TAVIMOR_ENGINE_H
#define TAVIMOR_ENGINE_H

#include <vector>

#include "criteria.h"
#include "host.h"
#include "mds_data.h"
#include "objective.h"
#include "threads.h"

namespace tavimor {

// The optimizer's settings. There are no defaults here: every caller gives
// all six (the package's defaults are those of mdscale_control() in R).
struct EngineOptions {
    EngineOptions(int max_iter_, double tol_, double step_tol_, int trace_, int memory_size_,
                  int window_)
        : max_iter(max_iter_), tol(tol_), step_tol(step_tol_), trace(trace_),
          memory_size(memory_size_), window(window_) {}

    int max_iter;     // iteration limit
    double tol;       // tolerance of the criterion-based stopping tests
    double step_tol;  // relative step tolerance
    int trace;        // trace_table prints the progress table
    int memory_size;  // correction pairs kept
    int window;       // lag of the relative-change test
};

// The trace level that prints the progress table (any other prints nothing).
constexpr int trace_table = 2;

// Stop reasons, 0 ... stop_reason_count - 1.
enum StopReason : int {
    iteration_limit = 0,
    small_criterion = 1,
    slow_progress = 2,
    small_gradient = 3,
    small_step = 4
};
constexpr int stop_reason_count = 5;

// The reasons that count as converged: the criterion, its progress or its
// gradient became small.
inline bool is_converged(int reason) {
    return reason == small_criterion || reason == slow_progress || reason == small_gradient;
}

// A stop reason in words, as the R interface prints it.
const char* stop_reason_text(int reason);

// Rejects memory_size < 1 and window < 0 with std::invalid_argument. Every
// routine that minimises checks its options so, once, before any work.
void validate(const EngineOptions& options);

// The criterion of a record as the optimizer's objective, with the working
// storage its evaluations reuse.
class CriterionObjective : public Objective {
public:
    CriterionObjective(MdsData& data, ThreadSettings threads) : data_(data), work_(threads) {}
    double evaluate(const double* x, double* g) override {
        return evaluate_criterion(data_, work_, x, g);
    }
    CriterionWork& work() { return work_; }
    ThreadTeam* intake_team(const ProblemInput& in) { return work_.parallel.intake_team(in); }

private:
    MdsData& data_;
    CriterionWork work_;
};

struct MinimiseResult {
    double value;  // at the final configuration, from a last evaluation
    int iter;
    int reason;
};

// Minimises `objective` from x, leaving the final configuration in x, with
// options that have passed validate(). With `normalise`, the configuration
// is scaled back to its starting norm after every accepted step (for
// criteria invariant under scaling). The relative tests of the gradient
// and of the step, and the first step, measure x by its norm, or with
// length > 0 by `length` (a point placed among fixed ones, whose
// coordinates have the scale of their configuration, not of the point).
MinimiseResult minimise(Objective& objective, std::vector<double>& x, bool normalise,
                        const EngineOptions& options, Host& host, double length = 0);

struct EvaluationResult {
    double f;
    std::vector<double> grad;  // n_points x n_dims, column-major
    std::vector<double> dhat;  // per pair
};

struct EngineResult {
    std::vector<double> conf;  // n_points x n_dims, column-major
    double stress;
    std::vector<double> dhat;
    int iter;
    int reason;
};

// One evaluation of the criterion at in.conf, on up to threads.threads
// threads (the result is the same for every count).
EvaluationResult evaluate_once(const ProblemInput& in, Host& host,
                               ThreadSettings threads = ThreadSettings());

// Minimises the criterion from in.conf, every evaluation on up to
// threads.threads threads (the result is the same for every count). Rejects
// memory_size < 1 and window < 0 with std::invalid_argument.
EngineResult run_engine(const ProblemInput& in, const EngineOptions& options, Host& host,
                        ThreadSettings threads = ThreadSettings());

}  // namespace tavimor

#endif
