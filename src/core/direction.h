// The correction memory of the L-BFGS iteration and the search direction
// computed from it by the two-loop recursion.
#ifndef TAVIMOR_DIRECTION_H
#define TAVIMOR_DIRECTION_H

#include <cstddef>
#include <vector>

namespace tavimor {

// Up to `capacity` correction pairs (s, y) with rho = 1 / (s . y), oldest
// first. Storage for a pair is allocated the first time its slot is used
// and reused after that.
class CorrectionMemory {
public:
    CorrectionMemory(int capacity, std::size_t n);

    int size() const { return count_; }
    int capacity() const { return capacity_; }
    std::size_t length() const { return n_; }

    // Pair i, 0 being the oldest.
    const double* s(int i) const { return s_[slot(i)].data(); }
    const double* y(int i) const { return y_[slot(i)].data(); }
    double rho(int i) const { return rho_[slot(i)]; }

    // Stores copies of (s, y) if s . y > 1e-12 * sqrt((y . y) * (s . s)),
    // dropping the oldest pair when full. Returns whether it was stored.
    bool offer(const double* s, const double* y);
    void clear() {
        count_ = 0;
        head_ = 0;
    }
    // Multiplies every stored s by sigma and divides every stored y by it.
    void rescale(double sigma);

private:
    int slot(int i) const { return (head_ + i) % capacity_; }

    int capacity_;
    std::size_t n_;
    int head_ = 0;   // slot of the oldest pair
    int count_ = 0;
    std::vector<std::vector<double>> s_, y_;
    std::vector<double> rho_;
};

struct Direction {
    double gd;         // g . d, negative
    bool from_memory;  // computed from a non-empty memory (else steepest descent)
};

// Writes the L-BFGS direction for gradient g into d, using `alpha` as
// scratch. A direction that does not descend empties the memory and is
// replaced by -g.
Direction search_direction(const double* g, CorrectionMemory& memory, double* d,
                           std::vector<double>& alpha);

}  // namespace tavimor

#endif
