// What the optimizer minimises: a function of N doubles with its gradient.
#ifndef TAVIMOR_OBJECTIVE_H
#define TAVIMOR_OBJECTIVE_H

#include <cstddef>

namespace tavimor {

class Objective {
public:
    virtual ~Objective() = default;
    // Returns the value at x and overwrites all N entries of g with the
    // gradient there.
    virtual double evaluate(const double* x, double* g) = 0;
};

}  // namespace tavimor

#endif
