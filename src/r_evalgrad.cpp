// .Call entry for one evaluation of a criterion at a given configuration.
#include "r_binding.h"

using namespace tavimor_r;

// Evaluates a criterion once at the given configuration and returns its value, gradient and
// disparities as a list. It converts, computes and builds the list in three separate steps, so
// that R code which may jump stays inside the protected ones.
extern "C" SEXP _Tavimor_mdscale_evalgrad(SEXP dissim, SEXP weights, SEXP pair_i, SEXP pair_j,
                                          SEXP n_points, SEXP conf, SEXP criterion,
                                          SEXP tie_mode, SEXP target_products,
                                          SEXP product_weights, SEXP point_weights) {
    return guarded([&]() -> SEXP {
        // Outlives the RNG scope below, whose destructor may trigger a garbage collection after
        // the return value has been taken.
        Rcpp::RObject result;
        Rcpp::RNGScope rng_scope;
        ProblemArgs problem;
        tavimor::ThreadSettings threads;
        convert_protected([&] {
            problem.convert(dissim, weights, pair_i, pair_j, n_points, conf, criterion, tie_mode,
                            target_products, product_weights, point_weights);
            threads = thread_settings();
        });
        RHost host;
        const tavimor::EvaluationResult r = with_memory_message(
            problem, [&] { return tavimor::evaluate_once(problem.input(), host, threads); });
        const int n = problem.n_points(), p = problem.n_dims();
        result = unwind_protected([&]() -> SEXP {
            SEXP out = PROTECT(named_list({"f", "grad", "dhat"}));
            SET_VECTOR_ELT(out, 0, Rf_ScalarReal(r.f));
            // The gradient has one entry per coordinate, so it takes the configuration's shape, n
            // by p.
            SET_VECTOR_ELT(out, 1, real_matrix(r.grad, n, p));
            SET_VECTOR_ELT(out, 2, real_vector(r.dhat));
            UNPROTECT(1);
            return out;
        });
        return result;
    });
}
