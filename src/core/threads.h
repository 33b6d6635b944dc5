// A small team of threads that run one task at a time together: the calling
// thread and size() - 1 workers, started with the team and joined when it
// ends. Between tasks the workers wait (a short spin, then asleep), so a
// team serves every evaluation of one engine call without being started
// again. The workers never call the host: only the calling thread does.
#ifndef TAVIMOR_THREADS_H
#define TAVIMOR_THREADS_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tavimor {

// How many threads the evaluations of one call may use.
struct ThreadSettings {
    // At most max_threads of them are started (the R binding rejects
    // more); the results are the same for every count. The sums that stay
    // on the calling thread keep more threads from helping, and each
    // thread reserves some 70 MB of address space (its stack and an arena
    // of the allocator).
    static constexpr int max_threads = 32;
    int threads = 1;
    // Problems of fewer pairs are evaluated on one thread, where a team
    // gains nothing (bench/thread_bench.cpp measures where it starts to).
    int min_pairs = 1 << 16;
};

class ThreadTeam {
public:
    // A team of `size` threads (at least 1). If the system refuses to start
    // a thread, the team keeps the ones it has.
    explicit ThreadTeam(int size);
    ~ThreadTeam();
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    int size() const { return size_; }

    // Calls task(part) once for every part 0 ... size() - 1, all at once,
    // part 0 on the calling thread, and returns when every part has
    // returned. If parts throw, the first exception thrown is rethrown
    // here, after all parts have ended.
    template <class Task>
    void run(Task& task) {
        run_erased(&call<Task>, &task);
    }

    // Whether a part of the current task has thrown. Parts that wait for
    // each other poll it, so that a failed part leaves no one waiting.
    bool failed() const { return failed_.load(std::memory_order_acquire); }

private:
    template <class Task>
    static void call(void* task, int part) {
        (*static_cast<Task*>(task))(part);
    }
    void run_erased(void (*fn)(void*, int), void* task);
    void run_part(int part) noexcept;
    void work(int part);

    int size_;
    std::vector<std::thread> workers_;
    std::exception_ptr error_;  // the first exception of the task
    std::mutex mutex_;
    std::condition_variable start_cv_, done_cv_;
    std::atomic<std::uint64_t> generation_{0};  // one more at each task
    std::atomic<int> pending_{0};               // workers still in the task
    std::atomic<bool> failed_{false};
    std::atomic<bool> stopping_{false};         // set before the last generation
    void (*fn_)(void*, int) = nullptr;
    void* task_ = nullptr;
};

// Calls fn(first, last, part) for each part's share first ... last - 1 of
// the items 0 ... count - 1 (contiguous shares, in the order of the parts),
// all at once on the team; without a team, fn(0, count, 0).
template <class Fn>
void for_shares(ThreadTeam* team, std::size_t count, Fn fn) {
    if (!team) {
        fn(std::size_t(0), count, 0);
        return;
    }
    const std::size_t parts = static_cast<std::size_t>(team->size());
    auto task = [&](int part) {
        const std::size_t p = static_cast<std::size_t>(part);
        fn(count / parts * p + count % parts * p / parts,
           count / parts * (p + 1) + count % parts * (p + 1) / parts, part);
    };
    team->run(task);
}

// A short wait in a spinning loop.
void spin_pause();

// The waits of one spinning loop: a few short pauses, then the processor
// given away at each wait, so that a thread waiting for another does not
// keep it from running where there are fewer free cores than threads.
class Backoff {
public:
    void pause() {
        if (spins_ < 64) {
            ++spins_;
            spin_pause();
        } else {
            std::this_thread::yield();
        }
    }
    void reset() { spins_ = 0; }

private:
    int spins_ = 0;
};

}  // namespace tavimor

#endif
