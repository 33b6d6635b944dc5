/*
 * Keeps correction pairs in a ring of slots and turns a gradient into a search direction with
 * them. search_direction walks the ring from newest to oldest, scales the result, then walks back,
 * with alpha carrying each pair's coefficient from the first pass to the second.
 */
#include "direction.h"

#include <cmath>

#include "vector_ops.h"

namespace tavimor {

CorrectionMemory::CorrectionMemory(int capacity, std::size_t n) : capacity_(capacity), n_(n) {}

bool CorrectionMemory::offer(const double* s, const double* y) {
    const double sy = dot(s, y, n_);
    const double ss = dot(s, s, n_);
    const double yy = dot(y, y, n_);
    // The negated comparison also rejects NaN products and a zero s or y, so the division for rho
    // below has a positive divisor.
    if (!(sy > 1e-12 * std::sqrt(yy * ss))) return false;
    if (count_ == capacity_) {
        // With capacity 3 and head_ 0, head_ becomes 1 and count_ 2, so slot(2) is 0, the dropped
        // pair's place.
        head_ = (head_ + 1) % capacity_;
        --count_;
    }
    const int k = slot(count_);
    if (k >= static_cast<int>(s_.size())) {
        s_.emplace_back(n_);
        y_.emplace_back(n_);
        rho_.push_back(0.0);
    }
    s_[k].assign(s, s + n_);
    y_[k].assign(y, y + n_);
    rho_[k] = 1 / sy;
    ++count_;
    return true;
}

void CorrectionMemory::rescale(double sigma) {
    for (int i = 0; i < count_; ++i) {
        double* s = s_[slot(i)].data();
        double* y = y_[slot(i)].data();
        for (std::size_t j = 0; j < n_; ++j) {
            // rho_ stays valid because sigma cancels in s . y.
            s[j] = s[j] * sigma;
            y[j] = y[j] / sigma;
        }
    }
}

Direction search_direction(const double* g, CorrectionMemory& memory, double* d,
                           std::vector<double>& alpha) {
    const std::size_t n = memory.length();
    const int k = memory.size();
    // q works in d's storage, so d must not overlap g, which is read again below.
    double* q = d;
    for (std::size_t j = 0; j < n; ++j) q[j] = g[j];
    if (static_cast<int>(alpha.size()) < k) alpha.resize(k);
    for (int i = k - 1; i >= 0; --i) {
        const double* y = memory.y(i);
        const double a = memory.rho(i) * dot(memory.s(i), q, n);
        alpha[i] = a;
        for (std::size_t j = 0; j < n; ++j) q[j] = q[j] - y[j] * a;
    }
    double gamma = 1.0;
    if (k > 0) {
        const double* s = memory.s(k - 1);
        const double* y = memory.y(k - 1);
        // The newest pair sets the scale: s . y = 2 and y . y = 4 give 0.5.
        gamma = dot(s, y, n) / dot(y, y, n);
    }
    for (std::size_t j = 0; j < n; ++j) q[j] = q[j] * gamma;
    for (int i = 0; i < k; ++i) {
        const double* s = memory.s(i);
        const double b = memory.rho(i) * dot(memory.y(i), q, n);
        const double c = alpha[i] - b;
        for (std::size_t j = 0; j < n; ++j) q[j] = s[j] * c + q[j];
    }
    for (std::size_t j = 0; j < n; ++j) d[j] = -q[j];

    const double gd = dot(g, d, n);
    // A NaN gd fails this test too and takes the fallback.
    if (gd < 0) return {gd, k > 0};
    memory.clear();
    for (std::size_t j = 0; j < n; ++j) d[j] = -g[j];
    return {-dot(g, g, n), false};
}

}  // namespace tavimor
