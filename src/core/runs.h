// Many independent runs in one call, side by side on a budget of threads:
// a scheduler that runs tasks on worker threads while the calling thread
// alone talks to the host, and on it the minimisation of one problem from
// many starting configurations.
#ifndef TAVIMOR_RUNS_H
#define TAVIMOR_RUNS_H

#include <functional>
#include <vector>

#include "engine.h"
#include "host.h"
#include "mds_data.h"
#include "threads.h"

namespace tavimor {

// Task r of run_side_by_side: it does its work with `host` (printing,
// warnings and interrupt polls) and may use `inner` threads inside.
using SideBySideTask = std::function<void(int r, Host& host, ThreadSettings inner)>;

// Runs task(r, ...) for r = 0 ... count - 1 on up to `threads` threads in
// all: min(count, threads, max_width) runs at a time, the threads shared
// out among them (one each when there are at least as many runs as threads;
// the spare threads of fewer runs spread over the runs' insides). Each task must give the same result whatever thread runs it and
// whatever `inner` it gets.
//
// With one run at a time, every task runs on the calling thread with `host`
// itself. Otherwise the calling thread and worker threads take the tasks in
// turn, and only the calling thread reaches `host`: what a task prints or
// warns is kept and passed to `host` in task order (task r's output once
// every task before r has ended, as it comes for the lowest task still
// running), at the calling thread's interrupt polls, which also poll
// host.check_interrupt() (at each poll of its own task, then every few
// milliseconds until the workers are done). A task's polls stop it once the
// call is being stopped: if the host throws, or a task throws, every task
// still running ends at its next poll, and the first exception is rethrown
// once all have ended. `min_pairs` is passed on in `inner`. The worker
// threads are kept for later calls, asleep (see stop_worker_threads()).
void run_side_by_side(int count, int threads, Host& host, const SideBySideTask& task,
                      int min_pairs = ThreadSettings().min_pairs,
                      int max_width = ThreadSettings::max_threads);

// The worker threads of run_side_by_side are kept between calls (a thread
// is slow to start): this ends and joins them, as a library must before it
// is unloaded; a later call starts new ones. Not during a call.
void stop_worker_threads();

// One run of run_engines.
struct RunResult {
    std::vector<double> conf;  // n_points x n_dims, column-major
    double value = 0.0;        // the criterion at conf
    int iter = 0;
    int reason = 0;
    // The criterion at the start, and whether it and its gradient were
    // finite there. A run whose start is not is not minimised: conf is the
    // start, iter 0, reason small_step.
    double start_value = 0.0;
    bool start_finite = true;
};

struct RunsResult {
    std::vector<RunResult> runs;  // in the order of the starts
    // The run of the lowest value (the first of equal ones; a value that is
    // not a number is never lower; 0 when none is a number), and, for the
    // nonmetric kinds, its disparities (empty otherwise or without runs).
    int best = 0;
    std::vector<double> best_dhat;
};

// Minimises the criterion of `in` from each of `starts` (views of the shape
// of in.conf, which is not otherwise read), side by side on up to `threads`
// threads, at most max_width at a time (see run_side_by_side; each run at a
// time holds a copy of the record's arrays). The problem record is built once. Each
// run's result is, bit for bit, what run_engine gives from that start,
// except that a run whose start gives a criterion or gradient that is not
// finite ends there. Rejects bad options and starts of the wrong shape with
// std::invalid_argument.
RunsResult run_engines(const ProblemInput& in, const std::vector<MatrixView>& starts,
                       const EngineOptions& options, Host& host, int threads,
                       int min_pairs = ThreadSettings().min_pairs,
                       int max_width = ThreadSettings::max_threads);

// Minimises problems that differ from `in` only in their dissimilarities:
// problem r has dissims[r] (of the length of in.dissim) and starts from
// starts[r], side by side as run_engines runs its starts (each problem
// builds its own record, on the thread that runs it). Result r is what
// run_engines gives for problem r from that start alone, bit for bit;
// without disparities.
std::vector<RunResult> run_problems(const ProblemInput& in,
                                    const std::vector<ArrayView<double>>& dissims,
                                    const std::vector<MatrixView>& starts,
                                    const EngineOptions& options, Host& host, int threads,
                                    int min_pairs = ThreadSettings().min_pairs,
                                    int max_width = ThreadSettings::max_threads);

}  // namespace tavimor

#endif
