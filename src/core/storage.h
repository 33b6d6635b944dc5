// Allocation of the core's large arrays. An allocation that fails throws
// AllocationFailure, a std::bad_alloc whose message says what was being
// allocated and how much ("cannot allocate 268 MB for the distances of
// 33.6 M pairs"), for the caller to pass on to the user.
#ifndef TAVIMOR_STORAGE_H
#define TAVIMOR_STORAGE_H

#include <cstddef>
#include <new>
#include <string>
#include <vector>

namespace tavimor {

class AllocationFailure : public std::bad_alloc {
public:
    // `bytes` asked for `what` ("the distances of 33.6 M pairs").
    AllocationFailure(double bytes, const std::string& what);
    const char* what() const noexcept override;

private:
    std::string message_;
};

// "`what` of 33.6 M pairs" (of 512 pairs below a million).
std::string of_pairs(const char* what, std::size_t pairs);

// Throws the AllocationFailure of `bytes` asked for `what`, an array of a
// problem of `pairs` pairs.
[[noreturn]] void fail_allocation(double bytes, const char* what, std::size_t pairs);

// Runs allocate(), which asks for `bytes` for `what`, an array of a
// problem of `pairs` pairs; a std::bad_alloc becomes an AllocationFailure.
template <class F>
void allocating(double bytes, const char* what, std::size_t pairs, F allocate) {
    try {
        allocate();
    } catch (const std::bad_alloc&) {
        fail_allocation(bytes, what, pairs);
    }
}

// Resizes v to `entries` entries (as v.resize() does), likewise.
template <class T>
void resize_for(std::vector<T>& v, std::size_t entries, const char* what, std::size_t pairs) {
    allocating(static_cast<double>(entries) * sizeof(T), what, pairs, [&] { v.resize(entries); });
}

}  // namespace tavimor

#endif
