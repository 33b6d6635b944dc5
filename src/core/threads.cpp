#include "threads.h"

#include <algorithm>
#include <chrono>
#include <system_error>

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

ThreadTeam::ThreadTeam(int size) : size_(std::max(1, size)) {
    workers_.reserve(static_cast<std::size_t>(size_ - 1));
    for (int part = 1; part < size_; ++part) {
        try {
            workers_.emplace_back([this, part] { work(part); });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: work with those started
        }
    }
    size_ = static_cast<int>(workers_.size()) + 1;
}

ThreadTeam::~ThreadTeam() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
    }
    start_cv_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void ThreadTeam::run_part(int part) noexcept {
    try {
        fn_(task_, part);
    } catch (...) {
        // Only the first part to fail records its exception; the others
        // may have failed because of it.
        if (!failed_.exchange(true, std::memory_order_acq_rel)) error_ = std::current_exception();
    }
}

void ThreadTeam::run_erased(void (*fn)(void*, int), void* task) {
    fn_ = fn;
    task_ = task;
    failed_.store(false, std::memory_order_relaxed);
    error_ = nullptr;
    if (size_ > 1) {
        pending_.store(size_ - 1, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            generation_.fetch_add(1, std::memory_order_release);
        }
        start_cv_.notify_all();
    }
    run_part(0);
    if (size_ > 1) {
        const auto done = [this] { return pending_.load(std::memory_order_acquire) == 0; };
        if (!wait_briefly(done)) {
            std::unique_lock<std::mutex> lock(mutex_);
            done_cv_.wait(lock, done);
        }
    }
    std::exception_ptr error;
    error.swap(error_);
    if (error) std::rethrow_exception(error);
}

void ThreadTeam::work(int part) {
    std::uint64_t seen = 0;
    for (;;) {
        const auto started = [&] { return generation_.load(std::memory_order_acquire) != seen; };
        if (!wait_briefly(started)) {
            std::unique_lock<std::mutex> lock(mutex_);
            start_cv_.wait(lock, started);
        }
        seen = generation_.load(std::memory_order_acquire);
        if (stopping_.load(std::memory_order_relaxed)) return;
        run_part(part);
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_cv_.notify_one();
        }
    }
}

}  // namespace tavimor
