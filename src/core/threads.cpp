#include "threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace tavimor {

constexpr int ThreadSettings::max_threads;

namespace {

// How long a thread waits for the next task, or for the other parts of
// its task, before it sleeps: it spins for a few microseconds, then yields
// its processor between checks. Waking a sleeping thread took 0.1 to 0.7
// ms on a virtual machine here, against gaps of a few ms between the
// tasks of one evaluation, where the calling thread works alone (a sum in
// pair order); the serial stretches of a nonmetric evaluation are longer.
constexpr std::chrono::microseconds spin_time(50), yield_time(3000);

// Waits until ready() or the wait time has passed; returns ready().
template <class Ready>
bool wait_briefly(Ready ready) {
    if (ready()) return true;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int r = 0; r < 64; ++r) {
            spin_pause();
            if (ready()) return true;
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= yield_time) return false;
        if (waited >= spin_time) std::this_thread::yield();
    }
}

}  // namespace

void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// The team's workers and the state they share with the calling thread.
struct ThreadTeam::State {
    std::vector<std::thread> workers;
    std::exception_ptr error;  // the first exception of the task
    std::mutex mutex;
    std::condition_variable start_cv, done_cv;
    std::atomic<std::uint64_t> generation{0};  // one more at each task
    std::atomic<int> pending{0};               // workers still in the task
    std::atomic<bool> failed{false};
    std::atomic<bool> stopping{false};         // set before the last generation
    void (*fn)(void*, int) = nullptr;
    void* task = nullptr;

    void run_part(int part) noexcept {
        try {
            fn(task, part);
        } catch (...) {
            // Only the first part to fail records its exception; the
            // others may have failed because of it.
            if (!failed.exchange(true, std::memory_order_acq_rel)) error = std::current_exception();
        }
    }

    void work(int part) {
        std::uint64_t seen = 0;
        for (;;) {
            const auto started = [&] { return generation.load(std::memory_order_acquire) != seen; };
            if (!wait_briefly(started)) {
                std::unique_lock<std::mutex> lock(mutex);
                start_cv.wait(lock, started);
            }
            seen = generation.load(std::memory_order_acquire);
            if (stopping.load(std::memory_order_relaxed)) return;
            run_part(part);
            if (pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard<std::mutex> lock(mutex);
                done_cv.notify_one();
            }
        }
    }
};

ThreadTeam::ThreadTeam(int size) : size_(std::max(1, size)), state_(std::make_unique<State>()) {
    State& s = *state_;
    s.workers.reserve(static_cast<std::size_t>(size_ - 1));
    for (int part = 1; part < size_; ++part) {
        try {
            s.workers.emplace_back([&s, part] { s.work(part); });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: work with those started
        }
    }
    size_ = static_cast<int>(s.workers.size()) + 1;
}

ThreadTeam::~ThreadTeam() {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping.store(true, std::memory_order_relaxed);
        s.generation.fetch_add(1, std::memory_order_release);
    }
    s.start_cv.notify_all();
    for (std::thread& t : s.workers) t.join();
}

bool ThreadTeam::failed() const { return state_->failed.load(std::memory_order_acquire); }

void ThreadTeam::run_erased(void (*fn)(void*, int), void* task) {
    State& s = *state_;
    s.fn = fn;
    s.task = task;
    s.failed.store(false, std::memory_order_relaxed);
    s.error = nullptr;
    if (size_ > 1) {
        s.pending.store(size_ - 1, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.generation.fetch_add(1, std::memory_order_release);
        }
        s.start_cv.notify_all();
    }
    s.run_part(0);
    if (size_ > 1) {
        const auto done = [&s] { return s.pending.load(std::memory_order_acquire) == 0; };
        if (!wait_briefly(done)) {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.done_cv.wait(lock, done);
        }
    }
    std::exception_ptr error;
    error.swap(s.error);
    if (error) std::rethrow_exception(error);
}

}  // namespace tavimor
