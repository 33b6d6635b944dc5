// .Call entry for the transformation that criteria 7 and 8 fit at a given
// configuration: its intercept and coefficients, and the disparities. NULL
// weights: every pair has weight 1.
#include "r_binding.h"
#include "transformation.h"

using namespace tavimor_r;

extern "C" SEXP _Tavimor_transformation(SEXP dissim, SEXP weights, SEXP pair_i, SEXP pair_j,
                                        SEXP n_points, SEXP conf, SEXP criterion,
                                        SEXP tie_mode, SEXP target_products,
                                        SEXP product_weights, SEXP point_weights) {
    return guarded([&]() -> SEXP {
        Rcpp::RObject result;
        ProblemArgs problem;
        convert_protected([&] {
            problem.convert(dissim, weights, pair_i, pair_j, n_points, conf, criterion, tie_mode,
                            target_products, product_weights, point_weights, true);
        });
        RHost host;
        const tavimor::TransformationResult r = tavimor::transformation_once(problem.input(), host);
        result = unwind_protected([&]() -> SEXP {
            SEXP out = PROTECT(named_list({"intercept", "coefficients", "dhat"}));
            SET_VECTOR_ELT(out, 0, Rf_ScalarReal(r.fit.intercept));
            SET_VECTOR_ELT(out, 1, real_vector(r.fit.coef));
            SET_VECTOR_ELT(out, 2, real_vector(r.dhat));
            UNPROTECT(1);
            return out;
        });
        return result;
    });
}
