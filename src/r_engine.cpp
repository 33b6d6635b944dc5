// .Call entry for the minimisation of a criterion from a starting
// configuration.
#include "r_binding.h"

using namespace tavimor_r;

// Minimises a criterion from one starting configuration and returns the outcome to R as a list.
// The arguments are converted first, the core then runs on views of them, and R objects are built
// only from its finished result. The views refer to what problem holds, so problem has to outlive
// the run.
extern "C" SEXP _Tavimor_mdscale_engine(SEXP dissim, SEXP weights, SEXP pair_i, SEXP pair_j,
                                        SEXP n_points, SEXP conf, SEXP criterion, SEXP tie_mode,
                                        SEXP target_products, SEXP product_weights,
                                        SEXP point_weights, SEXP max_iter, SEXP tol,
                                        SEXP step_tol, SEXP trace, SEXP memory_size,
                                        SEXP window) {
    return guarded([&]() -> SEXP {
        // Declared before the RNG scope, so destroyed after it: the scope's destructor saves the
        // generator's state, which allocates, and the list must still be protected then.
        Rcpp::RObject result;
        Rcpp::RNGScope rng_scope;
        ProblemArgs problem;
        EngineArgs settings;
        tavimor::ThreadSettings threads;
        convert_protected([&] {
            problem.convert(dissim, weights, pair_i, pair_j, n_points, conf, criterion, tie_mode,
                            target_products, product_weights, point_weights);
            settings.convert(max_iter, tol, step_tol, trace, memory_size, window);
            threads = thread_settings();
        });
        const tavimor::EngineOptions options = settings.options();
        RHost host;
        const tavimor::EngineResult r = with_memory_message(
            problem, [&] { return tavimor::run_engine(problem.input(), options, host, threads); });
        const int n = problem.n_points(), p = problem.n_dims();
        result = unwind_protected([&]() -> SEXP {
            // Each element is stored in out as soon as it is allocated, so protecting out covers
            // them too.
            SEXP out = PROTECT(named_list({"conf", "stress", "dhat", "iter", "reason"}));
            SET_VECTOR_ELT(out, 0, real_matrix(r.conf, n, p));
            SET_VECTOR_ELT(out, 1, Rf_ScalarReal(r.stress));
            SET_VECTOR_ELT(out, 2, real_vector(r.dhat));
            SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(r.iter));
            SET_VECTOR_ELT(out, 4, Rf_ScalarInteger(r.reason));
            UNPROTECT(1);
            return out;
        });
        return result;
    });
}
