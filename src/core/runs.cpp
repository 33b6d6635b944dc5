#include "runs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "criteria.h"
#include "disparities.h"
#include "one_nan.h"
#include "storage.h"

namespace tavimor {

namespace {

// How often the calling thread polls the host for an interrupt while the
// tasks run elsewhere.
constexpr std::chrono::milliseconds poll_interval(10);

// Thrown at a task's interrupt poll once the call is being stopped.
struct Stopped {};

// What a task sent to the host: text to print or a warning.
struct HostEvent {
    bool warning;
    std::string text;
};

// The state of a call whose tasks run on worker threads, shared by them
// and the calling thread; every member but `stop` and `next` under `mutex`.
struct SideBySide {
    explicit SideBySide(int count) : events(count), done(count, 0) {}

    std::mutex mutex;
    std::condition_variable news;  // a task sent something or ended
    bool has_news = false;
    std::vector<std::vector<HostEvent>> events;  // per task, not yet passed on
    std::vector<char> done;
    std::exception_ptr error;  // the first exception of a task
    std::atomic<bool> stop{false};
    std::atomic<int> next{0};  // the next task to take

    void send(int r, bool warning, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        events[r].push_back({warning, text});
        has_news = true;
        news.notify_one();
    }
};

// The host of a task on a worker thread.
class TaskHost : public Host {
public:
    TaskHost(SideBySide& call, int r) : call_(call), r_(r) {}
    void print(const std::string& text) override { call_.send(r_, false, text); }
    void warning(const std::string& text) override { call_.send(r_, true, text); }
    void check_interrupt() override {
        if (call_.stop.load(std::memory_order_acquire)) throw Stopped();
    }

private:
    SideBySide& call_;
    int r_;
};

// The runs taken at a time.
int side_by_side_width(int count, int threads, int max_width) {
    return std::max(1, std::min({count, threads, max_width, ThreadSettings::max_threads}));
}

// The threads inside task r of tasks run `width` at a time: the threads
// shared out among the runs at a time (one each when there are at least as
// many as threads).
ThreadSettings inner_threads(int r, int width, int threads, int min_pairs) {
    ThreadSettings inner;
    inner.min_pairs = min_pairs;
    inner.threads = std::max(1, threads / width + (r % width < threads % width ? 1 : 0));
    return inner;
}

long process_id() {
#if defined(_WIN32)
    return 0;  // no fork()
#else
    return static_cast<long>(getpid());
#endif
}

// Worker threads kept from call to call: starting a thread takes some 35
// µs here, seven of them a quarter of a millisecond, as long as twenty runs
// of a small table take on them. Idle threads wait asleep for the next job.
class Pool {
public:
    // Runs job() on `count` of the pool's threads, starting threads where
    // fewer are idle; returns how many it took on (fewer when the system
    // refuses threads or memory).
    int post(int count, const std::function<void()>& job) {
        std::lock_guard<std::mutex> lock(mutex_);
        int posted = 0;
        try {
            for (; posted < count; ++posted) {
                if (idle_ == static_cast<int>(jobs_.size())) {
                    threads_.emplace_back([this] { serve(); });
                    ++idle_;
                }
                jobs_.push_back(job);
            }
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
        wake_.notify_all();
        return posted;
    }
    // Ends and joins the idle threads (before the library is unloaded, and
    // at the pool's end); later jobs start new ones. Not while a call is
    // running jobs; a job posted during a stop is still served.
    void stop() noexcept {
        std::vector<std::thread> ending;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            ending.swap(threads_);
        }
        wake_.notify_all();
        for (std::thread& t : ending) {
            try {
                t.join();
            } catch (const std::system_error&) {
                t.detach();  // not joinable from here: never left joinable
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
    }
    ~Pool() { stop(); }

    // The process whose threads these are.
    long owner() const { return owner_; }

private:
    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // a stop ends only the idle threads: a job posted meanwhile is
            // still served, and the count stays that of the threads left
            if (jobs_.empty()) {
                --idle_;
                return;
            }
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            --idle_;
            lock.unlock();
            job();
            lock.lock();
            ++idle_;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    int idle_ = 0;  // threads waiting or about to take a job
    bool stopping_ = false;
    const long owner_ = process_id();
};

// The pool of this process, made at its first use and ended (its threads
// joined) with the library. A process made by fork() has none of its
// parent's threads, and the parent's pool's lock may have been held at the
// fork: there the parent's pool is let go of and leaked (neither joined nor
// destroyed, also at the child's exit) and a pool of its own made. Only a calling thread of
// run_side_by_side asks for it.
class PoolSlot {
public:
    ~PoolSlot() { let_go_if_inherited(); }
    Pool& get() {
        std::lock_guard<std::mutex> lock(mutex_);
        let_go_if_inherited();
        if (!pool_) pool_ = std::make_unique<Pool>();
        return *pool_;
    }
    void stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        let_go_if_inherited();
        if (pool_) pool_->stop();
    }

private:
    void let_go_if_inherited() {
        if (pool_ && pool_->owner() != process_id()) static_cast<void>(pool_.release());
    }
    std::mutex mutex_;
    std::unique_ptr<Pool> pool_;
};

PoolSlot& pool_slot() {
    static PoolSlot slot;
    return slot;
}

Pool& pool() { return pool_slot().get(); }

// The worker threads of a call, stopped and waited for however the call
// ends.
class Workers {
public:
    explicit Workers(SideBySide& call) : call_(call) {}
    ~Workers() {
        call_.stop.store(true, std::memory_order_release);
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [this] { return running_ == 0; });
    }
    // Runs work() on up to `count` threads of the pool; returns on how
    // many (the calling thread takes the tasks the others do not).
    template <class Work>
    int start(int count, Work work) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = count;
        }
        int posted = 0;
        try {
            posted = pool().post(count, [this, work] {
                work();
                std::lock_guard<std::mutex> lock(mutex_);
                if (--running_ == 0) ended_.notify_one();
            });
        } catch (...) {
            // no job made: the calling thread takes every task
        }
        std::lock_guard<std::mutex> lock(mutex_);
        running_ -= count - posted;
        return posted;
    }

private:
    SideBySide& call_;
    std::mutex mutex_;
    std::condition_variable ended_;
    int running_ = 0;
};

void check_threads(int threads) {
    if (threads < 1) {
        throw std::invalid_argument("threads = " + std::to_string(threads) +
                                    " must be at least 1");
    }
}

}  // namespace

namespace {

// The calling thread's part of a call with workers: it passes on the
// tasks' output to the host in task order.
class Relay {
public:
    Relay(SideBySide& call, Host& host, int count) : call_(call), host_(host), count_(count) {}

    // Passes on what has arrived, after waiting up to poll_interval for news
    // with `wait`. Returns whether every task has ended and been passed on,
    // or a task has failed.
    bool pass_on(bool wait) {
        batch_.clear();
        bool failed;
        {
            std::unique_lock<std::mutex> lock(call_.mutex);
            if (wait) call_.news.wait_for(lock, poll_interval, [&] { return call_.has_news; });
            call_.has_news = false;
            while (shown_ < count_) {
                std::vector<HostEvent>& ev = call_.events[shown_];
                std::move(ev.begin(), ev.end(), std::back_inserter(batch_));
                ev.clear();
                if (!call_.done[shown_]) break;
                ++shown_;
            }
            failed = static_cast<bool>(call_.error);
        }
        for (const HostEvent& e : batch_) {
            if (e.warning) {
                host_.warning(e.text);
            } else {
                host_.print(e.text);
            }
        }
        return failed || shown_ == count_;
    }

private:
    SideBySide& call_;
    Host& host_;
    int count_;
    int shown_ = 0;  // the tasks before it have ended and been passed on
    std::vector<HostEvent> batch_;
};

// The host of a task that the calling thread runs itself: its output waits
// its turn as a worker's does; its interrupt polls pass on what has arrived
// and poll the host.
class CallerHost : public TaskHost {
public:
    CallerHost(SideBySide& call, int r, Relay& relay, Host& host)
        : TaskHost(call, r), relay_(relay), host_(host) {}
    void check_interrupt() override {
        relay_.pass_on(false);
        host_.check_interrupt();
        TaskHost::check_interrupt();
    }

private:
    Relay& relay_;
    Host& host_;
};

void mark_done(SideBySide& call, int r, std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(call.mutex);
    if (error && !call.error) call.error = error;
    if (error) call.stop.store(true, std::memory_order_release);
    call.done[r] = 1;
    call.has_news = true;
    call.news.notify_one();
}

}  // namespace

void stop_worker_threads() { pool_slot().stop(); }

void run_side_by_side(int count, int threads, Host& host, const SideBySideTask& task,
                      int min_pairs, int max_width) {
    check_threads(threads);
    if (max_width < 1) {
        throw std::invalid_argument("max_width = " + std::to_string(max_width) +
                                    " must be at least 1");
    }
    if (count <= 0) return;
    const int width = side_by_side_width(count, threads, max_width);
    const auto inner = [&](int r) { return inner_threads(r, width, threads, min_pairs); };
    if (width == 1) {
        for (int r = 0; r < count; ++r) task(r, host, inner(r));
        return;
    }
    SideBySide call(count);
    const auto take = [&]() -> int {
        const int r = call.next.fetch_add(1, std::memory_order_relaxed);
        return r < count && !call.stop.load(std::memory_order_acquire) ? r : -1;
    };
    const auto work = [&] {
        for (int r = take(); r >= 0; r = take()) {
            TaskHost task_host(call, r);
            std::exception_ptr error;
            try {
                task(r, task_host, inner(r));
            } catch (const Stopped&) {
            } catch (...) {
                error = std::current_exception();
            }
            mark_done(call, r, error);
        }
    };
    // The calling thread is one of the `width` and takes tasks too; an
    // exception of its own task or of the host ends the workers (~Workers)
    // before it leaves.
    Workers workers(call);
    workers.start(width - 1, work);
    Relay relay(call, host, count);
    for (int r = take(); r >= 0; r = take()) {
        CallerHost caller_host(call, r, relay, host);
        try {
            task(r, caller_host, inner(r));
        } catch (const Stopped&) {
        }
        mark_done(call, r, nullptr);
    }
    while (!relay.pass_on(true)) host.check_interrupt();
    call.stop.store(true, std::memory_order_release);
    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> lock(call.mutex);
        error = call.error;
    }
    if (error) std::rethrow_exception(error);
}

namespace {

// Thrown at the first evaluation of a run whose start gives a criterion or
// gradient that is not finite.
struct NotFiniteStart {};

// An objective that checks the first evaluation, the one at the start.
class CheckedStart : public Objective {
public:
    CheckedStart(Objective& inner, std::size_t size) : inner_(inner), size_(size) {}
    double evaluate(const double* x, double* g) override {
        const double f = inner_.evaluate(x, g);
        if (!checked_) {
            checked_ = true;
            start_value = f;
            start_finite = std::isfinite(f) && std::all_of(g, g + size_, [](double v) {
                               return std::isfinite(v);
                           });
            if (!start_finite) throw NotFiniteStart();
        }
        return f;
    }

    double start_value = 0.0;
    bool start_finite = true;

private:
    Objective& inner_;
    std::size_t size_;
    bool checked_ = false;
};

// Whether run a (value va) comes before run b (value vb) as the best: the
// lower value, a number before one that is not, then the earlier run.
bool better_run(double va, int a, double vb, int b) {
    const bool nan_a = std::isnan(va), nan_b = std::isnan(vb);
    if (nan_a != nan_b) return nan_b;
    if (!nan_a && va != vb) return va < vb;
    return a < b;
}

// The bytes of the arrays that a copy of `data` or `stream` allocates.
double array_bytes(const MdsData& data) {
    return static_cast<double>(data.order.size() + data.block_start.size() +
                               data.group_index.size()) * sizeof(int) +
           static_cast<double>(data.dhat.size()) * sizeof(double);
}

double array_bytes(const DisparityStream& stream) {
    return static_cast<double>(stream.ordered_pairs.size()) * sizeof(std::uint32_t) +
           static_cast<double>(stream.rank.size()) * sizeof(int) +
           static_cast<double>(stream.ordered_weights.size()) * sizeof(double);
}

// Every start has the shape of the first, which load_problem has checked,
// and the same messages.
void check_start(const MatrixView& start, const MdsData& data) {
    if (start.nrow != data.n_points) {
        throw std::invalid_argument("conf has " + std::to_string(start.nrow) +
                                    " rows, but n_points = " + std::to_string(data.n_points));
    }
    if (start.ncol != data.n_dims) {
        throw std::invalid_argument("conf has " + std::to_string(start.ncol) +
                                    " columns, but the first has " +
                                    std::to_string(data.n_dims));
    }
    if (start.size != static_cast<std::size_t>(start.nrow) * static_cast<std::size_t>(start.ncol)) {
        throw std::invalid_argument("conf has " + std::to_string(start.size) +
                                    " elements, not " + std::to_string(start.nrow) + " x " +
                                    std::to_string(start.ncol));
    }
}

}  // namespace

RunsResult run_engines(const ProblemInput& in, const std::vector<MatrixView>& starts,
                       const EngineOptions& options, Host& host, int threads, int min_pairs,
                       int max_width) {
    validate(options);
    check_threads(threads);
    RunsResult out;
    const int count = static_cast<int>(starts.size());
    if (count == 0) return out;
    MdsData base;
    base.host = &host;
    {
        // the intake's sort on a team of the call's threads, as run_engine()
        // has it; each run starts its own team for its evaluations
        ThreadSettings all;
        all.threads = std::min(threads, ThreadSettings::max_threads);
        all.min_pairs = min_pairs;
        CriterionWork intake(all);
        load_problem(base, in, intake.parallel.intake_team(in));
    }
    for (const MatrixView& start : starts) check_start(start, base);
    const bool nonmetric = is_nonmetric(base.criterion);
    // the kinds whose configurations are normalised after each step
    const bool scale_free = is_scale_free(base.criterion);
    const std::size_t m = static_cast<std::size_t>(base.n_pairs);
    // Runs side by side each take a copy of the record and of its disparity
    // stream, made here once; one run at a time uses the record itself (its
    // disparities reset between runs) and hands the stream on.
    const bool copies = side_by_side_width(count, threads, max_width) > 1;
    DisparityStream stream;
    if (copies && nonmetric) {
        DisparityWork prepared;
        prepare_disparity_stream(base, prepared);
        stream = std::move(prepared.stream);
    }
    out.runs.resize(starts.size());
    std::mutex best_mutex;
    bool have_best = false;
    const auto run = [&](int r, Host& run_host, ThreadSettings inner) {
        std::unique_ptr<MdsData> copy;
        if (copies) {
            allocating(array_bytes(base), "the arrays of a start run side by side", m,
                       [&] { copy = std::make_unique<MdsData>(base); });
        }
        MdsData& data = copies ? *copy : base;
        data.host = &run_host;
        if (!copies && r > 0) {
            data.dhat.assign(m, 0.0);
            data.group_index.assign(m, 0);
            data.n_groups = 0;
        }
        const MatrixView& start = starts[static_cast<std::size_t>(r)];
        std::vector<double> x;
        allocating(static_cast<double>(start.size) * sizeof(double), "the configuration of a start",
                   m, [&] { x.assign(start.data, start.data + start.size); });
        CriterionObjective objective(data, inner);
        DisparityStream& own = objective.work().nonmetric.disparities.stream;
        if (copies) {
            allocating(array_bytes(stream), "the disparity order of a start run side by side", m,
                       [&] { own = stream; });
        } else if (stream.ready) {
            own = std::move(stream);
        }
        CheckedStart checked(objective, x.size());
        RunResult& res = out.runs[static_cast<std::size_t>(r)];
        try {
            const MinimiseResult mr = minimise(checked, x, scale_free, options, run_host);
            res.value = mr.value;
            res.iter = mr.iter;
            res.reason = mr.reason;
        } catch (const NotFiniteStart&) {
            x.assign(start.data, start.data + start.size);
            res.value = checked.start_value;
            res.iter = 0;
            res.reason = small_step;
        }
        res.start_value = checked.start_value;
        res.start_finite = checked.start_finite;
        res.conf = std::move(x);
        if (!copies && own.ready) stream = std::move(own);
        std::lock_guard<std::mutex> lock(best_mutex);
        if (!have_best || better_run(res.value, r, out.runs[out.best].value, out.best)) {
            have_best = true;
            out.best = r;
            if (nonmetric) out.best_dhat = std::move(data.dhat);
        }
    };
    run_side_by_side(count, threads, host, run, min_pairs, max_width);
    unify_nans(out.best_dhat);
    return out;
}

std::vector<RunResult> run_problems(const ProblemInput& in,
                                    const std::vector<ArrayView<double>>& dissims,
                                    const std::vector<MatrixView>& starts,
                                    const EngineOptions& options, Host& host, int threads,
                                    int min_pairs, int max_width) {
    validate(options);
    check_threads(threads);
    if (dissims.size() != starts.size()) {
        throw std::invalid_argument(std::to_string(dissims.size()) + " sets of dissimilarities for " +
                                    std::to_string(starts.size()) + " starts");
    }
    for (const ArrayView<double>& d : dissims) {
        if (d.size != in.dissim.size) {
            throw std::invalid_argument("dissim has " + std::to_string(d.size) +
                                        " elements, but the pairs are " +
                                        std::to_string(in.dissim.size));
        }
    }
    std::vector<RunResult> out(starts.size());
    run_side_by_side(static_cast<int>(starts.size()), threads, host,
                     [&](int r, Host& run_host, ThreadSettings inner) {
        const std::size_t k = static_cast<std::size_t>(r);
        ProblemInput problem = in;
        problem.dissim = dissims[k];
        problem.conf = starts[k];
        RunsResult one = run_engines(problem, {starts[k]}, options, run_host, inner.threads,
                                     inner.min_pairs);
        out[k] = std::move(one.runs[0]);
    }, min_pairs, max_width);
    return out;
}

}  // namespace tavimor
