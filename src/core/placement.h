// Placing new objects in a fitted configuration. Each new object is one
// free point y whose pairs join it to the fixed fitted points x_j; it is
// placed by the fit's criterion over its own pairs alone, so that no result
// depends on the other objects placed with it. Under strain the placement is
// a weighted least-squares solution in closed form; under every other
// criterion it is a minimisation by the engine's minimise() (engine.h) from a
// start near the object's nearest fitted points.
#ifndef TAVIMOR_PLACEMENT_H
#define TAVIMOR_PLACEMENT_H

#include <vector>

#include "engine.h"
#include "host.h"
#include "mds_data.h"

namespace tavimor {

// The fitted configuration and the new objects' pairs, all matrices
// column-major with one row per new object and one column per fitted object.
struct PlacementInput {
    MatrixView conf;     // the fitted points, n x p
    // m x n dissimilarities; NaN leaves a pair out
    MatrixView dissim;
    // m x n: what the distances are fitted to (the dissimilarities through
    // the fit's transformation); under strain the target scalar products.
    MatrixView targets;
    MatrixView weights;  // m x n pair weights (0 leaves a pair out), or empty: all 1
    int criterion = 0;
    // The fit's normalising sum per unit of weight: an object's value is
    // sqrt(F / (W norm)) (Sammon's error: no root), F its criterion's
    // weighted sum over its pairs and W the sum of their weights.
    double norm = 1.0;
    // The scale of the configuration (its root mean square radius), against
    // which the stopping rules measure the point and its steps.
    double length = 1.0;
};

struct PlacementResult {
    std::vector<double> conf;    // m x p, column-major
    std::vector<double> value;    // per object
    std::vector<double> largest;  // the largest dissimilarity of its pairs
    std::vector<int> iter;        // iterations (0 under strain)
    // stopped before the iteration limit at a finite point; strain: solved
    std::vector<char> converged;
};

// Places every new object of `in`, side by side on up to `threads` threads
// (the result is the same for every count). An object's position and value
// are NaN where it has no pair, or strain's system is not positive
// definite. Rejects bad options,
// shapes that do not agree and criteria it cannot place with
// std::invalid_argument.
PlacementResult place_objects(const PlacementInput& in, const EngineOptions& options,
                              Host& host, int threads);

}  // namespace tavimor

#endif
