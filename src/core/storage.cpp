/*
 * Builds the messages of failed allocations, with sizes and pair counts shortened for reading;
 * fail_allocation joins both parts and throws the result.
 */
#include "storage.h"

#include <cstdio>

namespace tavimor {

AllocationFailure::AllocationFailure(double bytes, const std::string& what) {
    char size[32];
    // Units are powers of ten, kept to three significant digits: 268435456 bytes reads "268 MB",
    // while 512 bytes is printed in full.
    if (bytes >= 1e9) {
        std::snprintf(size, sizeof size, "%.3g GB", bytes / 1e9);
    } else if (bytes >= 1e6) {
        std::snprintf(size, sizeof size, "%.3g MB", bytes / 1e6);
    } else {
        std::snprintf(size, sizeof size, "%.0f bytes", bytes);
    }
    message_ = std::string("cannot allocate ") + size + " for " + what;
}

const char* AllocationFailure::what() const noexcept { return message_.c_str(); }

std::string of_pairs(const char* what, std::size_t pairs) {
    char count[32];
    if (pairs >= 1000000) {
        std::snprintf(count, sizeof count, "%.3g M", static_cast<double>(pairs) / 1e6);
    } else {
        std::snprintf(count, sizeof count, "%zu", pairs);
    }
    return std::string(what) + " of " + count + " pairs";
}

void fail_allocation(double bytes, const char* what, std::size_t pairs) {
    throw AllocationFailure(bytes, of_pairs(what, pairs));
}

}  // namespace tavimor
