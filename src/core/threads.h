// A small team of threads that run one task at a time together: the calling
// thread and size() - 1 workers, started with the team and joined when it
// ends. Between tasks the workers wait (a short spin, then asleep), so a
// team serves every evaluation of one engine call without being started
// again. The workers never call the host: only the calling thread does.
#ifndef TAVIMOR_THREADS_H
#define TAVIMOR_THREADS_H

#include <cstddef>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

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
    bool failed() const;

private:
    template <class Task>
    static void call(void* task, int part) {
        (*static_cast<Task*>(task))(part);
    }
    void run_erased(void (*fn)(void*, int), void* task);

    struct State;  // the workers and what they wait on, in threads.cpp
    int size_;
    std::unique_ptr<State> state_;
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

// A reference to a callable that outlives the reference (a lambda passed
// down a call), for the passes that hand work to a team: one function
// serves every callable, called through one pointer per block of work.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
    FunctionRef() = default;
    template <class F, class = typename std::enable_if<
                           !std::is_same<typename std::decay<F>::type, FunctionRef>::value>::type>
    FunctionRef(F&& f)  // NOLINT: made from any callable, as std::function is
        : object_(const_cast<void*>(static_cast<const void*>(&f))),
          call_(&call<typename std::remove_reference<F>::type>) {}
    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    template <class F>
    static R call(void* object, Args... args) {
        return (*static_cast<F*>(object))(std::forward<Args>(args)...);
    }
    void* object_ = nullptr;
    R (*call_)(void*, Args...) = nullptr;
};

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
